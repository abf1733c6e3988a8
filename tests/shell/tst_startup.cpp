/*
 * Runs the quorvelin executable as a child process in a fresh temporary home for each test, and
 * judges it by its standard error trace, its exit code and its windows on the X server.
 * startAndQuit handles a single start and stop. startFirst and Running keep a first instance alive
 * while secondStart launches further instances, and the first instance acts on their arguments.
 * panelOnScreen asks xdotool whether the panel window is visible.
 */
#include "storetestsupport.h"
#include "support/testsupport.h"

#include <QFile>
#include <QProcess>
#include <QTest>

#include <csignal>

// Starts the real program under the test session's X server, the way a person would.
class StartupTest : public QObject
{
    Q_OBJECT

private:
    // Created again before every test function, so each test starts without a store, and both runs
    // in startingTwiceLeavesOneSeededStore share one home.
    std::unique_ptr<TemporaryHome> m_home;
    QString storePath() const { return m_home->dataHome() + QStringLiteral("/quorvelin/private.sqlite"); }

    struct Run
    {
        int exitCode = -1;
        QString out;
        QString err;
    };

    // Starts quorvelin, lets it settle (or waits for its error report), then asks it to quit.
    static Run startAndQuit(const QString& waitForOnStderr = {})
    {
        QProcess process;
        // The store's trace line tells that the program has opened its store.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("quorvelin.store.debug=true"));
        process.setProcessEnvironment(environment);
        process.start(QStringLiteral(QUORVELIN_EXECUTABLE), {});
        Run run;
        if (!process.waitForStarted(10000))
            return run;
        // Output is appended on every poll because each read drains what QProcess has buffered;
        // qWaitFor keeps the event loop running between polls for up to 20 s.
        const bool settled = QTest::qWaitFor(
            [&] {
                run.out += QString::fromUtf8(process.readAllStandardOutput());
                run.err += QString::fromUtf8(process.readAllStandardError());
                if (!waitForOnStderr.isEmpty())
                    return run.err.contains(waitForOnStderr);
                return run.err.contains(QStringLiteral("CoreData URL: "));
            },
            20000);
        // After a match the program gets 1000 ms to finish starting, or 300 ms after an error
        // text; after a timeout it is signalled at once.
        if (settled)
            QTest::qWait(waitForOnStderr.isEmpty() ? 1000 : 300);
        ::kill(static_cast<pid_t>(process.processId()), SIGTERM);
        // If SIGTERM brings no exit within 10 s, the process is killed so the test never hangs.
        if (!process.waitForFinished(10000)) {
            process.kill();
            process.waitForFinished();
        }
        run.out += QString::fromUtf8(process.readAllStandardOutput());
        run.err += QString::fromUtf8(process.readAllStandardError());
        // A crash or the forced kill gives -1, so only an orderly exit can meet
        // QCOMPARE(run.exitCode, 0).
        run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        return run;
    }

    // A running first start whose shell trace is read as it goes.
    struct Running
    {
        QProcess process;
        // Holds everything read so far across calls, so a later waitFor also matches text that
        // appeared before it was called.
        QString err;
        bool waitFor(const QString& text, int timeoutMs = 15000)
        {
            return QTest::qWaitFor(
                [&] {
                    err += QString::fromUtf8(process.readAllStandardError());
                    return err.contains(text);
                },
                timeoutMs);
        }
        ~Running()
        {
            if (process.state() == QProcess::NotRunning)
                return;
            ::kill(static_cast<pid_t>(process.processId()), SIGTERM);
            if (!process.waitForFinished(10000))
                process.kill();
        }
    };

    static void startFirst(Running& running)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("quorvelin.shell.debug=true"));
        // Reopening shows web mode; the test has no need of a web engine.
        environment.insert(QStringLiteral("QUORVELIN_WEBMODE_HELPER"), QStringLiteral("/nonexistent"));
        running.process.setProcessEnvironment(environment);
        running.process.start(QStringLiteral(QUORVELIN_EXECUTABLE), {});
    }

    // A second start with these arguments: its exit code, at most after 20 s.
    static int secondStart(const QStringList& arguments)
    {
        QProcess second;
        second.start(QStringLiteral(QUORVELIN_EXECUTABLE), arguments);
        // The second start is expected to hand over its arguments and exit; after 20 s it is
        // killed, and like a crash it counts as -1.
        if (!second.waitForFinished(20000)) {
            second.kill();
            second.waitForFinished();
            return -1;
        }
        return second.exitStatus() == QProcess::NormalExit ? second.exitCode() : -1;
    }

    static bool panelOnScreen()
    {
        QProcess search;
        // xdotool prints one id for each visible window whose name matches; empty output, also
        // when xdotool could not run, means no such window.
        search.start(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                                 QStringLiteral("--name"), QStringLiteral("^Quick command$")});
        search.waitForFinished(5000);
        return !search.readAllStandardOutput().trimmed().isEmpty();
    }

