/*
 * Builds the standalone run window around one ViewModel, either handed over from a moved run or
 * made here, and keeps the widgets in step with it through its signals. The constructor wires the
 * toolbar, the stacked conversation and empty pages, the footer, the palette, the alerts and the
 * drop target. The first show runs handleAppear, which selects the command, schedules the initial
 * input and builds the palette actions. An event filter on the hosting window cancels a streaming
 * run when that window closes, and a screenshot hides the window until the ViewModel reports that
 * the screenshot ended.
 */
#include "panels/contentview.h"

#include "app/rootviewmodel.h"
#include "panels/commandmenu.h"
#include "panels/dropcontext.h"
#include "panels/emptyviews.h"
#include "panels/erroralert.h"
#include "panels/footerview.h"
#include "panels/paneldesktop.h"
#include "panels/panelsheets.h"
#include "panels/panelslog.h"
#include "panels/responseview.h"
#include "panels/whenready.h"
#include "store/entities.h"
#include "themes/displaytext.h"
#include "themes/symbols.h"

#include <QDialog>
#include <QEvent>
#include <QMenu>
#include <QShortcut>
#include <QStackedWidget>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <utility>

namespace {

// A name no symbol has: the menu then draws the table's visible fallback, never an empty label.
const QString noCommandSymbol = QStringLiteral("quorvelin.no-command");

} // namespace

ContentView::ContentView(RootViewModel& root, const PanelSheets& sheets, const PanelDesktop& desktop,
                         std::shared_ptr<ViewModel> viewModel, Command* initialCommand,
                         std::optional<QString> initialInput, QWidget* parent)
    : QWidget(parent), m_root(root), m_sheets(sheets), m_desktop(desktop), m_viewModel(std::move(viewModel)),
      m_initialCommand(initialCommand), m_initialInput(std::move(initialInput)), m_flags(this),
      m_pasteKeys(PasteKeys::through(desktop.keys)), m_recognize(desktop.recognize)
{
    // This must be read before a fresh ViewModel replaces the null one; handleAppear uses it to
    // decide whether to keep the run's command and model.
    m_movedRun = m_viewModel != nullptr;
    if (!m_viewModel)
        m_viewModel = std::make_shared<ViewModel>(m_root);
    setObjectName(QStringLiteral("contentView"));
    setMinimumWidth(minimumWindowWidth);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    m_toolBar = new QToolBar(this);
    m_toolBar->setObjectName(QStringLiteral("contentToolBar"));
    m_toolBar->setMovable(false);
    m_toolBar->setFloatable(false);
    auto* spacer = new QWidget(m_toolBar);
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    m_toolBar->addWidget(spacer);
    QAction* screenshot = m_toolBar->addAction(symbolIcon(QStringLiteral("camera.fill")), tr("Select text"));
    screenshot->setObjectName(QStringLiteral("screenshotAction"));
    screenshot->setToolTip(tr("Select text"));
    connect(screenshot, &QAction::triggered, this, &ContentView::useScreenshotAsContext);
    // The short label leaves out where the text comes from; a screen reader says it.
    if (QWidget* screenshotButton = m_toolBar->widgetForAction(screenshot))
        screenshotButton->setAccessibleName(tr("Select text from a screenshot"));
    // The menu stays empty until it opens; aboutToShow rebuilds it from the root's visible
    // commands, so edits and deletions made in the meantime show up.
    m_commandMenu = new QMenu(this);
    m_commandMenu->setObjectName(QStringLiteral("commandMenu"));
    m_commandButton = new QToolButton(m_toolBar);
    m_commandButton->setObjectName(QStringLiteral("commandMenuButton"));
    m_commandButton->setPopupMode(QToolButton::InstantPopup);
    m_commandButton->setMenu(m_commandMenu);
    m_commandButton->setAutoRaise(true);
    m_toolBar->addWidget(m_commandButton);
    connect(m_commandMenu, &QMenu::aboutToShow, this, &ContentView::rebuildCommandMenu);
    layout->addWidget(m_toolBar);

    m_content = new QStackedWidget(this);
    m_response = new ResponseView(m_root, *m_viewModel, m_desktop.clipboard, m_content);
    // Seeded with the current context so that a moved run shows its context at once; later changes
    // arrive through contextChanged.
    m_response->setInput(m_viewModel->context());
    // The context editor edits the run's context.
    connect(m_response, &ResponseView::inputEdited, this,
            [this](const std::optional<ViewModel::Context>& input) { m_viewModel->setContext(input, false); });
    m_empty = new NoInputEmptyView(m_content);
    m_content->addWidget(m_response);
    m_content->addWidget(m_empty);
    layout->addWidget(m_content, 1);

    // The footer's input callback checks this QPointer, so it does nothing if the ViewModel has
    // been destroyed by the time it runs.
    QPointer<ViewModel> vm(m_viewModel.get());
    m_footer = new FooterView(
        FooterView::Mode::standaloneWindow, m_root, *m_viewModel, m_flags, m_sheets, m_desktop.clipboard,
        [vm](const std::optional<ViewModel::Context>& input) {
            if (vm)
                vm->setContext(input, false);
        },
        this);
    layout->addWidget(m_footer);

    m_palette = new ActionsViewModifier(this, m_root, m_flags);
    // This alert follows the ViewModel's errors; m_messages is a separate alert that only this
    // view sets, for drop problems.
    new ErrorAlert(*m_viewModel, this);
    m_messages = new ErrorAlert(this);
    // DropTarget is parented to this view and installs itself as its event filter, so no member
    // has to hold it.
    auto* drops = new DropTarget(this);
    connect(drops, &DropTarget::dropped, this, &ContentView::handleDrop);

    // The palette's search field keeps its own Escape ahead of this one.
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(escape, &QShortcut::activated, this, &ContentView::handleEscape);

    // A new answer or an error can each change which page the stack should show.
    connect(m_viewModel.get(), &ViewModel::aiResultChanged, this, &ContentView::updateContent);
    // After the conversation has taken the error in (it was connected first).
    connect(m_viewModel.get(), &ViewModel::errorChanged, this, &ContentView::updateContent);
    // The editor gets the new input first, then the page choice is made again, because that choice
    // also depends on whether a context exists.
    connect(m_viewModel.get(), &ViewModel::contextChanged, this, [this] {
        m_response->setInput(m_viewModel->context());
        updateContent();
    });
    connect(m_viewModel.get(), &ViewModel::selectedCommandChanged, this, &ContentView::updateTitleAndMenuLabel);
    connect(m_viewModel.get(), &ViewModel::apiKeyRequiredChanged, this, &ContentView::presentProvidersSheet);
    // Activation focuses this view and then tells the shell, which may raise the window.
    connect(m_viewModel.get(), &ViewModel::activationRequested, this, [this] {
        focus();
        Q_EMIT screenshotTaken();
    });
    connect(m_viewModel.get(), &ViewModel::screenshotEnded, this, &ContentView::returnFromScreenshot);
    // Both updates run once here because no signal has yet reported the state the ViewModel
    // already has, for example a moved run's answer or command.
    updateContent();
    updateTitleAndMenuLabel();
}

