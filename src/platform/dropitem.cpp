#include "platform/dropitem.h"

#include <QBuffer>
#include <QImage>
#include <QMimeData>
#include <QUrl>

std::optional<QByteArray> DropItem::data() const
{
    if (m_kind != Kind::data)
        return std::nullopt;
    return m_data;
}

std::optional<QString> DropItem::text() const
{
    if (m_kind != Kind::text)
        return std::nullopt;
    return m_text;
}

QJsonObject DropItem::toJson() const
{
    switch (m_kind) {
    case Kind::none:
        return {{QStringLiteral("none"), QJsonObject()}};
    case Kind::data:
        return {{QStringLiteral("data"), QJsonObject{{QStringLiteral("_0"), QString::fromLatin1(m_data.toBase64())}}}};
    case Kind::text:
        return {{QStringLiteral("text"), QJsonObject{{QStringLiteral("_0"), m_text}}}};
    }
    return {};
}

std::variant<DropItem, DropItem::DecodeError> DropItem::fromJson(const QJsonObject& object)
{
    const QString none = QStringLiteral("none"), data = QStringLiteral("data"), text = QStringLiteral("text");
    const int count = int(object.contains(none)) + int(object.contains(data)) + int(object.contains(text));
    if (count != 1)
        return DecodeError{QStringLiteral("Invalid number of keys found, expected one.")};

    const auto payload = [&](const QString& key) -> std::optional<QJsonValue> {
        const QJsonValue value = object.value(key);
        if (!value.isObject())
            return std::nullopt;
        const QJsonValue inner = value.toObject().value(QStringLiteral("_0"));
        if (!inner.isString())
            return std::nullopt;
        return inner;
    };

    if (object.contains(none)) {
        if (!object.value(none).isObject())
            return DecodeError{QStringLiteral("Expected an object under \"none\".")};
        return DropItem();
    }
    if (object.contains(data)) {
        const auto value = payload(data);
        if (!value)
            return DecodeError{QStringLiteral("Expected an object with a base64 text under \"data\".\"_0\".")};
        const auto decoded =
            QByteArray::fromBase64Encoding(value->toString().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded)
            return DecodeError{QStringLiteral("The value under \"data\".\"_0\" is not valid base64.")};
        return fromData(*decoded);
    }
    const auto value = payload(text);
    if (!value)
        return DecodeError{QStringLiteral("Expected an object with a text under \"text\".\"_0\".")};
    return fromText(value->toString());
}

DroppedContent DropItem::fromMimeData(const QMimeData* mimeData)
{
    DroppedContent dropped;
    if (!mimeData)
        return dropped;

    if (mimeData->hasUrls()) {
        const QList<QUrl> urls = mimeData->urls();
        for (const QUrl& url : urls) {
            if (url.isLocalFile())
                dropped.localFiles.append(url.toLocalFile());
        }
        if (!dropped.localFiles.isEmpty())
            return dropped;
    }
    // A file manager's text form of dropped files is their path: only real text counts as text.
    if (mimeData->hasFormat(QStringLiteral("text/plain"))) {
        dropped.item = fromText(mimeData->text());
        return dropped;
    }
    if (mimeData->hasUrls()) {
        QStringList links;
        for (const QUrl& url : mimeData->urls())
            links.append(url.toString());
        dropped.item = fromText(links.join(QLatin1Char('\n')));
        return dropped;
    }
    for (const QString& format : mimeData->formats()) {
        if (format.startsWith(QStringLiteral("image/"))) {
            const QByteArray bytes = mimeData->data(format);
            if (!bytes.isEmpty()) {
                dropped.item = fromData(bytes);
                return dropped;
            }
        }
    }
    if (mimeData->hasImage()) {
        // An image handed over in memory only: give it as PNG bytes.
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        if (qvariant_cast<QImage>(mimeData->imageData()).save(&buffer, "PNG")) {
            dropped.item = fromData(png);
            return dropped;
        }
    }
    for (const QString& format : mimeData->formats()) {
        const QByteArray bytes = mimeData->data(format);
        if (!bytes.isEmpty()) {
            dropped.item = fromData(bytes);
            return dropped;
        }
    }
    return dropped;
}
