#include "platform/pasteboard.h"

#include "platform/platformlog.h"

#include <QGuiApplication>
#include <QMimeData>
#include <QStringDecoder>
#include <QTextDocumentFragment>
#include <QtConcurrent>

#include <algorithm>
#include <cstdlib>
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

// The X protocol's own targets and X resources (meaningless in another program's hands), and
// Qt's private image format: none of them is content to copy back as bytes.
bool isProtocolTarget(const QByteArray& target)
{
    static const QList<QByteArray> protocol{
        "TARGETS", "MULTIPLE", "TIMESTAMP", "SAVE_TARGETS", "DELETE",     "INSERT_SELECTION", "INSERT_PROPERTY",
        "PIXMAP",  "BITMAP",   "DRAWABLE",  "COLORMAP",     "FOREGROUND", "BACKGROUND",       "application/x-qt-image"};
    return target.isEmpty() || protocol.contains(target);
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

// Leaves a selection without an owner, whoever owns it now: Qt clears only what it owns itself.
void dropSelectionOwner(QClipboard::Mode mode)
{
    clipboard()->clear(mode);
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
    if (!connection)
        return;
    xcb_atom_t atom = XCB_ATOM_PRIMARY;
    if (mode == QClipboard::Clipboard) {
        xcb_intern_atom_reply_t* reply =
            xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, 9, "CLIPBOARD"), nullptr);
        if (!reply)
            return;
        atom = reply->atom;
        std::free(reply);
    }
    xcb_set_selection_owner(connection, XCB_NONE, atom, XCB_CURRENT_TIME);
    xcb_flush(connection);
}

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

void Pasteboard::writeText(const QString& text)
{
    writePasteboardText(text, QClipboard::Clipboard);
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
    if (!connection.isConnected())
        return result;
    const X11Selection selection = x11Selection(mode);
    const auto targets = connection.targets(selection, requestDeadline(deadline, requestWaitMs), result.status);
    if (!targets)
        return result;

    // What to ask for: one form of the plain text, the rich text, one image form where PNG is among
    // them (the owner makes the others from the same picture, and so will we), everything else.
    QList<QByteArray> wanted;
    // MIME names are compared without case ("text/plain;charset=UTF-8" is the same form).
    const TextForm* textForm = nullptr;
    for (const TextForm& form : textForms) {
        const auto offered = std::find_if(targets->cbegin(), targets->cend(), [&form](const QByteArray& target) {
            return target.compare(form.target, Qt::CaseInsensitive) == 0;
        });
        if (offered != targets->cend()) {
            wanted.append(*offered);
            textForm = &form;
            break;
        }
    }
    const bool hasPng = targets->contains(pngFormat.toLatin1());
    for (const QByteArray& target : *targets) {
        if (isPlainTextTarget(target) || isProtocolTarget(target) || wanted.contains(target))
            continue;
        if (scope == Scope::text && target != "text/html")
            continue;
        if (hasPng && target.startsWith("image/") && target != "image/png")
            continue;
        wanted.append(target);
    }

    qsizetype total = 0;
    for (const QByteArray& target : std::as_const(wanted)) {
        const SelectionReply reply = connection.convert(selection, target, requestDeadline(deadline, requestWaitMs));
        if (reply.status != SelectionReadStatus::ok) {
            // An owner that went away meanwhile has changed the content: not a snapshot either.
            result.status = reply.status == SelectionReadStatus::noOwner ? SelectionReadStatus::failed : reply.status;
            result.snapshot.m_formats.clear();
            return result;
        }
        if (!reply.offered)
            continue;
        total += reply.data.size();
        if (total > X11SelectionConnection::maxSelectionBytes) {
            result.status = SelectionReadStatus::failed;
            result.snapshot.m_formats.clear();
            return result;
        }
        if (textForm && target == wanted.first()) {
            const QString text = textForm->latin1 ? QString::fromLatin1(reply.data) : QString::fromUtf8(reply.data);
            result.snapshot.m_formats.emplace_back(plainTextFormat, text.toUtf8());
        } else if (target == "text/html") {
            result.snapshot.m_formats.emplace_back(htmlFormat, htmlAsUtf8(reply.data));
        } else {
            if (target == "image/png")
                result.snapshot.m_image = QImage::fromData(reply.data, "PNG");
            result.snapshot.m_formats.emplace_back(QString::fromLatin1(target), reply.data);
        }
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
        if (isProtocolTarget(format.toLatin1()))
            continue;
        snapshot.m_formats.emplace_back(format, data->data(format));
        hasImageBytes = hasImageBytes || format.startsWith(QStringLiteral("image/"));
    }
    if (data->hasImage())
        snapshot.m_image = qvariant_cast<QImage>(data->imageData());
    // An image held in memory only has no bytes of its own to copy.
    if (!hasImageBytes && !snapshot.m_image.isNull())
        snapshot.m_formats.emplace_back(pngFormat, QByteArray());
    return snapshot;
}

std::unique_ptr<QMimeData> ClipboardSnapshot::toMimeData() const
{
    auto data = std::make_unique<QMimeData>();
    for (const auto& [format, bytes] : m_formats) {
        if (format == plainTextFormat)
            data->setText(QString::fromUtf8(bytes));
        else if (!bytes.isEmpty() || format != pngFormat)
            data->setData(format, bytes);
    }
    if (!m_image.isNull())
        data->setImageData(m_image);
    return data;
}

void ClipboardSnapshot::restore() const
{
    if (m_formats.empty()) {
        dropSelectionOwner(m_mode);
        return;
    }
    clipboard()->setMimeData(toMimeData().release(), m_mode); // the clipboard takes ownership
}

QStringList ClipboardSnapshot::formats() const
{
    QStringList list;
    for (const auto& entry : m_formats)
        list.append(entry.first);
    return list;
}

std::optional<QByteArray> ClipboardSnapshot::data(const QString& format) const
{
    for (const auto& [name, bytes] : m_formats) {
        if (name == format)
            return bytes;
    }
    return std::nullopt;
}

std::optional<QString> ClipboardSnapshot::text() const
{
    if (m_formats.empty())
        return std::nullopt;
    return readPasteboardText(toMimeData().get());
}
