#include "platform/rawinputmonitor.h"

#include "platform/platformlog.h"
#include "platform/x11keymap.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>

#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <cstdlib>
#include <optional>
#include <xcb/xcb.h>
#include <xcb/xfixes.h>
#include <xcb/xinput.h>

namespace {

// Injected events that arrive after the injection ended are still dropped for this long.
constexpr qint64 injectionGraceMs = 250;
// The keyboard and pointer maps are read again at most this often.
constexpr qint64 keyboardMapAgeMs = 10000;

template <typename T> using Reply = std::unique_ptr<T, decltype(&std::free)>;

// Between QScreen::geometry()'s coordinates and the X server's pixels: a screen keeps its top left
// corner and scales from there by its device pixel ratio.
int scaled(int value, int origin, qreal ratio)
{
    return origin + qRound((value - origin) * ratio);
}

std::optional<QLine> nativeEdge(const QLine& edge)
{
    for (const QScreen* screen : QGuiApplication::screens()) {
        const QRect g = screen->geometry();
        if (edge.x1() < g.left() || edge.x1() > g.right() + 1 || edge.y1() < g.top() || edge.y1() > g.bottom())
            continue;
        const qreal ratio = screen->devicePixelRatio();
        return QLine(scaled(edge.x1(), g.x(), ratio), scaled(edge.y1(), g.y(), ratio), scaled(edge.x2(), g.x(), ratio),
                     scaled(edge.y2(), g.y(), ratio));
    }
    return std::nullopt;
}

QPoint logicalPosition(QPoint native)
{
    for (const QScreen* screen : QGuiApplication::screens()) {
        const QRect g = screen->geometry();
        const qreal ratio = screen->devicePixelRatio();
        if (QRect(g.topLeft(), g.size() * ratio).contains(native))
            return g.topLeft() + QPoint(qRound((native.x() - g.x()) / ratio), qRound((native.y() - g.y()) / ratio));
    }
    return native;
}

bool hasPointerBarriers(xcb_connection_t* connection)
{
    const xcb_query_extension_reply_t* fixes = xcb_get_extension_data(connection, &xcb_xfixes_id);
    if (!fixes || !fixes->present)
        return false;
    // The version Qt's own connection asked for already: asking again changes nothing.
    Reply<xcb_xfixes_query_version_reply_t> version(
        xcb_xfixes_query_version_reply(
            connection, xcb_xfixes_query_version(connection, XCB_XFIXES_MAJOR_VERSION, XCB_XFIXES_MINOR_VERSION),
            nullptr),
        &std::free);
    return version && version->major_version >= 5;
}

} // namespace

class RawInputMonitor::EventFilter : public QAbstractNativeEventFilter
{
public:
    explicit EventFilter(RawInputMonitor& monitor) : m_monitor(monitor) {}
    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override
    {
        return eventType == "xcb_generic_event_t" && m_monitor.handle(message);
    }

private:
    RawInputMonitor& m_monitor;
};

RawInputMonitor::RawInputMonitor(QObject* parent) : QObject(parent)
{
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !x11->connection() || !x11->display())
        return;
    xcb_connection_t* connection = x11->connection();
    const xcb_query_extension_reply_t* input = xcb_get_extension_data(connection, &xcb_input_id);
    if (!input || !input->present) {
        qCWarning(lcCapture) << "No XInput extension: global input monitors are off";
        return;
    }
    const auto root = static_cast<xcb_window_t>(DefaultRootWindow(x11->display()));

    m_connection = connection;
    m_root = root;
    // Pushes against an edge come as barrier events, which older servers do not know.
    m_barriersAvailable = hasPointerBarriers(connection) && selectEvents(true);
    if (!m_barriersAvailable && !selectEvents(false)) {
        m_connection = nullptr;
        return;
    }
    m_inputOpcode = input->major_opcode;

    // Where injected events come from: the server's XTEST devices.
    Reply<xcb_input_xi_query_device_reply_t> devices(
        xcb_input_xi_query_device_reply(connection, xcb_input_xi_query_device(connection, XCB_INPUT_DEVICE_ALL),
                                        nullptr),
        &std::free);
    if (devices) {
        for (auto it = xcb_input_xi_query_device_infos_iterator(devices.get()); it.rem;
             xcb_input_xi_device_info_next(&it)) {
            const QByteArray name(xcb_input_xi_device_info_name(it.data),
                                  xcb_input_xi_device_info_name_length(it.data));
            if (name.contains("XTEST"))
                m_testDevices.insert(it.data->deviceid);
        }
    }
    refreshKeyboard();

    m_filter = std::make_unique<EventFilter>(*this);
    QCoreApplication::instance()->installNativeEventFilter(m_filter.get());
    qCDebug(lcCapture) << "Raw input monitor on;" << m_testDevices.size() << "test devices";
}