ContentView::~ContentView()
{
    // Destroying the view also cancels a run that is still streaming, whether or not the window's
    // Close went through the filter.
    stopRun();
}

bool ContentView::showsConversation() const
{
    // The stack holds only these two pages, so a false result means the empty page is showing.
    return m_content->currentWidget() == m_response;
}

void ContentView::updateContent()
{
    // A run that failed before any text came leaves only its "..." behind, which the
    // conversation does not show: that alone is nothing to show.
    const bool answer =
        m_viewModel->aiResult() && (m_response->shownAnswer().has_value() || !m_response->historyEntries().isEmpty());
    const bool conversation = answer || m_viewModel->context();
    if (conversation)
        m_content->setCurrentWidget(m_response);
    else
        m_content->setCurrentWidget(m_empty);
}

void ContentView::updateTitleAndMenuLabel()
{
    const CommandProtocol* command = m_viewModel->selectedCommand();
    const QString title = command ? command->title().value_or(QString()) : QString();
    setWindowTitle(title);
    // When the view sits inside another window, that window's title is set too, because a child
    // widget's own title does not label its window.
    if (window() != this)
        window()->setWindowTitle(title);
    const QString icon = command ? command->icon().value_or(QString()) : QString();
    // An empty icon name falls back to noCommandSymbol, so the button never ends up without an
    // icon.
    m_commandButton->setIcon(symbolIcon(icon.isEmpty() ? noCommandSymbol : icon));
    m_commandButton->setToolTip(title);
    // With a title "Summarize" the button is read as "Commands, selected: Summarize"; without a
    // title it is read as just "Commands".
    m_commandButton->setAccessibleName(title.isEmpty() ? tr("Commands") : tr("Commands, selected: %1").arg(title));
    m_palette->update();
}

