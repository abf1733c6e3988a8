#include "platform/pastetransaction.h"

#include "platform/corewait.h"
#include "platform/platformlog.h"
#include "platform/selectionownership.h"
#include "platform/x11pastetransaction.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QMimeData>
#include <QtConcurrent>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <map>
#include <unordered_map>
#include <utility>
#include <xcb/res.h>
#include <xcb/xcb.h>

namespace {

// A request that Qt's clipboard cannot answer from our content is refused there: our pieces come
// in these forms, and only in these (text/plain gives the other four; we add the fifth, which GTK
// asks for before any other form of text).
constexpr std::array<const char*, 5> offeredTextTargets{"UTF8_STRING", "STRING", "TEXT", "text/plain",
                                                        "text/plain;charset=utf-8"};
const QString utf8PlainText = QStringLiteral("text/plain;charset=utf-8");
// The forms that mark our pieces as passing content (markTransient): the same in every piece.
constexpr std::array<const char*, 3> transientMarks{"x-kde-passwordManagerHint", "application/x-copyq-hidden",
                                                    transientMarkTarget};

// Taking the selections is tried this often (each time with a fresh time of the server).
constexpr int ownershipAttempts = 3;
// The X server answers a change of our own property at once; this is only a safety net.
constexpr int stampWaitMs = 500;

xcb_connection_t* qtConnection()
{
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

xcb_atom_t internAtom(xcb_connection_t* connection, const char* name)
{
    const QByteArray bytes(name);
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, static_cast<uint16_t>(bytes.size()), bytes.constData()), nullptr);
    if (!reply)
        return XCB_NONE;
    const xcb_atom_t atom = reply->atom;
    std::free(reply);
    return atom;
}

// What the programs that read a paste in rounds did at their pastes: how many of their pastes made
// how many requests (for the forms on offer and for the text alike), by the window that had the
// focus (a window's id is not given to another while it exists; a client's number is, once the
// client is gone). Used on the main thread only.
std::unordered_map<quint32, std::map<int, int>>& roundReaders()
{
    static std::unordered_map<quint32, std::map<int, int>> readers;
    return readers;
}

// The requests of a paste into the window: the count its pastes made most often (the larger of two
// as often). A paste cut short by a busy machine, or one that took a late request of the paste
// before, is the exception and moves nothing.
int usualRequests(const std::map<int, int>& counts)
{
    int usual = 0;
    int times = 0;
    for (const auto& [requests, pastes] : counts) {
        if (pastes >= times) {
            usual = requests;
            times = pastes;
        }
    }
    return usual;
}

// The process of the X client that made the window, as the X server knows it (0 when it does not:
// a client on another machine, or a server without the X-Resource extension).
quint32 processOfWindow(xcb_connection_t* connection, quint32 window)
{
    xcb_res_client_id_spec_t spec{window, XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID};
    xcb_res_query_client_ids_reply_t* reply =
        xcb_res_query_client_ids_reply(connection, xcb_res_query_client_ids(connection, 1, &spec), nullptr);
    if (!reply)
        return 0;
    quint32 pid = 0;
    for (auto ids = xcb_res_query_client_ids_ids_iterator(reply); ids.rem > 0 && pid == 0;
         xcb_res_client_id_value_next(&ids)) {
        if ((ids.data->spec.mask & XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID) != 0 && ids.data->length >= 4)
            pid = *xcb_res_client_id_value_value(ids.data);
    }
    std::free(reply);
    return pid;
}

// The X server's times are milliseconds that wrap around after 49 days.
bool laterThan(quint32 a, quint32 b)
{
    return static_cast<qint32>(a - b) > 0;
}

