#include "panels/quickcommandcoordinator.h"
#include "panels/quickcommandview.h"

#include <QApplication>
#include <QKeyEvent>

// The panel's keyboard: Tab and Escape, read from the key presses of the panel's window while it
// is on screen.

namespace {

const ViewModel::Context emptyContext{std::nullopt, QString(), std::nullopt};

bool isEmptyContext(const std::optional<ViewModel::Context>& context)
{
    return context && *context == emptyContext;
}

} // namespace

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
    // The panel comes back with the keys in its prompt: a palette left open would lie over it
    // with the keys behind it. It closes with the panel, as it does on a click beside it. (The
    // window system hiding the panel for a while, as another desktop does, closes nothing.)
    if (!event->spontaneous())
        m_flags.setDismissActionsPane(true);
    if (m_monitoring) {
        qApp->removeEventFilter(this);
        m_monitoring = false;
    }
    QWidget::hideEvent(event);
}
