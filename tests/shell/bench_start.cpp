// Start-up and idle cost of the tray process beside a bare Qt tray program built in the same tree,
// in one run under the same X server and session bus (run it inside scripts/test-session.sh):
// time from exec to the tray icon's registration with the StatusNotifierWatcher, for a first start
// (a fresh home: the store is made and seeded) and a second start (the same home again), and the
// resident and proportional set sizes and the thread count 6 s after the start. Programs named on
// the command line (another build of quorvelin, say) are measured after these two.
#include "support/testsupport.h"
#include "traywatcher.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTest>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <vector>

namespace {

constexpr int rounds = 5;
constexpr int idleWaitMs = 6000;

struct Idle
{
    qint64 rssKiB = 0;
    qint64 pssKiB = 0;
    int threads = 0;
};

qint64 field(const QByteArray& text, const QByteArray& name)
{
    for (const QByteArray& line : text.split('\n')) {
        if (line.startsWith(name))
            return line.mid(name.size()).trimmed().split(' ').first().toLongLong();
    }
    return -1;
}

Idle idleFigures(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    QFile rollup(QStringLiteral("/proc/%1/smaps_rollup").arg(pid));
    Idle idle;
    if (status.open(QIODevice::ReadOnly)) {
        const QByteArray text = status.readAll();
        idle.rssKiB = field(text, "VmRSS:");
        idle.threads = int(field(text, "Threads:"));
    }
    if (rollup.open(QIODevice::ReadOnly))
        idle.pssKiB = field(rollup.readAll(), "Pss:");
    return idle;
}

struct Start
{
    double milliseconds = -1;
    Idle idle;
};

// Starts the program, waits for its icon, optionally lets it idle, and ends it.
Start startOnce(TrayWatcher& watcher, const QString& program, bool measureIdle)
{
    Start start;
    QProcess process;
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    const qint64 before = monotonicNanoseconds();
    process.start(program, {});
    if (!process.waitForStarted(10000))
        return start;
    if (watcher.waitForIcon(process.processId(), 30000))
        start.milliseconds = double(watcher.registeredAt(process.processId()) - before) / 1e6;
    if (measureIdle) {
        const qint64 deadline = before + qint64(idleWaitMs) * 1000000;
        QTest::qWait(int(std::max<qint64>(0, (deadline - monotonicNanoseconds()) / 1000000)));
        start.idle = idleFigures(process.processId());
    }
    ::kill(static_cast<pid_t>(process.processId()), SIGTERM);
    if (!process.waitForFinished(10000)) {
        process.kill();
        process.waitForFinished();
    }
    return start;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? -1 : values[values.size() / 2];
}

struct Figures
{
    std::vector<double> first;
    std::vector<double> second;
    Idle idle;
};

Figures measure(TrayWatcher& watcher, const QString& program)
{
    Figures figures;
    for (int round = 0; round < rounds; ++round) {
        TemporaryHome home; // a first start: nothing of an earlier one
        figures.first.push_back(startOnce(watcher, program, false).milliseconds);
        const Start second = startOnce(watcher, program, round == rounds - 1);
        figures.second.push_back(second.milliseconds);
        if (round == rounds - 1)
            figures.idle = second.idle;
    }
    return figures;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    TrayWatcher watcher;
    if (!watcher.registerOnBus()) {
        std::fprintf(stderr, "bench_start: the StatusNotifierWatcher name is taken (run inside test-session.sh)\n");
        return 1;
    }
    QList<QPair<QString, QString>> programs{{QStringLiteral("bare Qt tray"), QStringLiteral(QUORVELIN_BARE_TRAY)},
                                            {QStringLiteral("quorvelin"), QStringLiteral(QUORVELIN_EXECUTABLE)}};
    const QStringList arguments = QCoreApplication::arguments();
    for (qsizetype i = 1; i < arguments.size(); ++i)
        programs.append({QStringLiteral("other %1").arg(i), arguments.at(i)});
    std::printf("exec to tray icon registered, median of %d (ms); idle figures %d s after a second start\n", rounds,
                idleWaitMs / 1000);
    std::printf("%-14s %12s %12s %10s %10s %8s\n", "program", "first start", "second start", "RSS MB", "PSS MB",
                "threads");
    for (const auto& [name, program] : programs) {
        if (name.startsWith(QLatin1String("other")))
            std::printf("%s: %s\n", qPrintable(name), qPrintable(program));
        const Figures figures = measure(watcher, program);
        std::printf("%-14s %12.1f %12.1f %10.1f %10.1f %8d\n", qPrintable(name), median(figures.first),
                    median(figures.second), double(figures.idle.rssKiB) / 1024, double(figures.idle.pssKiB) / 1024,
                    figures.idle.threads);
        std::fflush(stdout);
    }
    return 0;
}
