/*
 * Marks a window to be left out of the taskbar and pager, using the EWMH atoms in its
 * _NET_WM_STATE and Qt's own X11 connection. Every call interns the three atoms afresh. A mapped
 * window is changed by a client message that the window manager carries out; before mapping, the
 * property is read, edited and written back directly. Outside the xcb platform each entry point
 * returns false.
 */
#include "platform/taskbarstate.h"

#include <QGuiApplication>
#include <QList>
#include <QtGui/qguiapplication_platform.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <xcb/xcb.h>

// The state is _NET_WM_STATE_SKIP_TASKBAR and _SKIP_PAGER in the window's _NET_WM_STATE.

namespace {

struct XcbFree
{
    void operator()(void* reply) const { std::free(reply); }
};
template <typename T> using XcbReply = std::unique_ptr<T, XcbFree>;

xcb_connection_t* x11Connection()
{
    // Null when there is no QGuiApplication or it does not run on X11, for example under Wayland.
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

xcb_atom_t atom(xcb_connection_t* connection, const char* name)
{
    const xcb_intern_atom_cookie_t cookie =
        xcb_intern_atom(connection, 0, static_cast<uint16_t>(std::strlen(name)), name);
    XcbReply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(connection, cookie, nullptr));
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

struct StateAtoms
{
    xcb_atom_t state = XCB_ATOM_NONE;
    xcb_atom_t skipTaskbar = XCB_ATOM_NONE;
    xcb_atom_t skipPager = XCB_ATOM_NONE;
};

StateAtoms stateAtoms(xcb_connection_t* connection)
{
    return {atom(connection, "_NET_WM_STATE"), atom(connection, "_NET_WM_STATE_SKIP_TASKBAR"),
            atom(connection, "_NET_WM_STATE_SKIP_PAGER")};
}

QList<xcb_atom_t> readState(xcb_connection_t* connection, xcb_window_t window, const StateAtoms& atoms)
{
    QList<xcb_atom_t> states;
    const xcb_get_property_cookie_t cookie =
        xcb_get_property(connection, 0, window, atoms.state, XCB_ATOM_ATOM, 0, 1024);
    XcbReply<xcb_get_property_reply_t> reply(xcb_get_property_reply(connection, cookie, nullptr));
    if (reply && reply->format == 32 && reply->type == XCB_ATOM_ATOM) {
        const auto* values = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply.get()));
        const int count = xcb_get_property_value_length(reply.get()) / static_cast<int>(sizeof(xcb_atom_t));
        for (int i = 0; i < count; ++i)
            states.append(values[i]);
    }
    return states;
}

} // namespace

bool canSkipTaskbar()
{
    return x11Connection() != nullptr;
}

bool setSkipsTaskbar(WId window, bool mapped, bool skip)
{
    xcb_connection_t* connection = x11Connection();
    if (!connection)
        return false;
    const auto id = static_cast<xcb_window_t>(window);
    const StateAtoms atoms = stateAtoms(connection);
    // Without the state or skip-taskbar atom there is nothing to set, and false is returned before
    // anything is sent.
    if (atoms.state == XCB_ATOM_NONE || atoms.skipTaskbar == XCB_ATOM_NONE)
        return false;

    if (mapped) {
        // A mapped window's state belongs to the window manager: ask it.
        xcb_client_message_event_t message{};
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 32;
        message.window = id;
        message.type = atoms.state;
        message.data.data32[0] = skip ? 1 : 0; // _NET_WM_STATE_ADD : _NET_WM_STATE_REMOVE
        message.data.data32[1] = atoms.skipTaskbar;
        message.data.data32[2] = atoms.skipPager;
        message.data.data32[3] = 1; // from an application
        // The root window to send to is taken from the window's geometry, so no screen lookup is
        // needed.
        const xcb_get_geometry_cookie_t cookie = xcb_get_geometry(connection, id);
        XcbReply<xcb_get_geometry_reply_t> geometry(xcb_get_geometry_reply(connection, cookie, nullptr));
        if (!geometry)
            return false;
        // EWMH asks for the message on the root with these masks, so the window manager, which
        // holds SubstructureRedirect, receives it.
        xcb_send_event(connection, 0, geometry->root,
                       XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&message));
    } else {
        // Before the window is mapped the state is ours to write; Qt adds its own states to it
        // when it maps the window.
        QList<xcb_atom_t> states = readState(connection, id, atoms);
        // Both atoms are removed before any are added back, so repeated calls never leave
        // duplicates.
        states.removeAll(atoms.skipTaskbar);
        states.removeAll(atoms.skipPager);
        if (skip)
            states << atoms.skipTaskbar << atoms.skipPager;
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, atoms.state, XCB_ATOM_ATOM, 32,
                            static_cast<uint32_t>(states.size()), states.constData());
    }
    // Pushes the request out at once, so the change does not wait for Qt's next flush.
    xcb_flush(connection);
    return true;
}

bool skipsTaskbar(WId window)
{
    xcb_connection_t* connection = x11Connection();
    if (!connection)
        return false;
    const StateAtoms atoms = stateAtoms(connection);
    // Only the skip-taskbar atom is checked; skip-pager is not consulted.
    return readState(connection, static_cast<xcb_window_t>(window), atoms).contains(atoms.skipTaskbar);
}
