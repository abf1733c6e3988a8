#pragma once

#include <QColor>
#include <QImage>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <algorithm>
#include <cmath>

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

// WCAG's contrast ratio of two opaque colours (1 to 21).
inline double contrastRatio(const QColor& a, const QColor& b)
{
    const auto luminance = [](const QColor& color) {
        const auto channel = [](double c) { return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
        return 0.2126 * channel(color.redF()) + 0.7152 * channel(color.greenF()) + 0.0722 * channel(color.blueF());
    };
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The strongest contrast any pixel of a grabbed (opaque) drawing has against `background`:
// the core of its text or symbol strokes, whatever their anti-aliased edges do.
inline double strongestContrast(const QImage& image, const QColor& background)
{
    double best = 1.0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
            best = std::max(best, contrastRatio(image.pixelColor(x, y), background));
    }
    return best;
}

// The widgets among `parts` (by name) that are missing, hidden, or whose strongest ink stays under
// `least`:1 against `background`, each with its contrast; empty when every one reads.
inline QStringList faintParts(const QMap<QString, QWidget*>& parts, const QColor& background, double least = 3.0)
{
    QStringList faint;
    for (auto part = parts.cbegin(); part != parts.cend(); ++part) {
        if (!part.value() || !part.value()->isVisible()) {
            faint.append(part.key() + QStringLiteral(": not shown"));
            continue;
        }
        const double contrast = strongestContrast(part.value()->grab().toImage(), background);
        if (contrast < least)
            faint.append(QStringLiteral("%1: %2:1").arg(part.key()).arg(contrast, 0, 'f', 1));
    }
    return faint;
}
