#pragma once

#include <QColor>
#include <QImage>

// The colour of the most opaque pixel, un-premultiplied: what a glyph or symbol was drawn in,
// whatever its anti-aliased edges look like.
inline QColor inkOf(const QImage& image)
{
    const QImage plain = image.convertToFormat(QImage::Format_ARGB32);
    QRgb best = 0;
    for (int y = 0; y < plain.height(); ++y) {
        for (int x = 0; x < plain.width(); ++x) {
            if (qAlpha(plain.pixel(x, y)) > qAlpha(best))
                best = plain.pixel(x, y);
        }
    }
    return QColor::fromRgba(best);
}
