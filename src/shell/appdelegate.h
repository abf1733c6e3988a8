#pragma once

#include "app/viewmodel.h"
#include "shell/communicationbridge.h"
#include "shell/contextmenuruns.h"
#include "shell/desktopqueries.h"
#include "shell/externalrequests.h"
#include "shell/panelpresenter.h"
#include "shell/triggerrouter.h"

#include <QObject>
#include <QStringList>

#include <functional>
#include <optional>

class AnalyticsClient;
class ClipboardAccess;
class Command;
class GlobalInput;
class InlineInsertionController;
class KeyInjection;
class QuickCommandCoordinator;
class QuickCommandPanel;
class RootViewModel;
class SelectionCapture;
class UserNotifier;
class WebModeSurface;

// The shell's entry for the application: it puts together the roads from a trigger to a run and
// answers the calls the application makes at launch, from the tray and from outside. Each role
// lives in a class of its own that takes only what it uses: the panels (panels()), the context
// menu and its runs (runs()), the triggers (triggers()) and the requests from outside
// (requests()). Main thread only.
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
        ClipboardAccess& clipboard;
        WebModeSurface& webMode;
        InlineInsertionController& inlineInsertion;
        GlobalInput& input;
        UserNotifier& notifier;
        AnalyticsClient& analytics;
    };
    using FileContext = ExternalRequests::FileContext;

    explicit AppDelegate(const Services& services, QObject* parent = nullptr);
    ~AppDelegate() override;

    [[nodiscard]] PanelPresenter& panels() { return m_panels; }
    [[nodiscard]] ContextMenuRuns& runs() { return m_runs; }
    [[nodiscard]] TriggerRouter& triggers() { return m_triggers; }
    [[nodiscard]] ExternalRequests& requests() { return m_requests; }

    // Where the panel's view comes from (the quick-command view once it exists).
    void setQuickCommandViewFactory(std::function<QWidget*(QWidget* parent)> factory);
    // Where opened files are read (see handleOpenFiles).
    void setFileContextReader(std::function<QFuture<FileContext>(const QStringList&)> reader);
    // Where the keyboard state is read when a menu item is chosen (tests pass their own).
    void setKeyboardStateQuery(std::function<KeyboardState()> query) { m_desktop.keyboardState = std::move(query); }
    // Where the pointer is (tests pass their own).
    void setPointerQuery(std::function<QPoint()> query) { m_desktop.pointer = std::move(query); }

    // ---- what the application calls
    // Installs the global event monitors (Ctrl+Shift click, one-key triggers, screen edges).
    void setUpMonitors();
    // A command's shortcut or the tray's command item: the command on the selection.
    void handleSelection(Command* command, bool pasteInline);
    [[nodiscard]] QuickCommandPanel* quickCommandPanel() const { return m_panels.quickCommandPanel(); }
    void showQuickCommandPane(const std::optional<ViewModel::Context>& context, bool launch);
    void showWebModePanel(bool showOnly);
    void notifyBridge(CommunicationBridge::Value value);
    void useScreenshotAsContext(bool switchToVisionModel);
    void copyTextFromScreenshot();
    // The Services entry and opened files (see ExternalRequests); named actions are the
    // triggers' (TriggerRouter::perform).
    void sendTextToAI(const QString& text, bool wasCut = false);
    void handleOpenFiles(const QStringList& absolutePaths);

Q_SIGNALS:
    // Asks for a new standalone run window, for the window's owner.
    void standaloneWindowRequested();

private:
    DesktopQueries m_desktop;
    PanelPresenter m_panels;
    ContextMenuRuns m_runs;
    TriggerRouter m_triggers;
    ExternalRequests m_requests;
};
