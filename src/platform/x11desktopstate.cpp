/*
 * Answers two questions about the desktop over Qt's own X connection: whether a compositing
 * manager runs, and which modifiers and Caps Lock are down now. Both find the default screen from
 * DISPLAY and make one round trip at a time. On Wayland, compositorActive answers true without
 * asking X; with no connection or no reply it answers false. currentKeyboardState then falls back
 * to Qt's query of the modifiers.
 */
#include "platform/desktopstate.h"

#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>

#include <cstdlib>
#include <string>
#include <xcb/xcb.h>
#include <xcb/xproto.h>

namespace {

xcb_connection_t* connection()
{
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

xcb_atom_t atom(xcb_connection_t* c, const std::string& name)
{
    const xcb_intern_atom_cookie_t cookie = xcb_intern_atom(c, 0, static_cast<uint16_t>(name.size()), name.c_str());
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(c, cookie, nullptr);
    if (!reply)
        return XCB_ATOM_NONE;
    const xcb_atom_t value = reply->atom;
    std::free(reply);
    return value;
}

// The screen is the number after a dot that follows the last colon: ":0.1" gives 1, while ":0" and
// "a.b:0" give 0, as does text toInt cannot read.
int defaultScreenNumber()
{
    const QByteArray display = qgetenv("DISPLAY");
    const qsizetype dot = display.lastIndexOf('.');
    const qsizetype colon = display.lastIndexOf(':');
    if (dot > colon && colon >= 0)
        return display.mid(dot + 1).toInt();
    return 0;
}

xcb_window_t rootWindow(xcb_connection_t* c)
{
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
    // Skips the screens before the default one; a number past the server's last screen runs rem
    // down to 0 and yields no root window.
    for (int i = defaultScreenNumber(); i > 0 && it.rem > 0; --i)
        xcb_screen_next(&it);
    return it.rem > 0 ? it.data->root : xcb_window_t(XCB_WINDOW_NONE);
}

// A compositing manager owns the _NET_WM_CM_Sn selection of the default screen.
bool x11CompositorActive()
{
    xcb_connection_t* c = connection();
    if (!c)
        return false;
    // Interned with only_if_exists off, so the atom is made if missing and NONE comes only from a
    // failed reply; screen 0 asks for "_NET_WM_CM_S0".
    const xcb_atom_t selection = atom(c, "_NET_WM_CM_S" + std::to_string(defaultScreenNumber()));
    if (selection == XCB_ATOM_NONE)
        return false;
    xcb_get_selection_owner_reply_t* reply =
        xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, selection), nullptr);
    if (!reply)
        return false;
    const bool owned = reply->owner != XCB_WINDOW_NONE;
    std::free(reply);
    return owned;
}

} // namespace

bool compositorActive()
{
    if (waylandSession())
        return true;
    return x11CompositorActive();
}

KeyboardState currentKeyboardState()
{
    KeyboardState state;
    xcb_connection_t* c = connection();
    const xcb_window_t root = c ? rootWindow(c) : xcb_window_t(XCB_WINDOW_NONE);
    // Without a root window or a reply, only the modifiers are filled in and capsLock keeps the
    // value KeyboardState starts with.
    if (root == XCB_WINDOW_NONE) {
        state.modifiers = QGuiApplication::queryKeyboardModifiers();
        return state;
    }
    xcb_query_pointer_reply_t* reply = xcb_query_pointer_reply(c, xcb_query_pointer(c, root), nullptr);
    if (!reply) {
        state.modifiers = QGuiApplication::queryKeyboardModifiers();
        return state;
    }
    // The mask is copied before the reply is freed. Mod1 is read as Alt and Mod4 as Meta, whatever
    // keys the server's modifier map puts on those bits.
    const uint16_t mask = reply->mask;
    std::free(reply);
    if (mask & XCB_MOD_MASK_SHIFT)
        state.modifiers |= Qt::ShiftModifier;
    if (mask & XCB_MOD_MASK_CONTROL)
        state.modifiers |= Qt::ControlModifier;
    if (mask & XCB_MOD_MASK_1)
        state.modifiers |= Qt::AltModifier;
    if (mask & XCB_MOD_MASK_4)
        state.modifiers |= Qt::MetaModifier;
    state.capsLock = (mask & XCB_MOD_MASK_LOCK) != 0;
    return state;
}
