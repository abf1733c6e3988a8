#pragma once

#include <QElapsedTimer>
#include <QTimer>

#include <ctime>

// The CPU time the calling thread has used, in nanoseconds.
inline qint64 threadCpuNs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// Measures, while it lives, the longest time the main thread did not turn: as wall-clock time,
// and as the CPU time the main thread spent in that while. On a machine shared with other work
// the wall clock also counts the time the thread waited for a core; the CPU time is what the
// program itself kept the thread busy.
class MainThreadWatchdog
{
public:
    MainThreadWatchdog()
    {
        m_ticker.setInterval(10);
        QObject::connect(&m_ticker, &QTimer::timeout, &m_ticker, [this] {
            m_longestGap = qMax(m_longestGap, m_sinceTick.restart());
            const qint64 now = threadCpuNs();
            m_longestBusyNs = qMax(m_longestBusyNs, now - m_cpuAtTick);
            m_cpuAtTick = now;
        });
        m_sinceTick.start();
        m_cpuAtTick = threadCpuNs();
        m_ticker.start();
    }
    [[nodiscard]] qint64 longestGapMs() const { return qMax(m_longestGap, m_sinceTick.elapsed()); }
    [[nodiscard]] qint64 longestBusyMs() const { return qMax(m_longestBusyNs, threadCpuNs() - m_cpuAtTick) / 1000000; }

private:
    QTimer m_ticker;
    QElapsedTimer m_sinceTick;
    qint64 m_longestGap = 0;
    qint64 m_cpuAtTick = 0;
    qint64 m_longestBusyNs = 0;
};
