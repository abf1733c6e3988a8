#include "app/analytics.h"
#include "app/appcore.h"
#include "app/migration.h"
#include "app/rootviewmodel.h"
#include "platform/textselection.h"
#include "shell/capturescreenshotsource.h"
#include "shell/unixsignals.h"
#include "store/datacontroller.h"
#include "themes/appearance.h"
#include "themes/themepreference.h"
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

    // Every long-lived object lives in here and goes, in reverse order, before the application.
    AppCore core;
    if (auto error = core.start()) {
        const QString file = DataController::defaultStoreFilePath();
        QTextStream(stderr) << "Quorvelin cannot open its store " << file << ": " << error->text << Qt::endl;
        QMessageBox::critical(nullptr, QStringLiteral("Quorvelin"),
                              QStringLiteral("Quorvelin cannot open its store:\n%1\n\n%2\n\nThe file was left as it "
                                             "is. Move it aside to start with a new store.")
                                  .arg(file, error->text));
        return 1;
    }
    RootViewModel& root = core.root();
    MigrationStrategy::runMigrations(root);
    core.make<ThemePreference>(core.userDefaults());
    core.make<AppearanceController>().follow(root);
    core.installScreenshotSource(std::make_shared<CaptureScreenshotSource>());

    WebModeHost& webMode = core.make<WebModeHost>();
    QObject::connect(&webMode, &WebModeHost::shown, &app,
                     [&core] { core.analytics().send(QStringLiteral("webModeOpen"), {}); });
    QObject::connect(&webMode, &WebModeHost::selectionWanted, &app, [&app, &webMode] {
        TextSelection::shared().selectedText(true).then(&app, [&webMode](const std::optional<QString>& text) {
            if (text)
                webMode.setSelectedText(*text);
        });
    });

    QMenu menu;
    menu.addAction(QStringLiteral("Web Mode"), &app, [&webMode] { webMode.showPanel(); });
    menu.addAction(QStringLiteral("Quit"), &app, &QApplication::quit);
    QSystemTrayIcon tray(QIcon(QStringLiteral(":/icons/quorvelin.svg")));
    tray.setToolTip(QStringLiteral("Quorvelin"));
    tray.setContextMenu(&menu);
    tray.show();

    sendAnalyticsSignal(QStringLiteral("applicationDidFinishLaunching"), {}, root, core.analytics());

    return QApplication::exec();
}
