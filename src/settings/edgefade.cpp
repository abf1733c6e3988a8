/*
 * Draws a narrow fade as a child widget laid over the target, on the left or right side depending
 * on both the chosen edge and the target's layout direction. The constructor installs an event
 * filter on the target, positions the strip and shows it. After that the filter repositions it
 * whenever the target changes in a way that affects where the strip belongs. The two free
 * functions only create a strip; the target, as its Qt parent, owns it.
 */
#include "settings/edgefade.h"

#include "themes/namedcolors.h"

#include <QEvent>
#include <QLinearGradient>
#include <QPainter>

EdgeFade::EdgeFade(QWidget* target, Edge edge) : QWidget(target), m_target(target), m_edge(edge)
{
    setObjectName(edge == Edge::leading ? QStringLiteral("leadingFade") : QStringLiteral("trailingFade"));
    // Clicks, hovers and wheel events go to whatever lies beneath the strip.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    // The filter watches the target for size, direction and child changes, so the strip never
    // needs placing by hand.
    target->installEventFilter(this);
    place();
    show();
}

QColor EdgeFade::edgeColor() const
{
    // Falls back to the palette's window colour when no named colour is found for the current
    // scheme.
    return namedColor(QStringLiteral("color/settingsBackgroundColor"), colorScheme(palette()))
        .value_or(palette().color(QPalette::Window));
}

void EdgeFade::place()
{
    // Leading is the left edge in a left-to-right layout and the right edge otherwise.
    m_onLeft = (m_edge == Edge::leading) == (m_target->layoutDirection() == Qt::LeftToRight);
    setGeometry(m_onLeft ? 0 : m_target->width() - width, 0, width, m_target->height());
    // Raising keeps the strip above the target's other children, including ones added after it.
    raise();
}

bool EdgeFade::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_target) {
        switch (event->type()) {
        case QEvent::Resize:
        case QEvent::LayoutDirectionChange:
        // A newly added child would be stacked above the strip, so placing it again raises it back
        // on top.
        case QEvent::ChildAdded:
            place();
            break;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void EdgeFade::paintEvent(QPaintEvent*)
{
    const bool fromLeft = m_onLeft;
    // The gradient always starts at the strip's outer edge and runs inward, so on the right side
    // it goes from x = 5 back to x = 0.
    QLinearGradient gradient(fromLeft ? QPointF(0, 0) : QPointF(width, 0),
                             fromLeft ? QPointF(width, 0) : QPointF(0, 0));
    const QColor edge = edgeColor();
    QColor clear = edge;
    clear.setAlpha(0);
    gradient.setColorAt(0, edge);
    gradient.setColorAt(1, clear);
    QPainter painter(this);
    painter.fillRect(rect(), gradient);
}

void addLeadingGradient(QWidget* target)
{
    new EdgeFade(target, EdgeFade::Edge::leading);
}

void addTrailingGradient(QWidget* target)
{
    new EdgeFade(target, EdgeFade::Edge::trailing);
}
