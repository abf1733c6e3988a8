/*
 * Tests the launch migration. It checks the compareVersions ordering, and that
 * MigrationStrategy::runMigrations rewrites command models only when the last launched version
 * stored in settings is absent or below 2.0. It also checks which bare model names
 * migrateProviderEncoding turns into openai:: references, and that a save refused by the database
 * leaves the last version unrecorded so the next launch tries again. migrate() waits up to five
 * seconds for the asynchronous completion callback and returns false on a timeout as well as on
 * failure.
 */
#include "app/migration.h"
#include "enginetestsupport.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTest>

using namespace Qt::StringLiterals;

// Lets std::strong_ordering serve as a QTest data column.
Q_DECLARE_METATYPE(std::strong_ordering)

namespace {

Command* addCommand(EngineEnvironment& env, const std::optional<QString>& model)
{
    // The command is created but not saved; callers save it so that the migration works on a
    // stored row.
    Command* command = env.data.createCommand();
    command->setIdentifier(QUuid::createUuid());
    command->setTitle(u"migrated?"_s);
    command->setModel(model);
    return command;
}

// Runs the launch migration and waits for its deferred part.
bool migrate(EngineEnvironment& env, const std::optional<QString>& running = u"2.0.0"_s)
{
    std::optional<bool> outcome;
    MigrationStrategy::runMigrations(*env.root, running, [&outcome](bool ok) { outcome = ok; });
    // qWaitFor keeps the event loop running, which the deferred part needs in order to deliver its
    // callback.
    if (!QTest::qWaitFor([&outcome] { return outcome.has_value(); }, 5000))
        return false;
    return *outcome;
}

} // namespace

class TestMigration : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void compareVersions_data();
    void compareVersions();
    void dueByTheLastLaunchedVersion_data();
    void dueByTheLastLaunchedVersion();
    void rewritesOnlyBareOpenAIDefaults_data();
    void rewritesOnlyBareOpenAIDefaults();
    void aFailedSaveLeavesTheMigrationDue();
};

void TestMigration::compareVersions_data()
{
    QTest::addColumn<QString>("version");
    QTest::addColumn<QString>("other");
    QTest::addColumn<std::strong_ordering>("order");
    // Components compare as numbers and a missing one counts as zero (2 equals 2.0); a component
    // with letters falls back to character order, so 2.0b comes after 2.0a.
    QTest::newRow("lower patch level") << u"1.9.3"_s << u"2.0"_s << std::strong_ordering::less;
    QTest::newRow("padded equal") << u"2"_s << u"2.0"_s << std::strong_ordering::equal;
    QTest::newRow("same") << u"2.0"_s << u"2.0"_s << std::strong_ordering::equal;
    QTest::newRow("higher patch") << u"2.0.1"_s << u"2.0"_s << std::strong_ordering::greater;
    QTest::newRow("numeric, not textual") << u"10.1"_s << u"2.0"_s << std::strong_ordering::greater;
    QTest::newRow("nine before ten") << u"2.9"_s << u"2.10"_s << std::strong_ordering::less;
    // Leading zeros are ignored: 01 and 1 are both the number 1.
    QTest::newRow("leading zeros carry no value") << u"2.01"_s << u"2.1"_s << std::strong_ordering::equal;
    QTest::newRow("letters by character value") << u"2.0b"_s << u"2.0a"_s << std::strong_ordering::greater;
    // An empty middle component is kept and sorts below 0, so 2..0 is less than 2.0.0.
    QTest::newRow("empty components count") << u"2..0"_s << u"2.0.0"_s << std::strong_ordering::less;
}

void TestMigration::compareVersions()
{
    QFETCH(QString, version);
    QFETCH(QString, other);
    QFETCH(std::strong_ordering, order);
    QVERIFY(::compareVersions(version, other) == order);
}

void TestMigration::dueByTheLastLaunchedVersion_data()
{
    QTest::addColumn<std::optional<QString>>("stored");
    QTest::addColumn<bool>("runs");
    // The migration is due when no version was stored or the stored one is below 2.0; 2 counts as
    // equal to 2.0 and is not due.
    QTest::newRow("first launch") << std::optional<QString>() << true;
    QTest::newRow("1.9.3") << std::optional(u"1.9.3"_s) << true;
    QTest::newRow("2") << std::optional(u"2"_s) << false;
    QTest::newRow("2.0") << std::optional(u"2.0"_s) << false;
    QTest::newRow("2.0.1") << std::optional(u"2.0.1"_s) << false;
    QTest::newRow("10.1") << std::optional(u"10.1"_s) << false;
}

