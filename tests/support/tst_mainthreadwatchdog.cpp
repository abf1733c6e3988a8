#include "support/mainthreadwatchdog.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace Qt::StringLiterals;

// The watchdog the stall tests rely on: it sees the stalls the program causes (the thread busy, or
// blocked on something), and not the time a busy machine keeps the thread waiting for a core.
class TestMainThreadWatchdog : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void seesWhatTheThreadItselfDoes_data()
    {
        QTest::addColumn<bool>("busy"); // working on a core; else blocked, as on another program
        QTest::newRow("busy") << true;
        QTest::newRow("blocked") << false;
    }

    void seesWhatTheThreadItselfDoes()
    {
        QFETCH(bool, busy);
        const MainThreadWatchdog watchdog;
        QTest::qWait(30);
        QTimer::singleShot(0, this, [busy] {
            if (!busy) {
                QThread::msleep(300);
                return;
            }
            const qint64 until = threadCpuNs() + 300 * 1000000LL;
            while (threadCpuNs() < until) {
            }
        });
        QTest::qWait(50);
        QVERIFY2(watchdog.longestGapMs() >= 290, qPrintable(QString::number(watchdog.longestGapMs())));
        QVERIFY(watchdog.longestWallGapMs() >= 290);
        if (busy)
            QVERIFY2(watchdog.longestBusyMs() >= 250, qPrintable(QString::number(watchdog.longestBusyMs())));
        else
            QVERIFY2(watchdog.longestBusyMs() < 100, qPrintable(QString::number(watchdog.longestBusyMs())));
    }

    // A thread of a lower priority shares one core with eight busy threads: it waits for the core
    // each time its timer wakes it, and does next to nothing when it runs.
    void leavesOutTheWaitForACore()
    {
        if (!threadRunQueueNs())
            QSKIP("this kernel does not count the time a thread waits for a core");
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(sched_getcpu(), &one);
        std::atomic<bool> done = false;
        std::vector<std::thread> competitors;
        for (int i = 0; i < 8; ++i) {
            competitors.emplace_back([&done, one] {
                pthread_setaffinity_np(pthread_self(), sizeof one, &one);
                while (!done.load(std::memory_order_relaxed)) {
                }
            });
        }
        qint64 ownGapMs = -1;
        qint64 wallGapMs = -1;
        qint64 waitedMs = -1;
        std::thread measured([&] {
            pthread_setaffinity_np(pthread_self(), sizeof one, &one);
            setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), 5);
            const qint64 waitedBefore = *threadRunQueueNs();
            QEventLoop loop;
            const MainThreadWatchdog watchdog;
            QTimer::singleShot(1000, &loop, &QEventLoop::quit);
            loop.exec();
            ownGapMs = watchdog.longestGapMs();
            wallGapMs = watchdog.longestWallGapMs();
            waitedMs = (*threadRunQueueNs() - waitedBefore) / 1000000;
        });
        measured.join();
        done = true;
        for (std::thread& competitor : competitors)
            competitor.join();
        const QString figures = u"longest gap %1 ms leaving out the wait for a core, %2 ms on the wall clock; %3 ms "
                                u"waited for a core in all"_s.arg(ownGapMs)
                                    .arg(wallGapMs)
                                    .arg(waitedMs);
        qDebug().noquote() << figures;
        QVERIFY2(waitedMs >= 50, qPrintable(figures)); // the machine was busy, as meant
        QVERIFY2(ownGapMs < 50, qPrintable(figures));
    }
};

QTEST_GUILESS_MAIN(TestMainThreadWatchdog)
#include "tst_mainthreadwatchdog.moc"
