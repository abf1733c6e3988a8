/*
 * Tests RecordedShortcuts over a UserDefaults settings file in a temporary home that init creates
 * and cleanup drops, so no file carries over between tests. One test records two combinations in
 * an inner scope, lets those objects go, then opens the same file again. It checks the stored
 * text, the lookup and the name list, and then removes both entries. The other test writes values
 * that are no usable combination straight into the defaults and checks that they read as none.
 */
#include "store/recordedshortcuts.h"
#include "store/userdefaults.h"
#include "support/testsupport.h"

#include <QSignalSpy>
#include <QTest>

#include <memory>

// Recorded combinations survive a restart under their names; anything unusable reads as none.
class RecordedShortcutsTest : public QObject
{
    Q_OBJECT

private:
    // Replaced in init and reset in cleanup; settingsPath dereferences it, so it may only be
    // called while a test runs.
    std::unique_ptr<TemporaryHome> m_home;
    QString settingsPath() const { return m_home->configHome() + QStringLiteral("/quorvelin/settings.json"); }

private Q_SLOTS:
    void init() { m_home = std::make_unique<TemporaryHome>(); }
    void cleanup() { m_home.reset(); }

    void aCombinationIsKeptAcrossARestartAndRemovedAgain()
    {
        const QString command = QStringLiteral("0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0");
        {
            UserDefaults defaults(settingsPath());
            RecordedShortcuts shortcuts(defaults);
            // Counts shortcutChanged emissions; the first argument of each is the name that
            // changed, as checked for the first one below.
            QSignalSpy changed(&shortcuts, &RecordedShortcuts::shortcutChanged);
            QVERIFY(shortcuts.setShortcut(RecordedShortcuts::quickCommand, QKeySequence(QStringLiteral("Ctrl+Alt+Q"))));
            QVERIFY(shortcuts.setShortcut(command, QKeySequence(QStringLiteral("Meta+Shift+1"))));
            QCOMPARE(changed.count(), 2);
            QCOMPARE(changed.at(0).at(0).toString(), QStringLiteral("quickCommand"));
            // Recording the same combination again is no change.
            QVERIFY(shortcuts.setShortcut(command, QKeySequence(QStringLiteral("Meta+Shift+1"))));
            // Still two: a write that matches the stored combination emits nothing, yet
            // setShortcut reports success.
            QCOMPARE(changed.count(), 2);
        }
        // New objects over the same path after the inner scope ended, so what is read here must
        // have come from the file.
        UserDefaults defaults(settingsPath());
        RecordedShortcuts shortcuts(defaults);
        // The test expects the stored value under a prefixed key, in the same text form the
        // sequence was built from.
        QCOMPARE(defaults.object(QStringLiteral("KeyboardShortcuts_quickCommand")).toString(),
                 QStringLiteral("Ctrl+Alt+Q"));
        QCOMPARE(shortcuts.shortcut(QStringLiteral("quickCommand")), QKeySequence(QStringLiteral("Ctrl+Alt+Q")));
        QStringList names = shortcuts.names();
        // Sorted first because names() gives no order this test relies on.
        names.sort();
        QCOMPARE(names, (QStringList{command, QStringLiteral("quickCommand")}));

        // Passing nullopt removes the entry: the lookup gives none and the stored key is gone.
        QVERIFY(shortcuts.setShortcut(command, std::nullopt));
        QCOMPARE(shortcuts.shortcut(command), std::nullopt);
        QVERIFY(!defaults.contains(RecordedShortcuts::settingsKey(command)));
        // An empty QKeySequence removes an entry too, which leaves no names at all.
        QVERIFY(shortcuts.setShortcut(RecordedShortcuts::quickCommand, QKeySequence()));
        QVERIFY(shortcuts.names().isEmpty());
    }

    void anUnusableStoredValueReadsAsNone()
    {
        UserDefaults defaults(settingsPath());
        RecordedShortcuts shortcuts(defaults);
        // Written through UserDefaults directly, a bool and an empty string, neither of which
        // names a combination.
        defaults.setObject(RecordedShortcuts::settingsKey(QStringLiteral("webMode")), true);
        defaults.setObject(RecordedShortcuts::settingsKey(QStringLiteral("selectToAI")), QString());
        QCOMPARE(shortcuts.shortcut(QStringLiteral("webMode")), std::nullopt);
        QCOMPARE(shortcuts.shortcut(QStringLiteral("selectToAI")), std::nullopt);
        QVERIFY(shortcuts.names().isEmpty());
    }
};

QTEST_GUILESS_MAIN(RecordedShortcutsTest)
#include "tst_recordedshortcuts.moc"
