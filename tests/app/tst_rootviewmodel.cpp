/*
 * Tests RootViewModel against a real store file and settings file kept in a temporary home, which
 * init creates and cleanup removes for every test function. Each test builds a CoreFixture, here
 * called Process, over that home. A second fixture built over the same home acts as a restart, so
 * anything the first one wrote must come back from disk. Some tests open the SQLite file directly
 * through storedTitles and runOnFile, either to compare the model's lists with the stored rows or
 * to change the schema underneath the running fixture.
 */
#include "app/rootviewmodel.h"
#include "providers/quickcommand.h"
#include "store/keychain.h"
#include "storetestsupport.h"
#include "support/corefixture.h"
#include "support/testsupport.h"

#include <QSignalSpy>
#include <QTest>

#include <functional>

// The central state over a real store file and settings file; a "restart" builds everything anew.
class RootViewModelTest : public QObject
{
    Q_OBJECT

private:
    using Process = CoreFixture;
    // Rebuilt for every test function, so each test starts from empty data and settings; every
    // fixture in a test is built over it, so it must outlive them all.
    std::unique_ptr<TemporaryHome> m_home;

    // The store file inside the temporary data home; the helpers open it here alongside the
    // fixture's own connection.
    QString storePath() const { return m_home->dataHome() + QStringLiteral("/quorvelin/private.sqlite"); }

private Q_SLOTS:
    void init() { m_home = std::make_unique<TemporaryHome>(); }
    void cleanup() { m_home.reset(); }

    void aFreshStartSortsTheSeededListsAndUsesTheDefaultModelReference()
    {
        Process p(*m_home);
        QVERIFY(!p.error);
        const QList<Command*> commands = p.root->commands();
        // Eleven commands are seeded on a fresh start; the later counts build on this: 10 after
        // one delete, 12 stored rows after one save.
        QCOMPARE(commands.size(), 11);
        // All built-ins share order 0, so titles decide.
        QCOMPARE(*commands.first()->title(), QStringLiteral("5 true facts"));
        QCOMPARE(*commands.last()->title(), QStringLiteral("Text rewrite"));
        // No seeded command is hidden, so the visible list equals the full list.
        QCOMPARE(p.root->visibleCommands(), commands);
        QCOMPARE(p.root->selectedModel(), QStringLiteral("openai::gpt-3.5-turbo"));
        QVERIFY(p.root->providerConfiguration(QStringLiteral("openai")).isEnabled);
        QVERIFY(!p.root->providerConfiguration(QStringLiteral("anthropic")).isEnabled);
        QCOMPARE(p.root->appearance(), Appearance::dark);

        QStringList sites;
        for (const WebModeSite* s : p.root->webModeSites())
            sites << *s->title();
        // Sites come back ordered by title.
        QCOMPARE(sites, (QStringList{QStringLiteral("ChatGPT"), QStringLiteral("Copilot"), QStringLiteral("Gemini"),
                                     QStringLiteral("Groq"), QStringLiteral("Poe")}));
    }

    void commandsSortByOrderDescendingThenTitle()
    {
        Process p(*m_home);
        // Order 5 is above the built-ins' 0, so this command sorts first even though its title
        // would sort last.
        Command* high = p.data.createCommand();
        high->setTitle(QStringLiteral("zzz first by order"));
        high->setUserOrder(5);
        QuickCommand typed(std::nullopt, QStringLiteral("typed prompt"));
        QVERIFY(p.root->saveQuickCommand(typed));
        // save yields an error only on failure, so a false result means the data was written.
        QVERIFY(!p.data.save());
        const QList<Command*> commands = p.root->commands();
        QCOMPARE(commands.first(), high);
        // The saved typed prompt gets order -1, below every built-in, so it sorts last.
        QCOMPARE(commands.last()->userOrder(), -1);
        QCOMPARE(*commands.last()->icon(), QStringLiteral("questionmark.square.fill"));
    }

