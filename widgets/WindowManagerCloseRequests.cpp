/*
 * Intercepts X11 close messages in a native event filter and offers them to a callback. Each event
 * is narrowed down step by step: xcb event, client message, close protocol, then a top-level
 * widget of this application. Whatever fails a step returns false and goes on to Qt. The atoms
 * compared against are looked up once and shared by all instances.
 */
#include "WindowManagerCloseRequests.h"

#include <QApplication>
#include <QGuiApplication>
#include <QWidget>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace morvik {
namespace {

constexpr xcb_atom_t noAtom = XCB_ATOM_NONE;

struct CloseAtoms {
    xcb_atom_t protocols = noAtom;
    xcb_atom_t deleteWindow = noAtom;
};

xcb_atom_t internAtom(xcb_connection_t* connection, const char* name)
{
    const xcb_intern_atom_cookie_t cookie =
        xcb_intern_atom(connection, 1, static_cast<uint16_t>(std::strlen(name)), name);
    // xcb allocates the reply with malloc, so free releases it; a failed request gives null and
    // thus noAtom.
    const std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
        xcb_intern_atom_reply(connection, cookie, nullptr), &std::free);
    return reply ? reply->atom : noAtom;
}

// The atoms of the X server the application talks to; none off X11. Asked for once.
const CloseAtoms& closeAtoms()
{
    static const CloseAtoms atoms = [] {
        CloseAtoms found;
        const auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
        if (!x11 || !x11->connection())
            return found;
        // only_if_exists: Qt's xcb platform has made both.
        found.protocols = internAtom(x11->connection(), "WM_PROTOCOLS");
        found.deleteWindow = internAtom(x11->connection(), "WM_DELETE_WINDOW");
        return found;
    }();
    return atoms;
}

QWidget* topLevelWidgetOf(xcb_window_t window)
{
    const QWidgetList widgets = QApplication::topLevelWidgets();
    for (QWidget* widget : widgets) {
        // A widget without a native window reports 0 here and so matches no real window.
        if (widget->internalWinId() == window) // asks for no native window
            return widget;
    }
    return nullptr;
}

} // namespace

WindowManagerCloseRequests::WindowManagerCloseRequests(std::function<bool(QWidget*)> take)
    : m_take(std::move(take))
{
    // Fills the cache first, so that the blocking round trips to the server don't happen while an
    // event is being filtered.
    closeAtoms();
    QCoreApplication::instance()->installNativeEventFilter(this);
}

WindowManagerCloseRequests::~WindowManagerCloseRequests()
{
    // The application object may already be gone.
    if (QCoreApplication* application = QCoreApplication::instance())
        application->removeNativeEventFilter(this);
}

bool WindowManagerCloseRequests::nativeEventFilter(const QByteArray& eventType, void* message,
                                                   qintptr*)
{
    if (eventType != "xcb_generic_event_t")
        return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    // The top bit marks events sent by another client: 161 & 0x7f = 33, XCB_CLIENT_MESSAGE.
    if ((event->response_type & 0x7f) != XCB_CLIENT_MESSAGE)
        return false;
    const auto* client = static_cast<const xcb_client_message_event_t*>(message);
    const CloseAtoms& atoms = closeAtoms();
    // Only format 32 makes data32 the valid view of the payload.
    if (client->format != 32 || atoms.protocols == noAtom || client->type != atoms.protocols ||
        client->data.data32[0] != atoms.deleteWindow)
        return false;
    QWidget* widget = topLevelWidgetOf(client->window);
    return widget && m_take(widget);
}

} // namespace morvik
