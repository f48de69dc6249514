#pragma once

#include <QRect>

#include <cmath>

namespace morvik {

inline constexpr int twipsPerInch = 1440;

// Twips at a screen's logical DPI, so layouts given in twips keep their proportions on any
// display.
inline int twipsToPixels(int twips, qreal logicalDpi)
{
    return static_cast<int>(std::lround(twips * logicalDpi / twipsPerInch));
}

inline QRect twipsToPixels(int left, int top, int width, int height, qreal logicalDpi)
{
    return {twipsToPixels(left, logicalDpi), twipsToPixels(top, logicalDpi),
            twipsToPixels(width, logicalDpi), twipsToPixels(height, logicalDpi)};
}

} // namespace morvik
