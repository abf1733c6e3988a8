#include "panels/panelstyle.h"

#include <QApplication>
#include <QWidget>

#include <cmath>

namespace PanelStyle {

QColor secondary(const QPalette& palette, qreal opacity)
{
    // Secondary text is the primary text at reduced strength: lighter than body text, yet
    // 5.8:1 on the light window and 6.7:1 on the dark one, as small captions need.
    QColor color = palette.color(QPalette::WindowText);
    color.setAlphaF(float(0.7 * opacity));
    return color;
}

QPalette surrounding(const QWidget* widget)
{
    if (const QWidget* parent = widget->parentWidget(); parent && !widget->isWindow())
        return parent->palette();
    return QApplication::palette(widget);
}

QColor accent(const QPalette& palette)
{
    return palette.color(QPalette::Highlight);
}

QFont footnote(const QFont& body)
{
    // Footnotes sit two steps below body text (10 against 13 points where this look comes from).
    QFont font = body;
    if (body.pointSizeF() > 0)
        font.setPointSizeF(std::round(body.pointSizeF() * 10.0 / 13.0 * 2.0) / 2.0);
    else if (body.pixelSize() > 0)
        font.setPixelSize(qRound(body.pixelSize() * 10.0 / 13.0));
    return font;
}

} // namespace PanelStyle
