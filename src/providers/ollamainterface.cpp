/*
 * Builds the chat request for an Ollama server and decodes its reply, one JSON object per line.
 * startStream serialises requestBody, then hands startSession a feed function that splits blocks
 * into lines and a settle function that turns the shared DecodingState into the send's final
 * error. onLine reports each message's text and stops the stream on an unreadable line, a server
 * error, the done flag, or a send that is no longer live.
 */
#include "providers/ollamainterface.h"

#include "providers/sseparser.h"
#include "providers/streamingsession.h"

#include <QJsonArray>
#include <QJsonDocument>

using namespace std::chrono_literals;

// Loading a large model from disk can take minutes before the first byte arrives.
OllamaInterface::OllamaInterface(const QUrl& host, const QString& apiKey, const QStringList& models, QObject* parent)
    : StreamingInterface(host, apiKey, models, EmptyAnswer::emptyText, 600s, parent)
{}

QJsonObject OllamaInterface::requestBody(const QList<AIPayload>& payloads, const AIQueryConfiguration& configuration)
{
    QJsonArray messages;
    for (const AIPayload& payload : payloads) {
        // Every message carries an images array. It stays empty unless a user message has an
        // image, so images on other roles are never sent.
        QJsonArray images;
        if (payload.role == AIPayload::Role::user && payload.message.image)
            images.append(QString::fromLatin1(payload.message.image->toBase64()));
        messages.append(QJsonObject{{QLatin1String("role"), roleName(payload.role)},
                                    {QLatin1String("content"), payload.message.text},
                                    {QLatin1String("images"), images}});
    }
    return QJsonObject{{QLatin1String("model"), configuration.model},
                       {QLatin1String("messages"), messages},
                       {QLatin1String("stream"), true}};
}

std::optional<AIError> OllamaInterface::startStream(quint64 sendId, const QList<AIPayload>& payloads,
                                                    const AIQueryConfiguration& configuration)
{
    const Http::Request request = jsonPostRequest(endpointUrl(host(), QStringLiteral("/api/chat")));
    const QByteArray body = QJsonDocument(requestBody(payloads, configuration)).toJson(QJsonDocument::Compact);
    // Shared by the line handler, settle and the splitter they feed, so the state outlives this
    // call for as long as the session keeps its handlers.
    auto state = std::make_shared<DecodingState<LineSplitter>>();

    // One JSON object per line.
    auto onLine = [this, sendId, state](QByteArrayView line, bool) {
        if (!isLive(sendId))
            return false;
        line = line.trimmed();
        if (line.isEmpty())
            return true;
        const QJsonDocument document = QJsonDocument::fromJson(line.toByteArray());
        if (!document.isObject()) {
            // Tells binary bytes apart from readable text that is not JSON, so only text is quoted
            // in the error.
            if (!isValidUtf8(line))
                state->error = AIError(AIError::Kind::unknownContent,
                                       QStringLiteral("The server sent bytes that are not UTF-8 text."));
            else
                state->error = AIError(AIError::Kind::undecodable,
                                       QStringLiteral("The server sent a line that could not be read: %1")
                                           .arg(StreamingSession::excerpt(line)));
            return false;
        }
        // Any JSON object, an error object included, counts as an answer seen.
        state->sawAnswer = true;
        const QJsonObject object = document.object();
        if (object.contains(QLatin1String("error"))) {
            state->error =
                AIError(AIError::Kind::server, errorResponseMessage(line).value_or(StreamingSession::excerpt(line)));
            return false;
        }
        const QJsonValue content = object.value(QLatin1String("message")).toObject().value(QLatin1String("content"));
        // A line without message.content reports an empty string.
        reportText(sendId, content.isString() ? content.toString() : QString());
        // The last line of an answer ends the request, whether or not the connection closes.
        if (object.value(QLatin1String("done")).toBool()) {
            state->ended = true;
            return false;
        }
        // Checked again after reportText, since reporting may have ended this send.
        return isLive(sendId);
    };
    // If the transfer ended with no error and no done line, a last line without a newline is still
    // parsed, and its error or done flag feeds the result. A decoding error outranks the
    // transfer's error, and a clean end without any JSON object becomes noAnswer.
    auto settle = [state, onLine](std::optional<AIError> error, QByteArrayView) {
        if (!error && !state->error && !state->ended) {
            const QByteArray rest = state->splitter.takeRest();
            if (!rest.isEmpty())
                onLine(rest, true);
        }
        if (state->error)
            error = state->error;
        if (!error && !state->sawAnswer)
            error = AIError(AIError::Kind::noAnswer, QStringLiteral("The server's reply held no answer."));
        return error;
    };
    startSession(sendId, request, body,
                 {[state, onLine](QByteArrayView block) { return state->splitter.feed(block, onLine); }, settle});
    // Any later failure arrives through settle; none here only means the session was started.
    return std::nullopt;
}
