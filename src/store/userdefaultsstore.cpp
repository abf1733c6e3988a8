/*
 * Turns typed settings into their stored form and back. The caseName functions, with encodeCase
 * and decodeCase, give each enumeration value a one-key object form. The DefaultsJson
 * specializations encode or decode strings, string lists, the two enumerations and provider
 * configurations, and return std::nullopt whenever the JSON has another shape. jsonBytes and
 * jsonValueFromBytes carry one JSON value as bytes, even a bare scalar. The plainValue
 * specializations read a stored QVariant as a plain type and accept only stored kinds that fit it.
 */
#include "store/userdefaultsstore.h"

#include "store/sharedinstance.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

QString caseName(OneKeyTrigger trigger)
{
    switch (trigger) {
    case OneKeyTrigger::command:
        return QStringLiteral("command");
    case OneKeyTrigger::control:
        return QStringLiteral("control");
    case OneKeyTrigger::option:
        return QStringLiteral("option");
    case OneKeyTrigger::rightCommand:
        return QStringLiteral("rightCommand");
    case OneKeyTrigger::rightOption:
        return QStringLiteral("rightOption");
    case OneKeyTrigger::rightControl:
        return QStringLiteral("rightControl");
    }
    // This is reached only for a value outside the enumerators, which gives an empty name.
    return {};
}

QString caseName(Appearance appearance)
{
    switch (appearance) {
    case Appearance::light:
        return QStringLiteral("light");
    case Appearance::dark:
        return QStringLiteral("dark");
    case Appearance::automatic:
        // The automatic case is stored under the shorter name "auto".
        return QStringLiteral("auto");
    }
    return {};
}

namespace {

// {"case":{}}: exactly one key that names a case (other keys do not count), holding an object.
template <typename E, std::size_t N> std::optional<E> decodeCase(const QJsonValue& value, const std::array<E, N>& cases)
{
    // Every known case name is looked up as a key and the matches are counted. For example,
    // {"dark":{},"x":1} gives dark, because other keys do not count. {"dark":true} fails at once
    // because the case does not hold an object.
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    std::optional<E> found;
    int count = 0;
    for (E candidate : cases) {
        const auto it = object.constFind(caseName(candidate));
        if (it == object.constEnd())
            continue;
        ++count;
        if (!it->isObject())
            return std::nullopt;
        found = candidate;
    }
    // No case key, or two such as {"dark":{},"light":{}}, gives std::nullopt.
    if (count != 1)
        return std::nullopt;
    return found;
}

QJsonValue encodeCase(const QString& name)
{
    // For example, "rightOption" becomes {"rightOption":{}}.
    return QJsonObject{{name, QJsonObject()}};
}

} // namespace

std::optional<QString> DefaultsJson<QString>::decode(const QJsonValue& value)
{
    // Numbers and other kinds are not turned into text; they are refused.
    if (!value.isString())
        return std::nullopt;
    return value.toString();
}

QJsonValue DefaultsJson<QStringList>::encode(const QStringList& value)
{
    return QJsonArray::fromStringList(value);
}

std::optional<QStringList> DefaultsJson<QStringList>::decode(const QJsonValue& value)
{
    // One non-string item rejects the whole list, while an empty array gives an empty list.
    if (!value.isArray())
        return std::nullopt;
    QStringList list;
    for (const QJsonValue& item : value.toArray()) {
        if (!item.isString())
            return std::nullopt;
        list.append(item.toString());
    }
    return list;
}

QJsonValue DefaultsJson<OneKeyTrigger>::encode(OneKeyTrigger value)
{
    return encodeCase(caseName(value));
}

std::optional<OneKeyTrigger> DefaultsJson<OneKeyTrigger>::decode(const QJsonValue& value)
{
    return decodeCase(value, allOneKeyTriggers);
}

QJsonValue DefaultsJson<Appearance>::encode(Appearance value)
{
    return encodeCase(caseName(value));
}

std::optional<Appearance> DefaultsJson<Appearance>::decode(const QJsonValue& value)
{
    return decodeCase(value, allAppearances);
}

std::optional<AIProviderConfiguration> DefaultsJson<AIProviderConfiguration>::decode(const QJsonValue& value)
{
    // Only the object check happens here; whether the object's contents make a configuration is
    // left to AIProviderConfiguration::fromJson.
    if (!value.isObject())
        return std::nullopt;
    return AIProviderConfiguration::fromJson(value.toObject());
}

QByteArray jsonBytes(const QJsonValue& value)
{
    // QJsonDocument only writes arrays and objects: write the value inside an array and strip it.
    const QByteArray wrapped = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    // Compact output has no spaces or line break, so the first and last bytes are the brackets.
    // For example, the string a is written as ["a"], and this keeps "a" with its quotes.
    return wrapped.mid(1, wrapped.size() - 2);
}

std::optional<QJsonValue> jsonValueFromBytes(const QByteArray& data)
{
    QJsonParseError error{};
    // The brackets let a bare scalar such as 42 parse. The size check refuses input like 1,2,
    // which would parse as two items, and empty data, which parses as an empty array.
    const QJsonDocument document = QJsonDocument::fromJson('[' + data + ']', &error);
    if (error.error != QJsonParseError::NoError || !document.isArray() || document.array().size() != 1)
        return std::nullopt;
    return document.array().first();
}

UserDefaultsStore& UserDefaultsStore::shared()
{
    // A call when no store is registered ends the program.
    return SharedInstance<UserDefaultsStore>::get();
}

