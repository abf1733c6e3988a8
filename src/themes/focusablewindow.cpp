#include "themes/focusablewindow.h"

#include "app/rootviewmodel.h"
#include "platform/taskbarstate.h"
#include "themes/themeslog.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <utility>

void FocusableWindow::focus()
{
    focusWindowOf(focusableView());
}

void FocusableWindow::focusWindowOf(QWidget* view)
{
    if (!view)
        return;
    // Deferred: the window that hosts the view may only be shown once the current event is over.
    QTimer::singleShot(0, view, [view = QPointer<QWidget>(view)] {
        if (!view)
            return;
        QWidget* window = view->window();
        if (!window->isVisible())
            return;
        restoreIfMinimized(window);
        window->raise();
        window->activateWindow();
    });
}

void FocusableWindow::restoreIfMinimized(QWidget* window)
{
    // Not showNormal(), which would also undo a maximised or full-screen state. On X11 the window
    // is mapped again, which takes it out of the iconic state; its activation waits for the map.
    if (window && window->windowState().testFlag(Qt::WindowMinimized))
        window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
}

namespace {

const char* const mappedAnewProperty = "quorvelinMappedAnew";

struct OfferedToken
{
    ActivationToken token;
    QDeadlineTimer life;
};

std::optional<OfferedToken>& offeredToken()
{
    static std::optional<OfferedToken> offered;
    return offered;
}

} // namespace

void FocusableWindow::offerActivationToken(const ActivationToken& token)
{
    if (token.isEmpty())
        return;
    offeredToken() = OfferedToken{token, QDeadlineTimer(activationTokenLifeMs)};
}

std::optional<ActivationToken> FocusableWindow::takeActivationToken()
{
    std::optional<OfferedToken> offered = std::exchange(offeredToken(), std::nullopt);
    if (!offered || offered->life.hasExpired())
        return std::nullopt;
    return offered->token;
}

bool FocusableWindow::isMappedAnew(const QWidget* window)
{
    return window && window->property(mappedAnewProperty).toBool();
}

void FocusableWindow::bringForward(QWidget* window)
{
    if (!window)
        return;
    const std::optional<ActivationToken> token = takeActivationToken();
    const bool wayland = QGuiApplication::platformName() == QLatin1String("wayland");
    if (wayland && !token && window->isVisible() && !window->isActiveWindow()) {
        qCDebug(lcThemes) << "a window asked for without the focus is mapped anew";
        window->setProperty(mappedAnewProperty, true);
        window->hide();
        window->show();
        window->setProperty(mappedAnewProperty, QVariant());
    }
    // A hidden window keeps the state it had: shown minimised, it would come up as an icon.
    restoreIfMinimized(window);
    window->show();
    window->raise();
    if (token && window->windowHandle()) {
        qCDebug(lcThemes) << "a window asks for the focus with the desktop's token";
        activateWithToken(*window->windowHandle(), *token);
    } else {
        window->activateWindow();
    }
}

// ---- taskbar presence

namespace {

// Windows that could show in a taskbar: ordinary windows and dialogs, not tool panels, popups,
// menus or tooltips.
bool isConcerned(const QWidget* window)
{
    if (!window || !window->isWindow())
        return false;
    const Qt::WindowType type = window->windowType();
    return type == Qt::Window || type == Qt::Dialog;
}

} // namespace

TaskbarPresence::TaskbarPresence(QObject* parent) : QObject(parent)
{
    if (qApp)
        qApp->installEventFilter(this);
}

TaskbarPresence::~TaskbarPresence()
{
    if (qApp)
        qApp->removeEventFilter(this);
}

void TaskbarPresence::setHidden(bool hidden)
{
    if (m_hidden == hidden)
        return;
    m_hidden = hidden;
    applyToAllWindows(hidden);
}

void TaskbarPresence::follow(RootViewModel& root)
{
    disconnect(m_following);
    m_following = connect(&root, &RootViewModel::shouldHideDockIconChanged, this,
                          [this, &root] { setHidden(root.shouldHideDockIcon()); });
    setHidden(root.shouldHideDockIcon());
}

void TaskbarPresence::applyToAllWindows(bool hidden)
{
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (isConcerned(window) && window->testAttribute(Qt::WA_WState_Created))
            apply(window, hidden);
    }
}

void TaskbarPresence::apply(QWidget* window, bool hidden)
{
    // Asked before winId(), which would give a widget without one a native window for nothing.
    if (!isConcerned(window) || !canSkipTaskbar())
        return;
    const WId id = window->winId();
    const bool mapped = window->isVisible() && window->windowHandle() && window->windowHandle()->isVisible();
    if (!setSkipsTaskbar(id, mapped, hidden))
        return;
    qCDebug(lcThemes) << "taskbar presence of a window:" << (hidden ? "hidden" : "shown");
}

bool TaskbarPresence::isSkippingTaskbar(const QWidget* window)
{
    if (!canSkipTaskbar() || !window || !window->testAttribute(Qt::WA_WState_Created))
        return false;
    return skipsTaskbar(window->winId());
}

bool TaskbarPresence::eventFilter(QObject* watched, QEvent* event)
{
    // The show event comes before the window is mapped, so the state goes in with the map.
    if (event->type() == QEvent::Show && watched->isWidgetType()) {
        auto* widget = static_cast<QWidget*>(watched);
        if (isConcerned(widget) && !event->spontaneous() && (m_hidden || isSkippingTaskbar(widget)))
            apply(widget, m_hidden);
    }
    return QObject::eventFilter(watched, event);
}
