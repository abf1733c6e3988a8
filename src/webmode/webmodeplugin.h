#pragma once

#include "store/sharedinstance.h"
#include "webmode/webmodecoordinator.h"
#include "webmode/webmodepanelfactory.h"

#include <QObject>

// The plugin's entry object: makes the panel over the shared central state and settings of the
// process that loads it.
class WebModePlugin : public QObject, public WebModePanelFactory
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID WebModePanelFactory_iid FILE "webmodeplugin.json")
    Q_INTERFACES(WebModePanelFactory)
public:
    QWidget* createPanel() override;
    void setSelectedText(const QString& text) override;

private:
    WebModeCoordinator m_coordinator;
    SharedInstance<WebModeCoordinator> m_registration{m_coordinator};
};
