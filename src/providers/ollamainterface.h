#pragma once

#include "providers/streaminginterface.h"

#include <QJsonObject>

// The backend of a local Ollama server's chat API.
//
//   host    the server's base URL, e.g. http://localhost:11434; requests go to <host>/api/chat
//   apiKey  kept but never sent: Ollama takes none
//   models  the provider's model references ("providerId::modelName")
//
// Its transfer timeout is long: the first request to a model waits while the model loads.
class OllamaInterface : public StreamingInterface
{
    Q_OBJECT

public:
    OllamaInterface(const QUrl& host, const QString& apiKey, const QStringList& models, QObject* parent = nullptr);

    // The request body of one send.
    [[nodiscard]] static QJsonObject requestBody(const QList<AIPayload>& payloads,
                                                 const AIQueryConfiguration& configuration);

protected:
    std::optional<AIError> startStream(quint64 sendId, const QList<AIPayload>& payloads,
                                       const AIQueryConfiguration& configuration) override;
};
