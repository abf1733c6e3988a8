/*
 * Serves test connections on a loopback port. accept wraps each socket in a shared Connection kept
 * alive by its signal lambdas. read buffers bytes until the headers and a Content-Length body are
 * complete, records the request, takes the next queued reply (or a 500 when none is queued) and
 * writes the head. answer then writes one block per timer tick and ends the response as the reply
 * asks. The answered and finished flags stop a second answer and later writes.
 */
#include "loopbackserver.h"

#include <QTimer>

LoopbackServer::LoopbackServer(QObject* parent) : QObject(parent)
{
    // No port is given, so it is 0 and the system picks a free one; url reads it back.
    m_server.listen(QHostAddress::LocalHost);
    connect(&m_server, &QTcpServer::newConnection, this, &LoopbackServer::accept);
}

QUrl LoopbackServer::url(const QString& path) const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(m_server.serverPort()).arg(path));
}

QList<QByteArray> LoopbackServer::cut(const QByteArray& body, int size)
{
    QList<QByteArray> blocks;
    // For example, 10 bytes with size 4 give blocks of 4, 4 and 2.
    for (qsizetype at = 0; at < body.size(); at += size)
        blocks.append(body.mid(at, size));
    return blocks;
}

// Offsets count from the body's start; for example, "abcdef" with {2, 5} gives "ab", "cde" and
// "f".
QList<QByteArray> LoopbackServer::cutAt(const QByteArray& body, const QList<int>& offsets)
{
    QList<QByteArray> blocks;
    qsizetype from = 0;
    for (int offset : offsets) {
        blocks.append(body.mid(from, offset - from));
        from = offset;
    }
    blocks.append(body.mid(from));
    return blocks;
}

void LoopbackServer::accept()
{
    while (QTcpSocket* socket = m_server.nextPendingConnection()) {
        auto connection = std::make_shared<Connection>();
        connection->socket = socket;
        // The socket is owned by the server object; the QPointer in Connection turns null once the
        // socket is deleted, and read and answer check for that.
        socket->setParent(this);
        connect(socket, &QTcpSocket::readyRead, this, [this, connection] { read(connection); });
        connect(socket, &QTcpSocket::disconnected, this, [this, connection] {
            // Answered but not finished means the client hung up during the blocks or during a
            // hang ending.
            if (connection->answered && !connection->finished)
                ++m_abandoned;
            connection->finished = true;
            if (connection->socket)
                connection->socket->deleteLater();
        });
    }
}

void LoopbackServer::read(const std::shared_ptr<Connection>& connection)
{
    if (!connection->socket || connection->answered)
        return;
    connection->buffer.append(connection->socket->readAll());
    // Without the blank line after the headers nothing is parsed yet; the next readyRead calls
    // again with more bytes.
    const qsizetype headerEnd = connection->buffer.indexOf("\r\n\r\n");
    if (headerEnd < 0)
        return;
    Request request;
    // Lines are split on '\n' only; trimmed() removes the '\r' left at the end of each line.
    const QList<QByteArray> lines = connection->buffer.left(headerEnd).split('\n');
    const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
    request.method = first.value(0);
    request.path = first.value(1);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines[i].indexOf(':');
        if (colon > 0)
            request.headers.insert(lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
    }
    const qsizetype length = request.headers.value("content-length", "0").toLongLong();
    // headerEnd + 4 skips the blank line; a partial body waits for a later readyRead.
    if (connection->buffer.size() - headerEnd - 4 < length)
        return;
    request.body = connection->buffer.mid(headerEnd + 4, length);
    // Set before replying, so bytes arriving later hit the early return.
    connection->answered = true;
    m_requests.append(request);

    Reply reply;
    if (!m_replies.empty()) {
        reply = m_replies.front();
        m_replies.pop_front();
    } else {
        reply.status = 500;
        reply.contentType = "text/plain";
        reply.blocks = {"no reply scripted"};
    }
    QByteArray head = "HTTP/1.1 " + QByteArray::number(reply.status) + " Scripted\r\n";
    // Every reply is chunked and marked Connection: close, so no length is needed and the
    // connection ends with the reply.
    head += "Content-Type: " + reply.contentType + "\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n";
    connection->socket->write(head);
    connection->socket->flush();
    Q_EMIT requestReceived();
    answer(connection, reply, 0);
}

void LoopbackServer::answer(const std::shared_ptr<Connection>& connection, const Reply& reply, qsizetype next)
{
    QTcpSocket* socket = connection->socket;
    if (!socket || connection->finished)
        return;
    if (next < reply.blocks.size()) {
        const QByteArray& block = reply.blocks[next];
        // An empty block writes nothing, because a zero-size chunk would end the body, but it
        // still takes a pause.
        if (!block.isEmpty())
            socket->write(QByteArray::number(block.size(), 16) + "\r\n" + block + "\r\n");
        socket->flush();
        // The lambda copies reply because the Reply in read is a local that is gone by the time
        // the timer fires.
        QTimer::singleShot(reply.pauseMs, this,
                           [this, connection, reply, next] { answer(connection, reply, next + 1); });
        return;
    }
    switch (reply.ending) {
    case Ending::complete:
        connection->finished = true;
        socket->write("0\r\n\r\n");
        socket->disconnectFromHost();
        break;
    case Ending::drop:
        connection->finished = true;
        socket->abort();
        break;
    // Nothing is written and finished stays false, so a client that closes later is counted as
    // abandoned.
    case Ending::hang:
        break;
    }
}
