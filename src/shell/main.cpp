#include "shell/unixsignals.h"
#include "store/datacontroller.h"
#include "store/rootviewmodel.h"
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

    if (auto error = DataController::openShared()) {
        const QString file = DataController::defaultStoreFilePath();
        QTextStream(stderr) << "Quorvelin cannot open its store " << file << ": " << error->text << Qt::endl;
        QMessageBox::critical(nullptr, QStringLiteral("Quorvelin"),
                              QStringLiteral("Quorvelin cannot open its store:\n%1\n\n%2\n\nThe file was left as it "
                                             "is. Move it aside to start with a new store.")
                                  .arg(file, error->text));
        return 1;
    }
    AppearanceController::shared().follow(RootViewModel::shared());

    QMenu menu;
    menu.addAction(QStringLiteral("Web Mode"), &app, [] { WebModeHost::shared().showPanel(); });
    menu.addAction(QStringLiteral("Quit"), &app, &QApplication::quit);
    QSystemTrayIcon tray(QIcon(QStringLiteral(":/icons/quorvelin.svg")));
    tray.setToolTip(QStringLiteral("Quorvelin"));
    tray.setContextMenu(&menu);
    tray.show();

    return QApplication::exec();
}
