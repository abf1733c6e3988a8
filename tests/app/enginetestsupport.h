#pragma once

#include "app/providerdescriptors.h"
#include "app/rootviewmodel.h"
#include "store/datacontroller.h"
#include "store/keychain.h"
#include "store/userdefaults.h"
#include "store/userdefaultsstore.h"
#include "support/inmemorysecrets.h"
#include "support/testsupport.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QList>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>

// A whole program state over throwaway files: real store, real settings file, and keys kept in
// this test's memory (the Secret Service has tests of its own).
struct EngineEnvironment
{
    EngineEnvironment()
        : defaults(home.configHome() + QStringLiteral("/quorvelin/settings.json")), store(defaults),
          keychain(QStringLiteral("com.morvendal.quorvelin.test"), secrets)
    {
        openError = data.open(home.dataHome() + QStringLiteral("/quorvelin/private.sqlite"));
        root = std::make_unique<RootViewModel>(data, store, keychain);
        // Every built-in key read before the test begins, as after the first trigger of a session.
        keychain.preload(builtInKeychainAccounts());
        settle();
        (void)QTest::qWaitFor(
            [this] {
                for (const QString& account : builtInKeychainAccounts()) {
                    if (keychain.status(account) == Keychain::Status::loading)
                        return false;
                }
                return true;
            },
            10000);
    }

    // Lets the rebuilds queued on the main loop run.
    static void settle()
    {
        for (int i = 0; i < 3; ++i)
            QCoreApplication::sendPostedEvents();
    }

    void setKey(const QString& account, const std::optional<QString>& key) { keychain.setKey(account, key); }

    // The OpenAI provider sends to `host` (a loopback server) with `key`.
    void useOpenAI(const QUrl& host, const QString& key = QStringLiteral("sk-test"))
    {
        AIProviderConfiguration openAI = root->providerConfiguration(QStringLiteral("openai"));
        openAI.host = host;
        root->setProviderConfiguration(QStringLiteral("openai"), openAI);
        setKey(QStringLiteral("openAIAPIKey"), key);
        settle();
    }

    TemporaryHome home;
    UserDefaults defaults;
    UserDefaultsStore store;
    std::shared_ptr<InMemorySecrets> secrets = InMemorySecrets::make();
    Keychain keychain;
    DataController data;
    std::optional<StoreError> openError;
    std::unique_ptr<RootViewModel> root;
};

// An HTTP/1.1 server on 127.0.0.1 that answers every request with one scripted reply, written
// in the given blocks, and records what it received.
class LoopbackServer : public QObject
{
    Q_OBJECT
public:
    struct Request
    {
        QByteArray head; // request line and headers
        QByteArray body;
    };
    struct Reply
    {
        int status = 200;
        QByteArray contentType = "text/event-stream";
        QList<QByteArray> blocks;
        int delayBetweenBlocksMs = 0;
        bool closeAfterBlocks = true; // false: keep the connection open (for cancel tests)
    };

    explicit LoopbackServer(QObject* parent = nullptr) : QObject(parent)
    {
        m_server.listen(QHostAddress::LocalHost);
        connect(&m_server, &QTcpServer::newConnection, this, &LoopbackServer::accept);
    }

    [[nodiscard]] QUrl url() const { return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort())); }
    Reply reply;
    // When set, chooses the reply of each request instead of `reply`.
    std::function<Reply(const Request&)> replyFor;
    QList<Request> requests;
    int openConnections = 0;

Q_SIGNALS:
    void requestReceived();
    void connectionClosed();

private:
    void accept()
    {
        while (QTcpSocket* socket = m_server.nextPendingConnection()) {
            ++openConnections;
            auto buffer = std::make_shared<QByteArray>();
            connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
                --openConnections;
                Q_EMIT connectionClosed();
                socket->deleteLater();
            });
            connect(socket, &QTcpSocket::readyRead, this, [this, socket, buffer] {
                buffer->append(socket->readAll());
                const qsizetype end = buffer->indexOf("\r\n\r\n");
                if (end < 0)
                    return;
                const QByteArray head = buffer->left(end);
                qsizetype length = 0;
                for (const QByteArray& line : head.split('\n')) {
                    if (line.toLower().startsWith("content-length:"))
                        length = line.mid(15).trimmed().toLongLong();
                }
                if (buffer->size() < end + 4 + length)
                    return;
                requests.append({head, buffer->mid(end + 4, length)});
                buffer->clear();
                Q_EMIT requestReceived();
                respond(socket, replyFor ? replyFor(requests.last()) : reply);
            });
        }
    }

    void respond(QTcpSocket* socket, const Reply& scripted)
    {
        QByteArray head = "HTTP/1.1 " + QByteArray::number(scripted.status) +
                          " Status\r\nContent-Type: " + scripted.contentType + "\r\nConnection: close\r\n";
        if (scripted.closeAfterBlocks)
            head += "\r\n";
        else
            head += "Transfer-Encoding: identity\r\n\r\n";
        socket->write(head);
        auto blocks = std::make_shared<QList<QByteArray>>(scripted.blocks);
        auto step = std::make_shared<std::function<void()>>();
        QPointer<QTcpSocket> guard(socket);
        const int delay = scripted.delayBetweenBlocksMs;
        const bool close = scripted.closeAfterBlocks;
        *step = [guard, blocks, step, delay, close] {
            if (!guard)
                return;
            if (blocks->isEmpty()) {
                if (close)
                    guard->disconnectFromHost();
                return;
            }
            guard->write(blocks->takeFirst());
            if (delay > 0)
                QTimer::singleShot(delay, guard, *step);
            else
                (*step)();
        };
        (*step)();
    }

    QTcpServer m_server;
};

// An OpenAI chat-completion chunk event carrying `content`.
inline QByteArray openAIChunk(const QString& content, int index = 0)
{
    QByteArray escaped = content.toUtf8();
    escaped.replace("\\", "\\\\").replace("\"", "\\\"").replace("\n", "\\n");
    return "data: {\"id\":\"chatcmpl-" + QByteArray::number(index) +
           "\",\"object\":\"chat.completion.chunk\",\"created\":1700000000,\"model\":\"gpt-3.5-turbo\","
           "\"choices\":[{\"index\":0,\"delta\":{\"content\":\"" +
           escaped + "\"},\"finish_reason\":null}]}\n\n";
}

// The event that ends an OpenAI stream.
inline const QByteArray openAIDoneEvent = QByteArrayLiteral("data: [DONE]\n\n");

// An OpenAI streamed answer: one chunk event per piece, then the end event. `held` sends no end
// event and keeps the connection open after the pieces, as a stream that goes on.
inline LoopbackServer::Reply openAIAnswer(const QStringList& pieces, int delayMs = 0, bool held = false)
{
    LoopbackServer::Reply reply;
    for (int i = 0; i < pieces.size(); ++i)
        reply.blocks.append(openAIChunk(pieces.at(i), i));
    if (!held)
        reply.blocks.append(openAIDoneEvent);
    reply.delayBetweenBlocksMs = delayMs;
    reply.closeAfterBlocks = !held;
    return reply;
}
