/*
 * Watches and reads the Wayland primary selection and clipboard from a dedicated compositor
 * connection on a worker thread. It uses the ext or the wlr data-control protocol, chosen at start
 * through two traits structs that one device template is written against. The public object queues
 * each request to the Worker as a lambda that holds a shared QPromise, so the worker's blocking
 * reads never stall the caller. The Worker owns the display, registry, seat and device, and
 * dispatches compositor events whenever its socket notifier fires. The device records every offer
 * and the MIME forms it lists, and tracks which offer is the current clipboard and which the
 * primary selection; reads hand the owner a pipe and collect what it writes. Availability is
 * shared with the caller through an atomic flag that only the worker writes.
 */
#include "platform/waylanddatacontrol.h"

#include "ext-data-control-v1-client-protocol.h"
#include "platform/desktopstate.h"
#include "platform/platformlog.h"
#include "platform/x11selection.h"
#include "wlr-data-control-unstable-v1-client-protocol.h"

#include <QMimeData>
#include <QPromise>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <limits>
#include <optional>
#include <poll.h>
#include <unistd.h>
#include <wayland-client.h>

namespace {

// The two protocols differ in their names only: one device class serves both, through these.
struct WlrProtocol
{
    using Manager = zwlr_data_control_manager_v1;
    using Device = zwlr_data_control_device_v1;
    using Offer = zwlr_data_control_offer_v1;
    using DeviceListener = zwlr_data_control_device_v1_listener;
    using OfferListener = zwlr_data_control_offer_v1_listener;
    // The global's interface name as the registry announces it; onGlobal compares against it and
    // the log names the protocol by it.
    static constexpr const char* name = "zwlr_data_control_manager_v1";
    // The primary selection came with version 2.
    static constexpr uint32_t version = 2;
    static const wl_interface* interface() { return &zwlr_data_control_manager_v1_interface; }
    static Device* getDevice(Manager* manager, wl_seat* seat)
    {
        return zwlr_data_control_manager_v1_get_data_device(manager, seat);
    }
    static void listen(Device* device, const DeviceListener* listener, void* data)
    {
        zwlr_data_control_device_v1_add_listener(device, listener, data);
    }
    static void listen(Offer* offer, const OfferListener* listener, void* data)
    {
        zwlr_data_control_offer_v1_add_listener(offer, listener, data);
    }
    static void receive(Offer* offer, const char* mimeType, int fd)
    {
        zwlr_data_control_offer_v1_receive(offer, mimeType, fd);
    }
    static void destroy(Offer* offer) { zwlr_data_control_offer_v1_destroy(offer); }
    static void destroy(Device* device) { zwlr_data_control_device_v1_destroy(device); }
    static void destroy(Manager* manager) { zwlr_data_control_manager_v1_destroy(manager); }
};

// The same operations for ext data control, whose first version already carries the primary
// selection, so version 1 suffices.
struct ExtProtocol
{
    using Manager = ext_data_control_manager_v1;
    using Device = ext_data_control_device_v1;
    using Offer = ext_data_control_offer_v1;
    using DeviceListener = ext_data_control_device_v1_listener;
    using OfferListener = ext_data_control_offer_v1_listener;
    static constexpr const char* name = "ext_data_control_manager_v1";
    static constexpr uint32_t version = 1;
    static const wl_interface* interface() { return &ext_data_control_manager_v1_interface; }
    static Device* getDevice(Manager* manager, wl_seat* seat)
    {
        return ext_data_control_manager_v1_get_data_device(manager, seat);
    }
    static void listen(Device* device, const DeviceListener* listener, void* data)
    {
        ext_data_control_device_v1_add_listener(device, listener, data);
    }
    static void listen(Offer* offer, const OfferListener* listener, void* data)
    {
        ext_data_control_offer_v1_add_listener(offer, listener, data);
    }
    static void receive(Offer* offer, const char* mimeType, int fd)
    {
        ext_data_control_offer_v1_receive(offer, mimeType, fd);
    }
    static void destroy(Offer* offer) { ext_data_control_offer_v1_destroy(offer); }
    static void destroy(Device* device) { ext_data_control_device_v1_destroy(device); }
    static void destroy(Manager* manager) { ext_data_control_manager_v1_destroy(manager); }
};

// The text forms a selection may come in, best first, and whether they are UTF-8.
struct TextForm
{
    const char* mimeType;
    bool utf8;
};
// readText scans this list in order and takes the first form the offer lists: an offer listing
// both "text/plain" and "STRING" is read as UTF-8 "text/plain". STRING is decoded as Latin-1.
constexpr TextForm textForms[] = {
    {"text/plain;charset=utf-8", true}, {"UTF8_STRING", true}, {"text/plain", true}, {"TEXT", true}, {"STRING", false}};

// Reads what the selection's owner writes into the pipe until it closes it, the deadline passes or
// the size cap is reached.
SelectionReadStatus readPipe(int fd, const QDeadlineTimer& deadline, QByteArray& data)
{
    // Up to 64 KiB per read() call; the total is bounded separately by the size cap below.
    char buffer[65536];
    for (;;) {
        // A negative remaining time means the deadline never expires; zero means it has passed.
        const qint64 remaining = deadline.remainingTime();
        if (remaining == 0)
            return SelectionReadStatus::timedOut;
        pollfd readable{fd, POLLIN, 0};
        // The wait is capped at 60 s so the deadline is re-checked at least that often; with 250
        // ms left, poll waits at most 250 ms.
        const int ready = ::poll(&readable, 1, remaining < 0 ? -1 : int(qMin<qint64>(remaining, 60000)));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0)
            return SelectionReadStatus::failed;
        if (ready == 0)
            continue; // the deadline is checked above
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (got < 0)
            return SelectionReadStatus::failed;
        if (got == 0)
            return SelectionReadStatus::ok;
        // Checked before appending, so a chunk that would push the total past the cap ends the
        // read as failed and data keeps only the earlier chunks.
        if (data.size() + got > X11SelectionConnection::maxSelectionBytes)
            return SelectionReadStatus::failed;
        data.append(buffer, got);
    }
}

