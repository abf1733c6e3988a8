/*
 * Lets the shell make web-mode panels over the loading process's shared instances, and passes
 * captured text to the plugin's coordinator.
 */
#include "webmode/webmodeplugin.h"

#include "app/rootviewmodel.h"
#include "store/userdefaults.h"
#include "webmode/webmodecoordinator.h"
#include "webmode/webmodepanel.h"

QWidget* WebModePlugin::createPanel()
{
    return new WebModePanel(RootViewModel::shared(), m_coordinator, UserDefaults::shared());
}

void WebModePlugin::setSelectedText(const QString& text)
{
    m_coordinator.setSelectedText(text);
}
