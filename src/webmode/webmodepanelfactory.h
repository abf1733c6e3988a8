#pragma once

#include <QString>
#include <QtPlugin>

class QWidget;

// What the web-mode plugin offers the shell. The shell reaches it only through QPluginLoader, so
// Qt WebEngine is loaded when web mode is first opened and never by the idle tray process.
class WebModePanelFactory
{
public:
    virtual ~WebModePanelFactory() = default;

    // Makes the web-mode panel window, not yet shown; the caller owns it and must delete it
    // before the application object goes.
    virtual QWidget* createPanel() = 0;
    // Hands a captured text to the panel's sites (each capture once to each site).
    virtual void setSelectedText(const QString& text) = 0;

protected:
    WebModePanelFactory() = default;
    WebModePanelFactory(const WebModePanelFactory&) = default;
    WebModePanelFactory& operator=(const WebModePanelFactory&) = default;
};

#define WebModePanelFactory_iid "com.morvendal.quorvelin.WebModePanelFactory/1.0"
Q_DECLARE_INTERFACE(WebModePanelFactory, WebModePanelFactory_iid)
