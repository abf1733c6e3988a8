/*
 * Counts the new owners of the clipboard and of the PRIMARY selection that belong to other
 * programs, and emits ownerChanged() for each. On X11 a second, listen-only connection to the X
 * server asks XFixes for owner-change events on a hidden window; a socket notifier wakes
 * readX11Events(), which drains them and counts those that name a foreign owner. Elsewhere the
 * Wayland data control's primary-selection signal and Qt's clipboard changed() signal feed
 * count(), skipping content this process owns. Every path ends in count(), which bumps the counter
 * of its mode and emits.
 */
#include "platform/selectionownership.h"

#include "platform/platformlog.h"
#include "platform/waylanddatacontrol.h"
#include "store/sharedinstance.h"

#include <QGuiApplication>
#include <QSocketNotifier>

#include <cstdlib>
#include <xcb/xcb.h>
#include <xcb/xfixes.h>

namespace {

// xcb replies and events are allocated with malloc and must be released with free.
struct FreeDeleter
{
    void operator()(void* pointer) const { std::free(pointer); }
};

// Qt's own X connection, or null when not running on X11 or before a QGuiApplication exists.
xcb_connection_t* qtConnection()
{
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

} // namespace

bool isOwnX11Window(quint32 window)
{
    xcb_connection_t* connection = qtConnection();
    if (!connection || window == XCB_NONE)
        return false;
    const xcb_setup_t* setup = xcb_get_setup(connection);
    // X gives each client ids that differ only in the bits of resource_id_mask, so clearing those
    // bits leaves the client's base. E.g. with base 0x04200000 and mask 0x001fffff, window
    // 0x04200013 is ours and 0x03a00005 is not.
    return (window & ~setup->resource_id_mask) == (setup->resource_id_base & ~setup->resource_id_mask);
}

// A connection of its own that only listens: XFixes reports each change of a selection's owner.
struct SelectionOwnership::X11Watch
{
    xcb_connection_t* connection = nullptr;
    xcb_atom_t clipboard = XCB_NONE;
    uint8_t firstEvent = 0;
    std::unique_ptr<QSocketNotifier> notifier;

    // The notifier is dropped before the connection closes, so it never watches a descriptor that
    // is gone.
    ~X11Watch()
    {
        notifier.reset();
        if (connection)
            xcb_disconnect(connection);
    }

    bool open()
    {
        int screenNumber = 0;
        connection = xcb_connect(nullptr, &screenNumber);
        if (xcb_connection_has_error(connection) != 0)
            return false;
        const xcb_query_extension_reply_t* extension = xcb_get_extension_data(connection, &xcb_xfixes_id);
        if (!extension || !extension->present)
            return false;
        firstEvent = extension->first_event;
        // XFixes must be told the client's version before any of its other requests are used.
        const std::unique_ptr<xcb_xfixes_query_version_reply_t, FreeDeleter> version(xcb_xfixes_query_version_reply(
            connection, xcb_xfixes_query_version(connection, XCB_XFIXES_MAJOR_VERSION, XCB_XFIXES_MINOR_VERSION),
            nullptr));
        if (!version)
            return false;
        const std::unique_ptr<xcb_intern_atom_reply_t, FreeDeleter> atom(
            xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, 9, "CLIPBOARD"), nullptr));
        if (!atom)
            return false;
        clipboard = atom->atom;

        xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
        // Walks to the screen that xcb_connect() named as the default, whose root parents the
        // hidden window.
        for (int i = 0; i < screenNumber && screens.rem > 0; ++i)
            xcb_screen_next(&screens);
        if (screens.rem == 0)
            return false;
        const xcb_window_t window = xcb_generate_id(connection);
        // A 1×1 input-only window that is never mapped: it only serves as the target of XFixes
        // events.
        xcb_create_window(connection, XCB_COPY_FROM_PARENT, window, screens.data->root, 0, 0, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
        const uint32_t mask = XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER |
                              XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_WINDOW_DESTROY |
                              XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_CLIENT_CLOSE;
        xcb_xfixes_select_selection_input(connection, window, XCB_ATOM_PRIMARY, mask);
        xcb_xfixes_select_selection_input(connection, window, clipboard, mask);
        xcb_flush(connection);
        return xcb_connection_has_error(connection) == 0;
    }
};

