#include "panels/quickcommandview.h"

#include "app/modelreferences.h"
#include "app/rootviewmodel.h"
#include "panels/commandmenu.h"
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
#include "panels/responseview.h"
#include "panels/spinner.h"
#include "panels/whenready.h"
#include "providers/fuzzymatch.h"
#include "store/entities.h"
#include "themes/displaytext.h"
#include "themes/symbols.h"

#include <QApplication>
#include <QDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QShortcut>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

const ViewModel::Context emptyContext{std::nullopt, QString(), std::nullopt};

bool isEmptyContext(const std::optional<ViewModel::Context>& context)
{
    return context && *context == emptyContext;
}

QToolButton* symbolButton(const QString& name, const QString& symbol, double scale, const QString& title,
                          QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setObjectName(name);
    button->setToolTip(title);
    button->setAccessibleName(title);
    button->setAutoRaise(true);
    button->setFocusPolicy(Qt::NoFocus);
    const int side = int(16 * scale);
    button->setIconSize(QSize(side, side));
    button->setIcon(symbolIcon(symbol, QPalette::PlaceholderText));
    return button;
}

} // namespace

QuickCommandView::QuickCommandView(RootViewModel& root, ViewModel& viewModel, QuickCommandCoordinator& coordinator,
                                   const PanelSheets& sheets, const PanelDesktop& desktop, QWidget* parent)
    : QWidget(parent), m_root(root), m_viewModel(viewModel), m_coordinator(coordinator), m_sheets(sheets),
      m_desktop(desktop), m_quickCommand(std::nullopt, QString(), std::nullopt), m_flags(this),
      m_pasteKeys(PasteKeys::through(desktop.keys)), m_recognize(desktop.recognize)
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

    updatePlaceholder();
    updateContent();
    updateTrailingControl();
    presentProvidersSheet();
}

QWidget* QuickCommandView::buildPromptRow()
{
    auto* promptRow = new QWidget(this);
    promptRow->setFixedHeight(60);
    auto* row = new QHBoxLayout(promptRow);
    row->setContentsMargins(12, 0, 12, 0);
    m_promptField = new panels_detail::PromptField(promptRow);
    FocusRing::attach(m_promptField);
    row->addWidget(m_promptField, 1, Qt::AlignVCenter);
    row->addWidget(buildTrailingControl(promptRow), 0, Qt::AlignVCenter);
    return promptRow;
}

// One page per TrailingControl, in its order.
QWidget* QuickCommandView::buildTrailingControl(QWidget* promptRow)
{
    m_trailing = new QStackedWidget(promptRow);
    m_trailing->setObjectName(QStringLiteral("trailingControl"));
    m_spinner = new Spinner(m_trailing);
    m_spinner->setObjectName(QStringLiteral("spinner"));
    m_trailing->addWidget(m_spinner);
    m_trailing->addWidget(buildCommandMenuRow());

    m_submitButton = symbolButton(QStringLiteral("submitButton"), QStringLiteral("arrow.up.square.fill"), 1.5,
                                  tr("Submit"), m_trailing);
    connect(m_submitButton, &QToolButton::clicked, this, &QuickCommandView::handleSubmit);
    m_trailing->addWidget(m_submitButton);
    m_fuzzyButton = symbolButton(QStringLiteral("fuzzyCommandButton"), QStringLiteral("bolt.fill"), 1.5,
                                 tr("Run the offered command"), m_trailing);
    connect(m_fuzzyButton, &QToolButton::clicked, this, &QuickCommandView::handleSubmit);
    m_trailing->addWidget(m_fuzzyButton);
    m_screenshotButton = symbolButton(QStringLiteral("screenshotButton"), QStringLiteral("camera.fill"), 1.75,
                                      tr("Use screenshot as context"), m_trailing);
    connect(m_screenshotButton, &QToolButton::clicked, this, [this] { takeScreenshot(false); });
    m_trailing->addWidget(m_screenshotButton);
    // A stack is as wide as its widest page: after a long offered title, the one-icon pages would
    // sit mid-row. Only the page shown counts.
    connect(m_trailing, &QStackedWidget::currentChanged, this, [this](int shown) {
        for (int page = 0; page < m_trailing->count(); ++page) {
            QWidget* widget = m_trailing->widget(page);
            QSizePolicy policy = widget->sizePolicy();
            policy.setHorizontalPolicy(page == shown ? QSizePolicy::Preferred : QSizePolicy::Ignored);
            widget->setSizePolicy(policy);
        }
        m_trailing->updateGeometry();
    });
    return m_trailing;
}

