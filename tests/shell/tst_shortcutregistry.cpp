/*
 * Qt Test cases for ShortcutRegistry, run against FakeShortcuts, which records grabbed
 * combinations in grabbed, its calls in calls, refuses those in taken and fires activations
 * through press. A combination is named either by an action key such as selectToAI or by the text
 * of a command's identifier. init builds a new temporary home, core, RecordedShortcuts, fake
 * facility and registry for every test, and cleanup tears them down in reverse. The cases cover
 * registering before and after start, rebinding, deleting commands, suspension, commands without
 * an identifier and taken combinations.
 */
#include "shell/shortcutregistry.h"
#include "store/recordedshortcuts.h"
#include "support/corefixture.h"
#include "support/fakeplatform.h"

#include <QSignalSpy>
#include <QTest>

// The desktop's global combinations follow what the user recorded, for the five actions and for
// every command, as commands come and go.
class ShortcutRegistryTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<TemporaryHome> home;
    std::unique_ptr<CoreFixture> core;
    std::unique_ptr<RecordedShortcuts> recorded;
    std::unique_ptr<FakeShortcuts> facility;
    std::unique_ptr<ShortcutRegistry> registry;

    // Creates and saves a titled command with the given identifier, possibly none, the way the
    // editor does, so the registry sees the command list change.
    Command* addCommand(const std::optional<QUuid>& identifier)
    {
        Command* command = core->data.createCommand();
        command->setTitle(QStringLiteral("New"));
        command->setIdentifier(identifier);
        (void)core->data.save();
        return command;
    }

