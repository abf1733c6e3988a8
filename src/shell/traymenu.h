#pragma once

#include <QMenu>
#include <QPointer>
#include <QTimer>

#include <functional>

class Command;
class RootViewModel;

// The tray icon's menu: the main actions, one item per visible command, the update check, the
// usage tips, "Settings" and "Quit". It follows the command list as it changes.
class TrayMenu : public QObject
{
    Q_OBJECT
public:
    struct Actions
    {
        std::function<void()> copyText;
        std::function<void()> useScreenshotAsContext;
        std::function<void()> quickCommand;
        std::function<void()> newCommand;
        std::function<void()> standaloneWindow;
        std::function<void()> webMode;
        std::function<void(Command*)> runCommand;
        std::function<void()> checkForUpdates;
        std::function<void()> settings;
        std::function<void()> quit;
    };

    TrayMenu(RootViewModel& root, Actions actions, QObject* parent = nullptr);
    ~TrayMenu() override;

    [[nodiscard]] QMenu* menu() const { return m_menu.get(); }
    // Builds the items afresh from the current commands.
    void rebuild();

private:
    void scheduleRebuild();
    void watchCommands();

    RootViewModel& m_root;
    Actions m_actions;
    std::unique_ptr<QMenu> m_menu;
    QTimer m_rebuild;
    QList<QMetaObject::Connection> m_commandConnections;
};
