/*
 * Wraps a content widget in a vertical layout whose bottom margin adds a band of bottomPadding
 * pixels, and floats an overlay child over it that the layout does not manage. Entering the
 * wrapper shows the overlay and leaving hides it, both at once, and isHoveringChanged fires only
 * on a real change. Resizes of the wrapper, and resizes, moves and layout requests of the content
 * or overlay, re-place the overlay through overlayGeometry.
 */
#include "panels/hoveringviewmodifier.h"

#include <QEnterEvent>
#include <QEvent>
#include <QStyle>
#include <QVBoxLayout>

HoveringViewModifier::HoveringViewModifier(QWidget* content, Qt::Alignment alignment,
                                           const std::function<QWidget*()>& hoveringView, QPoint offset,
                                           bool isHovering, QWidget* parent)
    : QWidget(parent), m_content(content), m_alignment(alignment), m_offset(offset), m_isHovering(isHovering)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, bottomPadding);
    layout->setSpacing(0);
    if (content) {
        layout->addWidget(content);
        // Copying the content's size policy makes the wrapper stretch or stay fixed as the content
        // would.
        setSizePolicy(content->sizePolicy());
        content->installEventFilter(this);
    }

    // The factory runs once. A null factory or a null result leaves no overlay, and every overlay
    // method then returns early.
    m_overlay = hoveringView ? hoveringView() : nullptr;
    if (m_overlay) {
        m_overlay->setParent(this);
        m_overlay->setVisible(isHovering);
        m_overlay->installEventFilter(this);
        placeOverlay();
    }
}

qreal HoveringViewModifier::overlayOpacity() const
{
    return m_overlay && m_overlay->isVisible() ? 1.0 : 0.0;
}

QRect HoveringViewModifier::overlayGeometry() const
{
    if (!m_overlay)
        return {};
    const QRect area = m_content ? m_content->geometry() : rect().adjusted(0, 0, 0, -bottomPadding);
    // The size hint is grown to at least the minimum hint, then clipped to the area. For example,
    // a hint of 200x40 in a 150x300 area gives 150x40.
    const QSize size = m_overlay->sizeHint().expandedTo(m_overlay->minimumSizeHint()).boundedTo(area.size());
    const QRect placed = QStyle::alignedRect(layoutDirection(), m_alignment, size.isValid() ? size : QSize(0, 0), area);
    // In right-to-left layouts the x offset is mirrored: an offset of (8,4) moves the overlay by
    // (-8,4).
    return placed.translated(layoutDirection() == Qt::RightToLeft ? QPoint(-m_offset.x(), m_offset.y()) : m_offset);
}

void HoveringViewModifier::placeOverlay()
{
    if (!m_overlay)
        return;
    m_overlay->setGeometry(overlayGeometry());
    // Raising keeps the overlay above the content, which the layout may restack.
    m_overlay->raise();
}

void HoveringViewModifier::setHovering(bool hovering)
{
    if (m_isHovering == hovering)
        return;
    m_isHovering = hovering;
    // At once, both ways: a fade would leave the actions half drawn under a pointer that has
    // just arrived. Hidden, the overlay takes no clicks either.
    if (m_overlay) {
        if (hovering)
            placeOverlay();
        m_overlay->setVisible(hovering);
    }
    Q_EMIT isHoveringChanged(hovering);
}

void HoveringViewModifier::enterEvent(QEnterEvent* event)
{
    QWidget::enterEvent(event);
    setHovering(true);
}

void HoveringViewModifier::leaveEvent(QEvent* event)
{
    QWidget::leaveEvent(event);
    setHovering(false);
}

void HoveringViewModifier::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    placeOverlay();
}

bool HoveringViewModifier::eventFilter(QObject* watched, QEvent* event)
{
    const bool geometry =
        event->type() == QEvent::Resize || event->type() == QEvent::Move || event->type() == QEvent::LayoutRequest;
    // The overlay is watched as well, so a change in its own size hint (a LayoutRequest) re-places
    // it.
    if (geometry && (watched == m_content || watched == m_overlay) && m_overlay)
        placeOverlay();
    return QWidget::eventFilter(watched, event);
}