// The process and those it started, and theirs: a browser's renderers run a page's paste handler,
// and the browser asks for the clipboard at their word.
std::vector<quint32> processTree(quint32 root)
{
    std::unordered_map<quint32, std::vector<quint32>> children;
    const QDir proc(QStringLiteral("/proc"));
    for (const QString& name : proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool number = false;
        const quint32 pid = name.toUInt(&number);
        if (!number)
            continue;
        QFile stat(proc.filePath(name + QStringLiteral("/stat")));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        // "pid (name) state ppid ...": the name may hold spaces and parentheses.
        const QByteArray line = stat.read(1024);
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 1)
            children[fields[1].toUInt()].push_back(pid);
    }
    std::vector<quint32> tree{root};
    for (std::size_t i = 0; i < tree.size(); ++i) {
        const auto found = children.find(tree[i]);
        if (found != children.end())
            tree.insert(tree.end(), found->second.cbegin(), found->second.cend());
    }
    return tree;
}

// The threads of the processes, by id. Listed once: a thread started later is not counted, which
// only makes a quiet end sooner.
std::vector<quint32> threadsOf(const std::vector<quint32>& processes)
{
    std::vector<quint32> threads;
    for (const quint32 pid : processes) {
        const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
        for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot))
            threads.push_back(task.toUInt());
    }
    return threads;
}

// How long each of the threads was ready to run and kept waiting for a processor so far, in
// nanoseconds; empty where the kernel does not tell.
ThreadWaits runQueueWaits(const std::vector<quint32>& threads)
{
    ThreadWaits waits;
    for (const quint32 thread : threads) {
        if (const std::optional<qint64> waited = coreWaitNs(thread))
            waits.emplace(thread, *waited);
    }
    return waits;
}

// The longest any one thread was kept waiting between the two counts, in milliseconds. Not the
// sum: a browser's many threads wait side by side, and what holds a paste up is the one that works
// on it.
qint64 longestWaitMs(const ThreadWaits& before, const ThreadWaits& after)
{
    qint64 longest = 0;
    for (const auto& [thread, waited] : after) {
        const auto earlier = before.find(thread);
        longest = std::max(longest, waited - (earlier != before.end() ? earlier->second : 0));
    }
    return longest / 1000000;
}

} // namespace

ClipboardPasteTransaction::ClipboardPasteTransaction(KeyPoster& keys, QObject* parent)
    : PasteTransaction(parent), m_keys(keys), m_key(keys.pasteKeyForFocusedWindow())
{
    m_fetchTimeout.setSingleShot(true);
    m_fetchTimeout.setInterval(fetchTimeoutMs);
    connect(&m_fetchTimeout, &QTimer::timeout, this, [this] {
        qCInfo(lcCapture) << "Paste: the program did not fetch the text in" << fetchTimeoutMs << "ms";
        fail(Failure::notFetched);
    });
    m_offerAgain.setSingleShot(true);
    m_offerAgain.setTimerType(Qt::PreciseTimer);
    m_offerAgain.setInterval(staleFormsMs);
    connect(&m_offerAgain, &QTimer::timeout, this, [this] {
        if ((m_phase != Phase::fetching && m_phase != Phase::reoffering) || m_failed)
            return;
        ++m_offersAgain;
        m_reoffer = true;
        m_fetchTimeout.stop();
        m_formsAsked.stop();
        m_pending.prepend(std::exchange(m_piece, QString()));
        stamp();
    });
    // A program that does not ask for the forms of a piece offered again still gets the key.
    m_formsAsked.setSingleShot(true);
    m_formsAsked.setInterval(fetchTimeoutMs);
    connect(&m_formsAsked, &QTimer::timeout, this, [this] {
        if (m_phase == Phase::reoffering)
            postKey();
    });
    m_settle.setSingleShot(true);
    m_settle.setInterval(settleMs);
    connect(&m_settle, &QTimer::timeout, this, &ClipboardPasteTransaction::quietEnded);
    m_stampTimeout.setSingleShot(true);
    m_stampTimeout.setInterval(stampWaitMs);
    connect(&m_stampTimeout, &QTimer::timeout, this, [this] {
        qCWarning(lcCapture) << "Paste: the X server did not tell its time";
        m_lastRequest.reset(); // go on with the time Qt has
        stamped();
    });

    xcb_atom_t clipboardAtom = XCB_NONE;
    if (xcb_connection_t* connection = qtConnection()) {
        clipboardAtom = internAtom(connection, "CLIPBOARD");
        for (const char* target : offeredTextTargets)
            m_textTargets.push_back(internAtom(connection, target));
        m_stampAtom = internAtom(connection, "_QUORVELIN_PASTE_TIME");
        for (const char* mark : transientMarks)
            m_markTargets.emplace_back(internAtom(connection, mark), QString::fromLatin1(mark));
        // The program that gets the paste key: its requests are the paste, a clipboard manager's
        // (which reads every new owner) are not. X numbers each client's windows from a base of
        // its own.
        m_clientMask = ~xcb_get_setup(connection)->resource_id_mask;
        if (xcb_get_input_focus_reply_t* focus =
                xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr)) {
            if (focus->focus != XCB_NONE && focus->focus != XCB_INPUT_FOCUS_POINTER_ROOT) {
                m_frontClient = focus->focus & m_clientMask;
                m_frontWindow = focus->focus;
                m_frontProcess = processOfWindow(connection, focus->focus);
            }
            std::free(focus);
        }
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
        m_stampWindow = xcb_generate_id(connection);
        const uint32_t eventMask = XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_create_window(connection, XCB_COPY_FROM_PARENT, m_stampWindow, screen->root, 0, 0, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &eventMask);
        xcb_flush(connection);
        QCoreApplication::instance()->installNativeEventFilter(this);
    }
    m_selections.push_back(Selection{QClipboard::Clipboard, clipboardAtom});
    if (m_key == PasteKey::shiftInsert)
        m_selections.push_back(Selection{QClipboard::Selection, XCB_ATOM_PRIMARY});
    m_readAtom = m_selections.back().atom;
    for (std::size_t i = 0; i < m_selections.size(); ++i)
        save(i);
}

