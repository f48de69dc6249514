#pragma once

#include <QApplication>
#include <QFont>
#include <QString>

namespace morvik {

// The family of the screens' font. The screens were laid out for MS Sans Serif at 8.25
// points; Carlito (Debian package fonts-crosextra-carlito, a dependency of the package) is
// about as wide, so every label's caption keeps to one line within the label. The usual sans
// serif fallback, DejaVu Sans, is wider and wraps "Server Name".
inline QString designFontFamily()
{
    return QStringLiteral("Carlito");
}

// The font the screens were laid out for: the design family at 8.25 points, the classic
// dialog size. Positions are given in twips, so with this size texts keep their room on any
// display. Without the family installed, the font matcher substitutes a sans serif.
inline QFont designFont()
{
    QFont font = QApplication::font();
    font.setFamilies({designFontFamily()});
    font.setStyleHint(QFont::SansSerif);
    font.setPointSizeF(8.25);
    return font;
}

} // namespace morvik
