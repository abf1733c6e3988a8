/*
 * Tests compositorActive() and currentKeyboardState() against a live X server. A second Xlib
 * connection, OtherClient, changes what the server reports: it owns a compositing-manager
 * selection or fakes key events through XTest. The X tests skip unless Qt runs on the xcb
 * platform, and the last test skips on it, so one run on X and one offscreen cover them all. Scope
 * guards undo changes to DISPLAY and to the keyboard even when a check returns early, so each data
 * row starts from the state the server had before.
 */
#include "platform/desktopstate.h"

#include <QGuiApplication>
#include <QScopeGuard>
#include <QtTest>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

// On the test session's X server, which runs no compositing manager: what the server says of the
// compositor and of the keyboard, as another program and the keyboard change them. Run a second
// time offscreen, where no display server can be asked.
class DesktopStateTest : public QObject
{
    Q_OBJECT

private:
    // Another client of the X server: it takes selections as a compositing manager would, and
    // presses keys as the keyboard would.
    class OtherClient
    {
    public:
        // XOpenDisplay(nullptr) connects to the server DISPLAY names and returns null on failure;
        // in that case no window is made and isConnected() reports false.
        OtherClient() : m_display(XOpenDisplay(nullptr))
        {
            if (m_display)
                m_window = XCreateSimpleWindow(m_display, XDefaultRootWindow(m_display), 0, 0, 1, 1, 0, 0, 0);
        }
        // Closing the connection destroys its window, which ends any selection it owned, so a
        // later row does not see this row's compositor.
        ~OtherClient()
        {
            if (m_display)
                XCloseDisplay(m_display);
        }
        // Copies are deleted because the destructor closes the display, and two copies would close
        // it twice.
        OtherClient(const OtherClient&) = delete;
        OtherClient& operator=(const OtherClient&) = delete;

        [[nodiscard]] bool isConnected() const { return m_display != nullptr; }
        void own(const QByteArray& selection)
        {
            // Passing False to XInternAtom creates the atom if needed. XSync makes the ownership
            // take effect on the server before the code under test asks about it.
            XSetSelectionOwner(m_display, XInternAtom(m_display, selection.constData(), False), m_window, CurrentTime);
            XSync(m_display, False);
        }
        bool key(const QByteArray& name, bool down)
        {
            // Gives keycode 0 when the keysym name is unknown or no key of the server's keyboard
            // produces it; returning false lets the caller fail with the key's name.
            const KeyCode keycode = XKeysymToKeycode(m_display, XStringToKeysym(name.constData()));
            if (keycode == 0)
                return false;
            // Each event is synced, so the server's keyboard state has changed before key()
            // returns.
            XTestFakeKeyEvent(m_display, keycode, down ? True : False, CurrentTime);
            XSync(m_display, False);
            return true;
        }

    private:
        Display* m_display;
        Window m_window = 0;
    };

    static bool onX11() { return QGuiApplication::platformName() == QLatin1String("xcb"); }

private Q_SLOTS:
    void aCompositorIsOneThatOwnsTheScreensSelection_data()
    {
        QTest::addColumn<QByteArray>("owned");
        QTest::addColumn<QByteArray>("screen");
        QTest::addColumn<bool>("active");
        QTest::newRow("nothing owns it") << QByteArray() << QByteArray() << false;
        // The selection "_NET_WM_CM_S<n>" marks a compositor for screen n; with DISPLAY unchanged,
        // screen 0 is the one that counts.
        QTest::newRow("the default screen's") << QByteArray("_NET_WM_CM_S0") << QByteArray() << true;
        QTest::newRow("another screen's") << QByteArray("_NET_WM_CM_S1") << QByteArray() << false;
        // DISPLAY ":0" becomes ":0.1", so screen 1's selection counts and screen 0's does not.
        QTest::newRow("the screen DISPLAY names") << QByteArray("_NET_WM_CM_S1") << QByteArray(".1") << true;
        QTest::newRow("not the screen DISPLAY names") << QByteArray("_NET_WM_CM_S0") << QByteArray(".1") << false;
    }
    void aCompositorIsOneThatOwnsTheScreensSelection()
    {
        if (!onX11())
            QSKIP("needs the test session's X server");
        QFETCH(QByteArray, owned);
        QFETCH(QByteArray, screen);
        QFETCH(bool, active);

        OtherClient compositor;
        QVERIFY(compositor.isConnected());
        if (!owned.isEmpty())
            compositor.own(owned);
        const QByteArray display = qgetenv("DISPLAY");
        // Restores DISPLAY even when a failed QCOMPARE returns from the test early.
        const auto restore = qScopeGuard([&] { qputenv("DISPLAY", display); });
        if (!screen.isEmpty()) {
            QByteArray other = display;
            // A dot counts as a screen suffix only after the last ':', so ":0.0" becomes ":0"
            // while a host part like "host.lan:0" is kept whole.
            if (const qsizetype dot = other.lastIndexOf('.'); dot > other.lastIndexOf(':'))
                other.truncate(dot);
            qputenv("DISPLAY", other + screen);
        }
        // The rows expect the answer to follow the screen that DISPLAY names at the time of this
        // call.
        QCOMPARE(compositorActive(), active);
    }