RawInputMonitor::~RawInputMonitor()
{
    if (m_filter)
        QCoreApplication::instance()->removeNativeEventFilter(m_filter.get());
    removeBarriers();
    if (m_connection) {
        struct
        {
            xcb_input_event_mask_t header;
            std::uint32_t bits;
        } none{{XCB_INPUT_DEVICE_ALL_MASTER, 1}, 0};
        xcb_input_xi_select_events(m_connection, m_root, 1, &none.header);
        xcb_flush(m_connection);
    }
}

bool RawInputMonitor::selectEvents(bool barrierEvents)
{
    // Raw events of the master devices only: the slaves would repeat each one. Qt keeps its own
    // selection on the root window for all devices, which this one leaves alone. No raw motion:
    // every movement of the pointer would wake this program.
    std::uint32_t bits = XCB_INPUT_XI_EVENT_MASK_RAW_KEY_PRESS | XCB_INPUT_XI_EVENT_MASK_RAW_KEY_RELEASE |
                         XCB_INPUT_XI_EVENT_MASK_RAW_BUTTON_PRESS;
    if (barrierEvents)
        bits |= XCB_INPUT_XI_EVENT_MASK_BARRIER_HIT;
    struct
    {
        xcb_input_event_mask_t header;
        std::uint32_t bits;
    } mask{{XCB_INPUT_DEVICE_ALL_MASTER, 1}, bits};
    const xcb_void_cookie_t cookie = xcb_input_xi_select_events_checked(m_connection, m_root, 1, &mask.header);
    if (xcb_generic_error_t* error = xcb_request_check(m_connection, cookie)) {
        if (!barrierEvents)
            qCWarning(lcCapture) << "XInput2 raw events refused (error" << error->error_code
                                 << "): global input monitors are off";
        std::free(error);
        return false;
    }
    return true;
}

void RawInputMonitor::watchEdges(const QList<QLine>& edges)
{
    if (edges == m_edges)
        return;
    m_edges = edges;
    removeBarriers();
    if (!m_connection || edges.isEmpty())
        return;
    if (!m_barriersAvailable) {
        qCInfo(lcCapture) << "This X server has no pointer barriers: the screen-edge triggers cannot work";
        return;
    }
    for (const QLine& edge : edges) {
        const std::optional<QLine> native = nativeEdge(edge);
        if (!native || native->x1() < 0 || native->y1() < 0 || native->y2() < 0)
            continue;
        const xcb_xfixes_barrier_t barrier = xcb_generate_id(m_connection);
        // Closed both ways: nothing lies beyond an outer edge, and the pointer never comes from there.
        const xcb_void_cookie_t cookie = xcb_xfixes_create_pointer_barrier_checked(
            m_connection, barrier, m_root, std::uint16_t(native->x1()), std::uint16_t(native->y1()),
            std::uint16_t(native->x2()), std::uint16_t(native->y2()), 0, 0, nullptr);
        if (xcb_generic_error_t* error = xcb_request_check(m_connection, cookie)) {
            qCWarning(lcCapture) << "A pointer barrier was refused (error" << error->error_code << ")";
            std::free(error);
            continue;
        }
        m_barriers.append(barrier);
    }
    qCDebug(lcCapture) << "Watching" << m_barriers.size() << "screen edges";
}

