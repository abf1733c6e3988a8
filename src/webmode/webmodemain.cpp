// Web mode's own process: Qt WebEngine, and with it a GL driver, live here and never in the tray
// process, which starts this one on first use and drives it over the session bus.
#include "webmode/webmodebus.h"
#include "webmode/webmodelog.h"
#include "webmode/webmodeservice.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusServiceWatcher>
#include <QLoggingCategory>
#include <QSocketNotifier>

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int signalPipe[2] = {-1, -1};

void onTerminationSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[1], &byte, 1);
}

// The tray ends this process with SIGTERM: quit the event loop, so the panel and its pages close
// in order.
void quitOnTermination(QObject* context)
{
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalPipe) != 0)
        return;
    auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, context);
    QObject::connect(notifier, &QSocketNotifier::activated, context, [] {
        char byte = 0;
        [[maybe_unused]] const ssize_t read = ::read(signalPipe[0], &byte, 1);
        QCoreApplication::quit();
    });
    struct sigaction action = {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
}

} // namespace

int main(int argc, char* argv[])
{
    QApplication::setApplicationName(QStringLiteral("quorvelin"));
    QApplication::setApplicationDisplayName(QStringLiteral("Quorvelin"));
    QApplication::setApplicationVersion(QStringLiteral(QUORVELIN_VERSION));
    QApplication::setDesktopFileName(QStringLiteral("com.morvendal.quorvelin"));
    // Qt WebEngine needs shared OpenGL contexts from the start.
    QApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    // WebEngine describes its set-up on every start; that is for whoever asks (QT_LOGGING_RULES).
    QLoggingCategory::setFilterRules(QStringLiteral("qt.webenginecontext.info=false"));

    const QStringList arguments = QCoreApplication::arguments();
    const qsizetype at = arguments.indexOf(QString(WebModeBus::trayArgument));
    if (at < 0 || at + 1 >= arguments.size()) {
        qCCritical(lcWebmode) << "Web mode is started by Quorvelin's tray process";
        return 2;
    }
    const QString tray = arguments.at(at + 1);

    QObject lifetime;
    quitOnTermination(&lifetime);

    WebModeService service(tray);
    if (!service.registerOnBus()) {
        qCCritical(lcWebmode) << "Web mode cannot take its name on the session bus";
        return WebModeBus::busUnavailableExitCode;
    }
    // Without its tray, web mode has nobody to answer: it goes when the tray's connection does.
    QDBusServiceWatcher trayWatcher(tray, QDBusConnection::sessionBus(), QDBusServiceWatcher::WatchForUnregistration);
    QObject::connect(&trayWatcher, &QDBusServiceWatcher::serviceUnregistered, &app, [] { QCoreApplication::quit(); });
    if (!QDBusConnection::sessionBus().interface()->isServiceRegistered(tray))
        return 0;

    return QApplication::exec();
}
