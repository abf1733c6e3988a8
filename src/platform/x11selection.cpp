/*
 * Reads the PRIMARY and CLIPBOARD selections of other X clients over a dedicated xcb connection,
 * so a stalled owner can hold up only the calling thread. The constructor connects, creates a
 * hidden input-only window and interns the atoms; every request then goes through the Private
 * state. convert() deletes the receiving property, sends ConvertSelection and waits for the
 * SelectionNotify. It then takes the value off the window, following INCR pieces through
 * PropertyNotify events until an empty piece arrives. Owner and focus queries ask only the server,
 * and sameClient() compares the client bits of window ids to decide whether the focused program
 * owns a selection.
 */
#include "platform/x11selection.h"

#include "platform/corewait.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <xcb/res.h>
#include <xcb/xcb.h>

namespace {

// Frees what xcb hands out with malloc.
struct FreeDeleter
{
    void operator()(void* pointer) const { std::free(pointer); }
};
template <typename T> using XcbReply = std::unique_ptr<T, FreeDeleter>;

constexpr int maxTreeDepth = 16;
// X's pseudo-windows of the input focus.
constexpr quint32 focusNone = XCB_NONE;
constexpr quint32 focusPointerRoot = XCB_INPUT_FOCUS_POINTER_ROOT;

} // namespace

const char* selectionReadStatusName(SelectionReadStatus status)
{
    switch (status) {
    case SelectionReadStatus::ok:
        return "ok";
    case SelectionReadStatus::noOwner:
        return "no owner";
    case SelectionReadStatus::timedOut:
        return "timed out";
    case SelectionReadStatus::failed:
        return "failed";
    }
    // Reached only for a value outside the four enumerators, such as an integer cast to the enum.
    return "unknown";
}

// Shared state behind the public class. The connection is null once setup has failed, and broken()
// is the check every public method makes before touching the server.
struct X11SelectionConnection::Private
{
    xcb_connection_t* connection = nullptr;
    xcb_window_t root = XCB_NONE;
    xcb_window_t window = XCB_NONE;
    // The server's resource_id_mask: the id bits a client may choose, so the bits outside it
    // identify the client.
    quint32 resourceMask = 0;
    xcb_atom_t clipboard = XCB_NONE;
    xcb_atom_t incr = XCB_NONE;
    xcb_atom_t property = XCB_NONE;
    qint64 serverProcess = 0;   // 0: not known (a server over the network)
    qint64 coreWaitGivenMs = 0; // see X11SelectionConnection::coreWaitGivenMs()

    [[nodiscard]] bool broken() const { return !connection || xcb_connection_has_error(connection) != 0; }

