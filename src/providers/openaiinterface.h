#pragma once

#include "providers/aiinterface.h"

#include <QPointer>
#include <QUrl>

#include <map>

class OpenAI;
class QNetworkAccessManager;

// The backend of every provider that speaks the OpenAI chat-completions API (OpenAI, Groq,
// Together AI, OpenRouter, Perplexity and the custom providers).
//
//   host              the provider's base URL, e.g. https://api.openai.com or
//                     https://openrouter.ai/api; a path is kept in front of the version path
//   apiKey            sent as "Authorization: Bearer <key>"; may be empty
//   models            the provider's model references ("providerId::modelName")
//   removeVersionPath true for providers whose endpoints sit directly below the base URL
//
// send() fails with clientInitError when `host` has no scheme or host name.
class OpenAIInterface : public AIInterface
{
    Q_OBJECT

public:
    OpenAIInterface(const QUrl& host, const QString& apiKey, const QStringList& models, bool removeVersionPath,
                    QObject* parent = nullptr);
    ~OpenAIInterface() override;

    [[nodiscard]] QUrl host() const { return m_host; }
    [[nodiscard]] bool removeVersionPath() const { return m_removeVersionPath; }

    // The "messages" array of a chat request.
    [[nodiscard]] static QJsonArray chatMessages(const QList<AIPayload>& payloads);

protected:
    std::optional<AIError> startStream(quint64 sendId, const QList<AIPayload>& payloads,
                                       const AIQueryConfiguration& configuration) override;
    void abortStream(quint64 sendId) override;

private:
    void release(quint64 sendId);

    QUrl m_host;
    QString m_apiKey;
    bool m_removeVersionPath;
    QNetworkAccessManager* m_manager = nullptr;
    std::map<quint64, QPointer<OpenAI>> m_clients;
};
