#include "platform/x11globalshortcuts.h"

#include "platform/platformlog.h"
#include "platform/x11keymap.h"

#include <QCoreApplication>
#include <QGuiApplication>

#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <cstdlib>
#include <memory>
#include <xcb/xcb.h>

namespace {

constexpr std::uint16_t shiftMask = XCB_MOD_MASK_SHIFT;
constexpr std::uint16_t lockMask = XCB_MOD_MASK_LOCK;
constexpr std::uint16_t controlMask = XCB_MOD_MASK_CONTROL;

} // namespace

X11GlobalShortcuts::X11GlobalShortcuts(QObject* parent) : GlobalShortcuts(parent)
{
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !x11->connection() || !x11->display())
        return;
    m_connection = x11->connection();
    // The root window of the screen Qt opened, which Xlib knows from the display name.
    m_root = static_cast<std::uint32_t>(DefaultRootWindow(x11->display()));
    m_masks = modifierMasks(X11Keymap::read(m_connection));
    QCoreApplication::instance()->installNativeEventFilter(this);
}

X11GlobalShortcuts::~X11GlobalShortcuts()
{
    if (!m_connection)
        return;
    QCoreApplication::instance()->removeNativeEventFilter(this);
    for (const auto& [name, grab] : m_grabs)
        ungrab(grab);
    xcb_flush(m_connection);
}

X11GlobalShortcuts::ModifierMasks X11GlobalShortcuts::modifierMasks(const X11Keymap& keymap)
{
    ModifierMasks masks;
    if (const std::uint16_t alt = keymap.modifierMask({XK_Alt_L, XK_Alt_R}))
        masks.alt = alt;
    if (const std::uint16_t super = keymap.modifierMask({XK_Super_L, XK_Super_R}))
        masks.super = super;
    masks.numLock = keymap.modifierMask({XK_Num_Lock});
    return masks;
}

std::optional<QString> X11GlobalShortcuts::bind(const QString& name, QKeyCombination combination)
{
    if (!m_connection)
        return QStringLiteral("Global shortcuts are not available.");

    // Read afresh: the keyboard layout may have changed since the last registration.
    const X11Keymap keymap = X11Keymap::read(m_connection);
    m_masks = modifierMasks(keymap);
    const Qt::KeyboardModifiers qtModifiers = combination.keyboardModifiers();
    const std::optional<std::uint32_t> keysym =
        X11Keymap::keysymForQtKey(combination.key(), qtModifiers.testFlag(Qt::KeypadModifier));
    const std::optional<X11Keymap::Key> key = keysym ? keymap.keyFor(*keysym) : std::nullopt;
    if (!key)
        return QStringLiteral("This key is not on the keyboard.");

    std::uint16_t modifiers = 0;
    if (qtModifiers & Qt::ShiftModifier || key->needsShift)
        modifiers |= shiftMask;
    if (qtModifiers & Qt::ControlModifier)
        modifiers |= controlMask;
    if (qtModifiers & Qt::AltModifier)
        modifiers |= m_masks.alt;
    if (qtModifiers & Qt::MetaModifier)
        modifiers |= m_masks.super;

    Grab grab{key->keycode, modifiers, {}};
    for (const std::uint16_t lock :
         {std::uint16_t(0), lockMask, m_masks.numLock, std::uint16_t(m_masks.numLock | lockMask)}) {
        if (!grab.states.contains(modifiers | lock))
            grab.states.append(modifiers | lock);
    }
    // Owner events off: the keys come to the root window even when one of our own windows has the
    // focus, instead of being typed into it.
    QList<xcb_void_cookie_t> cookies;
    for (const std::uint16_t state : std::as_const(grab.states)) {
        cookies.append(xcb_grab_key_checked(m_connection, 0, m_root, state, grab.keycode, XCB_GRAB_MODE_ASYNC,
                                            XCB_GRAB_MODE_ASYNC));
    }
    bool taken = false;
    for (const xcb_void_cookie_t cookie : cookies) {
        if (xcb_generic_error_t* error = xcb_request_check(m_connection, cookie)) {
            taken = true;
            std::free(error);
        }
    }
    if (taken) {
        // Some variants may have been granted: give them back, a half-grabbed key helps nobody.
        ungrab(grab);
        xcb_flush(m_connection);
        return QStringLiteral("Another program already uses this key combination.");
    }
    m_grabs[name] = grab;
    return std::nullopt;
}

void X11GlobalShortcuts::unbind(const QString& name)
{
    const auto found = m_grabs.find(name);
    if (found == m_grabs.end())
        return;
    ungrab(found->second);
    xcb_flush(m_connection);
    if (m_heldName == name) {
        m_heldKeycode.reset();
        m_heldName.clear();
    }
    m_grabs.erase(found);
}

void X11GlobalShortcuts::ungrab(const Grab& grab)
{
    for (const std::uint16_t state : grab.states)
        xcb_ungrab_key(m_connection, grab.keycode, m_root, state);
}

bool X11GlobalShortcuts::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*)
{
    if (m_grabs.empty() || eventType != "xcb_generic_event_t")
        return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    const std::uint8_t type = event->response_type & 0x7f;
    if (type != XCB_KEY_PRESS && type != XCB_KEY_RELEASE)
        return false;
    // Release and press events share one layout.
    const auto* key = static_cast<const xcb_key_press_event_t*>(message);
    if (key->event != m_root)
        return false;

    if (type == XCB_KEY_PRESS) {
        // Held down, the key is repeated by the server.
        if (m_heldKeycode == key->detail)
            return true;
        // The press that follows a repeat's release at the same time, told as the last release
        // when the key had come up by the time that release was read.
        if (m_lastRelease && m_lastRelease->first == key->detail && m_lastRelease->second == key->time)
            return true;
        const std::uint16_t relevant = shiftMask | controlMask | m_masks.alt | m_masks.super;
        for (const auto& [name, grab] : m_grabs) {
            if (grab.keycode == key->detail && grab.modifiers == (key->state & relevant)) {
                m_heldKeycode = key->detail;
                m_heldName = name;
                press(name);
                return true;
            }
        }
        return false;
    }

    if (m_heldKeycode != key->detail)
        return false;
    // Without detectable autorepeat the server sends a release before each repeated press, while
    // the key is still down. The keyboard's state tells the two apart.
    if (isKeyDown(key->detail))
        return true;
    // The modifiers may be let go before the key: the release counts whatever the state.
    const QString name = m_heldName;
    m_lastRelease = std::pair(key->detail, key->time);
    m_heldKeycode.reset();
    m_heldName.clear();
    fire(name);
    return true;
}

bool X11GlobalShortcuts::isKeyDown(std::uint8_t keycode) const
{
    std::unique_ptr<xcb_query_keymap_reply_t, decltype(&std::free)> keymap(
        xcb_query_keymap_reply(m_connection, xcb_query_keymap(m_connection), nullptr), &std::free);
    return keymap && (keymap->keys[keycode / 8] & (1u << (keycode % 8)));
}
