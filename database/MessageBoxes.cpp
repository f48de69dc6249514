/*
 * Sends message boxes through a replaceable slot, whose default writes their caption, text and
 * detail as a Qt warning.
 */
#include "MessageBoxes.h"

#include "Seam.h"

#include <QDebug>

namespace morvik {
namespace {

class StandardErrorMessageBoxes final : public MessageBoxes {
public:
    void show(const MessageBoxRequest& request) override
    {
        qWarning().noquote() << request.caption << ':' << request.text << request.detail;
    }
};

// Defined before boxesInUse, which takes a reference to it, so it is constructed first.
StandardErrorMessageBoxes defaultBoxes;
Seam<MessageBoxes> boxesInUse{defaultBoxes};

} // namespace

MessageBoxes& messageBoxes()
{
    return boxesInUse.get();
}

void installMessageBoxes(MessageBoxes* boxes)
{
    boxesInUse.install(boxes);
}

} // namespace morvik
