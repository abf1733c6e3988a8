/*
 * Plays the StatusNotifierWatcher on the session bus and records, for each calling process id, the
 * monotonic time its tray item registered. registerOnBus exports the object, then claims the
 * service name, and the destructor releases both only when that name was won. A registration
 * stores its time and emits iconRegistered, which waitForIcon listens for in an event loop of its
 * own.
 */
#include "traywatcher.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QEventLoop>
#include <QTimer>

#include <ctime>

qint64 monotonicNanoseconds()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // Seconds scaled to nanoseconds plus the fraction: 2 s and 500 ns give 2000000500.
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

bool TrayWatcher::registerOnBus()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.registerObject(QStringLiteral("/StatusNotifierWatcher"), this,
                            QDBusConnection::ExportScriptableContents | QDBusConnection::ExportAllProperties))
        return false;
    m_registered = bus.registerService(QStringLiteral("org.kde.StatusNotifierWatcher"));
    return m_registered;
}

TrayWatcher::~TrayWatcher()
{
    if (!m_registered)
        return;
    QDBusConnection bus = QDBusConnection::sessionBus();
    bus.unregisterService(QStringLiteral("org.kde.StatusNotifierWatcher"));
    bus.unregisterObject(QStringLiteral("/StatusNotifierWatcher"));
}

void TrayWatcher::RegisterStatusNotifierItem(const QString& service)
{
    const qint64 at = monotonicNanoseconds();
    const QString sender = calledFromDBus() ? message().service() : QString();
    // A call that did not come over the bus has no sender, so its time is filed under pid 0.
    const qint64 pid = sender.isEmpty() ? 0 : connection().interface()->servicePid(sender).value();
    m_items.append(service);
    // A second registration by the same pid replaces the earlier time.
    m_registeredAt.insert(pid, at);
    Q_EMIT StatusNotifierItemRegistered(service);
    Q_EMIT iconRegistered(pid);
}

void TrayWatcher::RegisterStatusNotifierHost(const QString&)
{
    Q_EMIT StatusNotifierHostRegistered();
}

bool TrayWatcher::waitForIcon(qint64 pid, int timeoutMs)
{
    // An event loop of its own rather than polling: the program's calls are answered at once, and
    // the registration is seen the moment it comes.
    if (registeredAt(pid) >= 0)
        return true;
    QEventLoop loop;
    QTimer timeout;
    timeout.setSingleShot(true);
    connect(&timeout, &QTimer::timeout, &loop, &QEventLoop::quit);
    connect(this, &TrayWatcher::iconRegistered, &loop, [&](qint64 registered) {
        // Other processes' registrations emit too, and only the awaited pid ends the loop.
        if (registered == pid)
            loop.quit();
    });
    timeout.start(timeoutMs);
    loop.exec();
    // Asked again, so a timeout reports false unless the icon came.
    return registeredAt(pid) >= 0;
}
