// quorvelin-http: the program's HTTP client on QtNetwork, a module loaded with the first request
// (see httpclient.h), so that QtNetwork and what it pulls in stay out of an idle tray.
#include "providers/httpclient.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>

namespace {

// Puts a QNetworkReply behind Http::Reply. Signals reach the handlers through m_receiver, a plain
// QObject owned by this wrapper, so the connections die with the wrapper and disconnect can remove
// just them. m_reply is a QPointer, so every accessor falls back to empty data, zero or a "lost"
// failure once the network reply has been deleted elsewhere.
class NetworkReply final : public Http::Reply
{
public:
    explicit NetworkReply(QNetworkReply* reply) : m_reply(reply)
    {
        // The handlers are copied before they run: one may delete this object.
        QObject::connect(reply, &QNetworkReply::readyRead, &m_receiver, [this] { run(m_handlers.readyRead); });
        // Both header arrival and upload progress count as a sign of life, so a slow server that
        // has accepted the upload is told apart from silence.
        QObject::connect(reply, &QNetworkReply::metaDataChanged, &m_receiver, [this] { run(m_handlers.signOfLife); });
        QObject::connect(reply, &QNetworkReply::uploadProgress, &m_receiver, [this] { run(m_handlers.signOfLife); });
        QObject::connect(reply, &QNetworkReply::finished, &m_receiver, [this] { run(m_handlers.finished); });
    }

    ~NetworkReply() override
    {
        if (!m_reply)
            return;
        // Unhooked first (from this object only: the reply's own wiring stops the transfer): an
        // abort reports its end at once.
        m_reply->disconnect(&m_receiver);
        if (m_reply->isRunning())
            m_reply->abort();
        // deleteLater defers deletion to the event loop, so a reply whose signal is on the stack
        // right now is not destroyed under it.
        m_reply->deleteLater();
    }

    void setHandlers(Handlers handlers) override { m_handlers = std::move(handlers); }
    QByteArray read(qint64 maxSize) override { return m_reply ? m_reply->read(maxSize) : QByteArray(); }
    QByteArray readAll() override { return m_reply ? m_reply->readAll() : QByteArray(); }
    qint64 bytesAvailable() const override { return m_reply ? m_reply->bytesAvailable() : 0; }

    std::optional<int> status() const override
    {
        const QVariant value = m_reply ? m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute) : QVariant();
        // Without a status attribute (no headers yet, or no reply) the result is none rather than
        // zero.
        return value.isValid() ? std::optional(value.toInt()) : std::nullopt;
    }

    std::optional<QString> failure() const override
    {
        if (!m_reply)
            return QStringLiteral("The transfer was lost.");
        // QtNetwork also sets an error for HTTP error statuses, so a 404 reply yields its error
        // string here rather than none.
        if (m_reply->error() == QNetworkReply::NoError)
            return std::nullopt;
        return m_reply->errorString();
    }

private:
    // Takes the handler by value: the copy stays valid even if running it deletes this
    // NetworkReply, and m_handlers with it.
    static void run(std::function<void()> handler)
    {
        if (handler)
            handler();
    }

    QPointer<QNetworkReply> m_reply;
    QObject m_receiver;
    Handlers m_handlers;
};

class NetworkClient final : public Http::Client
{
public:
    // The QNetworkReply belongs to the manager until the wrapper's destructor schedules its
    // deletion; the caller owns the wrapper.
    std::unique_ptr<Http::Reply> post(const Http::Request& request, const QByteArray& body) override
    {
        return std::make_unique<NetworkReply>(m_manager.post(networkRequest(request), body));
    }

    std::unique_ptr<Http::Reply> get(const Http::Request& request) override
    {
        return std::make_unique<NetworkReply>(m_manager.get(networkRequest(request)));
    }

private:
    // Headers are applied in list order, and setRawHeader replaces an earlier value of the same
    // name, so the last duplicate wins. A zero timeout leaves the request's own default untouched.
    static QNetworkRequest networkRequest(const Http::Request& request)
    {
        QNetworkRequest made(request.url);
        for (const auto& [name, value] : request.headers)
            made.setRawHeader(name, value);
        made.setAttribute(QNetworkRequest::RedirectPolicyAttribute, request.redirects == Http::Redirects::sameOrigin
                                                                        ? QNetworkRequest::SameOriginRedirectPolicy
                                                                        : QNetworkRequest::NoLessSafeRedirectPolicy);
        if (request.transferTimeout.count() > 0)
            made.setTransferTimeout(int(request.transferTimeout.count()));
        return made;
    }

    // One manager per client, so each client from Client::make keeps its own connections.
    QNetworkAccessManager m_manager;
};

} // namespace

// The symbol the loader resolves by name. extern "C" keeps the name unmangled so it matches
// clientFactoryName. The new client passes to the caller, which wraps it in a unique_ptr.
extern "C" Q_DECL_EXPORT Http::Client* quorvelinHttpClient()
{
    return new NetworkClient;
}