    xcb_atom_t atom(const QByteArray& name) const
    {
        // only_if_exists is 0, so the atom is created when it does not exist yet, and any name
        // yields an atom unless the request fails.
        const auto cookie = xcb_intern_atom(connection, 0, static_cast<uint16_t>(name.size()), name.constData());
        const XcbReply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(connection, cookie, nullptr));
        return reply ? reply->atom : XCB_NONE;
    }

    xcb_atom_t selectionAtom(X11Selection selection) const
    {
        return selection == X11Selection::primary ? xcb_atom_t(XCB_ATOM_PRIMARY) : clipboard;
    }

    // Waits for an event that `matches` accepts; other events are dropped (they are stale answers
    // to earlier requests, or notes on our own property changes). Null when none came in time.
    template <typename Matches> XcbReply<xcb_generic_event_t> waitFor(const QDeadlineTimer& deadline, Matches matches)
    {
        // Adapts a QDeadlineTimer or PatientDeadline to the generic loop below, which only needs a
        // callable giving the remaining milliseconds.
        return waitFor([&deadline] { return deadline.remainingTime(); }, matches);
    }
    template <typename Matches> XcbReply<xcb_generic_event_t> waitFor(const PatientDeadline& deadline, Matches matches)
    {
        return waitFor([&deadline] { return deadline.remainingTime(); }, matches);
    }
    template <typename Remaining, typename Matches>
    XcbReply<xcb_generic_event_t> waitFor(const Remaining& remainingTime, Matches matches)
    {
        for (;;) {
            // Drains events already queued before sleeping; each one that does not match is freed
            // when `event` goes out of scope.
            while (xcb_generic_event_t* raw = xcb_poll_for_event(connection)) {
                XcbReply<xcb_generic_event_t> event(raw);
                if (matches(event.get()))
                    return event;
            }
            if (broken())
                return nullptr;
            const qint64 remaining = remainingTime();
            // 0 means the deadline has expired; a negative value means forever and leads to an
            // unbounded poll.
            if (remaining == 0)
                return nullptr;
            pollfd descriptor{xcb_get_file_descriptor(connection), POLLIN, 0};
            // Each sleep is capped at one minute, so a long deadline is still re-read at least
            // that often.
            const int timeout = remaining < 0 ? -1 : static_cast<int>(qMin<qint64>(remaining, 1000 * 60));
            // A poll timeout (0) or EINTR just loops back to drain events and recheck the time;
            // only another poll error gives up.
            if (poll(&descriptor, 1, timeout) < 0 && errno != EINTR)
                return nullptr;
        }
    }

    // The property's value, deleted from the window as it is read (which asks an INCR sender for
    // its next piece). None when the property could not be read.
    struct Property
    {
        xcb_atom_t type = XCB_NONE;
        int format = 8;
        QByteArray data;
    };
    std::optional<Property> takeProperty()
    {
        // delete=1 removes the property once it has been read whole, which is what INCR needs. The
        // length is in 32-bit units: 64 MiB / 4 + 1 units allow 4 bytes past the cap, so an
        // oversized value shows up below as too long or with bytes left over.
        const auto cookie = xcb_get_property(connection, 1, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0,
                                             std::uint32_t(maxSelectionBytes / 4 + 1));
        const XcbReply<xcb_get_property_reply_t> reply(xcb_get_property_reply(connection, cookie, nullptr));
        if (!reply)
            return std::nullopt;
        const int length = xcb_get_property_value_length(reply.get());
        if (reply->bytes_after != 0 || length > maxSelectionBytes)
            return std::nullopt;
        QByteArray data(static_cast<const char*>(xcb_get_property_value(reply.get())), length);
        // A missing property answers with format 0 and type None; it is reported as format 8 with
        // empty data.
        return Property{reply->type, reply->format == 0 ? 8 : reply->format, std::move(data)};
    }

    // The process of the X client that made the window, as the X server knows it (0 when it does
    // not: a client on another machine, or a server without the X-Resource extension).
    qint64 processOfWindow(xcb_window_t made) const
    {
        xcb_res_client_id_spec_t spec{made, XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID};
        const XcbReply<xcb_res_query_client_ids_reply_t> reply(
            xcb_res_query_client_ids_reply(connection, xcb_res_query_client_ids(connection, 1, &spec), nullptr));
        if (!reply)
            return 0;
        for (auto ids = xcb_res_query_client_ids_ids_iterator(reply.get()); ids.rem > 0;
             xcb_res_client_id_value_next(&ids)) {
            // The answer can carry several id specs; only one tagged with the PID mask and at
            // least 4 bytes of value holds a process id.
            if ((ids.data->spec.mask & XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID) != 0 && ids.data->length >= 4)
                return *xcb_res_client_id_value_value(ids.data);
        }
        return 0;
    }

    QByteArray atomName(xcb_atom_t atom) const
    {
        const XcbReply<xcb_get_atom_name_reply_t> reply(
            xcb_get_atom_name_reply(connection, xcb_get_atom_name(connection, atom), nullptr));
        if (!reply)
            return {};
        return QByteArray(xcb_get_atom_name_name(reply.get()), xcb_get_atom_name_name_length(reply.get()));
    }
};

