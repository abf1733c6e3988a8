#pragma once

#include "app/viewmodel.h"
#include "shell/communicationbridge.h"
#include "shell/onekeytriggertracker.h"
#include "shell/screenedgetrigger.h"
#include "shell/x11support.h"
#include "store/entities.h"

#include <QElapsedTimer>
#include <QFuture>
#include <QMenu>
#include <QObject>
#include <QPointer>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class AnalyticsClient;
class Command;
class GlobalInput;
class InlineInsertionController;
class KeyInjection;
class QMenu;
class QuickCommandCoordinator;
class QuickCommandPanel;
class RootViewModel;
class SelectionCapture;
class UserNotifier;
class WebModeSurface;

// The shell's roads from a trigger to a run: the context menu at the pointer and its run modes,
// the quick-command and web-mode panels, the one-key triggers, Ctrl+Shift click, the screen edges,
// screenshots as context, and text or files handed over from outside. Main thread only; it never
// waits: captures answer through futures, and an answer that a newer request overtook is dropped.
class AppDelegate : public QObject
{
    Q_OBJECT
public:
    struct Services
    {
        RootViewModel& root;
        ViewModel& quickViewModel;
        QuickCommandCoordinator& coordinator;
        CommunicationBridge& bridge;
        SelectionCapture& capture;
        KeyInjection& keys;
        WebModeSurface& webMode;
        InlineInsertionController& inlineInsertion;
        GlobalInput& input;
        UserNotifier& notifier;
        AnalyticsClient& analytics;
    };

    static constexpr int repeatedQuickCommandMs = 300;
    static constexpr int pasteInlineRecaptureMs = 100;

    explicit AppDelegate(const Services& services, QObject* parent = nullptr);
    ~AppDelegate() override;

    static AppDelegate& shared();

    // Where the panel's view comes from (the quick-command view once it exists).
    void setQuickCommandViewFactory(std::function<QWidget*(QWidget* parent)> factory);
    // Where the keyboard state is read when a menu item is chosen (tests pass their own).
    void setKeyboardStateQuery(std::function<KeyboardState()> query) { m_keyboardState = std::move(query); }
    // Where the pointer is (tests pass their own).
    void setPointerQuery(std::function<QPoint()> query) { m_pointer = std::move(query); }

    // Installs the global event monitors (Ctrl+Shift click, one-key triggers, screen edges).
    void setUpMonitors();

    // ---- panels
    [[nodiscard]] QuickCommandPanel* quickCommandPanel() const { return m_panel.get(); }
    // The panel made on first use.
    QuickCommandPanel& ensureQuickCommandPanel();
    void showQuickCommandPane(const std::optional<ViewModel::Context>& context, bool launch);
    void toggleQuickCommandPane();
    void closeQuickCommandPane();
    void showWebModePanel(bool showOnly);
    void notifyBridge(CommunicationBridge::Value value);

    // ---- context menu and runs
    void handleSelection(Command* command, bool pasteInline);
    void processSelection(Command* command, bool pasteInline);
    void showContextMenu(const ViewModel::Context& context, QPoint globalPosition);
    // The menu of a context (owned by the caller).
    QMenu* makeContextMenu(const ViewModel::Context& context, QWidget* parent = nullptr);
    [[nodiscard]] QMenu* openContextMenu() const { return m_contextMenu.data(); }
    void copyContextToPasteboard(const ViewModel::Context& context);
    void runCommand(Command* command, const ViewModel::Context& context, bool pasteInline);
    void insertAfterSelectionOrRun(const ViewModel::Context& context, Command* command);
    void runCommandInQuickCommandPane(Command* command, const ViewModel::Context& context);

    // ---- triggers
    void handleSelectToAIShortcut();
    void handleQuickCommandShortcut();
    void handleTakeScreenshotShortcut();
    void copyTextFromScreenshot();
    void handleWebModeShortcut();
    void handleOneKeyTrigger(OneKeyTrigger trigger);
    void handleLeftMouseDown();
    void handleMouseMoved(QPoint globalPosition);
    void useScreenshotAsContext(bool switchToVisionModel);
    [[nodiscard]] OneKeyTriggerTracker& oneKeyTriggerTracker() { return m_tracker; }
    [[nodiscard]] ScreenEdgeTrigger& screenEdgeTrigger() { return m_edge; }

    // ---- from outside: the Services entry, opened files, named actions
    void sendTextToAI(const QString& text, bool wasCut = false);
    // Files opened with the program: their context (see setFileContextReader) opens the panel.
    void handleOpenFiles(const QStringList& absolutePaths);
    // Turns opened files into a context, or a problem to tell the user.
    struct FileContext
    {
        std::optional<ViewModel::Context> context;
        std::optional<QString> problem;
    };
    void setFileContextReader(std::function<QFuture<FileContext>(const QStringList&)> reader)
    {
        m_fileContextReader = std::move(reader);
    }
    // Runs a named action ("selectToAI", "quickCommand", "takeScreenshot", "selectToCopy",
    // "webMode"); false for a name it does not know.
    bool performAction(const QString& name);
    // The actions the desktop's launcher menu offers (as "quorvelin --action NAME").
    static QStringList actionNames();

Q_SIGNALS:
    // The context menu was put on screen.
    void contextMenuShown(QMenu* menu);
    void quickCommandPaneShown();
    // Asks for a new standalone run window, for the window's owner.
    void standaloneWindowRequested();

private:
    void presentQuickCommandPane();
    void applyPanelFallbackInput();
    [[nodiscard]] QPoint pointer() const;
    [[nodiscard]] bool isLive(const QPointer<Command>& command) const;

    Services m_services;
    std::unique_ptr<QuickCommandPanel> m_panel;
    std::function<QWidget*(QWidget*)> m_viewFactory;
    std::function<KeyboardState()> m_keyboardState;
    std::function<QPoint()> m_pointer;
    std::function<QFuture<FileContext>(const QStringList&)> m_fileContextReader;
    OneKeyTriggerTracker m_tracker;
    ScreenEdgeTrigger m_edge;
    QElapsedTimer m_lastQuickCommandShortcut;
    QPointer<QMenu> m_contextMenu;
    quint64 m_showSerial = 0;
    quint64 m_webModeSerial = 0;
    bool m_monitorsInstalled = false;
};
