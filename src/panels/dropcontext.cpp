/*
 * Turns dropped files, dropped text or dropped image data into a run context asynchronously. Each
 * entry point starts a shared QPromise, does file and image work on QtConcurrent worker threads,
 * continues on the main thread, and finishes the promise with one ContextOutcome: a context, a
 * problem message, or neither. An image goes through the optional text recognizer; when that gives
 * no text, the file path falls back to the first text file. runWithDrop applies the outcome to a
 * ViewModel, and DropTarget filters drag events so that only usable copy drops are accepted and
 * emitted.
 */
#include "panels/dropcontext.h"

#include "panels/panelslog.h"

#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QLocale>
#include <QMimeData>
#include <QPromise>
#include <QStringDecoder>
#include <QTimer>
#include <QUrl>
#include <QWidget>
#include <QtConcurrent>

#include <memory>

namespace {

using Promise = std::shared_ptr<QPromise<ContextOutcome>>;

// A shared pointer lets several continuations hold the same promise; starting it makes its future
// report that it is running.
Promise startPromise()
{
    auto promise = std::make_shared<QPromise<ContextOutcome>>();
    promise->start();
    return promise;
}

void finish(const Promise& promise, const ContextOutcome& outcome)
{
    // Each path through the entry points below ends in exactly one call to this, which adds the
    // single result and completes the future.
    promise->addResult(outcome);
    promise->finish();
}

// Continuations run on the main thread, where the panels live.
QObject* mainThread()
{
    return QCoreApplication::instance();
}

QString sizeText()
{
    // The limit is shown with no decimals in traditional binary units; both too-large messages use
    // it.
    return QLocale().formattedDataSize(DropContext::maximumTextBytes, 0, QLocale::DataSizeTraditionalFormat);
}

std::optional<QString> firstWithExtension(const QStringList& paths, const QStringList& extensions)
{
    // The first path in drop order wins; its suffix is lower-cased, so "Photo.PNG" matches "png".
    for (const QString& path : paths) {
        if (extensions.contains(QFileInfo(path).suffix().toLower()))
            return path;
    }
    return std::nullopt;
}

// Worker thread. A device, a pipe or a folder is never opened: reading one could block forever.
std::optional<QImage> loadImageFile(const QString& path)
{
    if (!QFileInfo(path).isFile())
        return std::nullopt;
    QImageReader reader(path);
    // Orientation metadata is applied, so a rotated photo is read upright.
    reader.setAutoTransform(true);
    QImage image = reader.read();
    if (image.isNull())
        return std::nullopt;
    return image;
}

std::optional<QImage> loadImageData(const QByteArray& data)
{
    // The format is guessed from the bytes themselves, since dropped data carries no file name.
    QImage image = QImage::fromData(data);
    if (image.isNull())
        return std::nullopt;
    return image;
}

QString decodeText(const QByteArray& bytes)
{
    // A byte order mark decides; otherwise UTF-8, and bytes that are not UTF-8 are read as Latin-1
    // rather than turned into replacement characters.
    if (const std::optional<QStringConverter::Encoding> marked = QStringConverter::encodingForData(bytes)) {
        QStringDecoder decoder(*marked);
        return decoder.decode(bytes);
    }
    // A stateless decode of the whole buffer sets hasError on any invalid sequence; the Latin-1
    // fallback then maps every byte to one character.
    QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    const QString text = utf8.decode(bytes);
    if (!utf8.hasError())
        return text;
    return QString::fromLatin1(bytes);
}

ContextOutcome readTextFile(const QString& path)
{
    const QFileInfo info(path);
    // A path that is not a regular file, or one that cannot be opened or read, gives an empty
    // outcome: no context and no message.
    if (!info.isFile())
        return {};
    const QString tooLarge = QCoreApplication::translate("DropContext", "“%1” is larger than %2 and was not read.")
                                 .arg(info.fileName(), sizeText());
    // The size is checked before opening, so an oversized file is never read at all.
    if (info.size() > DropContext::maximumTextBytes)
        return {std::nullopt, tooLarge};
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // Reading at most one byte past the limit is enough to tell that the file is over it, without
    // reading the rest.
    const QByteArray bytes = file.read(DropContext::maximumTextBytes + 1);
    if (bytes.size() > DropContext::maximumTextBytes)
        return {std::nullopt, tooLarge}; // it grew since it was measured
    if (file.error() != QFileDevice::NoError)
        return {};
    return {ViewModel::Context{std::nullopt, decodeText(bytes), std::nullopt}, std::nullopt};
}

// The image's text, then `done` with the context on the main thread; without text, `otherwise`.
void recognizeInto(const QImage& image, const TextRecognizer& recognize, const Promise& promise,
                   const std::function<void()>& otherwise)
{
    // Having no recognizer is handled the same way as an image with no text.
    if (!recognize) {
        otherwise();
        return;
    }
    // The image is captured as well, so the context carries both the recognized text and the
    // picture; empty text counts as none.
    recognize(image).then(mainThread(), [promise, image, otherwise](std::optional<QString> text) {
        if (text && !text->isEmpty()) {
            finish(promise, {ViewModel::Context{std::nullopt, *text, image}, std::nullopt});
            return;
        }
        otherwise();
    });
}

} // namespace

