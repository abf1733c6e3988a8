/*
 * The quick-command panel: a prompt row with a trailing control, a stack that switches between the
 * conversation and an empty state, a footer, and overlays for the palette, alerts and drops. The
 * constructor builds the children in focus order and wires the signals after them, so the children
 * take each view-model change in before the panel does. The coordinator's input, the root's
 * commands and the view model drive everything else. Their changes rerun updateFuzzyCommand,
 * updateContent and updateTrailingControl, which work out the offered command, the shown page and
 * the trailing button. Submitting either runs the offered command on the input or runs the typed
 * prompt as the panel's quick command.
 */
#include "panels/quickcommandview.h"

#include "app/rootviewmodel.h"
#include "panels/commandmenu.h"
#include "panels/commandoffer.h"
#include "panels/dropcontext.h"
#include "panels/emptyviews.h"
#include "panels/erroralert.h"
#include "panels/focusring.h"
#include "panels/footerview.h"
#include "panels/paneldesktop.h"
#include "panels/panelsheets.h"
#include "panels/panelslog.h"
#include "panels/promptfield.h"
#include "panels/quickcommandcoordinator.h"
#include "panels/quickcommandpalette.h"
#include "panels/responseview.h"
#include "panels/runtransfer.h"
#include "panels/whenready.h"
#include "store/entities.h"
#include "themes/symbols.h"

#include <QApplication>
#include <QDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QMenu>
#include <QPlainTextEdit>
#include <QShortcut>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

// m_quickCommand is the command the typed prompt runs as, and handlePromptChange fills it in. The
// paste keys come from the desktop's key injection and can be replaced later through setPasteKeys.
QuickCommandView::QuickCommandView(RootViewModel& root, ViewModel& viewModel, QuickCommandCoordinator& coordinator,
                                   const PanelSheets& sheets, const PanelDesktop& desktop, QWidget* parent)
    : QWidget(parent), m_root(root), m_viewModel(viewModel), m_coordinator(coordinator), m_sheets(sheets),
      m_desktop(desktop), m_quickCommand(std::nullopt, QString(), std::nullopt), m_flags(this),
      m_pasteKeys(PasteKeys::through(desktop.keys)), m_recognize(desktop.recognize), m_offer(root)
{
    setObjectName(QStringLiteral("quickCommandView"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // Children are made in focus order: the prompt row, the conversation, the footer.
    layout->addWidget(buildPromptRow());
    layout->addWidget(buildDivider());
    layout->addWidget(buildContent(), 1);
    layout->addWidget(buildFooter());
    buildOverlays();
    wireSignals();

    // An initial sync with the state that exists before any signal fires.
    updatePlaceholder();
    updateContent();
    updateTrailingControl();
    // Opens the providers sheet at once if the view model already requires an API key.
    presentProvidersSheet();
}

QWidget* QuickCommandView::buildPromptRow()
{
    auto* promptRow = new QWidget(this);
    // A fixed height, so the field growing from one line to two, centred vertically, does not move
    // the content below it.
    promptRow->setFixedHeight(60);
    auto* row = new QHBoxLayout(promptRow);
    row->setContentsMargins(12, 0, 12, 0);
    m_promptField = new panels_detail::PromptField(promptRow);
    FocusRing::attach(m_promptField);
    row->addWidget(m_promptField, 1, Qt::AlignVCenter);
    // A single stack of trailing buttons; updateTrailingControl picks which one shows.
    m_trailing = new TrailingControlStack(promptRow, this);
    // The menu is refilled just before it opens, so it lists the commands current at that moment.
    connect(m_trailing->commandMenu(), &QMenu::aboutToShow, this, &QuickCommandView::rebuildCommandMenu);
    connect(m_trailing->clearOfferButton(), &QToolButton::clicked, this, &QuickCommandView::clearFuzzyCommand);
    connect(m_trailing->submitButton(), &QToolButton::clicked, this, &QuickCommandView::handleSubmit);
    // The fuzzy button also submits; handleSubmit then runs the offered command.
    connect(m_trailing->fuzzyButton(), &QToolButton::clicked, this, &QuickCommandView::handleSubmit);
    // False: this button keeps the current model, while the palette's screenshot entry passes
    // true.
    connect(m_trailing->screenshotButton(), &QToolButton::clicked, this, [this] { takeScreenshot(false); });
    row->addWidget(m_trailing->stack(), 0, Qt::AlignVCenter);
    return promptRow;
}

QWidget* QuickCommandView::buildDivider()
{
    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Plain);
    // Drawn in the palette's Mid colour, so the line follows the appearance.
    divider->setForegroundRole(QPalette::Mid);
    return divider;
}

// The conversation, or the empty state while there is nothing to show.
QWidget* QuickCommandView::buildContent()
{
    m_content = new QStackedWidget(this);
    m_content->setMinimumHeight(300);
    m_response = new ResponseView(m_root, m_viewModel, m_desktop.clipboard, m_content);
    // Seeded with the current input; later inputs arrive through the inputChanged connection in
    // wireSignals.
    m_response->setInput(m_coordinator.input());
    // The context editor edits the panel's input.
    connect(m_response, &ResponseView::inputEdited, this,
            [this](const std::optional<ViewModel::Context>& input) { m_coordinator.setInput(input); });
    // A context started here becomes the input, which makes hasContent true and, through
    // inputChanged, switches the stack to the conversation.
    m_empty = new QuickCommandEmptyView(m_content);
    connect(m_empty, &QuickCommandEmptyView::contextStarted, this,
            [this](const ViewModel::Context& context) { m_coordinator.setInput(context); });
    m_content->addWidget(m_response);
    m_content->addWidget(m_empty);
    return m_content;
}

QWidget* QuickCommandView::buildFooter()
{
    // The footer writes the input through the coordinator, as the conversation and the empty view
    // do, so every input change takes the one inputChanged path.
    m_footer = new FooterView(
        FooterView::Mode::quickCommandWindow, m_root, m_viewModel, m_flags, m_sheets, m_desktop.clipboard,
        [this](const std::optional<ViewModel::Context>& input) { m_coordinator.setInput(input); }, this);
    connect(m_footer, &FooterView::pinnedChanged, this, &QuickCommandView::pinnedChanged);
    return m_footer;
}

// What lies over the panel: the action palette, the alerts, the drop target and Ctrl+D.
void QuickCommandView::buildOverlays()
{
    m_palette = new ActionsViewModifier(this, m_root, m_flags);
    // This alert follows the view model's errors; the second one, kept in m_messages, shows the
    // problems that drops report.
    new ErrorAlert(m_viewModel, this);
    m_messages = new ErrorAlert(this);
    auto* drops = new DropTarget(this);
    connect(drops, &DropTarget::dropped, this, &QuickCommandView::handleDrop);

    // Ctrl+D moves the conversation to a new window, whatever has the focus.
    auto* transfer = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_D), this);
    connect(transfer, &QShortcut::activated, this, &QuickCommandView::transferToNewWindow);
}

