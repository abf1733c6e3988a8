/*
 * Adapts two services for the shell. WebModeHostSurface passes each web-mode surface call to its
 * WebModeHost. DesktopNotifier sends an asynchronous Notify call on the session bus. It falls back
 * to the tray icon's message when the bus is not connected or the call returns an error, and logs
 * a warning where no visible tray icon can show messages.
 */
#include "shell/platformports.h"

#include "shell/shelllog.h"
#include "webmode/webmodehost.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QSystemTrayIcon>
#include <QVariantMap>

bool WebModeHostSurface::exists() const
{
    return m_host.isRunning();
}

bool WebModeHostSurface::isVisible() const
{
    return m_host.isPanelVisible();
}

void WebModeHostSurface::show()
{
    // The selection, when wanted, was captured before: this only shows.
    m_host.showPanel(true);
}

void WebModeHostSurface::close()
{
    m_host.closePanel();
}

void WebModeHostSurface::setSelectedText(const QString& text)
{
    m_host.setSelectedText(text);
}

DesktopNotifier::DesktopNotifier(QObject* parent) : QObject(parent)
{}

void DesktopNotifier::notify(const QString& title, const QString& body)
{
    const QString service = QStringLiteral("org.freedesktop.Notifications");
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        showInTray(title, body);
        return;
    }
    QDBusMessage message = QDBusMessage::createMethodCall(service, QStringLiteral("/org/freedesktop/Notifications"),
                                                          service, QStringLiteral("Notify"));
    // Notify's arguments in order: application name, replaces id 0 for a new notification, icon,
    // summary, body, no actions, no hints, and timeout -1 for the server's default.
    message << QStringLiteral("Quorvelin") << 0U << QStringLiteral("com.morvendal.quorvelin") << title << body
            << QStringList() << QVariantMap() << -1;
    // The watcher is parented to this notifier and reports the answer later, so notify returns at
    // once.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(message), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, title, body] {
        // The watcher is still emitting finished here, so it is deleted later rather than at once.
        watcher->deleteLater();
        if (watcher->isError())
            showInTray(title, body); // no notification service on this desktop
    });
}

void DesktopNotifier::showInTray(const QString& title, const QString& body)
{
    // A balloon needs a tray icon set through setTrayIcon, visible, on a platform that supports
    // messages.
    if (m_tray && m_tray->isVisible() && QSystemTrayIcon::supportsMessages()) {
        m_tray->showMessage(title, body, QSystemTrayIcon::Warning);
        return;
    }
    qCWarning(lcShell) << "no way to show a notification";
}
