/*
 * Adapts the OpenAI client to StreamingInterface. Each send builds a client configuration from the
 * provider URL and key, converts the payloads into chat messages, and starts a streamed request on
 * a new OpenAI client parented to this interface and tracked under the send id. Chunk text goes to
 * reportText, and the end of the stream goes to endStream.
 */
#include "providers/openaiinterface.h"

#include "providers/openaiclient.h"

#include <QJsonObject>

using namespace std::chrono_literals;

OpenAIInterface::OpenAIInterface(const QUrl& host, const QString& apiKey, const QStringList& models,
                                 bool removeVersionPath, QObject* parent)
    : StreamingInterface(host, apiKey, models, EmptyAnswer::absent, 60s, parent), m_removeVersionPath(removeVersionPath)
{}

QJsonArray OpenAIInterface::chatMessages(const QList<AIPayload>& payloads)
{
    QJsonArray messages;
    for (const AIPayload& payload : payloads) {
        QJsonObject message;
        message.insert(QLatin1String("role"), roleName(payload.role));
        // A user message with an image becomes a content array: a text part, then an image_url
        // part holding the bytes as a base64 data URL. Every other message keeps plain string
        // content, so images on other roles are dropped.
        if (payload.role == AIPayload::Role::user && payload.message.image) {
            const QJsonObject text{{QLatin1String("type"), QLatin1String("text")},
                                   {QLatin1String("text"), payload.message.text}};
            // The URL says JPEG whatever the bytes are; providers sniff the data.
            const QString url =
                QLatin1String("data:image/jpeg;base64,") + QString::fromLatin1(payload.message.image->toBase64());
            const QJsonObject imageUrl{{QLatin1String("url"), url}, {QLatin1String("detail"), QLatin1String("auto")}};
            const QJsonObject image{{QLatin1String("type"), QLatin1String("image_url")},
                                    {QLatin1String("image_url"), imageUrl}};
            message.insert(QLatin1String("content"), QJsonArray{text, image});
        } else {
            message.insert(QLatin1String("content"), payload.message.text);
        }
        messages.append(message);
    }
    return messages;
}

std::optional<AIError> OpenAIInterface::startStream(quint64 sendId, const QList<AIPayload>& payloads,
                                                    const AIQueryConfiguration& configuration)
{
    std::optional<OpenAI::Configuration> clientConfiguration =
        makeClientConfiguration(host(), apiKey(), m_removeVersionPath);
    // A provider URL without a scheme or host fails the send before any request is made.
    if (!clientConfiguration)
        return AIError(AIInterfaceError::clientInitError);
    // The interface's timeout replaces the default: 60s becomes 60.0 seconds here and 60000 ms in
    // streamChat.
    clientConfiguration->timeoutInterval = std::chrono::duration<double>(transferTimeout()).count();

    OpenAI::ChatQuery query;
    query.messages = chatMessages(payloads);
    query.model = configuration.model;
    query.maxTokens = configuration.maxTokens;
    query.n = 1;
    query.temperature = configuration.temperature;

    // Parented to this interface, so it is deleted with the interface at the latest.
    auto* client = new OpenAI(*clientConfiguration, httpClient(), this);
    track(sendId, client);
    // Returning false from this handler stops reading, and onEnd then follows with no error.
    client->streamChat(query, {[this, sendId](const ChatChunkChoices& choices) {
                                   bool finished = false;
                                   for (const ChatChunkChoice& choice : choices) {
                                       // The server marked the answer complete: end here rather than wait for
                                       // the connection to close. The rest of this chunk still counts.
                                       if (choice.hasFinishReason)
                                           finished = true;
                                       if (choice.content)
                                           reportText(sendId, *choice.content);
                                   }
                                   // A finish reason on any choice ends the stream, but only after
                                   // the whole chunk has been reported. A send that is no longer
                                   // live stops it too.
                                   return !finished && isLive(sendId);
                               },
                               [this, sendId](const std::optional<AIError>& error) { endStream(sendId, error); }});
    // Failures after this point reach endStream instead of this return value.
    return std::nullopt;
}
