#pragma once

#include "platform/usernotifier.h"
#include "shell/shellports.h"

#include <QObject>

class QSystemTrayIcon;
class WebModeHost;

// The web-mode host as the shell's web-mode panel.
class WebModeHostSurface : public WebModeSurface
{
public:
    explicit WebModeHostSurface(WebModeHost& host) : m_host(host) {}
    [[nodiscard]] bool exists() const override;
    [[nodiscard]] bool isVisible() const override;
    void show() override;
    void close() override;
    void setSelectedText(const QString& text) override;

private:
    WebModeHost& m_host;
};

// Desktop notifications over org.freedesktop.Notifications, without waiting for an answer; the
// tray icon's balloon where no notification service runs.
class DesktopNotifier : public QObject, public UserNotifier
{
    Q_OBJECT
public:
    explicit DesktopNotifier(QObject* parent = nullptr);
    void setTrayIcon(QSystemTrayIcon* tray) { m_tray = tray; }
    void notify(const QString& title, const QString& body) override;

private:
    void showInTray(const QString& title, const QString& body);
    QSystemTrayIcon* m_tray = nullptr;
};
