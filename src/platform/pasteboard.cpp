#include "platform/pasteboard.h"

#include "store/sharedinstance.h"

#include <QBuffer>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QTextDocumentFragment>

namespace {

QClipboard* clipboard()
{
    return QGuiApplication::clipboard();
}

// Conversions Qt derives from other formats, and the X protocol's own targets: copying them
// back as raw bytes would offer broken data.
bool isDerivedFormat(const QString& format)
{
    static const QStringList derived{QStringLiteral("application/x-qt-image"),
                                     QStringLiteral("TARGETS"),
                                     QStringLiteral("MULTIPLE"),
                                     QStringLiteral("TIMESTAMP"),
                                     QStringLiteral("SAVE_TARGETS"),
                                     QStringLiteral("DELETE"),
                                     QStringLiteral("INSERT_SELECTION"),
                                     QStringLiteral("INSERT_PROPERTY")};
    return derived.contains(format);
}

} // namespace

std::optional<QString> readPasteboardText(const QMimeData* data)
{
    if (!data)
        return std::nullopt;
    if (data->hasFormat(QStringLiteral("text/plain")))
        return data->text();
    if (data->hasHtml())
        return QTextDocumentFragment::fromHtml(data->html()).toPlainText();
    return std::nullopt;
}

std::optional<QString> readPasteboardText(QClipboard::Mode mode)
{
    return readPasteboardText(clipboard()->mimeData(mode));
}

void writePasteboardText(const QString& text)
{
    auto* data = new QMimeData; // the clipboard takes ownership
    data->setText(text);
    clipboard()->setMimeData(data, QClipboard::Clipboard);
}

ClipboardSnapshot ClipboardSnapshot::take(QClipboard::Mode mode)
{
    ClipboardSnapshot snapshot;
    snapshot.m_mode = mode;
    const QMimeData* data = clipboard()->mimeData(mode);
    if (!data)
        return snapshot;
    bool hasImageBytes = false;
    for (const QString& format : data->formats()) {
        if (isDerivedFormat(format))
            continue;
        snapshot.m_formats.emplace_back(format, data->data(format));
        hasImageBytes = hasImageBytes || format.startsWith(QStringLiteral("image/"));
    }
    // An image this program put there in memory only has no bytes of its own to copy.
    if (!hasImageBytes && data->hasImage()) {
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        if (qvariant_cast<QImage>(data->imageData()).save(&buffer, "PNG"))
            snapshot.m_formats.emplace_back(QStringLiteral("image/png"), png);
    }
    return snapshot;
}

void ClipboardSnapshot::restore() const
{
    if (m_formats.empty()) {
        clipboard()->clear(m_mode);
        return;
    }
    auto* data = new QMimeData; // the clipboard takes ownership
    for (const auto& [format, bytes] : m_formats)
        data->setData(format, bytes);
    clipboard()->setMimeData(data, m_mode);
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

SelectionOwnership::SelectionOwnership(QObject* parent) : QObject(parent)
{
    connect(clipboard(), &QClipboard::changed, this, [this](QClipboard::Mode mode) {
        if (mode != QClipboard::Clipboard && mode != QClipboard::Selection)
            return;
        if (clipboard()->ownsClipboard() && mode == QClipboard::Clipboard)
            return;
        if (clipboard()->ownsSelection() && mode == QClipboard::Selection)
            return;
        // A clipboard left without an owner (cleared, or its program ended) is no copy. PRIMARY is
        // not asked: it changes with every selection anywhere, and a capture reads it anyway.
        if (mode == QClipboard::Clipboard) {
            const QMimeData* data = clipboard()->mimeData(mode);
            if (!data || data->formats().isEmpty())
                return;
        }
        ++(mode == QClipboard::Clipboard ? m_clipboardChanges : m_selectionChanges);
        Q_EMIT ownerChanged(mode);
    });
}

SelectionOwnership& SelectionOwnership::shared()
{
    return SharedInstance<SelectionOwnership>::get();
}

quint64 SelectionOwnership::changeCount(QClipboard::Mode mode) const
{
    return mode == QClipboard::Selection ? m_selectionChanges : m_clipboardChanges;
}
