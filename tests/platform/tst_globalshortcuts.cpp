/*
 * Tests GlobalShortcuts on an X server by typing with xdotool and watching its pressed, activated
 * and grabFailed signals. initTestCase creates one GlobalShortcuts object that the tests share.
 * cleanup releases modifier keys that a failed test may have left down and drops each registered
 * shortcut, so the next test starts without our grabs. OtherKeyClient stands in for another
 * program's grabs, both to show that a taken combination is refused and that a dropped one goes
 * back to the server. spin and QTRY give signals time to arrive, so a late or doubled signal is
 * caught.
 */
#include "fixture.h"
#include "platform/globalshortcuts.h"

#include <QKeyEvent>
#include <QSignalSpy>
#include <QWindow>
#include <QtTest>

#include <X11/keysym.h>
#include <xcb/xcb.h>

namespace {

// True only when xdotool exits with status 0.
bool xdotool(const QStringList& arguments)
{
    return runTool(QStringLiteral("xdotool"), arguments).exitCode == 0;
}

// XCB modifier masks as the grabs below use them: Control with Mod1 for Ctrl+Alt, and Mod2 for Num
// Lock.
constexpr std::uint16_t ctrlAlt = XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1;
constexpr std::uint16_t numLock = XCB_MOD_MASK_2;

// A window of ours that notes the keys it receives.
class KeyWindow : public QWindow
{
public:
    QList<int> keys;

protected:
    // Records Qt key codes of presses only, in arrival order.
    void keyPressEvent(QKeyEvent* event) override { keys.append(event->key()); }
};

} // namespace

class GlobalShortcutsTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanup();
    void firesOnceWhenReleased_data();
    void firesOnceWhenReleased();
    void heldKeyFiresOnce();
    void worksWithLocks_data();
    void worksWithLocks();
    void combinationOfAnotherProgramIsRefusedAndToldOnce();
    void movedAndDroppedCombinationsStopFiring();
    void firesWhileOurOwnWindowHasTheFocus();
    void unusableCombinationsAreRefused_data();
    void unusableCombinationsAreRefused();

private:
    std::unique_ptr<GlobalShortcuts> m_shortcuts;
};

void GlobalShortcutsTest::initTestCase()
{
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
    m_shortcuts = GlobalShortcuts::create();
    // Without availability no later test could grab anything, so the whole run stops here.
    QVERIFY(m_shortcuts->isAvailable());
}

void GlobalShortcutsTest::cleanup()
{
    // A test that fails between keydown and keyup would otherwise leave modifiers held for the
    // next test.
    xdotool({QStringLiteral("keyup"), QStringLiteral("ctrl"), QStringLiteral("shift"), QStringLiteral("alt"),
             QStringLiteral("super")});
    // Setting nullopt drops each shortcut, which gives its grab back before the next test.
    for (const QString& name : m_shortcuts->names())
        m_shortcuts->setShortcut(name, std::nullopt);
    // Lets queued X events be handled before the next test's spies are created.
    spin(50);
}

void GlobalShortcutsTest::firesOnceWhenReleased_data()
{
    QTest::addColumn<QKeySequence>("sequence");
    QTest::addColumn<QString>("keys"); // for xdotool

    QTest::newRow("Ctrl+Shift+K") << QKeySequence(QStringLiteral("Ctrl+Shift+K")) << QStringLiteral("ctrl+shift+k");
    // Qt's Meta is typed with xdotool's "super".
    QTest::newRow("Meta+F5") << QKeySequence(QStringLiteral("Meta+F5")) << QStringLiteral("super+F5");
    QTest::newRow("Alt+Space") << QKeySequence(QStringLiteral("Alt+Space")) << QStringLiteral("alt+space");
    QTest::newRow("F9 alone") << QKeySequence(QStringLiteral("F9")) << QStringLiteral("F9");
    // A symbol on the shifted level of its key needs Shift held.
    QTest::newRow("Ctrl+!") << QKeySequence(Qt::ControlModifier | Qt::Key_Exclam) << QStringLiteral("ctrl+shift+1");
}

void GlobalShortcutsTest::firesOnceWhenReleased()
{
    QFETCH(QKeySequence, sequence);
    QFETCH(QString, keys);

    QSignalSpy activated(m_shortcuts.get(), &GlobalShortcuts::activated);
    QSignalSpy pressed(m_shortcuts.get(), &GlobalShortcuts::pressed);
    // nullopt means the combination was accepted; otherwise the result is a reason to show the
    // user.
    QCOMPARE(m_shortcuts->setShortcut(QStringLiteral("quickCommand"), sequence), std::nullopt);
    QCOMPARE(m_shortcuts->names(), QStringList{QStringLiteral("quickCommand")});

    // The press is told at once, for work that can start before the shortcut fires.
    QVERIFY(xdotool({QStringLiteral("keydown"), keys}));
    QTRY_COMPARE(pressed.size(), 1);
    QCOMPARE(pressed.at(0).at(0).toString(), QStringLiteral("quickCommand"));
    // Held for 300 ms without a release: pressed has fired, but activated has not.
    spin(300);
    QCOMPARE(activated.size(), 0);
    QVERIFY(xdotool({QStringLiteral("keyup"), keys}));
    QTRY_COMPARE(activated.size(), 1);
    QCOMPARE(activated.at(0).at(0).toString(), QStringLiteral("quickCommand"));

    // A full press and release fires once more, and the extra 200 ms shows that no second signal
    // follows.
    QVERIFY(xdotool({QStringLiteral("key"), keys}));
    QTRY_COMPARE(activated.size(), 2);
    spin(200);
    QCOMPARE(activated.size(), 2);
}