// The command menu's button over the offered command's model, and the button that clears the
// offer.
QWidget* QuickCommandView::buildCommandMenuRow()
{
    m_menuRow = new QWidget(m_trailing);
    m_menuRow->setObjectName(QStringLiteral("commandMenuRow"));
    auto* menuLayout = new QHBoxLayout(m_menuRow);
    menuLayout->setContentsMargins(0, 0, 0, 0);
    auto* labels = new QVBoxLayout;
    labels->setSpacing(0);
    labels->addWidget(buildCommandMenuButton(), 0, Qt::AlignRight);
    labels->addWidget(buildOfferedModelLabel(), 0, Qt::AlignRight);
    menuLayout->addLayout(labels);
    m_clearOffer = symbolButton(QStringLiteral("clearOfferButton"), QStringLiteral("xmark.circle.fill"), 0.8,
                                tr("Clear"), m_menuRow);
    m_clearOffer->setAccessibleName(tr("Clear the offered command"));
    connect(m_clearOffer, &QToolButton::clicked, this, &QuickCommandView::clearFuzzyCommand);
    menuLayout->addWidget(m_clearOffer);
    return m_menuRow;
}

QWidget* QuickCommandView::buildCommandMenuButton()
{
    m_commandMenu = new QMenu(this);
    m_commandMenu->setObjectName(QStringLiteral("commandMenu"));
    m_menuButton = new QToolButton(m_menuRow);
    m_menuButton->setObjectName(QStringLiteral("commandMenuButton"));
    m_menuButton->setAutoRaise(true);
    m_menuButton->setFocusPolicy(Qt::NoFocus);
    m_menuButton->setPopupMode(QToolButton::InstantPopup);
    m_menuButton->setMenu(m_commandMenu);
    m_menuButton->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; width: 0px; }"));
    connect(m_commandMenu, &QMenu::aboutToShow, this, &QuickCommandView::rebuildCommandMenu);
    return m_menuButton;
}

QWidget* QuickCommandView::buildOfferedModelLabel()
{
    m_offerModel = new QLabel(m_menuRow);
    m_offerModel->setObjectName(QStringLiteral("offeredModel"));
    QFont footnote = m_offerModel->font();
    footnote.setPointSizeF(footnote.pointSizeF() * 0.85);
    footnote.setItalic(true);
    m_offerModel->setFont(footnote);
    m_offerModel->setForegroundRole(QPalette::PlaceholderText);
    return m_offerModel;
}

QWidget* QuickCommandView::buildDivider()
{
    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Plain);
    divider->setForegroundRole(QPalette::Mid);
    return divider;
}

// The conversation, or the empty state while there is nothing to show.
QWidget* QuickCommandView::buildContent()
{
    m_content = new QStackedWidget(this);
    m_content->setMinimumHeight(300);
    m_response = new ResponseView(m_root, m_viewModel, m_desktop.clipboard, m_content);
    m_response->setInput(m_coordinator.input());
    // The context editor edits the panel's input.
    connect(m_response, &ResponseView::inputEdited, this,
            [this](const std::optional<ViewModel::Context>& input) { m_coordinator.setInput(input); });
    m_empty = new QuickCommandEmptyView(m_content);
    connect(m_empty, &QuickCommandEmptyView::contextStarted, this,
            [this](const ViewModel::Context& context) { m_coordinator.setInput(context); });
    m_content->addWidget(m_response);
    m_content->addWidget(m_empty);
    return m_content;
}

QWidget* QuickCommandView::buildFooter()
{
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
    connect(m_promptField, &QPlainTextEdit::textChanged, this,
            [this] { handlePromptChange(m_promptField->toPlainText()); });
    connect(m_promptField, &panels_detail::PromptField::submitted, this, &QuickCommandView::handleSubmit);

    connect(&m_coordinator, &QuickCommandCoordinator::inputChanged, this, [this] {
        m_response->setInput(m_coordinator.input());
        updateFuzzyCommand();
        updateContent();
        updateTrailingControl();
    });
    connect(&m_coordinator, &QuickCommandCoordinator::movePointerToTextFieldChanged, this,
            &QuickCommandView::focusPrompt);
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
    connect(&m_flags, &RunPanelFlags::dismissActionsPaneChanged, this, [this](bool dismissed) {
        if (dismissed)
            focusPrompt();
    });
}

