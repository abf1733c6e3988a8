#pragma once

#include <QImage>

// How many pixels of a drawing are mostly opaque: enough to tell a drawn icon from an empty one.
inline int paintedPixels(const QImage& image)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
            count += qAlpha(image.pixel(x, y)) > 128 ? 1 : 0;
    }
    return count;
}