ClipboardPasteTransaction::~ClipboardPasteTransaction()
{
    if (QCoreApplication* app = QCoreApplication::instance())
        app->removeNativeEventFilter(this);
    if (m_phase != Phase::done) {
        // Cut short (the program quits): what is ours goes back at once.
        for (const Selection& selection : m_selections) {
            if (selection.state == SaveState::saved && selection.ours && ownsNow(selection))
                selection.saved.restore();
        }
    }
    if (m_keep != KeepState::notYet) {
        for (const Selection& selection : m_selections)
            ClipboardKeeper::forget(selection.mode);
    }
    if (xcb_connection_t* connection = qtConnection(); connection && m_stampWindow != XCB_NONE) {
        xcb_destroy_window(connection, m_stampWindow);
        xcb_flush(connection);
    }
}

void ClipboardPasteTransaction::paste(const QString& text)
{
    if (m_failed || m_phase == Phase::done || text.isEmpty())
        return;
    m_pending += text;
    m_finishing = false;
    advance();
}

void ClipboardPasteTransaction::discardPending()
{
    m_pending.clear();
}

void ClipboardPasteTransaction::finish()
{
    if (m_phase == Phase::done)
        return;
    m_finishing = true;
    advance();
}

bool ClipboardPasteTransaction::ownsNow(const Selection& selection) const
{
    if (!qtConnection()) {
        const QClipboard* clipboard = QGuiApplication::clipboard();
        return selection.mode == QClipboard::Selection ? clipboard->ownsSelection() : clipboard->ownsClipboard();
    }
    return isOwnX11Window(ownerNow(selection));
}

quint32 ClipboardPasteTransaction::ownerNow(const Selection& selection) const
{
    xcb_connection_t* connection = qtConnection();
    if (!connection)
        return 0;
    // The X server's word, not Qt's, which learns of a new owner only when it reads its events.
    xcb_get_selection_owner_reply_t* reply =
        xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, selection.atom), nullptr);
    if (!reply)
        return 0;
    const xcb_window_t owner = reply->owner;
    std::free(reply);
    return owner;
}

bool ClipboardPasteTransaction::selectionsStillOurs() const
{
    if (!qtConnection())
        return true; // no word of other owners to be had
    for (const Selection& selection : m_selections) {
        const quint32 owner = ownerNow(selection);
        if (isOwnX11Window(owner))
            continue;
        // Another program's: still the one whose content was saved, before we ever held it.
        if (selection.held || owner != selection.ownerAtSave)
            return false;
    }
    return true;
}

