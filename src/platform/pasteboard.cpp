#include "platform/pasteboard.h"

#include "platform/desktopstate.h"
#include "platform/platformlog.h"
#include "platform/waylanddatacontrol.h"

#include <QAbstractNativeEventFilter>
#include <QBuffer>
#include <QDataStream>
#include <QFile>
#include <QGuiApplication>
#include <QMimeData>
#include <QPromise>
#include <QStandardPaths>
#include <QStringDecoder>
#include <QTextDocumentFragment>
#include <QTimer>
#include <QUuid>
#include <QtConcurrent>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <xcb/xcb.h>

namespace {

QClipboard* clipboard()
{
    return QGuiApplication::clipboard();
}

bool onX11()
{
    return QGuiApplication::platformName() == QLatin1String("xcb");
}

X11Selection x11Selection(QClipboard::Mode mode)
{
    return mode == QClipboard::Selection ? X11Selection::primary : X11Selection::clipboard;
}

const QString plainTextFormat = QStringLiteral("text/plain");
const QString htmlFormat = QStringLiteral("text/html");
const QString pngFormat = QStringLiteral("image/png");

// The forms of plain text, best first, and how their bytes read.
struct TextForm
{
    const char* target;
    bool latin1;
};
constexpr TextForm textForms[] = {
    {"UTF8_STRING", false}, {"text/plain;charset=utf-8", false}, {"text/plain", false}, {"STRING", true}};

bool isPlainTextTarget(const QByteArray& target)
{
    return target == "UTF8_STRING" || target == "STRING" || target == "TEXT" || target == "COMPOUND_TEXT" ||
           target.toLower().startsWith("text/plain");
}

// The X protocol's own targets, requests with side effects and X resources (meaningless in
// another program's hands): none of them is content to copy back as bytes.
bool isProtocolTarget(const QByteArray& target)
{
    static const QList<QByteArray> protocol{
        "TARGETS", "MULTIPLE", "TIMESTAMP", "SAVE_TARGETS", "DELETE",     "INSERT_SELECTION", "INSERT_PROPERTY",
        "PIXMAP",  "BITMAP",   "DRAWABLE",  "COLORMAP",     "FOREGROUND", "BACKGROUND"};
    return target.isEmpty() || protocol.contains(target);
}

// Qt's private image format of its own content: Qt makes it from the picture.
bool isQtPrivateFormat(const QString& format)
{
    return format == QLatin1String("application/x-qt-image");
}

// Rich text comes as UTF-8, or as UTF-16 with a byte-order mark from some browsers.
QByteArray htmlAsUtf8(const QByteArray& bytes)
{
    if (bytes.startsWith("\xff\xfe") || bytes.startsWith("\xfe\xff")) {
        QStringDecoder decoder(QStringDecoder::Utf16);
        const QString text = decoder.decode(bytes);
        return text.toUtf8();
    }
    return bytes;
}

QDeadlineTimer requestDeadline(const QDeadlineTimer& overall, int requestWaitMs)
{
    const QDeadlineTimer request(requestWaitMs);
    return overall.deadlineNSecs() < request.deadlineNSecs() ? overall : request;
}

struct FreeDeleter
{
    void operator()(void* pointer) const { std::free(pointer); }
};
template <typename T> using XcbReply = std::unique_ptr<T, FreeDeleter>;

xcb_connection_t* qtConnection()
{
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

xcb_atom_t internAtom(xcb_connection_t* connection, const QByteArray& name)
{
    const XcbReply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, static_cast<uint16_t>(name.size()), name.constData()), nullptr));
    return reply ? reply->atom : XCB_NONE;
}

xcb_atom_t selectionAtom(xcb_connection_t* connection, QClipboard::Mode mode)
{
    return mode == QClipboard::Selection ? xcb_atom_t(XCB_ATOM_PRIMARY)
                                         : internAtom(connection, QByteArrayLiteral("CLIPBOARD"));
}

xcb_window_t selectionOwner(xcb_connection_t* connection, xcb_atom_t selection)
{
    const XcbReply<xcb_get_selection_owner_reply_t> reply(
        xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, selection), nullptr));
    return reply ? reply->owner : xcb_window_t(XCB_NONE);
}

// The X server's times are milliseconds that wrap around after 49 days.
bool laterThan(quint32 a, quint32 b)
{
    return static_cast<qint32>(a - b) > 0;
}

// Leaves a selection without an owner, whoever owns it now: Qt clears only what it owns itself.
void dropSelectionOwner(QClipboard::Mode mode)
{
    clipboard()->clear(mode);
    xcb_connection_t* connection = qtConnection();
    if (!connection)
        return;
    xcb_set_selection_owner(connection, XCB_NONE, selectionAtom(connection, mode), XCB_CURRENT_TIME);
    xcb_flush(connection);
}