void ContentView::rebuildCommandMenu()
{
    // Clearing first keeps the actions of earlier openings, and their callbacks, from piling up.
    m_commandMenu->clear();
    addCommandActions(*m_commandMenu, m_root.visibleCommands(), [this](Command* command) { runCommand(command); });
    m_commandMenu->addSeparator();
}

void ContentView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The view can end up in another window between shows. The filter then moves from the old
    // window to the new one, is never installed on the view itself, and the current title is
    // copied over.
    if (window() != m_watchedWindow) {
        if (m_watchedWindow)
            m_watchedWindow->removeEventFilter(this);
        m_watchedWindow = window();
        if (m_watchedWindow != this)
            m_watchedWindow->installEventFilter(this);
        window()->setWindowTitle(windowTitle());
    }
    // handleAppear runs only on the first show, so showing the window again, for example after a
    // screenshot, neither selects the command again nor resends the input.
    if (!m_appeared) {
        m_appeared = true;
        handleAppear();
    }
}

bool ContentView::eventFilter(QObject* watched, QEvent* event)
{
    // The window closes: its run ends with it, so no answer streams on into a window nobody sees.
    if (watched == m_watchedWindow && event->type() == QEvent::Close)
        stopRun();
    // The Close event is never consumed here; it still reaches the window.
    return QWidget::eventFilter(watched, event);
}

void ContentView::stopRun()
{
    // Only a run that is thinking is cancelled, so closing an idle window changes nothing.
    if (m_viewModel && m_viewModel->isThinking()) {
        qCDebug(lcPanels) << "run window closed while streaming: stopping the stream";
        m_viewModel->cancel();
    }
}

void ContentView::handleAppear()
{
    // A run moved here from the quick-command panel keeps its command and its model.
    if (!m_movedRun || !m_viewModel->selectedCommand()) {
        const QString keptModel = m_viewModel->model();
        m_viewModel->setSelectedCommand(m_initialCommand);
        if (m_movedRun)
            m_viewModel->setModel(keptModel);
    }
    // The input is set on a later event-loop turn with `true`, so it runs as soon as it lands; the
    // QPointer makes the call do nothing if the ViewModel has gone by then.
    if (m_initialInput) {
        const ViewModel::Context context{std::nullopt, *m_initialInput, std::nullopt};
        QPointer<ViewModel> vm(m_viewModel.get());
        QTimer::singleShot(0, m_viewModel.get(), [vm, context] {
            if (vm)
                vm->setContext(context, true);
        });
    }
    // The actions are built after the command has been chosen and stored, so actions() returns the
    // same list the palette shows.
    m_actions = makeActions();
    m_palette->setActions(m_actions);
    focus();
}

QList<ActionsView::Action> ContentView::makeActions()
{
    QList<ActionsView::Action> actions =
        responseActions(*m_viewModel, m_desktop.clipboard, m_pasteKeys, m_desktop.tell);
    QPointer<ContentView> self(this);
    QPointer<ViewModel> vm(m_viewModel.get());
    // Each callback holds a QPointer to the view or the ViewModel, so a palette entry triggered
    // after that object is gone does nothing.
    actions.append({QStringLiteral("arrow.up.doc.on.clipboard"), tr("Get context from clipboard"),
                    keyText(Qt::CTRL | Qt::Key_G), false, [vm, &clipboard = m_desktop.clipboard] {
                        if (vm)
                            runWithClipboardText(*vm, clipboard, true);
                    }});
    actions.append({QStringLiteral("camera.fill"), tr("Use screenshot as context"), std::nullopt, false, [self] {
                        if (self)
                            self->useScreenshotAsContext();
                    }});
    actions.append({QStringLiteral("trash"), tr("Clear"), keyText(Qt::CTRL | Qt::Key_K), false, [self] {
                        if (self)
                            self->clear();
                    }});
    // Without a stored command there is nothing to edit: the entry stays, disabled.
    actions.append({QStringLiteral("gear"), tr("Edit command"), std::nullopt, false,
                    [self] {
                        if (self)
                            self->editCommand();
                    },
                    [self] { return self && self->canEditCommand(); }});
    // Model choices made from this palette apply to this run only.
    actions.append(modelActions(m_root.visibleModels(), *m_viewModel, m_root, ModelChoiceScope::thisRunOnly));
    return actions;
}

