#pragma once

#include "shell/appdelegate.h"

#include <QFuture>
#include <QObject>
#include <QPointer>

#include <memory>

class AnalyticsClient;
class CommunicationBridge;
class ClickChordGrab;
class DesktopNotifier;
class GlobalInput;
class GlobalShortcuts;
class RawInputMonitor;
class UpdateChecker;
class UpdateResultPresenter;
class InlineInsertionController;
class KeyPoster;
struct PanelDesktop;
struct PanelSheets;
class Pasteboard;
class QSystemTrayIcon;
class QuickCommandCoordinator;
class RecordedShortcuts;
class RootViewModel;
class ShellWindows;
class ShortcutFacility;
class ShortcutRegistry;
class TaskbarPresence;
class TextSelection;
class TrayMenu;
class ViewModel;
class WebModeHost;
class WebModeHostSurface;

// The shell put together over the program's long-lived core objects: the tray icon and its
// menu, the panels, the triggers, the inline insertion and the ordinary windows, wired to each
// other and to the desktop's facilities. Made once in main() after the core; the end-to-end
// tests make one too.
class QuorvelinApp : public QObject
{
    Q_OBJECT
public:
    struct Core
    {
        RootViewModel& root;
        ViewModel& quickViewModel;
        RecordedShortcuts& shortcuts;
        TextSelection& selection;
        KeyPoster& keys;
        WebModeHost& webMode;
        AnalyticsClient& analytics;
        UpdateChecker& updates;
    };

    // How long after the launch a missing tray host is told.
    static constexpr int trayHostWaitMs = 3000;

    explicit QuorvelinApp(const Core& core, QObject* parent = nullptr);
    ~QuorvelinApp() override;

    // The global key combinations (none where the desktop offers none).
    void setShortcutFacility(ShortcutFacility* facility);

    // The desktop's global shortcuts and raw input monitor, made and attached here (main() does
    // it; tests that drive the triggers themselves leave it out).
    void attachDesktop();
    [[nodiscard]] GlobalShortcuts* globalShortcuts() const { return m_globalShortcuts.get(); }
    [[nodiscard]] UpdateChecker& updateChecker() const { return m_core.updates; }
    [[nodiscard]] UpdateResultPresenter& updateResults() const { return *m_updateResults; }

    // The launch: triggers and monitors, the tray icon, the quick-command panel on screen.
    void launch();

    [[nodiscard]] AppDelegate& delegate() const { return *m_delegate; }
    [[nodiscard]] GlobalInput& input() const { return *m_input; }
    [[nodiscard]] InlineInsertionController& inlineInsertion() const { return *m_inline; }
    [[nodiscard]] QuickCommandCoordinator& coordinator() const { return *m_coordinator; }
    [[nodiscard]] CommunicationBridge& bridge() const { return *m_bridge; }
    [[nodiscard]] ShellWindows& windows() const { return *m_windows; }
    [[nodiscard]] TrayMenu& trayMenu() const { return *m_trayMenu; }
    [[nodiscard]] QSystemTrayIcon* trayIcon() const { return m_tray.get(); }
    [[nodiscard]] ShortcutRegistry* shortcutRegistry() const { return m_registry.get(); }

    // Files opened with the program: the first usable image or text file becomes the panel's
    // context.
    void openFiles(const QStringList& absolutePaths);
    // The context of opened files: the first image with text, else the first text file.
    static QFuture<AppDelegate::FileContext> readFileContext(const QStringList& absolutePaths);

private:
    // The constructor's steps, in this order.
    void makeDelegate();
    void wireQuickCommandView();
    void fillSheets();
    void makeWindows();
    void tellDesktopFailures();
    void makeTrayMenu();

    Core m_core;
    // The settings pages the run panels show as sheets; outlives every panel.
    std::unique_ptr<PanelSheets> m_sheets;
    // The desktop's clipboard (for the panels and the context menu's copy) and what the run
    // panels use of the desktop; both outlive every panel.
    std::unique_ptr<Pasteboard> m_clipboard;
    std::unique_ptr<PanelDesktop> m_panelDesktop;
    std::unique_ptr<CommunicationBridge> m_bridge;
    std::unique_ptr<QuickCommandCoordinator> m_coordinator;
    std::unique_ptr<GlobalInput> m_input;
    std::unique_ptr<DesktopNotifier> m_notifier;
    std::unique_ptr<WebModeHostSurface> m_webModeSurface;
    std::unique_ptr<InlineInsertionController> m_inline;
    std::unique_ptr<AppDelegate> m_delegate;
    std::unique_ptr<TaskbarPresence> m_taskbar;
    std::unique_ptr<ShellWindows> m_windows;
    std::unique_ptr<TrayMenu> m_trayMenu;
    std::unique_ptr<QSystemTrayIcon> m_tray;
    std::unique_ptr<ShortcutRegistry> m_registry;
    std::unique_ptr<GlobalShortcuts> m_globalShortcuts;
    std::unique_ptr<RawInputMonitor> m_rawInput;
    std::unique_ptr<ClickChordGrab> m_clickGrab;
    std::unique_ptr<UpdateResultPresenter> m_updateResults;
    bool m_launched = false;
    // The desktop's refusal of every global shortcut is told once a run, not once per name.
    bool m_toldShortcutRefusal = false;
};
