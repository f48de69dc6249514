/*
 * Filters events at the application object, where they pass before reaching their receiver. Each
 * event is first sorted by type, and only input is put to the caller's predicate; what it refuses
 * is accepted and swallowed. The constructor installs the filter and the destructor takes it out.
 */
#include "InputHold.h"

#include <QCoreApplication>

#include <utility>

namespace morvik {

// The predicate must be callable, since an empty std::function throws when called. It is asked
// anew for each input event, so its answer may change during the hold.
InputHold::InputHold(std::function<bool(const QObject*)> takesInput)
    : m_takesInput(std::move(takesInput))
{
    QCoreApplication::instance()->installEventFilter(this);
}

InputHold::~InputHold()
{
    // The application object may already be gone, and its filter list with it.
    if (QCoreApplication* application = QCoreApplication::instance())
        application->removeEventFilter(this);
}

bool InputHold::isInput(QEvent::Type type)
{
    switch (type) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::InputMethod:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::NonClientAreaMouseButtonPress:
    case QEvent::NonClientAreaMouseButtonRelease:
    case QEvent::NonClientAreaMouseButtonDblClick:
    case QEvent::NonClientAreaMouseMove:
    case QEvent::Wheel:
    case QEvent::ContextMenu:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel:
    case QEvent::TabletPress:
    case QEvent::TabletMove:
    case QEvent::TabletRelease:
    case QEvent::NativeGesture:
    case QEvent::Gesture:
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
        return true;
    // Close requests are not input here, so they pass through; WaitProgressBox holds them back
    // with a filter of its own.
    default:
        return false;
    }
}

bool InputHold::eventFilter(QObject* receiver, QEvent* event)
{
    // Qt delivers a mouse press to the QWindow first and then to the widget under it. The
    // predicate has to accept both for the widget to get the press.
    if (!isInput(event->type()) || m_takesInput(receiver))
        return false;
    // Accepted, so it travels no further: a shortcut override that is accepted stops the
    // shortcut, and a mouse event is not passed on to the parents.
    event->accept();
    return true;
}

} // namespace morvik