SelectionOwnership::SelectionOwnership(QObject* parent) : QObject(parent)
{
    if (QGuiApplication::platformName() == QLatin1String("xcb")) {
        auto watch = std::make_unique<X11Watch>();
        if (watch->open()) {
            watch->notifier =
                std::make_unique<QSocketNotifier>(xcb_get_file_descriptor(watch->connection), QSocketNotifier::Read);
            connect(watch->notifier.get(), &QSocketNotifier::activated, this, &SelectionOwnership::readX11Events);
            m_x11 = std::move(watch);
            // Drains events that xcb may already have queued while open() waited for replies,
            // since the notifier fires only for new data on the socket.
            readX11Events();
            return;
        }
        // m_x11 stays empty, so on X11 nothing calls count() and both counters stay at zero.
        qCWarning(lcCapture) << "No XFixes on the X server: changes of the selections are not followed";
        return;
    }
    // Elsewhere Qt's clipboard tells of changes; only its own content counts as ours.
    QClipboard* clipboard = QGuiApplication::clipboard();
    // May be null when the compositor offers no data control; then only Qt's clipboard is heard.
    m_dataControl = WaylandDataControl::create();
    if (m_dataControl) {
        connect(m_dataControl.get(), &WaylandDataControl::primarySelectionChanged, this, [this, clipboard] {
            if (!clipboard->ownsSelection())
                count(QClipboard::Selection);
        });
    }
    // Any other mode, and any content this process owns, is never counted.
    connect(clipboard, &QClipboard::changed, this, [this, clipboard](QClipboard::Mode mode) {
        if (mode == QClipboard::Clipboard && !clipboard->ownsClipboard()) {
            count(mode);
        } else if (mode == QClipboard::Selection && !clipboard->ownsSelection()) {
            // Qt's clipboard is told the primary selection again whenever one of our windows gets
            // the focus: where data control tells of every new one, that is no news.
            if (!m_dataControl || !m_dataControl->isAvailable())
                count(mode);
        }
    });
}

SelectionOwnership::~SelectionOwnership() = default;

SelectionOwnership& SelectionOwnership::shared()
{
    return SharedInstance<SelectionOwnership>::get();
}

quint64 SelectionOwnership::changeCount(QClipboard::Mode mode) const
{
    return mode == QClipboard::Selection ? m_selectionChanges : m_clipboardChanges;
}

void SelectionOwnership::count(QClipboard::Mode mode)
{
    // Any mode other than Clipboard counts as the selection, matching changeCount(), where any
    // mode other than Selection reads the clipboard counter.
    ++(mode == QClipboard::Clipboard ? m_clipboardChanges : m_selectionChanges);
    Q_EMIT ownerChanged(mode);
}

void SelectionOwnership::readX11Events()
{
    if (!m_x11)
        return;
    // Polls until the queue is empty, since one notifier wake-up can stand for several events.
    while (xcb_generic_event_t* raw = xcb_poll_for_event(m_x11->connection)) {
        const std::unique_ptr<xcb_generic_event_t, FreeDeleter> event(raw);
        // The top bit of response_type marks events a client sent with SendEvent; masking it off
        // lets those compare equal too.
        if ((event->response_type & 0x7f) != m_x11->firstEvent + XCB_XFIXES_SELECTION_NOTIFY)
            continue;
        const auto* notify = reinterpret_cast<const xcb_xfixes_selection_notify_event_t*>(event.get());
        // A selection dropped by its owner, or taken by this process, is no copy of another program.
        if (notify->subtype != XCB_XFIXES_SELECTION_EVENT_SET_SELECTION_OWNER || notify->owner == XCB_NONE ||
            isOwnX11Window(notify->owner))
            continue;
        if (notify->selection == XCB_ATOM_PRIMARY)
            count(QClipboard::Selection);
        else if (notify->selection == m_x11->clipboard)
            count(QClipboard::Clipboard);
    }
    // Once the connection breaks, the watch is dropped with its notifier and connection, and later
    // calls return at once.
    if (xcb_connection_has_error(m_x11->connection) != 0) {
        qCWarning(lcCapture) << "The connection that follows the selections broke";
        m_x11.reset();
    }
}
