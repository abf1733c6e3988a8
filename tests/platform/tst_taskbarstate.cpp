/*
 * Checks the taskbar-skipping calls against a second X connection that plays the window manager's
 * part. Observer interns atoms, reads and overwrites a window's _NET_WM_STATE, and drains its
 * event queue for client messages sent to the root window. The unmapped test seeds a state through
 * Observer and then compares the property after each call. The mapped test shows the window first
 * and expects a request instead of a property change. Each X test skips itself off the xcb
 * platform, and the last test runs only off it.
 */
#include "platform/taskbarstate.h"

#include <QGuiApplication>
#include <QWindow>
#include <QtTest>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <xcb/xcb.h>

// On the test session's X server, which runs no window manager: the state our windows carry before
// they are mapped, and what a window manager is asked once they are, as another client sees them.
// Run a second time offscreen, where no window can be kept out of a taskbar.
class TaskbarStateTest : public QObject
{
    Q_OBJECT

private:
    // Another client, watching the root window as a window manager would and reading our windows'
    // state.
    class Observer
    {
    public:
        Observer() : m_connection(xcb_connect(nullptr, nullptr))
        {
            // Takes the first screen's root; selecting substructure notification on it is what
            // lets client messages sent to the root, as window manager requests are, reach this
            // connection's queue.
            m_root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
            const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
            xcb_change_window_attributes(m_connection, m_root, XCB_CW_EVENT_MASK, &mask);
            xcb_flush(m_connection);
        }
        ~Observer() { xcb_disconnect(m_connection); }
        Observer(const Observer&) = delete;
        Observer& operator=(const Observer&) = delete;

        // Interns with only-if-exists off, so the server creates a missing atom; a failed request
        // yields XCB_ATOM_NONE instead of reading from a null reply.
        xcb_atom_t atom(const char* name) const
        {
            auto* reply = xcb_intern_atom_reply(
                m_connection, xcb_intern_atom(m_connection, 0, static_cast<uint16_t>(std::strlen(name)), name),
                nullptr);
            const xcb_atom_t value = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
            std::free(reply);
            return value;
        }
        [[nodiscard]] QList<xcb_atom_t> state(WId window) const
        {
            QList<xcb_atom_t> states;
            auto* reply = xcb_get_property_reply(m_connection,
                                                 xcb_get_property(m_connection, 0, static_cast<xcb_window_t>(window),
                                                                  atom("_NET_WM_STATE"), XCB_ATOM_ATOM, 0, 1024),
                                                 nullptr);
            // A window without the property answers with format 0, which leaves the list empty.
            if (reply && reply->format == 32) {
                const auto* values = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply));
                // The value length is in bytes, so a format-32 property of three atoms gives 12
                // and the loop reads three; the request asks for at most 1024 32-bit units.
                for (int i = 0; i < xcb_get_property_value_length(reply) / 4; ++i)
                    states.append(values[i]);
            }
            std::free(reply);
            return states;
        }
        void setState(WId window, const QList<xcb_atom_t>& states)
        {
            xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, static_cast<xcb_window_t>(window),
                                atom("_NET_WM_STATE"), XCB_ATOM_ATOM, 32, static_cast<uint32_t>(states.size()),
                                states.constData());
            // Waiting on a reply makes the server handle the property change before the caller
            // reads it back through the library.
            std::free(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
        }
        // The next _NET_WM_STATE request about the window sent to the root, or none in time.
        std::optional<xcb_client_message_event_t> nextStateRequest(WId window)
        {
            const xcb_atom_t state = atom("_NET_WM_STATE");
            std::optional<xcb_client_message_event_t> found;
            (void)QTest::qWaitFor(
                [&] {
                    while (xcb_generic_event_t* event = xcb_poll_for_event(m_connection)) {
                        // The top bit marks an event sent by another client, as such requests are,
                        // so it is masked off before the type is compared.
                        if ((event->response_type & 0x7f) == XCB_CLIENT_MESSAGE) {
                            const auto* message = reinterpret_cast<xcb_client_message_event_t*>(event);
                            // Events that do not match are freed and dropped; if several match in
                            // one batch, the last is kept, and after 5000 ms with none the result
                            // stays empty.
                            if (message->window == window && message->type == state)
                                found = *message;
                        }
                        std::free(event);
                    }
                    return found.has_value();
                },
                5000);
            return found;
        }

    private:
        xcb_connection_t* m_connection;
        xcb_window_t m_root = 0;
    };

    static bool onX11() { return QGuiApplication::platformName() == QLatin1String("xcb"); }

