#pragma once

#include "shell/onekeytriggertracker.h"
#include "shell/screenedgetrigger.h"
#include "store/namedactions.h"

#include <QElapsedTimer>
#include <QObject>
#include <QPoint>

class ContextMenuRuns;
class GlobalInput;
class PanelPresenter;
class RootViewModel;
class SelectionCapture;
class ViewModel;
class WebModeSurface;
struct DesktopQueries;

// What each trigger does: the named actions (shortcuts, the command line, D-Bus, the launcher's
// menu), the one-key triggers, Ctrl+Shift click, the screen edges and a screenshot taken as
// context. Main thread only; captures answer through futures.
class TriggerRouter : public QObject
{
    Q_OBJECT
public:
    struct Services
    {
        RootViewModel& root;
        ViewModel& quickViewModel;
        SelectionCapture& capture;
        WebModeSurface& webMode;
        GlobalInput& input;
        PanelPresenter& panels;
        ContextMenuRuns& runs;
        const DesktopQueries& desktop;
    };

    static constexpr int repeatedQuickCommandMs = 300;

    explicit TriggerRouter(const Services& services, QObject* parent = nullptr);

    // Installs the global event monitors (Ctrl+Shift click, one-key triggers, screen edges).
    void setUpMonitors();

    // Runs the action started by this name (namedActions()) or, for a command's identifier, that
    // command on the selection. False for any other name.
    bool perform(const QString& name);
    // Runs an action: every trigger, whether it names the action or not, ends here.
    void perform(NamedAction::Id action);

    void handleSelectToAIShortcut();
    void handleQuickCommandShortcut();
    void handleTakeScreenshotShortcut();
    void copyTextFromScreenshot();
    void handleWebModeShortcut();
    void handleOneKeyTrigger(OneKeyTrigger trigger);
    void handleLeftMouseDown();
    // A Ctrl+Shift click that the desktop layer took from the program under the pointer.
    void handleChordClick();
    void handleMouseMoved(QPoint globalPosition);
    void useScreenshotAsContext(bool switchToVisionModel);
    [[nodiscard]] OneKeyTriggerTracker& oneKeyTriggerTracker() { return m_tracker; }
    [[nodiscard]] ScreenEdgeTrigger& screenEdgeTrigger() { return m_edge; }

Q_SIGNALS:
    // The "settings" action: the settings window's owner opens it.
    void settingsRequested();

private:
    // The Ctrl+Shift click's road: the selection, then the menu at the pointer.
    void showMenuForSelection();

    Services m_services;
    OneKeyTriggerTracker m_tracker;
    ScreenEdgeTrigger m_edge;
    QElapsedTimer m_lastQuickCommandShortcut;
    bool m_monitorsInstalled = false;
};