// Offers saved X content back as it was: the same targets, each with its type, unit and bytes. A
// window of its own for each selection, on Qt's connection, so that it counts as this program's
// (SelectionOwnership, the paste transaction). Requests older than its ownership are refused, as
// the protocol asks: a program that asks late for an earlier paste gets nothing rather than this.
// Large content goes in pieces (INCR). Runs on the main thread: answering is copying bytes, it
// never waits on the program that asks.
class X11ClipboardServer final : public QAbstractNativeEventFilter
{
public:
    // Made on first use; only the memory goes with the process (the windows go with Qt's
    // connection).
    static X11ClipboardServer* instance();

    bool serve(const ClipboardSnapshot& snapshot, quint32 serverTime, quint32 passingSince);
    // The content it offers for the selection, when its window owns that now.
    [[nodiscard]] const ClipboardSnapshot* served(QClipboard::Mode mode) const;

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    // Pieces of this size; content larger than one piece goes in pieces.
    static constexpr qsizetype pieceBytes = 256 * 1024;
    // A requestor that takes no piece for this long has given up.
    static constexpr int transferIdleMs = 10000;

    struct Offer
    {
        xcb_atom_t selection = XCB_NONE;
        xcb_window_t window = XCB_NONE;
        xcb_timestamp_t since = XCB_CURRENT_TIME;
        xcb_timestamp_t passingSince = XCB_CURRENT_TIME; // our passing content's, before `since`
        std::optional<ClipboardSnapshot> content;
        std::vector<xcb_atom_t> targetAtoms; // one for each target of the content
        std::vector<xcb_atom_t> typeAtoms;
    };
    struct Transfer
    {
        xcb_window_t requestor = XCB_NONE;
        xcb_atom_t property = XCB_NONE;
        xcb_atom_t type = XCB_NONE;
        int format = 8;
        QByteArray data;
        qsizetype sent = 0;
        QDeadlineTimer expiry;
    };

    explicit X11ClipboardServer(xcb_connection_t* connection);
    Offer& offer(QClipboard::Mode mode) { return m_offers[mode == QClipboard::Selection ? 1 : 0]; }
    [[nodiscard]] const Offer* offerOfWindow(xcb_window_t window) const;
    void answer(const xcb_selection_request_event_t& request);
    // Writes one target's content for a requestor: whole, or the start of a transfer in pieces.
    bool write(const Offer& offer, xcb_atom_t target, xcb_window_t requestor, xcb_atom_t property);
    void writeMultiple(const Offer& offer, xcb_window_t requestor, xcb_atom_t property);
    void sendNextPiece(Transfer& transfer);

    xcb_connection_t* m_connection = nullptr;
    std::array<Offer, 2> m_offers;
    std::vector<Transfer> m_transfers;
    std::unique_ptr<X11SelectionConnection> m_clock; // the X server's time, asked of it alone
    xcb_atom_t m_targets = XCB_NONE;
    xcb_atom_t m_timestamp = XCB_NONE;
    xcb_atom_t m_multiple = XCB_NONE;
    xcb_atom_t m_atomPair = XCB_NONE;
    xcb_atom_t m_incr = XCB_NONE;
    std::vector<std::pair<xcb_atom_t, QByteArray>> m_marks; // the marks of passing content, with their values
};

std::unique_ptr<X11ClipboardServer> clipboardServer;

X11ClipboardServer* X11ClipboardServer::instance()
{
    xcb_connection_t* connection = qtConnection();
    if (!connection)
        return nullptr;
    if (!clipboardServer || clipboardServer->m_connection != connection) {
        clipboardServer.reset(new X11ClipboardServer(connection));
        QCoreApplication::instance()->installNativeEventFilter(clipboardServer.get());
    }
    return clipboardServer.get();
}

X11ClipboardServer::X11ClipboardServer(xcb_connection_t* connection) : m_connection(connection)
{
    m_targets = internAtom(connection, QByteArrayLiteral("TARGETS"));
    m_timestamp = internAtom(connection, QByteArrayLiteral("TIMESTAMP"));
    m_multiple = internAtom(connection, QByteArrayLiteral("MULTIPLE"));
    m_atomPair = internAtom(connection, QByteArrayLiteral("ATOM_PAIR"));
    m_incr = internAtom(connection, QByteArrayLiteral("INCR"));
    QMimeData marked;
    markTransient(marked);
    for (const QString& format : marked.formats())
        m_marks.emplace_back(internAtom(connection, format.toLatin1()), marked.data(format));
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    for (const QClipboard::Mode mode : {QClipboard::Clipboard, QClipboard::Selection}) {
        Offer& entry = offer(mode);
        entry.selection = selectionAtom(connection, mode);
        entry.window = xcb_generate_id(connection);
        xcb_create_window(connection, XCB_COPY_FROM_PARENT, entry.window, screen->root, 0, 0, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
    }
    xcb_flush(connection);
}

bool X11ClipboardServer::serve(const ClipboardSnapshot& snapshot, quint32 serverTime, quint32 passingSince)
{
    Offer& entry = offer(snapshot.mode());
    entry.passingSince = passingSince;
    std::vector<xcb_intern_atom_cookie_t> cookies;
    for (const ClipboardTarget& target : snapshot.targets()) {
        for (const QByteArray* name : {&target.name, &target.type}) {
            cookies.push_back(xcb_intern_atom(m_connection, 0, static_cast<uint16_t>(name->size()), name->constData()));
        }
    }
    std::vector<xcb_atom_t> atoms;
    for (const auto& cookie : cookies) {
        const XcbReply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(m_connection, cookie, nullptr));
        atoms.push_back(reply ? reply->atom : xcb_atom_t(XCB_NONE));
    }
    entry.targetAtoms.clear();
    entry.typeAtoms.clear();
    for (std::size_t i = 0; i + 1 < atoms.size(); i += 2) {
        entry.targetAtoms.push_back(atoms[i]);
        entry.typeAtoms.push_back(atoms[i + 1]);
    }
    entry.content = snapshot;
    // The time handed in, else (or when the X server found it older than the owner's) one asked of
    // the X server now.
    for (quint32 time : {serverTime, quint32(0)}) {
        if (time == 0) {
            if (!m_clock)
                m_clock = std::make_unique<X11SelectionConnection>();
            time = m_clock->serverTime();
        }
        entry.since = time != 0 ? time : xcb_timestamp_t(XCB_CURRENT_TIME);
        xcb_set_selection_owner(m_connection, entry.window, entry.selection, entry.since);
        if (selectionOwner(m_connection, entry.selection) == entry.window)
            return true;
        if (serverTime == 0)
            break;
    }
    entry.content.reset();
    return false;
}

