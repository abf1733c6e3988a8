/*
 * Turns outside requests into the quick-command panel. Handed-over text becomes a new context with
 * a fresh id and no image. Opened files go through the injected reader, whose future may carry a
 * problem, a context, or both.
 */
#include "shell/externalrequests.h"

#include "platform/usernotifier.h"
#include "shell/panelpresenter.h"
#include "shell/shelllog.h"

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
    // With no reader set, opened files are dropped without a word.
    if (absolutePaths.isEmpty() || !m_fileContextReader)
        return;
    qCDebug(lcShell) << "files opened:" << absolutePaths.size();
    // The continuation runs in this object's context, and a problem is notified before any context
    // is shown.
    m_fileContextReader(absolutePaths).then(this, [this](const FileContext& result) {
        if (result.problem)
            m_services.notifier.notify(tr("Quorvelin could not open the file"), *result.problem);
        if (result.context)
            m_services.panels.showQuickCommandPane(result.context, false);
    });
}