void RawInputMonitor::removeBarriers()
{
    if (!m_connection || m_barriers.isEmpty())
        return;
    for (const std::uint32_t barrier : std::as_const(m_barriers))
        xcb_xfixes_delete_pointer_barrier(m_connection, barrier);
    m_barriers.clear();
    xcb_flush(m_connection);
}

void RawInputMonitor::refreshKeyboard()
{
    m_keyboardAge.start();
    const X11Keymap keymap = X11Keymap::read(m_connection);
    m_modifierKeys.clear();
    const std::pair<std::uint32_t, ModifierKey> symbols[] = {{XK_Control_L, ModifierKey::leftControl},
                                                             {XK_Control_R, ModifierKey::rightControl},
                                                             {XK_Alt_L, ModifierKey::leftAlt},
                                                             {XK_Meta_L, ModifierKey::leftAlt},
                                                             {XK_Alt_R, ModifierKey::rightAlt},
                                                             {XK_Meta_R, ModifierKey::rightAlt},
                                                             {XK_ISO_Level3_Shift, ModifierKey::rightAlt},
                                                             {XK_Super_L, ModifierKey::leftSuper},
                                                             {XK_Super_R, ModifierKey::rightSuper},
                                                             {XK_Shift_L, ModifierKey::leftShift},
                                                             {XK_Shift_R, ModifierKey::rightShift}};
    for (int keycode = 8; keycode < 256; ++keycode) {
        const std::uint32_t keysym = keymap.keysym(static_cast<std::uint8_t>(keycode));
        for (const auto& [symbol, key] : symbols) {
            if (keysym == symbol)
                m_modifierKeys.insert(static_cast<std::uint8_t>(keycode), key);
        }
    }
    if (const std::uint16_t alt = keymap.modifierMask({XK_Alt_L, XK_Alt_R}))
        m_altMask = alt;
    if (const std::uint16_t super = keymap.modifierMask({XK_Super_L, XK_Super_R}))
        m_superMask = super;

    // Raw buttons are the physical ones; a left-handed pointer map swaps them.
    Reply<xcb_get_pointer_mapping_reply_t> pointer(
        xcb_get_pointer_mapping_reply(m_connection, xcb_get_pointer_mapping(m_connection), nullptr), &std::free);
    m_buttonMap.clear();
    if (pointer) {
        const std::uint8_t* map = xcb_get_pointer_mapping_map(pointer.get());
        m_buttonMap = QList<std::uint8_t>(map, map + xcb_get_pointer_mapping_map_length(pointer.get()));
    }
}

void RawInputMonitor::setSuppressed(bool suppressed)
{
    if (m_suppressed == suppressed)
        return;
    m_suppressed = suppressed;
    if (!suppressed)
        m_sinceSuppressed.start();
}

bool RawInputMonitor::drops(std::uint16_t sourceDevice) const
{
    if (m_suppressed)
        return true;
    return m_sinceSuppressed.isValid() && m_sinceSuppressed.elapsed() < injectionGraceMs &&
           m_testDevices.contains(sourceDevice);
}