namespace DropContext {

const QStringList& imageExtensions()
{
    // Lower-case only, because firstWithExtension lower-cases the suffix before comparing.
    static const QStringList list{QStringLiteral("jpg"), QStringLiteral("png"), QStringLiteral("jpeg")};
    return list;
}

const QStringList& textExtensions()
{
    static const QStringList list{QStringLiteral("txt"), QStringLiteral("md"), QStringLiteral("markdown")};
    return list;
}

bool canUse(const QMimeData* mimeData)
{
    if (!mimeData)
        return false;
    // Local files decide alone: the drag is usable only if one of them has an image or text
    // extension, so a .pdf plus a web link is refused. URLs that are all non-local make the drag
    // usable.
    if (mimeData->hasUrls()) {
        QStringList files;
        bool links = false;
        for (const QUrl& url : mimeData->urls()) {
            if (url.isLocalFile())
                files.append(url.toLocalFile());
            else
                links = true;
        }
        // Local files go the road of opened files, whatever else the drag carries.
        if (!files.isEmpty())
            return firstWithExtension(files, imageExtensions()) || firstWithExtension(files, textExtensions());
        if (links)
            return true;
    }
    // Failing URLs, plain text, an image, or any "image/" format makes the drag usable.
    if (mimeData->hasFormat(QStringLiteral("text/plain")) || mimeData->hasImage())
        return true;
    const QStringList formats = mimeData->formats();
    return std::any_of(formats.cbegin(), formats.cend(),
                       [](const QString& format) { return format.startsWith(QLatin1String("image/")); });
}

} // namespace DropContext

QFuture<ContextOutcome> contextFromFiles(const QStringList& paths, const TextRecognizer& recognize)
{
    const Promise promise = startPromise();
    QFuture<ContextOutcome> future = promise->future();
    // Both paths are picked up front: the image is tried first, and the text file is the fallback.
    const std::optional<QString> imagePath = firstWithExtension(paths, DropContext::imageExtensions());
    const std::optional<QString> textPath = firstWithExtension(paths, DropContext::textExtensions());

    // readText is called from three places: when there is no image, when the image fails to load,
    // and when recognition finds no text. Without a text file it finishes with an empty outcome.
    const auto readText = [promise, textPath] {
        if (!textPath) {
            finish(promise, {});
            return;
        }
        // The file is read on a worker thread, and the promise is finished on the main thread.
        QtConcurrent::run(readTextFile, *textPath).then(mainThread(), [promise](const ContextOutcome& outcome) {
            if (outcome.problem)
                qCInfo(lcPanels) << "An opened text file was over the size limit";
            finish(promise, outcome);
        });
    };
    if (!imagePath) {
        readText();
        return future;
    }
    QtConcurrent::run(loadImageFile, *imagePath)
        .then(mainThread(), [promise, recognizer = recognize, readText](const std::optional<QImage>& image) {
            if (!image) {
                readText(); // not an image after all: the text files are next
                return;
            }
            recognizeInto(*image, recognizer, promise, readText);
        });
    return future;
}

