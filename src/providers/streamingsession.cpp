/*
 * Runs one streamed POST through Http::Client and turns its reply into blocks and a single final
 * report. start() posts the body and arms a single-shot inactivity timer, which header, upload and
 * read activity restarts. readAvailable() hands blocks of a 2xx reply to onBlock and only collects
 * the body of any other status; finished() or timedOut() then call onComplete. m_done is the
 * shared latch: abort(), a false onBlock, the end and the timeout all set it, and every callback
 * checks it first. The file also builds endpoint URLs and JSON POST requests.
 */
#include "providers/streamingsession.h"

#include "providers/sseparser.h"

namespace {
// The start of the body is kept up to 4096 bytes whatever the status; a non-2xx body is kept up to
// 64 KiB so its error message can be parsed.
constexpr qsizetype bodyStartLimit = 4096;
constexpr qsizetype errorBodyLimit = 64 * 1024;
} // namespace

StreamingSession::StreamingSession(Http::Client* client, Http::Request request, const QByteArray& body,
                                   std::chrono::milliseconds transferTimeout, QObject* parent)
    : QObject(parent), m_client(client), m_request(std::move(request)), m_body(body)
{
    // Single-shot and restarted on every sign of life, so it measures silence rather than the
    // length of the whole transfer.
    m_timeout.setSingleShot(true);
    m_timeout.setInterval(transferTimeout);
    connect(&m_timeout, &QTimer::timeout, this, &StreamingSession::timedOut);
}

StreamingSession::~StreamingSession()
{
    // Sets m_done and drops the reply, so nothing calls back into a session being destroyed.
    abort();
}

void StreamingSession::start(Handlers handlers)
{
    m_handlers = std::move(handlers);
    if (!m_client) {
        // Told on a later turn of the main loop, as any other end.
        QTimer::singleShot(0, this, [this] {
            if (m_done)
                return;
            m_done = true;
            if (m_handlers.onComplete)
                m_handlers.onComplete(AIError(AIError::Kind::network, Http::Client::unavailableText()));
        });
        return;
    }
    m_reply = m_client->post(m_request, m_body);
    // Headers count as a sign of life, and so does the upload going out.
    m_reply->setHandlers({[this] { readAvailable(); }, [this] { m_timeout.start(); }, [this] { finished(); }});
    // Armed after the post as well, so a server that never answers still ends the session with a
    // timeout.
    m_timeout.start();
}

void StreamingSession::abort()
{
    m_done = true;
    m_timeout.stop();
    detach();
}

void StreamingSession::detach()
{
    // Resetting the unique_ptr destroys the reply; status() reports none from then on.
    m_reply.reset();
}

std::optional<int> StreamingSession::status() const
{
    return m_reply ? m_reply->status() : std::nullopt;
}

void StreamingSession::readAvailable()
{
    if (m_done || !m_reply)
        return;
    // Any readyRead counts as activity, even one that yields no bytes.
    m_timeout.start();
    const QByteArray block = m_reply->readAll();
    if (block.isEmpty())
        return;
    // Example: with 4000 bytes kept and a 500-byte block, only 96 more are appended, reaching the
    // 4096 limit.
    if (m_bodyStart.size() < bodyStartLimit)
        m_bodyStart.append(block.first(std::min(block.size(), bodyStartLimit - m_bodyStart.size())));
    const std::optional<int> code = status();
    // A status outside 200 to 299 diverts the body into m_errorBody; onBlock never sees it, and
    // finished() turns it into the error.
    if (code && (*code < 200 || *code > 299)) {
        if (m_errorBody.size() < errorBodyLimit)
            m_errorBody.append(block.first(std::min(block.size(), errorBodyLimit - m_errorBody.size())));
        return;
    }
    // A false return aborts, so onComplete never runs; the caller ends the stream itself.
    if (m_handlers.onBlock && !m_handlers.onBlock(block))
        abort();
}

void StreamingSession::finished()
{
    if (m_done || !m_reply)
        return;
    // Whatever arrived with the end still belongs to the reply.
    if (m_reply->bytesAvailable() > 0) {
        readAvailable();
        // The last read may have stopped the session through onBlock; then no end is reported.
        if (m_done)
            return;
    }
    m_done = true;
    m_timeout.stop();
    std::optional<AIError> error;
    const std::optional<int> code = status();
    // A status error wins over a transport failure: the server's own message when
    // errorResponseMessage finds one, else "HTTP <code>: <excerpt>".
    if (code && (*code < 200 || *code > 299)) {
        if (const std::optional<QString> message = errorResponseMessage(m_errorBody))
            error = AIError(AIError::Kind::server, *message, *code);
        else
            error = AIError(AIError::Kind::http, httpErrorText(*code, m_errorBody), *code);
    } else if (const std::optional<QString> failure = m_reply->failure()) {
        error = AIError(AIError::Kind::network, *failure);
    }
    // Dropped before onComplete, so the handler runs with the session already finished.
    detach();
    if (m_handlers.onComplete)
        m_handlers.onComplete(error);
}

void StreamingSession::timedOut()
{
    if (m_done)
        return;
    // Example: an interval of 90000 ms gives 90 in the message.
    const auto seconds = std::chrono::duration_cast<std::chrono::duration<double>>(m_timeout.intervalAsDuration());
    abort();
    if (m_handlers.onComplete)
        m_handlers.onComplete(
            AIError(AIError::Kind::timeout,
                    QStringLiteral("The request timed out: nothing arrived for %1 seconds.").arg(seconds.count())));
}

QString StreamingSession::excerpt(QByteArrayView body)
{
    // At most 400 bytes are decoded and runs of whitespace collapse; more than 200 characters are
    // cut to 200 plus an ellipsis.
    QString text = QString::fromUtf8(body.first(std::min<qsizetype>(body.size(), 400))).simplified();
    if (text.size() > 200) {
        text.truncate(200);
        text.append(QStringLiteral("…"));
    }
    return text;
}

QString StreamingSession::httpErrorText(int status, QByteArrayView body)
{
    const QString start = excerpt(body);
    // An empty or all-whitespace body gives just "HTTP 404", with no colon.
    if (start.isEmpty())
        return QStringLiteral("HTTP %1").arg(status);
    return QStringLiteral("HTTP %1: %2").arg(status).arg(start);
}

QUrl endpointUrl(const QUrl& base, const QString& path)
{
    QUrl url;
    url.setScheme(base.scheme());
    url.setHost(base.host());
    url.setPort(base.port());
    QString basePath = base.path(QUrl::FullyEncoded);
    while (basePath.endsWith(QLatin1Char('/')))
        basePath.chop(1);
    QString tail = path;
    if (!tail.startsWith(QLatin1Char('/')))
        tail.prepend(QLatin1Char('/'));
    url.setPath(basePath + tail, QUrl::TolerantMode);
    return url;
}

Http::Request jsonPostRequest(const QUrl& url)
{
    Http::Request request{url, {}, Http::Redirects::sameOrigin, {}};
    request.setHeader("Content-Type", "application/json");
    return request;
}
