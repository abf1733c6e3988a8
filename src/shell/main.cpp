#include "app/analytics.h"
#include "app/migration.h"
#include "app/rootviewmodel.h"
#include "platform/textselection.h"
#include "shell/capturescreenshotsource.h"
#include "shell/storeopenerror.h"
#include "shell/unixsignals.h"
#include "store/datacontroller.h"
#include "themes/appearance.h"
#include "webmode/webmodehost.h"

#include <QApplication>
#include <QIcon>
#include <QMenu>
#include <QMessageBox>
#include <QSystemTrayIcon>
#include <QTextStream>

int main(int argc, char* argv[])
{
    QApplication::setApplicationName(QStringLiteral("quorvelin"));
    QApplication::setApplicationDisplayName(QStringLiteral("Quorvelin"));
    QApplication::setApplicationVersion(QStringLiteral(QUORVELIN_VERSION));
    QApplication::setDesktopFileName(QStringLiteral("com.morvendal.quorvelin"));
    // Web mode loads Qt WebEngine on first use, which needs shared OpenGL contexts from the start.
    QApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);

    UnixSignalWatcher signalWatcher;
    QObject::connect(&signalWatcher, &UnixSignalWatcher::terminationRequested, &app, [] { QApplication::quit(); });

    if (auto error = DataController::openShared())
        return reportStoreOpenError(DataController::defaultStoreFilePath(), *error);
    RootViewModel& root = RootViewModel::shared();
    MigrationStrategy::runMigrations(root);
    AppearanceController::shared().follow(root);
    AnalyticsClient::shared().initialize(AnalyticsClient::defaultAppIdentifier());

    // Made now so that changes of the PRIMARY selection are tracked from the start.
    TextSelection::shared();
    ScreenshotSource::install(std::make_shared<CaptureScreenshotSource>());

    WebModeHost& webMode = WebModeHost::shared();
    QObject::connect(&webMode, &WebModeHost::shown, &app,
                     [] { AnalyticsClient::shared().send(QStringLiteral("webModeOpen"), {}); });
    QObject::connect(&webMode, &WebModeHost::selectionWanted, &app, [&app] {
        TextSelection::shared().selectedText(true).then(&app, [](const std::optional<QString>& text) {
            if (text)
                WebModeHost::shared().setSelectedText(*text);
        });
    });

    QMenu menu;
    menu.addAction(QStringLiteral("Web Mode"), &app, [&webMode] { webMode.showPanel(); });
    menu.addAction(QStringLiteral("Quit"), &app, &QApplication::quit);
    QSystemTrayIcon tray(QIcon(QStringLiteral(":/icons/quorvelin.svg")));
    tray.setToolTip(QStringLiteral("Quorvelin"));
    tray.setContextMenu(&menu);
    tray.show();

    sendAnalyticsSignal(QStringLiteral("applicationDidFinishLaunching"), {}, root);

    return QApplication::exec();
}
