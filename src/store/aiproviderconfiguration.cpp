/*
 * Converts a provider's settings to and from a JSON object. Reading checks each key's type and, at
 * the first mismatch, returns nothing, with a reason in error when the caller asked for one.
 */
#include "store/aiproviderconfiguration.h"

#include <QJsonArray>

QJsonObject AIProviderConfiguration::toJson() const
{
    QJsonObject object{{QStringLiteral("isEnabled"), isEnabled},
                       {QStringLiteral("models"), QJsonArray::fromStringList(models)}};
    if (host)
        object.insert(QStringLiteral("host"), host->toString(QUrl::FullyEncoded));
    return object;
}

std::optional<AIProviderConfiguration> AIProviderConfiguration::fromJson(const QJsonObject& object, QString* error)
{
    // Sets the reason only when the caller passed a place for it, and always yields an empty
    // result, so each check ends in a single return.
    auto fail = [error](const QString& why) -> std::optional<AIProviderConfiguration> {
        if (error)
            *error = why;
        return std::nullopt;
    };
    const QJsonValue enabled = object.value(QStringLiteral("isEnabled"));
    if (!enabled.isBool())
        return fail(QStringLiteral("\"isEnabled\" is missing or not a Boolean."));
    const QJsonValue models = object.value(QStringLiteral("models"));
    if (!models.isArray())
        return fail(QStringLiteral("\"models\" is missing or not an array."));

    AIProviderConfiguration configuration;
    configuration.isEnabled = enabled.toBool();
    // One non-text entry rejects the whole object, not just that entry: ["a", 3] fails.
    for (const QJsonValue& model : models.toArray()) {
        if (!model.isString())
            return fail(QStringLiteral("\"models\" holds a value that is not text."));
        configuration.models.append(model.toString());
    }
    const QJsonValue host = object.value(QStringLiteral("host"));
    if (host.isString()) {
        // StrictMode makes text with characters not allowed in a URL, such as unencoded spaces,
        // count as invalid.
        const QUrl url(host.toString(), QUrl::StrictMode);
        if (host.toString().isEmpty() || !url.isValid())
            return fail(QStringLiteral("\"host\" is not a URL."));
        configuration.host = url;
    } else if (!host.isUndefined() && !host.isNull()) {
        return fail(QStringLiteral("\"host\" is not text."));
    }
    return configuration;
}
