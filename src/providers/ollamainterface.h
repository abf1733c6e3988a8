#pragma once

#include "providers/aiinterface.h"

#include <QJsonObject>
#include <QPointer>
#include <QUrl>

#include <map>

class QNetworkAccessManager;
class StreamingSession;

// The backend of a local Ollama server's chat API.
//
//   host    the server's base URL, e.g. http://localhost:11434; requests go to <host>/api/chat
//   apiKey  kept but never sent: Ollama takes none
//   models  the provider's model references ("providerId::modelName")
//
// Its transfer timeout is long: the first request to a model waits while the model loads.
class OllamaInterface : public AIInterface
{
    Q_OBJECT

public:
    OllamaInterface(const QUrl& host, const QString& apiKey, const QStringList& models, QObject* parent = nullptr);
    ~OllamaInterface() override;

    [[nodiscard]] QUrl host() const { return m_host; }

    // The request body of one send.
    [[nodiscard]] static QJsonObject requestBody(const QList<AIPayload>& payloads,
                                                 const AIQueryConfiguration& configuration);

protected:
    std::optional<AIError> startStream(quint64 sendId, const QList<AIPayload>& payloads,
                                       const AIQueryConfiguration& configuration) override;
    void abortStream(quint64 sendId) override;

private:
    void release(quint64 sendId);

    QUrl m_host;
    QString m_apiKey;
    QNetworkAccessManager* m_manager = nullptr;
    std::map<quint64, QPointer<StreamingSession>> m_sessions;
};
