#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

// A stand-in for the desktop's notification service on the test session's bus: it keeps what it
// is asked to show.
class NotificationRecorder : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    ~NotificationRecorder() override
    {
        if (m_registered) {
            QDBusConnection::sessionBus().unregisterService(QStringLiteral("org.freedesktop.Notifications"));
            QDBusConnection::sessionBus().unregisterObject(QStringLiteral("/org/freedesktop/Notifications"));
        }
    }
    bool registerOnBus()
    {
        QDBusConnection bus = QDBusConnection::sessionBus();
        m_registered = bus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), this,
                                          QDBusConnection::ExportAllSlots) &&
                       bus.registerService(QStringLiteral("org.freedesktop.Notifications"));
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
    bool m_registered = false;
};
