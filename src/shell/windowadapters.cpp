/*
 * WindowAccessor waits one event-loop turn and then reports the top-level window of a view that is
 * visible by then. VisualEffectView paints a panel background that is only partly opaque when
 * prepareWindow made its window translucent, which happens only with a compositor.
 */
#include "shell/windowadapters.h"

#include "platform/desktopstate.h"

#include <QPainter>
#include <QTimer>

WindowAccessor::WindowAccessor(QWidget* view) : QObject(view), m_view(view)
{
    // Deferred so the view has been placed in its window and shown by the time window() is asked.
    QTimer::singleShot(0, this, [this] {
        if (!m_view || !m_view->isVisible())
            return;
        m_window = m_view->window();
        Q_EMIT windowChanged(m_window);
    });
}

VisualEffectView::VisualEffectView(QWidget* parent) : QWidget(parent)
{
    setAutoFillBackground(false);
}

bool VisualEffectView::compositorActive()
{
    return ::compositorActive();
}

bool VisualEffectView::prepareWindow(QWidget* window)
{
    if (!compositorActive())
        return false;
    window->setAttribute(Qt::WA_TranslucentBackground);
    return true;
}

bool VisualEffectView::isTranslucent() const
{
    return window()->testAttribute(Qt::WA_TranslucentBackground);
}

QColor VisualEffectView::backgroundColor() const
{
    QColor color = palette().color(QPalette::Active, QPalette::Window);
    if (isTranslucent())
        color.setAlpha(translucentAlpha);
    return color;
}

void VisualEffectView::paintEvent(QPaintEvent* /*event*/)
{
    QPainter painter(this);
    // Source mode replaces the pixels instead of blending over them, so the alpha of
    // translucentAlpha reaches the compositor unchanged.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(rect(), backgroundColor());
}