QFuture<ContextOutcome> contextFromDropItems(const QList<DropItem>& items, const TextRecognizer& recognize)
{
    const Promise promise = startPromise();
    QFuture<ContextOutcome> future = promise->future();
    // Only the first item is used; an empty list is handled as a default-constructed DropItem.
    const DropItem first = items.isEmpty() ? DropItem() : items.first();
    switch (first.kind()) {
    case DropItem::Kind::text: {
        const QString text = first.text().value_or(QString());
        // Delivered on a later turn, like every other outcome.
        QTimer::singleShot(0, mainThread(), [promise, text] {
            // Text over the limit gives a problem message and no context.
            if (text.size() > DropContext::maximumTextBytes) {
                finish(promise,
                       {std::nullopt, QCoreApplication::translate(
                                          "DropContext", "The dropped text is larger than %1 and was not used.")
                                          .arg(sizeText())});
                return;
            }
            finish(promise, {ViewModel::Context{std::nullopt, text, std::nullopt}, std::nullopt});
        });
        break;
    }
    case DropItem::Kind::data: {
        // Missing data becomes an empty byte array, which decodes to no image and so to an empty
        // outcome.
        QtConcurrent::run(loadImageData, first.data().value_or(QByteArray()))
            .then(mainThread(), [promise, recognizer = recognize](const std::optional<QImage>& image) {
                if (!image) {
                    finish(promise, {});
                    return;
                }
                // Unlike files, image data with no recognized text has no fallback and finishes
                // empty.
                recognizeInto(*image, recognizer, promise, [promise] { finish(promise, {}); });
            });
        break;
    }
    case DropItem::Kind::none:
        // Deferred like the text case, so that callers always get the result on a later turn,
        // never during this call.
        QTimer::singleShot(0, mainThread(), [promise] { finish(promise, {}); });
        break;
    }
    return future;
}

QFuture<ContextOutcome> contextFromDrop(const DroppedContent& dropped, const TextRecognizer& recognize)
{
    // Local files take precedence over the item the drag also carries.
    if (!dropped.localFiles.isEmpty())
        return contextFromFiles(dropped.localFiles, recognize);
    return contextFromDropItems({dropped.item}, recognize);
}

void applyContext(ViewModel& viewModel, const ContextOutcome& outcome, bool run)
{
    // An outcome without a context leaves the ViewModel untouched; its problem only goes back to
    // the caller.
    if (outcome.context)
        viewModel.setContext(outcome.context, run);
}

QFuture<ContextOutcome> runWithDroppedItems(ViewModel& viewModel, const QList<DropItem>& items, bool run,
                                            const TextRecognizer& recognize)
{
    // The continuation runs in the ViewModel's thread, then passes the outcome on unchanged so the
    // caller can still report a problem.
    return contextFromDropItems(items, recognize).then(&viewModel, [&viewModel, run](const ContextOutcome& outcome) {
        applyContext(viewModel, outcome, run);
        return outcome;
    });
}

QFuture<ContextOutcome> runWithDrop(ViewModel& viewModel, const DroppedContent& dropped, bool run,
                                    const TextRecognizer& recognize)
{
    return contextFromDrop(dropped, recognize).then(&viewModel, [&viewModel, run](const ContextOutcome& outcome) {
        applyContext(viewModel, outcome, run);
        return outcome;
    });
}

// ---- drop destination

DropTarget::DropTarget(QWidget* target) : QObject(target)
{
    // The widget must accept drops before any drag events reach it; the filter then handles them
    // in its place.
    target->setAcceptDrops(true);
    target->installEventFilter(this);
}

bool DropTarget::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        auto* drag = static_cast<QDropEvent*>(event);
        // Both enter and move are checked, and only a copy of content that canUse accepts is
        // allowed; the cursor then shows a copy.
        if ((drag->possibleActions() & Qt::CopyAction) && DropContext::canUse(drag->mimeData())) {
            drag->setDropAction(Qt::CopyAction);
            drag->accept();
        } else {
            drag->ignore();
        }
        // Drag events are consumed whether they are accepted or ignored, so the widget's own
        // handlers never see them.
        return true;
    }
    case QEvent::Drop: {
        auto* drop = static_cast<QDropEvent*>(event);
        // The same checks are made again at drop time, since the drag's actions or data may differ
        // from what the last move saw.
        if (!(drop->possibleActions() & Qt::CopyAction) || !DropContext::canUse(drop->mimeData())) {
            drop->ignore();
            return true;
        }
        drop->setDropAction(Qt::CopyAction);
        drop->accept();
        // The content is taken out of the mime data before the signal, because the drop event and
        // its data last only while this handler runs.
        const DroppedContent content = DropItem::fromMimeData(drop->mimeData());
        qCDebug(lcPanels) << "Drop of" << content.localFiles.size() << "files, item kind" << int(content.item.kind());
        Q_EMIT dropped(content);
        return true;
    }
    default:
        // Any event other than a drag or a drop passes through unchanged.
        return QObject::eventFilter(watched, event);
    }
}
