#include "shell/triggerrouter.h"

#include "app/rootviewmodel.h"
#include "app/viewmodel.h"
#include "platform/selectioncapture.h"
#include "shell/contextmenuruns.h"
#include "shell/desktopqueries.h"
#include "shell/globalinput.h"
#include "shell/panelpresenter.h"
#include "shell/webmodesurface.h"
#include "store/entities.h"
#include "store/userdefaultsstore.h"

#include <utility>

TriggerRouter::TriggerRouter(const Services& services, QObject* parent) : QObject(parent), m_services(services)
{
    connect(&m_edge, &ScreenEdgeTrigger::fired, this, [this] {
        // The pointer resting at the edge must not capture anew under a panel on screen.
        if (!m_services.panels.isQuickCommandPaneVisible())
            perform(NamedAction::Id::showQuickCommand);
    });
}

void TriggerRouter::setUpMonitors()
{
    if (m_monitorsInstalled)
        return;
    m_monitorsInstalled = true;
    GlobalInput& input = m_services.input;
    connect(&input, &GlobalInput::buttonPressed, this, [this](Qt::MouseButton button, Qt::KeyboardModifiers, qint64) {
        m_tracker.interrupt();
        // Watching the click is the road where it cannot be taken (another program holds the
        // chord, or no X server): the program under the pointer gets it as well.
        if (button == Qt::LeftButton && !m_services.input.isClickChordTaken())
            handleLeftMouseDown();
    });
    connect(&input, &GlobalInput::chordClicked, this, &TriggerRouter::handleChordClick);
    // Taken from the other programs only while its trigger is on: off, the click is theirs again.
    const auto wantChord = [this] {
        m_services.input.setClickChordWanted(m_services.root.cmdShiftClickToShowContextMenu());
    };
    connect(&m_services.root, &RootViewModel::cmdShiftClickToShowContextMenuChanged, this, wantChord);
    wantChord();
    connect(&input, &GlobalInput::keyPressed, this, [this] { m_tracker.interrupt(); });
    connect(&input, &GlobalInput::modifierPressed, this,
            [this](GlobalInput::Modifier modifier, qint64 timeMs, bool repeated) {
                if (repeated)
                    return; // auto-repeat of a held key is no new press
                if (const auto fired = m_tracker.modifierPressed(modifier, timeMs, m_services.input.heldModifiers()))
                    handleOneKeyTrigger(*fired);
            });
    connect(&input, &GlobalInput::pointerMoved, this, &TriggerRouter::handleMouseMoved);

    // The pointer is watched only at the edges whose trigger is on, from the moment it is turned
    // on; with both off, moving the pointer costs nothing.
    const auto watchEdges = [this] {
        const RootViewModel& root = m_services.root;
        m_services.input.setPointerWatch(m_edge.outerEdges(root.mouseOnLeftScreenEdgeToShowQuickCommand(),
                                                           root.mouseOnRightScreenEdgeToShowQuickCommand()));
    };
    connect(&m_services.root, &RootViewModel::mouseOnLeftScreenEdgeToShowQuickCommandChanged, this, watchEdges);
    connect(&m_services.root, &RootViewModel::mouseOnRightScreenEdgeToShowQuickCommandChanged, this, watchEdges);
    connect(&m_edge, &ScreenEdgeTrigger::screensChanged, this, watchEdges);
    watchEdges();
}

bool TriggerRouter::perform(const QString& name)
{
    const NamedAction* action = namedAction(name);
    if (!action) {
        // A command's identifier: the launcher's entry for that command runs it on the selection.
        for (Command* command : m_services.root.commands()) {
            if (uuidText(command->identifier()) == name) {
                m_services.runs.handleSelection(command, false);
                return true;
            }
        }
        return false;
    }
    perform(action->id);
    return true;
}

void TriggerRouter::perform(NamedAction::Id action)
{
    switch (action) {
    case NamedAction::Id::selectToAI:
        handleSelectToAIShortcut();
        break;
    case NamedAction::Id::quickCommand:
        handleQuickCommandShortcut();
        break;
    case NamedAction::Id::takeScreenshot:
        handleTakeScreenshotShortcut();
        break;
    case NamedAction::Id::selectToCopy:
        copyTextFromScreenshot();
        break;
    case NamedAction::Id::webMode:
        handleWebModeShortcut();
        break;
    case NamedAction::Id::standaloneWindow:
        m_services.panels.notifyBridge(CommunicationBridge::Value::showStandaloneWindow);
        break;
    case NamedAction::Id::settings:
        Q_EMIT settingsRequested();
        break;
    case NamedAction::Id::showQuickCommand:
        m_services.panels.showQuickCommandPane(std::nullopt, false);
        break;
    case NamedAction::Id::screenshotAsContext:
        useScreenshotAsContext(true);
        break;
    case NamedAction::Id::selectionMenu:
        showMenuForSelection();
        break;
    }
}

