/*
 * Builds the shell's role objects from one Services bundle and hands each application call to the
 * one that owns it. Members are built in declaration order (desktop, panels, runs, triggers,
 * requests). That order matters because runs and triggers keep references to the panels and the
 * desktop queries, and requests keeps one to the panels, so those must exist first. The desktop
 * queries read the live keyboard state and pointer position until a setter replaces them.
 */
#include "shell/appdelegate.h"

#include "store/entities.h"

#include <QCursor>

// The lambdas read the live state on every call, not once at construction.
AppDelegate::AppDelegate(const Services& services, QObject* parent)
    : QObject(parent), m_desktop{[] { return currentKeyboardState(); }, [] { return QCursor::pos(); }},
      m_panels(PanelPresenter::Services{services.root, services.quickViewModel, services.coordinator, services.bridge,
                                        services.capture, services.webMode, services.analytics}),
      m_runs(ContextMenuRuns::Services{services.root, services.quickViewModel, services.capture, services.keys,
                                       services.clipboard, services.inlineInsertion, m_panels, m_desktop,
                                       services.notifier}),
      m_triggers(TriggerRouter::Services{services.root, services.quickViewModel, services.capture, services.webMode,
                                         services.input, m_panels, m_runs, m_desktop}),
      m_requests(ExternalRequests::Services{services.notifier, m_panels})
{
    // Passes the panels' request on, so the window's owner connects only to this object.
    connect(&m_panels, &PanelPresenter::standaloneWindowRequested, this, &AppDelegate::standaloneWindowRequested);
}

AppDelegate::~AppDelegate() = default;

void AppDelegate::setQuickCommandViewFactory(std::function<QWidget*(QWidget*)> factory)
{
    m_panels.setQuickCommandViewFactory(std::move(factory));
}

void AppDelegate::setFileContextReader(std::function<QFuture<FileContext>(const QStringList&)> reader)
{
    m_requests.setFileContextReader(std::move(reader));
}

void AppDelegate::setUpMonitors()
{
    m_triggers.setUpMonitors();
}

void AppDelegate::handleSelection(Command* command, bool pasteInline)
{
    m_runs.handleSelection(command, pasteInline);
}

void AppDelegate::showQuickCommandPane(const std::optional<ViewModel::Context>& context, bool launch)
{
    m_panels.showQuickCommandPane(context, launch);
}

void AppDelegate::showWebModePanel(bool showOnly)
{
    m_panels.showWebModePanel(showOnly);
}

void AppDelegate::notifyBridge(CommunicationBridge::Value value)
{
    m_panels.notifyBridge(value);
}

void AppDelegate::useScreenshotAsContext(bool switchToVisionModel)
{
    m_triggers.useScreenshotAsContext(switchToVisionModel);
}

void AppDelegate::copyTextFromScreenshot()
{
    m_triggers.copyTextFromScreenshot();
}

void AppDelegate::sendTextToAI(const QString& text, bool wasCut)
{
    m_requests.sendTextToAI(text, wasCut);
}

void AppDelegate::handleOpenFiles(const QStringList& absolutePaths)
{
    m_requests.handleOpenFiles(absolutePaths);
}
