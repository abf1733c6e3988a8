#include "app/analytics.h"
#include "app/appcore.h"
#include "app/migration.h"
#include "app/rootviewmodel.h"
#include "platform/applicationservice.h"
#include "platform/commandline.h"
#include "platform/textselection.h"
#include "platform/windowactivation.h"
#include "shell/appdelegate.h"
#include "shell/capturescreenshotsource.h"
#include "shell/panelpresenter.h"
#include "shell/quorvelinapp.h"
#include "shell/sharedmemorybuffers.h"
#include "shell/storeopenerror.h"
#include "shell/unixsignals.h"
#include "store/datacontroller.h"
#include "themes/appearance.h"
#include "themes/focusablewindow.h"
#include "themes/themepreference.h"
#include "webmode/webmodehost.h"

#include <QApplication>
#include <QTextStream>

int main(int argc, char* argv[])
{
    // --help and --version answer without a display or a session bus.
    CommandLine line = CommandLine::parse(argc, argv);
    if (line.error) {
        QTextStream(stderr) << "quorvelin: " << *line.error << "\nTry \"quorvelin --help\"." << Qt::endl;
        return 2;
    }
    if (line.help || line.version) {
        QTextStream(stdout) << (line.help ? CommandLine::helpText() : CommandLine::versionText()) << Qt::flush;
        return 0;
    }

    // Qt hands an activation token it finds in the environment to the window system, and a token
    // too long for a Wayland message would end the program there.
    ActivationToken::dropImplausibleFromEnvironment();
    QApplication::setApplicationName(QStringLiteral("quorvelin"));
    QApplication::setApplicationDisplayName(QStringLiteral("Quorvelin"));
    QApplication::setApplicationVersion(QStringLiteral(QUORVELIN_VERSION));
    QApplication::setDesktopFileName(QStringLiteral("com.morvendal.quorvelin"));
    SharedMemoryBuffers buffers;
    QApplication app(argc, argv);
    buffers.settle();
    QApplication::setQuitOnLastWindowClosed(false);

    // The bus name is the lock of the one running instance: a second start hands its arguments
    // over and ends, before it opens the store.
    if (!ApplicationService::claim())
        return ApplicationService::forward(line);
    ApplicationService service;

    UnixSignalWatcher signalWatcher;
    QObject::connect(&signalWatcher, &UnixSignalWatcher::terminationRequested, &app, [] { QApplication::quit(); });

    // Every long-lived object lives in here and goes, in reverse order, before the application.
    AppCore core;
    if (auto error = core.start())
        return reportStoreOpenError(DataController::defaultStoreFilePath(), *error);
    RootViewModel& root = core.root();
    MigrationStrategy::runMigrations(root);
    core.make<ThemePreference>(core.userDefaults());
    core.make<AppearanceController>().follow(root);
    core.installScreenshotSource(std::make_shared<CaptureScreenshotSource>(core.selection()));

    // Web mode runs in a process of its own, started on first use.
    WebModeHost& webMode = core.make<WebModeHost>(core.root(), core.userDefaults());
    QuorvelinApp& shell =
        core.make<QuorvelinApp>(QuorvelinApp::Core{root, core.viewModel(), core.recordedShortcuts(), core.selection(),
                                                   core.keys(), webMode, core.analytics(), core.updateChecker()});
    QObject::connect(&service, &ApplicationService::reopenRequested, &shell,
                     [&shell] { shell.delegate().showWebModePanel(true); });
    QObject::connect(&service, &ApplicationService::activationTokenReceived, &shell,
                     [](const ActivationToken& token) { FocusableWindow::offerActivationToken(token); });
    QObject::connect(&service, &ApplicationService::actionRequested, &shell,
                     [&shell](const QString& name) { shell.delegate().triggers().perform(name); });
    QObject::connect(&service, &ApplicationService::textReceived, &shell,
                     [&shell](const QString& text, bool wasCut) { shell.delegate().sendTextToAI(text, wasCut); });
    QObject::connect(&service, &ApplicationService::filesOpened, &shell,
                     [&shell](const QStringList& paths) { shell.openFiles(paths); });
    shell.attachDesktop();
    shell.launch();
    // This start's own arguments, as a second start's would be.
    service.handle(line);

    return QApplication::exec();
}