QuickCommandView::~QuickCommandView()
{
    if (m_monitoring)
        qApp->removeEventFilter(this);
}

// ---- state

bool QuickCommandView::hasContent() const
{
    if (m_coordinator.input())
        return true;
    // A run that failed before any text came leaves only its "..." behind, which the
    // conversation does not show: with nothing else there the panel is empty again.
    return m_viewModel.aiResult().has_value() &&
           (m_response->shownAnswer().has_value() || !m_response->historyEntries().isEmpty());
}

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
    if (text == prompt())
        return;
    m_promptField->setPlainText(text);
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
    if (!m_fuzzyObject && !m_fuzzyIdentifier)
        return nullptr;
    // Resolved against the stored list as it is now: a deleted command is never offered.
    const QList<Command*> commands = m_root.commands();
    for (Command* command : commands) {
        if (m_fuzzyIdentifier ? command->identifier() == m_fuzzyIdentifier : command == m_fuzzyObject)
            return command;
    }
    return nullptr;
}

void QuickCommandView::setFuzzyCommand(Command* command)
{
    m_fuzzyObject = command;
    m_fuzzyIdentifier = command ? command->identifier() : std::nullopt;
    updateTrailingControl();
}

QuickCommandView::TrailingControl QuickCommandView::trailingControl() const
{
    const bool thinking = m_viewModel.isThinking();
    const bool input = m_coordinator.input().has_value();
    const QString text = prompt();
    const bool typed = !text.isEmpty();
    const Command* offered = fuzzyCommand();
    const bool exact = offered && offered->title() && *offered->title() == text;
    if (thinking && !hasContent())
        return TrailingControl::spinner;
    if (input && (!typed || (offered && !exact)))
        return TrailingControl::commandMenu;
    if (typed && !offered)
        return TrailingControl::submit;
    if (typed && offered)
        return TrailingControl::fuzzyCommand;
    return TrailingControl::screenshot;
}

QStringList QuickCommandView::fuzzyCommandLabel(const CommandProtocol& command) const
{
    QStringList label{command.title().value_or(QString())};
    if (!command.usesDefaultModel())
        label.append(QStringLiteral("/") + modelLabel(command.model().value_or(QString()), m_root));
    return label;
}

