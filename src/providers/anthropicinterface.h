#pragma once

#include "providers/streaminginterface.h"

#include <QJsonObject>

// The backend of Anthropic's messages API.
//
//   host    the provider's base URL (https://api.anthropic.com unless the user set another);
//           requests go to <host>/v1/messages
//   apiKey  sent as "x-api-key"; may be empty
//   models  the provider's model references ("providerId::modelName")
//
// The system instruction travels apart from the messages; the answer is bounded at 4096 tokens
// and no temperature is sent.
class AnthropicInterface : public StreamingInterface
{
    Q_OBJECT

public:
    AnthropicInterface(const QUrl& host, const QString& apiKey, const QStringList& models, QObject* parent = nullptr);

    // The request body of one send.
    [[nodiscard]] static QJsonObject requestBody(const QList<AIPayload>& payloads,
                                                 const AIQueryConfiguration& configuration);

protected:
    std::optional<AIError> startStream(quint64 sendId, const QList<AIPayload>& payloads,
                                       const AIQueryConfiguration& configuration) override;
};