    void everySettingSurvivesARestart()
    {
        {
            Process p(*m_home);
            QSignalSpy spy(p.root.get(), &RootViewModel::appearanceChanged);
            p.root->setAppearance(Appearance::light);
            QCOMPARE(spy.size(), 1);
            p.root->setAutoSaveQuickCommand(true);
            p.root->setCmdShiftClickToShowContextMenu(false);
            p.root->setOpenWebModeOneKeyTrigger(OneKeyTrigger::rightControl);
            p.root->setSelectedModel(QStringLiteral("anthropic::claude-3-haiku-20240307"));
            p.root->setDefaultVisionScale(0.5F);
            AIProviderConfiguration groq = p.root->providerConfiguration(QStringLiteral("groq"));
            groq.isEnabled = true;
            groq.models = {QStringLiteral("groq::mixtral")};
            p.root->setProviderConfiguration(QStringLiteral("groq"), groq);
            // The duplicate "a" is still counted in the running instance; after the restart only
            // the two distinct names come back, and in no fixed order, which is why the list is
            // sorted before comparing.
            p.root->setHiddenModels({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("a")});
            QCOMPARE(p.root->hiddenModels().size(), 3);
        }
        Process p(*m_home);
        QCOMPARE(p.root->appearance(), Appearance::light);
        QVERIFY(p.root->autoSaveQuickCommand());
        QVERIFY(!p.root->cmdShiftClickToShowContextMenu());
        QCOMPARE(p.root->openWebModeOneKeyTrigger(), std::optional(OneKeyTrigger::rightControl));
        QCOMPARE(p.root->selectedModel(), QStringLiteral("anthropic::claude-3-haiku-20240307"));
        QCOMPARE(p.root->defaultVisionScale(), 0.5F);
        QVERIFY(p.root->providerConfiguration(QStringLiteral("groq")).isEnabled);
        QCOMPARE(p.root->providerConfiguration(QStringLiteral("groq")).models,
                 QStringList{QStringLiteral("groq::mixtral")});
        QStringList hidden = p.root->hiddenModels();
        hidden.sort();
        QCOMPARE(hidden, (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
    }

    void theLastUsedCommandIsRememberedAcrossARestart()
    {
        QString chosenTitle;
        {
            Process p(*m_home);
            // The fifth command in sorted order is not the first, so the fallback after deleting
            // it is a visible change.
            Command* chosen = p.root->commands().at(4);
            chosenTitle = *chosen->title();
            p.root->setLastUsedCommand(chosen);
        }
        {
            Process p(*m_home);
            QVERIFY(p.root->lastUsedCommand());
            QCOMPARE(*p.root->lastUsedCommand()->title(), chosenTitle);
            // Deleting it falls back to the first command.
            QVERIFY(!p.root->deleteCommands({p.root->lastUsedCommand()}));
            QCOMPARE(p.root->commands().size(), 10);
            QCOMPARE(p.root->lastUsedCommand(), p.root->commands().first());
        }
    }

    void aTypedPromptIsStoredHidden()
    {
        Process p(*m_home);
        QuickCommand typed(std::nullopt, std::nullopt);
        typed.setCommand(QStringLiteral("Explain {selection} like I'm five"));
        Command* saved = p.root->saveQuickCommand(typed);
        QVERIFY(saved);
        // The title is present but empty, not absent.
        QCOMPARE(saved->title(), std::optional<QString>(QString()));
        QVERIFY(!saved->show());
        QCOMPARE(saved->userOrder(), -1);
        QVERIFY(!saved->model());
        QVERIFY(p.root->commands().contains(saved));
        QVERIFY(!p.root->visibleCommands().contains(saved));
        // Eleven seeded rows plus this one give 12, so the hidden command is in the file, not only
        // in memory.
        QCOMPARE(storedTitles(storePath(), QStringLiteral("Command")).size(), 12);
    }

    void deletingNothingStillSucceeds()
    {
        Process p(*m_home);
        QSignalSpy spy(p.root.get(), &RootViewModel::commandsChanged);
        // An empty list returns no error and emits no commandsChanged.
        QVERIFY(!p.root->deleteCommands({}));
        QVERIFY(!p.root->deleteAssistants({}));
        QCOMPARE(spy.size(), 0);
        QCOMPARE(p.root->commands().size(), 11);
    }

    void aRefusedDeleteIsReportedAndTheListsStayEqualToTheFile()
    {
        Process p(*m_home);
        // The trigger aborts every delete on WebModeSite, so the store refuses the next delete.
        QVERIFY(runOnFile(storePath(), {QStringLiteral("CREATE TRIGGER keep BEFORE DELETE ON WebModeSite "
                                                       "BEGIN SELECT RAISE(ABORT, 'sites are kept'); END")}));
        const QList<WebModeSite*> before = p.root->webModeSites();
        const auto error = p.root->deleteWebModeSites({before.first(), before.last()});
        QVERIFY(error);
        // Neither site is dropped from the in-memory list, which still matches the stored titles.
        QCOMPARE(p.root->webModeSites(), before);
        QCOMPARE(titlesOf(p.root->webModeSites()), storedTitles(storePath(), QStringLiteral("WebModeSite")));
    }
};

QTEST_GUILESS_MAIN(RootViewModelTest)
#include "tst_rootviewmodel.moc"
