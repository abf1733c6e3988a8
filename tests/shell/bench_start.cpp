// Start-up and idle cost of the tray process beside a bare Qt tray program built in the same tree,
// in one run under the same X server and session bus (run it inside scripts/test-session.sh):
// time from exec to the tray icon's registration with the StatusNotifierWatcher, for a first start
// (a fresh home: the store is made and seeded) and a second start (the same home again), and the
// resident and proportional set sizes, the anonymous part of the resident set (heap and stacks) and
// the thread count 6 s after the second start. The proportional size shares the libraries' pages
// with whatever else runs on the machine at that moment, and moves with it; the anonymous part
// does not. Quorvelin
// is measured as it starts (its quick-command panel on screen) and with that panel closed a second
// after the start, as a person closes it. Programs named on the command line (another build of
// quorvelin, say) are measured the same way. The programs take turns in every round, so that a
// change of the machine's load falls on all of them alike; the figures are medians of the rounds.
// Inside scripts/wayland-test-session.sh (WAYLAND_DISPLAY set) each program is measured both as a
// Wayland client of the session's KWin and as an X11 client of an Xvfb the benchmark starts beside
// it, one after the other in every round:
//   cd build && bash ../scripts/wayland-test-session.sh tests/shell/bench_start
#include "support/testsupport.h"
#include "trayprocess.h"
#include "traywatcher.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

// A smoke run (QUORVELIN_BENCH_SMOKE=1): one round, idle figures a second after the start.
const bool smoke = qEnvironmentVariableIntValue("QUORVELIN_BENCH_SMOKE") == 1;
const int rounds = smoke ? 1 : 5;
const int idleWaitMs = smoke ? 1000 : 6000;
constexpr int panelCloseMs = 1000;

struct Program
{
    QString name;
    QString path;
    bool closesPanel = false;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
};

// An X server of the benchmark's own, for the X11 side of a Wayland session's run.
class XServer
{
public:
    XServer()
    {
        m_process.setStandardErrorFile(QProcess::nullDevice());
        m_process.start(QStringLiteral("Xvfb"),
                        {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                         QStringLiteral("0"), QStringLiteral("1280x800x24"), QStringLiteral("-nolisten"),
                         QStringLiteral("tcp")});
        // It writes its display's number once it accepts clients.
        if (m_process.waitForStarted(10000) &&
            QTest::qWaitFor([this] { return m_process.canReadLine() || m_process.state() != QProcess::Running; },
                            30000) &&
            m_process.canReadLine())
            m_display = QStringLiteral(":") + QString::fromLatin1(m_process.readLine().trimmed());
    }
    ~XServer()
    {
        m_process.terminate();
        if (!m_process.waitForFinished(10000))
            m_process.kill();
        m_process.waitForFinished(5000);
    }
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;

    // ":N"; empty when it did not start.
    [[nodiscard]] QString display() const { return m_display; }

private:
    QProcess m_process;
    QString m_display;
};

struct Figures
{
    std::vector<double> first;
    std::vector<double> second;
    std::vector<double> rssKiB;
    std::vector<double> pssKiB;
    std::vector<double> anonymousKiB;
    std::vector<double> threads;
};

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? -1 : values[values.size() / 2];
}

void measureRound(TrayWatcher& watcher, const Program& program, Figures& figures)
{
    TemporaryHome home; // a first start: nothing of an earlier one
    {
        TrayProcess first(watcher, program.path, program.environment);
        figures.first.push_back(first.waitForIcon());
    }
    TrayProcess second(watcher, program.path, program.environment);
    figures.second.push_back(second.waitForIcon());
    if (program.closesPanel) {
        second.waitUntil(panelCloseMs);
        if (!second.closeLaunchPanel())
            std::fprintf(stderr, "bench_start: %s did not take the action\n", qPrintable(program.name));
    }
    second.waitUntil(idleWaitMs);
    const ProcessFigures idle = processFigures(second.pid());
    figures.rssKiB.push_back(double(idle.rssKiB));
    figures.pssKiB.push_back(double(idle.pssKiB));
    figures.anonymousKiB.push_back(double(idle.anonymousKiB));
    figures.threads.push_back(idle.threads);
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
    // The sessions each program runs in: this one, or in a Wayland session both it and X11.
    struct Session
    {
        QString suffix;
        QProcessEnvironment environment;
    };
    std::vector<Session> sessions{{QString(), QProcessEnvironment::systemEnvironment()}};
    std::unique_ptr<XServer> xServer;
    if (qEnvironmentVariableIsSet("WAYLAND_DISPLAY")) {
        xServer = std::make_unique<XServer>();
        if (xServer->display().isEmpty()) {
            std::fprintf(stderr, "bench_start: Xvfb did not start\n");
            return 1;
        }
        QProcessEnvironment wayland = QProcessEnvironment::systemEnvironment();
        wayland.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("wayland"));
        wayland.remove(QStringLiteral("DISPLAY"));
        QProcessEnvironment x11 = QProcessEnvironment::systemEnvironment();
        x11.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        x11.insert(QStringLiteral("DISPLAY"), xServer->display());
        x11.insert(QStringLiteral("XDG_SESSION_TYPE"), QStringLiteral("x11"));
        x11.remove(QStringLiteral("WAYLAND_DISPLAY"));
        sessions = {{QStringLiteral(" [Wayland]"), wayland}, {QStringLiteral(" [X11]"), x11}};
    }

    std::vector<Program> programs;
    const auto add = [&programs, &sessions](const QString& name, const QString& path, bool hasPanel) {
        for (const Session& session : sessions) {
            programs.push_back({name + session.suffix, path, false, session.environment});
            if (hasPanel)
                programs.push_back(
                    {name + QStringLiteral(", panel closed") + session.suffix, path, true, session.environment});
        }
    };
    add(QStringLiteral("bare Qt tray"), QStringLiteral(QUORVELIN_BARE_TRAY), false);
    add(QStringLiteral("quorvelin"), QStringLiteral(QUORVELIN_EXECUTABLE), true);
    const QStringList arguments = QCoreApplication::arguments();
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        std::printf("other %lld: %s\n", static_cast<long long>(i), qPrintable(arguments.at(i)));
        add(QStringLiteral("other %1").arg(i), arguments.at(i), true);
    }

    std::vector<Figures> figures(programs.size());
    for (int round = 0; round < rounds; ++round) {
        for (std::size_t i = 0; i < programs.size(); ++i)
            measureRound(watcher, programs[i], figures[i]);
    }

    // A smoke run that got no icon measured nothing.
    for (const Figures& f : figures) {
        if (smoke && (median(f.first) < 0 || median(f.second) < 0)) {
            std::fprintf(stderr, "bench_start: a tray icon was not registered\n");
            return 1;
        }
    }
    std::printf("exec to tray icon registered (ms) and idle figures %d s after a second start, medians of %d "
                "interleaved rounds\n",
                idleWaitMs / 1000, rounds);
    std::printf("%-40s %12s %12s %8s %8s %8s %8s\n", "program", "first start", "second start", "RSS MB", "PSS MB",
                "anon MB", "threads");
    for (std::size_t i = 0; i < programs.size(); ++i) {
        const Figures& f = figures[i];
        std::printf("%-40s %12.1f %12.1f %8.1f %8.1f %8.1f %8.0f\n", qPrintable(programs[i].name), median(f.first),
                    median(f.second), median(f.rssKiB) / 1024, median(f.pssKiB) / 1024, median(f.anonymousKiB) / 1024,
                    median(f.threads));
    }
    return 0;
}
