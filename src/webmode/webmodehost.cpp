#include "webmode/webmodehost.h"

#include "app/rootviewmodel.h"
#include "store/settingstypes.h"
#include "themes/focusablewindow.h"
#include "webmode/webmodebus.h"
#include "webmode/webmodelog.h"
#include "webmode/webmodepanel.h"
#include "webmode/webmodeview.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingReply>
#include <QDir>
#include <QFileInfo>

namespace {

const QString executableName = QStringLiteral("quorvelin-webmode");
// Web mode's process registers on the bus before it loads any page; a machine under load may
// still take a while to start it.
constexpr int startTimeoutMs = 60000;
constexpr int quitWaitMs = 3000;

// The preferences the panel keeps in the tray's settings file.
QStringList panelPreferenceKeys()
{
    return {WebModeView::selectedSiteKey(), WebModePanel::frameKey()};
}

} // namespace

WebModeHost::WebModeHost(RootViewModel& root, UserDefaults& defaults, QObject* parent)
    : QObject(parent), m_root(root), m_model(root, defaults)
{
    m_watcher.setConnection(QDBusConnection::sessionBus());
    m_watcher.setWatchMode(QDBusServiceWatcher::WatchForOwnerChange);
    m_watcher.addWatchedService(WebModeBus::serviceName);
    connect(&m_watcher, &QDBusServiceWatcher::serviceOwnerChanged, this, &WebModeHost::onOwnerChanged);

    m_startTimeout.setSingleShot(true);
    m_startTimeout.setInterval(startTimeoutMs);
    connect(&m_startTimeout, &QTimer::timeout, this, [this] {
        fail(QStringLiteral("Web mode did not start in time."));
        stop(Deletion::now);
    });

    // Edits come in bursts (a save touches every site): one list per turn of the event loop.
    m_sitesChanged.setSingleShot(true);
    m_sitesChanged.setInterval(0);
    connect(&m_sitesChanged, &QTimer::timeout, this, &WebModeHost::sendSites);
    connect(&m_model, &StoreWebModeModel::sitesEdited, &m_sitesChanged, qOverload<>(&QTimer::start));
    connect(&m_model, &WebModeModel::preferenceChanged, this, [this](const QString& key) {
        if (panelPreferenceKeys().contains(key))
            sendPreference(key);
    });
    connect(&m_root, &RootViewModel::appearanceChanged, this, &WebModeHost::sendAppearance);
}

WebModeHost::~WebModeHost()
{
    stop(Deletion::now);
}

QStringList WebModeHost::helperCandidates()
{
    const QString fromEnvironment = qEnvironmentVariable("QUORVELIN_WEBMODE_HELPER");
    if (!fromEnvironment.isEmpty())
        return {fromEnvironment};
    const QDir folder(QCoreApplication::applicationDirPath());
    return {folder.filePath(executableName),
            QDir::cleanPath(folder.filePath(QStringLiteral("../libexec/quorvelin/") + executableName)),
            QDir::cleanPath(folder.filePath(QStringLiteral("../lib/quorvelin/") + executableName))};
}

qint64 WebModeHost::processId() const
{
    return m_process ? m_process->processId() : 0;
}

void WebModeHost::showPanel(bool showOnly)
{
    Q_EMIT shown();
    switch (m_state) {
    case State::running:
        if (!showOnly)
            Q_EMIT selectionWanted();
        callShow(FocusableWindow::takeActivationToken().value_or(ActivationToken()));
        setVisible(true);
        break;
    case State::starting:
        m_showWhenRunning = true;
        m_showToken = FocusableWindow::takeActivationToken().value_or(ActivationToken());
        break;
    case State::stopped:
        m_showWhenRunning = true;
        m_showToken = FocusableWindow::takeActivationToken().value_or(ActivationToken());
        start();
        break;
    }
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
    m_showWhenRunning = false;
    if (m_state == State::running)
        call(QStringLiteral("Close"));
    setVisible(false);
}

void WebModeHost::setSelectedText(const QString& text)
{
    if (m_state == State::running)
        call(QStringLiteral("SetSelectedText"), {text});
    else
        m_pendingText = text;
}

