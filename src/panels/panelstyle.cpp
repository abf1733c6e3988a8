#include "panels/panelstyle.h"

#include <cmath>

namespace PanelStyle {

QColor secondary(const QPalette& palette, qreal opacity)
{
    // Secondary text is the primary text at about half strength, so it stays legible on the
    // light and the dark palette alike.
    QColor color = palette.color(QPalette::WindowText);
    color.setAlphaF(float(0.55 * opacity));
    return color;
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
