// Deadlines for other programs' answers that leave out the time a busy machine keeps those programs
// waiting for a core, and only that: a stopped program gets no more time than the plain deadline.
#include "platform/corewait.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QScopeGuard>
#include <QTest>

#include <atomic>
#include <csignal>
#include <pthread.h>
#include <sched.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

// Busy threads of our own on one core, and a busy child process on the same core that has to share
// it with them (or is stopped).
class OneBusyCore
{
public:
    explicit OneBusyCore(int competitors)
    {
        CPU_ZERO(&m_core);
        CPU_SET(sched_getcpu(), &m_core);
        for (int i = 0; i < competitors; ++i) {
            m_threads.emplace_back([this] {
                pthread_setaffinity_np(pthread_self(), sizeof m_core, &m_core);
                while (!m_done.load(std::memory_order_relaxed)) {
                }
            });
        }
        m_child = fork();
        if (m_child == 0) {
            sched_setaffinity(0, sizeof m_core, &m_core);
            for (;;) {
            }
        }
    }
    ~OneBusyCore()
    {
        if (m_child > 0) {
            kill(m_child, SIGKILL);
            waitpid(m_child, nullptr, 0);
        }
        m_done = true;
        for (std::thread& thread : m_threads)
            thread.join();
    }
    OneBusyCore(const OneBusyCore&) = delete;
    OneBusyCore& operator=(const OneBusyCore&) = delete;

    [[nodiscard]] pid_t child() const { return m_child; }
    [[nodiscard]] int core() const
    {
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
            if (CPU_ISSET(cpu, &m_core))
                return cpu;
        }
        return 0;
    }

private:
    cpu_set_t m_core{};
    std::atomic<bool> m_done = false;
    std::vector<std::thread> m_threads;
    pid_t m_child = -1;
};

} // namespace

class CoreWaitTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        if (!coreWaitNs(0))
            QSKIP("this kernel does not count the time a task waits for a core");
    }

    void onlyTheWaitForACoreIsGivenBack_data()
    {
        QTest::addColumn<bool>("stopped");
        QTest::newRow("a program kept from its core") << false;
        QTest::newRow("a stopped program") << true;
    }

    void onlyTheWaitForACoreIsGivenBack()
    {
        QFETCH(bool, stopped);
        const OneBusyCore core(8);
        QVERIFY(core.child() > 0);
        if (stopped) {
            QCOMPARE(kill(core.child(), SIGSTOP), 0);
            // Stopped for good before the deadline starts, not merely on its way to it.
            siginfo_t info{};
            QCOMPARE(waitid(P_PID, id_t(core.child()), &info, WSTOPPED | WNOWAIT), 0);
        }
        PatientDeadline deadline(300, 100000);
        deadline.watch(core.child());
        PatientDeadline capped(300, 50);
        capped.watch(core.child());
        QElapsedTimer wall;
        wall.start();
        while (wall.elapsed() < 600)
            QTest::qSleep(20);

        const QString figures = u"%1 ms given back after %2 ms"_s.arg(deadline.extraMs()).arg(wall.elapsed());
        if (stopped) {
            // It waited for no core: the deadline is the plain one.
            QVERIFY2(deadline.extraMs() == 0, qPrintable(figures));
            QVERIFY(deadline.hasExpired());
        } else {
            // Sharing its core with eight busy threads, it waited most of the time: far more than
            // the part of it that the deadline still had to run.
            QVERIFY2(!deadline.hasExpired(), qPrintable(figures));
        }
        // However long it waited, no more than the bound is given.
        QVERIFY(capped.extraMs() <= 50);
        QVERIFY(capped.hasExpired());
    }

    void aProgramWaitingOnItsOwnThreadIsWatchedWhole()
    {
        // Its main thread waits on a thread of its own that shares the busy core: the main thread
        // waits for no core itself, the program as a whole does.
        const OneBusyCore core(8);
        QProcess program;
        program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // Debian's own Python (not one a version manager put first); its threads share the pinning.
        program.start(u"/usr/bin/python3"_s, {u"-c"_s, u"import os, threading\n"
                                                       u"os.sched_setaffinity(0, {%1})\n"
                                                       u"def spin():\n"
                                                       u"    while True:\n"
                                                       u"        pass\n"
                                                       u"worker = threading.Thread(target=spin)\n"
                                                       u"worker.start()\n"
                                                       u"print('ready', flush=True)\n"
                                                       u"worker.join()\n"_s.arg(core.core())});
        const auto end = qScopeGuard([&program] {
            program.kill();
            program.waitForFinished(5000);
        });
        QVERIFY(program.waitForStarted(5000));
        QByteArray said;
        QTRY_VERIFY_WITH_TIMEOUT((said += program.readAllStandardOutput()).contains("ready"), 20000);
        PatientDeadline mainThread(300, 100000);
        mainThread.watch(program.processId());
        PatientDeadline whole(300, 100000);
        whole.watchProcess(program.processId());
        QElapsedTimer wall;
        wall.start();
        while (wall.elapsed() < 600)
            QTest::qSleep(20);
        const QString figures =
            u"%1 ms given back for the main thread, %2 ms for the whole program after %3 ms"_s.arg(mainThread.extraMs())
                .arg(whole.extraMs())
                .arg(wall.elapsed());
        QVERIFY2(!whole.hasExpired(), qPrintable(figures));
        QVERIFY2(mainThread.extraMs() < whole.extraMs(), qPrintable(figures));
    }
};

QTEST_GUILESS_MAIN(CoreWaitTest)
#include "tst_corewait.moc"
