#include "shell/webmodesurface.h"

#include "webmode/webmodehost.h"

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
