#pragma once

#include "app/viewmodel.h"
#include "platform/dropitem.h"
#include "platform/selectioncapture.h" // TextRecognizer
#include "store/entities.h"            // completes the types viewmodel.h holds by QPointer

#include <QFuture>
#include <QImage>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QMimeData;
class QWidget;

// Contexts made from content that comes from outside a panel: files opened with the program
// (or dropped from a file manager, which takes the same road), and items dropped on a run
// panel. An image always brings its recognised text, read by the TextRecognizer the caller
// hands in; one without text (or without a recognizer) gives no context.
//
// Every operation finishes its future exactly once, on the main thread, with the outcome; the
// file and image reads run on worker threads. Only regular files are read, text up to
// maximumTextBytes: a larger file (or dropped text) gives no context and a problem to tell.

// What came of one file opening or drop.
struct ContextOutcome
{
    std::optional<ViewModel::Context> context;
    // Why nothing was taken, in words for the user; absent when there is nothing to tell (an
    // unusable drop, an image without text, an unreadable file, an extension not taken).
    std::optional<QString> problem;
};

namespace DropContext {

// The largest text taken from a file or a drop: 4 MiB (of a file's bytes, of a text's characters).
inline constexpr qint64 maximumTextBytes = 4 * 1024 * 1024;

// Compared with a file name's extension in lower case.
const QStringList& imageExtensions(); // "jpg", "png", "jpeg"
const QStringList& textExtensions();  // "txt", "md", "markdown"

// Whether a drop offering `mimeData` can give a context on any road: text, an image, a link,
// or a local file with an image or text extension. Drags of anything else are refused.
[[nodiscard]] bool canUse(const QMimeData* mimeData);

} // namespace DropContext

// Of the files, the first image that loads and holds text (image and text together); failing
// that, the first text file, read whole. Only the first file of each kind is ever tried.
QFuture<ContextOutcome> contextFromFiles(const QStringList& paths, const TextRecognizer& recognize);

// Of the items only the first counts: text as it is (an empty one included); data that loads
// as an image holding text; nothing else.
QFuture<ContextOutcome> contextFromDropItems(const QList<DropItem>& items, const TextRecognizer& recognize);

// What a drop delivered: its local files as opened files, else its item.
QFuture<ContextOutcome> contextFromDrop(const DroppedContent& dropped, const TextRecognizer& recognize);

// Takes the outcome's context on `viewModel` (and runs it when asked); without a context the
// view model stays as it was.
void applyContext(ViewModel& viewModel, const ContextOutcome& outcome, bool run);

// The context of the items (recognised once), then applyContext. The future gives the outcome,
// so the caller can tell the problem or mirror the context; it is cancelled if `viewModel` goes.
QFuture<ContextOutcome> runWithDroppedItems(ViewModel& viewModel, const QList<DropItem>& items, bool run,
                                            const TextRecognizer& recognize);
QFuture<ContextOutcome> runWithDrop(ViewModel& viewModel, const DroppedContent& dropped, bool run,
                                    const TextRecognizer& recognize);

// Makes a widget a drop destination for run contexts: a drag is accepted only as a copy (a move
// would let the source delete the user's text) and only when DropContext::canUse() says some
// road can use it. Each drop is reported once with what it delivered.
class DropTarget : public QObject
{
    Q_OBJECT
public:
    // Watches `target` (and belongs to it).
    explicit DropTarget(QWidget* target);

Q_SIGNALS:
    void dropped(const DroppedContent& content);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

Q_DECLARE_METATYPE(DroppedContent)