// A data device on the seat: it keeps the current clipboard's and primary selection's offers and
// the forms they come in, and tells of every new primary selection after the first (which is the
// one at the start) and of every new clipboard.
class SelectionDevice
{
public:
    // Holds the state shared by both protocol variants; the subclass fills the counters and the
    // finished flag from its event handlers.
    virtual ~SelectionDevice() = default;
    // The text of the clipboard or the primary selection.
    ClipboardReadResult readText(QClipboard::Mode mode, wl_display* display, const QDeadlineTimer& deadline)
    {
        // Returns noOwner with no selection, ok with no snapshot when no text form is offered, and
        // otherwise the status of the pipe read, with a snapshot only on ok.
        ClipboardReadResult result;
        const QList<QByteArray>* forms = offeredForms(mode);
        if (!forms) {
            result.status = SelectionReadStatus::noOwner;
            return result;
        }
        const TextForm* form = nullptr;
        for (const TextForm& candidate : textForms) {
            if (forms->contains(QByteArray(candidate.mimeType))) {
                form = &candidate;
                break;
            }
        }
        // The selection holds no text: a complete answer without any.
        result.status = SelectionReadStatus::ok;
        if (!form)
            return result;
        QByteArray data;
        result.status = receive(mode, form->mimeType, display, deadline, data);
        if (result.status != SelectionReadStatus::ok)
            return result;
        QMimeData mime;
        mime.setText(form->utf8 ? QString::fromUtf8(data) : QString::fromLatin1(data));
        result.snapshot = ClipboardSnapshot::fromMimeData(&mime, mode);
        return result;
    }
    // The forms the current selection of `mode` comes in; none without a selection.
    [[nodiscard]] virtual const QList<QByteArray>* offeredForms(QClipboard::Mode mode) const = 0;
    // One form of the current selection of `mode`, as its owner writes it.
    virtual SelectionReadStatus receive(QClipboard::Mode mode, const char* mimeType, wl_display* display,
                                        const QDeadlineTimer& deadline, QByteArray& data) = 0;
    // Counts the clipboards the compositor announced.
    [[nodiscard]] quint64 clipboardGeneration() const { return m_clipboardGeneration; }
    [[nodiscard]] bool isFinished() const { return m_finished; }
    // From now on a new primary selection counts as a change.
    void startTelling() { m_telling = true; }

protected:
    // Called from the primary-selection handler, on the worker thread, only after startTelling.
    std::function<void()> m_changed;
    // Bumped on every selection event, including one that clears the clipboard, so a waiter sees
    // each change even if the same forms come back.
    quint64 m_clipboardGeneration = 0;
    bool m_telling = false;
    // Set by the compositor's finished event; the device then answers no reads and the worker
    // tears it down on its next dispatch.
    bool m_finished = false;
};

