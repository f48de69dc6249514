#pragma once

#include <QCoreApplication>
#include <QEvent>

namespace morvik::test {

// Whatever the event queue holds, posted key events and deferred deletions included.
inline void processQueuedEvents()
{
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace morvik::test
