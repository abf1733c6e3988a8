#pragma once

#include "themes/focusablewindow.h"

#include <QWidget>

class AdvancedTab;
class AssistantsTab;
class CommandsTab;
class GeneralTab;
class ProvidersTab;
class QButtonGroup;
class QStackedWidget;
class RecordedShortcuts;
class RootViewModel;
class WebModeSitesTab;

// The content of the settings window: six tabs, General, Providers, Commands, Assistants,
// Web Mode and Advanced, each 600 pixels wide; the four list tabs are at least 400 high, General
// and Advanced as high as their form. Every change goes straight to the central state or the
// store: nothing to save or cancel when the window closes. Shown, it comes up in front of every
// other window and opens on General whenever the window was closed before.
//
// The shell makes it as (or puts it into) the settings window; the appearance, the taskbar
// presence and refused shortcut grabs are the shell's to connect (AppearanceController::follow,
// TaskbarPresence::follow, RecordedShortcuts::reportRegistrationFailure), and what the desktop
// session lets the program see is the shell's to tell (setDesktopInputSeen).
class SettingsView : public QWidget, public FocusableWindow
{
    Q_OBJECT
    Q_PROPERTY(int selection READ selection WRITE setSelection NOTIFY selectionChanged)

public:
    enum Tab { general = 0, providers = 1, commands = 2, assistants = 3, webMode = 4, advanced = 5 };
    Q_ENUM(Tab)

    static constexpr int tabWidth = 600;
    static constexpr int listTabMinimumHeight = 400;

    SettingsView(RootViewModel& root, RecordedShortcuts& shortcuts, QWidget* parent = nullptr);

    [[nodiscard]] int selection() const;
    void setSelection(int tab);

    // The pages, and the row of buttons above them that carries their labels and symbols.
    [[nodiscard]] QStackedWidget* pages() const { return m_tabs; }
    [[nodiscard]] QButtonGroup* tabButtons() const { return m_tabButtons; }
    [[nodiscard]] QWidget* tab(Tab which) const;
    [[nodiscard]] GeneralTab* generalTab() const { return m_general; }
    [[nodiscard]] ProvidersTab* providersTab() const { return m_providers; }
    [[nodiscard]] CommandsTab* commandsTab() const { return m_commands; }
    [[nodiscard]] AssistantsTab* assistantsTab() const { return m_assistants; }
    [[nodiscard]] WebModeSitesTab* webModeSitesTab() const { return m_webModeSites; }
    [[nodiscard]] AdvancedTab* advancedTab() const { return m_advanced; }

    // Whether the program sees the keyboard and pointer outside its own windows (X11's raw
    // input), as the shell found the desktop session; true until told. Where it does not, the
    // triggers built on that show unavailable on General and Advanced, with a note that says why;
    // their stored settings stay as they are, for the sessions that can.
    void setDesktopInputSeen(bool seen);
    [[nodiscard]] bool isDesktopInputSeen() const { return m_desktopInputSeen; }

    // The per-view preference "showPreview" (default true); no control shows or changes it.
    [[nodiscard]] bool showPreview() const;

    QWidget* focusableView() override { return this; }

Q_SIGNALS:
    void selectionChanged(int tab);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void fitToCurrentTab();

    RootViewModel& m_root;
    QStackedWidget* m_tabs = nullptr;
    QButtonGroup* m_tabButtons = nullptr;
    GeneralTab* m_general = nullptr;
    ProvidersTab* m_providers = nullptr;
    CommandsTab* m_commands = nullptr;
    AssistantsTab* m_assistants = nullptr;
    WebModeSitesTab* m_webModeSites = nullptr;
    AdvancedTab* m_advanced = nullptr;
    bool m_openOnGeneral = false;
    bool m_desktopInputSeen = true;
};
