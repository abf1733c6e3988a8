#include "shell/appdelegate.h"

#include "app/analytics.h"
#include "app/rootviewmodel.h"
#include "panels/quickcommandcoordinator.h"
#include "platform/pasteboard.h"
#include "shell/contextmenu.h"
#include "shell/globalinput.h"
#include "shell/inlineinsertioncontroller.h"
#include "shell/quickcommandpanel.h"
#include "shell/shelllog.h"
#include "shell/shellports.h"
#include "store/entities.h"
#include "store/recordedshortcuts.h"
#include "store/sharedinstance.h"
#include "store/userdefaultsstore.h"
#include "themes/displaytext.h"
#include "themes/symbols.h"

#include <QCursor>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidgetAction>

namespace {

// What the panel shows until the quick-command view is put in.
QWidget* placeholderView(QWidget* parent, QuickCommandCoordinator& coordinator, ViewModel& viewModel)
{
    auto* view = new QWidget(parent);
    view->setObjectName(QStringLiteral("QuickCommandPlaceholder"));
    auto* layout = new QVBoxLayout(view);
    auto* input = new QLabel(view);
    input->setObjectName(QStringLiteral("input"));
    input->setTextFormat(Qt::PlainText);
    input->setWordWrap(true);
    auto* answer = new QLabel(view);
    answer->setObjectName(QStringLiteral("answer"));
    answer->setTextFormat(Qt::PlainText);
    answer->setWordWrap(true);
    answer->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(input);
    layout->addWidget(answer, 1);
    const auto showInput = [input, &coordinator] {
        const auto context = coordinator.input();
        input->setText(context ? context->text : QString());
    };
    const auto showAnswer = [answer, &viewModel] { answer->setText(viewModel.aiResult().value_or(QString())); };
    QObject::connect(&coordinator, &QuickCommandCoordinator::inputChanged, view, showInput);
    QObject::connect(&viewModel, &ViewModel::aiResultChanged, view, showAnswer);
    showInput();
    showAnswer();
    return view;
}

bool isWayland()
{
    return QGuiApplication::platformName() == QStringLiteral("wayland");
}

} // namespace

AppDelegate::AppDelegate(const Services& services, QObject* parent) : QObject(parent), m_services(services)
{
    m_keyboardState = [] { return currentKeyboardState(); };
    m_pointer = [] { return QCursor::pos(); };
    connect(&m_edge, &ScreenEdgeTrigger::fired, this, [this] {
        if (!m_panel || !m_panel->isVisible())
            showQuickCommandPane(std::nullopt, false);
    });
    connect(&m_services.bridge, &CommunicationBridge::showWebModeValueChanged, this,
            [this] { showWebModePanel(false); });
    connect(&m_services.bridge, &CommunicationBridge::showStandaloneWindowValueChanged, this,
            &AppDelegate::standaloneWindowRequested);
}

AppDelegate::~AppDelegate()
{
    delete m_contextMenu.data();
}

AppDelegate& AppDelegate::shared()
{
    return SharedInstance<AppDelegate>::get();
}

void AppDelegate::setQuickCommandViewFactory(std::function<QWidget*(QWidget*)> factory)
{
    m_viewFactory = std::move(factory);
    if (m_panel)
        m_panel->setContent(m_viewFactory
                                ? m_viewFactory(m_panel.get())
                                : placeholderView(m_panel.get(), m_services.coordinator, m_services.quickViewModel));
}

QPoint AppDelegate::pointer() const
{
    return m_pointer();
}