// P is WlrProtocol or ExtProtocol; the code is identical for both, only the generated types and
// functions differ.
template <typename P> class DataControlDevice final : public SelectionDevice
{
public:
    // The listener gets this as its data pointer, so the object must stay at one address for its
    // whole life; the worker holds it through a unique_ptr.
    DataControlDevice(typename P::Manager* manager, wl_seat* seat, std::function<void()> changed)
        : m_manager(manager), m_device(P::getDevice(manager, seat))
    {
        m_changed = std::move(changed);
        P::listen(m_device, &deviceListener, this);
    }

    // Offers, device and manager are all owned here: every offer still in the map, then the
    // device, then the manager it was bound from.
    ~DataControlDevice() override
    {
        for (const auto& [offer, forms] : m_offers)
            P::destroy(offer);
        P::destroy(m_device);
        P::destroy(m_manager);
    }

    [[nodiscard]] const QList<QByteArray>* offeredForms(QClipboard::Mode mode) const override
    {
        const typename P::Offer* offer = current(mode);
        // The map's key type is a non-const pointer, so the cast is needed for the lookup; a null
        // current offer gives nullptr.
        const auto found = m_offers.find(const_cast<typename P::Offer*>(offer));
        return offer && found != m_offers.end() ? &found->second : nullptr;
    }

    SelectionReadStatus receive(QClipboard::Mode mode, const char* mimeType, wl_display* display,
                                const QDeadlineTimer& deadline, QByteArray& data) override
    {
        typename P::Offer* offer = current(mode);
        if (!offer)
            return SelectionReadStatus::noOwner;
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0)
            return SelectionReadStatus::failed;
        // The owner writes into the write end it receives through the compositor; closing our copy
        // right after means read() sees end-of-file once the owner closes its own.
        P::receive(offer, mimeType, fds[1]);
        ::close(fds[1]);
        // Without a flush the receive request could stay in the client's buffer while readPipe
        // blocks, and the owner would never write.
        wl_display_flush(display);
        // This blocks the worker thread until end-of-file, an error, the size cap or the deadline;
        // compositor events wait meanwhile.
        const SelectionReadStatus status = readPipe(fds[0], deadline, data);
        ::close(fds[0]);
        return status;
    }

private:
    [[nodiscard]] typename P::Offer* current(QClipboard::Mode mode) const
    {
        return mode == QClipboard::Selection ? m_primary : m_clipboard;
    }

    static void onDataOffer(void* self, typename P::Device*, typename P::Offer* offer)
    {
        // The offer arrives before the MIME types it lists and before the selection event that
        // names it; its form list starts empty here.
        static_cast<DataControlDevice*>(self)->m_offers.try_emplace(offer);
        P::listen(offer, &offerListener, self);
    }
    static void onOffer(void* self, typename P::Offer* offer, const char* mimeType)
    {
        static_cast<DataControlDevice*>(self)->m_offers[offer].append(QByteArray(mimeType));
    }
    static void onSelection(void* self, typename P::Device*, typename P::Offer* offer)
    {
        auto* device = static_cast<DataControlDevice*>(self);
        // The previous clipboard offer is dropped and destroyed once replaced; a null offer means
        // the clipboard was cleared.
        device->forget(device->m_clipboard);
        device->m_clipboard = offer;
        ++device->m_clipboardGeneration;
    }
    static void onPrimarySelection(void* self, typename P::Device*, typename P::Offer* offer)
    {
        auto* device = static_cast<DataControlDevice*>(self);
        device->forget(device->m_primary);
        device->m_primary = offer;
        // A cleared primary selection (null offer) is never reported, nor any before startTelling.
        if (offer && device->m_telling)
            device->m_changed();
    }
    static void onFinished(void* self, typename P::Device*)
    {
        static_cast<DataControlDevice*>(self)->m_finished = true;
    }

    // Destroys the proxy and its recorded forms; if the same offer was also the other selection,
    // that pointer is cleared too, so neither is left dangling.
    void forget(typename P::Offer* offer)
    {
        if (!offer)
            return;
        m_offers.erase(offer);
        P::destroy(offer);
        if (offer == m_primary)
            m_primary = nullptr;
        if (offer == m_clipboard)
            m_clipboard = nullptr;
    }

    // The handlers are listed in the order of the protocol's device listener struct: data_offer,
    // selection, finished, primary_selection.
    static constexpr
        typename P::DeviceListener deviceListener{&onDataOffer, &onSelection, &onFinished, &onPrimarySelection};
    static constexpr typename P::OfferListener offerListener{&onOffer};

    typename P::Manager* m_manager;
    typename P::Device* m_device;
    typename P::Offer* m_primary = nullptr;
    typename P::Offer* m_clipboard = nullptr;
    std::map<typename P::Offer*, QList<QByteArray>> m_offers;
};

} // namespace

