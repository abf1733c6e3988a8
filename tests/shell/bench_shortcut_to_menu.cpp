// From the release of the context-menu shortcut to the menu mapped on screen, capture included:
// xdotool presses the recorded shortcut over a selection on an X server with a window manager. In
// the fixture editor, once readable through AT-SPI and once where only a simulated copy gets its
// text (rounds on that road only); in mousepad (GTK 3), every round, with how many the AT-SPI
// read answered; in xterm, whose selection is read from PRIMARY. Prints min/median/max over the rounds. Run by hand
// inside the test session:
//   bash scripts/test-session.sh build/tests/shell/bench_shortcut_to_menu [editor|mousepad|xterm]
#include "endtoendsupport.h"
#include "platform/globalshortcuts.h"
#include "shellxserver.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMenu>
#include <QTextStream>
#include <QWindow>

namespace {

// A smoke run (QUORVELIN_BENCH_SMOKE=1): one round of each.
const bool smoke = qEnvironmentVariableIntValue("QUORVELIN_BENCH_SMOKE") == 1;
const int roundCount = smoke ? 1 : 25;
const int mousepadRounds = smoke ? 1 : 20;

// Notes when a window of the menu is exposed (mapped and drawn on screen).
class ExposeWatch : public QObject
{
public:
    qint64 exposedAt = -1;
    const QElapsedTimer* clock = nullptr;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Expose && exposedAt < 0) {
            auto* window = qobject_cast<QWindow*>(watched);
            if (window && window->isExposed())
                exposedAt = clock->nsecsElapsed();
        }
        return QObject::eventFilter(watched, event);
    }
};

struct Rounds
{
    QList<double> times;
    int accessibility = 0; // rounds the AT-SPI read answered
    int total = 0;
};

// Presses the shortcut over the front program's selection. With a road, until that many rounds
// went by it (only those count); without, that many rounds whichever road answered.
Rounds measure(ShellUnderTest& app, int count, std::optional<TextSelection::Road> road)
{
    Rounds rounds;
    QElapsedTimer clock;
    clock.start();
    int onRoad = 0;
    for (int round = 0; round < count * 2 && (road ? onRoad < count : round < count); ++round) {
        qint64 releasedAt = -1;
        ExposeWatch watch;
        watch.clock = &clock;
        QMenu* menu = nullptr;
        const auto activated = QObject::connect(app.shell->globalShortcuts(), &GlobalShortcuts::activated,
                                                [&] { releasedAt = clock.nsecsElapsed(); });
        const auto shown =
            QObject::connect(&app.delegate().runs(), &ContextMenuRuns::contextMenuShown, [&](QMenu* popup) {
                menu = popup;
                popup->winId();
                popup->windowHandle()->installEventFilter(&watch);
            });
        runTool(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("ctrl+alt+m")});
        QDeadlineTimer deadline(5000);
        while (watch.exposedAt < 0 && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QObject::disconnect(activated);
        QObject::disconnect(shown);
        const std::optional<TextSelection::Road> answered = TextSelection::shared().lastRoad();
        const bool measured = releasedAt >= 0 && watch.exposedAt >= 0;
        ++rounds.total;
        if (measured && answered == TextSelection::Road::accessibility)
            ++rounds.accessibility;
        if (measured && (!road || answered == road)) {
            rounds.times.append(double(watch.exposedAt - releasedAt) / 1e6);
            ++onRoad;
        }
        if (menu)
            menu->close();
        spin(200);
    }
    return rounds;
}

// Selects the whole text of the program with the keyboard focus.
void selectAll()
{
    runTool(QStringLiteral("xdotool"),
            {QStringLiteral("key"), QStringLiteral("--clearmodifiers"), QStringLiteral("ctrl+a")});
    spin(300);
}

} // namespace

int main(int argc, char* argv[])
{
    IdleShellSession session(argc, argv);
    if (!session.ready())
        return 1;
    ShellUnderTest& app = *session.app;
    RecordedShortcuts::shared().setShortcut(RecordedShortcuts::selectToAI, QKeySequence(QStringLiteral("Ctrl+Alt+M")));
    spin(300);

    QTextStream out(stdout);
    const QString mode = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    const QString text = QStringLiteral("The quick brown fox jumps over the lazy dog");
    out << "bench_shortcut_to_menu (shortcut release to menu on screen, capture included)" << Qt::endl;
    if (mode.isEmpty() || mode == QLatin1String("editor")) {
        {
            FixtureEditor editor({text, true, {}, {}});
            selectAll();
            const Rounds rounds = measure(app, roundCount, TextSelection::Road::accessibility);
            out << "  test editor, AT-SPI road:         " << timingSummary(rounds.times) << Qt::endl;
        }
        {
            // Selected once: a PRIMARY selection seen before is no news, so after the first round
            // this editor is read by a simulated copy.
            FixtureEditor editor({text, false, {}, {}});
            selectAll();
            const Rounds rounds = measure(app, roundCount, TextSelection::Road::simulatedCopy);
            out << "  test editor, simulated copy road: " << timingSummary(rounds.times) << Qt::endl;
        }
    }
    if (mode.isEmpty() || mode == QLatin1String("mousepad")) {
        const auto mousepad = DesktopProgram::mousepad(text);
        if (!mousepad->isReady()) {
            out << "  mousepad did not start" << Qt::endl;
            return 1;
        }
        selectAll();
        const Rounds rounds = measure(app, mousepadRounds, std::nullopt);
        out << "  mousepad (GTK 3), every round:    " << timingSummary(rounds.times) << "; AT-SPI read "
            << rounds.accessibility << " of " << rounds.total << Qt::endl;
    }
    if (mode.isEmpty() || mode == QLatin1String("xterm")) {
        // The terminal's selection is read from PRIMARY: a word double-clicked in the first line.
        DesktopProgram xterm(QStringLiteral("xterm"),
                             {QStringLiteral("-fn"), QStringLiteral("fixed"), QStringLiteral("-geometry"),
                              QStringLiteral("80x10+0+0"), QStringLiteral("-e"), QStringLiteral("less")},
                             text);
        if (!xterm.isReady()) {
            out << "  xterm did not start" << Qt::endl;
            return 1;
        }
        runTool(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QStringLiteral("--window"), xterm.windowId(),
                                            QStringLiteral("17"), QStringLiteral("8")});
        runTool(QStringLiteral("xdotool"), {QStringLiteral("click"), QStringLiteral("--repeat"), QStringLiteral("2"),
                                            QStringLiteral("--delay"), QStringLiteral("80"), QStringLiteral("1")});
        spin(300);
        const Rounds rounds = measure(app, roundCount, TextSelection::Road::primarySelection);
        out << "  xterm, PRIMARY road:              " << timingSummary(rounds.times) << Qt::endl;
    }
    return 0;
}