QList<Command*> QuickCommandView::scoreCommands(const QList<Command*>& commands, const QString& prompt) const
{
    const QString query = prompt.toLower();
    QList<std::pair<Command*, int>> scored;
    for (Command* command : commands) {
        if (!command->title())
            continue;
        if (const std::optional<int> score = fuzzyMatchScore(query, command->title()->toLower()))
            scored.append({command, *score});
    }
    std::stable_sort(scored.begin(), scored.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    QList<Command*> result;
    for (const auto& entry : std::as_const(scored))
        result.append(entry.first);
    return result;
}

// ---- reactions

void QuickCommandView::handlePromptChange(const QString& text)
{
    if (!text.isEmpty()) {
        m_quickCommand.setCommand(text);
        m_quickCommand.setTitle(text);
    }
    updateFuzzyCommand();
    updateTrailingControl();
}

void QuickCommandView::updateFuzzyCommand()
{
    if (prompt().isEmpty() || !m_coordinator.input()) {
        setFuzzyCommand(nullptr);
        return;
    }
    const QList<Command*> ranked = scoreCommands(m_root.commands(), prompt());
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
    if (m_promptField->placeholderText() == text)
        return;
    m_promptField->setPlaceholderText(text);
    // The field repaints itself only when its placeholder appears or goes, not when the text of
    // one already shown changes: the old title would stay drawn.
    m_promptField->viewport()->update();
}

void QuickCommandView::updateTrailingControl()
{
    const TrailingControl control = trailingControl();
    const Command* offered = fuzzyCommand();
    switch (control) {
    case TrailingControl::spinner:
        m_trailing->setCurrentWidget(m_spinner);
        break;
    case TrailingControl::commandMenu: {
        m_trailing->setCurrentWidget(m_menuRow);
        const bool thinking = m_viewModel.isThinking();
        const bool offer = offered && !prompt().isEmpty() && !thinking;
        if (offer) {
            const QStringList label = fuzzyCommandLabel(*offered);
            m_menuButton->setToolButtonStyle(Qt::ToolButtonTextOnly);
            m_menuButton->setText(plainMenuText(label.first()));
            m_menuButton->setAccessibleName(tr("Commands, offered: %1").arg(label.first()));
            m_menuButton->setIcon(QIcon());
            m_offerModel->setText(label.value(1));
            m_offerModel->setVisible(label.size() > 1);
        } else {
            m_menuButton->setToolButtonStyle(Qt::ToolButtonIconOnly);
            m_menuButton->setText(QString());
            m_menuButton->setIconSize(QSize(22, 22));
            m_menuButton->setIcon(symbolIcon(QStringLiteral("ellipsis"), QPalette::PlaceholderText));
            m_menuButton->setAccessibleName(tr("Commands"));
            m_offerModel->setVisible(false);
        }
        // While an answer streams the menu has no label to open it by.
        m_menuButton->setVisible(offer || !thinking);
        m_clearOffer->setVisible(offer);
        break;
    }
    case TrailingControl::submit:
        m_trailing->setCurrentWidget(m_submitButton);
        break;
    case TrailingControl::fuzzyCommand:
        m_fuzzyButton->setIcon(symbolIcon(offered && offered->icon() ? *offered->icon() : QStringLiteral("bolt.fill"),
                                          QPalette::PlaceholderText));
        m_fuzzyButton->setToolTip(offered ? offered->title().value_or(QString()) : QString());
        m_fuzzyButton->setAccessibleName(tr("Run %1").arg(offered ? offered->title().value_or(QString()) : QString()));
        m_trailing->setCurrentWidget(m_fuzzyButton);
        break;
    case TrailingControl::screenshot:
        m_trailing->setCurrentWidget(m_screenshotButton);
        break;
    }
}

void QuickCommandView::rebuildCommandMenu()
{
    m_commandMenu->clear();
    addCommandActions(*m_commandMenu, m_root.visibleCommands(),
                      [this](Command* command) { selectMenuCommand(command); });
    m_commandMenu->addSeparator();
    QAction* settings = m_commandMenu->addAction(symbolIcon(QStringLiteral("gear")), tr("Settings"));
    connect(settings, &QAction::triggered, this, &QuickCommandView::settingsRequested);
}

void QuickCommandView::focusPrompt()
{
    m_promptField->setFocus(Qt::OtherFocusReason);
}

bool QuickCommandView::promptHasFocus() const
{
    return window()->focusWidget() == m_promptField;
}

bool QuickCommandView::contextEditorHasFocus() const
{
    return window()->focusWidget() == m_response->contextEditor();
}

void QuickCommandView::focusContextEditor()
{
    m_response->setContextInputFocused(true);
}

void QuickCommandView::presentProvidersSheet()
{
    if (!m_viewModel.apiKeyRequired() || (m_providersSheet && m_providersSheet->isVisible()))
        return;
    QPointer<ViewModel> vm(&m_viewModel);
    m_providersSheet = PanelSheets::presentSheet(m_sheets.makeProvidersTab(nullptr), this, [vm] {
        if (vm)
            vm->setApiKeyRequired(false);
    });
}

// ---- submit, auto-save, clear, transfer

void QuickCommandView::handleSubmit()
{
    if (runFuzzyCommand())
        return;
    submitOrRerun();
}

bool QuickCommandView::runFuzzyCommand()
{
    Command* offered = fuzzyCommand();
    if (!offered)
        return false;
    m_viewModel.setSelectedCommand(offered);
    m_viewModel.setContext(m_coordinator.input(), true);
    setPrompt(QString());
    return true;
}

void QuickCommandView::submitOrRerun()
{
    if (submit())
        return;
    if (!m_viewModel.selectedCommand())
        return;
    m_viewModel.setContext(m_coordinator.input(), true);
}

bool QuickCommandView::submit()
{
    if (prompt().trimmed().isEmpty())
        return false;
    const std::optional<ViewModel::Context>& input = m_coordinator.input();
    // Only the first prompt of a conversation on a text, without an assistant, is kept.
    if (m_root.autoSaveQuickCommand() && input && !input->text.isEmpty() && m_viewModel.history().isEmpty() &&
        !m_viewModel.assistant())
        autoSavePrompt();
    m_viewModel.setSelectedCommand(&m_quickCommand);
    m_viewModel.setContext(input, true);
    QTimer::singleShot(0, this, [this] { setPrompt(QString()); });
    return true;
}

std::optional<Command*> QuickCommandView::findCommandWithPrompt(const std::optional<QString>& prompt) const
{
    const QList<Command*> commands = m_root.commands();
    for (Command* command : commands) {
        if (command->command() == prompt)
            return command;
    }
    return std::nullopt;
}

Command* QuickCommandView::autoSavePrompt()
{
    // Never an empty prompt.
    if (m_quickCommand.command().value_or(QString()).trimmed().isEmpty())
        return nullptr;
    if (const std::optional<Command*> found = findCommandWithPrompt(m_quickCommand.command()))
        return *found;
    return m_root.saveQuickCommand(m_quickCommand);
}

void QuickCommandView::clear()
{
    // The stream stops first: its late pieces must not bring the answer back or add to a
    // cleared conversation.
    m_viewModel.reset();
    m_coordinator.setInput(std::nullopt);
}

void QuickCommandView::transferToNewWindow()
{
    auto moved = std::make_shared<ViewModel>(m_root);
    CommandProtocol* command = nullptr;
    if (auto* stored = dynamic_cast<Command*>(m_viewModel.selectedCommand())) {
        command = stored;
    } else {
        // What was sent, not what is typed now. Stored whatever the auto-save setting, so the
        // new window runs a command that outlives the panel; never an empty one.
        const std::optional<ViewModel::SubmittedCommand> submitted = m_viewModel.submittedCommand();
        auto* copy = new QuickCommand(std::nullopt, std::nullopt, m_quickCommand.model(), moved.get());
        copy->setCommand(submitted ? submitted->prompt : m_quickCommand.command());
        copy->setTitle(submitted ? submitted->title : m_quickCommand.title());
        copy->setCreativity(m_quickCommand.creativity());
        const bool blank = copy->command().value_or(QString()).trimmed().isEmpty();
        if (!blank) {
            const std::optional<Command*> found = findCommandWithPrompt(copy->command());
            command = found ? *found : m_root.saveQuickCommand(*copy);
        }
        if (!command && !blank)
            command = copy; // the store refused it: the window still gets the prompt
    }
    moved->setSelectedCommand(command);
    // After the command: selecting it sets the command's model, the run's own choice wins.
    moved->setModel(m_viewModel.model());
    moved->setContext(m_viewModel.context(), false);
    moved->showTransferredRun(m_viewModel.aiResult(), m_viewModel.submittedCommand());
    qCDebug(lcPanels) << "conversation moved to a new window";
    Q_EMIT transferRequested(moved);
}

// ---- keyboard

void QuickCommandView::toggleContextFocus()
{
    if (!promptHasFocus()) {
        focusPrompt();
        if (isEmptyContext(m_coordinator.input()))
            m_coordinator.setInput(std::nullopt);
        return;
    }
    if (!m_coordinator.input())
        m_coordinator.setInput(emptyContext);
    focusContextEditor();
}

void QuickCommandView::recallSubmittedTitle()
{
    const std::optional<ViewModel::SubmittedCommand> submitted = m_viewModel.submittedCommand();
    setPrompt(submitted ? submitted->title : QString());
}

void QuickCommandView::handleEscape()
{
    handleEscape(promptHasFocus());
}

void QuickCommandView::handleEscape(bool promptHadFocus)
{
    focusPrompt();
    if (!m_flags.dismissActionsPane()) {
        m_flags.setDismissActionsPane(true);
        return;
    }
    if (fuzzyCommand()) {
        setFuzzyCommand(nullptr);
        return;
    }
    if (m_viewModel.isThinking()) {
        if (m_viewModel.aiInterface())
            m_viewModel.cancel();
        return;
    }
    const std::optional<ViewModel::Context>& input = m_coordinator.input();
    if (input && input->text.isEmpty() && !input->image) {
        m_coordinator.setInput(std::nullopt);
        return;
    }
    if (promptHadFocus) {
        // Closing the panel only hides it: it keeps its prompt and conversation.
        window()->hide();
        return;
    }
    focusPrompt();
}

bool QuickCommandView::handleKeyDown(QKeyEvent* event)
{
    if (!window()->isVisible())
        return false;
    // The open palette keeps its own keys (Escape clears its search or closes it, Tab stays in
    // it): nothing here pulls the focus out of it.
    if (!m_flags.dismissActionsPane())
        return false;
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    if (event->key() == Qt::Key_Tab && modifiers == Qt::NoModifier) {
        const Command* offered = fuzzyCommand();
        const QString text = prompt();
        if (offered && offered->title() && !text.isEmpty()) {
            if (text != *offered->title())
                setPrompt(*offered->title());
            else
                toggleContextFocus();
        } else if (text.isEmpty() && m_viewModel.submittedCommand()) {
            focusPrompt();
            recallSubmittedTitle();
        } else {
            toggleContextFocus();
        }
        return true;
    }
    if (event->key() == Qt::Key_Escape && modifiers == Qt::NoModifier) {
        const bool promptHadFocus = promptHasFocus();
        focusPrompt();
        if (!prompt().isEmpty() && !fuzzyCommand()) {
            setPrompt(QString());
            return true;
        }
        handleEscape(promptHadFocus);
        return true;
    }
    return false;
}

bool QuickCommandView::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::KeyPress || !watched->isWidgetType())
        return QWidget::eventFilter(watched, event);
    auto* widget = static_cast<QWidget*>(watched);
    // Only the panel's own key presses, once each: the first receiver is the focus widget (the
    // window itself when nothing has the focus); propagation to its parents passes here again.
    if (widget->window() != window())
        return false;
    QWidget* focus = QApplication::focusWidget();
    if (focus ? widget != focus : !widget->isWindow())
        return false;
    return handleKeyDown(static_cast<QKeyEvent*>(event));
}