// Lives on the worker thread: the connection, its registry and the device.
class WaylandDataControl::Worker : public QObject
{
    Q_OBJECT
public:
    // The flag is shared with the public object, which only reads it.
    explicit Worker(std::shared_ptr<std::atomic_bool> available) : m_available(std::move(available)) {}

    // Pending mark waits finish with false so their futures complete. The device's proxies go
    // before the seat and registry, and all of them before the display disconnects.
    ~Worker() override
    {
        for (MarkWait& wait : m_markWaits) {
            wait.promise->addResult(false);
            wait.promise->finish();
        }
        m_markTimer.reset();
        m_notifier.reset();
        m_device.reset();
        if (m_seat)
            wl_seat_destroy(m_seat);
        if (m_registry)
            wl_registry_destroy(m_registry);
        if (m_display)
            wl_display_disconnect(m_display);
    }

    void start()
    {
        // A null name connects to the display named by the environment, that is, the session's
        // compositor.
        m_display = wl_display_connect(nullptr);
        if (!m_display) {
            finishStart();
            return;
        }
        m_registry = wl_display_get_registry(m_display);
        static constexpr wl_registry_listener registryListener{&onGlobal, &onGlobalRemove};
        wl_registry_add_listener(m_registry, &registryListener, this);
        // After this round trip every global has been announced, so onGlobal has filled in the
        // seat and the manager names.
        wl_display_roundtrip(m_display);
        if (m_seat && (m_extName != 0 || m_wlrName != 0)) {
            const auto changed = [this] { Q_EMIT primaryChanged(); };
            // When both protocols are announced, ext data control is preferred.
            if (m_extName != 0) {
                m_protocol = QString::fromLatin1(ExtProtocol::name);
                m_device = std::make_unique<DataControlDevice<ExtProtocol>>(
                    static_cast<ExtProtocol::Manager*>(
                        wl_registry_bind(m_registry, m_extName, ExtProtocol::interface(), ExtProtocol::version)),
                    m_seat, changed);
            } else {
                m_protocol = QString::fromLatin1(WlrProtocol::name);
                m_device = std::make_unique<DataControlDevice<WlrProtocol>>(
                    static_cast<WlrProtocol::Manager*>(
                        wl_registry_bind(m_registry, m_wlrName, WlrProtocol::interface(), WlrProtocol::version)),
                    m_seat, changed);
            }
            // The selections of the start come with the device: they are nobody's news.
            wl_display_roundtrip(m_display);
            m_device->startTelling();
        }
        // Created whenever a display exists, even without a device, so protocol errors and mark
        // checks still pass through dispatch.
        m_notifier = std::make_unique<QSocketNotifier>(wl_display_get_fd(m_display), QSocketNotifier::Read);
        connect(m_notifier.get(), &QSocketNotifier::activated, this, &Worker::dispatch);
        finishStart();
    }

    void read(QClipboard::Mode mode, const QDeadlineTimer& deadline,
              const std::shared_ptr<QPromise<ClipboardReadResult>>& promise)
    {
        ClipboardReadResult result;
        // With no device, or one the compositor finished, the default-constructed result is
        // returned.
        if (m_device && !m_device->isFinished())
            result = m_device->readText(mode, m_display, deadline);
        promise->addResult(std::move(result));
        promise->finish();
        // Events that arrived while the read held the thread are handled now, and pending mark
        // waits get a look.
        dispatch();
    }

