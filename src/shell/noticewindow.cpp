/*
 * Builds a frameless notice that stays on top and takes no focus. It shows a bold title and an
 * optional plain-text body in wrapped labels of fixed width, with room on the left for the warning
 * symbol that paintEvent draws. The constructor starts a close timer sized by the text length, and
 * the window deletes itself once closed. showNear places it beside the pointer within the screen's
 * free area and below earlier notices, and starts the clock that closeOnClick checks.
 */
#include "shell/noticewindow.h"

#include "themes/appearance.h"
#include "themes/symbols.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Both labels are fixed to this width, so the text wraps at it and, with the fixed-size layout, it
// sets the window's width.
constexpr int textWidth = 340;
constexpr int iconSize = 18;
constexpr int margin = 12;
// Beside the pointer, not under it: the pointer's hot spot stays free.
constexpr QPoint offset(16, 20);
constexpr int gap = 8;
// A short message stays this long, a longer one a little longer per character, up to the cap.
constexpr int baseLifetimeMs = 6000;
constexpr int perCharacterMs = 50;
constexpr int longestLifetimeMs = 20000;
// A click this soon after the window came up was on its way already.
constexpr qint64 clickGraceMs = 300;

} // namespace

NoticeWindow::NoticeWindow(const QString& title, const QString& body, bool clickThrough)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus |
                           Qt::X11BypassWindowManagerHint),
      m_clickThrough(clickThrough)
{
    setAttribute(Qt::WA_DeleteOnClose);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFocusPolicy(Qt::NoFocus);
    // With WindowTransparentForInput, presses never reach mousePressEvent, so only the owner's
    // closeOnClick can close it early.
    if (clickThrough)
        setWindowFlag(Qt::WindowTransparentForInput);
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Base);
    setAccessibleName(title);

    m_title = new QLabel(title, this);
    QFont bold = m_title->font();
    bold.setBold(true);
    m_title->setFont(bold);
    m_body = new QLabel(body, this);
    for (QLabel* label : {m_title, m_body}) {
        label->setTextFormat(Qt::PlainText);
        label->setWordWrap(true);
        label->setFixedWidth(textWidth);
    }
    // A hidden label takes no room in the layout, so a notice without a body is just its title.
    m_body->setVisible(!body.isEmpty());

    auto* text = new QVBoxLayout;
    text->setSpacing(4);
    text->addWidget(m_title);
    text->addWidget(m_body);
    auto* row = new QHBoxLayout(this);
    // The left margin (margin + iconSize + margin, 42 px) leaves the strip where paintEvent draws
    // the icon at x = margin.
    row->setContentsMargins(margin + iconSize + margin, margin, margin, margin);
    row->addLayout(text);
    // SetFixedSize makes the window exactly the layout's size, so adjustSize in showNear gives the
    // size that is placed.
    row->setSizeConstraint(QLayout::SetFixedSize);

    // A 10-character title with a 90-character body gives 6000 + 50 × 100 = 11000 ms; 280
    // characters or more reach the 20000 ms cap.
    m_lifetimeMs = std::min(longestLifetimeMs, baseLifetimeMs + perCharacterMs * int(title.size() + body.size()));
    QTimer::singleShot(m_lifetimeMs, this, &QWidget::close);
}

QString NoticeWindow::title() const
{
    return m_title->text();
}

QString NoticeWindow::body() const
{
    return m_body->text();
}

void NoticeWindow::showNear(QPoint pointer, const QList<QRect>& avoid)
{
    adjustSize();
    const QScreen* screen = QGuiApplication::screenAt(pointer);
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    // Without any screen, the area falls back to a rectangle of the window's own size at the
    // pointer.
    const QRect area = screen ? screen->availableGeometry() : QRect(pointer, size());
    QRect place(pointer + offset, size());
    // Where the right or bottom edge would cut it, it goes left of or above the pointer instead.
    if (place.right() > area.right())
        place.moveRight(pointer.x() - offset.x());
    if (place.bottom() > area.bottom())
        place.moveBottom(pointer.y() - offset.y());
    // Each overlapped rectangle pushes the place to gap pixels below it, in list order; an earlier
    // rectangle is not checked again after a later push.
    for (const QRect& other : avoid) {
        if (place.intersects(other))
            place.moveTop(other.bottom() + gap);
    }
    // The max keeps std::clamp's upper bound at or above its lower one, so a window wider than the
    // area sits at the area's left edge.
    place.moveLeft(std::clamp(place.left(), area.left(), std::max(area.left(), area.right() - place.width())));
    place.moveTop(std::clamp(place.top(), area.top(), std::max(area.top(), area.bottom() - place.height())));
    move(place.topLeft());
    show();
    // The grace time counts from here; before showNear, m_shown is invalid and closeOnClick does
    // nothing.
    m_shown.start();
}

void NoticeWindow::closeOnClick()
{
    // A click 200 ms after showing is ignored; one at 300 ms or later closes the notice.
    if (m_shown.isValid() && m_shown.elapsed() >= clickGraceMs)
        close();
}

void NoticeWindow::paintEvent(QPaintEvent* event)
{
    QWidget::paintEvent(event);
    QPainter painter(this);
    painter.setPen(AppearanceController::edgeColor(palette()));
    // Shrunk by one pixel so the outline's right and bottom lines fall inside the widget.
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
    const QImage icon = symbolImage(QStringLiteral("exclamationmark.triangle"), palette().color(QPalette::WindowText),
                                    QSize(iconSize, iconSize), devicePixelRatioF());
    // Centred on the title label's height, so the icon lines up with the first line of the title.
    painter.drawImage(QPoint(margin, margin + (m_title->height() - iconSize) / 2), icon);
}

void NoticeWindow::mousePressEvent(QMouseEvent* event)
{
    QWidget::mousePressEvent(event);
    close();
}
