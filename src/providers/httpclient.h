#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

// HTTP for the program's own requests (the chat backends, usage signals, the update check) without
// QtNetwork in the tray process until the first request: QtNetwork, with Kerberos and libproxy
// behind it, lives in a module of its own (quorvelin-http) that the first client made loads. An
// idle tray that never sends anything never maps them. Main thread only.
namespace Http {

// Where a redirect may lead.
enum class Redirects {
    sameOrigin, // the same scheme, host and port: a key in a header never reaches another host
    noLessSafe, // anywhere but from https to http
};

struct Request
{
    QUrl url;
    QList<std::pair<QByteArray, QByteArray>> headers;
    Redirects redirects = Redirects::sameOrigin;
    // The transfer fails after this long without any data moving; zero waits for ever.
    std::chrono::milliseconds transferTimeout{0};

    void setHeader(const QByteArray& name, const QByteArray& value) { headers.append({name, value}); }
};

// One request under way. Deleting it stops the transfer; no handler runs once it is gone, and a
// handler may delete it.
class Reply
{
public:
    struct Handlers
    {
        std::function<void()> readyRead;  // body bytes arrived
        std::function<void()> signOfLife; // the headers came, or the upload went out
        std::function<void()> finished;   // once, at the end, after an error too
    };

    virtual ~Reply() = default;
    Reply(const Reply&) = delete;
    Reply& operator=(const Reply&) = delete;

    virtual void setHandlers(Handlers handlers) = 0;
    [[nodiscard]] virtual QByteArray read(qint64 maxSize) = 0;
    [[nodiscard]] virtual QByteArray readAll() = 0;
    [[nodiscard]] virtual qint64 bytesAvailable() const = 0;
    // The HTTP status, once the headers came.
    [[nodiscard]] virtual std::optional<int> status() const = 0;
    // Why the transfer failed, in the network layer's words (an error status counts); none when
    // it went through.
    [[nodiscard]] virtual std::optional<QString> failure() const = 0;

protected:
    Reply() = default;
};

class Client
{
public:
    virtual ~Client() = default;
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    [[nodiscard]] virtual std::unique_ptr<Reply> post(const Request& request, const QByteArray& body) = 0;
    [[nodiscard]] virtual std::unique_ptr<Reply> get(const Request& request) = 0;

    // A client of its own, loading the module the first time; none when it cannot be loaded (the
    // reason is logged once).
    static std::unique_ptr<Client> make();
    // What a request says when there is no client.
    static QString unavailableText();

protected:
    Client() = default;
};

// Where a program in this folder looks for the module, in order: beside it (the build tree), where
// cmake --install puts it, and, for programs run from elsewhere in the build tree (the tests),
// where it was built. An installed program never looks into the build tree: whoever can write
// there could have it load their code.
[[nodiscard]] QStringList moduleCandidates(const QString& programFolder);

// The entry point the module exports: a new client, which the caller owns.
using ClientFactory = Client* (*)();
inline constexpr const char* clientFactoryName = "quorvelinHttpClient";

} // namespace Http