void ContentView::runCommand(Command* command)
{
    // The command is selected now, but run(false) is deferred to a later event-loop turn and
    // skipped if the ViewModel is destroyed before then.
    m_viewModel->setSelectedCommand(command);
    QPointer<ViewModel> vm(m_viewModel.get());
    QTimer::singleShot(0, m_viewModel.get(), [vm] {
        if (vm)
            vm->run(false);
    });
}

void ContentView::useScreenshotAsContext()
{
    // The window would stand in front of what the user wants to pick: it steps aside until the
    // screenshot is over, whatever comes of it.
    QWidget* host = window();
    // Only a visible window is hidden, and only once. A second request while it is away keeps the
    // first host, so returnFromScreenshot shows the right window again.
    if (!m_awayForScreenshot && host->isVisible()) {
        m_awayForScreenshot = host;
        host->hide();
    }
    m_viewModel->useScreenshotAsContext();
}

void ContentView::returnFromScreenshot()
{
    // The exchange clears the field before the window is shown, so a repeated screenshotEnded does
    // nothing; the QPointer is null if the window was destroyed in the meantime.
    const QPointer<QWidget> host = std::exchange(m_awayForScreenshot, nullptr);
    if (!host)
        return;
    host->show();
    focus();
}

void ContentView::clear()
{
    // The stream stops first: it must not fill the cleared window again.
    m_viewModel->reset();
}

bool ContentView::canEditCommand() const
{
    // Only a stored Command can be edited; any other CommandProtocol selection gives false.
    return dynamic_cast<Command*>(m_viewModel->selectedCommand()) != nullptr;
}

void ContentView::editCommand()
{
    auto* command = dynamic_cast<Command*>(m_viewModel->selectedCommand());
    // A visible editor sheet is never opened twice; a closed one is replaced by a new sheet.
    if (!command || (m_editorSheet && m_editorSheet->isVisible()))
        return;
    m_editorSheet = PanelSheets::presentSheet(m_sheets.makeCommandEditor(command, nullptr), this);
}

void ContentView::presentProvidersSheet()
{
    // A sheet opens only while a key is required and none is visible. Closing it clears the flag,
    // so a later apiKeyRequiredChanged can open a new one.
    if (!m_viewModel->apiKeyRequired() || (m_providersSheet && m_providersSheet->isVisible()))
        return;
    QPointer<ViewModel> vm(m_viewModel.get());
    m_providersSheet = PanelSheets::presentSheet(m_sheets.makeProvidersTab(nullptr), this, [vm] {
        if (vm)
            vm->setApiKeyRequired(false);
    });
}

void ContentView::handleEscape()
{
    // The first Escape only dismisses the palette. Only once the palette is already dismissed does
    // Escape cancel a thinking run, and only one that has an AI interface.
    if (!m_flags.dismissActionsPane()) {
        m_flags.setDismissActionsPane(true);
        return;
    }
    if (m_viewModel->isThinking() && m_viewModel->aiInterface())
        m_viewModel->cancel();
}

void ContentView::setPasteKeys(PasteKeys keys)
{
    m_pasteKeys = std::move(keys);
    // Before the first show no actions exist yet, and handleAppear builds them later with the keys
    // set here.
    if (m_appeared) {
        m_actions = makeActions();
        m_palette->setActions(m_actions);
    }
}

void ContentView::setTextRecognizer(TextRecognizer recognize)
{
    // Only later drops use the new recognizer, since handleDrop passes the current one each time.
    m_recognize = std::move(recognize);
}

void ContentView::handleDrop(const DroppedContent& content)
{
    QPointer<ContentView> self(this);
    // Every usable drop is taken and run at once; one that gives no context changes nothing.
    whenReady(this, runWithDrop(*m_viewModel, content, true, m_recognize), [self](const ContextOutcome& outcome) {
        if (self && !outcome.context && outcome.problem)
            self->m_messages->setMessage(outcome.problem);
    });
}