const ClipboardSnapshot* X11ClipboardServer::served(QClipboard::Mode mode) const
{
    const Offer& entry = m_offers[mode == QClipboard::Selection ? 1 : 0];
    if (!entry.content || selectionOwner(m_connection, entry.selection) != entry.window)
        return nullptr;
    return &*entry.content;
}

const X11ClipboardServer::Offer* X11ClipboardServer::offerOfWindow(xcb_window_t window) const
{
    for (const Offer& entry : m_offers) {
        if (entry.window == window)
            return &entry;
    }
    return nullptr;
}

bool X11ClipboardServer::nativeEventFilter(const QByteArray& eventType, void* message, qintptr* /*result*/)
{
    if (eventType != "xcb_generic_event_t")
        return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    switch (event->response_type & 0x7f) {
    case XCB_SELECTION_REQUEST: {
        const auto* request = static_cast<const xcb_selection_request_event_t*>(message);
        if (!offerOfWindow(request->owner))
            return false;
        answer(*request);
        return true;
    }
    case XCB_SELECTION_CLEAR: {
        const auto* clear = static_cast<const xcb_selection_clear_event_t*>(message);
        for (Offer& entry : m_offers) {
            if (entry.window == clear->owner) {
                entry.content.reset(); // another program's now: ours is no more
                return true;
            }
        }
        return false;
    }
    case XCB_PROPERTY_NOTIFY: {
        const auto* change = static_cast<const xcb_property_notify_event_t*>(message);
        if (change->state != XCB_PROPERTY_DELETE)
            return false;
        for (Transfer& transfer : m_transfers) {
            if (transfer.requestor == change->window && transfer.property == change->atom) {
                sendNextPiece(transfer);
                break;
            }
        }
        std::erase_if(m_transfers, [](const Transfer& transfer) {
            return transfer.expiry.hasExpired() || transfer.sent > transfer.data.size();
        });
        return false;
    }
    default:
        return false;
    }
}

void X11ClipboardServer::answer(const xcb_selection_request_event_t& request)
{
    const Offer& entry = *offerOfWindow(request.owner);
    // Clients of old name no property: the target's name stands in for it.
    const xcb_atom_t property = request.property == XCB_NONE ? request.target : request.property;
    bool ok = false;
    const bool current =
        entry.content && entry.selection == request.selection &&
        (request.time == XCB_CURRENT_TIME || entry.since == XCB_CURRENT_TIME || !laterThan(entry.since, request.time));
    if (current) {
        if (request.target == m_multiple && request.property != XCB_NONE) {
            writeMultiple(entry, request.requestor, property);
            ok = true;
        } else {
            ok = write(entry, request.target, request.requestor, property);
        }
    } else if (entry.content && entry.selection == request.selection && entry.passingSince != XCB_CURRENT_TIME &&
               request.time != XCB_CURRENT_TIME && !laterThan(entry.passingSince, request.time)) {
        // Asked of our passing content (a clipboard manager reads form by form, with the time of the
        // owner it heard of): it keeps no entry for it only once it read the mark.
        const auto mark = std::find_if(m_marks.cbegin(), m_marks.cend(),
                                       [&request](const auto& each) { return each.first == request.target; });
        if (mark != m_marks.cend()) {
            xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, request.requestor, property, request.target, 8,
                                static_cast<uint32_t>(mark->second.size()), mark->second.constData());
            ok = true;
        }
    }
    xcb_selection_notify_event_t notify{};
    notify.response_type = XCB_SELECTION_NOTIFY;
    notify.time = request.time;
    notify.requestor = request.requestor;
    notify.selection = request.selection;
    notify.target = request.target;
    notify.property = ok ? property : xcb_atom_t(XCB_NONE);
    xcb_send_event(m_connection, 0, request.requestor, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&notify));
    xcb_flush(m_connection);
}

