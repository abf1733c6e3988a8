/*
 * Checks the message storeOpenErrorMessage builds for each kind of StoreError, and that the
 * running program still ends promptly on SIGTERM while it shows its store error report. Before the
 * program starts, the second test makes the store unusable in one of two ways. It either
 * overwrites the file with non-SQLite bytes or holds it under an exclusive lock through a QSQLITE
 * connection of its own. It waits for the report on standard error and then times the exit.
 */
#include "shell/storeopenerror.h"
#include "support/testsupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTest>

#include <csignal>

using namespace Qt::StringLiterals;

// What the user is told when the store cannot be opened, and that the report never holds the
// program up when it is asked to quit.
class StoreOpenErrorTest : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<TemporaryHome> m_home;
    QString storePath() const { return m_home->dataHome() + u"/quorvelin/private.sqlite"_s; }

private Q_SLOTS:
    void init() { m_home = std::make_unique<TemporaryHome>(); }
    void cleanup() { m_home.reset(); }

    void theMessageFitsTheProblem_data()
    {
        QTest::addColumn<StoreError>("error");
        QTest::addColumn<bool>("adviseMovingAside");
        // A failed open advises moving the file aside and quotes the error text; a busy one says
        // another program is using it and quotes neither.
        QTest::newRow("damaged") << StoreError{u"file is not a database"_s, StoreError::Kind::failed} << true;
        QTest::newRow("busy") << StoreError{u"database is locked"_s, StoreError::Kind::busy} << false;
    }

    void theMessageFitsTheProblem()
    {
        QFETCH(StoreError, error);
        QFETCH(bool, adviseMovingAside);
        const QString message = storeOpenErrorMessage(u"/home/someone/private.sqlite"_s, error);
        QVERIFY(message.contains(u"/home/someone/private.sqlite"_s));
        QCOMPARE(message.contains(u"Move it aside"_s), adviseMovingAside);
        QCOMPARE(message.contains(error.text), adviseMovingAside);
        QCOMPARE(message.contains(u"Another program is using it"_s), !adviseMovingAside);
    }

    void theReportEndsOnATerminationSignal_data()
    {
        QTest::addColumn<bool>("busy");
        QTest::newRow("damaged store") << false;
        QTest::newRow("store locked by another program") << true;
    }

    void theReportEndsOnATerminationSignal()
    {
        QFETCH(bool, busy);
        QDir().mkpath(QFileInfo(storePath()).absolutePath());
        const QString connection = u"other-program"_s;
        {
            QSqlDatabase other = QSqlDatabase::addDatabase(u"QSQLITE"_s, connection);
            other.setDatabaseName(storePath());
            QVERIFY(other.open());
            // The connection is closed before the file is truncated and filled with bytes that are
            // not a database.
            if (!busy) {
                other.close();
                QFile file(storePath());
                QVERIFY(file.open(QIODevice::WriteOnly));
                file.write(QByteArray("definitely not sqlite ").repeated(100));
            } else {
                // This test is the other program: it holds the file locked while Quorvelin starts.
                QSqlQuery query(other);
                // The table makes the file a real database, so what the program meets is the lock
                // and not damage.
                QVERIFY(query.exec(u"CREATE TABLE notes (body TEXT)"_s));
                // BEGIN EXCLUSIVE takes the lock at once and holds it until the transaction ends.
                QVERIFY(query.exec(u"BEGIN EXCLUSIVE"_s));
                QVERIFY(query.exec(u"INSERT INTO notes VALUES ('held')"_s));
            }

            QProcess process;
            process.start(QStringLiteral(QUORVELIN_EXECUTABLE), {});
            QVERIFY(process.waitForStarted(10000));
            QString err;
            QVERIFY(QTest::qWaitFor(
                [&] {
                    err += QString::fromUtf8(process.readAllStandardError());
                    return err.contains(u"cannot open its store"_s);
                },
                20000));
            QVERIFY2(err.contains(busy ? u"Another program is using the store"_s : storePath()), qPrintable(err));
            QTest::qWait(300); // the dialog is up

            QElapsedTimer quitting;
            quitting.start();
            ::kill(static_cast<pid_t>(process.processId()), SIGTERM);
            QVERIFY(process.waitForFinished(5000));
            // Timed from just before the signal: waitForFinished allows 5 s, but the exit must
            // come within 2 s.
            QVERIFY2(quitting.elapsed() < 2000, qPrintable(QString::number(quitting.elapsed())));
            QCOMPARE(process.exitStatus(), QProcess::NormalExit);
            // In both cases the program makes a normal exit with status 1 and does not die from
            // the signal.
            QCOMPARE(process.exitCode(), 1);
            // Releases the lock before the handle goes out of scope.
            if (busy)
                QSqlQuery(other).exec(u"ROLLBACK"_s);
        }
        // Called after the block, when no QSqlDatabase handle to the connection is left.
        QSqlDatabase::removeDatabase(connection);
    }
};

QTEST_GUILESS_MAIN(StoreOpenErrorTest)
#include "tst_storeopenerror.moc"
