#pragma once

#include <QIcon>

namespace morvik {

// The application-wide settings of the running QApplication: its title, its desktop entry
// and window icon, its English (United States) locale, and that the screens, not the last
// closed window, decide when it ends.
void configureApplication();

// The application's icon: the icon theme's, or when the theme has none (not installed, or a
// desktop without the hicolor theme), the copy built into the program.
QIcon applicationIcon();

} // namespace morvik
