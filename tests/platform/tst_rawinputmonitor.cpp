/*
 * Drives a live RawInputMonitor on an X server and checks which signals it emits. Poster opens its
 * own display connection and fakes single key, button and pointer events through XTest, syncing
 * after each one so they reach the server in order. xdotool is used where its own modifier
 * handling does no harm. Recorder turns each monitor signal into a text line, and edge pushes into
 * a list of points, so a test compares one list. One monitor lives across all tests, so cleanup
 * releases held modifiers, lifts suppression and clears the watched edges before the next test
 * connects a new recorder.
 */
#include "fixture.h"
#include "platform/rawinputmonitor.h"

#include <QCursor>
#include <QKeyEvent>
#include <QProcess>
#include <QScreen>
#include <QSignalSpy>
#include <QWindow>
#include <QtTest>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <cstdlib>
#include <memory>
#include <xcb/xinput.h>

namespace {

// Posts exactly the key and button events asked for, as a keyboard would send them (xdotool adds
// presses of the left-hand modifiers on its own).
class Poster
{
public:
    // XOpenDisplay(nullptr) takes the display from the environment; if it fails, m_display stays
    // null and every post returns false.
    Poster() : m_display(XOpenDisplay(nullptr)) {}
    ~Poster()
    {
        if (m_display)
            XCloseDisplay(m_display);
    }
    // Copying is deleted because the destructor closes the connection, and two copies would close
    // it twice.
    Poster(const Poster&) = delete;
    Poster& operator=(const Poster&) = delete;

    // "down Control_R", "up Control_R", "tap a", "click 3", "move 100x200" (to there), "nudge 5x-2"
    // (by so much, as a mouse moves).
    bool post(const QString& step)
    {
        // Splits on single spaces and needs exactly two words: "tap a" works, while "tap a b" or a
        // doubled space (which yields an empty word) is refused.
        const QStringList words = step.split(QLatin1Char(' '));
        if (!m_display || words.size() != 2)
            return false;
        if (words.at(0) == QLatin1String("move") || words.at(0) == QLatin1String("nudge")) {
            // The second word splits at 'x' into x and y, so "5x-2" gives 5 and -2. move places
            // the pointer on screen -1, the current one; nudge moves it relative to where it
            // stands.
            const QStringList xy = words.at(1).split(QLatin1Char('x'));
            if (words.at(0) == QLatin1String("move"))
                XTestFakeMotionEvent(m_display, -1, xy.at(0).toInt(), xy.at(1).toInt(), CurrentTime);
            else
                XTestFakeRelativeMotionEvent(m_display, xy.at(0).toInt(), xy.at(1).toInt(), CurrentTime);
        } else if (words.at(0) == QLatin1String("click")) {
            const unsigned button = words.at(1).toUInt();
            // A click is a press followed at once by a release of the same X button number, so no
            // button stays held between steps.
            XTestFakeButtonEvent(m_display, button, True, CurrentTime);
            XTestFakeButtonEvent(m_display, button, False, CurrentTime);
        } else {
            // The keysym name is resolved against this display's keymap. A keycode of 0 means no
            // key produces it, and the step is refused rather than sending nothing.
            const KeySym keysym = XStringToKeysym(words.at(1).toLatin1().constData());
            const KeyCode keycode = XKeysymToKeycode(m_display, keysym);
            if (keycode == 0)
                return false;
            // down sends only the press and up only the release; any other verb, such as tap,
            // sends both.
            if (words.at(0) != QLatin1String("up"))
                XTestFakeKeyEvent(m_display, keycode, True, CurrentTime);
            if (words.at(0) != QLatin1String("down"))
                XTestFakeKeyEvent(m_display, keycode, False, CurrentTime);
        }
        // XSync waits until the server has handled every request, so the events are in before post
        // returns and keep their order relative to later xdotool calls.
        XSync(m_display, False);
        return true;
    }

private:
    Display* m_display;
};

bool xdotool(const QStringList& arguments)
{
    // Only a zero exit status counts as success; runTool's other results are not looked at.
    return runTool(QStringLiteral("xdotool"), arguments).exitCode == 0;
}

// What the monitor told, one text per signal (pushes against an edge apart).
class Recorder : public QObject
{
public:
    explicit Recorder(RawInputMonitor& monitor)
    {
        // Modifier signals are logged by the enum's key name, so a left Ctrl press reads "press
        // leftControl".
        connect(&monitor, &RawInputMonitor::modifierPressed, this, [this](RawInputMonitor::ModifierKey key) {
            log.append(QStringLiteral("press ") +
                       QString::fromLatin1(QMetaEnum::fromType<RawInputMonitor::ModifierKey>().valueToKey(int(key))));
        });
        connect(&monitor, &RawInputMonitor::modifierReleased, this, [this](RawInputMonitor::ModifierKey key) {
            log.append(QStringLiteral("release ") +
                       QString::fromLatin1(QMetaEnum::fromType<RawInputMonitor::ModifierKey>().valueToKey(int(key))));
        });
        connect(&monitor, &RawInputMonitor::keyPressed, this, [this] { log.append(QStringLiteral("key")); });
        connect(&monitor, &RawInputMonitor::buttonPressed, this,
                [this](Qt::MouseButton button, Qt::KeyboardModifiers modifiers) {
                    // Buttons log as the Qt button value and modifiers in hex: Ctrl+Shift is
                    // 0x04000000 | 0x02000000, logged as "6000000".
                    log.append(QStringLiteral("button %1 modifiers %2")
                                   .arg(int(button))
                                   .arg(QString::number(modifiers.toInt(), 16)));
                });
        // Edge pushes go to positions, not log, so pointer movement never changes what the key and
        // button rows compare.
        connect(&monitor, &RawInputMonitor::pointerPushedAtEdge, this,
                [this](QPoint position) { positions.append(position); });
    }
    QStringList log;
    QList<QPoint> positions;
};

class KeyWindow : public QWindow
{
public:
    QList<int> keys;

protected:
    // Records the Qt key codes that reach this window, to show the monitor leaves normal key
    // delivery in place.
    void keyPressEvent(QKeyEvent* event) override { keys.append(event->key()); }
};

} // namespace

class RawInputMonitorTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanup();
    void keysAndButtonsAreSeen_data();
    void keysAndButtonsAreSeen();
    void heldKeyCountsOnce();
    void pointerIsWatchedOnlyAtTheWatchedEdges();
    void keysStillReachTheirWindow();
    void injectedEventsAreIgnored();
    void currentModifiersComeFromTheServer();

private:
    // Created once in initTestCase and shared by every test, which is why cleanup must reset its
    // state.
    std::unique_ptr<RawInputMonitor> m_monitor;
};

void RawInputMonitorTest::initTestCase()
{
    // Poster and selectsRawMotion talk to X directly, so any other platform stops the run here.
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
    m_monitor = std::make_unique<RawInputMonitor>();
    QVERIFY(m_monitor->isAvailable());
}

void RawInputMonitorTest::cleanup()
{
    // A test that fails midway can leave modifiers down; releasing them keeps the next test's keys
    // unmodified.
    xdotool({QStringLiteral("keyup"), QStringLiteral("ctrl"), QStringLiteral("shift"), QStringLiteral("alt"),
             QStringLiteral("super")});
    m_monitor->setSuppressed(false);
    m_monitor->watchEdges({});
    // Lets events from this test arrive before the next test connects its recorder, so they are
    // not logged there.
    spin(300);
}