void WebModeHost::start()
{
    QString program;
    for (const QString& candidate : helperCandidates()) {
        if (QFileInfo(candidate).isExecutable()) {
            program = candidate;
            break;
        }
    }
    if (program.isEmpty()) {
        fail(QStringLiteral("Web mode is not available: %1 was not found.").arg(executableName));
        return;
    }
    const QString tray = QDBusConnection::sessionBus().baseService();
    if (tray.isEmpty()) {
        fail(QStringLiteral("Web mode is not available without a session bus."));
        return;
    }

    m_state = State::starting;
    m_process = std::make_unique<QProcess>();
    // Its warnings are ours: the same short lines, on the same standard error.
    m_process->setProcessChannelMode(QProcess::ForwardedChannels);
    QProcess* process = m_process.get();
    connect(process, &QProcess::finished, this, [this, process](int exitCode, QProcess::ExitStatus status) {
        if (process == m_process.get())
            onFinished(exitCode, status);
    });
    connect(process, &QProcess::errorOccurred, this, [this, process](QProcess::ProcessError error) {
        if (process == m_process.get() && error == QProcess::FailedToStart) {
            fail(QStringLiteral("Web mode could not be started: %1").arg(process->errorString()));
            stop(Deletion::later);
        }
    });
    m_process->start(program, {WebModeBus::trayArgument, tray});
    m_startTimeout.start();
}

void WebModeHost::onOwnerChanged(const QString&, const QString&, const QString& newOwner)
{
    if (m_state != State::starting || newOwner.isEmpty() || !m_process)
        return;
    // Any program can race for the name the moment ours starts: only the connection of the
    // process we started is web mode. The bus tells whose connection it is without waiting.
    m_candidate = newOwner;
    QDBusMessage question = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetConnectionUnixProcessID"));
    question << newOwner;
    auto* watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(question), this);
    const qint64 started = m_process->processId();
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, newOwner, started] {
        watcher->deleteLater();
        if (m_state != State::starting || m_candidate != newOwner || processId() != started)
            return; // a later owner, or a later start, is being checked
        m_candidate.clear();
        const QDBusPendingReply<uint> reply = *watcher;
        if (reply.isValid() && qint64(reply.value()) == started)
            accept(newOwner);
        else
            refuse();
    });
}

void WebModeHost::accept(const QString& owner)
{
    m_startTimeout.stop();
    m_owner = owner;
    m_state = State::running;
    followSignals(true);
    // In this order, so the panel is made with the sites and its size at hand.
    sendSites();
    for (const QString& key : panelPreferenceKeys())
        sendPreference(key);
    sendAppearance();
    if (m_pendingText)
        call(QStringLiteral("SetSelectedText"), {*std::exchange(m_pendingText, std::nullopt)});
    if (std::exchange(m_showWhenRunning, false)) {
        callShow(std::exchange(m_showToken, ActivationToken()));
        setVisible(true);
    }
}

void WebModeHost::refuse()
{
    fail(QStringLiteral("Another program took web mode's name on the session bus; web mode was not started."));
    m_startTimeout.stop();
    m_state = State::stopped;
    m_showWhenRunning = false;
    m_pendingText.reset();
    // Ours cannot have the name and ends by itself; it is asked to, and not waited for.
    QProcess* process = m_process.release();
    process->disconnect(this);
    process->setParent(this);
    connect(process, &QProcess::finished, process, &QObject::deleteLater);
    process->terminate();
    QTimer::singleShot(quitWaitMs, process, [process] { process->kill(); });
}

void WebModeHost::onFinished(int exitCode, QProcess::ExitStatus status)
{
    const bool wasRunning = m_state != State::stopped;
    followSignals(false);
    m_state = State::stopped;
    m_startTimeout.stop();
    m_showWhenRunning = false;
    m_process.release()->deleteLater();
    setVisible(false);
    if (!wasRunning)
        return;
    if (status == QProcess::CrashExit)
        fail(QStringLiteral("Web mode stopped unexpectedly."));
    else if (exitCode == WebModeBus::busUnavailableExitCode)
        fail(QStringLiteral("Web mode could not take its name on the session bus."));
    else
        fail(QStringLiteral("Web mode ended unexpectedly (status %1).").arg(exitCode));
}

