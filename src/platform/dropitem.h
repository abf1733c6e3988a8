#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>
#include <variant>

class QMimeData;
struct DroppedContent;

// Content dropped on a run panel or handed over to one: text, raw data (an image, say) or nothing usable.
class DropItem
{
public:
    enum class Kind { none, data, text };

    DropItem() = default;
    static DropItem fromData(QByteArray data) { return DropItem(Kind::data, std::move(data), {}); }
    static DropItem fromText(QString text) { return DropItem(Kind::text, {}, std::move(text)); }

    [[nodiscard]] Kind kind() const { return m_kind; }
    // The payload of a data item, none for the other kinds.
    [[nodiscard]] std::optional<QByteArray> data() const;
    // The payload of a text item, none for the other kinds.
    [[nodiscard]] std::optional<QString> text() const;

    // {"none":{}}, {"data":{"_0":"<base64>"}}, {"text":{"_0":"..."}}
    [[nodiscard]] QJsonObject toJson() const;

    struct DecodeError
    {
        QString text;
    };
    // Exactly one of the keys "none", "data" and "text" must be present; other keys are ignored.
    static std::variant<DropItem, DecodeError> fromJson(const QJsonObject& object);

    // What a drop delivers, text offered before raw data.
    static DroppedContent fromMimeData(const QMimeData* mimeData);

    friend bool operator==(const DropItem&, const DropItem&) = default;

private:
    DropItem(Kind kind, QByteArray data, QString text) : m_kind(kind), m_data(std::move(data)), m_text(std::move(text))
    {}

    Kind m_kind = Kind::none;
    QByteArray m_data;
    QString m_text;
};

// The local files a file manager dropped (they are opened like files given to the application, not
// read as their path), otherwise one item.
struct DroppedContent
{
    QStringList localFiles;
    DropItem item;
};
