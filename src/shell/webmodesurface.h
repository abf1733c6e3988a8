#pragma once

#include <QString>

class WebModeHost;

// The web-mode panel as the shell drives it, so the triggers can be exercised with a recording
// stand-in; WebModeHostSurface below is the real one. The desktop facilities the
// shell drives are interfaces of the platform layer (SelectionCapture, KeyInjection,
// ClipboardAccess, ShortcutFacility, UserNotifier).
class WebModeSurface
{
public:
    virtual ~WebModeSurface() = default;
    [[nodiscard]] virtual bool exists() const = 0;
    [[nodiscard]] virtual bool isVisible() const = 0;
    // Shows the panel (making it on first use) and brings it to the front.
    virtual void show() = 0;
    virtual void close() = 0;
    virtual void setSelectedText(const QString& text) = 0;

protected:
    WebModeSurface() = default;
    WebModeSurface(const WebModeSurface&) = default;
    WebModeSurface& operator=(const WebModeSurface&) = default;
};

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
