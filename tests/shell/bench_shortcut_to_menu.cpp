// From the release of the context-menu shortcut to the menu mapped on screen, capture included:
// xdotool presses the recorded shortcut over the fixture editor's selection on an X server with a
// window manager, once with the editor readable through AT-SPI and once where only a simulated
// copy gets its text. Prints min/median/max over the rounds. Run by hand from build/tests/shell.
#include "endtoendsupport.h"
#include "platform/globalshortcuts.h"
#include "shellxserver.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMenu>
#include <QTextStream>
#include <QWindow>

namespace {

constexpr int rounds = 25;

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

// The rounds' times, and how many of them the capture answered by the road expected.
QList<double> measure(ShellUnderTest& app, bool accessible, TextSelection::Road expected, int& onRoad)
{
    QList<double> times;
    onRoad = 0;
    FixtureEditor editor({QStringLiteral("The quick brown fox jumps over the lazy dog"), accessible, {}, {}});
    if (!editor.isReady())
        return times;
    QElapsedTimer clock;
    clock.start();
    // Selected once: a PRIMARY selection seen before is no news, so after the first round the
    // editor without accessibility is read by a simulated copy. Only rounds on the road count.
    editor.selectAllWithKeys();
    spin(300);
    for (int round = 0; round < rounds * 2 && onRoad < rounds; ++round) {
        qint64 releasedAt = -1;
        ExposeWatch watch;
        watch.clock = &clock;
        QMenu* menu = nullptr;
        const auto activated = QObject::connect(app.shell->globalShortcuts(), &GlobalShortcuts::activated,
                                                [&] { releasedAt = clock.nsecsElapsed(); });
        const auto shown = QObject::connect(&app.delegate(), &AppDelegate::contextMenuShown, [&](QMenu* popup) {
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
        if (releasedAt >= 0 && watch.exposedAt >= 0 && TextSelection::shared().lastRoad() == expected) {
            times.append(double(watch.exposedAt - releasedAt) / 1e6);
            ++onRoad;
        }
        if (menu)
            menu->close();
        spin(200);
    }
    return times;
}

} // namespace

int main(int argc, char* argv[])
{
    ShellXServer server;
    if (!server.isRunning())
        return 1;
    QApplication application(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    ShellUnderTest app;
    if (app.startError)
        return 1;
    app.shell->attachDesktop();
    app.shell->launch();
    app.delegate().quickCommandPanel()->hide();
    RecordedShortcuts::shared().setShortcut(RecordedShortcuts::selectToAI, QKeySequence(QStringLiteral("Ctrl+Alt+M")));
    spin(300);

    QTextStream out(stdout);
    out << "bench_shortcut_to_menu (shortcut release to menu on screen, capture included)" << Qt::endl;
    int onRoad = 0;
    const QString accessibility = timingSummary(measure(app, true, TextSelection::Road::accessibility, onRoad));
    out << "  AT-SPI road:         " << accessibility << Qt::endl;
    const QString copy = timingSummary(measure(app, false, TextSelection::Road::simulatedCopy, onRoad));
    out << "  simulated copy road: " << copy << Qt::endl;
    return 0;
}
