#pragma once

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QStringList>
#include <QTcpServer>
#include <QUrl>

// A small HTTP server on 127.0.0.1 for the pages of the web-mode tests. It counts the requests for
// each path, so a test can tell whether a page was loaded again, and can hold a page back.
class PageServer : public QObject
{
    Q_OBJECT
public:
    explicit PageServer(QObject* parent = nullptr);

    [[nodiscard]] bool isListening() const { return m_server.isListening(); }
    void setPage(const QString& path, const QByteArray& html, int delayMs = 0);
    [[nodiscard]] QUrl url(const QString& path) const;
    [[nodiscard]] int requestCount(const QString& path) const { return m_counts.value(path); }
    // Every request target seen, query included, in order.
    [[nodiscard]] QStringList requests() const { return m_requests; }

private:
    void answer(QTcpSocket* socket);

    QTcpServer m_server;
    QHash<QString, QByteArray> m_pages;
    QHash<QString, int> m_delays;
    QHash<QString, int> m_counts;
    QStringList m_requests;
};
