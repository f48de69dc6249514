#pragma once

#include <QLineEdit>

#include <limits>

namespace morvik {

// The screens' text boxes take text of any length (QLineEdit's default stops at 32767).
inline void takeAnyLength(QLineEdit& box)
{
    box.setMaxLength(std::numeric_limits<int>::max());
}

// A password box shows one '*' per character, whatever mask character the style would choose.
inline void maskWithStars(QLineEdit& box)
{
    box.setEchoMode(QLineEdit::Password);
    box.setStyleSheet(QStringLiteral("lineedit-password-character: 42;"));
}

} // namespace morvik
