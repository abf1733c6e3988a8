#pragma once

#include <QLatin1StringView>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// The actions the program starts: from a global shortcut, a one-key trigger, Ctrl+Shift click, a
// screen edge, the command line ("quorvelin --action NAME"), the D-Bus service's Action method and
// the launcher's menu. Each row says everything every one of those roads needs to know of an
// action; what the action does is the shell's (TriggerRouter::perform, one case per id). A new
// action is a row here and its case there.
struct NamedAction
{
    enum class Id {
        selectToAI,
        quickCommand,
        takeScreenshot,
        selectToCopy,
        webMode,
        standaloneWindow,
        settings,
        showQuickCommand,
        screenshotAsContext,
        selectionMenu,
    };
    // The settings page that holds the row to record the action's shortcut.
    enum class SettingsPage { none, general, advanced };

    Id id;
    QLatin1StringView name;         // its name on the command line, on D-Bus and among the recorded shortcuts
    const char* label;              // what the user knows it by (its settings row and shortcut field); null: none
    const char* settingsHint;       // the settings row's explanation
    const char* desktopDescription; // what the desktop's shortcut settings show for its shortcut
    const char* analyticsFlag;      // the launch signal's "shortcut configured" parameter; null: none
    SettingsPage page;
    // Whether it is started by its name from outside (the command line, D-Bus, the launcher) too;
    // the others only by the triggers of this program that lead to them.
    bool byName = true;

    // Whether a global shortcut can be recorded for it.
    [[nodiscard]] bool hasShortcut() const { return page != SettingsPage::none; }
    // The texts above in the user's language.
    [[nodiscard]] QString labelText() const;
    [[nodiscard]] QString settingsHintText() const;
    [[nodiscard]] QString desktopDescriptionText() const;
};

// Every action, in the order the command line's help lists those started by name.
[[nodiscard]] const QList<NamedAction>& namedActions();
// The action started by this name; none for any other name (a command's identifier among them).
[[nodiscard]] const NamedAction* namedAction(QStringView name);
// The names of every action started by name, or of those with a shortcut, in table order.
[[nodiscard]] QStringList namedActionNames();
[[nodiscard]] QStringList shortcutActionNames();
