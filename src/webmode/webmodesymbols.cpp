/*
 * Renders a toolbar symbol from the SVG in the resources at 1x and 2x and tints it to one colour.
 * When no valid SVG exists, it draws a crossed box instead.
 */
#include "webmode/webmodesymbols.h"

#include <QFile>
#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>

QIcon webModeSymbol(const QString& name, const QColor& color, int size)
{
    QIcon icon;
    const QString path = QStringLiteral(":/webmode/symbols/") + name + QStringLiteral(".svg");
    for (const qreal scale : {1.0, 2.0}) {
        // Size 12 gives pixmaps of 12 and 24 pixels.
        const int side = qRound(size * scale);
        QPixmap pixmap(side, side);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        QSvgRenderer renderer(path);
        if (renderer.isValid()) {
            renderer.render(&painter);
            // Bootstrap's outlines are black on transparent: keep the shape, take the colour.
            painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
            painter.fillRect(pixmap.rect(), color);
        } else {
            painter.setPen(QPen(color, 1.5 * scale));
            // The box is inset by one logical pixel so its stroke stays inside the pixmap.
            painter.drawRect(QRectF(pixmap.rect()).adjusted(scale, scale, -scale, -scale));
            painter.drawLine(QPointF(0, 0), QPointF(side, side));
        }
        painter.end();
        pixmap.setDevicePixelRatio(scale);
        icon.addPixmap(pixmap);
    }
    return icon;
}
