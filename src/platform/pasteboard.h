#pragma once

#include "platform/clipboardaccess.h"
#include "platform/selectionownership.h"
#include "platform/x11selection.h"

#include <QByteArray>
#include <QClipboard>
#include <QDeadlineTimer>
#include <QFuture>
#include <QImage>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

class QMimeData;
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

// The desktop's clipboard (the CLIPBOARD selection) through Qt's, on the main thread, for what
// the panels and the shell copy and paste: readPasteboardText and writePasteboardText.
class Pasteboard final : public ClipboardAccess
{
public:
    [[nodiscard]] std::optional<QString> readText() const override;
    void writeText(const QString& text) override;
};

// Every format on a clipboard at one moment, to be put back later: an image or rich text on the
// clipboard survives a simulated copy, not only its text.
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

    // Puts the saved formats back; an empty snapshot leaves the selection without an owner.
    void restore() const;

    [[nodiscard]] bool isEmpty() const { return m_formats.empty(); }
    [[nodiscard]] QStringList formats() const;
    [[nodiscard]] std::optional<QByteArray> data(const QString& format) const;
    // The text of the content, as readPasteboardText gives it (rich text made plain).
    [[nodiscard]] std::optional<QString> text() const;
    [[nodiscard]] std::unique_ptr<QMimeData> toMimeData() const;

private:
    QClipboard::Mode m_mode = QClipboard::Clipboard;
    std::vector<std::pair<QString, QByteArray>> m_formats;
    QImage m_image; // the picture of an image format, so that every image format is offered again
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
