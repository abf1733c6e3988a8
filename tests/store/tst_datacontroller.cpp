#include "store/datacontroller.h"
#include "store/seeddata.h"
#include "storetestsupport.h"
#include "support/testsupport.h"

#include <QCryptographicHash>
#include <QFile>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

class DataControllerTest : public QObject
{
    Q_OBJECT

private:
    QString storePath() const { return m_home->dataHome() + QStringLiteral("/quorvelin/private.sqlite"); }
    std::unique_ptr<TemporaryHome> m_home;

private Q_SLOTS:
    void init() { m_home = std::make_unique<TemporaryHome>(); }
    void cleanup() { m_home.reset(); }

    void firstStartCreatesTheFileAndSeedsEveryList()
    {
        DataController store;
        QVERIFY(!store.open(storePath()));
        QVERIFY(QFile::exists(storePath()));
        QCOMPARE(store.commands().size(), 11);
        QCOMPARE(store.assistants().size(), 13);
        QCOMPARE(store.webModeSites().size(), 5);
        QCOMPARE(store.customProviders().size(), 0);
        QVERIFY(!store.hasChanges());

        const QRegularExpression upperUuid(
            QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"));
        for (const Command* c : store.commands()) {
            QVERIFY(c->show());
            QCOMPARE(c->userOrder(), 0);
            QCOMPARE(c->creativity(), 0.7);
            QVERIFY(!c->model());
            QVERIFY(!c->pasteInline());
            QVERIFY(upperUuid.match(uuidText(c->identifier()).value_or(QString())).hasMatch());
        }
        QStringList sites;
        for (const WebModeSite* s : store.webModeSites()) {
            sites << QStringLiteral("%1 %2 %3").arg(s->userOrder()).arg(*s->title(), s->url()->scheme());
            QVERIFY(s->show());
        }
        QCOMPARE(sites, (QStringList{QStringLiteral("1 ChatGPT https"), QStringLiteral("2 Gemini https"),
                                     QStringLiteral("3 Copilot https"), QStringLiteral("4 Poe https"),
                                     QStringLiteral("5 Groq https")}));
        for (const Assistant* a : store.assistants()) {
            QVERIFY(!a->title().value_or(QString()).isEmpty());
            QVERIFY(!a->prompt().value_or(QString()).isEmpty());
            QVERIFY(!a->icon().value_or(QString()).isEmpty());
        }
    }

    void secondStartAddsNothingAndAnEmptiedListAloneIsSeededAgain()
    {
        QStringList assistantIds;
        {
            DataController first;
            QVERIFY(!first.open(storePath()));
            for (const Assistant* a : first.assistants())
                assistantIds << *uuidText(a->identifier());
            for (Command* c : first.commands())
                first.remove(c);
            QVERIFY(!first.save());
            QCOMPARE(first.commands().size(), 0);
        }
        DataController second;
        QVERIFY(!second.open(storePath()));
        QCOMPARE(second.commands().size(), 11);
        QCOMPARE(second.webModeSites().size(), 5);
        QStringList again;
        for (const Assistant* a : second.assistants())
            again << *uuidText(a->identifier());
        QCOMPARE(again, assistantIds);

        DataController third;
        QVERIFY(!third.open(storePath()));
        QCOMPARE(third.commands().size(), 11);
        QCOMPARE(third.assistants().size(), 13);
    }

    void builtInPromptsAreKeptByteForByte_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("end");
        const QString p = selectionPlaceholder();
        QTest::newRow("facts") << QStringLiteral("5 true facts") << QStringLiteral("You are text summarizer.")
                               << QStringLiteral("My Text is bellow: ") + p;
        QTest::newRow("tldr") << QStringLiteral("TL;DR") << QStringLiteral("Extract all facts")
                              << QStringLiteral("\n\nText: ") + p + QStringLiteral("\n\nSummary:");
        QTest::newRow("rewrite") << QStringLiteral("Text rewrite")
                                 << QStringLiteral("Rewrite following text with grammatic corrected:\n") << p;
        QTest::newRow("grammar") << QStringLiteral("Fix my grammar")
                                 << QStringLiteral("Fix my grammar in following text:\n{selection}") << p;
        QTest::newRow("bluf") << QStringLiteral("BLUF Message")
                              << QStringLiteral("Rewrite the following text as a bottom")
                              << p + QStringLiteral("\n\nRewritten text:");
        QTest::newRow("takeaways") << QStringLiteral("Key takeaways") << QStringLiteral("List all key takeaways")
                                   << QStringLiteral(":\n\n") + p;
    }

    void builtInPromptsAreKeptByteForByte()
    {
        QFETCH(QString, title);
        QFETCH(QString, start);
        QFETCH(QString, end);
        DataController store;
        QVERIFY(!store.open(storePath()));
        const QList<Command*> commands = store.commands();
        const auto it =
            std::find_if(commands.cbegin(), commands.cend(), [&](const Command* c) { return c->title() == title; });
        QVERIFY(it != commands.cend());
        const QString prompt = (*it)->command().value_or(QString());
        QVERIFY2(prompt.startsWith(start), qPrintable(prompt));
        QVERIFY2(prompt.endsWith(end), qPrintable(prompt));
    }