template <> std::optional<bool> UserDefaultsStore::plainValue<bool>(const QVariant& stored)
{
    if (stored.metaType().id() == QMetaType::Bool)
        return stored.toBool();
    // A Boolean stored as the integer 0 or 1 also reads: 1 gives true, and 2 gives std::nullopt.
    if (stored.metaType().id() == QMetaType::LongLong && (stored.toLongLong() == 0 || stored.toLongLong() == 1))
        return stored.toLongLong() == 1;
    return std::nullopt;
}

template <> std::optional<float> UserDefaultsStore::plainValue<float>(const QVariant& stored)
{
    // Any numeric stored kind converts, so a double or a large integer may lose precision as a
    // float.
    switch (stored.metaType().id()) {
    case QMetaType::Float:
    case QMetaType::Double:
    case QMetaType::LongLong:
        return stored.toFloat();
    default:
        return std::nullopt;
    }
}

template <> std::optional<double> UserDefaultsStore::plainValue<double>(const QVariant& stored)
{
    switch (stored.metaType().id()) {
    case QMetaType::Float:
    case QMetaType::Double:
    case QMetaType::LongLong:
        return stored.toDouble();
    default:
        return std::nullopt;
    }
}

template <> std::optional<qint64> UserDefaultsStore::plainValue<qint64>(const QVariant& stored)
{
    // Only a stored integer reads; a stored double is refused rather than truncated.
    if (stored.metaType().id() == QMetaType::LongLong)
        return stored.toLongLong();
    return std::nullopt;
}

template <> std::optional<QString> UserDefaultsStore::plainValue<QString>(const QVariant& stored)
{
    if (stored.metaType().id() == QMetaType::QString)
        return stored.toString();
    return std::nullopt;
}

template <> std::optional<QDateTime> UserDefaultsStore::plainValue<QDateTime>(const QVariant& stored)
{
    if (stored.metaType().id() == QMetaType::QDateTime)
        return stored.toDateTime();
    return std::nullopt;
}

template <> std::optional<QByteArray> UserDefaultsStore::plainValue<QByteArray>(const QVariant& stored)
{
    if (stored.metaType().id() == QMetaType::QByteArray)
        return stored.toByteArray();
    return std::nullopt;
}

// clang-format off
const DefaultsKey<std::optional<QString>> DefaultsKeys::lastUsedCommandID{QStringLiteral("lastUsedCommandID"), std::nullopt};
// Each entry pairs a key name with its default; the optional keys start as std::nullopt.
const DefaultsKey<std::optional<QString>> DefaultsKeys::lastUsedVisionModel{QStringLiteral("lastUsedVisionModel"), std::nullopt};
const DefaultsKey<bool> DefaultsKeys::shouldHideDockIcon{QStringLiteral("shouldHideDockIcon"), false};
const DefaultsKey<bool> DefaultsKeys::autoSaveQuickCommand{QStringLiteral("autoSaveQuickCommand"), false};
const DefaultsKey<bool> DefaultsKeys::cmdShiftClickToShowContextMenu{QStringLiteral("cmdShiftClickToShowContextMenu"), true};
const DefaultsKey<bool> DefaultsKeys::repeatingQuickCommandShortcutToOpenWebMode{QStringLiteral("repeatingQuickCommandShortcutToOpenWebMode"), true};
// The five one-key triggers start unset.
const DefaultsKey<std::optional<OneKeyTrigger>> DefaultsKeys::contextMenuOneKeyTrigger{QStringLiteral("contextMenuOneKeyTrigger"), std::nullopt};
const DefaultsKey<std::optional<OneKeyTrigger>> DefaultsKeys::quickCommandOneKeyTrigger{QStringLiteral("quickCommandOneKeyTrigger"), std::nullopt};
const DefaultsKey<std::optional<OneKeyTrigger>> DefaultsKeys::takeScreenshotOneKeyTrigger{QStringLiteral("takeScreenshotOneKeyTrigger"), std::nullopt};
const DefaultsKey<std::optional<OneKeyTrigger>> DefaultsKeys::copyTextOneKeyTrigger{QStringLiteral("copyTextOneKeyTrigger"), std::nullopt};
const DefaultsKey<std::optional<OneKeyTrigger>> DefaultsKeys::openWebModeOneKeyTrigger{QStringLiteral("openWebModeOneKeyTrigger"), std::nullopt};
const DefaultsKey<std::optional<QString>> DefaultsKeys::selectedModel{QStringLiteral("selectedModel"), std::nullopt};
// The default appearance is dark, not automatic.
const DefaultsKey<Appearance> DefaultsKeys::appearance{QStringLiteral("appearance"), Appearance::dark};
const DefaultsKey<bool> DefaultsKeys::mouseOnLeftScreenEdgeToShowQuickCommand{QStringLiteral("mouseOnLeftScreenEdgeToShowQuickCommand"), false};
const DefaultsKey<bool> DefaultsKeys::mouseOnRightScreenEdgeToShowQuickCommand{QStringLiteral("mouseOnRightScreenEdgeToShowQuickCommand"), false};
// The vision scale is a float key with a default of 1.0.
const DefaultsKey<float> DefaultsKeys::defaultVisionScale{QStringLiteral("defaultVisionScale"), 1.0F};
const DefaultsKey<QStringList> DefaultsKeys::hiddenModels{QStringLiteral("hiddenModels"), {}};
const DefaultsKey<std::optional<QString>> DefaultsKeys::lastAppVersion{QStringLiteral("lastAppVersion"), std::nullopt};
// clang-format on