private Q_SLOTS:
    void init() { m_home = std::make_unique<TemporaryHome>(); }
    void cleanup() { m_home.reset(); }

    // Two full starts in one home: the second opens the store the first created, and the fixed
    // counts checked afterwards would fail if the second start seeded the store again.
    void startingTwiceLeavesOneSeededStore()
    {
        for (int i = 0; i < 2; ++i) {
            const Run run = startAndQuit();
            QCOMPARE(run.exitCode, 0);
            QVERIFY2(run.err.contains(QStringLiteral("CoreData URL: file://") + storePath()), qPrintable(run.err));
            QVERIFY2(!run.err.contains(QStringLiteral("cannot open")), qPrintable(run.err));
        }
        QCOMPARE(storedTitles(storePath(), QStringLiteral("Command")).size(), 11);
        QCOMPARE(storedTitles(storePath(), QStringLiteral("Assistant")).size(), 13);
        QCOMPARE(storedTitles(storePath(), QStringLiteral("WebModeSite")).size(), 5);
    }

    void aSecondStartHandsItsArgumentsToTheRunningOne()
    {
        Running first;
        startFirst(first);
        QVERIFY2(first.waitFor(QStringLiteral("quick-command panel shown")), qPrintable(first.err));
        QTRY_VERIFY_WITH_TIMEOUT(panelOnScreen(), 5000); // on screen at launch

        QCOMPARE(secondStart({QStringLiteral("--send-text"), QStringLiteral("hello")}), 0);
        // "hello" has 5 characters, the count the first instance traces for text handed over.
        QVERIFY2(first.waitFor(QStringLiteral("text received from outside, 5 characters")), qPrintable(first.err));

        // The quick-command action toggles the panel; a start without arguments is a reopen.
        QTest::qWait(400);
        // The panel is visible here, so the first toggle must hide it and the second must show it
        // again.
        QCOMPARE(secondStart({QStringLiteral("--action"), QStringLiteral("quickCommand")}), 0);
        QTRY_VERIFY_WITH_TIMEOUT(!panelOnScreen(), 5000);
        QTest::qWait(400);
        QCOMPARE(secondStart({QStringLiteral("--action"), QStringLiteral("quickCommand")}), 0);
        QTRY_VERIFY_WITH_TIMEOUT(panelOnScreen(), 5000);
        // A hand-over that works says nothing.
        QProcess quiet;
        quiet.start(QStringLiteral(QUORVELIN_EXECUTABLE),
                    {QStringLiteral("--action"), QStringLiteral("showQuickCommand")});
        QVERIFY(quiet.waitForFinished(20000));
        QCOMPARE(quiet.exitCode(), 0);
        QCOMPARE(quiet.readAllStandardError(), QByteArray());
        QCOMPARE(quiet.readAllStandardOutput(), QByteArray());
        QTRY_VERIFY_WITH_TIMEOUT(panelOnScreen(), 5000);
        // With the helper set to /nonexistent by startFirst, the reopen leads the first instance
        // to trace that web mode is not available, and it must keep running.
        QCOMPARE(secondStart({}), 0);
        QVERIFY2(first.waitFor(QStringLiteral("Web mode is not available")), qPrintable(first.err));
        QCOMPARE(first.process.state(), QProcess::Running);
        QVERIFY(secondStart({QStringLiteral("--action"), QStringLiteral("noSuchAction")}) != 0);
    }

    void anUnreadableStoreIsReportedLeftAloneAndEndsTheProgram()
    {
        QDir().mkpath(QFileInfo(storePath()).absolutePath());
        // 22 bytes repeated 100 times give a 2200-byte file without a SQLite header.
        const QByteArray garbage = QByteArray("definitely not sqlite ").repeated(100);
        {
            QFile file(storePath());
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(garbage);
        }
        // Waits for the error report instead of the store URL, allows 300 ms, then sends SIGTERM.
        const Run run = startAndQuit(QStringLiteral("cannot open its store"));
        QVERIFY2(run.err.contains(storePath()), qPrintable(run.err));
        QVERIFY(run.exitCode != 0);
        QFile file(storePath());
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The file must still be byte for byte what was written, so it was neither repaired nor
        // replaced.
        QCOMPARE(file.readAll(), garbage);
    }
};

QTEST_GUILESS_MAIN(StartupTest)
#include "tst_startup.moc"
