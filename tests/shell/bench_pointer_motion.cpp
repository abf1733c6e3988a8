// What moving the pointer costs the idle tray: the CPU time and context switches of all the tray's
// threads, read from /proc, over 30 s of pointer motion made with xdotool (relative moves at about
// 100 a second, round a square in the middle of the screen, as a mouse sends them), and over 30 s
// without any input before and after it. What the idle tray spends anyway (timers, the session's
// own traffic, the last of its start) is in all three: the motion's cost is the difference from
// the mean of the two still periods. Quorvelin is measured with both screen-edge
// triggers off (the default) and with both on, its launch panel closed, beside a bare Qt tray
// program. Programs named on the command line (another build of quorvelin, say) are measured like
// quorvelin. Run it inside scripts/test-session.sh. A smoke run (QUORVELIN_BENCH_SMOKE=1) takes
// 1 s each time.
#include "store/userdefaults.h"
#include "store/userdefaultsstore.h"
#include "support/testsupport.h"
#include "trayprocess.h"
#include "traywatcher.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTest>

#include <cstdio>
#include <functional>
#include <optional>
#include <vector>

namespace {

const int motionMs = qEnvironmentVariableIntValue("QUORVELIN_BENCH_SMOKE") == 1 ? 1000 : 30000;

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

struct Costs
{
    Cost still;  // no input at all, the mean of before and after the motion
    Cost motion; // the pointer moving
    bool measured = false;
};

Cost costOver(qint64 pid, const std::function<void(const QElapsedTimer&)>& during)
{
    const ProcessFigures before = processFigures(pid);
    QElapsedTimer elapsed;
    elapsed.start();
    during(elapsed);
    const ProcessFigures after = processFigures(pid);
    return {double(after.cpuNanoseconds - before.cpuNanoseconds) / 1e6, after.contextSwitches - before.contextSwitches,
            double(elapsed.elapsed()) / 1000};
}

Costs measure(TrayWatcher& watcher, const Program& program)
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

    Costs costs;
    const auto still = [](const QElapsedTimer&) { QTest::qWait(motionMs); };
    const Cost before = costOver(tray.pid(), still);
    const QStringList chunk = motionChunk();
    costs.motion = costOver(tray.pid(), [&chunk](const QElapsedTimer& elapsed) {
        while (elapsed.elapsed() < motionMs)
            xdotool(chunk);
    });
    const Cost after = costOver(tray.pid(), still);
    costs.still = {(before.cpuMs + after.cpuMs) / 2, (before.contextSwitches + after.contextSwitches) / 2,
                   (before.seconds + after.seconds) / 2};
    costs.measured = true;
    return costs;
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

    std::printf("CPU time and context switches of the tray (all threads) over %d s of pointer motion and over %d s "
                "without input (the mean of before and after it); the motion's cost is the difference\n",
                motionMs / 1000, motionMs / 1000);
    std::printf("%-16s %-14s %10s %10s %10s %12s %12s %12s\n", "program", "edge triggers", "CPU still", "CPU moving",
                "motion ms", "switches st", "switches mv", "motion sw/s");
    bool measuredAll = true;
    for (const Program& program : programs) {
        const Costs costs = measure(watcher, program);
        measuredAll = measuredAll && costs.measured;
        const char* edges = !program.edgeTriggers ? "-" : (*program.edgeTriggers ? "on" : "off");
        const qint64 motionSwitches = costs.motion.contextSwitches - costs.still.contextSwitches;
        std::printf("%-16s %-14s %10.1f %10.1f %10.1f %12lld %12lld %12.1f\n", qPrintable(program.name), edges,
                    costs.still.cpuMs, costs.motion.cpuMs, costs.motion.cpuMs - costs.still.cpuMs,
                    static_cast<long long>(costs.still.contextSwitches),
                    static_cast<long long>(costs.motion.contextSwitches),
                    costs.motion.seconds > 0 ? double(motionSwitches) / costs.motion.seconds : 0.0);
        std::fflush(stdout);
    }
    if (!measuredAll) {
        std::fprintf(stderr, "bench_pointer_motion: a tray icon was not registered\n");
        return 1;
    }
    return 0;
}