void RawInputMonitorTest::keysAndButtonsAreSeen_data()
{
    QTest::addColumn<QStringList>("steps"); // for Poster::post
    QTest::addColumn<QStringList>("expected");

    // Splits a comma list into steps or expected lines; no step text contains a comma.
    const auto list = [](const char* text) { return QString::fromLatin1(text).split(QLatin1Char(',')); };
    QTest::newRow("a letter") << list("tap a") << list("key");
    QTest::newRow("left and right Ctrl") << list("tap Control_L,tap Control_R")
                                         << list("press leftControl,release leftControl,press rightControl,"
                                                 "release rightControl");
    // AltGr, sent as ISO_Level3_Shift, is expected to be reported as rightAlt.
    QTest::newRow("Alt, AltGr, Super, Shift")
        << list("tap Alt_L,tap ISO_Level3_Shift,tap Super_L,tap Super_R,tap Shift_L,tap Shift_R")
        << list("press leftAlt,release leftAlt,press rightAlt,release rightAlt,press leftSuper,release leftSuper,"
                "press rightSuper,release rightSuper,press leftShift,release leftShift,press rightShift,"
                "release rightShift");
    // Ctrl, C, Ctrl, V: the keys between the modifiers are there to be seen.
    QTest::newRow("Ctrl+C then Ctrl+V")
        << list("down Control_L,tap c,up Control_L,down Control_L,tap v,up Control_L")
        << list("press leftControl,key,release leftControl,press leftControl,key,release leftControl");
    // Caps Lock is reported as an ordinary key each time it is tapped, both when it turns on and
    // when it turns off, never as a modifier.
    QTest::newRow("Caps Lock is a key") << list("tap Caps_Lock,tap Caps_Lock") << list("key,key");
    // A key released that was not down (some programs posting keys do that) tells nothing.
    QTest::newRow("stray release") << list("up Control_L,up a,tap Control_L")
                                   << list("press leftControl,release leftControl");
    // Wheel clicks 4 and 5 give nothing. X buttons 1, 3, 2 and 8 map to Qt left (1), right (2),
    // middle (4) and back (8), which gives this order.
    QTest::newRow("buttons, not the wheel") << list("click 1,click 4,click 5,click 3,click 2,click 8")
                                            << list("button 1 modifiers 0,button 2 modifiers 0,button 4 modifiers 0,"
                                                    "button 8 modifiers 0");
    QTest::newRow("Ctrl+Shift click") << list("down Control_L,down Shift_R,click 1,up Control_L,up Shift_R")
                                      << list("press leftControl,press rightShift,button 1 modifiers 6000000,"
                                              "release leftControl,release rightShift");
}

void RawInputMonitorTest::keysAndButtonsAreSeen()
{
    QFETCH(QStringList, steps);
    QFETCH(QStringList, expected);
    Recorder recorder(*m_monitor);
    Poster poster;
    for (const QString& step : steps)
        QVERIFY2(poster.post(step), qPrintable(step));
    // Waiting for the count first and then another 200 before comparing catches signals that
    // arrive late, such as a duplicate press.
    QTRY_COMPARE(recorder.log.size(), expected.size());
    spin(200);
    QCOMPARE(recorder.log, expected);
}

void RawInputMonitorTest::heldKeyCountsOnce()
{
    Recorder recorder(*m_monitor);
    // A keydown with no keyup for 1500 lets the server auto-repeat the key; a monitor that counted
    // repeats would log several "key" lines.
    QVERIFY(xdotool({QStringLiteral("keydown"), QStringLiteral("b")}));
    spin(1500); // past the keyboard's repeat delay
    QVERIFY(xdotool({QStringLiteral("keyup"), QStringLiteral("b")}));
    spin(200);
    QCOMPARE(recorder.log, QStringList{QStringLiteral("key")});
}