void GlobalShortcutsTest::heldKeyFiresOnce()
{
    QSignalSpy activated(m_shortcuts.get(), &GlobalShortcuts::activated);
    QSignalSpy pressed(m_shortcuts.get(), &GlobalShortcuts::pressed);
    QCOMPARE(m_shortcuts->setShortcut(QStringLiteral("webMode"), QKeySequence(QStringLiteral("Ctrl+Alt+J"))),
             std::nullopt);
    // Held well past the keyboard's repeat delay.
    QVERIFY(xdotool({QStringLiteral("keydown"), QStringLiteral("ctrl+alt+j")}));
    // Auto-repeat sends further presses during this wait; neither pressed nor activated may count
    // them.
    spin(1500);
    // Releasing only the main key completes the shortcut, while the modifiers are still held.
    QVERIFY(xdotool({QStringLiteral("keyup"), QStringLiteral("j")}));
    QTRY_COMPARE(activated.size(), 1);
    QCOMPARE(pressed.size(), 1);
    // Releasing the modifiers afterwards must not fire again.
    QVERIFY(xdotool({QStringLiteral("keyup"), QStringLiteral("ctrl+alt")}));
    spin(300);
    QCOMPARE(activated.size(), 1);
}

void GlobalShortcutsTest::worksWithLocks_data()
{
    QTest::addColumn<QStringList>("locks");
    QTest::newRow("Caps Lock") << QStringList{QStringLiteral("Caps_Lock")};
    QTest::newRow("Num Lock") << QStringList{QStringLiteral("Num_Lock")};
    QTest::newRow("both") << QStringList{QStringLiteral("Caps_Lock"), QStringLiteral("Num_Lock")};
}

void GlobalShortcutsTest::worksWithLocks()
{
    QFETCH(QStringList, locks);
    QSignalSpy activated(m_shortcuts.get(), &GlobalShortcuts::activated);
    QCOMPARE(m_shortcuts->setShortcut(QStringLiteral("takeScreenshot"), QKeySequence(QStringLiteral("Ctrl+Alt+P"))),
             std::nullopt);
    // Tapping turns the locks on, and the shortcut must fire with them on; the second round taps
    // them off and fires again.
    for (const QString& lock : locks)
        QVERIFY(xdotool({QStringLiteral("key"), lock}));
    QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("ctrl+alt+p")}));
    QTRY_COMPARE(activated.size(), 1);
    for (const QString& lock : locks)
        QVERIFY(xdotool({QStringLiteral("key"), lock}));
    QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("ctrl+alt+p")}));
    QTRY_COMPARE(activated.size(), 2);
}

void GlobalShortcutsTest::combinationOfAnotherProgramIsRefusedAndToldOnce()
{
    OtherKeyClient other;
    // The other client grabs only the plain Ctrl+Alt variant, leaving the lock variants free.
    QVERIFY(other.grab(XK_g, {ctrlAlt}));

    QSignalSpy failed(m_shortcuts.get(), &GlobalShortcuts::grabFailed);
    const QKeySequence sequence(QStringLiteral("Ctrl+Alt+G"));
    const std::optional<QString> reason = m_shortcuts->setShortcut(QStringLiteral("selectToAI"), sequence);
    QCOMPARE(reason, QStringLiteral("Another program already uses this key combination."));
    // A refused shortcut is not registered.
    QCOMPARE(m_shortcuts->names(), QStringList{});
    QCOMPARE(failed.size(), 1);
    QCOMPARE(failed.at(0).at(0).toString(), QStringLiteral("selectToAI"));
    QCOMPARE(failed.at(0).at(1).toString(), *reason);

    // Asked again (the commands changed, say): refused again, but the user is not told twice.
    QCOMPARE(m_shortcuts->setShortcut(QStringLiteral("selectToAI"), sequence), reason);
    QCOMPARE(failed.size(), 1);

    // The variants with Caps Lock and Num Lock, which were free, were given back.
    other.ungrabAll();
    // The other client can now grab all four lock variants, which shows that the variants we had
    // grabbed were released when the shortcut was refused.
    QVERIFY(other.grab(
        XK_g, {ctrlAlt, ctrlAlt | XCB_MOD_MASK_LOCK, ctrlAlt | numLock, ctrlAlt | numLock | XCB_MOD_MASK_LOCK}));
    // Freed again so the shortcut below can take the combination.
    other.ungrabAll();

    // Once free, the combination is ours.
    QSignalSpy activated(m_shortcuts.get(), &GlobalShortcuts::activated);
    QCOMPARE(m_shortcuts->setShortcut(QStringLiteral("selectToAI"), sequence), std::nullopt);
    QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("ctrl+alt+g")}));
    QTRY_COMPARE(activated.size(), 1);
    // And now the other program is the one refused.
    QVERIFY(!other.grab(XK_g, {ctrlAlt | XCB_MOD_MASK_LOCK}));
}