X11SelectionConnection::X11SelectionConnection() : d(std::make_unique<Private>())
{
    int screenNumber = 0;
    // xcb_connect with a null display name uses $DISPLAY and stores the default screen number,
    // which the loop below walks to.
    d->connection = xcb_connect(nullptr, &screenNumber);
    if (xcb_connection_has_error(d->connection) != 0) {
        xcb_disconnect(d->connection);
        d->connection = nullptr;
        return;
    }
    const xcb_setup_t* setup = xcb_get_setup(d->connection);
    d->resourceMask = setup->resource_id_mask;
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(setup);
    for (int i = 0; i < screenNumber && screens.rem > 0; ++i)
        xcb_screen_next(&screens);
    // A screen number past the server's list leaves rem at 0; the connection is dropped so
    // isConnected() reports false.
    if (screens.rem == 0) {
        xcb_disconnect(d->connection);
        d->connection = nullptr;
        return;
    }
    d->root = screens.data->root;
    d->window = xcb_generate_id(d->connection);
    const std::uint32_t eventMask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    // A 1x1 input-only child of the root, never mapped, listening for PropertyChange. It is needed
    // both for INCR transfers and for the timestamp in serverTime().
    xcb_create_window(d->connection, XCB_COPY_FROM_PARENT, d->window, d->root, 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &eventMask);
    d->clipboard = d->atom(QByteArrayLiteral("CLIPBOARD"));
    d->incr = d->atom(QByteArrayLiteral("INCR"));
    d->property = d->atom(QByteArrayLiteral("QUORVELIN_SELECTION"));
    // A local X server is a process at the other end of the socket; it has to run for every answer.
    ucred peer{};
    socklen_t size = sizeof peer;
    // SO_PEERCRED gives the peer's pid only for a local Unix socket; over TCP it fails or yields
    // no pid, and serverProcess stays 0.
    if (getsockopt(xcb_get_file_descriptor(d->connection), SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.pid > 0)
        d->serverProcess = peer.pid;
}

X11SelectionConnection::~X11SelectionConnection()
{
    if (d->connection)
        xcb_disconnect(d->connection); // the window goes with it
}

bool X11SelectionConnection::isConnected() const
{
    return !d->broken();
}

quint32 X11SelectionConnection::owner(X11Selection selection) const
{
    if (d->broken())
        return 0;
    const XcbReply<xcb_get_selection_owner_reply_t> reply(xcb_get_selection_owner_reply(
        d->connection, xcb_get_selection_owner(d->connection, d->selectionAtom(selection)), nullptr));
    return reply ? reply->owner : 0;
}

quint32 X11SelectionConnection::focusedWindow() const
{
    if (d->broken())
        return 0;
    const XcbReply<xcb_get_input_focus_reply_t> reply(
        xcb_get_input_focus_reply(d->connection, xcb_get_input_focus(d->connection), nullptr));
    if (!reply)
        return 0;
    if (reply->focus != focusPointerRoot)
        return reply->focus == d->root ? 0 : reply->focus;
    // The focus follows the pointer: the top-level window under it has it.
    const XcbReply<xcb_query_pointer_reply_t> pointer(
        xcb_query_pointer_reply(d->connection, xcb_query_pointer(d->connection, d->root), nullptr));
    // child is the root's child under the pointer, or 0 when the pointer is over bare root.
    return pointer ? pointer->child : 0;
}

quint32 X11SelectionConnection::serverTime()
{
    if (d->broken())
        return 0;
    // Appending nothing changes no value, but the X server tells the time of the change.
    const xcb_atom_t stamp = d->atom(QByteArrayLiteral("QUORVELIN_TIME"));
    xcb_change_property(d->connection, XCB_PROP_MODE_APPEND, d->window, stamp, XCB_ATOM_STRING, 8, 0, nullptr);
    // The flush sends the request now; without it the wait below could run out while the request
    // sits in xcb's buffer.
    xcb_flush(d->connection);
    // One second for the server's own PropertyNotify; on timeout or a broken connection the time
    // is 0.
    const auto change = d->waitFor(QDeadlineTimer(1000), [&](xcb_generic_event_t* event) {
        if ((event->response_type & 0x7f) != XCB_PROPERTY_NOTIFY)
            return false;
        const auto* notify = reinterpret_cast<xcb_property_notify_event_t*>(event);
        return notify->window == d->window && notify->atom == stamp;
    });
    return change ? reinterpret_cast<xcb_property_notify_event_t*>(change.get())->time : 0;
}

std::vector<quint32> X11SelectionConnection::windowAndAncestors(quint32 window) const
{
    std::vector<quint32> chain;
    // Stops at the pseudo-windows, at the root, on a broken connection, or after 16 windows.
    // Example: focus 0x3a00005 inside frame 0x1200010 whose parent is root gives {0x3a00005,
    // 0x1200010}.
    for (int depth = 0;
         window != focusNone && window != focusPointerRoot && window != d->root && !d->broken() && depth < maxTreeDepth;
         ++depth) {
        chain.push_back(window);
        const XcbReply<xcb_query_tree_reply_t> tree(
            xcb_query_tree_reply(d->connection, xcb_query_tree(d->connection, window), nullptr));
        // A failed QueryTree, for a window destroyed meanwhile, keeps the chain gathered so far.
        if (!tree)
            break;
        window = tree->parent;
    }
    return chain;
}

qint64 X11SelectionConnection::serverProcess() const
{
    return d->serverProcess;
}

qint64 X11SelectionConnection::focusedProcess() const
{
    const quint32 window = focusedWindow();
    return window == 0 || d->broken() ? 0 : d->processOfWindow(window);
}

bool X11SelectionConnection::sameClient(quint32 a, quint32 b) const
{
    // Ids 0 and 1 are the None and PointerRoot pseudo-windows, not client windows. Example: with
    // mask 0x001fffff, 0x03a00005 and 0x03a0001c share the high bits 0x03a00000, so they belong to
    // the same client.
    if (a <= focusPointerRoot || b <= focusPointerRoot || d->resourceMask == 0)
        return false;
    return (a & ~d->resourceMask) == (b & ~d->resourceMask);
}

bool X11SelectionConnection::focusedClientOwns(X11Selection selection) const
{
    const quint32 selectionOwner = owner(selection);
    if (selectionOwner == 0)
        return false;
    // Walks up from the focus, so the owner also matches when the focus sits in one of its child
    // windows. A window-manager frame above it belongs to another client and does not match.
    for (const quint32 window : windowAndAncestors(focusedWindow())) {
        if (sameClient(window, selectionOwner))
            return true;
    }
    return false;
}

SelectionReply X11SelectionConnection::convert(X11Selection selection, const QByteArray& target,
                                               const QDeadlineTimer& deadline)
{
    SelectionReply reply;
    if (d->broken())
        return reply;
    const xcb_atom_t selectionAtom = d->selectionAtom(selection);
    const xcb_atom_t targetAtom = d->atom(target);
    if (targetAtom == XCB_NONE)
        return reply;
    const quint32 selectionOwner = owner(selection);
    if (selectionOwner == 0) {
        reply.status = SelectionReadStatus::noOwner;
        return reply;
    }
    // The owner and the X server have to run for the answer: their wait for a core on a busy
    // machine is not held against the owner. A stopped or hung owner waits for none. (This thread's
    // own wait does not matter: an answer that came meanwhile is taken before the time is looked at.)
    const qint64 nominalMs = deadline.isForever() ? 0 : deadline.remainingTime();
    // Example: a 500 ms deadline passes a cap of 4 × 500 = 2000 ms.
    PatientDeadline patient(nominalMs, maxCoreWaitFactor * nominalMs);
    if (d->serverProcess != 0)
        patient.watchProcess(d->serverProcess);
    if (const qint64 ownerProcess = d->processOfWindow(selectionOwner); ownerProcess != 0)
        patient.watchProcess(ownerProcess);
    const auto waitFor = [&](auto matches) {
        return deadline.isForever() ? d->waitFor(deadline, matches) : d->waitFor(patient, matches);
    };
    // Its destructor runs on every return below this point, timeouts included, so the extra time
    // granted is added to coreWaitGivenMs() however the request ends.
    const struct GivenBack
    {
        Private* d;
        const PatientDeadline& patient;
        ~GivenBack() { d->coreWaitGivenMs += patient.extraMs(); }
    } givenBack{d.get(), patient};

    // Clears any value left by an earlier request, which would otherwise be read as this owner's
    // answer.
    xcb_delete_property(d->connection, d->window, d->property);
    xcb_convert_selection(d->connection, d->window, selectionAtom, targetAtom, d->property, XCB_CURRENT_TIME);
    xcb_flush(d->connection);
    // Matches selection, target and requestor, so a late SelectionNotify for an earlier request
    // that timed out is discarded.
    const auto notify = waitFor([&](xcb_generic_event_t* event) {
        if ((event->response_type & 0x7f) != XCB_SELECTION_NOTIFY)
            return false;
        const auto* selectionNotify = reinterpret_cast<xcb_selection_notify_event_t*>(event);
        return selectionNotify->requestor == d->window && selectionNotify->selection == selectionAtom &&
               selectionNotify->target == targetAtom;
    });
    // No event: a dead connection counts as failed, otherwise the owner is taken as frozen.
    if (!notify) {
        reply.status = d->broken() ? SelectionReadStatus::failed : SelectionReadStatus::timedOut;
        return reply;
    }
    // Property None is the owner's refusal of this target; the status is ok with offered still
    // false.
    if (reinterpret_cast<xcb_selection_notify_event_t*>(notify.get())->property == XCB_NONE) {
        reply.status = SelectionReadStatus::ok; // not offered in this form
        return reply;
    }

    auto first = d->takeProperty();
    // An unreadable or oversized value leaves the default status, failed.
    if (!first)
        return reply;
    if (first->type != d->incr) {
        reply.status = SelectionReadStatus::ok;
        reply.offered = true;
        reply.type = d->atomName(first->type);
        reply.format = first->format;
        reply.data = std::move(first->data);
        return reply;
    }

    // In pieces: each new value of the property is the next piece, an empty one ends it. Taking
    // the INCR note off the property (done above) started the transfer.
    QByteArray data;
    xcb_atom_t type = XCB_NONE;
    int format = 8;
    for (;;) {
        // Only NewValue notifications count; the Deleted notifications caused by takeProperty's
        // own deletes are dropped.
        const auto newValue = waitFor([&](xcb_generic_event_t* event) {
            if ((event->response_type & 0x7f) != XCB_PROPERTY_NOTIFY)
                return false;
            const auto* change = reinterpret_cast<xcb_property_notify_event_t*>(event);
            return change->window == d->window && change->atom == d->property &&
                   change->state == XCB_PROPERTY_NEW_VALUE;
        });
        if (!newValue) {
            reply.status = d->broken() ? SelectionReadStatus::failed : SelectionReadStatus::timedOut;
            return reply;
        }
        auto piece = d->takeProperty();
        // The cap applies to the running total, so 40 MiB followed by 30 MiB fails with the
        // default status.
        if (!piece || data.size() + piece->data.size() > maxSelectionBytes)
            return reply;
        if (piece->data.isEmpty())
            break;
        // Type and format are taken from the last non-empty piece.
        type = piece->type;
        format = piece->format;
        data += piece->data;
    }
    reply.status = SelectionReadStatus::ok;
    reply.offered = true;
    reply.type = d->atomName(type);
    reply.format = format;
    reply.data = std::move(data);
    return reply;
}

qint64 X11SelectionConnection::coreWaitGivenMs() const
{
    return d->coreWaitGivenMs;
}

std::optional<QList<QByteArray>> X11SelectionConnection::targets(X11Selection selection, const QDeadlineTimer& deadline,
                                                                 SelectionReadStatus& status)
{
    // Reuses convert(), so the deadline, core-wait allowance and INCR handling all apply to the
    // TARGETS request too.
    const SelectionReply reply = convert(selection, QByteArrayLiteral("TARGETS"), deadline);
    status = reply.status;
    if (reply.status != SelectionReadStatus::ok)
        return std::nullopt;
    QList<QByteArray> names;
    // The owner answered but declined TARGETS: ok status with an empty list.
    if (!reply.offered)
        return names;
    // A list of atoms; their names are the X server's answer.
    const qsizetype count = reply.data.size() / qsizetype(sizeof(std::uint32_t));
    // All GetAtomName requests go out before any reply is read, costing one round trip instead of
    // one per atom.
    std::vector<xcb_get_atom_name_cookie_t> cookies;
    cookies.reserve(std::size_t(count));
    for (qsizetype i = 0; i < count; ++i) {
        std::uint32_t atom = 0;
        std::memcpy(&atom, reply.data.constData() + i * qsizetype(sizeof(atom)), sizeof(atom));
        cookies.push_back(xcb_get_atom_name(d->connection, atom));
    }
    for (const auto& cookie : cookies) {
        const XcbReply<xcb_get_atom_name_reply_t> name(xcb_get_atom_name_reply(d->connection, cookie, nullptr));
        // An atom the server cannot name is left out, so the list can be shorter than the answer.
        if (name)
            names.append(QByteArray(xcb_get_atom_name_name(name.get()), xcb_get_atom_name_name_length(name.get())));
    }
    return names;
}
