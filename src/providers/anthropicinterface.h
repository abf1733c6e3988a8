#pragma once

#include "providers/aiinterface.h"

#include <QJsonObject>
#include <QPointer>
#include <QUrl>

#include <map>

class QNetworkAccessManager;
class StreamingSession;

// The backend of Anthropic's messages API.
//
//   host    the provider's base URL (https://api.anthropic.com unless the user set another);
//           requests go to <host>/v1/messages
//   apiKey  sent as "x-api-key"; may be empty
//   models  the provider's model references ("providerId::modelName")
//
// The system instruction travels apart from the messages; the answer is bounded at 4096 tokens
// and no temperature is sent.
class AnthropicInterface : public AIInterface
{
    Q_OBJECT

public:
    AnthropicInterface(const QUrl& host, const QString& apiKey, const QStringList& models, QObject* parent = nullptr);
    ~AnthropicInterface() override;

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
