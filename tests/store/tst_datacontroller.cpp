/*
 * Tests how DataController treats its SQLite store file: seeding a new file, seeding again a list
 * that was emptied, the exact built-in prompt texts, rollback of a failed save, several first
 * opens at once, a file locked by another process, and files it must leave alone. init gives every
 * test function and data row a fresh TemporaryHome, so storePath always starts out absent. Outside
 * changes to the file go through runOnFile and storedTitles, which use their own connections. For
 * other processes, main starts this same executable again in an "open" or "lock" mode, and Helper
 * drives it over standard input and output.
 */
#include "store/datacontroller.h"
#include "store/seeddata.h"
#include "storetestsupport.h"
#include "support/testsupport.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

#include <cstdio>
#include <iostream>
#include <string>

namespace {

// This test program, started again as another process that works on the same store file.
class Helper
{
public:
    explicit Helper(const QStringList& arguments)
    {
        // The child's standard error reaches this process's standard error directly, while its
        // standard output stays captured for waitForLine.
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QCoreApplication::applicationFilePath(), arguments);
    }
    ~Helper()
    {
        // Closing standard input ends a "lock" helper's read loop and so releases its lock; a
        // clean exit gets 10 s before the process is killed.
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(10000))
            m_process.kill();
        m_process.waitForFinished(1000);
    }
    Helper(const Helper&) = delete;
    Helper& operator=(const Helper&) = delete;

    // Output builds up across calls, so text printed before this call, or split across two reads,
    // is still found; the prefix may appear anywhere in it. Once the process has ended and nothing
    // more is ready, one last check decides; otherwise it polls in 20 ms steps until the deadline.
    bool waitForLine(const QByteArray& prefix, int timeoutMs = 10000)
    {
        QDeadlineTimer deadline(timeoutMs);
        while (!deadline.hasExpired()) {
            m_output += m_process.readAllStandardOutput();
            if (m_output.contains(prefix))
                return true;
            if (m_process.state() == QProcess::NotRunning && !m_process.waitForReadyRead(0))
                return m_output.contains(prefix);
            m_process.waitForReadyRead(20);
        }
        return false;
    }
    void write(const QByteArray& line)
    {
        m_process.write(line);
        m_process.waitForBytesWritten(1000);
    }
    // Unlike the destructor it never kills; it collects the remaining output, so output() then
    // holds all the child printed.
    void finish()
    {
        m_process.closeWriteChannel();
        m_process.waitForFinished(10000);
        m_output += m_process.readAllStandardOutput();
    }
    [[nodiscard]] QByteArray output() const { return m_output; }

private:
    QProcess m_process;
    QByteArray m_output;
};

// Helper modes. "open PATH": on "go" from standard input, opens the store and prints the outcome.
// "lock PATH SQL": takes a lock with SQL (BEGIN IMMEDIATE / BEGIN EXCLUSIVE), prints "locked" and
// holds it until standard input closes.
int runHelper(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    // argv[1] and argv[2] exist, because main calls runHelper only when argc is at least 3.
    const QString mode = QString::fromLocal8Bit(argv[1]);
    const QString path = QString::fromLocal8Bit(argv[2]);
    std::string line;
    if (mode == QLatin1String("open")) {
        // "waiting" tells the parent this helper has started, so the parent can release all of
        // them at the same moment.
        std::printf("waiting\n");
        std::fflush(stdout);
        // Blocks until the parent writes a line; end of input releases it as well.
        std::getline(std::cin, line);
        DataController store;
        const auto error = store.open(path);
        if (error)
            std::printf("error %d %s\n", int(error->kind), qPrintable(error->text));
        else
            std::printf("opened %lld\n", static_cast<long long>(store.commands().size()));
        std::fflush(stdout);
        return 0;
    }
    const QString name = QStringLiteral("lock");
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
    db.setDatabaseName(path);
    QSqlQuery query(db);
    // Exits with 1 without printing "locked", so the parent's waitForLine returns false once the
    // process has ended.
    if (!db.open() || !query.exec(QString::fromLocal8Bit(argv[3])))
        return 1;
    // A write lock taken in earnest: the change is never committed.
    query.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS held (x INTEGER)"));
    std::printf("locked\n");
    std::fflush(stdout);
    // The lock is held for as long as standard input stays open.
    while (std::getline(std::cin, line)) {
    }
    // Rolling back drops the uncommitted table, so the file is left as it was.
    query.exec(QStringLiteral("ROLLBACK"));
    return 0;
}

} // namespace

class DataControllerTest : public QObject
{
    Q_OBJECT

private:
    QString storePath() const { return m_home->dataHome() + QStringLiteral("/quorvelin/private.sqlite"); }
    std::unique_ptr<TemporaryHome> m_home;

private Q_SLOTS:
    // Runs before each test function and each data row, so no test sees another test's file.
    void init() { m_home = std::make_unique<TemporaryHome>(); }
    void cleanup() { m_home.reset(); }

