#pragma once

#include <QApplication>
#include <QFont>

namespace morvik {

// The font the screens were laid out for: 8.25 points, the classic dialog size. Positions
// are given in twips, so with this size texts keep their room on any display.
inline QFont designFont()
{
    QFont font = QApplication::font();
    font.setPointSizeF(8.25);
    return font;
}

} // namespace morvik
