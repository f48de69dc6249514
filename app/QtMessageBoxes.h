#pragma once

#include "MessageBoxes.h"

namespace morvik {

// The application's message boxes: modal QMessageBoxes over the active window, with an OK
// button, the requested icon and caption, and the secondary text as informative text.
class QtMessageBoxes final : public MessageBoxes {
public:
    void show(const MessageBoxRequest& request) override;
};

} // namespace morvik