private Q_SLOTS:
    void init()
    {
        home = std::make_unique<TemporaryHome>();
        core = std::make_unique<CoreFixture>(*home);
        recorded = std::make_unique<RecordedShortcuts>(core->defaults);
        facility = std::make_unique<FakeShortcuts>();
        registry = std::make_unique<ShortcutRegistry>(*recorded, *core->root, *facility);
    }
    // Reset in reverse order of creation, so the registry goes before the recorded shortcuts, root
    // and facility it was built on.
    void cleanup()
    {
        registry.reset();
        facility.reset();
        recorded.reset();
        core.reset();
        home.reset();
    }

    void registersWhatWasRecordedAndRunsTheAction()
    {
        recorded->setShortcut(RecordedShortcuts::selectToAI, QKeySequence(QStringLiteral("Ctrl+Alt+A")));
        Command* seeded = core->root->commands().first();
        // A command's shortcut is recorded under its identifier's text; the seeded command is
        // expected to have an identifier.
        const QString name = *uuidText(seeded->identifier());
        recorded->setShortcut(name, QKeySequence(QStringLiteral("Ctrl+Alt+1")));
        registry->start();
        // Two grabs: one for the action and one for the seeded command.
        QCOMPARE(facility->grabbed.size(), 2);
        QSignalSpy actions(registry.get(), &ShortcutRegistry::actionActivated);
        QSignalSpy commands(registry.get(), &ShortcutRegistry::commandActivated);
        facility->press(QKeySequence(QStringLiteral("Ctrl+Alt+A")));
        facility->press(QKeySequence(QStringLiteral("Ctrl+Alt+1")));
        QCOMPARE(actions.count(), 1);
        QCOMPARE(actions.first().first().toString(), QStringLiteral("selectToAI"));
        QCOMPARE(commands.count(), 1);
        QCOMPARE(commands.first().first().value<Command*>(), seeded);
    }

    void aCommandMadeAfterTheStartAnswersAtOnceAndADeletedOneNever()
    {
        registry->start();
        QSignalSpy commands(registry.get(), &ShortcutRegistry::commandActivated);
        const QUuid id = QUuid::createUuid();
        // The editor records the combination, then saves the command.
        recorded->setShortcut(uuidText(id), QKeySequence(QStringLiteral("Meta+Shift+N")));
        Command* command = addCommand(id);
        facility->press(QKeySequence(QStringLiteral("Meta+Shift+N")));
        QCOMPARE(commands.count(), 1);
        QCOMPARE(commands.first().first().value<Command*>(), command);

        // Moved to another combination.
        recorded->setShortcut(uuidText(id), QKeySequence(QStringLiteral("Meta+Shift+M")));
        // The old combination must no longer fire after the rebinding, so the count stays at 1.
        facility->press(QKeySequence(QStringLiteral("Meta+Shift+N")));
        QCOMPARE(commands.count(), 1);
        facility->press(QKeySequence(QStringLiteral("Meta+Shift+M")));
        QCOMPARE(commands.count(), 2);

        QVERIFY(!core->root->deleteCommands({command}));
        // Deleting the command drops its combination from the facility and from the registry's own
        // list.
        QVERIFY(!facility->grabbed.contains(uuidText(id)));
        QVERIFY(!registry->registered().contains(uuidText(id)));
        // Even a stale press of the name finds no command.
        Q_EMIT facility->activated(uuidText(id));
        QCOMPARE(commands.count(), 2);
    }

    void recordingLetsGoOfEveryCombinationUntilItEnds()
    {
        recorded->setShortcut(RecordedShortcuts::webMode, QKeySequence(QStringLiteral("Ctrl+Alt+W")));
        registry->start();
        QCOMPARE(facility->grabbed.size(), 1);
        // Suspension releases every grab while a combination is being recorded.
        registry->setSuspended(true);
        QVERIFY(facility->grabbed.isEmpty());
        // What is recorded meanwhile is grabbed once recording ends.
        recorded->setShortcut(RecordedShortcuts::selectToAI, QKeySequence(QStringLiteral("Ctrl+Alt+S")));
        QVERIFY(facility->grabbed.isEmpty());
        registry->setSuspended(false);
        // Lifting suspension grabs both the earlier webMode combination and the selectToAI one
        // recorded meanwhile.
        QCOMPARE(facility->grabbed.size(), 2);
    }

    void aCommandWithoutIdentifierIsSkipped()
    {
        registry->start();
        // Clearing the log after start leaves only the calls caused by adding the command with no
        // identifier to inspect.
        facility->calls.clear();
        addCommand(std::nullopt);
        for (const QString& call : std::as_const(facility->calls))
            QVERIFY2(!call.startsWith(QLatin1Char(' ')), qPrintable(call));
    }

    void aTakenCombinationIsReportedOnce()
    {
        // The fake refuses this combination, so registering quickCommand fails.
        facility->taken = {QKeySequence(QStringLiteral("Ctrl+Alt+T"))};
        recorded->setShortcut(RecordedShortcuts::quickCommand, QKeySequence(QStringLiteral("Ctrl+Alt+T")));
        QSignalSpy failures(registry.get(), &ShortcutRegistry::registrationFailed);
        registry->start();
        addCommand(QUuid::createUuid()); // the lists change: registered names are checked again
        // The re-check caused by the new command does not report the same failure a second time.
        QCOMPARE(failures.count(), 1);
        QCOMPARE(failures.first().first().toString(), QStringLiteral("quickCommand"));
        QVERIFY(registry->failure(QStringLiteral("quickCommand")));

        // Another combination that is free clears the failure.
        recorded->setShortcut(RecordedShortcuts::quickCommand, QKeySequence(QStringLiteral("Ctrl+Alt+Y")));
        // Rebinding to a free combination grabs it and clears the recorded failure.
        QVERIFY(!registry->failure(QStringLiteral("quickCommand")));
        QCOMPARE(facility->grabbed.value(QStringLiteral("quickCommand")), QKeySequence(QStringLiteral("Ctrl+Alt+Y")));
        // Removed: dropped from the desktop.
        recorded->setShortcut(RecordedShortcuts::quickCommand, std::nullopt);
        QVERIFY(!facility->grabbed.contains(QStringLiteral("quickCommand")));
    }
};

QTEST_MAIN(ShortcutRegistryTest)
#include "tst_shortcutregistry.moc"
