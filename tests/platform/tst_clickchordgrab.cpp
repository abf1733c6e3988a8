#include "fixture.h"
#include "platform/clickchordgrab.h"

#include <QMouseEvent>
#include <QSignalSpy>
#include <QWindow>
#include <QtTest>

#include <cstdlib>
#include <xcb/xcb.h>

namespace {

bool xdotool(const QStringList& arguments)
{
    return runTool(QStringLiteral("xdotool"), arguments).exitCode == 0;
}

// Another X client, as another program holding the chord would be.
class OtherClient
{
public:
    OtherClient() : m_connection(xcb_connect(nullptr, nullptr))
    {
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
    }
    ~OtherClient() { xcb_disconnect(m_connection); }
    OtherClient(const OtherClient&) = delete;
    OtherClient& operator=(const OtherClient&) = delete;

    // Grabs the left button with the modifier state; false when refused.
    bool grab(std::uint16_t state)
    {
        const xcb_void_cookie_t cookie =
            xcb_grab_button_checked(m_connection, 0, m_root, XCB_EVENT_MASK_BUTTON_PRESS, XCB_GRAB_MODE_ASYNC,
                                    XCB_GRAB_MODE_ASYNC, XCB_NONE, XCB_NONE, 1, state);
        if (xcb_generic_error_t* error = xcb_request_check(m_connection, cookie)) {
            std::free(error);
            return false;
        }
        return true;
    }

private:
    xcb_connection_t* m_connection;
    xcb_window_t m_root = 0;
};

constexpr std::uint16_t ctrlShift = XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_SHIFT;
constexpr std::uint16_t numLock = XCB_MOD_MASK_2;

// A window under the pointer that notes the buttons pressed in it, as any program would get them.
class ClickWindow : public QWindow
{
public:
    QList<Qt::KeyboardModifiers> presses;

protected:
    void mousePressEvent(QMouseEvent* event) override { presses.append(event->modifiers()); }
};

} // namespace

// The Ctrl+Shift click taken from the program under the pointer, against the test session's X
// server, with xdotool as the user's hands.
class ClickChordGrabTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<ClickWindow> m_window;

    // Clicks the middle of the window with `keys` ("ctrl+shift") held and `locks` ("Num_Lock")
    // turned on around the click.
    bool clickWith(const QString& keys, const QStringList& locks)
    {
        for (const QString& lock : locks) {
            if (!xdotool({QStringLiteral("key"), lock}))
                return false;
        }
        const QPoint middle = m_window->geometry().center();
        bool done = xdotool({QStringLiteral("mousemove"), QString::number(middle.x()), QString::number(middle.y())});
        if (!keys.isEmpty())
            done = done && xdotool({QStringLiteral("keydown"), keys});
        done = done && xdotool({QStringLiteral("click"), QStringLiteral("1")});
        if (!keys.isEmpty())
            done = xdotool({QStringLiteral("keyup"), keys}) && done;
        for (const QString& lock : locks)
            done = xdotool({QStringLiteral("key"), lock}) && done;
        return done;
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_window = std::make_unique<ClickWindow>();
        m_window->setGeometry(200, 200, 300, 200);
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    }

    void cleanup() { m_window->presses.clear(); }

    void onlyExactlyCtrlShiftIsTaken_data()
    {
        QTest::addColumn<QString>("keys");
        QTest::addColumn<QStringList>("locks");
        QTest::addColumn<bool>("taken");
        QTest::newRow("Ctrl+Shift") << QStringLiteral("ctrl+shift") << QStringList() << true;
        QTest::newRow("Ctrl+Shift, Num Lock on")
            << QStringLiteral("ctrl+shift") << QStringList{QStringLiteral("Num_Lock")} << true;
        // Caps Lock or another modifier makes it an ordinary click, the program's.
        QTest::newRow("Ctrl+Shift, Caps Lock on")
            << QStringLiteral("ctrl+shift") << QStringList{QStringLiteral("Caps_Lock")} << false;
        QTest::newRow("Ctrl+Shift+Alt") << QStringLiteral("ctrl+shift+alt") << QStringList() << false;
        QTest::newRow("Shift") << QStringLiteral("shift") << QStringList() << false;
        QTest::newRow("no key") << QString() << QStringList() << false;
    }

    void onlyExactlyCtrlShiftIsTaken()
    {
        QFETCH(QString, keys);
        QFETCH(QStringList, locks);
        QFETCH(bool, taken);
        ClickChordGrab grab;
        QVERIFY(grab.isAvailable());
        QVERIFY(grab.setGrabbed(true));
        QSignalSpy clicked(&grab, &ClickChordGrab::clicked);
        QVERIFY(clickWith(keys, locks));
        if (taken) {
            QTRY_COMPARE(clicked.count(), 1);
            spin(200);
            QCOMPARE(m_window->presses.size(), 0);
        } else {
            QTRY_COMPARE(m_window->presses.size(), 1);
            QCOMPARE(clicked.count(), 0);
        }
    }

    // Given back (the trigger turned off), the click is the program's again.
    void aChordGivenBackGoesToTheProgram()
    {
        ClickChordGrab grab;
        QVERIFY(grab.setGrabbed(true));
        QSignalSpy clicked(&grab, &ClickChordGrab::clicked);
        QVERIFY(!grab.setGrabbed(false));
        QVERIFY(!grab.isGrabbed());
        QVERIFY(clickWith(QStringLiteral("ctrl+shift"), {}));
        QTRY_COMPARE(m_window->presses.size(), 1);
        QCOMPARE(m_window->presses.first(), Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(clicked.count(), 0);

        // And taken once more.
        QVERIFY(grab.setGrabbed(true));
        QVERIFY(clickWith(QStringLiteral("ctrl+shift"), {}));
        QTRY_COMPARE(clicked.count(), 1);
        QCOMPARE(m_window->presses.size(), 1);
    }

    // A chord another program holds is refused at once, and no part of it is kept.
    void aChordAnotherProgramHoldsIsRefused()
    {
        ClickChordGrab grab;
        {
            OtherClient other;
            QVERIFY(other.grab(ctrlShift));
            QVERIFY(!grab.setGrabbed(true));
            QVERIFY(!grab.isGrabbed());
            // The variant with Num Lock, granted to us for a moment, was given back.
            QVERIFY(other.grab(ctrlShift | numLock));
        }
        // The other program gone, the chord is free.
        QTRY_VERIFY(grab.setGrabbed(true));
        QVERIFY(grab.isGrabbed());
    }
};

QTEST_MAIN(ClickChordGrabTest)
#include "tst_clickchordgrab.moc"