    void waitForMark(const ClipboardMark& mark, const QDeadlineTimer& deadline,
                     const std::shared_ptr<QPromise<bool>>& promise)
    {
        // checkedGeneration starts empty, so the first check reads whatever clipboard is current.
        m_markWaits.push_back({mark, deadline, promise, std::nullopt});
        checkMarks();
    }

Q_SIGNALS:
    void primaryChanged();

private:
    static void onGlobal(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t version)
    {
        auto* self = static_cast<Worker*>(data);
        const QByteArray global(interface);
        // Only the first seat announced is bound, at version 1; later seats are ignored.
        if (global == "wl_seat" && !self->m_seat) {
            self->m_seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
            self->m_seatName = name;
        } else if (global == ExtProtocol::name && version >= ExtProtocol::version) {
            self->m_extName = name;
        } else if (global == WlrProtocol::name && version >= WlrProtocol::version) {
            self->m_wlrName = name;
        }
    }
    static void onGlobalRemove(void* data, wl_registry*, uint32_t name)
    {
        auto* self = static_cast<Worker*>(data);
        // Only the loss of the bound seat matters; resetting the device also destroys its manager
        // and offers.
        if (name == self->m_seatName && self->m_device) {
            qCInfo(lcCapture) << "The seat went away: the primary selection is no longer followed";
            self->m_device.reset();
            self->m_available->store(false);
        }
    }

    void finishStart()
    {
        // True only when a seat and a suitable manager were found and the device was created.
        const bool available = m_device != nullptr;
        m_available->store(available);
        if (available)
            qCInfo(lcCapture) << "The primary selection is followed through" << m_protocol;
        else
            qCInfo(lcCapture) << "The compositor offers no data control: the primary selection is not read";
    }

    void dispatch()
    {
        if (!m_display)
            return;
        // Events already read by a round trip wait in the queue without waking the notifier.
        if (wl_display_prepare_read(m_display) == 0) {
            pollfd readable{wl_display_get_fd(m_display), POLLIN, 0};
            // A zero timeout keeps this from blocking; the read is cancelled when nothing is
            // waiting on the socket.
            if (::poll(&readable, 1, 0) > 0)
                wl_display_read_events(m_display);
            else
                wl_display_cancel_read(m_display);
        }
        wl_display_dispatch_pending(m_display);
        wl_display_flush(m_display);
        // After a protocol error or the finished event the notifier goes, so no further wakeups
        // arrive, and availability turns false.
        if (wl_display_get_error(m_display) != 0 || (m_device && m_device->isFinished())) {
            qCWarning(lcCapture) << "The data-control connection to the compositor broke";
            m_notifier.reset();
            m_device.reset();
            m_available->store(false);
        }
        checkMarks();
    }

    // A clipboard the compositor announced since the last look is read for each mark waited for:
    // the wait ends once one carries the mark, or at its deadline.
    void checkMarks()
    {
        for (auto wait = m_markWaits.begin(); wait != m_markWaits.end();) {
            bool found = false;
            // A wait reads the clipboard only when the generation moved since its last look; the
            // read blocks until that wait's own deadline at the latest.
            if (m_device && wait->checkedGeneration != m_device->clipboardGeneration()) {
                wait->checkedGeneration = m_device->clipboardGeneration();
                const QList<QByteArray>* forms = m_device->offeredForms(QClipboard::Clipboard);
                QByteArray data;
                // The mark's format must be offered and its bytes must equal the mark's value
                // exactly.
                found = forms && forms->contains(wait->mark.format) &&
                        m_device->receive(QClipboard::Clipboard, wait->mark.format.constData(), m_display,
                                          wait->deadline, data) == SelectionReadStatus::ok &&
                        data == wait->mark.value;
            }
            // Without a device a wait ends at once with false, since no new clipboard can arrive.
            if (found || wait->deadline.hasExpired() || !m_device) {
                wait->promise->addResult(found);
                wait->promise->finish();
                wait = m_markWaits.erase(wait);
            } else {
                ++wait;
            }
        }
        if (m_markWaits.empty()) {
            m_markTimer.reset();
            return;
        }
        if (!m_markTimer) {
            m_markTimer = std::make_unique<QTimer>();
            m_markTimer->setSingleShot(true);
            connect(m_markTimer.get(), &QTimer::timeout, this, &Worker::checkMarks);
        }
        // The single-shot timer wakes at the nearest deadline, so an expired wait is finished even
        // when no event comes: deadlines 300 ms and 5 s away give 300 ms, a 90 s one alone gives
        // 60 s.
        qint64 nearest = std::numeric_limits<qint64>::max();
        for (const MarkWait& wait : m_markWaits)
            nearest = qMin(nearest, wait.deadline.remainingTime());
        m_markTimer->start(int(std::clamp<qint64>(nearest, 0, 60000)));
    }

