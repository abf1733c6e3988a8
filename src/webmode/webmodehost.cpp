#include "webmode/webmodehost.h"

#include "store/sharedinstance.h"
#include "webmode/webmodepanelfactory.h"

#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QPluginLoader>
#include <QTextStream>

#include <utility>

namespace {
const QString pluginFileName = QStringLiteral("libquorvelin_webmode.so");
}

WebModeHost::WebModeHost(QObject* parent) : QObject(parent)
{
    // The panel holds web pages; they must be gone before the application object is.
    if (QCoreApplication* app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, &WebModeHost::releasePanel);
}

WebModeHost::~WebModeHost()
{
    releasePanel();
}

WebModeHost& WebModeHost::shared()
{
    return SharedInstance<WebModeHost>::get();
}

QStringList WebModeHost::pluginCandidates()
{
    const QString fromEnvironment = qEnvironmentVariable("QUORVELIN_WEBMODE_PLUGIN");
    if (!fromEnvironment.isEmpty())
        return {fromEnvironment};
    const QDir folder(QCoreApplication::applicationDirPath());
    return {folder.filePath(pluginFileName),
            QDir::cleanPath(folder.filePath(QStringLiteral("../lib/quorvelin/") + pluginFileName))};
}

WebModePanelFactory* WebModeHost::factory()
{
    if (m_factory || m_loadError)
        return m_factory;
    // Without it WebEngine crashes on its first page instead of failing cleanly.
    if (!QCoreApplication::testAttribute(Qt::AA_ShareOpenGLContexts)) {
        m_loadError = QStringLiteral("Web mode is not available (the application was started without shared "
                                     "OpenGL contexts).");
        QTextStream(stderr) << *m_loadError << Qt::endl;
        Q_EMIT loadFailed(*m_loadError);
        return nullptr;
    }
    QStringList reasons;
    for (const QString& path : pluginCandidates()) {
        if (!QFileInfo::exists(path)) {
            reasons << path + QStringLiteral(": not found");
            continue;
        }
        auto loader = std::make_unique<QPluginLoader>(path);
        if (auto* factory = qobject_cast<WebModePanelFactory*>(loader->instance())) {
            m_loader = std::move(loader);
            m_factory = factory;
            return m_factory;
        }
        reasons << path + QStringLiteral(": ") + loader->errorString();
    }
    m_loadError = QStringLiteral("Web mode is not available (%1).").arg(reasons.join(QStringLiteral("; ")));
    QTextStream(stderr) << *m_loadError << Qt::endl;
    Q_EMIT loadFailed(*m_loadError);
    return nullptr;
}

void WebModeHost::showPanel(bool showOnly)
{
    Q_EMIT shown();
    const bool existed = !m_panel.isNull();
    if (!existed) {
        WebModePanelFactory* f = factory();
        if (!f)
            return;
        m_panel = f->createPanel();
        m_panel->installEventFilter(this);
        if (m_pendingText)
            f->setSelectedText(*std::exchange(m_pendingText, std::nullopt));
    }
    if (existed && !showOnly)
        Q_EMIT selectionWanted();
    m_panel->show();
    m_panel->raise();
    m_panel->activateWindow();
}

void WebModeHost::togglePanel()
{
    if (isPanelVisible())
        closePanel();
    else
        showPanel(false);
}

void WebModeHost::closePanel()
{
    if (m_panel)
        m_panel->close();
}

bool WebModeHost::isPanelVisible() const
{
    return m_panel && m_panel->isVisible();
}

void WebModeHost::setSelectedText(const QString& text)
{
    if (m_factory)
        m_factory->setSelectedText(text);
    else
        m_pendingText = text;
}

bool WebModeHost::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_panel && (event->type() == QEvent::Show || event->type() == QEvent::Hide))
        Q_EMIT panelVisibleChanged();
    return QObject::eventFilter(watched, event);
}

void WebModeHost::releasePanel()
{
    delete m_panel.data();
}
