#pragma once

#include "Application.h"

#include <QString>

namespace morvik {

enum class MessageIcon { None, Critical };

// One modal message box: a text, an OK button, an optional icon and a caption.
struct MessageBoxRequest {
    QString text;
    MessageIcon icon = MessageIcon::None;
    QString caption = QString::fromUtf16(applicationTitle);
    QString detail; // secondary text, empty when there is none
};

// The seam every message box of the application goes through. The application installs
// one that shows real boxes; until then messages go to the standard error stream.
class MessageBoxes {
public:
    virtual ~MessageBoxes() = default;
    // Returns when the user has closed the box.
    virtual void show(const MessageBoxRequest& request) = 0;
};

MessageBoxes& messageBoxes();
// Installs the boxes in use; nullptr restores the default. The caller keeps ownership.
void installMessageBoxes(MessageBoxes* boxes);

} // namespace morvik
