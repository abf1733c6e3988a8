/*
 * Implements the chat-completions client. makeClientConfiguration splits a provider URL into the
 * parts that endpointURL reassembles, and streamChat posts a streamed request through a
 * StreamingSession. Blocks pass through handleBlock to the SSE parser, and each event goes to
 * handleEvent, which decodes chunks into m_choices for onChunk. Stream and transfer outcomes meet
 * in complete, whose m_stopped flag makes onEnd run at most once and never after abort.
 */
#include "providers/openaiclient.h"

#include "providers/providerslog.h"

#include <QJsonDocument>
#include <QJsonObject>

std::optional<OpenAI::Configuration> makeClientConfiguration(const QUrl& url, const QString& apiKey,
                                                             bool removeVersionPath)
{
    // For example, a URL with path "/base/" and port 8443 gives path "/base" and port 8443.
    // Without removeVersionPath it also gives version path "/v1", so chat goes to
    // "/base/v1/chat/completions".
    if (url.scheme().isEmpty() || url.host().isEmpty())
        return std::nullopt;
    OpenAI::Configuration configuration;
    configuration.token = apiKey;
    configuration.host = url.host();
    // Taken encoded, so escapes survive being set again in TolerantMode by endpointURL.
    QString path = url.path(QUrl::FullyEncoded);
    // A trailing "/" would double the slash in front of the version path.
    while (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    if (!path.isEmpty())
        configuration.path = path;
    // A default; OpenAIInterface replaces it with its own transfer timeout.
    configuration.timeoutInterval = 60;
    configuration.scheme = url.scheme();
    // port() is -1 when the URL names none, which leaves the scheme's default port.
    if (url.port() >= 0)
        configuration.port = url.port();
    configuration.versionPath = removeVersionPath ? QString() : QStringLiteral("/v1");
    return configuration;
}

QByteArray OpenAI::ChatQuery::toJson() const
{
    QJsonObject body;
    body.insert(QLatin1String("messages"), messages);
    body.insert(QLatin1String("model"), model);
    // max_tokens is omitted entirely when unset rather than sent as null.
    if (maxTokens)
        body.insert(QLatin1String("max_tokens"), *maxTokens);
    body.insert(QLatin1String("n"), n);
    body.insert(QLatin1String("temperature"), temperature);
    body.insert(QLatin1String("stream"), stream);
    return QJsonDocument(body).toJson(QJsonDocument::Compact);
}

OpenAI::OpenAI(const Configuration& configuration, Http::Client* client, QObject* parent)
    : QObject(parent), m_configuration(configuration), m_client(client)
{}

QUrl OpenAI::endpointURL(const QString& path) const
{
    QUrl url;
    url.setScheme(m_configuration.scheme);
    url.setHost(m_configuration.host);
    if (m_configuration.port)
        url.setPort(*m_configuration.port);
    // Base path, version path and endpoint are joined as they are; a missing base path adds
    // nothing.
    url.setPath(m_configuration.path.value_or(QString()) + m_configuration.versionPath + path, QUrl::TolerantMode);
    return url;
}

Http::Request OpenAI::makeURLRequest(const QUrl& url) const
{
    Http::Request request = jsonPostRequest(url);
    // An empty token still sends the header, with nothing after "Bearer ".
    request.setHeader("Authorization", "Bearer " + m_configuration.token.toUtf8());
    if (m_configuration.organizationIdentifier)
        request.setHeader("OpenAI-Organization", m_configuration.organizationIdentifier->toUtf8());
    return request;
}

void OpenAI::streamChat(ChatQuery query, StreamHandlers handlers)
{
    m_handlers = std::move(handlers);
    query.stream = true;
    const QUrl url = endpointURL(QStringLiteral("/chat/completions"));
    // 60 seconds becomes 60000 ms; any fraction of a millisecond is cut off by the cast.
    const auto timeout = std::chrono::milliseconds(static_cast<qint64>(m_configuration.timeoutInterval * 1000));
    // The session is a child of this client and is held in a QPointer, so m_session reads null
    // once it is gone.
    m_session = new StreamingSession(m_client, makeURLRequest(url), query.toJson(), timeout, this);
    m_session->start({[this](QByteArrayView block) { return handleBlock(block); },
                      [this](const std::optional<AIError>& error) { complete(error); }});
}

void OpenAI::abort()
{
    m_stopped = true;
    if (m_session)
        m_session->abort();
}

bool OpenAI::handleBlock(QByteArrayView block)
{
    // Trace of the raw reply, which carries the answer: a debug line, off unless turned on. Decoded
    // statefully so a character cut by the block border comes out whole with the next block.
    if (lcProviders().isDebugEnabled())
        qCDebug(lcProviders).noquote() << QStringLiteral("=Response: ") + QString(m_printDecoder.decode(block));

    // Returning false stops the transfer. complete then runs at once, and any end the session
    // reports later is ignored through m_stopped.
    const bool more = m_parser.feed(block, [this](const SseParser::Event& event) { return handleEvent(event.data); });
    if (!more)
        complete(std::nullopt);
    return more;
}

bool OpenAI::handleEvent(QByteArrayView data)
{
    // A handler may have aborted this client from inside onChunk.
    if (m_stopped)
        return false;
    // The end of the answer: the request ends here, whether or not the server (or a proxy in
    // between) closes the connection.
    if (data.trimmed() == "[DONE]")
        return false;
    // The first decoded chunk marks the stream as having a result, which keeps complete from
    // turning a clean end into noAnswer.
    if (decodeChatChunk(data, m_choices)) {
        m_sawResult = true;
        return m_handlers.onChunk(m_choices);
    }
    // An event that is not a chunk ends the stream. Its error is kept in m_streamError, which
    // outranks any transfer error in complete.
    if (const std::optional<QString> message = errorResponseMessage(data))
        m_streamError = AIError(AIError::Kind::server, *message);
    else if (!isValidUtf8(data))
        m_streamError =
            AIError(AIError::Kind::unknownContent, QStringLiteral("The server sent bytes that are not UTF-8 text."));
    else
        m_streamError = AIError(
            AIError::Kind::undecodable,
            QStringLiteral("The server sent an event that could not be read: %1").arg(StreamingSession::excerpt(data)));
    return false;
}

void OpenAI::complete(const std::optional<AIError>& transferError)
{
    if (m_stopped)
        return;
    m_stopped = true;
    std::optional<AIError> error = m_streamError ? m_streamError : transferError;
    if (!error && !m_sawResult) {
        // A clean end without a single chunk: a reply that was no stream at all.
        const QByteArrayView body = m_session ? m_session->bodyStart() : QByteArrayView();
        if (const std::optional<QString> message = errorResponseMessage(body))
            error = AIError(AIError::Kind::server, *message);
        else
            error = AIError(
                AIError::Kind::noAnswer,
                body.isEmpty()
                    ? QStringLiteral("The server's reply held no answer.")
                    : QStringLiteral("The server's reply held no answer: %1").arg(StreamingSession::excerpt(body)));
    }
    // onEnd may be unset, in which case the end goes unreported.
    if (m_handlers.onEnd)
        m_handlers.onEnd(error);
}