void AppDelegate::setUpMonitors()
{
    if (m_monitorsInstalled)
        return;
    m_monitorsInstalled = true;
    GlobalInput& input = m_services.input;
    connect(&input, &GlobalInput::buttonPressed, this, [this](Qt::MouseButton button, Qt::KeyboardModifiers, qint64) {
        m_tracker.interrupt();
        if (button == Qt::LeftButton)
            handleLeftMouseDown();
    });
    connect(&input, &GlobalInput::keyPressed, this, [this] { m_tracker.interrupt(); });
    connect(&input, &GlobalInput::modifierPressed, this,
            [this](GlobalInput::Modifier modifier, qint64 timeMs, bool repeated) {
                if (repeated)
                    return; // auto-repeat of a held key is no new press
                if (const auto fired = m_tracker.modifierPressed(modifier, timeMs, m_services.input.heldModifiers()))
                    handleOneKeyTrigger(*fired);
            });
    connect(&input, &GlobalInput::pointerMoved, this, &AppDelegate::handleMouseMoved);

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

// ---- panels

QuickCommandPanel& AppDelegate::ensureQuickCommandPanel()
{
    if (!m_panel) {
        m_panel = std::make_unique<QuickCommandPanel>(m_services.root.defaultsStore());
        m_panel->setContent(m_viewFactory
                                ? m_viewFactory(m_panel.get())
                                : placeholderView(m_panel.get(), m_services.coordinator, m_services.quickViewModel));
    }
    return *m_panel;
}

void AppDelegate::applyPanelFallbackInput()
{
    ViewModel& viewModel = m_services.quickViewModel;
    if (viewModel.aiResult()) {
        // The previous conversation shows again, as it was.
        m_services.coordinator.setInput(viewModel.context());
        return;
    }
    m_services.coordinator.setInput(std::nullopt);
    viewModel.reset();
}

void AppDelegate::presentQuickCommandPane()
{
    ensureQuickCommandPanel().present();
    m_services.coordinator.setMovePointerToTextField(true);
    Q_EMIT quickCommandPaneShown();
}

void AppDelegate::showQuickCommandPane(const std::optional<ViewModel::Context>& context, bool launch)
{
    // A newer request overtakes one whose capture has not answered yet.
    const quint64 serial = ++m_showSerial;
    // The panel shown at start reads no key: the first trigger does.
    if (!launch)
        m_services.root.readProviderKeys();
    if (context) {
        m_services.coordinator.setInput(context);
        m_services.quickViewModel.reset();
        presentQuickCommandPane();
        return;
    }
    if (launch) {
        applyPanelFallbackInput();
        presentQuickCommandPane();
        return;
    }
    // The selection is read before the panel takes the focus from the program that holds it.
    m_services.capture.selectedText(true).then(this, [this, serial](const std::optional<QString>& text) {
        if (serial != m_showSerial)
            return;
        if (text) {
            m_services.coordinator.setInput(ViewModel::Context{std::nullopt, *text, std::nullopt});
            m_services.quickViewModel.reset();
        } else {
            applyPanelFallbackInput();
        }
        presentQuickCommandPane();
    });
}

void AppDelegate::toggleQuickCommandPane()
{
    if (m_panel && m_panel->isVisible())
        closeQuickCommandPane();
    else
        showQuickCommandPane(std::nullopt, false);
}

void AppDelegate::closeQuickCommandPane()
{
    ++m_showSerial; // a show still waiting for its capture is off
    if (m_panel)
        m_panel->hide();
}

void AppDelegate::showWebModePanel(bool showOnly)
{
    m_services.analytics.send(QStringLiteral("webModeOpen"), {});
    const quint64 serial = ++m_webModeSerial;
    WebModeSurface& webMode = m_services.webMode;
    if (showOnly || !webMode.exists()) {
        webMode.show();
        return;
    }
    // Captured before the panel is raised: once it has the focus, a copy would copy from it.
    m_services.capture.selectedText(true).then(this, [this, serial](const std::optional<QString>& text) {
        if (serial != m_webModeSerial)
            return;
        if (text)
            m_services.webMode.setSelectedText(*text);
        m_services.webMode.show();
    });
}

void AppDelegate::notifyBridge(CommunicationBridge::Value value)
{
    m_services.bridge.notify(value);
}

// ---- context menu and runs

bool AppDelegate::isLive(const QPointer<Command>& command) const
{
    // A deleted command lingers until the event loop removes it: it is gone once it left the list.
    return command && m_services.root.commands().contains(command.data());
}

void AppDelegate::handleSelection(Command* command, bool pasteInline)
{
    QPointer<Command> guarded(command);
    const bool hadCommand = command != nullptr;
    QTimer::singleShot(0, this, [this, guarded, hadCommand, pasteInline] {
        if (hadCommand && !isLive(guarded))
            return; // deleted meanwhile
        processSelection(guarded.data(), pasteInline);
    });
}

void AppDelegate::processSelection(Command* command, bool pasteInline)
{
    // The key of the run this leads to is read while the selection is captured.
    m_services.root.readProviderKeys();
    QPointer<Command> guarded(command);
    const bool hadCommand = command != nullptr;
    const auto proceed = [this, guarded, hadCommand, pasteInline](const ViewModel::Context& context) {
        if (hadCommand) {
            if (isLive(guarded))
                runCommand(guarded.data(), context, pasteInline);
            return;
        }
        showContextMenu(context, pointer());
    };
    m_services.capture.selectedText(hadCommand).then(this, [this, proceed](const std::optional<QString>& text) {
        if (text) {
            proceed(ViewModel::Context{std::nullopt, *text, std::nullopt});
            return;
        }
        // Nothing selected anywhere: the user shows what to work on with a screenshot.
        m_services.capture.takeScreenshot(false).then(
            this, [proceed](const std::optional<TextSelection::Screenshot>& shot) {
                if (!shot || shot->image.isNull())
                    return; // cancelled
                proceed(ViewModel::Context{std::nullopt, shot->text, shot->image});
            });
    });
}

QMenu* AppDelegate::makeContextMenu(const ViewModel::Context& context, QWidget* parent)
{
    auto* menu = new TypeAheadMenu(parent);
    menu->setObjectName(QStringLiteral("ContextMenu"));
    menu->setToolTipsVisible(true);
    QAction* copy = menu->addAction(symbolIcon(QStringLiteral("doc.on.clipboard")), tr("Copy"));
    connect(copy, &QAction::triggered, this, [this, context] { copyContextToPasteboard(context); });
    QAction* quick =
        menu->addAction(symbolIcon(QStringLiteral("rectangle.and.pencil.and.ellipsis")), tr("Quick command"));
    connect(quick, &QAction::triggered, this, [this, context] { showQuickCommandPane(context, false); });
    QMenu* tips = menu->addMenu(symbolIcon(QStringLiteral("lightbulb")), tr("Tips"));
    auto* hint = new QWidgetAction(tips);
    hint->setDefaultWidget(new ContextMenuHintView);
    tips->addAction(hint);
    menu->addSeparator();
    for (Command* command : m_services.root.visibleCommands()) {
        QAction* item = menu->addAction(symbolIcon(command->icon().value_or(QString())),
                                        plainMenuText(command->title().value_or(QString())));
        QPointer<Command> guarded(command);
        connect(item, &QAction::triggered, this, [this, guarded, context] {
            if (isLive(guarded))
                runCommand(guarded.data(), context, false);
        });
    }
    return menu;
}

void AppDelegate::showContextMenu(const ViewModel::Context& context, QPoint globalPosition)
{
    // Without a way to place a menu at the pointer, the panel takes the selection instead.
    if (isWayland()) {
        showQuickCommandPane(context, false);
        return;
    }
    if (m_contextMenu) {
        m_contextMenu->close();
        m_contextMenu->deleteLater();
    }
    QMenu* menu = makeContextMenu(context);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    connect(menu, &QMenu::aboutToHide, menu, [menu] {
        // The chosen action runs after the menu hides.
        QTimer::singleShot(0, menu, [menu] { menu->deleteLater(); });
    });
    m_contextMenu = menu;
    menu->popup(globalPosition);
    Q_EMIT contextMenuShown(menu);
}

void AppDelegate::copyContextToPasteboard(const ViewModel::Context& context)
{
    // No text (a screenshot without any) leaves the clipboard as it is.
    if (context.text.isEmpty())
        return;
    writePasteboardText(context.text);
}

void AppDelegate::runCommand(Command* command, const ViewModel::Context& context, bool pasteInline)
{
    if (!command)
        return;
    if (pasteInline && !context.image) {
        // The caret goes behind the selection; a second look tells an editable field (the
        // selection collapsed) from text that stays selected.
        m_services.keys.postKey(VirtualKey::rightArrow, Qt::NoModifier);
        QPointer<Command> guarded(command);
        QTimer::singleShot(pasteInlineRecaptureMs, this, [this, guarded, context] {
            if (isLive(guarded))
                insertAfterSelectionOrRun(context, guarded.data());
        });
        return;
    }
    const KeyboardState keyboard = m_keyboardState();
    if (!keyboard.capsLock && keyboard.modifiers == Qt::ShiftModifier) {
        m_services.inlineInsertion.start(InlineInsertionController::Mode::replacing, context, command, true);
        return;
    }
    if (!keyboard.capsLock && keyboard.modifiers == Qt::AltModifier) {
        m_services.inlineInsertion.start(InlineInsertionController::Mode::insertAfter, context, command, true);
        return;
    }
    runCommandInQuickCommandPane(command, context);
}

void AppDelegate::insertAfterSelectionOrRun(const ViewModel::Context& context, Command* command)
{
    QPointer<Command> guarded(command);
    m_services.capture.selectedText(false).then(this, [this, guarded, context](const std::optional<QString>& text) {
        if (!isLive(guarded))
            return;
        if (!text || text->isEmpty()) {
            m_services.inlineInsertion.start(InlineInsertionController::Mode::insertAfter, context, guarded.data(),
                                             false);
            return;
        }
        runCommandInQuickCommandPane(guarded.data(), context);
    });
}

void AppDelegate::runCommandInQuickCommandPane(Command* command, const ViewModel::Context& context)
{
    m_services.root.setLastUsedCommand(command);
    m_services.quickViewModel.setSelectedCommand(command);
    showQuickCommandPane(context, false);
    m_services.quickViewModel.setContext(context, true);
}

// ---- triggers

void AppDelegate::handleSelectToAIShortcut()
{
    processSelection(nullptr, false);
}

void AppDelegate::handleQuickCommandShortcut()
{
    const bool repeated =
        m_lastQuickCommandShortcut.isValid() && m_lastQuickCommandShortcut.elapsed() < repeatedQuickCommandMs;
    m_lastQuickCommandShortcut.restart();
    if (repeated && m_services.root.repeatingQuickCommandShortcutToOpenWebMode()) {
        notifyBridge(CommunicationBridge::Value::showWebMode);
        closeQuickCommandPane();
        return;
    }
    if (m_services.webMode.exists() && m_services.webMode.isVisible()) {
        m_services.webMode.close();
        return;
    }
    toggleQuickCommandPane();
}

void AppDelegate::handleTakeScreenshotShortcut()
{
    closeQuickCommandPane();
    useScreenshotAsContext(true);
}

void AppDelegate::copyTextFromScreenshot()
{
    m_services.capture.copyTextFromScreenshot();
}

void AppDelegate::handleWebModeShortcut()
{
    notifyBridge(CommunicationBridge::Value::showWebMode);
}

void AppDelegate::handleOneKeyTrigger(OneKeyTrigger trigger)
{
    const RootViewModel& root = m_services.root;
    if (root.contextMenuOneKeyTrigger() == trigger)
        handleSelection(nullptr, false);
    else if (root.quickCommandOneKeyTrigger() == trigger)
        showQuickCommandPane(std::nullopt, false);
    else if (root.takeScreenshotOneKeyTrigger() == trigger)
        useScreenshotAsContext(true);
    else if (root.copyTextOneKeyTrigger() == trigger)
        copyTextFromScreenshot();
    else if (root.openWebModeOneKeyTrigger() == trigger)
        notifyBridge(CommunicationBridge::Value::showWebMode);
}

void AppDelegate::handleLeftMouseDown()
{
    if (!m_services.root.cmdShiftClickToShowContextMenu())
        return;
    const KeyboardState keyboard = m_keyboardState();
    if (keyboard.capsLock || keyboard.modifiers != (Qt::ControlModifier | Qt::ShiftModifier))
        return;
    m_services.root.readProviderKeys();
    m_services.capture.selectedText(false).then(this, [this](const std::optional<QString>& text) {
        if (text)
            showContextMenu(ViewModel::Context{std::nullopt, *text, std::nullopt}, pointer());
    });
}

void AppDelegate::handleMouseMoved(QPoint globalPosition)
{
    const RootViewModel& root = m_services.root;
    m_edge.pointerMoved(globalPosition, root.mouseOnLeftScreenEdgeToShowQuickCommand(),
                        root.mouseOnRightScreenEdgeToShowQuickCommand());
}

void AppDelegate::useScreenshotAsContext(bool switchToVisionModel)
{
    m_services.capture.takeScreenshot(false).then(
        this, [this, switchToVisionModel](const std::optional<TextSelection::Screenshot>& shot) {
            const bool taken = shot && !shot->image.isNull();
            // Only a screenshot taken needs a model that sees it.
            if (taken && switchToVisionModel) {
                if (const auto vision = m_services.root.defaultsStore().read(DefaultsKeys::lastUsedVisionModel)) {
                    m_services.quickViewModel.setModel(*vision);
                    m_services.root.setSelectedModel(*vision);
                }
            }
            if (taken)
                showQuickCommandPane(ViewModel::Context{std::nullopt, shot->text, shot->image}, false);
            else
                showQuickCommandPane(std::nullopt, false);
        });
}

// ---- from outside

void AppDelegate::sendTextToAI(const QString& text, bool wasCut)
{
    if (wasCut)
        m_services.notifier.notify(tr("Quorvelin"), tr("The text was too long and only its beginning was taken."));
    qCDebug(lcShell) << "text received from outside," << text.size() << "characters";
    showQuickCommandPane(ViewModel::Context{QUuid::createUuid(), text, std::nullopt}, false);
}

void AppDelegate::handleOpenFiles(const QStringList& absolutePaths)
{
    if (absolutePaths.isEmpty() || !m_fileContextReader)
        return;
    qCDebug(lcShell) << "files opened:" << absolutePaths.size();
    m_fileContextReader(absolutePaths).then(this, [this](const FileContext& result) {
        if (result.problem)
            m_services.notifier.notify(tr("Quorvelin could not open the file"), *result.problem);
        if (result.context)
            showQuickCommandPane(result.context, false);
    });
}

QStringList AppDelegate::actionNames()
{
    return RecordedShortcuts::actionNames();
}

bool AppDelegate::performAction(const QString& name)
{
    if (name == RecordedShortcuts::selectToAI)
        handleSelectToAIShortcut();
    else if (name == RecordedShortcuts::quickCommand)
        handleQuickCommandShortcut();
    else if (name == RecordedShortcuts::takeScreenshot)
        handleTakeScreenshotShortcut();
    else if (name == RecordedShortcuts::selectToCopy)
        copyTextFromScreenshot();
    else if (name == RecordedShortcuts::webMode)
        handleWebModeShortcut();
    else if (name == QLatin1String("showQuickCommand"))
        showQuickCommandPane(std::nullopt, false); // opens, captures afresh; never toggles
    else if (name == QLatin1String("screenshotAsContext"))
        useScreenshotAsContext(true); // the panel stays as it is until the screenshot is in
    else
        return false;
    return true;
}
