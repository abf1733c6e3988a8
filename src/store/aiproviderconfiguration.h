#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QMetaType>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

// A provider's own settings: whether it takes part, the base URL the user chose (absent: the
// provider's default host) and the models the user added, as model references.
struct AIProviderConfiguration
{
    bool isEnabled = false;
    std::optional<QUrl> host;
    QStringList models;

    bool operator==(const AIProviderConfiguration&) const = default;

    // {"isEnabled": bool, "host": text (only when present), "models": [text]}
    [[nodiscard]] QJsonObject toJson() const;
    // Fails when "isEnabled" or "models" is missing or of the wrong kind, or "host" is no URL.
    static std::optional<AIProviderConfiguration> fromJson(const QJsonObject& object, QString* error = nullptr);
};

Q_DECLARE_METATYPE(AIProviderConfiguration)
