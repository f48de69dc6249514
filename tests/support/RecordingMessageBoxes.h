#pragma once

#include "MessageBoxes.h"

#include <QList>
#include <QStringList>

#include <functional>

namespace morvik::test {

// Stands in for the message boxes while it lives: every box is recorded and closed at once,
// after an optional reaction that runs while the box would be on the screen.
class RecordingMessageBoxes final : public MessageBoxes {
public:
    RecordingMessageBoxes() { installMessageBoxes(this); }
    ~RecordingMessageBoxes() override { installMessageBoxes(nullptr); }
    RecordingMessageBoxes(const RecordingMessageBoxes&) = delete;
    RecordingMessageBoxes& operator=(const RecordingMessageBoxes&) = delete;

    void show(const MessageBoxRequest& request) override
    {
        shown.append(request);
        if (whileShown)
            whileShown(request);
    }

    QStringList texts() const
    {
        QStringList result;
        for (const MessageBoxRequest& request : shown)
            result.append(request.text);
        return result;
    }

    QList<MessageBoxRequest> shown;
    std::function<void(const MessageBoxRequest&)> whileShown;
};

} // namespace morvik::test
