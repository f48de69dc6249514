#pragma once

#include <QEvent>
#include <QObject>

#include <functional>

namespace morvik {

// For as long as it lives, keyboard and mouse input to the application's objects is dropped,
// except input to the receivers that `takesInput` accepts. Other events (painting, resizing,
// timers, the accessibility bus) go on. Needs a running QCoreApplication; use it on its thread.
class InputHold final : public QObject {
public:
    explicit InputHold(std::function<bool(const QObject*)> takesInput);
    ~InputHold() override;
    InputHold(const InputHold&) = delete;
    InputHold& operator=(const InputHold&) = delete;

    // Whether events of this type are held back.
    static bool isInput(QEvent::Type type);

protected:
    bool eventFilter(QObject* receiver, QEvent* event) override;

private:
    std::function<bool(const QObject*)> m_takesInput;
};

} // namespace morvik