// After the children: those that follow the view model (the conversation, the footer, the
// error alert) take each change in before the panel does.
void QuickCommandView::wireSignals()
{
    // Every edit goes through handlePromptChange, including setPrompt's.
    connect(m_promptField, &QPlainTextEdit::textChanged, this,
            [this] { handlePromptChange(m_promptField->toPlainText()); });
    connect(m_promptField, &panels_detail::PromptField::submitted, this, &QuickCommandView::handleSubmit);

    // The conversation takes the input first. The offer is recomputed next, since it depends on
    // the input, and then the page and the trailing control.
    connect(&m_coordinator, &QuickCommandCoordinator::inputChanged, this, [this] {
        m_response->setInput(m_coordinator.input());
        updateFuzzyCommand();
        updateContent();
        updateTrailingControl();
    });
    // Any write of the pulse focuses the prompt; the slot ignores the bool.
    connect(&m_coordinator, &QuickCommandCoordinator::movePointerToTextFieldChanged, this,
            &QuickCommandView::focusPrompt);
    // Commands added, removed or renamed can change which one the prompt offers.
    connect(&m_root, &RootViewModel::commandsChanged, this, [this] {
        updateFuzzyCommand();
        updateTrailingControl();
    });
    connect(&m_viewModel, &ViewModel::isThinkingChanged, this, &QuickCommandView::updateTrailingControl);
    connect(&m_viewModel, &ViewModel::aiResultChanged, this, [this] {
        updateContent();
        updateTrailingControl();
    });
    // After the conversation has taken the error in (it was connected first).
    connect(&m_viewModel, &ViewModel::errorChanged, this, [this] {
        updateContent();
        updateTrailingControl();
    });
    connect(&m_viewModel, &ViewModel::submittedCommandChanged, this, &QuickCommandView::updatePlaceholder);
    connect(&m_viewModel, &ViewModel::apiKeyRequiredChanged, this, &QuickCommandView::presentProvidersSheet);
    // Closing the palette gives the keys back to the prompt; opening it leaves the focus where the
    // palette puts it.
    connect(&m_flags, &RunPanelFlags::dismissActionsPaneChanged, this, [this](bool dismissed) {
        if (dismissed)
            focusPrompt();
    });
}

