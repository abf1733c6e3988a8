#pragma once

#include "store/aiproviderconfiguration.h"
#include "store/settingstypes.h"
#include "store/userdefaults.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonValue>
#include <QString>
#include <QStringList>

#include <optional>
#include <type_traits>

// A settings key for values of type T and the value a read gives when nothing usable is stored.
template <typename T> struct DefaultsKey
{
    QString key;
    T defaultValue;
};

// Plain values are stored as they are; every other type (optional ones included) as JSON data.
template <typename T>
inline constexpr bool isPlainDefaultsValue =
    std::is_same_v<T, bool> || std::is_same_v<T, QString> || std::is_same_v<T, qint64> || std::is_same_v<T, double> ||
    std::is_same_v<T, float> || std::is_same_v<T, QDateTime> || std::is_same_v<T, QByteArray>;

// JSON forms of the non-plain setting types, as one JSON value.
template <typename T> struct DefaultsJson;

template <> struct DefaultsJson<QString>
{
    static QJsonValue encode(const QString& value) { return value; }
    static std::optional<QString> decode(const QJsonValue& value);
};

template <> struct DefaultsJson<QStringList>
{
    static QJsonValue encode(const QStringList& value);
    static std::optional<QStringList> decode(const QJsonValue& value);
};

template <> struct DefaultsJson<OneKeyTrigger>
{
    static QJsonValue encode(OneKeyTrigger value);
    static std::optional<OneKeyTrigger> decode(const QJsonValue& value);
};

template <> struct DefaultsJson<Appearance>
{
    static QJsonValue encode(Appearance value);
    static std::optional<Appearance> decode(const QJsonValue& value);
};

template <> struct DefaultsJson<AIProviderConfiguration>
{
    static QJsonValue encode(const AIProviderConfiguration& value) { return value.toJson(); }
    static std::optional<AIProviderConfiguration> decode(const QJsonValue& value);
};

// An optional value: the JSON of its value, or null for none.
template <typename T> struct DefaultsJson<std::optional<T>>
{
    static QJsonValue encode(const std::optional<T>& value)
    {
        return value ? DefaultsJson<T>::encode(*value) : QJsonValue(QJsonValue::Null);
    }
    static std::optional<std::optional<T>> decode(const QJsonValue& value)
    {
        if (value.isNull())
            return std::optional<T>();
        auto inner = DefaultsJson<T>::decode(value);
        if (!inner)
            return std::nullopt;
        return std::optional<T>(std::move(*inner));
    }
};

// Compact JSON text of any JSON value, strings and null included, and its reading back.
QByteArray jsonBytes(const QJsonValue& value);
std::optional<QJsonValue> jsonValueFromBytes(const QByteArray& data);

// Reads and writes typed settings in the user defaults. It keeps no cache of its own.
class UserDefaultsStore
{
public:
    explicit UserDefaultsStore(UserDefaults& userDefaults) : m_userDefaults(userDefaults) {}

    static UserDefaultsStore& shared();
    [[nodiscard]] UserDefaults& userDefaults() const { return m_userDefaults; }

    template <typename T> [[nodiscard]] T read(const DefaultsKey<T>& key) const
    {
        const QVariant stored = m_userDefaults.object(key.key);
        if constexpr (isPlainDefaultsValue<T>) {
            auto value = plainValue<T>(stored);
            return value ? *value : key.defaultValue;
        } else {
            if (stored.metaType().id() != QMetaType::QByteArray)
                return key.defaultValue;
            const auto json = jsonValueFromBytes(stored.toByteArray());
            if (!json)
                return key.defaultValue;
            auto value = DefaultsJson<T>::decode(*json);
            return value ? *value : key.defaultValue;
        }
    }

    // False when the value could not be written to the settings file (it is kept in memory
    // all the same, and the next write that succeeds stores it).
    template <typename T> bool write(const T& value, const DefaultsKey<T>& key)
    {
        bool accepted = false;
        if constexpr (isPlainDefaultsValue<T>)
            accepted = m_userDefaults.setObject(key.key, QVariant::fromValue(value));
        else
            accepted = m_userDefaults.setObject(key.key, jsonBytes(DefaultsJson<T>::encode(value)));
        return accepted && !m_userDefaults.lastWriteError();
    }

private:
    template <typename T> static std::optional<T> plainValue(const QVariant& stored);

    UserDefaults& m_userDefaults;
};

template <> std::optional<bool> UserDefaultsStore::plainValue<bool>(const QVariant& stored);
template <> std::optional<float> UserDefaultsStore::plainValue<float>(const QVariant& stored);
template <> std::optional<double> UserDefaultsStore::plainValue<double>(const QVariant& stored);
template <> std::optional<qint64> UserDefaultsStore::plainValue<qint64>(const QVariant& stored);
template <> std::optional<QString> UserDefaultsStore::plainValue<QString>(const QVariant& stored);
template <> std::optional<QDateTime> UserDefaultsStore::plainValue<QDateTime>(const QVariant& stored);
template <> std::optional<QByteArray> UserDefaultsStore::plainValue<QByteArray>(const QVariant& stored);

// Every settings key of the application, with its default.
struct DefaultsKeys
{
    static const DefaultsKey<std::optional<QString>> lastUsedCommandID;
    static const DefaultsKey<std::optional<QString>> lastUsedVisionModel;
    static const DefaultsKey<bool> shouldHideDockIcon;
    static const DefaultsKey<bool> autoSaveQuickCommand;
    static const DefaultsKey<bool> cmdShiftClickToShowContextMenu;
    static const DefaultsKey<bool> repeatingQuickCommandShortcutToOpenWebMode;
    static const DefaultsKey<std::optional<OneKeyTrigger>> contextMenuOneKeyTrigger;
    static const DefaultsKey<std::optional<OneKeyTrigger>> quickCommandOneKeyTrigger;
    static const DefaultsKey<std::optional<OneKeyTrigger>> takeScreenshotOneKeyTrigger;
    static const DefaultsKey<std::optional<OneKeyTrigger>> copyTextOneKeyTrigger;
    static const DefaultsKey<std::optional<OneKeyTrigger>> openWebModeOneKeyTrigger;
    static const DefaultsKey<std::optional<QString>> selectedModel;
    static const DefaultsKey<Appearance> appearance;
    static const DefaultsKey<bool> mouseOnLeftScreenEdgeToShowQuickCommand;
    static const DefaultsKey<bool> mouseOnRightScreenEdgeToShowQuickCommand;
    static const DefaultsKey<float> defaultVisionScale;
    static const DefaultsKey<QStringList> hiddenModels;
    static const DefaultsKey<std::optional<QString>> lastAppVersion;
};

// The model used when nothing else is chosen: a model reference, so that a provider owns it.
inline const QString defaultSelectedModel = QStringLiteral("openai::gpt-3.5-turbo");
