/*
 * Builds the footer bar of a run panel: a divider, then a tinted bar of fixed height with the
 * pickers on the left, a stretch, and the action buttons on the right, most of them with a window
 * shortcut. The constructor calls buildBar, addPickers, addButtons, bindKeys and followViewModel
 * in that order, and followViewModel needs the buttons and m_regenerateKey to exist already
 * because updateState touches them. Several actions call the ViewModel from a zero-delay timer
 * guarded by a QPointer, so the call runs after the current event and is dropped if the ViewModel
 * is gone. The buttons' shown state comes back through the ViewModel's signals into updateState,
 * and followSelectedCommand tracks the selected command's model.
 */
#include "panels/footerview.h"

#include "app/rootviewmodel.h"
#include "panels/assistantpickermenu.h"
#include "panels/modelpickermenu.h"
#include "panels/panelsheets.h"
#include "panels/panelslog.h"
#include "panels/runpanelflags.h"
#include "platform/clipboardaccess.h"
#include "providers/quickcommand.h"
#include "store/entities.h"
#include "themes/appearance.h"
#include "themes/displaytext.h"
#include "themes/symbols.h"

#include <QFrame>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QPropertyAnimation>
#include <QSequentialAnimationGroup>
#include <QShortcut>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace panels_detail {

// The stop button, pulsing between half and full opacity while it is on screen.
class StopRespondingButton : public QToolButton
{
public:
    // The button owns the effect, the two animations and the group. Two 500 ms InOutQuad runs, 0.5
    // to 1.0 and then back, loop endlessly (-1), which gives a one-second pulse. Nothing starts
    // the pulse here: showEvent does that.
    explicit StopRespondingButton(QWidget* parent) : QToolButton(parent)
    {
        m_effect = new QGraphicsOpacityEffect(this);
        m_effect->setOpacity(0.5);
        setGraphicsEffect(m_effect);
        auto* up = new QPropertyAnimation(m_effect, "opacity", this);
        up->setStartValue(0.5);
        up->setEndValue(1.0);
        up->setDuration(500);
        up->setEasingCurve(QEasingCurve::InOutQuad);
        auto* down = new QPropertyAnimation(m_effect, "opacity", this);
        down->setStartValue(1.0);
        down->setEndValue(0.5);
        down->setDuration(500);
        down->setEasingCurve(QEasingCurve::InOutQuad);
        m_pulse = new QSequentialAnimationGroup(this);
        m_pulse->addAnimation(up);
        m_pulse->addAnimation(down);
        m_pulse->setLoopCount(-1);
    }

    [[nodiscard]] qreal opacity() const { return m_effect->opacity(); }
    [[nodiscard]] bool isPulsing() const { return m_pulse->state() == QAbstractAnimation::Running; }

protected:
    void showEvent(QShowEvent* event) override
    {
        QToolButton::showEvent(event);
        // Each time it shows it starts afresh from half opacity.
        m_pulse->stop();
        m_effect->setOpacity(0.5);
        m_pulse->start();
    }
    void hideEvent(QHideEvent* event) override
    {
        // Stopping on hide keeps an invisible button from animating, and the next showEvent resets
        // the opacity to 0.5 before it restarts.
        m_pulse->stop();
        QToolButton::hideEvent(event);
    }

private:
    QGraphicsOpacityEffect* m_effect = nullptr;
    QSequentialAnimationGroup* m_pulse = nullptr;
};

} // namespace panels_detail

namespace {

// A plain line in the Mid role follows the palette. HLine sits under the bar's top edge and VLine
// goes between the buttons.
QFrame* divider(QWidget* parent, QFrame::Shape shape)
{
    auto* line = new QFrame(parent);
    line->setFrameShape(shape);
    line->setFrameShadow(QFrame::Plain);
    line->setForegroundRole(QPalette::Mid);
    return line;
}

// What a tooltip adds after the button's name: its key.
QString hint(QKeyCombination keys)
{
    // The result is ". " and then keyText of the key, added after a button's name in its tooltip.
    return QStringLiteral(". ") + keyText(keys);
}

// A null command gives nullopt, just as a command that names no model does, so
// followSelectedCommand treats the two cases alike.
std::optional<QString> modelOf(const CommandProtocol* command)
{
    return command ? command->model() : std::nullopt;
}

} // namespace