QuickCommandView::~QuickCommandView()
{
    // Removed only while m_monitoring shows that showEvent installed the filter and no hideEvent
    // has removed it yet.
    if (m_monitoring)
        qApp->removeEventFilter(this);
}

// ---- state

bool QuickCommandView::hasContent() const
{
    // Any input, even an empty context, shows the conversation.
    if (m_coordinator.input())
        return true;
    // A run that failed before any text came leaves only its "..." behind, which the
    // conversation does not show: with nothing else there the panel is empty again.
    return m_viewModel.aiResult().has_value() &&
           (m_response->shownAnswer().has_value() || !m_response->historyEntries().isEmpty());
}

// The last submitted command's title becomes the placeholder, which is the title Tab brings back
// into an empty field.
QString QuickCommandView::promptPlaceholder() const
{
    const std::optional<ViewModel::SubmittedCommand> submitted = m_viewModel.submittedCommand();
    if (submitted && !submitted->title.isEmpty())
        return submitted->title;
    return tr("Ask anything!");
}

QString QuickCommandView::prompt() const
{
    return m_promptField->toPlainText();
}

void QuickCommandView::setPrompt(const QString& text)
{
    // Skipping equal text avoids an extra textChanged round and leaves the cursor where it is.
    if (text == prompt())
        return;
    m_promptField->setPlainText(text);
    // The cursor goes to the end so that typing continues after the set text, for example after
    // Tab completes a command title.
    m_promptField->moveCursor(QTextCursor::End);
}

QPlainTextEdit* QuickCommandView::promptField() const
{
    return m_promptField;
}

bool QuickCommandView::isPinned() const
{
    return m_footer->alwaysStayingOnTop();
}

Command* QuickCommandView::fuzzyCommand() const
{
    return m_offer.command();
}

void QuickCommandView::setFuzzyCommand(Command* command)
{
    // Every change of the offer refreshes the trailing control.
    m_offer.set(command);
    updateTrailingControl();
}

QuickCommandView::TrailingControl QuickCommandView::trailingControl() const
{
    const QString text = prompt();
    const Command* offered = fuzzyCommand();
    // offeredExactly holds when the prompt equals the offered command's title: a prompt
    // "Summarize" with an offered "Summarize" is true, and "Summ" is false.
    return TrailingControlStack::choose({.thinking = m_viewModel.isThinking(),
                                         .hasContent = hasContent(),
                                         .hasInput = m_coordinator.input().has_value(),
                                         .typed = !text.isEmpty(),
                                         .offered = offered != nullptr,
                                         .offeredExactly = offered && offered->title() && *offered->title() == text});
}

QStringList QuickCommandView::fuzzyCommandLabel(const CommandProtocol& command) const
{
    return m_offer.label(command);
}

QList<Command*> QuickCommandView::scoreCommands(const QList<Command*>& commands, const QString& prompt) const
{
    return CommandOffer::rank(commands, prompt);
}

// ---- reactions

void QuickCommandView::handlePromptChange(const QString& text)
{
    // Empty text leaves the quick command as it was, so clearing the prompt after a submit keeps
    // the submitted text for a transfer.
    if (!text.isEmpty()) {
        m_quickCommand.setCommand(text);
        m_quickCommand.setTitle(text);
    }
    updateFuzzyCommand();
    updateTrailingControl();
}

void QuickCommandView::updateFuzzyCommand()
{
    // A command is offered only while something is typed and there is an input to run it on.
    if (prompt().isEmpty() || !m_coordinator.input()) {
        setFuzzyCommand(nullptr);
        return;
    }
    const QList<Command*> ranked = scoreCommands(m_root.commands(), prompt());
    // The best-ranked command, or none when nothing ranks.
    setFuzzyCommand(ranked.isEmpty() ? nullptr : ranked.first());
}