void ClipboardPasteTransaction::save(std::size_t index)
{
    Selection& selection = m_selections[index];
    selection.ownerAtSave = ownerNow(selection);
    if (ownsNow(selection)) {
        selection.saved = ClipboardSnapshot::ownContent(selection.mode);
        selection.state = SaveState::saved;
        return;
    }
    // Another program's content is read off the main thread, with a deadline.
    ClipboardSnapshot::read(selection.mode, ClipboardSnapshot::Scope::everything, QDeadlineTimer(ownerWaitMs),
                            ownerWaitMs / 2)
        .then(this, [this, index](const ClipboardSnapshot::Result& result) {
            Selection& read = m_selections[index];
            if (result.isComplete()) {
                read.saved = result.snapshot;
                read.state = SaveState::saved;
            } else {
                qCInfo(lcCapture) << "Paste: the owner of" << read.mode << "did not hand over its content ("
                                  << selectionReadStatusName(result.status) << "); it cannot be put back";
                read.state = SaveState::unrestorable;
            }
            advance();
        });
}

void ClipboardPasteTransaction::advance()
{
    if (m_phase != Phase::idle)
        return;
    for (const Selection& selection : m_selections) {
        if (selection.state == SaveState::saving)
            return; // nothing is overwritten before it is saved
    }
    if (m_keep == KeepState::notYet && !m_pending.isEmpty() && !m_failed) {
        // Kept on disk before the first piece goes out, off the main thread: it may be large.
        m_keep = KeepState::keeping;
        std::vector<ClipboardSnapshot> saved;
        for (const Selection& selection : m_selections) {
            if (selection.state == SaveState::saved)
                saved.push_back(selection.saved);
        }
        QtConcurrent::run([saved = std::move(saved)] {
            bool kept = true;
            for (const ClipboardSnapshot& snapshot : saved)
                kept = ClipboardKeeper::keep(snapshot) && kept;
            return kept;
        }).then(this, [this](bool kept) {
            if (!kept)
                qCWarning(lcCapture) << "Paste: the clipboard could not be kept on disk; a crash now would lose it";
            m_keep = KeepState::kept;
            advance();
        });
        return;
    }
    if (m_keep == KeepState::keeping)
        return;
    if (!m_pending.isEmpty() || m_finishing)
        stamp();
}

void ClipboardPasteTransaction::stamp()
{
    m_phase = Phase::stamping;
    xcb_connection_t* connection = qtConnection();
    if (!connection) {
        stamped();
        return;
    }
    // Appending nothing to a property of our own window: the X server tells the time of that change
    // to Qt's connection, which takes every ownership with the latest time it heard of.
    xcb_change_property(connection, XCB_PROP_MODE_APPEND, m_stampWindow, m_stampAtom, XCB_ATOM_STRING, 8, 0, nullptr);
    xcb_flush(connection);
    m_stampTimeout.start();
}

