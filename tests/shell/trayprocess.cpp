/*
 * Measures a program under test from outside: processFigures reads memory, thread, CPU and
 * context-switch figures from /proc, and TrayProcess launches the program with a given environment
 * and times its tray icon through a TrayWatcher. Times come from monotonicNanoseconds(), taken
 * just before the start, so startup latency and waits share one origin.
 */
#include "trayprocess.h"

#include "traywatcher.h"

#include <QDir>
#include <QFile>
#include <QTest>

#include <algorithm>
#include <csignal>

namespace {

// Reads the first space-separated number after the first line starting with name: "VmRSS:   1234
// kB" gives 1234; a missing field or unreadable file gives 0.
qint64 field(const QByteArray& text, const QByteArray& name)
{
    for (const QByteArray& line : text.split('\n')) {
        if (line.startsWith(name))
            return line.mid(name.size()).trimmed().split(' ').first().toLongLong();
    }
    return 0;
}

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

ProcessFigures processFigures(qint64 pid)
{
    const QString base = QStringLiteral("/proc/%1").arg(pid);
    ProcessFigures figures;
    const QByteArray status = readAll(base + QStringLiteral("/status"));
    figures.rssKiB = field(status, "VmRSS:");
    figures.anonymousKiB = field(status, "RssAnon:");
    figures.threads = int(field(status, "Threads:"));
    figures.pssKiB = field(readAll(base + QStringLiteral("/smaps_rollup")), "Pss:");
    // Per thread: schedstat counts nanoseconds, where the process's stat counts whole ticks.
    const QStringList tasks = QDir(base + QStringLiteral("/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& task : tasks) {
        const QString path = base + QStringLiteral("/task/") + task;
        // A thread that ends between listing and reading adds 0, since an empty read yields 0.
        figures.cpuNanoseconds += readAll(path + QStringLiteral("/schedstat")).split(' ').first().toLongLong();
        const QByteArray taskStatus = readAll(path + QStringLiteral("/status"));
        figures.contextSwitches +=
            field(taskStatus, "voluntary_ctxt_switches:") + field(taskStatus, "nonvoluntary_ctxt_switches:");
    }
    return figures;
}

TrayProcess::TrayProcess(TrayWatcher& watcher, const QString& program, const QProcessEnvironment& environment)
    : m_watcher(watcher), m_program(program), m_environment(environment)
{
    m_process.setProcessEnvironment(m_environment);
    m_process.setStandardOutputFile(QProcess::nullDevice());
    m_process.setStandardErrorFile(QProcess::nullDevice());
    m_startedAt = monotonicNanoseconds();
    m_process.start(program, {});
    // If the start fails, waitForIcon() returns -1 because the process is not running.
    m_process.waitForStarted(10000);
}

TrayProcess::~TrayProcess()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    ::kill(static_cast<pid_t>(m_process.processId()), SIGTERM);
    // SIGTERM gives the program ten seconds to exit by itself before it is killed.
    if (!m_process.waitForFinished(10000)) {
        m_process.kill();
        m_process.waitForFinished();
    }
}

double TrayProcess::waitForIcon(int timeoutMs)
{
    if (m_process.state() != QProcess::Running || !m_watcher.waitForIcon(pid(), timeoutMs))
        return -1;
    // Milliseconds from just before the start to the icon's registration: a difference of
    // 250000000 ns gives 250.0.
    return double(m_watcher.registeredAt(pid()) - m_startedAt) / 1e6;
}

void TrayProcess::waitUntil(int milliseconds) const
{
    // Counted from the start, not from now: waitUntil(1000) called 300 ms after the start waits
    // about 700 ms, and waits 0 once past.
    const qint64 deadline = m_startedAt + qint64(milliseconds) * 1000000;
    QTest::qWait(int(std::max<qint64>(0, (deadline - monotonicNanoseconds()) / 1000000)));
}

bool TrayProcess::closeLaunchPanel() const
{
    QProcess second;
    second.setProcessEnvironment(m_environment);
    second.setStandardOutputFile(QProcess::nullDevice());
    second.setStandardErrorFile(QProcess::nullDevice());
    // A second instance with the same environment; true only if it exits with code 0 within ten
    // seconds.
    second.start(m_program, {QStringLiteral("--action"), QStringLiteral("quickCommand")});
    return second.waitForFinished(10000) && second.exitCode() == 0;
}
