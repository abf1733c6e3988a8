#include "platform/portalglobalshortcuts.h"

#include "platform/platformlog.h"
#include "platform/portalrequest.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QTimer>

#include <algorithm>
#include <memory>
#include <utility>

// One entry of the portal's a(sa{sv}) shortcut lists.
struct QuorvelinPortalShortcut
{
    QString id;
    QVariantMap properties;
};
Q_DECLARE_METATYPE(QuorvelinPortalShortcut)

static QDBusArgument& operator<<(QDBusArgument& argument, const QuorvelinPortalShortcut& shortcut)
{
    argument.beginStructure();
    argument << shortcut.id << shortcut.properties;
    argument.endStructure();
    return argument;
}

static const QDBusArgument& operator>>(const QDBusArgument& argument, QuorvelinPortalShortcut& shortcut)
{
    argument.beginStructure();
    argument >> shortcut.id >> shortcut.properties;
    argument.endStructure();
    return argument;
}

namespace {

const QString sessionInterface = QStringLiteral("org.freedesktop.portal.Session");
// Every desktop's portal back end (…desktop.kde, …desktop.gnome, …desktop.wlr) has a name under it.
const QString backEndPrefix = QStringLiteral("org.freedesktop.impl.portal.desktop.");
// The shortest time between two sessions opened after losses.
constexpr int reopenPauseMs = 5000;

// What works where the portal grants no shortcuts, after why it does not.
QString withWorkingRoad(const QString& why)
{
    return why + QStringLiteral(" Bind keys to \"quorvelin --action NAME\" in the desktop's own keyboard settings "
                                "instead (on sway: bindsym $mod+k exec quorvelin --action quickCommand). NAME is "
                                "quickCommand, selectToAI, takeScreenshot, selectToCopy or webMode.");
}

QString unavailableReason()
{
    return withWorkingRoad(QStringLiteral("This desktop offers no global shortcuts to programs."));
}

QString objectPathText(const QVariant& value)
{
    if (value.canConvert<QDBusObjectPath>())
        return value.value<QDBusObjectPath>().path();
    return value.toString();
}

} // namespace

PortalGlobalShortcuts::PortalGlobalShortcuts(QObject* parent) : GlobalShortcuts(parent)
{
    qDBusRegisterMetaType<QuorvelinPortalShortcut>();
    qDBusRegisterMetaType<QList<QuorvelinPortalShortcut>>();
    // The bus finds the slots' parameter types by name, which only registered types have.
    qRegisterMetaType<QDBusObjectPath>();
    qRegisterMetaType<QVariantMap>();

    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        m_available = Availability::no;
        return;
    }
    // A press runs its action at once: no key is posted on Wayland, so there is no release to wait
    // for (and some desktops send none).
    const bool connected = bus.connect(portalService, portalPath, portalInterface, QStringLiteral("Activated"), this,
                                       SLOT(onActivated(QDBusObjectPath, QString, qulonglong, QVariantMap))) &&
                           bus.connect(portalService, portalPath, portalInterface, QStringLiteral("ShortcutsChanged"),
                                       this, SLOT(onShortcutsChanged(QDBusMessage)));
    if (!connected)
        qCWarning(lcCapture) << "Global-shortcuts portal signals could not be connected";
    watchPortal();

    // Whether the portal offers the interface at all: its version property answers.
    QDBusMessage message = QDBusMessage::createMethodCall(
        portalService, portalPath, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    message.setArguments({QString(portalInterface), QStringLiteral("version")});
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(message, 10000), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* call) {
        call->deleteLater();
        const QDBusPendingReply<QDBusVariant> reply = *call;
        if (reply.isError()) {
            qCInfo(lcCapture) << "No global-shortcuts portal:" << reply.error().name();
            m_available = Availability::no;
            Q_EMIT availabilityKnown(false);
            failAll(unavailableReason());
            return;
        }
        qCInfo(lcCapture) << "Global-shortcuts portal version" << reply.value().variant().toUInt();
        m_available = Availability::yes;
        Q_EMIT availableChanged(true);
        Q_EMIT availabilityKnown(true);
        if (!bindings().empty())
            scheduleRebind();
    });
}

