#pragma once

#include <QColor>
#include <QImage>
#include <QRect>

#include <algorithm>
#include <cmath>

// WCAG 2 contrast between two colours: 1 (none) to 21 (black on white).
inline double contrastRatio(const QColor &a, const QColor &b)
{
    const auto luminance = [](const QColor &colour) {
        const auto channel = [](double c) { return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
        return 0.2126 * channel(colour.redF()) + 0.7152 * channel(colour.greenF()) + 0.0722 * channel(colour.blueF());
    };
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The contrast of painted text in `area` of an image: between its darkest pixel (the inside of a stroke)
// and its lightest (the ground between the glyphs). Text at 12 px and up has strokes of full pixels.
inline double inkContrast(const QImage &image, const QRect &area)
{
    QColor darkest = Qt::white;
    QColor lightest = Qt::black;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            if (pixel.lightnessF() < darkest.lightnessF())
                darkest = pixel;
            if (pixel.lightnessF() > lightest.lightnessF())
                lightest = pixel;
        }
    }
    return contrastRatio(darkest, lightest);
}