private Q_SLOTS:
    // With the window created but never shown, the library writes _NET_WM_STATE itself; the ABOVE
    // atom seeded first shows that other states are kept and both skip atoms are appended after
    // them.
    void beforeMappingTheStateIsWrittenBesideTheOthers()
    {
        if (!onX11())
            QSKIP("needs the test session's X server");
        QVERIFY(canSkipTaskbar());
        Observer observer;
        const xcb_atom_t above = observer.atom("_NET_WM_STATE_ABOVE");
        const xcb_atom_t skipTaskbar = observer.atom("_NET_WM_STATE_SKIP_TASKBAR");
        const xcb_atom_t skipPager = observer.atom("_NET_WM_STATE_SKIP_PAGER");
        QWindow window;
        window.create();
        const WId id = window.winId();
        observer.setState(id, {above});
        QVERIFY(!skipsTaskbar(id));

        QVERIFY(setSkipsTaskbar(id, false, true));
        QVERIFY(skipsTaskbar(id));
        QCOMPARE(observer.state(id), (QList<xcb_atom_t>{above, skipTaskbar, skipPager}));
        // Said twice, still once in the state.
        QVERIFY(setSkipsTaskbar(id, false, true));
        QCOMPARE(observer.state(id), (QList<xcb_atom_t>{above, skipTaskbar, skipPager}));

        // Clearing removes both skip atoms and leaves the seeded one where it was.
        QVERIFY(setSkipsTaskbar(id, false, false));
        QVERIFY(!skipsTaskbar(id));
        QCOMPARE(observer.state(id), QList<xcb_atom_t>{above});
    }

    void onceMappedTheWindowManagerIsAsked_data()
    {
        QTest::addColumn<bool>("skip");
        QTest::addColumn<uint32_t>("action");
        QTest::newRow("out of the taskbar") << true << 1U;     // _NET_WM_STATE_ADD
        QTest::newRow("back into the taskbar") << false << 0U; // _NET_WM_STATE_REMOVE
    }
    void onceMappedTheWindowManagerIsAsked()
    {
        if (!onX11())
            QSKIP("needs the test session's X server");
        QFETCH(bool, skip);
        QFETCH(uint32_t, action);
        Observer observer;
        QWindow window;
        // Shown and exposed, the window counts as mapped, so the call must send the four data
        // words checked below instead of writing the property.
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const WId id = window.winId();
        // Read before the call, so the last comparison proves the property was left as it was.
        const QList<xcb_atom_t> before = observer.state(id);

        QVERIFY(setSkipsTaskbar(id, true, skip));
        const auto request = observer.nextStateRequest(id);
        QVERIFY(request);
        QCOMPARE(request->format, uint8_t(32));
        QCOMPARE(request->data.data32[0], action);
        QCOMPARE(request->data.data32[1], observer.atom("_NET_WM_STATE_SKIP_TASKBAR"));
        QCOMPARE(request->data.data32[2], observer.atom("_NET_WM_STATE_SKIP_PAGER"));
        QCOMPARE(request->data.data32[3], 1U); // from an application
        // The state itself is the window manager's to change, and there is none here.
        QCOMPARE(observer.state(id), before);
    }

    // Runs offscreen, where every call reports that nothing could be done and the window still
    // does not skip the taskbar.
    void withoutAnXServerNothingChanges()
    {
        if (onX11())
            QSKIP("for a session without an X server");
        QWindow window;
        window.create();
        QVERIFY(!canSkipTaskbar());
        QVERIFY(!setSkipsTaskbar(window.winId(), false, true));
        QVERIFY(!skipsTaskbar(window.winId()));
    }
};

QTEST_MAIN(TaskbarStateTest)
#include "tst_taskbarstate.moc"
