#pragma once

#include "platform/clipboardaccess.h"
#include "platform/selectionownership.h"
#include "platform/x11selection.h"

#include <QByteArray>
#include <QClipboard>
#include <QDeadlineTimer>
#include <QFuture>
#include <QImage>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

class QMimeData;
class WaylandDataControl;
struct ClipboardReadResult;

// The text of some clipboard content: its plain text as it is (an empty text included), else its
// rich text (HTML) made plain, else none.
std::optional<QString> readPasteboardText(const QMimeData* data);
// The same for the clipboard (the CLIPBOARD selection) or the PRIMARY selection, through Qt's
// clipboard on the calling thread: when another program owns it, that program is waited for. Use
// it for content of this program's own; for another program's, readPasteboardTextAsync.
std::optional<QString> readPasteboardText(QClipboard::Mode mode = QClipboard::Clipboard);
// The text of the clipboard or the PRIMARY selection, read off the main thread with a deadline:
// none when there is none or its owner did not answer in time. Finishes on the calling thread.
QFuture<std::optional<QString>> readPasteboardTextAsync(QClipboard::Mode mode = QClipboard::Clipboard,
                                                        int timeoutMs = 1000);
// Replaces the content of the clipboard (or of the PRIMARY selection) with one plain text.
void writePasteboardText(const QString& text, QClipboard::Mode mode = QClipboard::Clipboard);

// A private form a copy of ours carries, with a value of its own, by which that copy is known when
// another program (or the compositor) shows it.
struct ClipboardMark
{
    QByteArray format;
    QByteArray value;
};

// The desktop's clipboard (the CLIPBOARD selection) through Qt's, on the main thread, for what
// the panels and the shell copy and paste: readPasteboardText and writePasteboardText.
class Pasteboard final : public ClipboardAccess
{
public:
    // How long a Wayland compositor is given to show a copy as the clipboard.
    static constexpr int confirmWaitMs = 3000;

    // On Wayland a copy is confirmed through `dataControl` where the compositor offers data
    // control: the copy is marked, and the clipboard as the compositor holds it must carry the
    // mark. Without data control, Qt's clipboard tells of the compositor's answer to the copy.
    explicit Pasteboard(WaylandDataControl* dataControl = nullptr);
    ~Pasteboard() override;
    Pasteboard(const Pasteboard&) = delete;
    Pasteboard& operator=(const Pasteboard&) = delete;

    [[nodiscard]] std::optional<QString> readText() const override;
    void writeText(const QString& text) override;
    QFuture<bool> writeTextConfirmed(const QString& text) override;

private:
    QPointer<WaylandDataControl> m_dataControl;
};

// One form (X target) of a selection's content as its owner handed it over: the target's name,
// the type and unit size (8, 16 or 32 bits) of the property it came in, and its bytes.
struct ClipboardTarget
{
    QByteArray name;
    QByteArray type;
    int format = 8;
    QByteArray data;
};

// Every format on a clipboard at one moment, to be put back later: an image or rich text on the
// clipboard survives a simulated copy, not only its text. Content read from another program over
// X keeps the targets that program offered, each with its bytes, and is offered back exactly so,
// by a selection owner of this program's own (not through Qt's clipboard, which would offer its
// own set of names).
class ClipboardSnapshot
{
public:
    // Every format, or only the text (plain and rich).
    enum class Scope { everything, text };

    // What a read gave: see ClipboardReadResult.
    using Result = ClipboardReadResult;

    // Reads a selection on a worker thread over an X connection of its own: each request to the
    // owner waits at most requestWaitMs, all of them together until `deadline`. Without X it reads
    // Qt's clipboard. The result is delivered to the calling thread's event loop.
    static QFuture<Result> read(QClipboard::Mode mode, Scope scope, QDeadlineTimer deadline, int requestWaitMs);
    // The blocking part of read(), for a worker thread.
    static Result readX11(X11SelectionConnection& connection, QClipboard::Mode mode, Scope scope,
                          const QDeadlineTimer& deadline, int requestWaitMs);
    // The formats of content at hand (this program's own, or another platform's clipboard).
    static ClipboardSnapshot fromMimeData(const QMimeData* data, QClipboard::Mode mode);
    // What this program holds on the selection now, when it holds it: content it offers back
    // itself, else Qt's clipboard's.
    static ClipboardSnapshot ownContent(QClipboard::Mode mode);