FooterView::FooterView(Mode mode, RootViewModel& root, ViewModel& viewModel, RunPanelFlags& flags,
                       const PanelSheets& sheets, ClipboardAccess& clipboard, InputWriter writeInput, QWidget* parent)
    : QWidget(parent), m_mode(mode), m_root(root), m_viewModel(viewModel), m_flags(flags), m_sheets(sheets),
      m_clipboard(clipboard), m_writeInput(std::move(writeInput))
{
    setObjectName(QStringLiteral("footerView"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    outer->addWidget(divider(this, QFrame::HLine));
    QWidget* bar = buildBar();
    outer->addWidget(bar);

    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    addPickers(bar, row);
    row->addStretch(1);
    addButtons(bar, row);

    // The keys are bound before followViewModel, because its updateState enables or disables
    // m_regenerateKey.
    bindKeys();
    followViewModel();
}

QWidget* FooterView::buildBar()
{
    auto* bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("footerBar"));
    // The height is fixed at 30 px, and NoFocus keeps the bar out of the tab chain. Auto-fill is
    // needed for the Window colour set below to paint at all.
    bar->setFixedHeight(30);
    bar->setFocusPolicy(Qt::NoFocus);
    bar->setAutoFillBackground(true);
    // From the footer's palette, which follows the appearance: the bar's own holds the tint.
    followPalette(bar, [this, bar] {
        QPalette colours = bar->palette();
        // The colour is read from the footer's palette and not the bar's, because the bar's own
        // Window colour has already been overwritten. The tint is the Mid colour at 20% alpha.
        QColor backing = palette().color(QPalette::Mid);
        backing.setAlphaF(0.2F);
        colours.setColor(QPalette::Window, backing);
        bar->setPalette(colours);
    });
    return bar;
}

// The assistant picker (quick-command panel only) and the model picker.
void FooterView::addPickers(QWidget* bar, QHBoxLayout* row)
{
    // In standaloneWindow mode m_assistantPicker stays null, so assistantPicker() returns null and
    // presentAssistantEditor returns early.
    if (m_mode == Mode::quickCommandWindow) {
        auto* assistants = new AssistantPickerMenu(m_root, m_viewModel, bar);
        m_assistantPicker = assistants;
        connect(assistants, &AssistantPickerMenu::addNewAssistantRequested, this, &FooterView::presentAssistantEditor);
        row->addWidget(m_assistantPicker);
        row->addWidget(divider(bar, QFrame::VLine));
    }
    m_modelPicker = new ModelPickerMenu(m_root, m_viewModel, bar);
    row->addSpacing(10);
    row->addWidget(m_modelPicker);
    row->addSpacing(10);
}

// Stop, regenerate, clear, copy, pin and the palette, with a divider between each two.
void FooterView::addButtons(QWidget* bar, QHBoxLayout* row)
{
    // This button is built by hand instead of through makeButton because it needs the pulsing
    // subclass. It starts hidden or shown only when updateState runs.
    m_stop = new panels_detail::StopRespondingButton(bar);
    m_stop->setObjectName(QStringLiteral("stopButton"));
    m_stop->setIcon(symbolIcon(QStringLiteral("stop.circle.fill")));
    m_stop->setToolTip(tr("Stop generating") + hint(Qt::Key_Escape));
    m_stop->setAccessibleName(tr("Stop generating"));
    m_stop->setAutoRaise(true);
    m_stop->setFixedSize(44, 32);
    m_stop->setFocusPolicy(Qt::NoFocus);
    connect(m_stop, &QToolButton::clicked, this, &FooterView::stopResponding);
    row->addWidget(m_stop);
    row->addWidget(divider(bar, QFrame::VLine));

    m_regenerate = makeButton(QStringLiteral("arrow.clockwise"), tr("Regenerate response"), Qt::CTRL | Qt::Key_R);
    connect(m_regenerate, &QToolButton::clicked, this, &FooterView::regenerate);
    row->addWidget(m_regenerate);
    row->addWidget(divider(bar, QFrame::VLine));
    m_clear = makeButton(QStringLiteral("trash"), tr("Clear"), Qt::CTRL | Qt::Key_K);
    connect(m_clear, &QToolButton::clicked, this, &FooterView::clear);
    row->addWidget(m_clear);
    row->addWidget(divider(bar, QFrame::VLine));
    m_copy = makeButton(QStringLiteral("doc.on.clipboard"), tr("Copy result"), Qt::CTRL | Qt::Key_S);
    connect(m_copy, &QToolButton::clicked, this, &FooterView::copyResult);
    row->addWidget(m_copy);
    row->addWidget(divider(bar, QFrame::VLine));
    m_pin = makeButton(QStringLiteral("pin"), tr("Always on top"), Qt::CTRL | Qt::Key_P);
    connect(m_pin, &QToolButton::clicked, this, &FooterView::toggleAlwaysOnTop);
    row->addWidget(m_pin);
    row->addWidget(divider(bar, QFrame::VLine));
    m_quickActions = makeButton(QStringLiteral("chevron.up"), tr("Quick actions"), Qt::CTRL | Qt::Key_L);
    connect(m_quickActions, &QToolButton::clicked, this, &FooterView::toggleActionsPane);
    row->addWidget(m_quickActions);
}

// Keys of the panel's window; a disabled button's key is disabled with it.
void FooterView::bindKeys()
{
    // Each shortcut is parented to the footer with the default window context, so it fires
    // anywhere in the panel's window. Only the regenerate key is kept, so that updateState can
    // disable it together with its button.
    m_regenerateKey = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_R), this, this, &FooterView::regenerate);
    new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_K), this, this, &FooterView::clear);
    new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_P), this, this, &FooterView::toggleAlwaysOnTop);
    new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_L), this, this, &FooterView::toggleActionsPane);
    // The hidden "Copy": never disabled, does nothing without an answer.
    new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_S), this, this, [this] {
        // The copy runs on the next event-loop turn and checks the answer again at that point.
        // m_copy may be disabled, so this key cannot rely on the button's enabled state.
        QTimer::singleShot(0, this, [this] {
            if (m_viewModel.aiResult())
                copyResult();
        });
    });
    // The hidden "Paste".
    new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_G), this, this, &FooterView::pasteAsContext);
}