bool ClipboardPasteTransaction::nativeEventFilter(const QByteArray& eventType, void* message, qintptr* /*result*/)
{
    if (eventType != "xcb_generic_event_t")
        return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    const uint8_t type = event->response_type & 0x7f;
    if (type == XCB_PROPERTY_NOTIFY) {
        const auto* change = static_cast<const xcb_property_notify_event_t*>(message);
        if (change->window == m_stampWindow && change->atom == m_stampAtom && m_phase == Phase::stamping) {
            m_stampTime = change->time;
            // Qt takes the time in once this filter returns.
            QMetaObject::invokeMethod(this, &ClipboardPasteTransaction::stamped, Qt::QueuedConnection);
        }
        return false;
    }
    if (type == XCB_SELECTION_CLEAR) {
        // Another program took a selection that holds our piece.
        const auto* clear = static_cast<const xcb_selection_clear_event_t*>(message);
        if (m_pieceOwner != 0 && clear->owner == m_pieceOwner && m_phase != Phase::done) {
            for (const Selection& selection : m_selections) {
                if (selection.atom == clear->selection && selection.held)
                    QMetaObject::invokeMethod(this, &ClipboardPasteTransaction::takenOver, Qt::QueuedConnection);
            }
        }
        return false;
    }
    if (type != XCB_SELECTION_REQUEST)
        return false;
    const auto* request = static_cast<const xcb_selection_request_event_t*>(message);
    if (lcCapture().isDebugEnabled()) {
        xcb_connection_t* connection = qtConnection();
        xcb_get_atom_name_reply_t* name =
            xcb_get_atom_name_reply(connection, xcb_get_atom_name(connection, request->target), nullptr);
        qCDebug(lcCapture) << "Paste: request for"
                           << (name ? QByteArray(xcb_get_atom_name_name(name), xcb_get_atom_name_name_length(name))
                                    : QByteArray())
                           << "of" << (request->selection == XCB_ATOM_PRIMARY ? "PRIMARY" : "CLIPBOARD") << "at"
                           << request->time << "stamp" << m_stampTime << "phase" << int(m_phase) << "by client"
                           << Qt::hex << (request->requestor & m_clientMask) << Qt::dec
                           << (m_keyPosted.isValid() ? m_keyPosted.elapsed() : -1) << "ms after the paste key";
        std::free(name);
    }
    if (answerMark(*request))
        return true;
    if (m_phase == Phase::reoffering && request->selection == m_readAtom && isOwnX11Window(request->owner) &&
        (!m_frontClient || fromFrontProgram(request->requestor))) {
        if (m_savedOnlyForms.contains(request->target)) {
            staleFormsAsked(); // still the list of before
            return false;
        }
        // The program read the forms of the piece offered again: now the key.
        m_formsAsked.stop();
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (m_phase == Phase::reoffering)
                    postKey();
            },
            Qt::QueuedConnection);
        return false;
    }
    if ((m_phase != Phase::fetching && m_phase != Phase::settling) || request->selection != m_readAtom ||
        !isOwnX11Window(request->owner))
        return false;
    if (m_frontClient && !fromFrontProgram(request->requestor))
        return false; // another program reading what we offer (a clipboard manager)
    // A request older than this piece's ownership is refused by Qt: a late one for an earlier paste.
    if (request->time != XCB_CURRENT_TIME && laterThan(m_stampTime, request->time))
        return false;
    const bool text = std::find(m_textTargets.cbegin(), m_textTargets.cend(), request->target) != m_textTargets.cend();
    ++m_requests;
    if (m_phase == Phase::fetching) {
        if (!text) {
            // A form that the content before ours had and ours has not: the program goes by the list
            // of forms it read from the owner before us. That paste is refused and takes nothing;
            // the piece is offered again once that list is out of date. The program might still
            // ask for text now (a GTK view asks for its own form first, then for text).
            if (m_savedOnlyForms.contains(request->target))
                staleFormsAsked();
            return false; // the forms on offer, a timestamp, or a form we refuse: not yet the paste
        }
        // Qt answers the request once this filter returns.
        m_phase = Phase::settling;
        m_fetchTimeout.stop();
        m_offerAgain.stop();
        m_askedAfterText = false;
    } else {
        m_askedAfterText = true;
    }
    if (request->time != XCB_CURRENT_TIME && (!m_lastRequest || laterThan(request->time, *m_lastRequest)))
        m_lastRequest = request->time;
    // The paste is over once the program stopped asking.
    startQuiet();
    return false;
}

void ClipboardPasteTransaction::stamped()
{
    if (m_phase != Phase::stamping)
        return;
    m_stampTimeout.stop();
    if (m_lastRequest && !laterThan(m_stampTime, *m_lastRequest)) {
        // Still the millisecond of the last request answered: a late twin of it would not be refused.
        QTimer::singleShot(1, this, [this] {
            if (m_phase == Phase::stamping)
                stamp();
        });
        return;
    }
    m_phase = Phase::idle;
    if (!m_pending.isEmpty() && !m_failed)
        writePiece();
    else if (m_finishing)
        restore();
}

