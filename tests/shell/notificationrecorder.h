#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

#include <utility>

// A stand-in for the desktop's notification service, on the test session's bus or on the bus it is
// given: it keeps what it is asked to show.
class NotificationRecorder : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    explicit NotificationRecorder(QDBusConnection bus = QDBusConnection::sessionBus()) : m_bus(std::move(bus)) {}
    ~NotificationRecorder() override
    {
        if (m_registered) {
            m_bus.unregisterService(QStringLiteral("org.freedesktop.Notifications"));
            m_bus.unregisterObject(QStringLiteral("/org/freedesktop/Notifications"));
        }
    }
    bool registerOnBus()
    {
        m_registered = m_bus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), this,
                                            QDBusConnection::ExportAllSlots) &&
                       m_bus.registerService(QStringLiteral("org.freedesktop.Notifications"));
        return m_registered;
    }
    // "title: body" of each notification.
    QStringList shown;

public Q_SLOTS:
    uint Notify(const QString&, uint, const QString&, const QString& summary, const QString& body, const QStringList&,
                const QVariantMap&, int)
    {
        shown.append(summary + QStringLiteral(": ") + body);
        return uint(shown.size());
    }

private:
    QDBusConnection m_bus;
    bool m_registered = false;
};