PortalGlobalShortcuts::~PortalGlobalShortcuts()
{
    if (!m_session.isEmpty()) {
        QDBusConnection::sessionBus().asyncCall(
            QDBusMessage::createMethodCall(portalService, m_session, sessionInterface, QStringLiteral("Close")));
    }
}

void PortalGlobalShortcuts::setDescription(const QString& name, const QString& description)
{
    m_descriptions[name] = description;
}

std::optional<QString> PortalGlobalShortcuts::assignedTrigger(const QString& name) const
{
    const std::optional<QString> key = desktopKey(name);
    if (!key || key->isEmpty())
        return std::nullopt;
    return key;
}

std::optional<QString> PortalGlobalShortcuts::desktopKey(const QString& name) const
{
    const auto found = m_triggers.find(name);
    if (found == m_triggers.end())
        return std::nullopt;
    return found->second;
}

QString PortalGlobalShortcuts::keySettingsPlace()
{
    const QStringList desktops = qEnvironmentVariable("XDG_CURRENT_DESKTOP").split(QLatin1Char(':'));
    // KDE names the component after the session's token.
    if (desktops.contains(QStringLiteral("KDE"), Qt::CaseInsensitive))
        return QStringLiteral("System Settings → Shortcuts → \"%1\"").arg(QString(sessionToken));
    return QStringLiteral("the desktop's keyboard shortcut settings (\"%1\")").arg(QString(sessionToken));
}

QString PortalGlobalShortcuts::description(const QString& name) const
{
    // The shortcut registry hands every name's description in before its combination.
    const auto found = m_descriptions.find(name);
    return found != m_descriptions.end() ? found->second : name;
}

QString PortalGlobalShortcuts::preferredTrigger(QKeyCombination combination)
{
    QStringList parts;
    const Qt::KeyboardModifiers modifiers = combination.keyboardModifiers();
    if (modifiers & Qt::ControlModifier)
        parts.append(QStringLiteral("CTRL"));
    if (modifiers & Qt::AltModifier)
        parts.append(QStringLiteral("ALT"));
    if (modifiers & Qt::ShiftModifier)
        parts.append(QStringLiteral("SHIFT"));
    if (modifiers & Qt::MetaModifier)
        parts.append(QStringLiteral("LOGO"));

    // The key by its XKB symbol name.
    static const std::map<int, QString> names = {{Qt::Key_Escape, QStringLiteral("Escape")},
                                                 {Qt::Key_Tab, QStringLiteral("Tab")},
                                                 {Qt::Key_Backspace, QStringLiteral("BackSpace")},
                                                 {Qt::Key_Return, QStringLiteral("Return")},
                                                 {Qt::Key_Enter, QStringLiteral("KP_Enter")},
                                                 {Qt::Key_Insert, QStringLiteral("Insert")},
                                                 {Qt::Key_Delete, QStringLiteral("Delete")},
                                                 {Qt::Key_Home, QStringLiteral("Home")},
                                                 {Qt::Key_End, QStringLiteral("End")},
                                                 {Qt::Key_Left, QStringLiteral("Left")},
                                                 {Qt::Key_Up, QStringLiteral("Up")},
                                                 {Qt::Key_Right, QStringLiteral("Right")},
                                                 {Qt::Key_Down, QStringLiteral("Down")},
                                                 {Qt::Key_PageUp, QStringLiteral("Prior")},
                                                 {Qt::Key_PageDown, QStringLiteral("Next")},
                                                 {Qt::Key_Space, QStringLiteral("space")},
                                                 {Qt::Key_Print, QStringLiteral("Print")},
                                                 {Qt::Key_Pause, QStringLiteral("Pause")},
                                                 {Qt::Key_Menu, QStringLiteral("Menu")}};
    const Qt::Key key = combination.key();
    if (const auto found = names.find(key); found != names.end())
        parts.append(found->second);
    else if (key >= Qt::Key_F1 && key <= Qt::Key_F35)
        parts.append(QStringLiteral("F%1").arg(key - Qt::Key_F1 + 1));
    else if (key >= Qt::Key_A && key <= Qt::Key_Z)
        parts.append(QChar(static_cast<char16_t>(key)).toLower());
    else
        parts.append(QKeySequence(key).toString(QKeySequence::PortableText));
    return parts.join(QLatin1Char('+'));
}