    void builtInPromptTextsAsAWhole()
    {
        // Typographic quotes, emoji with variation selectors and the blank line of four spaces all
        // matter: compare the exact UTF-8 of all eleven prompts in their built-in order.
        DataController store;
        QVERIFY(!store.open(storePath()));
        QByteArray all;
        for (Command* c : makeBuiltInCommands(store))
            all += c->command()->toUtf8() + '\0';
        const QByteArray facts = all.left(all.indexOf(char(0)));
        QVERIFY(facts.contains("SpaceX\xE2\x80\x99s video footage"));
        QVERIFY(facts.contains("\xE2\x80\x9CIt shows"));
        QVERIFY(facts.contains("ionospheric \xE2\x80\x98hole\xE2\x80\x99 was made,\xE2\x80\x9D he says"));
        QVERIFY(facts.contains("\"hole\" \xF0\x9F\x95\xB3\xEF\xB8\x8F being created"));
        QVERIFY(facts.contains("footage \xF0\x9F\x93\xBA from SpaceX's"));
        QVERIFY(all.contains("two parts:\n    \n- The first part"));
        QCOMPARE(QCryptographicHash::hash(all, QCryptographicHash::Sha256).toHex().left(16),
                 QByteArray("a76010a61d7a7390"));
    }

    void aFailedSaveIsRolledBackReportedAndTheListsFollowTheFile()
    {
        DataController store;
        QVERIFY(!store.open(storePath()));
        // Another program makes the file refuse new commands.
        QVERIFY(runOnFile(storePath(), {QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON Command "
                                                       "BEGIN SELECT RAISE(ABORT, 'refused by test'); END")}));

        Command* renamed = store.commands().first();
        const auto oldTitle = renamed->title();
        renamed->setTitle(QStringLiteral("Renamed"));
        Assistant* doomed = store.assistants().first();
        store.remove(doomed);
        QPointer<Command> added = store.createCommand();
        added->setTitle(QStringLiteral("O'Brien's \"quoted\" command; DROP TABLE Command;--"));

        QSignalSpy changed(&store, &DataController::contentChanged);
        const auto error = store.save();
        QVERIFY(error);
        QVERIFY2(error->text.contains(QStringLiteral("refused by test")), qPrintable(error->text));
        QCOMPARE(changed.size(), 1);
        // The update and the delete in the same transaction were rolled back too.
        QCOMPARE(renamed->title(), oldTitle);
        QVERIFY(store.assistants().contains(doomed));
        QCOMPARE(store.assistants().size(), 13);
        QCOMPARE(titlesOf(store.commands()), storedTitles(storePath(), QStringLiteral("Command")));
        QCOMPARE(titlesOf(store.assistants()), storedTitles(storePath(), QStringLiteral("Assistant")));
        QVERIFY(!store.hasChanges());
        QTRY_VERIFY(added.isNull());

        // Once the file accepts writes again, user text with quotes goes in unharmed.
        QVERIFY(runOnFile(storePath(), {QStringLiteral("DROP TRIGGER refuse")}));
        Command* again = store.createCommand();
        const QString tricky = QStringLiteral("O'Brien's \"quoted\" command; DROP TABLE Command;--");
        again->setTitle(tricky);
        QVERIFY(!store.save());
        QVERIFY(storedTitles(storePath(), QStringLiteral("Command")).contains(tricky));
    }

    void aSaveWithoutChangesSucceeds()
    {
        DataController store;
        QVERIFY(!store.open(storePath()));
        QSignalSpy changed(&store, &DataController::contentChanged);
        QVERIFY(!store.save());
        QCOMPARE(changed.size(), 0);

        // An object made and removed again before any save leaves nothing behind.
        QPointer<Command> fleeting = store.createCommand();
        store.remove(fleeting);
        QVERIFY(!store.hasChanges());
        QVERIFY(!store.save());
        QCOMPARE(changed.size(), 0);
        QTRY_VERIFY(fleeting.isNull());
    }

    void aFileThatIsNotOursIsReportedAndLeftUntouched_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QStringList>("setup");
        QTest::newRow("garbage") << QByteArray("this is not a database, just some text\n").repeated(200)
                                 << QStringList();
        QTest::newRow("foreign database")
            << QByteArray() << QStringList{QStringLiteral("CREATE TABLE notes (body TEXT)")};
        QTest::newRow("newer format") << QByteArray()
                                      << QStringList{QStringLiteral("CREATE TABLE Command (id INTEGER PRIMARY KEY)"),
                                                     QStringLiteral("PRAGMA user_version = 99")};
    }

    void aFileThatIsNotOursIsReportedAndLeftUntouched()
    {
        QFETCH(QByteArray, content);
        QFETCH(QStringList, setup);
        QDir().mkpath(QFileInfo(storePath()).absolutePath());
        if (!content.isEmpty()) {
            QFile file(storePath());
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(content);
        } else {
            QVERIFY(runOnFile(storePath(), setup));
        }
        QFile before(storePath());
        QVERIFY(before.open(QIODevice::ReadOnly));
        const QByteArray bytes = before.readAll();
        before.close();

        DataController store;
        const auto error = store.open(storePath());
        QVERIFY(error);
        QVERIFY(!error->text.isEmpty());
        QFile after(storePath());
        QVERIFY(after.open(QIODevice::ReadOnly));
        QCOMPARE(after.readAll(), bytes);
    }
};

QTEST_GUILESS_MAIN(DataControllerTest)
#include "tst_datacontroller.moc"