    void theKeyboardStateIsTheServers_data()
    {
        QTest::addColumn<QByteArrayList>("held");
        QTest::addColumn<QByteArrayList>("tapped");
        QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
        QTest::addColumn<bool>("capsLock");
        QTest::newRow("no key") << QByteArrayList() << QByteArrayList() << Qt::KeyboardModifiers() << false;
        QTest::newRow("Shift") << QByteArrayList{"Shift_L"} << QByteArrayList()
                               << Qt::KeyboardModifiers(Qt::ShiftModifier) << false;
        QTest::newRow("Control") << QByteArrayList{"Control_R"} << QByteArrayList()
                                 << Qt::KeyboardModifiers(Qt::ControlModifier) << false;
        QTest::newRow("Alt") << QByteArrayList{"Alt_L"} << QByteArrayList() << Qt::KeyboardModifiers(Qt::AltModifier)
                             << false;
        QTest::newRow("Super") << QByteArrayList{"Super_L"} << QByteArrayList()
                               << Qt::KeyboardModifiers(Qt::MetaModifier) << false;
        QTest::newRow("Control and Shift") << QByteArrayList{"Control_L", "Shift_R"} << QByteArrayList()
                                           << (Qt::ControlModifier | Qt::ShiftModifier) << false;
        // Caps Lock locks once tapped, and is no modifier of Qt's.
        QTest::newRow("Caps Lock") << QByteArrayList() << QByteArrayList{"Caps_Lock"} << Qt::KeyboardModifiers()
                                   << true;
        // The held modifier and the locked Caps Lock are reported together, each in its own field.
        QTest::newRow("Caps Lock and Shift") << QByteArrayList{"Shift_L"} << QByteArrayList{"Caps_Lock"}
                                             << Qt::KeyboardModifiers(Qt::ShiftModifier) << true;
    }
    void theKeyboardStateIsTheServers()
    {
        if (!onX11())
            QSKIP("needs the test session's X server");
        QFETCH(QByteArrayList, held);
        QFETCH(QByteArrayList, tapped);
        QFETCH(Qt::KeyboardModifiers, modifiers);
        QFETCH(bool, capsLock);

        OtherClient keyboard;
        QVERIFY(keyboard.isConnected());
        // Whatever happens, the keyboard is left as it was found: keys up, locks tapped off again.
        QByteArrayList down;
        QByteArrayList locked;
        // Held keys are released first; then each tapped lock is tapped again, which turns it back
        // off.
        const auto release = qScopeGuard([&] {
            for (const QByteArray& key : down)
                keyboard.key(key, false);
            for (const QByteArray& key : locked) {
                keyboard.key(key, true);
                keyboard.key(key, false);
            }
        });
        for (const QByteArray& key : held) {
            QVERIFY2(keyboard.key(key, true), key.constData());
            // A key is recorded only after its press succeeded, so the guard releases only keys
            // that actually went down.
            down << key;
        }
        for (const QByteArray& key : tapped) {
            QVERIFY2(keyboard.key(key, true), key.constData());
            // The release ends the tap, but the lock stays on until the guard taps it again.
            QVERIFY(keyboard.key(key, false));
            locked << key;
        }

        const KeyboardState state = currentKeyboardState();
        QCOMPARE(state.modifiers, modifiers);
        QCOMPARE(state.capsLock, capsLock);
    }

    void withoutADisplayServerNothingIsAsked()
    {
        if (onX11())
            QSKIP("for a session without an X server");
        // Offscreen, no compositor is reported.
        QVERIFY(!compositorActive());
        const KeyboardState state = currentKeyboardState();
        // Without a server, the modifiers must equal what Qt itself reports, and Caps Lock is
        // reported off.
        QCOMPARE(state.modifiers, QGuiApplication::queryKeyboardModifiers());
        QVERIFY(!state.capsLock);
    }
};

QTEST_MAIN(DesktopStateTest)
#include "tst_desktopstate.moc"