void ClipboardPasteTransaction::takenOver()
{
    if (m_phase == Phase::done || m_failed)
        return;
    // A paste that was fetched is in; the next piece will not go (see writePiece). A paste key on
    // its way is held back (see posted).
    if (m_phase == Phase::settling || m_phase == Phase::posting)
        return;
    // Every piece handed in was fetched: the copy cut nothing short. It stays all the same (the
    // clipboard given back leaves a selection taken over alone), and a piece handed in after it
    // will not go (see writePiece).
    if (m_piece.isEmpty() && m_pending.isEmpty()) {
        qCDebug(lcCapture) << "Paste: another program took the clipboard after the last paste was fetched";
        return;
    }
    qCInfo(lcCapture) << "Paste: another program took the clipboard; stopping";
    fail(Failure::clipboardTakenOver);
}

void ClipboardPasteTransaction::writePiece()
{
    if (!selectionsStillOurs()) {
        // The user (or a program) copied something since: that newer copy stays.
        qCInfo(lcCapture) << "Paste: another program took the clipboard; stopping";
        fail(Failure::clipboardTakenOver);
        return;
    }
    if (!m_savedFormsKnown)
        learnSavedForms();
    m_piece = std::exchange(m_pending, QString());
    QClipboard* clipboard = QGuiApplication::clipboard();
    for (Selection& selection : m_selections) {
        auto* data = new QMimeData; // the clipboard takes ownership
        data->setText(m_piece);
        data->setData(utf8PlainText, m_piece.toUtf8());
        // Passing content: clipboard managers leave it out of their history.
        markTransient(*data);
        selection.ours = data;
        clipboard->setMimeData(data, selection.mode);
    }
    for (Selection& selection : m_selections) {
        if (const quint32 owner = ownerNow(selection);
            isOwnX11Window(owner) || (!qtConnection() && ownsNow(selection))) {
            m_pieceOwner = owner;
            selection.pieceOwner = owner;
            continue;
        }
        if (++m_attempts < ownershipAttempts) {
            qCInfo(lcCapture) << "Paste: the X server did not give us" << selection.mode << "; trying again";
            m_pending.prepend(std::exchange(m_piece, QString()));
            stamp();
            return;
        }
        qCWarning(lcCapture) << "Paste: the X server did not give us" << selection.mode;
        fail(Failure::clipboardNotTaken);
        return;
    }
    for (Selection& selection : m_selections)
        selection.held = true;
    if (!m_firstPieceTime)
        m_firstPieceTime = m_stampTime;
    m_attempts = 0;
    if (std::exchange(m_reoffer, false)) {
        // The program reads the forms of a new owner when it hears of it: the key waits for that.
        m_phase = Phase::reoffering;
        m_formsAsked.start();
        return;
    }
    postKey();
}

void ClipboardPasteTransaction::postKey()
{
    m_phase = Phase::posting;
    qCDebug(lcCapture) << "Paste: posting the paste key for" << m_piece.size() << "characters";
    // The key goes only while the selections it reads still hold this piece: a copy another
    // program makes just before it would be what it pastes.
    std::vector<HeldSelection> held;
    if (qtConnection()) {
        for (const Selection& selection : m_selections)
            held.push_back({selection.atom, selection.pieceOwner});
    }
    const QPointer<ClipboardPasteTransaction> guarded(this);
    m_keys.postPasteKey(
        m_key,
        [guarded](bool ok) {
            if (guarded)
                guarded->posted(ok);
        },
        std::move(held));
}

void ClipboardPasteTransaction::posted(bool ok)
{
    if (m_phase != Phase::posting)
        return;
    if (!ok) {
        if (!selectionsStillOurs()) {
            qCInfo(lcCapture) << "Paste: another program took the clipboard before the paste key; stopping";
            fail(Failure::clipboardTakenOver);
            return;
        }
        qCInfo(lcCapture) << "Paste: the paste key could not be posted";
        fail(Failure::keyNotPosted);
        return;
    }
    if (!selectionsStillOurs()) {
        // Taken between our last look and the key: what it fetches is not ours to wait for.
        qCInfo(lcCapture) << "Paste: another program took the clipboard as the paste key went out; stopping";
        fail(Failure::clipboardTakenOver);
        return;
    }
    m_phase = Phase::fetching;
    m_requests = 0;
    m_keyPosted.start();
    m_fetchTimeout.start();
}

