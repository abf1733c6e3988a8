#pragma once

#include <QElapsedTimer>
#include <QString>
#include <QTimer>

#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <optional>
#include <unistd.h>

// The CPU time the calling thread has used, in nanoseconds.
inline qint64 threadCpuNs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// The time the calling thread has spent ready to run but waiting for a core, in nanoseconds, as
// the kernel counts it (the second figure of /proc/thread-self/schedstat); none where the kernel
// does not keep it.
inline std::optional<qint64> threadRunQueueNs()
{
    const int fd = ::open("/proc/thread-self/schedstat", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    char text[128];
    const ssize_t size = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    if (size <= 0)
        return std::nullopt;
    text[size] = '\0';
    // "<on a core> <waiting for a core> <time slices>"
    char* end = nullptr;
    (void)std::strtoll(text, &end, 10);
    char* afterWaiting = nullptr;
    const long long waiting = std::strtoll(end, &afterWaiting, 10);
    if (afterWaiting == end)
        return std::nullopt;
    return qint64(waiting);
}

// Measures, while it lives, the longest time the main thread did not turn, and the CPU time the
// main thread spent in its longest busy while.
//
// A test proves what the program does, so longestGapMs() leaves out the time the main thread was
// ready but waited for a core: on a machine busy with other work that time can be anything, and it
// is not the program's. What stays is the time the thread ran, and the time it was blocked (waiting
// on another program, a lock, the disk): the stalls the program causes. longestWallGapMs() is the
// plain wall-clock figure, what a person would feel on that machine: for benchmarks.
// Create it on the main thread.
class MainThreadWatchdog
{
public:
    MainThreadWatchdog()
    {
        m_ticker.setInterval(10);
        QObject::connect(&m_ticker, &QTimer::timeout, &m_ticker, [this] {
            const Sample now = sample();
            m_longestWallGap = qMax(m_longestWallGap, (now.wallNs - m_atTick.wallNs) / 1000000);
            m_longestGap = qMax(m_longestGap, ownPart(now));
            m_atTick = now;
            const qint64 cpu = threadCpuNs();
            m_longestBusyNs = qMax(m_longestBusyNs, cpu - m_cpuAtTick);
            m_cpuAtTick = cpu;
        });
        m_clock.start();
        m_atTick = sample();
        m_cpuAtTick = threadCpuNs();
        m_ticker.start();
    }
    // Read on the main thread (the run queue figure is the calling thread's).
    [[nodiscard]] qint64 longestGapMs() const { return qMax(m_longestGap, ownPart(sample())); }
    [[nodiscard]] qint64 longestWallGapMs() const
    {
        return qMax(m_longestWallGap, (m_clock.nsecsElapsed() - m_atTick.wallNs) / 1000000);
    }
    [[nodiscard]] qint64 longestBusyMs() const { return qMax(m_longestBusyNs, threadCpuNs() - m_cpuAtTick) / 1000000; }

    // What a test holds against the main thread, or empty: more than `workMs` of CPU time in one
    // turn (the program's own work, whatever else the machine runs), or more than `waitMs` between
    // two turns. Give `waitMs` the deadline of the wait the test guards against (on a program that
    // never answers, a wait lasts its whole deadline), well beyond what a busy machine adds to a
    // turn: the X server and the buses answering late. Read on the main thread.
    [[nodiscard]] QString stall(qint64 workMs, qint64 waitMs) const
    {
        if (const qint64 busy = longestBusyMs(); busy >= workMs)
            return QStringLiteral("%1 ms of CPU time in one turn (%2 ms allowed)").arg(busy).arg(workMs);
        if (const qint64 gap = longestGapMs(); gap >= waitMs)
            return QStringLiteral("%1 ms between two turns (%2 ms allowed)").arg(gap).arg(waitMs);
        return {};
    }

private:
    struct Sample
    {
        qint64 wallNs = 0;
        std::optional<qint64> waitingNs; // for a core, in all
    };
    // The clock and the wait for a core at one moment. The thread may lose its core between reading
    // the one and the other; that wait would then be counted in one interval's wall time and in
    // the next one's wait: so the reads are taken again until no wait came between them.
    [[nodiscard]] Sample sample() const
    {
        Sample taken;
        for (int attempt = 0; attempt < 8; ++attempt) {
            const std::optional<qint64> before = threadRunQueueNs();
            taken.wallNs = m_clock.nsecsElapsed();
            taken.waitingNs = threadRunQueueNs();
            if (before == taken.waitingNs)
                break;
        }
        return taken;
    }
    // Of the time since the last tick, what was not spent waiting for a core, in milliseconds.
    [[nodiscard]] qint64 ownPart(const Sample& now) const
    {
        const qint64 wallNs = now.wallNs - m_atTick.wallNs;
        if (!now.waitingNs || !m_atTick.waitingNs)
            return wallNs / 1000000;
        return qMax<qint64>(0, wallNs - (*now.waitingNs - *m_atTick.waitingNs)) / 1000000;
    }

    QTimer m_ticker;
    QElapsedTimer m_clock;
    Sample m_atTick;
    qint64 m_longestGap = 0;
    qint64 m_longestWallGap = 0;
    qint64 m_cpuAtTick = 0;
    qint64 m_longestBusyNs = 0;
};