void QuickCommandView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    focusPrompt();
    makeActions();
    if (!m_monitoring) {
        qApp->installEventFilter(this);
        m_monitoring = true;
    }
}

void QuickCommandView::hideEvent(QHideEvent* event)
{
    if (m_monitoring) {
        qApp->removeEventFilter(this);
        m_monitoring = false;
    }
    QWidget::hideEvent(event);
}

// ---- palette

void QuickCommandView::setPasteKeys(PasteKeys keys)
{
    m_pasteKeys = std::move(keys);
    makeActions();
}

void QuickCommandView::makeActions()
{
    QList<ActionsView::Action> actions = responseActions(m_viewModel, m_desktop.clipboard, m_pasteKeys, m_desktop.tell);
    QPointer<QuickCommandView> self(this);
    // What Ctrl+G does: the panel's input and the run's context, no run.
    actions.append({QStringLiteral("arrow.up.doc.on.clipboard"), tr("Get context from clipboard"),
                    keyText(Qt::CTRL | Qt::Key_G), false, [self] {
                        if (self)
                            self->m_footer->pasteAsContext();
                    }});
    actions.append({QStringLiteral("camera.fill"), tr("Use screenshot as context"), std::nullopt, false, [self] {
                        if (self)
                            self->takeScreenshot(true);
                    }});
    actions.append({QStringLiteral("macwindow.on.rectangle"), tr("Transfer to new window"),
                    keyText(Qt::CTRL | Qt::Key_D), false, [self] {
                        if (self)
                            self->transferToNewWindow();
                    }});
    actions.append({QStringLiteral("trash"), tr("Clear"), keyText(Qt::CTRL | Qt::Key_K), false, [self] {
                        if (self)
                            self->clear();
                    }});
    QPointer<ViewModel> vm(&m_viewModel);
    actions.append({QStringLiteral("brain.head.profile.fill"), tr("Assistant: Default"), std::nullopt, true, [vm] {
                        if (vm)
                            vm->setAssistant(nullptr);
                    }});
    const QList<Assistant*> assistants = m_root.assistants();
    for (Assistant* assistant : assistants)
        actions.append(assistantAction(assistant, m_viewModel));
    actions.append(modelActions(m_root.visibleModels(), m_viewModel, m_root, ModelChoiceScope::alsoDefault));
    m_actions = actions;
    m_palette->setActions(m_actions);
    m_empty->setActions(m_actions);
}

void QuickCommandView::takeScreenshot(bool switchToVisionModel)
{
    window()->hide();
    Q_EMIT screenshotRequested(switchToVisionModel);
}

void QuickCommandView::selectMenuCommand(Command* command)
{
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
    m_recognize = std::move(recognize);
}

void QuickCommandView::handleDrop(const DroppedContent& content)
{
    QPointer<QuickCommandView> self(this);
    // The drop is read once: the same context becomes the panel's input and, with a command
    // selected, the run's context (without a run).
    whenReady(this, contextFromDrop(content, m_recognize), [self](const ContextOutcome& outcome) {
        if (!self)
            return;
        if (!outcome.context) {
            // Nothing usable: the input stays as it was.
            if (outcome.problem)
                self->m_messages->setMessage(outcome.problem);
            return;
        }
        self->m_coordinator.setInput(outcome.context);
        if (self->m_viewModel.selectedCommand())
            applyContext(self->m_viewModel, outcome, false);
        Q_EMIT self->dropHandled();
    });
}