bool X11ClipboardServer::write(const Offer& entry, xcb_atom_t target, xcb_window_t requestor, xcb_atom_t property)
{
    const ClipboardSnapshot& content = *entry.content;
    if (target == m_targets) {
        std::vector<xcb_atom_t> list{m_targets, m_timestamp};
        if (content.offersMultiple())
            list.push_back(m_multiple);
        for (const xcb_atom_t atom : entry.targetAtoms) {
            if (atom != XCB_NONE && std::find(list.cbegin(), list.cend(), atom) == list.cend())
                list.push_back(atom);
        }
        xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, requestor, property, XCB_ATOM_ATOM, 32,
                            static_cast<uint32_t>(list.size()), list.data());
        return true;
    }
    if (target == m_timestamp) {
        const uint32_t since = entry.since;
        xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, requestor, property, XCB_ATOM_INTEGER, 32, 1, &since);
        return true;
    }
    const auto found = std::find(entry.targetAtoms.cbegin(), entry.targetAtoms.cend(), target);
    if (target == XCB_NONE || found == entry.targetAtoms.cend())
        return false;
    const auto index = std::size_t(found - entry.targetAtoms.cbegin());
    const ClipboardTarget& saved = content.targets()[index];
    const xcb_atom_t type = entry.typeAtoms[index] != XCB_NONE ? entry.typeAtoms[index] : target;
    const int unitBytes = saved.format / 8;
    if (saved.data.size() <= pieceBytes) {
        xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, requestor, property, type, uint8_t(saved.format),
                            static_cast<uint32_t>(saved.data.size() / unitBytes), saved.data.constData());
        return true;
    }
    // In pieces: the size first; each time the requestor deleted the property, the next piece.
    if (!isOwnX11Window(requestor)) { // Qt's own windows listen to their properties already
        const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_change_window_attributes(m_connection, requestor, XCB_CW_EVENT_MASK, &mask);
    }
    const auto size = static_cast<uint32_t>(saved.data.size());
    xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, requestor, property, m_incr, 32, 1, &size);
    m_transfers.push_back(
        Transfer{requestor, property, type, saved.format, saved.data, 0, QDeadlineTimer(transferIdleMs)});
    return true;
}

void X11ClipboardServer::writeMultiple(const Offer& entry, xcb_window_t requestor, xcb_atom_t property)
{
    // Pairs of (target, property): each converted, a refused one's property set to None.
    const XcbReply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        m_connection, xcb_get_property(m_connection, 0, requestor, property, m_atomPair, 0, 1024), nullptr));
    if (!reply || reply->format != 32)
        return;
    const int count = xcb_get_property_value_length(reply.get()) / 4;
    std::vector<xcb_atom_t> pairs(static_cast<std::size_t>(count));
    std::memcpy(pairs.data(), xcb_get_property_value(reply.get()), pairs.size() * 4);
    for (std::size_t i = 0; i + 1 < pairs.size(); i += 2) {
        if (pairs[i] == m_multiple || pairs[i + 1] == XCB_NONE || !write(entry, pairs[i], requestor, pairs[i + 1]))
            pairs[i + 1] = XCB_NONE;
    }
    xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, requestor, property, m_atomPair, 32,
                        static_cast<uint32_t>(pairs.size()), pairs.data());
}

void X11ClipboardServer::sendNextPiece(Transfer& transfer)
{
    const qsizetype length = std::min(pieceBytes, transfer.data.size() - transfer.sent);
    const int unitBytes = transfer.format / 8;
    xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, transfer.requestor, transfer.property, transfer.type,
                        uint8_t(transfer.format), static_cast<uint32_t>(length / unitBytes),
                        transfer.data.constData() + transfer.sent);
    xcb_flush(m_connection);
    // The empty piece that ends it counts as one more: then the transfer is over.
    transfer.sent += length == 0 ? 1 : length;
    transfer.expiry = QDeadlineTimer(transferIdleMs);
}

// The best form of plain text among targets, and how its bytes read.
std::optional<QString> plainTextOf(const std::vector<ClipboardTarget>& targets)
{
    for (const TextForm& form : textForms) {
        for (const ClipboardTarget& target : targets) {
            if (target.name.compare(form.target, Qt::CaseInsensitive) == 0)
                return form.latin1 ? QString::fromLatin1(target.data) : QString::fromUtf8(target.data);
        }
    }
    return std::nullopt;
}

