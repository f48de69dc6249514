#pragma once

#include <QPaintDevice>
#include <QRect>
#include <QScreen>
#include <QSize>

#include <cmath>

namespace morvik {

inline constexpr int twipsPerInch = 1440;

// Twips at a screen's logical DPI, so layouts given in twips keep their proportions on any
// display.
inline int twipsToPixels(int twips, qreal logicalDpi)
{
    return static_cast<int>(std::lround(twips * logicalDpi / twipsPerInch));
}

// A control's place in its window, in twips.
struct TwipsRect {
    int left;
    int top;
    int width;
    int height;
};

// Converts twips at the logical DPI of a screen or a widget, each direction at its own.
class TwipsScale {
public:
    explicit TwipsScale(const QScreen& screen)
        : m_dpiX(screen.logicalDotsPerInchX())
        , m_dpiY(screen.logicalDotsPerInchY())
    {
    }
    explicit TwipsScale(const QPaintDevice& device)
        : m_dpiX(device.logicalDpiX())
        , m_dpiY(device.logicalDpiY())
    {
    }

    QSize size(int width, int height) const
    {
        return {twipsToPixels(width, m_dpiX), twipsToPixels(height, m_dpiY)};
    }
    QRect rect(const TwipsRect& twips) const
    {
        return {twipsToPixels(twips.left, m_dpiX), twipsToPixels(twips.top, m_dpiY),
                twipsToPixels(twips.width, m_dpiX), twipsToPixels(twips.height, m_dpiY)};
    }

private:
    qreal m_dpiX;
    qreal m_dpiY;
};

} // namespace morvik