void QuickCommandView::updateContent()
{
    // With neither an input nor an answer, the empty state (also while a run waits for its
    // first piece with no input).
    if (hasContent())
        m_content->setCurrentWidget(m_response);
    else
        m_content->setCurrentWidget(m_empty);
}

void QuickCommandView::updatePlaceholder()
{
    const QString text = promptPlaceholder();
    // Equal text is skipped, so no repaint is requested.
    if (m_promptField->placeholderText() == text)
        return;
    m_promptField->setPlaceholderText(text);
    // The field repaints itself only when its placeholder appears or goes, not when the text of
    // one already shown changes: the old title would stay drawn.
    m_promptField->viewport()->update();
}

void QuickCommandView::updateTrailingControl()
{
    m_trailing->show(trailingControl(), m_offer, !prompt().isEmpty(), m_viewModel.isThinking());
}

void QuickCommandView::rebuildCommandMenu()
{
    QMenu* menu = m_trailing->commandMenu();
    menu->clear();
    // Picking a menu command offers it and runs it at once.
    addCommandActions(*menu, m_root.visibleCommands(), [this](Command* command) { selectMenuCommand(command); });
    menu->addSeparator();
    QAction* settings = menu->addAction(symbolIcon(QStringLiteral("gear")), tr("Settings"));
    connect(settings, &QAction::triggered, this, &QuickCommandView::settingsRequested);
}

void QuickCommandView::focusPrompt()
{
    m_promptField->setFocus(Qt::OtherFocusReason);
}

bool QuickCommandView::promptHasFocus() const
{
    // Compared with the window's focus widget, the one that holds the focus within that window.
    return window()->focusWidget() == m_promptField;
}

bool QuickCommandView::contextEditorHasFocus() const
{
    return window()->focusWidget() == m_response->contextEditor();
}

void QuickCommandView::focusContextEditor()
{
    // What the context shows: with an image for a vision model, its scale; the text editor
    // waits hidden then, and takes no keys.
    m_response->focusContext();
}

void QuickCommandView::presentProvidersSheet()
{
    // Returns at once when no key is required or a providers sheet is already visible, so repeated
    // signals do not stack sheets.
    if (!m_viewModel.apiKeyRequired() || (m_providersSheet && m_providersSheet->isVisible()))
        return;
    QPointer<ViewModel> vm(&m_viewModel);
    // However the sheet ends, the requirement is cleared; the guard skips this once the view model
    // is gone.
    m_providersSheet = PanelSheets::presentSheet(m_sheets.makeProvidersTab(nullptr), this, [vm] {
        if (vm)
            vm->setApiKeyRequired(false);
    });
}

// ---- submit, auto-save, clear, transfer

void QuickCommandView::handleSubmit()
{
    // An offered command takes precedence over the typed prompt.
    if (runFuzzyCommand())
        return;
    submitOrRerun();
}

bool QuickCommandView::runFuzzyCommand()
{
    Command* offered = fuzzyCommand();
    if (!offered)
        return false;
    // The offered command runs on the panel's input, and the prompt, which served only to find it,
    // is cleared.
    m_viewModel.setSelectedCommand(offered);
    m_viewModel.setContext(m_coordinator.input(), true);
    setPrompt(QString());
    return true;
}

void QuickCommandView::submitOrRerun()
{
    // With nothing typed, the selected command, if there is one, runs again on the current input.
    if (submit())
        return;
    if (!m_viewModel.selectedCommand())
        return;
    m_viewModel.setContext(m_coordinator.input(), true);
}

bool QuickCommandView::submit()
{
    // A prompt of whitespace alone counts as empty and submits nothing.
    if (prompt().trimmed().isEmpty())
        return false;
    const std::optional<ViewModel::Context>& input = m_coordinator.input();
    // Only the first prompt of a conversation on a text, without an assistant, is kept.
    if (m_root.autoSaveQuickCommand() && input && !input->text.isEmpty() && m_viewModel.history().isEmpty() &&
        !m_viewModel.assistant())
        autoSavePrompt();
    // The typed prompt runs as the panel's quick command, whose text handlePromptChange set from
    // the prompt.
    m_viewModel.setSelectedCommand(&m_quickCommand);
    m_viewModel.setContext(input, true);
    // Cleared on a later turn of the event loop; the empty text leaves m_quickCommand unchanged.
    QTimer::singleShot(0, this, [this] { setPrompt(QString()); });
    return true;
}

