/*
 * Exposes web mode's process on the session bus. The generated adaptor exports the slots and
 * signals. Every slot first checks that the bus caller is the tray connection given at start, and
 * otherwise answers with an access error. Sites and preferences from the tray go into the mirrored
 * model, and preferences the panel writes go back as PreferenceChanged. The panel is made at the
 * first Show and reports its showing and hiding through an event filter. registerOnBus must be
 * called after construction and before any call can arrive.
 */
#include "webmode/webmodeservice.h"

#include "store/settingstypes.h"
#include "themes/focusablewindow.h"
#include "webmode/webmodebus.h"
#include "webmode/webmodelog.h"
#include "webmode/webmodepanel.h"
#include "webmodeadaptor.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QEvent>

#include <utility>

WebModeService::WebModeService(QString trayConnection, QObject* parent)
    : QObject(parent), m_trayConnection(std::move(trayConnection))
{
    new WebModeAdaptor(this);
    connect(&m_model, &MirroredWebModeModel::preferenceWritten, this,
            [this](const QString& key, const std::optional<QString>& value) {
                // A D-Bus string cannot be absent, so none goes as empty text, and this service's
                // SetPreference reads empty text as none too.
                Q_EMIT PreferenceChanged(key, value.value_or(QString()));
            });
    connect(&m_model, &WebModeModel::preferenceChanged, this, [this](const QString& key) {
        // The appearance follows that preference whether the tray or the panel set it.
        if (key == WebModeBus::appearanceKey)
            applyAppearance(m_model.preference(key).value_or(QString()));
    });
}

// The pages go while the application still exists.
WebModeService::~WebModeService()
{
    if (m_registered) {
        QDBusConnection bus = QDBusConnection::sessionBus();
        bus.unregisterService(WebModeBus::serviceName);
        bus.unregisterObject(WebModeBus::objectPath);
    }
    m_panel.reset();
}

bool WebModeService::registerOnBus()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return false;
    // The object first: whoever sees the name may call at once.
    if (!bus.registerObject(WebModeBus::objectPath, this, QDBusConnection::ExportAdaptors))
        return false;
    const auto reply =
        bus.interface()->registerService(WebModeBus::serviceName, QDBusConnectionInterface::DontQueueService,
                                         QDBusConnectionInterface::DontAllowReplacement);
    // With DontQueueService, a name held by another process is not waited for, and the object is
    // withdrawn so nothing stays half registered.
    if (!reply.isValid() || reply.value() != QDBusConnectionInterface::ServiceRegistered) {
        bus.unregisterObject(WebModeBus::objectPath);
        return false;
    }
    m_registered = true;
    return true;
}

bool WebModeService::fromTray()
{
    // A call made directly in the process, not over the bus, passes.
    if (!calledFromDBus() || message().service() == m_trayConnection)
        return true;
    sendErrorReply(QDBusError::AccessDenied, QStringLiteral("Web mode answers the tray that started it only."));
    return false;
}

void WebModeService::SetSites(const QString& sites)
{
    if (!fromTray())
        return;
    const auto records = WebModeSiteList::fromJson(sites.toUtf8());
    // The current sites stay as they are when the list cannot be read.
    if (!records) {
        qCWarning(lcWebmode) << "Web mode was sent a site list it cannot read";
        return;
    }
    m_model.replaceSites(*records);
}

void WebModeService::SetPreference(const QString& key, const QString& value)
{
    if (!fromTray())
        return;
    m_model.applyPreference(key, value.isEmpty() ? std::nullopt : std::optional<QString>(value));
}

void WebModeService::SetSelectedText(const QString& text)
{
    if (!fromTray())
        return;
    m_coordinator.setSelectedText(text);
}

void WebModeService::Show(const QVariantMap& platformData)
{
    if (!fromTray())
        return;
    // The token is offered before the panel is presented, so bringing it forward can use it.
    FocusableWindow::offerActivationToken(ActivationToken::fromPlatformData(platformData));
    if (!m_panel) {
        m_panel = std::make_unique<WebModePanel>(m_model, m_coordinator);
        m_panel->installEventFilter(this);
    }
    m_panel->present();
}

void WebModeService::Close()
{
    if (!fromTray())
        return;
    if (m_panel)
        m_panel->close();
}

void WebModeService::Quit()
{
    if (!fromTray())
        return;
    // Closing first keeps the panel's size.
    if (m_panel)
        m_panel->close();
    // The quit is queued, so this slot returns and its call is answered before the event loop
    // stops.
    QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
}

bool WebModeService::eventFilter(QObject* watched, QEvent* event)
{
    // A panel mapped anew to come back to the front was never out of sight.
    if (watched == m_panel.get() && (event->type() == QEvent::Show || event->type() == QEvent::Hide) &&
        !FocusableWindow::isMappedAnew(m_panel.get()))
        Q_EMIT PanelVisibilityChanged(event->type() == QEvent::Show);
    return QObject::eventFilter(watched, event);
}

void WebModeService::applyAppearance(const QString& value)
{
    for (const Appearance appearance : allAppearances) {
        // Unknown text leaves the appearance as it is.
        if (caseName(appearance) == value) {
            m_appearance.apply(appearance);
            return;
        }
    }
}