void TestMigration::dueByTheLastLaunchedVersion()
{
    QFETCH(std::optional<QString>, stored);
    QFETCH(bool, runs);
    EngineEnvironment env;
    // Written even when empty, so the first-launch row stores no version at all.
    env.store.write(stored, DefaultsKeys::lastAppVersion);
    Command* command = addCommand(env, u"gpt-4"_s);
    QVERIFY(!env.data.save());

    QVERIFY(migrate(env, u"2.0.0"_s));
    // Only when due does gpt-4 become openai::gpt-4; otherwise it stays bare.
    QCOMPARE(command->model(), std::optional(runs ? u"openai::gpt-4"_s : u"gpt-4"_s));
    // Whether or not the migration ran, the running version is recorded and nothing is left
    // unsaved.
    QCOMPARE(env.store.read(DefaultsKeys::lastAppVersion), std::optional(u"2.0.0"_s));
    QVERIFY(!env.data.hasChanges());
}

void TestMigration::rewritesOnlyBareOpenAIDefaults_data()
{
    QTest::addColumn<std::optional<QString>>("model");
    QTest::addColumn<std::optional<QString>>("migrated");
    const auto text = [](const QString& s) { return std::optional(s); };
    QTest::newRow("bare default") << text(u"gpt-3.5-turbo"_s) << text(u"openai::gpt-3.5-turbo"_s);
    QTest::newRow("vision entry") << text(u"gpt-4-vision-preview#vision"_s)
                                  << text(u"openai::gpt-4-vision-preview#vision"_s);
    QTest::newRow("already a reference") << text(u"openai::gpt-4"_s) << text(u"openai::gpt-4"_s);
    // Only exact, case-sensitive openai default names are rewritten. Absent, empty,
    // already-prefixed, other-case, custom and other providers' names stay as they are.
    QTest::newRow("absent") << std::optional<QString>() << std::optional<QString>();
    QTest::newRow("empty") << text(QString()) << text(QString());
    QTest::newRow("other letter case") << text(u"GPT-4"_s) << text(u"GPT-4"_s);
    QTest::newRow("custom model") << text(u"my-model"_s) << text(u"my-model"_s);
    QTest::newRow("another provider's default") << text(u"gemma-7b-it"_s) << text(u"gemma-7b-it"_s);
}

void TestMigration::rewritesOnlyBareOpenAIDefaults()
{
    QFETCH(std::optional<QString>, model);
    QFETCH(std::optional<QString>, migrated);
    EngineEnvironment env;
    Command* command = addCommand(env, model);
    QVERIFY(!env.data.save());
    // Both save and migrateProviderEncoding return nothing on success, so the checks negate them.
    QVERIFY(!env.root->migrateProviderEncoding());
    QCOMPARE(command->model(), migrated);
    QVERIFY(!env.data.hasChanges());
}

void TestMigration::aFailedSaveLeavesTheMigrationDue()
{
    EngineEnvironment env;
    // A bare model in settings, migrated separately from the store.
    env.root->setSelectedModel(u"gpt-4"_s);
    Command* command = addCommand(env, u"gpt-4"_s);
    QVERIFY(!env.data.save());
    const QString file = env.data.filePath();
    {
        // A second named connection adds a trigger that aborts any UPDATE on the Command table, so
        // the migration's save must fail.
        QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_s, u"outside"_s);
        db.setDatabaseName(file);
        QVERIFY(db.open());
        QSqlQuery query(db);
        QVERIFY(query.exec(
            u"CREATE TRIGGER refuse BEFORE UPDATE ON \"Command\" BEGIN SELECT RAISE(ABORT, 'refused'); END"_s));
        db.close();
    }
    // The connection is closed and its handle has left scope before removeDatabase, which is why
    // the block ends first.
    QSqlDatabase::removeDatabase(u"outside"_s);

    QVERIFY(!migrate(env));
    QVERIFY(!env.store.read(DefaultsKeys::lastAppVersion)); // not recorded: the next launch tries again
    Q_UNUSED(command);                                      // the failed save reloaded the objects from the file
    // The old pointer is not used after the failure; commands are looked up again by title and
    // must still carry the bare model.
    for (const Command* reloaded : env.root->commands()) {
        if (reloaded->title() == u"migrated?"_s)
            QCOMPARE(reloaded->model(), std::optional(u"gpt-4"_s));
    }
    // The bare default model is rewritten in the settings, which have no such failure.
    QCOMPARE(env.root->selectedModel(), u"openai::gpt-4"_s);
}

QTEST_GUILESS_MAIN(TestMigration)
#include "tst_migration.moc"