std::optional<QString> PortalGlobalShortcuts::bind(const QString&, QKeyCombination)
{
    if (m_available == Availability::no)
        return unavailableReason();
    forgetTriggers();
    scheduleRebind();
    return std::nullopt;
}

void PortalGlobalShortcuts::unbind(const QString&)
{
    forgetTriggers();
    scheduleRebind();
}

void PortalGlobalShortcuts::forgetTriggers()
{
    // The session that was given these keys is on its way out: until the next one says which keys
    // it got, no name is known to have one.
    const std::map<QString, QString> told = std::exchange(m_triggers, {});
    for (const auto& [name, key] : told)
        Q_EMIT desktopKeyChanged(name);
}

void PortalGlobalShortcuts::scheduleRebind()
{
    if (m_rebindScheduled)
        return;
    m_rebindScheduled = true;
    // Many names change at once (at start, when the commands change): bind them in one go.
    QTimer::singleShot(0, this, [this] {
        if (m_step == Step::none)
            rebind();
    });
}

void PortalGlobalShortcuts::rebind()
{
    m_rebindScheduled = false;
    if (m_available != Availability::yes || m_step != Step::none)
        return;
    const bool portalEnded = std::exchange(m_portalEnded, false);
    if (m_session.isEmpty() && !portalEnded) {
        createSession();
        return;
    }
    // A session binds once; the next one takes the same token, which is free again only once the
    // portal has closed this one. A portal that ended while it opened one may have left it with
    // its back end: the path is known (our bus name and the token).
    if (m_session.isEmpty()) {
        QString sender = QDBusConnection::sessionBus().baseService().mid(1);
        sender.replace(QLatin1Char('.'), QLatin1Char('_'));
        m_session = QStringLiteral("%1/session/%2/%3").arg(QString(portalPath), sender, QString(sessionToken));
    }
    m_step = Step::closingSession;
    const QString session = m_session;
    const QDBusMessage close =
        QDBusMessage::createMethodCall(portalService, m_session, sessionInterface, QStringLiteral("Close"));
    QDBusConnection::sessionBus().disconnect(portalService, m_session, sessionInterface, QStringLiteral("Closed"), this,
                                             SLOT(onSessionClosed(QDBusMessage)));
    m_session.clear();
    auto* watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(close, 10000), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, session, portalEnded](QDBusPendingCallWatcher* call) {
                call->deleteLater();
                if (portalEnded)
                    closeInBackEnds(session);
                else
                    sessionClosed();
            });
}

void PortalGlobalShortcuts::closeInBackEnds(const QString& session)
{
    // A portal that ended leaves its back end holding the session (KDE's does), and the back end
    // refuses a new one under the same path until that one is closed; the new portal knows nothing
    // of it, so the back ends are asked themselves. Only those running: none is started for this.
    QDBusConnection bus = QDBusConnection::sessionBus();
    const QDBusMessage list =
        QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                                       QStringLiteral("org.freedesktop.DBus"), QStringLiteral("ListNames"));
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(list, 10000), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, session](QDBusPendingCallWatcher* call) {
        call->deleteLater();
        const QDBusPendingReply<QStringList> names = *call;
        auto pending = std::make_shared<int>(0);
        for (const QString& name : names.value()) {
            if (!name.startsWith(backEndPrefix))
                continue;
            QDBusMessage close = QDBusMessage::createMethodCall(
                name, session, QStringLiteral("org.freedesktop.impl.portal.Session"), QStringLiteral("Close"));
            close.setAutoStartService(false);
            ++*pending;
            auto* closing = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(close, 10000), this);
            connect(closing, &QDBusPendingCallWatcher::finished, this, [this, pending](QDBusPendingCallWatcher* done) {
                done->deleteLater();
                if (--*pending == 0)
                    sessionClosed();
            });
        }
        if (*pending == 0)
            sessionClosed();
    });
}

void PortalGlobalShortcuts::sessionClosed()
{
    m_step = Step::none;
    // The new session takes the names as they are now, changes made meanwhile included.
    m_rebindScheduled = false;
    createSession();
}

