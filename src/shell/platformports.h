#pragma once

#include "shell/shellports.h"

#include <QObject>

class KeyPoster;
class QSystemTrayIcon;
class TextSelection;
class WebModeHost;

// The shell's seams over the real desktop layers.

class TextSelectionCapture : public SelectionCapture
{
public:
    explicit TextSelectionCapture(TextSelection& selection) : m_selection(selection) {}
    QFuture<std::optional<QString>> selectedText(bool shortWait) override;
    QFuture<std::optional<TextSelection::Screenshot>> takeScreenshot(bool requiresText) override;
    void copyTextFromScreenshot() override;

private:
    TextSelection& m_selection;
};

class KeyPosterInjection : public KeyInjection
{
public:
    explicit KeyPosterInjection(KeyPoster& poster) : m_poster(poster) {}
    void postKey(VirtualKey key, Qt::KeyboardModifiers modifiers) override;
    std::unique_ptr<PasteTransaction> beginPaste() override;

private:
    KeyPoster& m_poster;
};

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
