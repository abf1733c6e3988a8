#include "panels/focusring.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>

namespace {
constexpr int ringWidth = 2;
constexpr qreal ringRadius = 4.0;
} // namespace

void FocusRing::attach(QWidget* field)
{
    if (field && !field->findChild<FocusRing*>(QString(), Qt::FindDirectChildrenOnly))
        new FocusRing(field);
}

FocusRing::FocusRing(QWidget* field) : QWidget(field), m_field(field)
{
    setObjectName(QStringLiteral("focusRing"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    hide();
    field->installEventFilter(this);
    // Once it stands on the field's parent, it goes with the field all the same.
    connect(field, &QObject::destroyed, this, &QObject::deleteLater);
}

bool FocusRing::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != m_field && (event->type() == QEvent::Move || event->type() == QEvent::Resize)) {
        // A row around the field moved (the answer above it grew, a layout placed it): the field
        // moved with it, without a move of its own.
        follow();
        return QWidget::eventFilter(watched, event);
    }
    if (watched == m_field) {
        switch (event->type()) {
        case QEvent::FocusIn:
        case QEvent::FocusOut:
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Show:
        case QEvent::Hide:
        case QEvent::ParentChange:
            follow();
            break;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// The ring stands on the nearest ancestor that leaves room around the field (the field's own
// area would clip it, and its text would be drawn over it); where none does before the window,
// it lies along the field's own edge.
void FocusRing::follow()
{
    const bool shown = m_field && m_field->isVisible() && m_field->hasFocus() && !m_field->isWindow();
    if (!shown) {
        watchBetween(nullptr);
        hide();
        return;
    }
    // Far enough out that the rounded corners stay off the field's own pixels.
    const int margin = ringWidth + 3;
    QWidget* stand = m_field;
    QRect geometry = m_field->rect();
    for (QWidget* ancestor = m_field->parentWidget(); ancestor; ancestor = ancestor->parentWidget()) {
        const QRect around =
            QRect(m_field->mapTo(ancestor, QPoint(0, 0)), m_field->size()).adjusted(-margin, -margin, margin, margin);
        if (ancestor->rect().contains(around)) {
            stand = ancestor;
            geometry = around;
            break;
        }
        if (ancestor->isWindow())
            break;
    }
    if (parentWidget() != stand) {
        setParent(stand);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    watchBetween(stand);
    setGeometry(geometry);
    raise();
    show();
    update();
}

void FocusRing::watchBetween(QWidget* stand)
{
    QList<QPointer<QWidget>> between;
    if (stand && stand != m_field) {
        for (QWidget* ancestor = m_field->parentWidget(); ancestor && ancestor != stand;
             ancestor = ancestor->parentWidget())
            between.append(ancestor);
    }
    if (between == m_between)
        return;
    for (const QPointer<QWidget>& old : std::as_const(m_between)) {
        if (old)
            old->removeEventFilter(this);
    }
    m_between = between;
    for (const QPointer<QWidget>& ancestor : std::as_const(m_between))
        ancestor->installEventFilter(this);
}

void FocusRing::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    const qreal inset = ringWidth / 2.0;
    path.addRoundedRect(QRectF(rect()).adjusted(inset, inset, -inset, -inset), ringRadius, ringRadius);
    painter.setPen(QPen(palette().color(QPalette::Active, QPalette::Highlight), ringWidth));
    painter.drawPath(path);
}
