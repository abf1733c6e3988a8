#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVirtualObject>
#include <QTimer>
#include <QVariantMap>

// A stand-in for the desktop's portal on the test session's bus: a bus connection of its own that
// owns the portal's name and hands every call on its object to handleCall(). A subclass answers as
// the portal does, through a Request object (answerThroughRequest).
class PortalStandIn : public QDBusVirtualObject
{
public:
    static constexpr QLatin1StringView path{"/org/freedesktop/portal/desktop"};

    explicit PortalStandIn(const QString& connectionName)
        : m_name(connectionName), m_bus(QDBusConnection::connectToBus(QDBusConnection::SessionBus, connectionName))
    {
        m_bus.registerVirtualObject(QString(path), this, QDBusConnection::SubPath);
        m_bus.registerService(QStringLiteral("org.freedesktop.portal.Desktop"));
    }
    ~PortalStandIn() override
    {
        m_bus.unregisterService(QStringLiteral("org.freedesktop.portal.Desktop"));
        m_bus.unregisterObject(QString(path), QDBusConnection::UnregisterTree);
        QDBusConnection::disconnectFromBus(m_name);
    }
    PortalStandIn(const PortalStandIn&) = delete;
    PortalStandIn& operator=(const PortalStandIn&) = delete;

    QString introspect(const QString&) const override { return {}; }

protected:
    // The caller's unique name as the portal puts it in object paths ("1_42").
    static QString senderElement(const QDBusMessage& message)
    {
        QString sender = message.service().mid(1);
        sender.replace(QLatin1Char('.'), QLatin1Char('_'));
        return sender;
    }

    // The call returns its request object; the result follows `delayMs` later as that object's
    // Response signal.
    static void answerThroughRequest(const QDBusMessage& message, const QDBusConnection& connection,
                                     const QVariantMap& options, uint response, const QVariantMap& results,
                                     int delayMs = 20)
    {
        const QString request =
            QStringLiteral("%1/request/%2/%3")
                .arg(QString(path), senderElement(message), options.value(QStringLiteral("handle_token")).toString());
        connection.send(message.createReply(QVariant::fromValue(QDBusObjectPath(request))));
        QDBusConnection bus = connection;
        QTimer::singleShot(delayMs, [bus, request, response, results]() mutable {
            QDBusMessage signal = QDBusMessage::createSignal(request, QStringLiteral("org.freedesktop.portal.Request"),
                                                             QStringLiteral("Response"));
            signal << response << results;
            bus.send(signal);
        });
    }

    [[nodiscard]] QDBusConnection& bus() { return m_bus; }

private:
    QString m_name;
    QDBusConnection m_bus;
};
