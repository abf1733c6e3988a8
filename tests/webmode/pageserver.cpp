/*
 * Serves fixed HTML on a loopback port picked by the system: setPage stores a body and a delay per
 * path, url gives the address to load, and each connection gathers its request bytes until the
 * headers end, then gets at most one reply after that path's delay, which closes the connection.
 * Each request target is recorded whole and counted by its path without the query.
 */
#include "pageserver.h"

#include <QPointer>
#include <QTcpSocket>
#include <QTimer>

PageServer::PageServer(QObject* parent) : QObject(parent)
{
    m_server.listen(QHostAddress::LocalHost, 0);
    connect(&m_server, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket* socket = m_server.nextPendingConnection()) {
            socket->setParent(this);
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { answer(socket); });
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        }
    });
}

void PageServer::setPage(const QString& path, const QByteArray& html, int delayMs)
{
    m_pages.insert(path, html);
    m_delays.insert(path, delayMs);
}

QUrl PageServer::url(const QString& path) const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(m_server.serverPort()).arg(path));
}

void PageServer::answer(QTcpSocket* socket)
{
    // Bytes may arrive over several reads, so they pile up in a property on the socket until a
    // blank line ends the headers.
    QByteArray request = socket->property("request").toByteArray() + socket->readAll();
    socket->setProperty("request", request);
    if (!request.contains("\r\n\r\n") || socket->property("answered").toBool())
        return;
    socket->setProperty("answered", true);
    const QList<QByteArray> line = request.left(request.indexOf("\r\n")).split(' ');
    const QString target = QString::fromLatin1(line.value(1));
    // The query is cut off for counting and lookup: "/a.html?x=1" counts as "/a.html".
    const QString path = target.section(QLatin1Char('?'), 0, 0);
    m_requests.append(target);
    m_counts[path] += 1;

    QByteArray response;
    if (m_pages.contains(path)) {
        const QByteArray body = m_pages.value(path);
        response = "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nCache-Control: no-store\r\n"
                   "Content-Length: " +
                   QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
    } else {
        response = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    }
    // The socket may be deleted after disconnecting before the delay ends; the guard then turns
    // the write into nothing.
    const QPointer<QTcpSocket> guarded(socket);
    QTimer::singleShot(m_delays.value(path), this, [guarded, response] {
        if (!guarded)
            return;
        guarded->write(response);
        guarded->disconnectFromHost();
    });
}