void ClipboardPasteTransaction::staleFormsAsked()
{
    if (m_offerAgain.isActive() || m_offersAgain >= staleOffers)
        return; // then the paste is not fetched in time
    qCDebug(lcCapture) << "Paste: the program asked for a form of the content before; offering again";
    m_fetchTimeout.stop();
    m_formsAsked.stop();
    m_offerAgain.start();
}

bool ClipboardPasteTransaction::answerMark(const xcb_selection_request_event_t& request)
{
    // A clipboard manager reads a piece form by form, each request with the time of the owner it
    // heard of: the next piece may own the selection before it asks whether the piece is passing
    // content, and Qt refuses a request older than its ownership. It would keep the text it read.
    // Every piece carries the same marks: asked of any time since our first piece, they hold.
    const auto mark = std::find_if(m_markTargets.cbegin(), m_markTargets.cend(),
                                   [&request](const auto& each) { return each.first == request.target; });
    if (mark == m_markTargets.cend() || !m_firstPieceTime || m_phase == Phase::done || !isOwnX11Window(request.owner))
        return false;
    if (request.time != XCB_CURRENT_TIME && laterThan(*m_firstPieceTime, request.time))
        return false; // asked of the content before ours
    const auto selection = std::find_if(m_selections.cbegin(), m_selections.cend(),
                                        [&request](const Selection& each) { return each.atom == request.selection; });
    xcb_connection_t* connection = qtConnection();
    if (!connection || selection == m_selections.cend() || !selection->ours ||
        QGuiApplication::clipboard()->mimeData(selection->mode) != selection->ours)
        return false;
    const QByteArray value = selection->ours->data(mark->second);
    const xcb_atom_t property = request.property == XCB_NONE ? request.target : request.property;
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, request.requestor, property, request.target, 8,
                        static_cast<uint32_t>(value.size()), value.constData());
    xcb_selection_notify_event_t notify{};
    notify.response_type = XCB_SELECTION_NOTIFY;
    notify.time = request.time;
    notify.requestor = request.requestor;
    notify.selection = request.selection;
    notify.target = request.target;
    notify.property = property;
    xcb_send_event(connection, 0, request.requestor, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&notify));
    xcb_flush(connection);
    return true;
}

void ClipboardPasteTransaction::learnSavedForms()
{
    m_savedFormsKnown = true;
    xcb_connection_t* connection = qtConnection();
    const auto read = std::find_if(m_selections.cbegin(), m_selections.cend(),
                                   [this](const Selection& selection) { return selection.atom == m_readAtom; });
    if (!connection || read == m_selections.cend() || read->state != SaveState::saved)
        return;
    std::vector<xcb_intern_atom_cookie_t> cookies;
    for (const ClipboardTarget& target : read->saved.targets()) {
        cookies.push_back(
            xcb_intern_atom(connection, 1, static_cast<uint16_t>(target.name.size()), target.name.constData()));
    }
    for (const xcb_intern_atom_cookie_t& cookie : cookies) {
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(connection, cookie, nullptr);
        if (!reply)
            continue;
        if (reply->atom != XCB_NONE &&
            std::find(m_textTargets.cbegin(), m_textTargets.cend(), reply->atom) == m_textTargets.cend())
            m_savedOnlyForms.insert(reply->atom);
        std::free(reply);
    }
}

bool ClipboardPasteTransaction::fromFrontProgram(quint32 requestor)
{
    const quint32 client = requestor & m_clientMask;
    if (client == *m_frontClient)
        return true;
    // Some programs read the clipboard on an X connection of their own (LibreOffice does): the
    // same process.
    if (m_frontProcess == 0)
        return false;
    const auto known = m_processOfClient.find(client);
    if (known != m_processOfClient.end())
        return known->second == m_frontProcess;
    xcb_connection_t* connection = qtConnection();
    const quint32 process = connection ? processOfWindow(connection, requestor) : 0;
    m_processOfClient.emplace(client, process);
    return process == m_frontProcess;
}

