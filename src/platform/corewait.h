#pragma once

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QtGlobal>

#include <optional>
#include <vector>

// The time a task (a thread, or the main thread of a process) spent ready to run but waiting for a
// core, in nanoseconds, as the kernel counts it (/proc/<task>/schedstat); none where the kernel
// does not keep it or the task is gone. Task 0 is the calling thread.
std::optional<qint64> coreWaitNs(qint64 task);
// The same, summed over every thread of a process.
std::optional<qint64> processCoreWaitNs(qint64 process);

// A deadline for an answer from other programs that counts only the time they could have run. On a
// machine with more work than cores, a program that answers at once may wait for a core longer than
// any deadline a person would accept; a program that is stopped, or blocked and never answering,
// waits for no core at all. So the time the watched tasks (those that have to run for the answer to
// come: the other program, the X server, our main thread) spent waiting for a core is given back,
// up to `maxExtraMs`, so nothing waits unboundedly. On a quiet machine it is the plain deadline.
class PatientDeadline
{
public:
    explicit PatientDeadline(qint64 ms = 0, qint64 maxExtraMs = 0);

    // Watches a thread, or a process's main thread, from now on (0: the calling thread).
    void watch(qint64 task);
    // Watches every thread of a process from now on: a program's main thread often waits on its
    // other threads (rendering, say), which wait for a core in its stead.
    void watchProcess(qint64 process);

    // The time left, in milliseconds; 0 once expired.
    [[nodiscard]] qint64 remainingTime() const;
    [[nodiscard]] bool hasExpired() const { return remainingTime() == 0; }
    // The time given back so far for the watched tasks' wait for a core.
    [[nodiscard]] qint64 extraMs() const;
    // A plain deadline for what is left now (to hand to a call that takes one).
    [[nodiscard]] QDeadlineTimer now() const { return QDeadlineTimer(remainingTime()); }

private:
    struct Watched
    {
        qint64 task = 0;
        bool wholeProcess = false;
        qint64 waitedAtStartNs = 0;
    };

    qint64 m_ms = 0;
    qint64 m_maxExtraMs = 0;
    QElapsedTimer m_started;
    std::vector<Watched> m_watched;
};
