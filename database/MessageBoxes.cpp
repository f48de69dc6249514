#include "MessageBoxes.h"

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

StandardErrorMessageBoxes defaultBoxes;
MessageBoxes* installedBoxes = nullptr;

} // namespace

MessageBoxes& messageBoxes()
{
    return installedBoxes ? *installedBoxes : defaultBoxes;
}

void installMessageBoxes(MessageBoxes* boxes)
{
    installedBoxes = boxes;
}

} // namespace morvik