void GlobalShortcutsTest::movedAndDroppedCombinationsStopFiring()
{
    QSignalSpy activated(m_shortcuts.get(), &GlobalShortcuts::activated);
    // Any string serves as a name, here one in GUID form.
    const QString name = QStringLiteral("0F8FAD5B-D9CB-469F-A165-70867728950E");
    QCOMPARE(m_shortcuts->setShortcut(name, QKeySequence(QStringLiteral("Ctrl+Shift+L"))), std::nullopt);
    QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("ctrl+shift+l")}));
    QTRY_COMPARE(activated.size(), 1);

    QCOMPARE(m_shortcuts->setShortcut(name, QKeySequence(QStringLiteral("Ctrl+Shift+M"))), std::nullopt);
    QCOMPARE(m_shortcuts->shortcut(name), QKeySequence(QStringLiteral("Ctrl+Shift+M")));
    // After the move, the old combination no longer fires; only the new one does, bringing the
    // count to two.
    QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("ctrl+shift+l")}));
    QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("ctrl+shift+m")}));
    QTRY_COMPARE(activated.size(), 2);
    spin(300);
    QCOMPARE(activated.size(), 2);

    // Dropping a shortcut also returns nullopt.
    QCOMPARE(m_shortcuts->setShortcut(name, std::nullopt), std::nullopt);
    QCOMPARE(m_shortcuts->names(), QStringList{});
    QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("ctrl+shift+m")}));
    spin(300);
    QCOMPARE(activated.size(), 2);

    // Dropped means given back to the server: another program can have it now.
    OtherKeyClient other;
    // Ctrl+Shift+M with no lock bits: the plain variant is free again.
    QVERIFY(other.grab(XK_m, {XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_SHIFT}));
}

void GlobalShortcutsTest::firesWhileOurOwnWindowHasTheFocus()
{
    KeyWindow window;
    window.resize(200, 100);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // --sync waits until the window actually has the focus.
    QVERIFY(xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), QString::number(window.winId())}));
    QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("x")}));
    // Typing reaches the window before any grab, so the missing K below is the grab's doing.
    QTRY_COMPARE(window.keys, QList<int>{Qt::Key_X});

    QSignalSpy activated(m_shortcuts.get(), &GlobalShortcuts::activated);
    QCOMPARE(m_shortcuts->setShortcut(QStringLiteral("quickCommand"), QKeySequence(QStringLiteral("Ctrl+Shift+K"))),
             std::nullopt);
    QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("ctrl+shift+k")}));
    QTRY_COMPARE(activated.size(), 1);
    // The combination went to the shortcut, not to the window as typing.
    QVERIFY(!window.keys.contains(Qt::Key_K));
}

void GlobalShortcutsTest::unusableCombinationsAreRefused_data()
{
    QTest::addColumn<QKeySequence>("sequence");
    QTest::addColumn<QString>("reason");
    QTest::newRow("modifier alone") << QKeySequence(Qt::ControlModifier | Qt::Key_Shift)
                                    << QStringLiteral("A shortcut needs a key besides the modifier keys.");
    QTest::newRow("not on the keyboard") << QKeySequence(Qt::ControlModifier | Qt::Key_F35)
                                         << QStringLiteral("This key is not on the keyboard.");
    // webMode already holds this combination, so quickCommand cannot take it.
    QTest::newRow("held by another of ours")
        << QKeySequence(QStringLiteral("Ctrl+Alt+H"))
        << QStringLiteral("Another Quorvelin shortcut already uses this key combination.");
}

void GlobalShortcutsTest::unusableCombinationsAreRefused()
{
    QFETCH(QKeySequence, sequence);
    QFETCH(QString, reason);
    QCOMPARE(m_shortcuts->setShortcut(QStringLiteral("webMode"), QKeySequence(QStringLiteral("Ctrl+Alt+H"))),
             std::nullopt);
    QCOMPARE(m_shortcuts->setShortcut(QStringLiteral("quickCommand"), sequence), reason);
    // The refused name is not added; webMode keeps its shortcut.
    QCOMPARE(m_shortcuts->names(), QStringList{QStringLiteral("webMode")});
}

QUORVELIN_PRIVATE_X_TEST_MAIN(GlobalShortcutsTest)
#include "tst_globalshortcuts.moc"
