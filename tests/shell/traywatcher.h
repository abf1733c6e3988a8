#pragma once

#include <QDBusContext>
#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QStringList>

// A stand-in for the desktop's tray on the test session's bus: the StatusNotifierWatcher that a
// Qt program registers its tray icon with (as a StatusNotifierItem) when one is there. The moment
// of that call is the moment the icon reaches the panel.
class TrayWatcher : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ isHostRegistered)
    Q_PROPERTY(int ProtocolVersion READ protocolVersion)
    Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ items)

public:
    // Takes the watcher's name and path on the session bus; false when they are taken.
    bool registerOnBus();
    ~TrayWatcher() override;

    [[nodiscard]] bool isHostRegistered() const { return true; }
    [[nodiscard]] int protocolVersion() const { return 0; }
    [[nodiscard]] QStringList items() const { return m_items; }

    // When the process with this id registered its icon, as monotonicNanoseconds(); -1 before.
    [[nodiscard]] qint64 registeredAt(qint64 pid) const { return m_registeredAt.value(pid, -1); }
    // Waits (with the event loop running) until the process has registered its icon.
    bool waitForIcon(qint64 pid, int timeoutMs);

public Q_SLOTS:
    Q_SCRIPTABLE void RegisterStatusNotifierItem(const QString& service);
    Q_SCRIPTABLE void RegisterStatusNotifierHost(const QString& service);

Q_SIGNALS:
    Q_SCRIPTABLE void StatusNotifierItemRegistered(const QString& service);
    Q_SCRIPTABLE void StatusNotifierHostRegistered();
    void iconRegistered(qint64 pid);

private:
    bool m_registered = false;
    QStringList m_items;
    QHash<qint64, qint64> m_registeredAt;
};

// Nanoseconds of the monotonic clock that QElapsedTimer uses, comparable with registeredAt().
qint64 monotonicNanoseconds();
