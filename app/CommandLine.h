#pragma once

#include <QApplication>

#include <memory>
#include <optional>

namespace morvik {

// Answers what the command line asks for before any window: --help and --version print to
// standard output (status 0); an unknown option or an argument prints the usage on standard
// error (status 2). Qt's own options (-platform, -style, ...) are accepted and left for the
// application. Returns the exit status when the program is to end here, nothing when it is to
// start. Cannot fail otherwise.
std::optional<int> answerCommandLine(int argc, char** argv);

// Makes the application object on the platform that the command line or the environment
// names. When there is no display to show windows on (neither DISPLAY nor WAYLAND_DISPLAY for
// a platform that needs one) or the display cannot be opened, it says so in one sentence on
// standard error and ends the process with status 1; what Qt says while it opens the display
// is shown only when it succeeds. `argc` must outlive the application.
std::unique_ptr<QApplication> startApplication(int& argc, char** argv);

} // namespace morvik
