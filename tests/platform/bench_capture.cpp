// Capture latency against the fixture editor, from the request to the captured text, for each road.
// Run inside the test session: bash scripts/test-session.sh build/tests/platform/bench_capture
#include "fixture.h"
#include "platform/textselection.h"
#include "support/testsupport.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QTextStream>

#include <algorithm>
#include <functional>

namespace {

constexpr int rounds = 25;

struct Figures
{
    double min = 0, median = 0, max = 0;
    int failures = 0;
};

Figures measure(const std::function<void()>& prepare, bool shortWait, TextSelection::Road road, const QString& expected)
{
    QList<double> times;
    Figures figures;
    for (int i = 0; i < rounds; ++i) {
        prepare();
        QElapsedTimer timer;
        timer.start();
        auto future = TextSelection::shared().selectedText(shortWait);
        while (!future.isFinished())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        const double elapsed = double(timer.nsecsElapsed()) / 1e6;
        if (future.result() != expected || TextSelection::shared().lastRoad() != road) {
            ++figures.failures;
        } else {
            times.append(elapsed);
        }
        // Let the capture's late watch and the editor settle before the next round.
        spin(TextSelection::lateCopyWatchMs / 5);
        while (TextSelection::shared().isCapturing())
            spin(10);
    }
    if (times.isEmpty())
        return figures;
    std::sort(times.begin(), times.end());
    figures.min = times.first();
    figures.median = times[times.size() / 2];
    figures.max = times.last();
    return figures;
}

void report(const QString& name, const Figures& figures)
{
    QTextStream out(stdout);
    out << name.leftJustified(32)
        << QStringLiteral("min %1 ms  median %2 ms  max %3 ms  (%4 rounds, %5 failed)")
               .arg(figures.min, 0, 'f', 1)
               .arg(figures.median, 0, 'f', 1)
               .arg(figures.max, 0, 'f', 1)
               .arg(rounds)
               .arg(figures.failures)
        << Qt::endl;
}

} // namespace

int main(int argc, char* argv[])
{
    QGuiApplication app(argc, argv);
    TemporaryHome home;
    CaptureLayer layer;
    const QString text = QStringLiteral("the quick brown fox");
    xclipPut("before", QStringLiteral("UTF8_STRING"));

    {
        FixtureEditor editor({text, true, {}, {}});
        editor.selectAllWithKeys();
        spin(100);
        report(QStringLiteral("accessibility (AT-SPI)"),
               measure([] {}, false, TextSelection::Road::accessibility, text));
    }
    {
        FixtureEditor editor({text, false, {}, {}});
        const auto reselect = [&editor] {
            editor.selectAllWithKeys();
            spin(30);
        };
        report(QStringLiteral("PRIMARY selection"),
               measure(reselect, false, TextSelection::Road::primarySelection, text));
    }
    {
        // The editor copies by itself so that its text field leaves PRIMARY alone.
        FixtureEditor editor({text, false, {QStringLiteral("--copy-delay"), QStringLiteral("1")}, {}});
        editor.selectAllWithKeys();
        spin(100);
        auto primary = TextSelection::shared().selectedText(false);
        while (!primary.isFinished())
            QCoreApplication::processEvents();
        report(QStringLiteral("simulated copy, polling wait"),
               measure([] {}, false, TextSelection::Road::simulatedCopy, text));
        report(QStringLiteral("simulated copy, short wait"),
               measure([] {}, true, TextSelection::Road::simulatedCopy, text));
    }
    return 0;
}
