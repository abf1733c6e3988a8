#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>

#include <deque>

// A small HTTP/1.1 server on 127.0.0.1 for the chat backends: it records every request and
// answers each with the next scripted reply, written in the blocks the script gives (as chunked
// transfer encoding, one write per block, with a pause between writes so they arrive apart).
class LoopbackServer : public QObject
{
    Q_OBJECT

public:
    struct Request
    {
        QByteArray method;
        QByteArray path;
        QMap<QByteArray, QByteArray> headers; // names in lower case
        QByteArray body;
    };

    // How a reply ends after its last block.
    enum class Ending {
        complete, // the terminating chunk, then the connection closes
        drop,     // the connection is cut without the terminating chunk
        hang,     // the connection stays open and silent until the client goes away
    };

    struct Reply
    {
        int status = 200;
        QByteArray contentType = "text/event-stream";
        QList<QByteArray> blocks;
        Ending ending = Ending::complete;
        int pauseMs = 2;
    };

    explicit LoopbackServer(QObject* parent = nullptr);

    [[nodiscard]] QUrl url(const QString& path = QString()) const;
    void enqueue(const Reply& reply) { m_replies.push_back(reply); }
    // Drops the replies nobody asked for: a test that stopped halfway leaves them for the next one.
    void discardReplies() { m_replies.clear(); }

    [[nodiscard]] const QList<Request>& requests() const { return m_requests; }
    // How many connections the client closed before the reply was over.
    [[nodiscard]] int abandonedConnections() const { return m_abandoned; }

    // Cuts a body into blocks of `size` bytes (the last may be shorter).
    [[nodiscard]] static QList<QByteArray> cut(const QByteArray& body, int size);
    // Cuts a body at the given offsets.
    [[nodiscard]] static QList<QByteArray> cutAt(const QByteArray& body, const QList<int>& offsets);

Q_SIGNALS:
    void requestReceived();

private:
    struct Connection
    {
        QPointer<QTcpSocket> socket;
        QByteArray buffer;
        bool answered = false;
        bool finished = false;
    };

    void accept();
    void read(const std::shared_ptr<Connection>& connection);
    void answer(const std::shared_ptr<Connection>& connection, const Reply& reply, qsizetype next);

    QTcpServer m_server;
    std::deque<Reply> m_replies;
    QList<Request> m_requests;
    int m_abandoned = 0;
};
