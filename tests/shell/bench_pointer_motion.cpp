// What moving the pointer costs the idle tray: 30 s of pointer motion made with xdotool (relative
// moves at about 100 a second, round a square in the middle of the screen, as a mouse sends
// them), and the CPU time and context switches of all the tray's threads over that time, read
// from /proc. Quorvelin is measured with both screen-edge triggers off (the default) and with both
// on, its launch panel closed, beside a bare Qt tray program. Programs named on the command line
// (another build of quorvelin, say) are measured like quorvelin. Run it inside
// scripts/test-session.sh.
#include "store/userdefaults.h"
#include "store/userdefaultsstore.h"
#include "support/testsupport.h"
#include "trayprocess.h"
#include "traywatcher.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>

#include <cstdio>
#include <optional>
#include <vector>

namespace {

constexpr int motionMs = 30000;

void xdotool(const QStringList& arguments)
{
    QProcess tool;
    tool.start(QStringLiteral("xdotool"), arguments);
    tool.waitForFinished(-1);
}

struct Program
{
    QString name;
    QString path;
    std::optional<bool> edgeTriggers; // none: a program without them
};

// One turn round a 200-pixel square, a move every 8 ms.
QStringList motionChunk()
{
    QStringList arguments;
    const int steps[4][2] = {{8, 0}, {0, 8}, {-8, 0}, {0, -8}};
    for (const auto& step : steps) {
        for (int i = 0; i < 25; ++i)
            arguments << QStringLiteral("mousemove_relative") << QStringLiteral("--") << QString::number(step[0])
                      << QString::number(step[1]) << QStringLiteral("sleep") << QStringLiteral("0.008");
    }
    return arguments;
}

struct Cost
{
    double cpuMs = 0;
    qint64 contextSwitches = 0;
    double seconds = 0;
};

Cost measure(TrayWatcher& watcher, const Program& program)
{
    TemporaryHome home;
    if (program.edgeTriggers) {
        UserDefaults defaults(home.configHome() + QStringLiteral("/quorvelin/settings.json"));
        defaults.setObject(DefaultsKeys::mouseOnLeftScreenEdgeToShowQuickCommand.key, *program.edgeTriggers);
        defaults.setObject(DefaultsKeys::mouseOnRightScreenEdgeToShowQuickCommand.key, *program.edgeTriggers);
    }
    TrayProcess tray(watcher, program.path);
    if (tray.waitForIcon() < 0)
        return {};
    if (program.edgeTriggers) {
        tray.waitUntil(1000);
        tray.closeLaunchPanel();
    }
    xdotool({QStringLiteral("mousemove"), QStringLiteral("400"), QStringLiteral("300")});
    tray.waitUntil(3000);

    const ProcessFigures before = processFigures(tray.pid());
    QElapsedTimer elapsed;
    elapsed.start();
    const QStringList chunk = motionChunk();
    while (elapsed.elapsed() < motionMs)
        xdotool(chunk);
    const ProcessFigures after = processFigures(tray.pid());
    return {double(after.cpuNanoseconds - before.cpuNanoseconds) / 1e6, after.contextSwitches - before.contextSwitches,
            double(elapsed.elapsed()) / 1000};
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    TrayWatcher watcher;
    if (!watcher.registerOnBus()) {
        std::fprintf(stderr, "bench_pointer_motion: the StatusNotifierWatcher name is taken (run inside "
                             "test-session.sh)\n");
        return 1;
    }
    std::vector<Program> programs{{QStringLiteral("bare Qt tray"), QStringLiteral(QUORVELIN_BARE_TRAY), {}}};
    const auto addQuorvelin = [&programs](const QString& name, const QString& path) {
        programs.push_back({name, path, false});
        programs.push_back({name, path, true});
    };
    addQuorvelin(QStringLiteral("quorvelin"), QStringLiteral(QUORVELIN_EXECUTABLE));
    const QStringList arguments = QCoreApplication::arguments();
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        std::printf("other %lld: %s\n", static_cast<long long>(i), qPrintable(arguments.at(i)));
        addQuorvelin(QStringLiteral("other %1").arg(i), arguments.at(i));
    }

    std::printf("CPU time and context switches of the tray (all threads) over %d s of pointer motion\n",
                motionMs / 1000);
    std::printf("%-16s %-14s %10s %18s %14s\n", "program", "edge triggers", "CPU ms", "context switches", "switches/s");
    for (const Program& program : programs) {
        const Cost cost = measure(watcher, program);
        const char* edges = !program.edgeTriggers ? "-" : (*program.edgeTriggers ? "on" : "off");
        std::printf("%-16s %-14s %10.1f %18lld %14.1f\n", qPrintable(program.name), edges, cost.cpuMs,
                    static_cast<long long>(cost.contextSwitches),
                    cost.seconds > 0 ? double(cost.contextSwitches) / cost.seconds : 0.0);
        std::fflush(stdout);
    }
    return 0;
}
