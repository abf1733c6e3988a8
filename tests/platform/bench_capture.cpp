// Capture latency against the fixture editor, from the request to the captured text, for each road.
// Run inside the test session: bash scripts/test-session.sh build/tests/platform/bench_capture
#include "fixture.h"
#include "platform/accessibilityreader.h"
#include "platform/globalshortcuts.h"
#include "platform/keyposter.h"
#include "platform/textselection.h"
#include "support/testsupport.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QTextStream>
#include <QTimer>

#include <algorithm>
#include <functional>

namespace {

// A smoke run (QUORVELIN_BENCH_SMOKE=1): one round of each.
const int rounds = qEnvironmentVariableIntValue("QUORVELIN_BENCH_SMOKE") == 1 ? 1 : 25;
TextSelection* capture = nullptr;

struct Figures
{
    double min = 0, median = 0, max = 0;
    int failures = 0;
    qint64 longestMainThreadGapMs = 0;
};

// The figures with the least, middle and most of the times of the rounds that succeeded.
Figures summarized(QList<double> times, Figures figures)
{
    if (times.isEmpty())
        return figures;
    std::sort(times.begin(), times.end());
    figures.min = times.first();
    figures.median = times[times.size() / 2];
    figures.max = times.last();
    return figures;
}

Figures measure(const std::function<void()>& prepare, bool shortWait, TextSelection::Road road,
                const std::optional<QString>& expected)
{
    QList<double> times;
    Figures figures;
    // How long the main thread went without turning while the captures ran.
    QElapsedTimer sinceTick;
    QTimer ticker;
    ticker.setInterval(10);
    QObject::connect(&ticker, &QTimer::timeout, &ticker, [&] {
        figures.longestMainThreadGapMs = qMax(figures.longestMainThreadGapMs, sinceTick.restart());
    });
    for (int i = 0; i < rounds; ++i) {
        prepare();
        sinceTick.start();
        ticker.start();
        QElapsedTimer timer;
        timer.start();
        auto future = capture->selectedText(shortWait);
        while (!future.isFinished())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        const double elapsed = double(timer.nsecsElapsed()) / 1e6;
        ticker.stop();
        if (future.result() != expected || (expected && capture->lastRoad() != road)) {
            ++figures.failures;
        } else {
            times.append(elapsed);
        }
        // Let the capture's late watch and the editor settle before the next round.
        spin(TextSelection::lateCopyWatchMs / 5);
        while (capture->isCapturing())
            spin(10);
    }
    return summarized(std::move(times), figures);
}

// From the moment the shortcut's key is let go of (its grab hands the keyboard focus back to the
// front program) to the captured text.
Figures measureFromShortcut(GlobalShortcuts& shortcuts, const QString& expected)
{
    QList<double> times;
    Figures figures;
    QElapsedTimer sinceTick;
    QTimer ticker;
    ticker.setInterval(10);
    QObject::connect(&ticker, &QTimer::timeout, &ticker, [&] {
        figures.longestMainThreadGapMs = qMax(figures.longestMainThreadGapMs, sinceTick.restart());
    });
    for (int i = 0; i < rounds; ++i) {
        std::optional<QFuture<std::optional<QString>>> future;
        QElapsedTimer sinceRelease;
        const auto connection = QObject::connect(&shortcuts, &GlobalShortcuts::activated, &shortcuts, [&] {
            sinceRelease.start();
            future = capture->selectedText(false);
        });
        runTool(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("ctrl+alt+m")});
        QDeadlineTimer deadline(5000);
        while (!future && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        QObject::disconnect(connection);
        if (!future) {
            ++figures.failures;
            continue;
        }
        sinceTick.start();
        ticker.start();
        while (!future->isFinished())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        const double elapsed = double(sinceRelease.nsecsElapsed()) / 1e6;
        ticker.stop();
        if (future->result() != expected || capture->lastRoad() != TextSelection::Road::accessibility)
            ++figures.failures;
        else
            times.append(elapsed);
        while (capture->isCapturing())
            spin(10);
    }
    return summarized(std::move(times), figures);
}

void report(const QString& name, const Figures& figures)
{
    QTextStream out(stdout);
    out << name.leftJustified(32)
        << QStringLiteral("min %1 ms  median %2 ms  max %3 ms  (%4 rounds, %5 failed)  main thread still %6 ms at most")
               .arg(figures.min, 0, 'f', 1)
               .arg(figures.median, 0, 'f', 1)
               .arg(figures.max, 0, 'f', 1)
               .arg(rounds)
               .arg(figures.failures)
               .arg(figures.longestMainThreadGapMs)
        << Qt::endl;
}

} // namespace

int main(int argc, char* argv[])
{
    PrivateXServer server;
    if (!server.isRunning())
        return 1;
    QGuiApplication app(argc, argv);
    TemporaryHome home;
    KeyPoster keys;
    SelectionOwnership ownership;
    AccessibilityReader accessibility;
    TextSelection selection(keys, ownership, accessibility);
    capture = &selection;
    const QString text = QStringLiteral("the quick brown fox");
    xclipPut("before", QStringLiteral("UTF8_STRING"));

    {
        FixtureEditor editor({text, true, {}, {}});
        editor.selectAllWithKeys();
        spin(100);
        report(QStringLiteral("accessibility (AT-SPI)"),
               measure([] {}, false, TextSelection::Road::accessibility, text));
        // Goal: under 150 ms from the release.
        const std::unique_ptr<GlobalShortcuts> shortcuts = GlobalShortcuts::create();
        if (!shortcuts->setShortcut(QStringLiteral("selectToAI"), QKeySequence(QStringLiteral("Ctrl+Alt+M"))))
            report(QStringLiteral("AT-SPI, from the shortcut"), measureFromShortcut(*shortcuts, text));
    }
    {
        // Goal: a client of the accessibility bus that never answers costs the read nothing (the
        // read well under 250 ms).
        FrozenClient frozen;
        FixtureEditor editor({text, true, {}, {}});
        editor.selectAllWithKeys();
        spin(100);
        report(QStringLiteral("AT-SPI beside a frozen client"),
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
        auto primary = capture->selectedText(false);
        while (!primary.isFinished())
            QCoreApplication::processEvents();
        report(QStringLiteral("simulated copy, polling wait"),
               measure([] {}, false, TextSelection::Road::simulatedCopy, text));
        report(QStringLiteral("simulated copy, short wait"),
               measure([] {}, true, TextSelection::Road::simulatedCopy, text));

        // A program that owns the clipboard and never answers: the capture gives up without a copy.
        FrozenOwner frozen(QStringLiteral("clipboard"));
        frozen.waitUntilItTook();
        report(QStringLiteral("frozen clipboard owner"),
               measure([] {}, false, TextSelection::Road::simulatedCopy, std::nullopt));
    }
    return 0;
}