    std::shared_ptr<std::atomic_bool> m_available;
    wl_display* m_display = nullptr;
    wl_registry* m_registry = nullptr;
    wl_seat* m_seat = nullptr;
    // The registry name of the bound seat, kept so onGlobalRemove can tell when that seat goes.
    uint32_t m_seatName = 0;
    // Registry names of the data-control managers; 0 means not announced at a version the device
    // needs.
    uint32_t m_extName = 0;
    uint32_t m_wlrName = 0;
    QString m_protocol;
    std::unique_ptr<SelectionDevice> m_device;
    std::unique_ptr<QSocketNotifier> m_notifier;

    struct MarkWait
    {
        ClipboardMark mark;
        QDeadlineTimer deadline;
        std::shared_ptr<QPromise<bool>> promise;
        // The clipboard generation this wait last read; empty until its first look.
        std::optional<quint64> checkedGeneration;
    };
    std::vector<MarkWait> m_markWaits;
    std::unique_ptr<QTimer> m_markTimer;
};

WaylandDataControl::WaylandDataControl(QObject* parent)
    : QObject(parent), m_available(std::make_shared<std::atomic_bool>(false)), m_thread(new QThread(this)),
      m_worker(new Worker(m_available))
{
    m_thread->setObjectName(QStringLiteral("quorvelin-data-control"));
    // The worker has no parent, so it can move to the thread; it is deleted below rather than by a
    // parent.
    m_worker->moveToThread(m_thread);
    // The worker's Wayland objects belong to its thread: they go there, as it ends.
    Worker* worker = m_worker;
    // finished is emitted on the worker thread, and the direct connection deletes the worker
    // there, after its event loop has ended, so its Wayland objects are destroyed on the thread
    // that used them.
    connect(
        m_thread, &QThread::finished, m_thread, [worker] { delete worker; }, Qt::DirectConnection);
    // primaryChanged is emitted on the worker thread; the queued connection delivers
    // primarySelectionChanged on this object's thread.
    connect(m_worker, &Worker::primaryChanged, this, &WaylandDataControl::primarySelectionChanged,
            Qt::QueuedConnection);
    m_thread->start();
    // Queued, so start runs on the worker thread once its event loop is running.
    QMetaObject::invokeMethod(m_worker, &Worker::start, Qt::QueuedConnection);
}

WaylandDataControl::~WaylandDataControl()
{
    // A read in progress ends by its deadline at the latest.
    m_thread->quit();
    // Waits for the worker thread, which first finishes any queued or running read; the worker is
    // deleted before wait returns.
    m_thread->wait();
}

std::unique_ptr<WaylandDataControl> WaylandDataControl::create(QObject* parent)
{
    // Outside a Wayland session no worker thread is started and the caller gets null.
    if (!waylandSession())
        return nullptr;
    return std::unique_ptr<WaylandDataControl>(new WaylandDataControl(parent));
}

QFuture<ClipboardReadResult> WaylandDataControl::readPrimaryText(const QDeadlineTimer& deadline)
{
    return readText(QClipboard::Selection, deadline);
}

QFuture<ClipboardReadResult> WaylandDataControl::readText(QClipboard::Mode mode, const QDeadlineTimer& deadline)
{
    // Shared with the queued lambda so the promise outlives this call and is finished on the
    // worker thread.
    auto promise = std::make_shared<QPromise<ClipboardReadResult>>();
    promise->start();
    QFuture<ClipboardReadResult> future = promise->future();
    QMetaObject::invokeMethod(
        m_worker, [worker = m_worker, mode, deadline, promise] { worker->read(mode, deadline, promise); },
        Qt::QueuedConnection);
    // The continuation with this as context finishes the returned future on this object's thread
    // rather than the worker's.
    return future.then(this, [](ClipboardReadResult result) { return result; });
}

QFuture<bool> WaylandDataControl::waitForClipboardMark(const ClipboardMark& mark, const QDeadlineTimer& deadline)
{
    auto promise = std::make_shared<QPromise<bool>>();
    promise->start();
    QFuture<bool> future = promise->future();
    QMetaObject::invokeMethod(
        m_worker, [worker = m_worker, mark, deadline, promise] { worker->waitForMark(mark, deadline, promise); },
        Qt::QueuedConnection);
    // As in readText, the result is handed back on this object's thread.
    return future.then(this, [](bool found) { return found; });
}

#include "waylanddatacontrol.moc"