// A file descriptor that is closed with its owner.
class Descriptor
{
public:
    explicit Descriptor(int fd = -1) : m_fd(fd) {}
    ~Descriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    Descriptor(Descriptor&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
    Descriptor& operator=(Descriptor&&) = delete;

    [[nodiscard]] int get() const { return m_fd; }
    [[nodiscard]] bool isOpen() const { return m_fd >= 0; }
    int release() { return std::exchange(m_fd, -1); }

private:
    int m_fd;
};

enum class Report { quietly, withWarning };

// The folder that keeps the selections' saved content, made when missing and opened without
// following a link: every file in it is reached through this descriptor, so that nothing put in
// the folder's place meanwhile is written into. Qt's runtime folder is the user's own, mode 0700
// (it checks both, or makes a private one).
Descriptor openKeptFolder(Report report, QString* path = nullptr)
{
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (runtime.isEmpty())
        return Descriptor();
    const QString folder = runtime + QStringLiteral("/quorvelin");
    const QByteArray name = QFile::encodeName(folder);
    if (::mkdir(name.constData(), 0700) != 0 && errno != EEXIST)
        return Descriptor();
    Descriptor descriptor(::open(name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat status
    {
    };
    // Ours, a real folder (no link), and closed to everyone else.
    if (!descriptor.isOpen() || ::fstat(descriptor.get(), &status) != 0 || status.st_uid != ::getuid()) {
        if (report == Report::withWarning)
            qCWarning(lcCapture) << "The clipboard's keeping folder in the runtime folder is a link or not a folder "
                                    "of ours; it is left alone and nothing is kept there";
        return Descriptor();
    }
    if ((status.st_mode & 077) != 0 && ::fchmod(descriptor.get(), 0700) != 0)
        return Descriptor();
    if (path)
        *path = folder;
    return descriptor;
}

// The name of the file that keeps a selection's saved content while an insertion holds it.
QByteArray keptName(QClipboard::Mode mode)
{
    return mode == QClipboard::Selection ? QByteArrayLiteral("primary") : QByteArrayLiteral("clipboard");
}

// Whether the folder's entry is a file of the user's (a plain one, not a link), or there is none.
enum class Entry { missing, ownFile, other };
Entry entryIn(const Descriptor& folder, const QByteArray& name)
{
    struct stat status
    {
    };
    if (::fstatat(folder.get(), name.constData(), &status, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT ? Entry::missing : Entry::other;
    return S_ISREG(status.st_mode) && status.st_uid == ::getuid() ? Entry::ownFile : Entry::other;
}

// Removes the entry when it is a file of the user's; a link (the link itself) or anything else
// that was put there stays as it is.
void removeOwnFile(const Descriptor& folder, const QByteArray& name)
{
    if (entryIn(folder, name) == Entry::ownFile)
        ::unlinkat(folder.get(), name.constData(), 0);
}

bool writeAll(int fd, const QByteArray& bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t written = ::write(fd, bytes.constData() + done, static_cast<size_t>(bytes.size() - done));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        done += written;
    }
    return true;
}

constexpr quint32 keptMagic = 0x51434c50; // "QCLP"
constexpr quint32 keptVersion = 1;

} // namespace

std::optional<QString> readPasteboardText(const QMimeData* data)
{
    if (!data)
        return std::nullopt;
    if (data->hasFormat(plainTextFormat))
        return data->text();
    if (data->hasHtml())
        return QTextDocumentFragment::fromHtml(data->html()).toPlainText();
    return std::nullopt;
}

std::optional<QString> readPasteboardText(QClipboard::Mode mode)
{
    return readPasteboardText(clipboard()->mimeData(mode));
}

QFuture<std::optional<QString>> readPasteboardTextAsync(QClipboard::Mode mode, int timeoutMs)
{
    return ClipboardSnapshot::read(mode, ClipboardSnapshot::Scope::text, QDeadlineTimer(timeoutMs), timeoutMs)
        .then(QCoreApplication::instance(),
              [](const ClipboardSnapshot::Result& result) { return result.snapshot.text(); });
}

void writePasteboardText(const QString& text, QClipboard::Mode mode)
{
    auto* data = new QMimeData; // the clipboard takes ownership
    data->setText(text);
    clipboard()->setMimeData(data, mode);
}

std::optional<QString> Pasteboard::readText() const
{
    return readPasteboardText(QClipboard::Clipboard);
}

Pasteboard::Pasteboard(WaylandDataControl* dataControl) : m_dataControl(dataControl)
{}

Pasteboard::~Pasteboard() = default;

void Pasteboard::writeText(const QString& text)
{
    writePasteboardText(text, QClipboard::Clipboard);
}

QFuture<bool> Pasteboard::writeTextConfirmed(const QString& text)
{
    if (!waylandSession())
        return ClipboardAccess::writeTextConfirmed(text);
    const ClipboardMark mark{QByteArrayLiteral("application/x-quorvelin-copy"),
                             QUuid::createUuid().toByteArray(QUuid::WithoutBraces)};
    auto* data = new QMimeData; // the clipboard takes ownership
    data->setText(text);
    data->setData(QString::fromLatin1(mark.format), mark.value);
    if (m_dataControl && m_dataControl->isAvailable()) {
        clipboard()->setMimeData(data, QClipboard::Clipboard);
        return m_dataControl->waitForClipboardMark(mark, QDeadlineTimer(confirmWaitMs));
    }

    // Qt believes its copy is the clipboard as soon as it asked. The compositor's answer, where it
    // took the copy, is the new clipboard it announces to the focused program (this one), which Qt
    // tells as a change while it still owns the clipboard.
    clipboard()->setMimeData(data, QClipboard::Clipboard);
    auto promise = std::make_shared<QPromise<bool>>();
    promise->start();
    auto* watch = new QObject(QCoreApplication::instance());
    const auto finish = [promise, watch](bool taken) {
        if (promise->future().isFinished())
            return;
        promise->addResult(taken);
        promise->finish();
        watch->deleteLater();
    };
    QObject::connect(clipboard(), &QClipboard::changed, watch, [finish](QClipboard::Mode mode) {
        if (mode == QClipboard::Clipboard)
            finish(clipboard()->ownsClipboard());
    });
    QTimer::singleShot(confirmWaitMs, watch, [finish] { finish(false); });
    return promise->future();
}

QFuture<ClipboardSnapshot::Result> ClipboardSnapshot::read(QClipboard::Mode mode, Scope scope, QDeadlineTimer deadline,
                                                           int requestWaitMs)
{
    if (!onX11()) {
        Result result{SelectionReadStatus::ok, fromMimeData(clipboard()->mimeData(mode), mode)};
        return QtFuture::makeReadyFuture(std::move(result));
    }
    return QtConcurrent::run([mode, scope, deadline, requestWaitMs] {
        X11SelectionConnection connection;
        return readX11(connection, mode, scope, deadline, requestWaitMs);
    });
}

ClipboardSnapshot::Result ClipboardSnapshot::readX11(X11SelectionConnection& connection, QClipboard::Mode mode,
                                                     Scope scope, const QDeadlineTimer& deadline, int requestWaitMs)
{
    Result result;
    result.snapshot.m_mode = mode;
    result.snapshot.m_x11Content = true;
    if (!connection.isConnected())
        return result;
    const X11Selection selection = x11Selection(mode);
    const auto targets = connection.targets(selection, requestDeadline(deadline, requestWaitMs), result.status);
    if (!targets)
        return result;

    // What to ask for: for the text alone, its best plain form and the rich text; else every
    // target that is content, each kept as the owner gives it.
    QList<QByteArray> wanted;
    if (scope == Scope::text) {
        // MIME names are compared without case ("text/plain;charset=UTF-8" is the same form).
        for (const TextForm& form : textForms) {
            const auto offered = std::find_if(targets->cbegin(), targets->cend(), [&form](const QByteArray& target) {
                return target.compare(form.target, Qt::CaseInsensitive) == 0;
            });
            if (offered != targets->cend()) {
                wanted.append(*offered);
                break;
            }
        }
        if (targets->contains("text/html"))
            wanted.append("text/html");
    } else {
        for (const QByteArray& target : *targets) {
            if (!isProtocolTarget(target) && !wanted.contains(target))
                wanted.append(target);
        }
    }
    result.snapshot.m_offersMultiple = targets->contains("MULTIPLE");

    qsizetype total = 0;
    for (const QByteArray& target : std::as_const(wanted)) {
        const SelectionReply reply = connection.convert(selection, target, requestDeadline(deadline, requestWaitMs));
        if (reply.status != SelectionReadStatus::ok) {
            // An owner that went away meanwhile has changed the content: not a snapshot either.
            result.status = reply.status == SelectionReadStatus::noOwner ? SelectionReadStatus::failed : reply.status;
            result.snapshot.m_targets.clear();
            return result;
        }
        if (!reply.offered)
            continue; // listed but refused: it is not offered back either
        total += reply.data.size();
        if (total > X11SelectionConnection::maxSelectionBytes) {
            result.status = SelectionReadStatus::failed;
            result.snapshot.m_targets.clear();
            return result;
        }
        const int format = reply.format == 16 || reply.format == 32 ? reply.format : 8;
        result.snapshot.m_targets.push_back(ClipboardTarget{target, reply.type, format, reply.data});
    }
    result.status = SelectionReadStatus::ok;
    return result;
}

ClipboardSnapshot ClipboardSnapshot::fromMimeData(const QMimeData* data, QClipboard::Mode mode)
{
    ClipboardSnapshot snapshot;
    snapshot.m_mode = mode;
    if (!data)
        return snapshot;
    bool hasImageBytes = false;
    for (const QString& format : data->formats()) {
        if (isProtocolTarget(format.toLatin1()) || isQtPrivateFormat(format))
            continue;
        snapshot.m_targets.push_back(ClipboardTarget{format.toLatin1(), format.toLatin1(), 8, data->data(format)});
        hasImageBytes = hasImageBytes || format.startsWith(QStringLiteral("image/"));
    }
    if (data->hasImage())
        snapshot.m_image = qvariant_cast<QImage>(data->imageData());
    // An image held in memory only has no bytes of its own to copy.
    if (!hasImageBytes && !snapshot.m_image.isNull())
        snapshot.m_targets.push_back(ClipboardTarget{pngFormat.toLatin1(), pngFormat.toLatin1(), 8, QByteArray()});
    return snapshot;
}

ClipboardSnapshot ClipboardSnapshot::ownContent(QClipboard::Mode mode)
{
    if (X11ClipboardServer* server = onX11() ? X11ClipboardServer::instance() : nullptr) {
        if (const ClipboardSnapshot* served = server->served(mode))
            return *served;
    }
    return fromMimeData(clipboard()->mimeData(mode), mode);
}

std::unique_ptr<QMimeData> ClipboardSnapshot::toMimeData() const
{
    auto data = std::make_unique<QMimeData>();
    if (m_x11Content) {
        // Qt's names: its plain text stands for every X form of it.
        if (const auto text = plainTextOf(m_targets))
            data->setText(*text);
        for (const ClipboardTarget& target : m_targets) {
            if (isPlainTextTarget(target.name))
                continue;
            data->setData(QString::fromLatin1(target.name),
                          target.name == "text/html" ? htmlAsUtf8(target.data) : target.data);
        }
        return data;
    }
    for (const ClipboardTarget& target : m_targets) {
        const QString format = QString::fromLatin1(target.name);
        if (format == plainTextFormat)
            data->setText(QString::fromUtf8(target.data));
        else if (!target.data.isEmpty() || format != pngFormat)
            data->setData(format, target.data);
    }
    if (!m_image.isNull())
        data->setImageData(m_image);
    return data;
}

bool ClipboardSnapshot::restore(quint32 serverTime, quint32 passingSince) const
{
    if (m_targets.empty()) {
        dropSelectionOwner(m_mode);
        return true;
    }
    if (m_x11Content) {
        if (X11ClipboardServer* server = onX11() ? X11ClipboardServer::instance() : nullptr)
            return server->serve(*this, serverTime, passingSince);
    }
    clipboard()->setMimeData(toMimeData().release(), m_mode); // the clipboard takes ownership
    return true;
}

QStringList ClipboardSnapshot::formats() const
{
    QStringList list;
    for (const ClipboardTarget& target : m_targets)
        list.append(QString::fromLatin1(target.name));
    return list;
}

std::optional<QByteArray> ClipboardSnapshot::data(const QString& format) const
{
    for (const ClipboardTarget& target : m_targets) {
        if (target.name == format.toLatin1())
            return target.data;
    }
    return std::nullopt;
}

std::optional<QString> ClipboardSnapshot::text() const
{
    if (m_targets.empty())
        return std::nullopt;
    if (!m_x11Content)
        return readPasteboardText(toMimeData().get());
    if (auto text = plainTextOf(m_targets))
        return text;
    if (const auto html = data(htmlFormat))
        return QTextDocumentFragment::fromHtml(QString::fromUtf8(htmlAsUtf8(*html))).toPlainText();
    return std::nullopt;
}

QByteArray ClipboardSnapshot::serialized() const
{
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    stream.setVersion(QDataStream::Qt_6_4);
    stream << keptMagic << keptVersion << qint32(m_mode == QClipboard::Selection ? 1 : 0) << m_x11Content
           << m_offersMultiple << quint32(m_targets.size());
    for (const ClipboardTarget& target : m_targets) {
        QByteArray data = target.data;
        // This program's own picture, held in memory only, is kept as PNG.
        if (data.isEmpty() && !m_x11Content && target.name == pngFormat.toLatin1() && !m_image.isNull()) {
            QBuffer buffer(&data);
            buffer.open(QIODevice::WriteOnly);
            m_image.save(&buffer, "PNG");
        }
        stream << target.name << target.type << qint32(target.format) << data;
    }
    return bytes;
}

std::optional<ClipboardSnapshot> ClipboardSnapshot::deserialized(const QByteArray& bytes)
{
    QDataStream stream(bytes);
    stream.setVersion(QDataStream::Qt_6_4);
    quint32 magic = 0;
    quint32 version = 0;
    qint32 mode = 0;
    quint32 count = 0;
    ClipboardSnapshot snapshot;
    stream >> magic >> version >> mode >> snapshot.m_x11Content >> snapshot.m_offersMultiple >> count;
    if (stream.status() != QDataStream::Ok || magic != keptMagic || version != keptVersion)
        return std::nullopt;
    snapshot.m_mode = mode == 1 ? QClipboard::Selection : QClipboard::Clipboard;
    for (quint32 i = 0; i < count; ++i) {
        ClipboardTarget target;
        qint32 format = 8;
        stream >> target.name >> target.type >> format >> target.data;
        if (stream.status() != QDataStream::Ok || (format != 8 && format != 16 && format != 32))
            return std::nullopt;
        target.format = format;
        if (!snapshot.m_x11Content && target.name == pngFormat.toLatin1())
            snapshot.m_image = QImage::fromData(target.data, "PNG");
        snapshot.m_targets.push_back(std::move(target));
    }
    return snapshot;
}

void markTransient(QMimeData& data)
{
    data.setData(QStringLiteral("x-kde-passwordManagerHint"), QByteArrayLiteral("secret"));
    // CopyQ before version 8 knows only its own mark for content it is not to keep.
    data.setData(QStringLiteral("application/x-copyq-hidden"), QByteArrayLiteral("1"));
    data.setData(QString::fromLatin1(transientMarkTarget), QByteArrayLiteral("1"));
}

QString ClipboardKeeper::folder()
{
    QString path;
    return openKeptFolder(Report::quietly, &path).isOpen() ? path : QString();
}

bool ClipboardKeeper::keep(const ClipboardSnapshot& snapshot)
{
    const Descriptor folder = openKeptFolder(Report::withWarning);
    if (!folder.isOpen())
        return false;
    const QByteArray name = keptName(snapshot.mode());
    // Only a file of our own is ever replaced: a link there (to a file of the user's, say) is not
    // followed, nor replaced, and then nothing is kept.
    if (entryIn(folder, name) == Entry::other) {
        qCWarning(lcCapture) << "The kept" << name.constData()
                             << "file's place holds a link or something else not ours; it is left alone and the "
                                "clipboard is not kept on disk";
        return false;
    }
    // Written to a new file of its own, then renamed into place: a rename replaces whatever took the
    // place meanwhile, a link included, never what a link points at.
    const QByteArray temporary = name + '.' + QUuid::createUuid().toByteArray(QUuid::Id128);
    Descriptor file(
        ::openat(folder.get(), temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!file.isOpen())
        return false;
    const QByteArray bytes = snapshot.serialized();
    // The mode exactly, whatever the umask.
    const bool written = ::fchmod(file.get(), 0600) == 0 && writeAll(file.get(), bytes);
    // A write that failed on a full disk may show only as the file is closed.
    const bool closed = ::close(file.release()) == 0;
    if (!written || !closed || ::renameat(folder.get(), temporary.constData(), folder.get(), name.constData()) != 0) {
        ::unlinkat(folder.get(), temporary.constData(), 0);
        return false;
    }
    return true;
}

void ClipboardKeeper::forget(QClipboard::Mode mode)
{
    const Descriptor folder = openKeptFolder(Report::quietly);
    if (folder.isOpen())
        removeOwnFile(folder, keptName(mode));
}

QFuture<void> ClipboardKeeper::restoreLeftBehind()
{
    struct LeftBehind
    {
        ClipboardSnapshot snapshot;
        quint32 owner = 0; // the selection's owner when it was found to be ours to put back
    };
    if (!onX11())
        return QtFuture::makeReadyFuture();
    return QtConcurrent::run([] {
               std::vector<LeftBehind> found;
               const Descriptor folder = openKeptFolder(Report::withWarning);
               if (!folder.isOpen())
                   return found;
               X11SelectionConnection connection;
               for (const QClipboard::Mode mode : {QClipboard::Clipboard, QClipboard::Selection}) {
                   const QByteArray name = keptName(mode);
                   // Neither a link followed nor a named pipe waited on: only a file of our own is read.
                   Descriptor fd(
                       ::openat(folder.get(), name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
                   struct stat kept
                   {
                   };
                   if (!fd.isOpen() && errno == ENOENT)
                       continue;
                   if (!fd.isOpen() || ::fstat(fd.get(), &kept) != 0 || !S_ISREG(kept.st_mode) ||
                       kept.st_uid != ::getuid()) {
                       qCWarning(lcCapture) << "At start: the kept" << name.constData()
                                            << "file's place holds a link or something else not ours; it is left alone";
                       continue;
                   }
                   std::optional<ClipboardSnapshot> snapshot;
                   if (kept.st_size <= 2 * X11SelectionConnection::maxSelectionBytes) {
                       QFile file;
                       if (file.open(fd.get(), QIODevice::ReadOnly, QFileDevice::DontCloseHandle))
                           snapshot = ClipboardSnapshot::deserialized(file.readAll());
                   }
                   if (!snapshot || !connection.isConnected()) {
                       removeOwnFile(folder, name);
                       continue;
                   }
                   // Nobody owns it (the crashed run did), or it still holds that run's passing
                   // content (a clipboard manager kept it): then it is the user's to get back.
                   const X11Selection selection = x11Selection(mode);
                   const quint32 owner = connection.owner(selection);
                   bool ours = owner == 0;
                   if (!ours) {
                       SelectionReadStatus status = SelectionReadStatus::failed;
                       const auto targets = connection.targets(selection, QDeadlineTimer(1000), status);
                       ours = targets && targets->contains(QByteArray(transientMarkTarget));
                   }
                   if (ours)
                       found.push_back(LeftBehind{*snapshot, owner});
                   else
                       removeOwnFile(folder, name); // a newer copy of the user's own
               }
               return found;
           })
        .then(QCoreApplication::instance(), [](const std::vector<LeftBehind>& found) {
            xcb_connection_t* connection = qtConnection();
            for (const LeftBehind& left : found) {
                const QClipboard::Mode mode = left.snapshot.mode();
                // A copy made while the files were read wins too.
                if (connection && selectionOwner(connection, selectionAtom(connection, mode)) == left.owner) {
                    const bool back = left.snapshot.restore();
                    qCInfo(lcCapture) << "The clipboard a crashed run held:" << (back ? "put back" : "not taken");
                }
                forget(mode);
            }
        });
}
