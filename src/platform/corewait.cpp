#include "platform/corewait.h"

#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

namespace {

std::optional<qint64> readWaitNs(const char* path)
{
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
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

} // namespace

std::optional<qint64> coreWaitNs(qint64 task)
{
    if (task == 0)
        return readWaitNs("/proc/thread-self/schedstat");
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%lld/schedstat", static_cast<long long>(task));
    return readWaitNs(path);
}

std::optional<qint64> processCoreWaitNs(qint64 process)
{
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%lld/task", static_cast<long long>(process));
    DIR* tasks = ::opendir(path);
    if (!tasks)
        return std::nullopt;
    std::optional<qint64> sum;
    while (const dirent* entry = ::readdir(tasks)) {
        if (entry->d_name[0] < '0' || entry->d_name[0] > '9')
            continue;
        char taskPath[sizeof path + sizeof entry->d_name + 16];
        std::snprintf(taskPath, sizeof taskPath, "%s/%s/schedstat", path, entry->d_name);
        if (const std::optional<qint64> waited = readWaitNs(taskPath))
            sum = sum.value_or(0) + *waited;
    }
    ::closedir(tasks);
    return sum;
}

PatientDeadline::PatientDeadline(qint64 ms, qint64 maxExtraMs) : m_ms(qMax<qint64>(0, ms)), m_maxExtraMs(maxExtraMs)
{
    m_started.start();
}

void PatientDeadline::watch(qint64 task)
{
    // The calling thread is named by its own number, so another thread can read it later.
    if (task == 0)
        task = ::gettid();
    for (const Watched& watched : m_watched) {
        if (watched.task == task && !watched.wholeProcess)
            return;
    }
    if (const std::optional<qint64> waited = coreWaitNs(task))
        m_watched.push_back({task, false, *waited});
}

void PatientDeadline::watchProcess(qint64 process)
{
    for (const Watched& watched : m_watched) {
        if (watched.task == process && watched.wholeProcess)
            return;
    }
    if (const std::optional<qint64> waited = processCoreWaitNs(process))
        m_watched.push_back({process, true, *waited});
}

qint64 PatientDeadline::extraMs() const
{
    // The watched tasks mostly wait one after the other (the request goes from one to the next), so
    // their waits add up; an overlap gives a little more time, within the bound.
    qint64 waitedNs = 0;
    for (const Watched& watched : m_watched) {
        // A task that is gone waits no more; what it waited before is not known: nothing is given.
        // (A thread that ends takes its figure out of its process's sum: never less than nothing.)
        const std::optional<qint64> now =
            watched.wholeProcess ? processCoreWaitNs(watched.task) : coreWaitNs(watched.task);
        if (now)
            waitedNs += qMax<qint64>(0, *now - watched.waitedAtStartNs);
    }
    return qMin(waitedNs / 1000000, m_maxExtraMs);
}

qint64 PatientDeadline::remainingTime() const
{
    return qMax<qint64>(0, m_ms + extraMs() - m_started.elapsed());
}
