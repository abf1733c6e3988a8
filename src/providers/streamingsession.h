#pragma once

#include "providers/aiinterface.h"
#include "providers/httpclient.h"

#include <QByteArray>
#include <QObject>
#include <QTimer>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

// One streamed HTTP POST: hands each received block of a successful reply to onBlock as it
// arrives and reports the end once. A non-2xx reply is collected and ends as an error carrying
// the server's message, or "HTTP <status>: <start of the body>". Nothing is ever logged here:
// the request carries the key.
class StreamingSession : public QObject
{
    Q_OBJECT

public:
    // onBlock returns false to stop: the transfer is then aborted and onComplete is not called.
    // onComplete runs once, after the last block, unless the session was stopped or aborted.
    struct Handlers
    {
        std::function<bool(QByteArrayView block)> onBlock;
        std::function<void(const std::optional<AIError>& error)> onComplete;
    };

    // Without a client (the network module could not be loaded) the session ends with that error.
    StreamingSession(Http::Client* client, Http::Request request, const QByteArray& body,
                     std::chrono::milliseconds transferTimeout, QObject* parent = nullptr);
    ~StreamingSession() override;

    void start(Handlers handlers);
    // Stops the transfer at once; no handler runs afterwards.
    void abort();

    // The first bytes of the body, kept so a reply that was no stream can be explained.
    [[nodiscard]] QByteArrayView bodyStart() const { return m_bodyStart; }

    // "HTTP 502: <the first line or so of the body>".
    [[nodiscard]] static QString httpErrorText(int status, QByteArrayView body);
    // A short readable excerpt of a body for error texts.
    [[nodiscard]] static QString excerpt(QByteArrayView body);

private:
    void readAvailable();
    void finished();
    void timedOut();
    [[nodiscard]] std::optional<int> status() const;
    void detach();

    Http::Client* m_client;
    Http::Request m_request;
    QByteArray m_body;
    std::unique_ptr<Http::Reply> m_reply;
    QTimer m_timeout;
    Handlers m_handlers;
    QByteArray m_bodyStart;
    QByteArray m_errorBody;
    bool m_done = false;
};

// The base URL's scheme, host, port and path, followed by `path` with exactly one "/" between.
[[nodiscard]] QUrl endpointUrl(const QUrl& base, const QString& path);

// A request for a JSON POST whose redirects are kept to the same origin, so a
// key header never follows to another host.
[[nodiscard]] Http::Request jsonPostRequest(const QUrl& url);