void TriggerRouter::handleSelectToAIShortcut()
{
    m_services.runs.processSelection(nullptr, false);
}

void TriggerRouter::handleQuickCommandShortcut()
{
    const bool repeated =
        m_lastQuickCommandShortcut.isValid() && m_lastQuickCommandShortcut.elapsed() < repeatedQuickCommandMs;
    m_lastQuickCommandShortcut.restart();
    if (repeated && m_services.root.repeatingQuickCommandShortcutToOpenWebMode()) {
        m_services.panels.notifyBridge(CommunicationBridge::Value::showWebMode);
        m_services.panels.closeQuickCommandPane();
        return;
    }
    if (m_services.webMode.exists() && m_services.webMode.isVisible()) {
        m_services.webMode.close();
        return;
    }
    m_services.panels.toggleQuickCommandPane();
}

void TriggerRouter::handleTakeScreenshotShortcut()
{
    m_services.panels.closeQuickCommandPane();
    useScreenshotAsContext(true);
}

void TriggerRouter::copyTextFromScreenshot()
{
    m_services.capture.copyTextFromScreenshot();
}

void TriggerRouter::handleWebModeShortcut()
{
    m_services.panels.notifyBridge(CommunicationBridge::Value::showWebMode);
}

void TriggerRouter::handleOneKeyTrigger(OneKeyTrigger trigger)
{
    // In this order: a key named in two settings runs the first. The panel and the screenshot are
    // the launcher's kind (open, never toggle; the panel stays until the screenshot is in), not the
    // shortcuts' of the same names.
    using Setting = std::optional<OneKeyTrigger> (RootViewModel::*)() const;
    static constexpr std::pair<Setting, NamedAction::Id> settings[] = {
        {&RootViewModel::contextMenuOneKeyTrigger, NamedAction::Id::selectToAI},
        {&RootViewModel::quickCommandOneKeyTrigger, NamedAction::Id::showQuickCommand},
        {&RootViewModel::takeScreenshotOneKeyTrigger, NamedAction::Id::screenshotAsContext},
        {&RootViewModel::copyTextOneKeyTrigger, NamedAction::Id::selectToCopy},
        {&RootViewModel::openWebModeOneKeyTrigger, NamedAction::Id::webMode},
    };
    const RootViewModel& root = m_services.root;
    for (const auto& [setting, action] : settings) {
        if ((root.*setting)() == trigger) {
            perform(action);
            return;
        }
    }
}

void TriggerRouter::handleLeftMouseDown()
{
    if (!m_services.root.cmdShiftClickToShowContextMenu())
        return;
    const KeyboardState keyboard = m_services.desktop.keyboardState();
    if (keyboard.capsLock || keyboard.modifiers != (Qt::ControlModifier | Qt::ShiftModifier))
        return;
    perform(NamedAction::Id::selectionMenu);
}

void TriggerRouter::handleChordClick()
{
    // The X server matched exactly Ctrl+Shift at the press; by the release the keys may be up.
    if (!m_services.root.cmdShiftClickToShowContextMenu())
        return;
    perform(NamedAction::Id::selectionMenu);
}

void TriggerRouter::showMenuForSelection()
{
    m_services.root.readProviderKeys();
    m_services.capture.selectedText(false).then(this, [this](const std::optional<QString>& text) {
        if (text)
            m_services.runs.showContextMenu(ViewModel::Context{std::nullopt, *text, std::nullopt},
                                            m_services.desktop.pointer());
    });
}

void TriggerRouter::handleMouseMoved(QPoint globalPosition)
{
    const RootViewModel& root = m_services.root;
    m_edge.pointerMoved(globalPosition, root.mouseOnLeftScreenEdgeToShowQuickCommand(),
                        root.mouseOnRightScreenEdgeToShowQuickCommand());
}

void TriggerRouter::useScreenshotAsContext(bool switchToVisionModel)
{
    m_services.capture.takeScreenshot(false).then(this, [this, switchToVisionModel](
                                                            const std::optional<SelectionCapture::Screenshot>& shot) {
        const bool taken = shot && !shot->image.isNull();
        // Only a screenshot taken needs a model that sees it.
        if (taken && switchToVisionModel) {
            if (const auto vision = m_services.root.defaultsStore().read(DefaultsKeys::lastUsedVisionModel)) {
                m_services.quickViewModel.setModel(*vision);
                m_services.root.setSelectedModel(*vision);
            }
        }
        if (taken)
            m_services.panels.showQuickCommandPane(ViewModel::Context{std::nullopt, shot->text, shot->image}, false);
        else
            m_services.panels.showQuickCommandPane(std::nullopt, false);
    });
}