    void firstStartCreatesTheFileAndSeedsEveryList()
    {
        DataController store;
        QVERIFY(!store.open(storePath()));
        QVERIFY(QFile::exists(storePath()));
        // The seeded counts are 11 commands, 13 assistants and 5 sites; hasChanges being false
        // afterwards means opening wrote the seeds to the file and left nothing pending.
        QCOMPARE(store.commands().size(), 11);
        QCOMPARE(store.assistants().size(), 13);
        QCOMPARE(store.webModeSites().size(), 5);
        QCOMPARE(store.customProviders().size(), 0);
        QVERIFY(!store.hasChanges());

        // Identifiers must be written as uppercase UUIDs with dashes; lowercase text would fail
        // the match.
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
            // Each entry reads like "1 ChatGPT https": sites are ordered from 1, while every
            // command has order 0.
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

    // Only the emptied list is seeded again: with every command removed and saved, the second open
    // brings back 11 commands, while the assistants keep their identifiers in the same order, so
    // they were not seeded anew. The third open checks that the counts stay put.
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
            // save returns an empty optional on success, hence the negation, as with open.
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
        // Each row pins only how a prompt begins and ends around the selection placeholder; the
        // whole text is checked by builtInPromptTextsAsAWhole.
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
        // Picks the first command whose optional title equals the row's title; with none, the next
        // check fails instead of dereferencing end.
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
        // Takes the prompts in built-in order, not store order; a NUL after each keeps the
        // boundaries, so facts is the first prompt up to the first NUL.
        for (Command* c : makeBuiltInCommands(store))
            all += c->command()->toUtf8() + '\0';
        const QByteArray facts = all.left(all.indexOf(char(0)));
        QVERIFY(facts.contains("SpaceX\xE2\x80\x99s video footage"));
        QVERIFY(facts.contains("\xE2\x80\x9CIt shows"));
        QVERIFY(facts.contains("ionospheric \xE2\x80\x98hole\xE2\x80\x99 was made,\xE2\x80\x9D he says"));
        QVERIFY(facts.contains("\"hole\" \xF0\x9F\x95\xB3\xEF\xB8\x8F being created"));
        QVERIFY(facts.contains("footage \xF0\x9F\x93\xBA from SpaceX's"));
        QVERIFY(all.contains("two parts:\n    \n- The first part"));
        // The first 16 hex digits of the SHA-256 over all eleven prompts and their separators fix
        // every byte of them at once.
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

        // One update, one delete and one insert go into the same save, so the trigger refusing the
        // insert tests whether all three are undone together.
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
        // contentChanged fires once even though the save failed, because the lists are brought
        // back in line with the file.
        QCOMPARE(changed.size(), 1);
        // The update and the delete in the same transaction were rolled back too.
        QCOMPARE(renamed->title(), oldTitle);
        QVERIFY(store.assistants().contains(doomed));
        QCOMPARE(store.assistants().size(), 13);
        // After the failure the lists in memory hold the same sorted titles as the file.
        QCOMPARE(titlesOf(store.commands()), storedTitles(storePath(), QStringLiteral("Command")));
        QCOMPARE(titlesOf(store.assistants()), storedTitles(storePath(), QStringLiteral("Assistant")));
        QVERIFY(!store.hasChanges());
        // The unsaved command object is destroyed, but not at once; QTRY_VERIFY keeps the event
        // loop running until the QPointer clears.
        QTRY_VERIFY(added.isNull());

        // Once the file accepts writes again, user text with quotes goes in unharmed.
        QVERIFY(runOnFile(storePath(), {QStringLiteral("DROP TRIGGER refuse")}));
        Command* again = store.createCommand();
        const QString tricky = QStringLiteral("O'Brien's \"quoted\" command; DROP TABLE Command;--");
        again->setTitle(tricky);
        QVERIFY(!store.save());
        // The title with quotes and SQL text reads back unchanged from the file through an outside
        // connection.
        QVERIFY(storedTitles(storePath(), QStringLiteral("Command")).contains(tricky));
    }

    void aSaveWithoutChangesSucceeds()
    {
        DataController store;
        QVERIFY(!store.open(storePath()));
        QSignalSpy changed(&store, &DataController::contentChanged);
        // A save with nothing to write still succeeds and emits no contentChanged.
        QVERIFY(!store.save());
        QCOMPARE(changed.size(), 0);

        // An object made and removed again before any save leaves nothing behind.
        QPointer<Command> fleeting = store.createCommand();
        // A command created and removed before any save cancels out, leaving hasChanges false.
        store.remove(fleeting);
        QVERIFY(!store.hasChanges());
        QVERIFY(!store.save());
        QCOMPARE(changed.size(), 0);
        QTRY_VERIFY(fleeting.isNull());
    }

