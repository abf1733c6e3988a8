/*
 * Builds the JSON request of Anthropic's messages API and turns its server-sent event stream into
 * text reports. requestBody lists every non-system message and puts the first system message's
 * text in its own field. startStream adds the headers and hands startSession two functions that
 * share one decoding state: a feed that splits blocks into events and decodes each one, and a
 * settle step that chooses the final error once the transfer is over.
 */
#include "providers/anthropicinterface.h"

#include "providers/sseparser.h"
#include "providers/streamingsession.h"

#include <QJsonArray>
#include <QJsonDocument>

using namespace std::chrono_literals;

namespace {

// Tells bytes that are not UTF-8 apart from UTF-8 text that is not a JSON object; only the second
// message quotes an excerpt of the event.
AIError unreadableEvent(QByteArrayView data)
{
    if (!isValidUtf8(data))
        return AIError(AIError::Kind::unknownContent, QStringLiteral("The server sent bytes that are not UTF-8 text."));
    return AIError(
        AIError::Kind::undecodable,
        QStringLiteral("The server sent an event that could not be read: %1").arg(StreamingSession::excerpt(data)));
}

} // namespace

AnthropicInterface::AnthropicInterface(const QUrl& host, const QString& apiKey, const QStringList& models,
                                       QObject* parent)
    : StreamingInterface(host, apiKey, models, EmptyAnswer::emptyText, 60s, parent)
{}

QJsonObject AnthropicInterface::requestBody(const QList<AIPayload>& payloads, const AIQueryConfiguration& configuration)
{
    QJsonArray messages;
    for (const AIPayload& payload : payloads) {
        if (payload.role == AIPayload::Role::system)
            continue;
        QJsonObject message;
        message.insert(QLatin1String("role"), roleName(payload.role));
        // Images go out only with user messages, as an image block followed by a text block; an
        // assistant message with an image sends its text alone.
        if (payload.role == AIPayload::Role::user && payload.message.image) {
            const QJsonObject source{{QLatin1String("type"), QLatin1String("base64")},
                                     {QLatin1String("media_type"), QLatin1String("image/png")},
                                     {QLatin1String("data"), QString::fromLatin1(payload.message.image->toBase64())}};
            const QJsonObject image{{QLatin1String("type"), QLatin1String("image")}, {QLatin1String("source"), source}};
            const QJsonObject text{{QLatin1String("type"), QLatin1String("text")},
                                   {QLatin1String("text"), payload.message.text}};
            message.insert(QLatin1String("content"), QJsonArray{image, text});
        } else {
            message.insert(QLatin1String("content"), payload.message.text);
        }
        messages.append(message);
    }
    QJsonObject body;
    body.insert(QLatin1String("model"), configuration.model);
    body.insert(QLatin1String("messages"), messages);
    // The limit is fixed: configuration.maxTokens and configuration.temperature are not read here.
    body.insert(QLatin1String("max_tokens"), 4096);
    // The "system" key is left out when there is no system message.
    if (const std::optional<QString> system = systemPrompt(payloads))
        body.insert(QLatin1String("system"), *system);
    body.insert(QLatin1String("stream"), true);
    return body;
}

std::optional<AIError> AnthropicInterface::startStream(quint64 sendId, const QList<AIPayload>& payloads,
                                                       const AIQueryConfiguration& configuration)
{
    // The user's host is honoured: a proxy or gateway in front of the API must receive the
    // requests meant for it.
    Http::Request request = jsonPostRequest(endpointUrl(host(), QStringLiteral("/v1/messages")));
    request.setHeader("x-api-key", apiKey().toUtf8());
    request.setHeader("anthropic-version", "2023-06-01");
    request.setHeader("anthropic-beta", "tools-2024-04-04");
    const QByteArray body = QJsonDocument(requestBody(payloads, configuration)).toJson(QJsonDocument::Compact);
    // Shared by onEvent and settle through their captures, so it outlives this call for the whole
    // transfer.
    auto state = std::make_shared<DecodingState<SseParser>>();

    auto onEvent = [this, sendId, state](const SseParser::Event& event) {
        // A send that was cancelled or already finished decodes nothing more, and returning false
        // stops the feed.
        if (!isLive(sendId))
            return false;
        const QJsonDocument document = QJsonDocument::fromJson(event.data.toByteArray());
        if (!document.isObject()) {
            state->error = unreadableEvent(event.data);
            return false;
        }
        // Any JSON object event, error events included, marks the reply as answered, so settle
        // never falls back to reading the start of the body.
        state->sawAnswer = true;
        const QJsonObject object = document.object();
        if (object.value(QLatin1String("type")).toString() == QLatin1String("error")) {
            state->error = AIError(AIError::Kind::server,
                                   errorResponseMessage(event.data).value_or(StreamingSession::excerpt(event.data)));
            return false;
        }
        // Every event counts as a piece, the ones without text as an empty one.
        const QJsonValue text = object.value(QLatin1String("delta")).toObject().value(QLatin1String("text"));
        // An event such as message_start, which has no delta text, still reports a chunk whose
        // delta is empty.
        reportText(sendId, text.isString() ? text.toString() : QString());
        // The last event of a message ends the request, whether or not the connection closes.
        if (object.value(QLatin1String("type")) == QLatin1String("message_stop"))
            return false;
        // Checked again because the report above may have ended this send.
        return isLive(sendId);
    };
    auto settle = [state](std::optional<AIError> error, QByteArrayView bodyStart) {
        // An error found while decoding replaces whatever the transfer reported.
        if (state->error)
            error = state->error;
        // A reply with no event at all, such as a 401 whose body is a JSON error, becomes a server
        // error carrying that message; without a readable message it becomes noAnswer with an
        // excerpt.
        if (!error && !state->sawAnswer) {
            if (const std::optional<QString> message = errorResponseMessage(bodyStart))
                error = AIError(AIError::Kind::server, *message);
            else
                error = AIError(
                    AIError::Kind::noAnswer,
                    QStringLiteral("The server's reply held no answer: %1").arg(StreamingSession::excerpt(bodyStart)));
        }
        return error;
    };
    startSession(sendId, request, body,
                 {[state, onEvent](QByteArrayView block) { return state->splitter.feed(block, onEvent); }, settle});
    // Nothing fails here: every error of this send arrives later through settle.
    return std::nullopt;
}
