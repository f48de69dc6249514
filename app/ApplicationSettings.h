#pragma once

namespace morvik {

// The application-wide settings of the running QApplication: its title, its English (United
// States) locale, and that the screens, not the last closed window, decide when it ends.
void configureApplication();

} // namespace morvik
