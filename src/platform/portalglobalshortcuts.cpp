#include "platform/portalglobalshortcuts.h"

#include "platform/platformlog.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QTimer>

#include <algorithm>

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

const QString requestInterface = QStringLiteral("org.freedesktop.portal.Request");
const QString sessionInterface = QStringLiteral("org.freedesktop.portal.Session");

QString unavailableReason()
{
    return QStringLiteral("This desktop offers no global shortcuts to programs. Bind \"quorvelin --action NAME\" in "
                          "the desktop's keyboard settings instead.");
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
    const auto found = m_triggers.find(name);
    if (found == m_triggers.end() || found->second.isEmpty())
        return std::nullopt;
    return found->second;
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
    scheduleRebind();
    return std::nullopt;
}

void PortalGlobalShortcuts::unbind(const QString&)
{
    scheduleRebind();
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
    if (m_session.isEmpty()) {
        createSession();
        return;
    }
    // A session binds once; the next one takes the same token, which is free again only once the
    // portal has closed this one.
    m_step = Step::closingSession;
    const QDBusMessage close =
        QDBusMessage::createMethodCall(portalService, m_session, sessionInterface, QStringLiteral("Close"));
    m_session.clear();
    auto* watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(close, 10000), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* call) {
        call->deleteLater();
        m_step = Step::none;
        // The new session takes the names as they are now, changes made meanwhile included.
        m_rebindScheduled = false;
        createSession();
    });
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
    m_triggers.clear();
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
    QDBusConnection bus = QDBusConnection::sessionBus();
    // The portal names the request object after our bus name and the token; listening before the
    // call means a quick answer cannot be missed.
    QString sender = bus.baseService().mid(1);
    sender.replace(QLatin1Char('.'), QLatin1Char('_'));
    m_requestPath = QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2").arg(sender, token);
    bus.connect(portalService, m_requestPath, requestInterface, QStringLiteral("Response"), this,
                SLOT(onRequestResponse(uint, QVariantMap)));

    QDBusMessage message = QDBusMessage::createMethodCall(portalService, portalPath, portalInterface, method);
    message.setArguments(arguments);
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(message, 30000), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* call) {
        call->deleteLater();
        const QDBusPendingReply<QDBusObjectPath> reply = *call;
        if (reply.isError()) {
            qCWarning(lcCapture) << "Global-shortcuts portal refused a call:" << reply.error().name();
            QDBusConnection::sessionBus().disconnect(portalService, m_requestPath, requestInterface,
                                                     QStringLiteral("Response"), this,
                                                     SLOT(onRequestResponse(uint, QVariantMap)));
            m_step = Step::none;
            failAll(QStringLiteral("The desktop refused the global shortcuts."));
            return;
        }
        // Older portals choose the request path themselves.
        const QString path = reply.value().path();
        if (path != m_requestPath) {
            QDBusConnection connection = QDBusConnection::sessionBus();
            connection.disconnect(portalService, m_requestPath, requestInterface, QStringLiteral("Response"), this,
                                  SLOT(onRequestResponse(uint, QVariantMap)));
            m_requestPath = path;
            connection.connect(portalService, m_requestPath, requestInterface, QStringLiteral("Response"), this,
                               SLOT(onRequestResponse(uint, QVariantMap)));
        }
    });
}

void PortalGlobalShortcuts::onRequestResponse(uint response, const QVariantMap& results)
{
    QDBusConnection::sessionBus().disconnect(portalService, m_requestPath, requestInterface, QStringLiteral("Response"),
                                             this, SLOT(onRequestResponse(uint, QVariantMap)));
    const Step step = m_step;
    m_step = Step::none;

    if (step == Step::creatingSession) {
        if (response != 0) {
            failAll(QStringLiteral("The desktop refused the global shortcuts."));
        } else {
            m_session = objectPathText(results.value(QStringLiteral("session_handle")));
            // Where the session came with every name already, binding again would only open the
            // desktop's settings at each start.
            if (!takeTriggers(results.value(QStringLiteral("shortcuts")))) {
                bindShortcuts();
                return;
            }
        }
    } else if (step == Step::binding) {
        if (response != 0)
            failAll(QStringLiteral("The desktop did not grant the global shortcuts."));
        else
            takeTriggers(results.value(QStringLiteral("shortcuts")));
    }
    if (m_rebindScheduled)
        rebind();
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
        m_triggers[shortcut.id] = shortcut.properties.value(QStringLiteral("trigger_description")).toString();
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
