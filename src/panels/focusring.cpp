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

// The ring stands on the field's parent, just around the field (the field's own area would clip
// it, and its text would be drawn over it).
void FocusRing::follow()
{
    QWidget* host = m_field ? m_field->parentWidget() : nullptr;
    const bool shown = host && m_field->isVisible() && m_field->hasFocus();
    if (!shown) {
        hide();
        return;
    }
    if (parentWidget() != host) {
        setParent(host);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    // Far enough out that the rounded corners stay off the field's own pixels.
    const int margin = ringWidth + 3;
    setGeometry(m_field->geometry().adjusted(-margin, -margin, margin, margin));
    raise();
    show();
    update();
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
