#pragma once

#include <QEvent>
#include <QObject>

namespace morvik {

class WaitIndicator;

// For as long as it lives, keyboard and mouse input to the application's objects is dropped,
// except input that the indicator's progress box takes. Other events (painting, resizing,
// timers, the accessibility bus) go on. Needs a running QCoreApplication; use it on its thread.
class InputHold final : public QObject {
public:
    explicit InputHold(const WaitIndicator& indicator);
    ~InputHold() override;
    InputHold(const InputHold&) = delete;
    InputHold& operator=(const InputHold&) = delete;

    // Whether events of this type are held back.
    static bool isInput(QEvent::Type type);

protected:
    bool eventFilter(QObject* receiver, QEvent* event) override;

private:
    const WaitIndicator& m_indicator;
};

} // namespace morvik