void WebModeHost::fail(const QString& reason)
{
    m_lastError = reason;
    qCWarning(lcWebmode).noquote() << reason;
    Q_EMIT failed(reason);
}

void WebModeHost::stop(Deletion deletion)
{
    m_startTimeout.stop();
    followSignals(false);
    m_state = State::stopped;
    m_showWhenRunning = false;
    setVisible(false);
    if (!m_process)
        return;
    std::unique_ptr<QProcess> process = std::move(m_process);
    process->disconnect(this);
    if (process->state() != QProcess::NotRunning) {
        // Asked to quit, web mode closes its pages in order. This waits only when the tray goes
        // (after its event loop) or web mode did not start in time.
        process->terminate();
        if (!process->waitForFinished(quitWaitMs)) {
            process->kill();
            process->waitForFinished(quitWaitMs);
        }
    }
    if (deletion == Deletion::later)
        process.release()->deleteLater();
}

void WebModeHost::callShow(const ActivationToken& token)
{
    // The right to come to the front goes to the process whose window it brings forward.
    call(QStringLiteral("Show"), {QVariant::fromValue(token.toPlatformData())});
}

void WebModeHost::call(const QString& method, const QVariantList& arguments)
{
    QDBusMessage message =
        QDBusMessage::createMethodCall(m_owner, WebModeBus::objectPath, WebModeBus::interfaceName, method);
    message.setArguments(arguments);
    // Nothing waits for web mode: a call that fails shows in its process's end, if at all.
    message.setAutoStartService(false);
    QDBusConnection::sessionBus().asyncCall(message);
}

void WebModeHost::followSignals(bool follow)
{
    if (m_owner.isEmpty())
        return;
    QDBusConnection bus = QDBusConnection::sessionBus();
    for (const auto& [name, slot] : {std::pair{"PanelVisibilityChanged", SLOT(onPanelVisibilityChanged(bool))},
                                     std::pair{"PreferenceChanged", SLOT(onPreferenceChanged(QString, QString))}}) {
        if (follow)
            bus.connect(m_owner, WebModeBus::objectPath, WebModeBus::interfaceName, QString::fromLatin1(name), this,
                        slot);
        else
            bus.disconnect(m_owner, WebModeBus::objectPath, WebModeBus::interfaceName, QString::fromLatin1(name), this,
                           slot);
    }
    if (!follow)
        m_owner.clear();
}

void WebModeHost::sendSites()
{
    if (m_state == State::running)
        call(QStringLiteral("SetSites"), {QString::fromUtf8(WebModeSiteList::toJson(m_model.webModeSites()))});
}

void WebModeHost::sendPreference(const QString& key)
{
    if (m_state != State::running)
        return;
    // A preference may name a site the list waiting to go out has just gained: the list first.
    if (m_sitesChanged.isActive()) {
        m_sitesChanged.stop();
        sendSites();
    }
    call(QStringLiteral("SetPreference"), {key, m_model.preference(key).value_or(QString())});
}

void WebModeHost::sendAppearance()
{
    if (m_state == State::running)
        call(QStringLiteral("SetPreference"), {QString(WebModeBus::appearanceKey), caseName(m_root.appearance())});
}

void WebModeHost::onPanelVisibilityChanged(bool visible)
{
    if (m_state == State::running)
        setVisible(visible);
}

void WebModeHost::onPreferenceChanged(const QString& key, const QString& value)
{
    // Only the panel's own preferences: nothing else of the settings file is web mode's to write.
    if (m_state != State::running || !panelPreferenceKeys().contains(key))
        return;
    m_model.setPreference(key, value.isEmpty() ? std::nullopt : std::optional<QString>(value));
}

void WebModeHost::setVisible(bool visible)
{
    if (m_visible == visible)
        return;
    m_visible = visible;
    Q_EMIT panelVisibleChanged();
}