// Whether this client has raw pointer motion selected on the root window.
bool selectsRawMotion()
{
    // Asks the server which XInput events this application's connection selects on the root
    // window; the reply covers only that connection's own selections.
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* connection = x11->connection();
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    const std::unique_ptr<xcb_input_xi_get_selected_events_reply_t, decltype(&std::free)> reply(
        xcb_input_xi_get_selected_events_reply(connection, xcb_input_xi_get_selected_events(connection, root), nullptr),
        &std::free);
    // A failed query counts as selected, so the tests' !selectsRawMotion() checks fail instead of
    // passing by default.
    if (!reply)
        return true;
    for (auto it = xcb_input_xi_get_selected_events_masks_iterator(reply.get()); it.rem;
         xcb_input_event_mask_next(&it)) {
        // Only the first 32-bit word of each mask is tested, which is where the raw-motion bit
        // lies.
        if (it.data->mask_len > 0 && (*xcb_input_event_mask_mask(it.data) & XCB_INPUT_XI_EVENT_MASK_RAW_MOTION))
            return true;
    }
    return false;
}

void RawInputMonitorTest::pointerIsWatchedOnlyAtTheWatchedEdges()
{
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    const int right = screen.right();
    Recorder recorder(*m_monitor);
    Poster poster;
    // Pushed against an edge as a mouse does: a relative move past it.
    const auto push = [&poster, right](int y, bool leftEdge) {
        // Places the pointer two pixels inside the edge, then nudges six outward. With right =
        // 1919 that aims at 1923 and the screen stops it at 1919; on the left side it aims at -4
        // and stops at 0.
        return poster.post(QStringLiteral("move %1x%2").arg(leftEdge ? 2 : right - 2).arg(y)) &&
               poster.post(QStringLiteral("nudge %1x0").arg(leftEdge ? -6 : 6));
    };

    // Nothing watched: the pointer's motion is not even asked for.
    QVERIFY(m_monitor->canWatchEdges());
    m_monitor->watchEdges({});
    // With nothing watched, the monitor selects no raw motion on the root at all.
    QVERIFY(!selectsRawMotion());
    // Fifteen plain moves, then pushes at both sides, and none of them may be reported.
    for (int x = 100; x < 400; x += 20)
        QVERIFY(poster.post(QStringLiteral("nudge 20x3")));
    QVERIFY(push(300, false));
    QVERIFY(push(300, true));
    spin(200);
    QCOMPARE(recorder.positions, QList<QPoint>{});

    // The right edge's upper half watched: a push there is told, with where the pointer stands.
    m_monitor->watchEdges({QLine(right + 1, 0, right + 1, screen.height() / 2)});
    // Watching an edge still leaves raw motion unselected on the root.
    QVERIFY(!selectsRawMotion());
    QVERIFY(poster.post(QStringLiteral("move 300x200")));
    for (int step = 0; step < 10; ++step)
        QVERIFY(poster.post(QStringLiteral("nudge 25x10")));
    QVERIFY(push(screen.height() - 100, false)); // the half not watched
    QVERIFY(push(300, true));                    // the other side
    spin(200);
    QCOMPARE(recorder.positions, QList<QPoint>{});
    // A push inside the watched half is reported at the pointer's stopped place, the last column
    // right, not at the line's x of right + 1.
    QVERIFY(push(100, false));
    QTRY_VERIFY(!recorder.positions.isEmpty());
    QCOMPARE(recorder.positions.last(), QPoint(right, 100));
    // The watch holds the pointer where the screen stops it: on the edge's last column.
    QCOMPARE(QCursor::pos(), QPoint(right, 100));
    // Moving back inward works at once, so the pointer is not kept at the edge once the push has
    // been reported.
    QVERIFY(poster.post(QStringLiteral("nudge -10x0")));
    QTRY_COMPARE(QCursor::pos(), QPoint(right - 10, 100));

    // Both sides, then nothing again.
    m_monitor->watchEdges({QLine(0, 0, 0, screen.bottom()), QLine(right + 1, 0, right + 1, screen.bottom())});
    recorder.positions.clear();
    QVERIFY(push(500, true));
    QTRY_VERIFY(!recorder.positions.isEmpty());
    // The left line lies on column 0 itself, and the reported point is on that column.
    QCOMPARE(recorder.positions.last(), QPoint(0, 500));
    QCOMPARE(QCursor::pos(), QPoint(0, 500));
    // Clearing the watch stops reports from either side.
    m_monitor->watchEdges({});
    recorder.positions.clear();
    QVERIFY(push(500, true));
    QVERIFY(push(500, false));
    spin(200);
    QCOMPARE(recorder.positions, QList<QPoint>{});
}

