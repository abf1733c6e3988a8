#include "providers/ollamainterface.h"

#include "providers/sseparser.h"
#include "providers/streamingsession.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>

using namespace std::chrono_literals;

namespace {

struct OllamaStreamState
{
    LineSplitter lines;
    std::optional<AIError> error;
    bool sawResponse = false;
};

} // namespace

// Loading a large model from disk can take minutes before the first byte arrives.
OllamaInterface::OllamaInterface(const QUrl& host, const QString& apiKey, const QStringList& models, QObject* parent)
    : AIInterface(models, EmptyAnswer::emptyText, 600s, parent), m_host(host), m_apiKey(apiKey)
{}

OllamaInterface::~OllamaInterface()
{
    for (auto& [id, session] : m_sessions) {
        if (session)
            session->abort();
    }
}

QJsonObject OllamaInterface::requestBody(const QList<AIPayload>& payloads, const AIQueryConfiguration& configuration)
{
    QJsonArray messages;
    for (const AIPayload& payload : payloads) {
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
    const QNetworkRequest request = jsonPostRequest(endpointUrl(m_host, QStringLiteral("/api/chat")));
    const QByteArray body = QJsonDocument(requestBody(payloads, configuration)).toJson(QJsonDocument::Compact);

    if (!m_manager)
        m_manager = new QNetworkAccessManager(this);
    auto* session = new StreamingSession(m_manager, request, body, transferTimeout(), this);
    m_sessions.emplace(sendId, session);
    auto state = std::make_shared<OllamaStreamState>();

    // One JSON object per line.
    auto onLine = [this, sendId, state](QByteArrayView line, bool) {
        if (!isLive(sendId))
            return false;
        line = line.trimmed();
        if (line.isEmpty())
            return true;
        const QJsonDocument document = QJsonDocument::fromJson(line.toByteArray());
        if (!document.isObject()) {
            if (!isValidUtf8(line))
                state->error = AIError(AIError::Kind::unknownContent,
                                       QStringLiteral("The server sent bytes that are not UTF-8 text."));
            else
                state->error = AIError(AIError::Kind::undecodable,
                                       QStringLiteral("The server sent a line that could not be read: %1")
                                           .arg(StreamingSession::excerpt(line)));
            return false;
        }
        state->sawResponse = true;
        const QJsonObject object = document.object();
        if (object.contains(QLatin1String("error"))) {
            state->error =
                AIError(AIError::Kind::server, errorResponseMessage(line).value_or(StreamingSession::excerpt(line)));
            return false;
        }
        const QJsonValue content = object.value(QLatin1String("message")).toObject().value(QLatin1String("content"));
        reportText(sendId, content.isString() ? content.toString() : QString());
        return isLive(sendId);
    };
    auto onComplete = [this, sendId, state, onLine](std::optional<AIError> error) {
        if (!error && !state->error) {
            const QByteArray rest = state->lines.takeRest();
            if (!rest.isEmpty())
                onLine(rest, true);
        }
        if (state->error)
            error = state->error;
        if (!error && !state->sawResponse)
            error = AIError(AIError::Kind::noAnswer, QStringLiteral("The server's reply held no answer."));
        if (error)
            reportFailure(sendId, *error);
        else
            reportEnd(sendId);
        release(sendId);
    };
    session->start({[state, onLine, onComplete](QByteArrayView block) {
                        if (state->lines.feed(block, onLine))
                            return true;
                        if (state->error)
                            onComplete(std::nullopt);
                        return false;
                    },
                    onComplete});
    return std::nullopt;
}

void OllamaInterface::abortStream(quint64 sendId)
{
    const auto found = m_sessions.find(sendId);
    if (found != m_sessions.end() && found->second)
        found->second->abort();
    release(sendId);
}

void OllamaInterface::release(quint64 sendId)
{
    const auto found = m_sessions.find(sendId);
    if (found == m_sessions.end())
        return;
    if (found->second)
        found->second->deleteLater();
    m_sessions.erase(found);
}
