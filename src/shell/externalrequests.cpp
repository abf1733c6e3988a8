#include "shell/externalrequests.h"

#include "platform/usernotifier.h"
#include "shell/panelpresenter.h"
#include "shell/shelllog.h"
#include "shell/triggerrouter.h"
#include "store/entities.h"
#include "store/recordedshortcuts.h"

ExternalRequests::ExternalRequests(const Services& services, QObject* parent) : QObject(parent), m_services(services)
{}

void ExternalRequests::sendTextToAI(const QString& text, bool wasCut)
{
    if (wasCut)
        m_services.notifier.notify(tr("Quorvelin"), tr("The text was too long and only its beginning was taken."));
    qCDebug(lcShell) << "text received from outside," << text.size() << "characters";
    m_services.panels.showQuickCommandPane(ViewModel::Context{QUuid::createUuid(), text, std::nullopt}, false);
}

void ExternalRequests::handleOpenFiles(const QStringList& absolutePaths)
{
    if (absolutePaths.isEmpty() || !m_fileContextReader)
        return;
    qCDebug(lcShell) << "files opened:" << absolutePaths.size();
    m_fileContextReader(absolutePaths).then(this, [this](const FileContext& result) {
        if (result.problem)
            m_services.notifier.notify(tr("Quorvelin could not open the file"), *result.problem);
        if (result.context)
            m_services.panels.showQuickCommandPane(result.context, false);
    });
}

QStringList ExternalRequests::actionNames()
{
    return RecordedShortcuts::actionNames();
}

bool ExternalRequests::performAction(const QString& name)
{
    TriggerRouter& triggers = m_services.triggers;
    if (name == RecordedShortcuts::selectToAI)
        triggers.handleSelectToAIShortcut();
    else if (name == RecordedShortcuts::quickCommand)
        triggers.handleQuickCommandShortcut();
    else if (name == RecordedShortcuts::takeScreenshot)
        triggers.handleTakeScreenshotShortcut();
    else if (name == RecordedShortcuts::selectToCopy)
        triggers.copyTextFromScreenshot();
    else if (name == RecordedShortcuts::webMode)
        triggers.handleWebModeShortcut();
    else if (name == QLatin1String("showQuickCommand"))
        m_services.panels.showQuickCommandPane(std::nullopt, false); // opens, captures afresh; never toggles
    else if (name == QLatin1String("screenshotAsContext"))
        triggers.useScreenshotAsContext(true); // the panel stays as it is until the screenshot is in
    else
        return false;
    return true;
}