void FooterView::followViewModel()
{
    // Thinking, answer and context changes all funnel into updateState, which recomputes every
    // button from the current values.
    connect(&m_viewModel, &ViewModel::isThinkingChanged, this, &FooterView::updateState);
    connect(&m_viewModel, &ViewModel::aiResultChanged, this, &FooterView::updateState);
    connect(&m_viewModel, &ViewModel::contextChanged, this, &FooterView::updateState);
    connect(&m_flags, &RunPanelFlags::dismissActionsPaneChanged, this, &FooterView::updateQuickActionsIcon);
    connect(&m_viewModel, &ViewModel::selectedCommandChanged, this, &FooterView::followSelectedCommand);
    // The model is seeded before the first followSelectedCommand, so that call finds the model
    // unchanged. It only connects to the command and does not call updateModel.
    m_followedModel = modelOf(m_viewModel.selectedCommand());
    followSelectedCommand();
    updateState();
    updateQuickActionsIcon();
}

FooterView::~FooterView() = default;

// addWidget later reparents the button to the bar, because the row is the bar's layout. The
// accessible description carries the key text.
QToolButton* FooterView::makeButton(const QString& symbol, const QString& name, QKeyCombination keys)
{
    auto* button = new QToolButton(this);
    button->setIcon(symbolIcon(symbol));
    button->setToolTip(name + hint(keys));
    button->setAccessibleName(name);
    button->setAccessibleDescription(keyText(keys));
    button->setAutoRaise(true);
    button->setFixedSize(44, 32);
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

// The result is null only for a value outside the enum.
QAbstractButton* FooterView::button(Button which) const
{
    switch (which) {
    case Button::stop:
        return m_stop;
    case Button::regenerate:
        return m_regenerate;
    case Button::clear:
        return m_clear;
    case Button::copy:
        return m_copy;
    case Button::pin:
        return m_pin;
    case Button::quickActions:
        return m_quickActions;
    }
    return nullptr;
}

void FooterView::updateState()
{
    // The stop button is visible only while thinking. Each time it becomes visible, its showEvent
    // restarts the pulse from half opacity.
    m_stop->setVisible(m_viewModel.isThinking());
    const bool hasContext = m_viewModel.context().has_value();
    m_regenerate->setEnabled(hasContext);
    // The regenerate button and its key are enabled together, and only while a context exists.
    // regenerate() also checks the context itself.
    m_regenerateKey->setEnabled(hasContext);
    m_copy->setEnabled(m_viewModel.aiResult().has_value());
}

void FooterView::updateQuickActionsIcon()
{
    // The chevron is drawn in WindowText while dismissActionsPane is true, and in the dimmer
    // PlaceholderText otherwise.
    const QPalette::ColorRole role = m_flags.dismissActionsPane() ? QPalette::WindowText : QPalette::PlaceholderText;
    m_quickActions->setIcon(symbolIcon(QStringLiteral("chevron.up"), role));
}

void FooterView::followSelectedCommand()
{
    // selectedCommand returns a CommandProtocol pointer, and the dynamic_cast gives null when the
    // command is not a QObject. m_followedCommand is a QPointer, so a deleted command compares as
    // null.
    auto* command = dynamic_cast<QObject*>(m_viewModel.selectedCommand());
    if (command != m_followedCommand) {
        // The old connection is dropped before a new command is followed. A command that is
        // neither a Command nor a QuickCommand is still recorded, but with no connection.
        disconnect(m_followedConnection);
        m_followedCommand = command;
        if (auto* stored = qobject_cast<Command*>(command))
            m_followedConnection = connect(stored, &Command::changed, this, &FooterView::followSelectedCommand);
        else if (auto* typed = qobject_cast<QuickCommand*>(command))
            m_followedConnection =
                connect(typed, &QuickCommand::modelChanged, this, &FooterView::followSelectedCommand);
    }
    // Only a change of the model that the selected command names moves the run's model: a
    // model picked for this run (or handed over with it) stays while the command keeps its own.
    const std::optional<QString> model = modelOf(m_viewModel.selectedCommand());
    // The outer optional is empty only before seeding. For example, command A names "x" and the
    // user picks "y" for this run. A change to A that keeps "x" returns here, so "y" stays. If A
    // switches to "z", updateModel runs.
    if (m_followedModel && *m_followedModel == model)
        return;
    m_followedModel = model;
    m_viewModel.updateModel();
}

void FooterView::regenerate()
{
    if (!m_viewModel.context())
        return;
    // The guard drops the deferred regenerate if the ViewModel is destroyed before the timer
    // fires.
    QPointer<ViewModel> vm(&m_viewModel);
    QTimer::singleShot(0, &m_viewModel, [vm] {
        if (vm)
            vm->regenerate();
    });
}

void FooterView::clear()
{
    // reset() stops the stream and drops its late updates, so the answer cannot come back and
    // no orphan entry joins a cleared conversation.
    m_viewModel.reset();
    // The writer is optional. When it is set, nullopt empties the panel's input as well.
    if (m_writeInput)
        m_writeInput(std::nullopt);
}

void FooterView::copyResult()
{
    const std::optional<QString> answer = m_viewModel.aiResult();
    if (!answer)
        return;
    showCopyFeedback();
    m_clipboard.writeText(*answer);
}

void FooterView::showCopyFeedback()
{
    QPointer<RunPanelFlags> flags(&m_flags);
    // The flag goes true on the next turn and false 300 ms later. The inner timer's context is the
    // flags object, so the reset is dropped if the flags are destroyed first.
    QTimer::singleShot(0, &m_flags, [flags] {
        flags->setCopyResultTriggered(true);
        QTimer::singleShot(300, flags, [flags] { flags->setCopyResultTriggered(false); });
    });
}

void FooterView::toggleAlwaysOnTop()
{
    // The state and the icon change, and the signal is emitted, before the window flag is applied.
    // If applyAlwaysOnTop returns early, only these take effect.
    m_alwaysStayingOnTop = !m_alwaysStayingOnTop;
    m_pin->setIcon(symbolIcon(m_alwaysStayingOnTop ? QStringLiteral("pin.fill") : QStringLiteral("pin")));
    Q_EMIT pinnedChanged(m_alwaysStayingOnTop);
    applyAlwaysOnTop();
}

void FooterView::applyAlwaysOnTop()
{
    QWidget* host = window();
    // With no window, or with the footer as its own top-level window, no window flag changes.
    if (!host || host == this)
        return;
    const bool wasVisible = host->isVisible();
    host->setWindowFlag(Qt::WindowStaysOnTopHint, m_alwaysStayingOnTop);
    // Changing a window's flags hides it: show it again, in front.
    if (wasVisible)
        host->show();
    // The window is raised and activated even when it was hidden and stays hidden.
    host->raise();
    host->activateWindow();
}

void FooterView::toggleActionsPane()
{
    m_flags.setDismissActionsPane(!m_flags.dismissActionsPane());
}

void FooterView::pasteAsContext()
{
    const std::optional<QString> text = m_clipboard.readText();
    if (!text)
        return;
    // Only the clipboard text is set in the context; the other two fields are empty.
    const ViewModel::Context context{std::nullopt, *text, std::nullopt};
    if (m_writeInput)
        m_writeInput(context);
    // Only a standalone window runs the context at once. The quick-command panel only sets it.
    const bool run = m_mode == Mode::standaloneWindow;
    QPointer<ViewModel> vm(&m_viewModel);
    // The context is captured by value, so the deferred call does not depend on this stack frame.
    QTimer::singleShot(0, &m_viewModel, [vm, context, run] {
        if (vm)
            vm->setContext(context, run);
    });
}

void FooterView::presentAssistantEditor()
{
    auto* picker = qobject_cast<AssistantPickerMenu*>(m_assistantPicker);
    // The method returns when there is no picker, or when a sheet is already showing, so repeated
    // requests do not stack editors.
    if (!picker || (m_assistantSheet && m_assistantSheet->isVisible()))
        return;
    QPointer<AssistantPickerMenu> guard(picker);
    // Both callbacks go through the guard, so an editor that closes after the picker is gone does
    // nothing.
    QWidget* editor = m_sheets.makeAssistantEditorForNew(nullptr, [guard](Assistant* saved) {
        if (guard)
            guard->assistantCreated(saved);
    });
    m_assistantSheet = PanelSheets::presentSheet(editor, this, [guard] {
        if (guard)
            guard->editorClosed();
    });
}

void FooterView::stopResponding()
{
    // The cancel is sent only when the ViewModel has an AI interface.
    if (m_viewModel.aiInterface())
        m_viewModel.cancel();
}