void RawInputMonitorTest::keysStillReachTheirWindow()
{
    KeyWindow window;
    window.resize(200, 100);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // Focus is moved and waited for with --sync, so the key goes to this window.
    QVERIFY(xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), QString::number(window.winId())}));
    Recorder recorder(*m_monitor);
    QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("q")}));
    // Both checks must pass: the window still gets Key_Q, and the monitor still sees one key.
    QTRY_COMPARE(window.keys, QList<int>{Qt::Key_Q});
    QTRY_COMPARE(recorder.log, QStringList{QStringLiteral("key")});
}

void RawInputMonitorTest::injectedEventsAreIgnored()
{
    Recorder recorder(*m_monitor);
    Poster poster;
    // Everything from here to setSuppressed(false) is to be dropped: xdotool keys and a click, and
    // a push at the watched right edge.
    m_monitor->setSuppressed(true);
    QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("ctrl+v")}));
    QVERIFY(xdotool({QStringLiteral("click"), QStringLiteral("1")}));
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    m_monitor->watchEdges({QLine(screen.right() + 1, 0, screen.right() + 1, screen.bottom())});
    QVERIFY(poster.post(QStringLiteral("move %1x40").arg(screen.right() - 2)));
    QVERIFY(poster.post(QStringLiteral("nudge 6x0")));
    spin(100);
    // Posted while suppressed but read only after: as when the injection is over before its
    // events came in.
    QVERIFY(poster.post(QStringLiteral("tap Control_R")));
    QVERIFY(poster.post(QStringLiteral("click 1")));
    // These posts and this call run with no event loop in between, so the monitor can only read
    // those events after this line.
    m_monitor->setSuppressed(false);
    spin(400);
    // Neither the log nor the edge points may hold anything from the suppressed span.
    QCOMPARE(recorder.log, QStringList{});
    QCOMPARE(recorder.positions, QList<QPoint>{});

    // Later events count again.
    QVERIFY(poster.post(QStringLiteral("tap Control_R")));
    QTRY_COMPARE(recorder.log,
                 (QStringList{QStringLiteral("press rightControl"), QStringLiteral("release rightControl")}));
}

void RawInputMonitorTest::currentModifiersComeFromTheServer()
{
    // Each check follows xdotool without running the event loop, so the answer has to come from
    // asking the server at call time, not from signals the monitor has handled.
    QCOMPARE(m_monitor->currentModifiers(), Qt::NoModifier);
    QVERIFY(xdotool({QStringLiteral("keydown"), QStringLiteral("ctrl+alt")}));
    QCOMPARE(m_monitor->currentModifiers(), Qt::ControlModifier | Qt::AltModifier);
    QVERIFY(xdotool({QStringLiteral("keyup"), QStringLiteral("ctrl+alt")}));
    QVERIFY(xdotool({QStringLiteral("keydown"), QStringLiteral("super+shift")}));
    QCOMPARE(m_monitor->currentModifiers(), Qt::MetaModifier | Qt::ShiftModifier);
    QVERIFY(xdotool({QStringLiteral("keyup"), QStringLiteral("super+shift")}));
    QCOMPARE(m_monitor->currentModifiers(), Qt::NoModifier);

    // Caps Lock is a lock state: one tap turns it on, the next turns it off, and isCapsLockOn
    // follows each tap at once.
    QVERIFY(!m_monitor->isCapsLockOn());
    QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("Caps_Lock")}));
    QVERIFY(m_monitor->isCapsLockOn());
    QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("Caps_Lock")}));
    QVERIFY(!m_monitor->isCapsLockOn());
}

QUORVELIN_PRIVATE_X_TEST_MAIN(RawInputMonitorTest)
#include "tst_rawinputmonitor.moc"