QString PortalGlobalShortcuts::nextRequestToken()
{
    return QStringLiteral("quorvelin_request%1").arg(++m_requestCounter);
}

QVariant PortalGlobalShortcuts::requestedShortcuts() const
{
    QList<QuorvelinPortalShortcut> shortcuts;
    for (const auto& [name, combination] : m_requested) {
        shortcuts.append({name,
                          {{QStringLiteral("description"), description(name)},
                           {QStringLiteral("preferred_trigger"), preferredTrigger(combination)}}});
    }
    return QVariant::fromValue(shortcuts);
}

void PortalGlobalShortcuts::createSession()
{
    m_requested = bindings();
    forgetTriggers();
    if (m_requested.empty())
        return;
    const QString token = nextRequestToken();
    // KDE's portal takes the shortcuts at the session's creation already (its keys, or the
    // preferred ones where the user assigned none) and answers with them; other portals ignore them.
    const QVariantMap options{{QStringLiteral("handle_token"), token},
                              {QStringLiteral("session_handle_token"), QString(sessionToken)},
                              {QStringLiteral("shortcuts"), requestedShortcuts()}};
    m_step = Step::creatingSession;
    callWithRequest(QStringLiteral("CreateSession"), {options}, token);
}

void PortalGlobalShortcuts::bindShortcuts()
{
    const QString token = nextRequestToken();
    m_step = Step::binding;
    callWithRequest(QStringLiteral("BindShortcuts"),
                    {QVariant::fromValue(QDBusObjectPath(m_session)), requestedShortcuts(), QString(),
                     QVariantMap{{QStringLiteral("handle_token"), token}}},
                    token);
}

void PortalGlobalShortcuts::callWithRequest(const QString& method, const QVariantList& arguments, const QString& token)
{
    QDBusMessage message = QDBusMessage::createMethodCall(portalService, portalPath, portalInterface, method);
    message.setArguments(arguments);
    m_request = PortalRequest::send(message, token, this);
    connect(m_request, &PortalRequest::answered, this, &PortalGlobalShortcuts::onRequestResponse);
    connect(m_request, &PortalRequest::failed, this, [this](PortalRequest::Failure failure, const QString& error) {
        m_step = Step::none;
        if (failure == PortalRequest::Failure::noAnswer) {
            failAll(withWorkingRoad(QStringLiteral("The desktop did not answer the request for global shortcuts.")));
        } else {
            qCWarning(lcCapture) << "Global-shortcuts portal refused a call:" << error;
            failAll(withWorkingRoad(QStringLiteral("The desktop refused the global shortcuts (%1).").arg(error)));
        }
    });
}

void PortalGlobalShortcuts::onRequestResponse(uint response, const QVariantMap& results)
{
    const Step step = m_step;
    m_step = Step::none;

    if (step == Step::creatingSession) {
        if (response != 0) {
            failAll(withWorkingRoad(QStringLiteral("The desktop refused the global shortcuts.")));
        } else {
            m_session = objectPathText(results.value(QStringLiteral("session_handle")));
            QDBusConnection::sessionBus().connect(portalService, m_session, sessionInterface, QStringLiteral("Closed"),
                                                  this, SLOT(onSessionClosed(QDBusMessage)));
            m_refusal.reset();
            // Where the session came with every name already, binding again would only open the
            // desktop's settings at each start.
            if (!takeTriggers(results.value(QStringLiteral("shortcuts")))) {
                bindShortcuts();
                return;
            }
        }
    } else if (step == Step::binding) {
        if (response != 0)
            failAll(withWorkingRoad(QStringLiteral("The desktop did not grant the global shortcuts.")));
        else
            takeTriggers(results.value(QStringLiteral("shortcuts")));
    }
    if (m_rebindScheduled)
        rebind();
}

void PortalGlobalShortcuts::watchPortal()
{
    // A name that loses its owner, or changes it, had a process behind it that has gone, and with
    // it the session (the portal's) or the shortcuts the session registered (the back end's). The
    // back end's name depends on the desktop, so every change of a name is heard and sorted here.
    QDBusConnection::sessionBus().connect(QStringLiteral("org.freedesktop.DBus"),
                                          QStringLiteral("/org/freedesktop/DBus"),
                                          QStringLiteral("org.freedesktop.DBus"), QStringLiteral("NameOwnerChanged"),
                                          this, SLOT(onNameOwnerChanged(QString, QString, QString)));
}

