#include "platform/clickchordgrab.h"

#include "platform/platformlog.h"
#include "platform/x11keymap.h"

#include <QCoreApplication>
#include <QGuiApplication>

#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <cstdlib>
#include <xcb/xcb.h>

namespace {

constexpr std::uint8_t leftButton = 1;
constexpr std::uint16_t chord = XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_SHIFT;

} // namespace

ClickChordGrab::ClickChordGrab(QObject* parent) : QObject(parent)
{
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !x11->connection() || !x11->display())
        return;
    m_connection = x11->connection();
    m_root = static_cast<std::uint32_t>(DefaultRootWindow(x11->display()));
    QCoreApplication::instance()->installNativeEventFilter(this);
}

ClickChordGrab::~ClickChordGrab()
{
    if (!m_connection)
        return;
    QCoreApplication::instance()->removeNativeEventFilter(this);
    ungrab();
}

bool ClickChordGrab::setGrabbed(bool grabbed)
{
    if (!m_connection || grabbed == isGrabbed())
        return isGrabbed();
    if (!grabbed) {
        ungrab();
        qCDebug(lcCapture) << "Ctrl+Shift click given back";
        return false;
    }

    // Read afresh: the key that sets Num Lock may have moved since the last grab.
    const std::uint16_t numLock = X11Keymap::read(m_connection).modifierMask({XK_Num_Lock});
    QList<std::uint16_t> states{chord};
    if (numLock)
        states.append(chord | numLock);
    // Owner events off: the click comes to the root window wherever it lands. Asynchronous: the
    // pointer goes on moving and nothing waits for us; the press is never replayed.
    QList<xcb_void_cookie_t> cookies;
    for (const std::uint16_t state : std::as_const(states)) {
        cookies.append(xcb_grab_button_checked(
            m_connection, 0, m_root, XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE, XCB_GRAB_MODE_ASYNC,
            XCB_GRAB_MODE_ASYNC, XCB_NONE, XCB_NONE, leftButton, state));
    }
    m_states = states;
    bool refused = false;
    for (const xcb_void_cookie_t cookie : std::as_const(cookies)) {
        if (xcb_generic_error_t* error = xcb_request_check(m_connection, cookie)) {
            refused = true;
            std::free(error);
        }
    }
    if (refused) {
        // The variants that were granted go back too: half a grab would take the click only with
        // Num Lock in one state.
        ungrab();
        qCInfo(lcCapture) << "Another program holds Ctrl+Shift click; the click is only watched";
        return false;
    }
    qCDebug(lcCapture) << "Ctrl+Shift click grabbed";
    return true;
}

void ClickChordGrab::ungrab()
{
    if (m_states.isEmpty())
        return;
    for (const std::uint16_t state : std::as_const(m_states))
        xcb_ungrab_button(m_connection, leftButton, m_root, state);
    xcb_flush(m_connection);
    m_states.clear();
    m_pressed = false;
}

bool ClickChordGrab::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*)
{
    if (eventType != "xcb_generic_event_t")
        return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    const std::uint8_t type = event->response_type & 0x7f;
    if (type != XCB_BUTTON_PRESS && type != XCB_BUTTON_RELEASE)
        return false;
    // Release and press share one layout. Only a grab of ours sends buttons to the root window.
    const auto* button = static_cast<const xcb_button_press_event_t*>(message);
    if (button->event != m_root)
        return false;
    if (button->detail != leftButton)
        return true; // another button pressed while ours is held: it goes nowhere either
    if (type == XCB_BUTTON_PRESS) {
        m_pressed = isGrabbed();
        return true;
    }
    if (m_pressed) {
        m_pressed = false;
        Q_EMIT clicked();
    }
    return true;
}
