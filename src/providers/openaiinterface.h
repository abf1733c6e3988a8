#pragma once

#include "providers/streaminginterface.h"

#include <QJsonArray>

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
class OpenAIInterface : public StreamingInterface
{
    Q_OBJECT

public:
    OpenAIInterface(const QUrl& host, const QString& apiKey, const QStringList& models, bool removeVersionPath,
                    QObject* parent = nullptr);

    [[nodiscard]] bool removeVersionPath() const { return m_removeVersionPath; }

    // The "messages" array of a chat request.
    [[nodiscard]] static QJsonArray chatMessages(const QList<AIPayload>& payloads);

protected:
    std::optional<AIError> startStream(quint64 sendId, const QList<AIPayload>& payloads,
                                       const AIQueryConfiguration& configuration) override;

private:
    bool m_removeVersionPath;
};