void ClipboardPasteTransaction::startQuiet()
{
    const int quiet = quietMs();
    m_waitsAtQuiet.clear();
    // A browser stalls a second and more within a paste when it is kept from running, and a
    // piece written before it asked its last drops the paste whole.
    if (readsInRounds() && m_frontProcess != 0) {
        if (m_frontThreads.empty())
            m_frontThreads = threadsOf(processTree(m_frontProcess));
        m_waitsAtQuiet = runQueueWaits(m_frontThreads);
    }
    m_quietLeftMs = fetchTimeoutMs;
    m_settle.start(quiet);
}

void ClipboardPasteTransaction::quietEnded()
{
    if (m_phase != Phase::settling)
        return;
    if (!m_waitsAtQuiet.empty()) {
        // The quiet counts only time the program could run: on a busy machine its next request may
        // be late because it was kept from a processor, not because it is done.
        ThreadWaits waits = runQueueWaits(m_frontThreads);
        const qint64 kept = longestWaitMs(m_waitsAtQuiet, waits);
        if (kept > 0 && m_quietLeftMs > 0) {
            const int more = static_cast<int>(std::min<qint64>(kept, m_quietLeftMs));
            m_quietLeftMs -= more;
            m_waitsAtQuiet = std::move(waits);
            qCDebug(lcCapture) << "Paste: the program was kept from running" << kept << "ms of the quiet; waiting"
                               << more << "ms more";
            m_settle.start(more);
            return;
        }
    }
    fetched();
}

bool ClipboardPasteTransaction::readsInRounds() const
{
    return m_askedAfterText || (m_frontWindow && roundReaders().contains(*m_frontWindow));
}

int ClipboardPasteTransaction::quietMs() const
{
    const auto reader = m_frontWindow ? roundReaders().find(*m_frontWindow) : roundReaders().end();
    if (reader == roundReaders().end())
        return m_askedAfterText ? roundsQuietMs : settleMs;
    // Its requests still to come are waited for, however late a busy machine makes them.
    return m_requests >= usualRequests(reader->second) ? settleMs : fetchTimeoutMs;
}

void ClipboardPasteTransaction::fetched()
{
    if (m_phase != Phase::settling)
        return;
    if (m_frontWindow) {
        auto& readers = roundReaders();
        const auto reader = readers.find(*m_frontWindow);
        if (reader != readers.end() || m_askedAfterText) {
            qCDebug(lcCapture) << "Paste: a program that reads in rounds asked" << m_requests << "times";
            ++readers[*m_frontWindow][m_requests];
        }
    }
    m_phase = Phase::idle;
    m_offersAgain = 0;
    const qsizetype length = std::exchange(m_piece, QString()).size();
    Q_EMIT pasted(length);
    advance();
}

void ClipboardPasteTransaction::fail(Failure failure)
{
    m_failed = true;
    m_finishing = true;
    m_pending.clear();
    m_piece.clear();
    m_fetchTimeout.stop();
    m_offerAgain.stop();
    m_formsAsked.stop();
    m_settle.stop();
    m_phase = Phase::idle;
    Q_EMIT failed(failure);
    advance();
}

void ClipboardPasteTransaction::restore()
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    for (const Selection& selection : m_selections) {
        // Never written, or taken over since (Qt drops our content then): it is someone else's now.
        if (!selection.ours || !ownsNow(selection) || clipboard->mimeData(selection.mode) != selection.ours)
            continue;
        // The time of the stamp just before: later than any request answered for a piece.
        if (selection.state == SaveState::saved)
            selection.saved.restore(m_stampTime, m_firstPieceTime.value_or(0));
    }
    if (m_keep != KeepState::notYet) {
        for (const Selection& selection : m_selections)
            ClipboardKeeper::forget(selection.mode);
    }
    m_phase = Phase::done;
    qCDebug(lcCapture) << "Paste: over, the clipboard given back";
    Q_EMIT finished();
}