    void startsAtTheSameMomentSeedOnceAndNoneRefusesTheFile()
    {
        // Several processes open one new store at the same moment, a few times over.
        constexpr int rounds = 4;
        constexpr int starts = 6;
        // Each round uses a new path, so all six processes race to create and seed the same new
        // file.
        for (int round = 0; round < rounds; ++round) {
            const QString path = m_home->dataHome() + QStringLiteral("/round%1/private.sqlite").arg(round);
            std::vector<std::unique_ptr<Helper>> helpers;
            for (int i = 0; i < starts; ++i)
                helpers.push_back(std::make_unique<Helper>(QStringList{QStringLiteral("open"), path}));
            // Every helper must report "waiting" before any is sent "go", so the six opens start
            // close together.
            for (auto& helper : helpers)
                QVERIFY(helper->waitForLine("waiting"));
            for (auto& helper : helpers)
                helper->write("go\n");
            for (auto& helper : helpers) {
                helper->finish();
                // Each process must see exactly 11 commands: none was refused because another held
                // the file, and none saw a second seed set.
                QVERIFY2(helper->output().contains("opened 11"), helper->output().constData());
            }
            // The file itself holds one seed set only.
            QCOMPARE(storedTitles(path, QStringLiteral("Command")).size(), 11);
            QCOMPARE(storedTitles(path, QStringLiteral("Assistant")).size(), 13);
            QCOMPARE(storedTitles(path, QStringLiteral("WebModeSite")).size(), 5);
        }
    }

    void aStoreLockedByAnotherProgramIsBusyAndUnharmed_data()
    {
        QTest::addColumn<QString>("lock");
        QTest::newRow("a write in progress") << QStringLiteral("BEGIN IMMEDIATE");
        QTest::newRow("an exclusive lock") << QStringLiteral("BEGIN EXCLUSIVE");
    }

    void aStoreLockedByAnotherProgramIsBusyAndUnharmed()
    {
        QFETCH(QString, lock);
        {
            DataController first;
            QVERIFY(!first.open(storePath()));
        }
        const QStringList before = storedTitles(storePath(), QStringLiteral("Command"));
        {
            // The lock is taken on a file seeded above; leaving this block runs Helper's
            // destructor, which releases it.
            Helper holder({QStringLiteral("lock"), storePath(), lock});
            QVERIFY(holder.waitForLine("locked"));
            DataController store;
            QElapsedTimer waited;
            waited.start();
            const auto error = store.open(storePath());
            QVERIFY(error);
            QCOMPARE(error->kind, StoreError::Kind::busy);
            // The open must wait out the busy timeout before giving up, with 100 ms slack: with a
            // 2000 ms timeout, at least 1900 ms must pass.
            QVERIFY2(waited.elapsed() >= DataController::busyTimeoutMs - 100,
                     qPrintable(QString::number(waited.elapsed())));
            // A failed open leaves the lists empty.
            QCOMPARE(store.commands().size(), 0);
        }
        // Once the other program lets go, the store opens as it was.
        DataController again;
        QVERIFY(!again.open(storePath()));
        QCOMPARE(titlesOf(again.commands()), before);
    }

    void aSeedingThatCannotBeWrittenFailsTheOpenAndWritesNothing()
    {
        {
            DataController first;
            QVERIFY(!first.open(storePath()));
        }
        // The commands were all deleted, and the file now refuses new ones.
        QVERIFY(runOnFile(storePath(), {QStringLiteral("DELETE FROM Command"), QStringLiteral("DELETE FROM Assistant"),
                                        QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON Command "
                                                       "BEGIN SELECT RAISE(ABORT, 'refused by test'); END")}));
        DataController store;
        const auto error = store.open(storePath());
        QVERIFY(error);
        QVERIFY2(error->text.contains(QStringLiteral("refused by test")), qPrintable(error->text));
        QCOMPARE(error->kind, StoreError::Kind::failed);
        // One transaction: the assistants, which could be written, were not seeded either.
        QCOMPARE(storedTitles(storePath(), QStringLiteral("Assistant")).size(), 0);
        // Sites were not emptied, so their 5 rows are still there.
        QCOMPARE(storedTitles(storePath(), QStringLiteral("WebModeSite")).size(), 5);
    }

    void aFileThatIsNotOursIsReportedAndLeftUntouched_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QStringList>("setup");
        // Three kinds of file: 200 lines of plain text, an SQLite file with an unrelated table,
        // and one claiming schema version 99.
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
        // The store's folder does not exist yet in a fresh home, so it is created before the file
        // is written.
        QDir().mkpath(QFileInfo(storePath()).absolutePath());
        // An empty content selects the SQL setup path instead of writing raw bytes.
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
        // The open must fail without changing a single byte of the file.
        QCOMPARE(after.readAll(), bytes);
    }
};

int main(int argc, char* argv[])
{
    // The helper modes are chosen before the test runs; runHelper creates its own
    // QCoreApplication, so none is made here first.
    if (argc >= 3 && (qstrcmp(argv[1], "open") == 0 || qstrcmp(argv[1], "lock") == 0))
        return runHelper(argc, argv);
    QCoreApplication app(argc, argv);
    DataControllerTest test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_datacontroller.moc"