    // Puts the saved formats back; an empty snapshot leaves the selection without an owner. False
    // when the X server did not make us the owner. serverTime: a time of the X server the caller
    // has just heard (0: it is asked for one). passingSince: when this program's passing content
    // (markTransient) took the selection, 0 for none: a clipboard manager that asks late for the
    // marks of that content, with a time since then, is still told them.
    bool restore(quint32 serverTime = 0, quint32 passingSince = 0) const;

    [[nodiscard]] QClipboard::Mode mode() const { return m_mode; }
    [[nodiscard]] bool isEmpty() const { return m_targets.empty(); }
    // The names of the formats: X targets for content read over X, else Qt's MIME types.
    [[nodiscard]] QStringList formats() const;
    [[nodiscard]] std::optional<QByteArray> data(const QString& format) const;
    [[nodiscard]] const std::vector<ClipboardTarget>& targets() const { return m_targets; }
    // Whether the formats are X targets, offered back as they are.
    [[nodiscard]] bool isX11Content() const { return m_x11Content; }
    // Whether its owner offered several targets in one request (MULTIPLE).
    [[nodiscard]] bool offersMultiple() const { return m_offersMultiple; }
    // The text of the content, as readPasteboardText gives it (rich text made plain).
    [[nodiscard]] std::optional<QString> text() const;
    [[nodiscard]] std::unique_ptr<QMimeData> toMimeData() const;

    // As bytes and back, to be kept in a file.
    [[nodiscard]] QByteArray serialized() const;
    static std::optional<ClipboardSnapshot> deserialized(const QByteArray& bytes);

private:
    QClipboard::Mode m_mode = QClipboard::Clipboard;
    bool m_x11Content = false;
    bool m_offersMultiple = false;
    std::vector<ClipboardTarget> m_targets;
    QImage m_image; // the picture of this program's own image, so that every image format is offered again
};

struct ClipboardReadResult
{
    // ok and noOwner give a complete snapshot (an empty one without owner); timedOut and failed
    // give none: the content could not be read whole.
    SelectionReadStatus status = SelectionReadStatus::failed;
    ClipboardSnapshot snapshot;
    [[nodiscard]] bool isComplete() const
    {
        return status == SelectionReadStatus::ok || status == SelectionReadStatus::noOwner;
    }
};

// Formats that mark content as passing through, not the user's: clipboard managers (CopyQ 8 and
// later, Klipper) keep no history entry for content that offers x-kde-passwordManagerHint "secret",
// older CopyQ (Debian 12 has 6.4) none for application/x-copyq-hidden "1". The private format tells
// this program's own passing content from any other after a crash.
void markTransient(QMimeData& data);
inline constexpr char transientMarkTarget[] = "application/x-quorvelin-transient";

// The user's clipboard kept on disk while an insertion holds it, so that a crash does not lose it:
// in the user's private runtime folder (mode 0700), one file per selection (mode 0600), removed once
// it is back. A link at the folder's place or at a file's (say to a file of the user's) is never
// followed: with a link or anything else than a plain file of the user's in a file's place, that
// is left as it is (not written over, read or removed) and the selection is not kept; a warning
// says so.
namespace ClipboardKeeper {
// The folder, made when missing; empty when there is no private place to keep it.
QString folder();
// Writes the snapshot (blocking: for a worker thread). False when it could not be kept whole.
bool keep(const ClipboardSnapshot& snapshot);
void forget(QClipboard::Mode mode);
// At start: puts back what a crashed run left, on a selection that has no owner or still holds
// what that run put there (its transient content); a newer copy of anyone's is left alone. The
// files go either way. Reads off the main thread; the future ends once it is done.
QFuture<void> restoreLeftBehind();
} // namespace ClipboardKeeper