void PortalGlobalShortcuts::onNameOwnerChanged(const QString& name, const QString& oldOwner, const QString&)
{
    if (oldOwner.isEmpty())
        return;
    if (name == portalService) {
        m_portalEnded = true;
        sessionLost("the desktop portal ended");
    } else if (name.startsWith(backEndPrefix))
        sessionLost("the portal's back end ended");
}

void PortalGlobalShortcuts::onSessionClosed(const QDBusMessage& message)
{
    if (message.path() != m_session)
        return;
    QDBusConnection::sessionBus().disconnect(portalService, m_session, sessionInterface, QStringLiteral("Closed"), this,
                                             SLOT(onSessionClosed(QDBusMessage)));
    // Closed by the desktop: it is gone on its side, so there is nothing to close.
    m_session.clear();
    sessionLost("the desktop closed the session");
}

void PortalGlobalShortcuts::sessionLost(const char* why)
{
    if (m_available != Availability::yes || bindings().empty())
        return;
    // A Close under way opens the new session once it is answered.
    if (m_step == Step::closingSession)
        return;
    qCInfo(lcCapture) << "Global-shortcuts portal:" << why << "- opening a new session";
    forgetTriggers();
    delete m_request;
    m_step = Step::none;
    if (m_sinceReopen.isValid() && m_sinceReopen.elapsed() < reopenPauseMs) {
        if (m_rebindScheduled)
            return;
        m_rebindScheduled = true;
        QTimer::singleShot(reopenPauseMs - m_sinceReopen.elapsed(), this, [this] {
            m_sinceReopen.start();
            if (m_step == Step::none)
                rebind();
        });
        return;
    }
    m_sinceReopen.start();
    scheduleRebind();
}

bool PortalGlobalShortcuts::takeTriggers(const QVariant& value)
{
    if (!value.canConvert<QDBusArgument>())
        return false;
    QList<QuorvelinPortalShortcut> shortcuts;
    value.value<QDBusArgument>() >> shortcuts;
    int listed = 0;
    for (const QuorvelinPortalShortcut& shortcut : std::as_const(shortcuts)) {
        if (m_requested.count(shortcut.id) == 0)
            continue;
        ++listed;
        const QString key = shortcut.properties.value(QStringLiteral("trigger_description")).toString();
        const auto [entry, added] = m_triggers.try_emplace(shortcut.id, key);
        if (added || std::exchange(entry->second, key) != key)
            Q_EMIT desktopKeyChanged(shortcut.id);
    }
    const auto withKey =
        std::count_if(m_triggers.begin(), m_triggers.end(), [](const auto& entry) { return !entry.second.isEmpty(); });
    // A name the desktop has given no key yet waits for the user to assign one in its settings.
    if (withKey < qsizetype(m_requested.size())) {
        qCInfo(lcCapture) << "Global-shortcuts portal:" << withKey << "of" << m_requested.size()
                          << "shortcuts have a key, the others wait for one in the desktop's settings";
    } else {
        qCInfo(lcCapture) << "Global-shortcuts portal: every shortcut has a key";
    }
    return listed == int(m_requested.size());
}

void PortalGlobalShortcuts::failAll(const QString& reason)
{
    m_refusal = reason;
    QStringList names;
    for (const auto& [name, combination] : bindings())
        names.append(name);
    for (const QString& name : names)
        bindingFailed(name, reason);
}

void PortalGlobalShortcuts::onActivated(const QDBusObjectPath& session, const QString& id, qulonglong,
                                        const QVariantMap&)
{
    if (session.path() == m_session)
        fire(id);
}

void PortalGlobalShortcuts::onShortcutsChanged(const QDBusMessage& message)
{
    // Keys the user assigned (or took away) in the desktop's settings while we run.
    const QList<QVariant> arguments = message.arguments();
    if (arguments.size() < 2 || objectPathText(arguments.at(0)) != m_session)
        return;
    takeTriggers(arguments.at(1));
}
