#include "settings/generaltab.h"
#include "store/recordedshortcuts.h"
#include "support/corefixture.h"
#include "themes/focusablewindow.h"

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <xcb/xcb.h>

// On the test session's X server: a window asked to come forward becomes the active one on a later
// turn of the event loop, and the taskbar setting reaches the X11 state of our windows, shown or
// not.
class WindowPresenceTest : public QObject
{
    Q_OBJECT

private:
    // A second client that watches what is sent to the root window, as a window manager would.
    struct RootWatcher
    {
        xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
        xcb_window_t root = 0;
        RootWatcher()
        {
            root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
            const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
            xcb_change_window_attributes(connection, root, XCB_CW_EVENT_MASK, &mask);
            xcb_flush(connection);
        }
        ~RootWatcher() { xcb_disconnect(connection); }
        xcb_atom_t atom(const char* name) const
        {
            auto* reply = xcb_intern_atom_reply(
                connection, xcb_intern_atom(connection, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
            const xcb_atom_t value = reply ? reply->atom : 0;
            std::free(reply);
            return value;
        }
        // The next _NET_WM_STATE request about `window`: (action, first atom), or none in time.
        std::optional<std::pair<uint32_t, uint32_t>> nextStateRequest(xcb_window_t window)
        {
            const xcb_atom_t state = atom("_NET_WM_STATE");
            std::optional<std::pair<uint32_t, uint32_t>> found;
            (void)QTest::qWaitFor(
                [&] {
                    while (xcb_generic_event_t* event = xcb_poll_for_event(connection)) {
                        if ((event->response_type & 0x7f) == XCB_CLIENT_MESSAGE) {
                            const auto* message = reinterpret_cast<xcb_client_message_event_t*>(event);
                            if (message->window == window && message->type == state)
                                found = std::pair(message->data.data32[0], message->data.data32[1]);
                        }
                        std::free(event);
                    }
                    return found.has_value();
                },
                5000);
            return found;
        }
    };

    struct View : QWidget, FocusableWindow
    {
        QWidget* focusableView() override { return this; }
    };

private Q_SLOTS:
    void initTestCase()
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            QSKIP("needs the test session's X server");
    }

    void aViewsWindowBecomesActiveOnALaterTurn()
    {
        View view;
        view.setLayout(new QVBoxLayout);
        view.layout()->addWidget(new QLineEdit(&view));
        QWidget other;
        other.setLayout(new QVBoxLayout);
        other.layout()->addWidget(new QLineEdit(&other));
        view.show();
        other.show();
        QVERIFY(QTest::qWaitForWindowExposed(&other));
        other.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&other));

        view.focus();
        QVERIFY(!view.isActiveWindow()); // returns at once, the work comes later
        QTRY_VERIFY(view.isActiveWindow());

        // A view gone before its turn, or one in no shown window, does nothing.
        auto gone = std::make_unique<View>();
        FocusableWindow::focusWindowOf(gone.get());
        gone.reset();
        View hidden;
        hidden.focus();
        QTest::qWait(50);
        QVERIFY(view.isActiveWindow());
        QVERIFY(!hidden.isVisible());
    }

    void windowsShownWhileHiddenFromTheTaskbarSayTheyAre()
    {
        TaskbarPresence presence;
        presence.setHidden(true);
        QWidget window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QVERIFY(TaskbarPresence::isSkippingTaskbar(&window));
        // Tool panels are left alone: they never show in a taskbar anyway.
        QWidget panel(nullptr, Qt::Tool);
        panel.show();
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        QVERIFY(!TaskbarPresence::isSkippingTaskbar(&panel));

        // Hidden and shown again (the window manager forgets a withdrawn window's state).
        window.hide();
        presence.setHidden(false);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QVERIFY(!TaskbarPresence::isSkippingTaskbar(&window));
    }

    void aShownWindowAsksTheWindowManagerAtOnce()
    {
        RootWatcher watcher;
        const xcb_atom_t skipTaskbar = watcher.atom("_NET_WM_STATE_SKIP_TASKBAR");
        QWidget window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const auto id = static_cast<xcb_window_t>(window.winId());

        TaskbarPresence::applyToAllWindows(true);
        auto request = watcher.nextStateRequest(id);
        QVERIFY(request);
        QCOMPARE(request->first, 1U); // add
        QCOMPARE(request->second, skipTaskbar);

        TaskbarPresence::applyToAllWindows(false);
        request = watcher.nextStateRequest(id);
        QVERIFY(request);
        QCOMPARE(request->first, 0U); // remove
    }

    void theHideDockIconToggleTakesTheOpenSettingsWindowOutAtOnce()
    {
        TemporaryHome home;
        CoreFixture core(home);
        RecordedShortcuts shortcuts(core.defaults);
        RootWatcher watcher;
        const xcb_atom_t skipTaskbar = watcher.atom("_NET_WM_STATE_SKIP_TASKBAR");
        GeneralTab tab(*core.root, shortcuts);
        tab.show();
        QVERIFY(QTest::qWaitForWindowExposed(&tab));
        const auto id = static_cast<xcb_window_t>(tab.winId());

        tab.hideDockIconToggle()->click();
        auto request = watcher.nextStateRequest(id);
        QVERIFY(request);
        QCOMPARE(request->first, 1U);
        QCOMPARE(request->second, skipTaskbar);
        tab.hideDockIconToggle()->click();
        request = watcher.nextStateRequest(id);
        QVERIFY(request);
        QCOMPARE(request->first, 0U);
    }
};

QTEST_MAIN(WindowPresenceTest)
#include "tst_windowpresence.moc"