Command* QuickCommandView::autoSavePrompt()
{
    // Never an empty prompt.
    if (m_quickCommand.command().value_or(QString()).trimmed().isEmpty())
        return nullptr;
    // Returns a stored command with the same prompt instead of saving a duplicate.
    if (const std::optional<Command*> found = storedCommandWithPrompt(m_root, m_quickCommand.command()))
        return *found;
    // Otherwise the root saves the quick command, and its result is returned.
    return m_root.saveQuickCommand(m_quickCommand);
}

void QuickCommandView::clear()
{
    // The stream stops first: its late pieces must not bring the answer back or add to a
    // cleared conversation.
    m_viewModel.reset();
    // Through inputChanged, clearing the input recomputes the offer, the page and the trailing
    // control.
    m_coordinator.setInput(std::nullopt);
}

void QuickCommandView::transferToNewWindow()
{
    // The new run is built from this run and its quick command, then handed out with
    // transferRequested.
    std::shared_ptr<ViewModel> moved = transferredRun(m_root, m_viewModel, m_quickCommand);
    qCDebug(lcPanels) << "conversation moved to a new window";
    Q_EMIT transferRequested(moved);
}

// ---- palette

void QuickCommandView::setPasteKeys(PasteKeys keys)
{
    // Rebuilt at once, so the response entries use the new keys.
    m_pasteKeys = std::move(keys);
    makeActions();
}

void QuickCommandView::makeActions()
{
    // Each operation does nothing once the panel is deleted.
    QPointer<QuickCommandView> self(this);
    QuickCommandPanelOperations panel;
    panel.pasteAsContext = [self] {
        if (self)
            self->m_footer->pasteAsContext();
    };
    panel.takeScreenshot = [self] {
        if (self)
            self->takeScreenshot(true);
    };
    panel.transferToNewWindow = [self] {
        if (self)
            self->transferToNewWindow();
    };
    panel.clear = [self] {
        if (self)
            self->clear();
    };
    // Also rebuilt on every show, so the assistant and model entries match the root at that
    // moment.
    m_actions =
        quickCommandPaletteActions(m_viewModel, m_root, m_desktop.clipboard, m_pasteKeys, m_desktop.tell, panel);
    m_palette->setActions(m_actions);
    // The palette and the empty state get the same list.
    m_empty->setActions(m_actions);
}

void QuickCommandView::takeScreenshot(bool switchToVisionModel)
{
    // The panel's window is hidden before the screenshot is requested.
    window()->hide();
    Q_EMIT screenshotRequested(switchToVisionModel);
}

void QuickCommandView::selectMenuCommand(Command* command)
{
    // The picked command is offered first, so runFuzzyCommand finds it and runs it.
    setFuzzyCommand(command);
    runFuzzyCommand();
}

void QuickCommandView::clearFuzzyCommand()
{
    setFuzzyCommand(nullptr);
}

// ---- drops

void QuickCommandView::setTextRecognizer(TextRecognizer recognize)
{
    // Used by later drops; a read already started keeps the recognizer it was given.
    m_recognize = std::move(recognize);
}

void QuickCommandView::handleDrop(const DroppedContent& content)
{
    QPointer<QuickCommandView> self(this);
    // The drop is read once: the same context becomes the panel's input and, with a command
    // selected, the run's context (without a run).
    whenReady(this, contextFromDrop(content, m_recognize), [self](const ContextOutcome& outcome) {
        // The read can finish after the panel is gone.
        if (!self)
            return;
        if (!outcome.context) {
            // Nothing usable: the input stays as it was.
            if (outcome.problem)
                self->m_messages->setMessage(outcome.problem);
            return;
        }
        // The input changes first. The run's context changes only when a command is selected, and
        // no run starts.
        self->m_coordinator.setInput(outcome.context);
        if (self->m_viewModel.selectedCommand())
            applyContext(self->m_viewModel, outcome, false);
        // Emitted only for a drop that produced a context.
        Q_EMIT self->dropHandled();
    });
}