bool RawInputMonitor::handle(const void* message)
{
    const auto* event = static_cast<const xcb_ge_generic_event_t*>(message);
    if ((event->response_type & 0x7f) != XCB_GE_GENERIC || event->extension != m_inputOpcode)
        return false;
    switch (event->event_type) {
    case XCB_INPUT_RAW_KEY_PRESS:
    case XCB_INPUT_RAW_KEY_RELEASE: {
        const auto* key = static_cast<const xcb_input_raw_key_press_event_t*>(message);
        if (key->flags & XCB_INPUT_KEY_EVENT_FLAGS_KEY_REPEAT)
            return true;
        if (m_keyboardAge.elapsed() > keyboardMapAgeMs)
            refreshKeyboard();
        const auto keycode = static_cast<std::uint8_t>(key->detail);
        const bool press = event->event_type == XCB_INPUT_RAW_KEY_PRESS;
        // Raw events are the device's, before the server checks them against the key state: a
        // program posting keys may release a key that is up, or press one that is down.
        if (press ? m_keysDown.contains(keycode) : !m_keysDown.remove(keycode))
            return true;
        if (press)
            m_keysDown.insert(keycode);
        if (drops(key->sourceid))
            return true;
        const auto modifier = m_modifierKeys.constFind(keycode);
        if (modifier != m_modifierKeys.cend()) {
            if (press)
                Q_EMIT modifierPressed(*modifier);
            else
                Q_EMIT modifierReleased(*modifier);
        } else if (press) {
            Q_EMIT keyPressed();
        }
        return true;
    }
    case XCB_INPUT_RAW_BUTTON_PRESS: {
        const auto* button = static_cast<const xcb_input_raw_button_press_event_t*>(message);
        if (drops(button->sourceid))
            return true;
        std::uint32_t logical = button->detail;
        if (logical >= 1 && logical <= std::uint32_t(m_buttonMap.size()))
            logical = m_buttonMap.at(logical - 1);
        Qt::MouseButton qtButton = Qt::NoButton;
        if (logical == 1)
            qtButton = Qt::LeftButton;
        else if (logical == 2)
            qtButton = Qt::MiddleButton;
        else if (logical == 3)
            qtButton = Qt::RightButton;
        else if (logical >= 8 && logical <= 31)
            qtButton = static_cast<Qt::MouseButton>(Qt::BackButton << (logical - 8));
        // 4 to 7 are the scroll wheel; 0 a button switched off in the map.
        if (qtButton != Qt::NoButton)
            Q_EMIT buttonPressed(qtButton, heldModifiers());
        return true;
    }
    case XCB_INPUT_BARRIER_HIT: {
        const auto* hit = static_cast<const xcb_input_barrier_hit_event_t*>(message);
        if (!m_barriers.contains(hit->barrier))
            return false;
        if (!drops(hit->sourceid))
            Q_EMIT pointerPushedAtEdge(logicalPosition(QPoint(hit->root_x >> 16, hit->root_y >> 16)));
        return true;
    }
    default:
        return false;
    }
}

std::uint16_t RawInputMonitor::pointerState() const
{
    if (!m_connection)
        return 0;
    Reply<xcb_query_pointer_reply_t> reply(
        xcb_query_pointer_reply(m_connection, xcb_query_pointer(m_connection, m_root), nullptr), &std::free);
    return reply ? reply->mask : 0;
}

Qt::KeyboardModifiers RawInputMonitor::modifiersOf(std::uint16_t state) const
{
    Qt::KeyboardModifiers modifiers;
    if (state & XCB_MOD_MASK_SHIFT)
        modifiers |= Qt::ShiftModifier;
    if (state & XCB_MOD_MASK_CONTROL)
        modifiers |= Qt::ControlModifier;
    if (state & m_altMask)
        modifiers |= Qt::AltModifier;
    if (state & m_superMask)
        modifiers |= Qt::MetaModifier;
    return modifiers;
}

Qt::KeyboardModifiers RawInputMonitor::heldModifiers() const
{
    // From the key events in the order they came, not from the server's state now, which may
    // have moved on since the button event was sent.
    Qt::KeyboardModifiers modifiers;
    for (const std::uint8_t keycode : m_keysDown) {
        switch (m_modifierKeys.value(keycode, ModifierKey(-1))) {
        case ModifierKey::leftControl:
        case ModifierKey::rightControl:
            modifiers |= Qt::ControlModifier;
            break;
        case ModifierKey::leftAlt:
        case ModifierKey::rightAlt:
            modifiers |= Qt::AltModifier;
            break;
        case ModifierKey::leftSuper:
        case ModifierKey::rightSuper:
            modifiers |= Qt::MetaModifier;
            break;
        case ModifierKey::leftShift:
        case ModifierKey::rightShift:
            modifiers |= Qt::ShiftModifier;
            break;
        }
    }
    return modifiers;
}

Qt::KeyboardModifiers RawInputMonitor::currentModifiers() const
{
    return modifiersOf(pointerState());
}

bool RawInputMonitor::isCapsLockOn() const
{
    return pointerState() & XCB_MOD_MASK_LOCK;
}
