#include "platform/accessibilityreader.h"

#include "platform/platformlog.h"
#include "store/sharedinstance.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QHash>
#include <QMutex>
#include <QThread>
#include <QtConcurrent>

#include <algorithm>
#include <atomic>
#include <atspi/atspi-constants.h>
#include <cstdlib>
#include <deque>
#include <functional>
#include <vector>
#include <xcb/xcb.h>

using namespace Qt::StringLiterals;

namespace {

using Outcome = AccessibilityReader::Outcome;
using Result = AccessibilityReader::Result;

// Bounds a search for the focused element in a large tree (browsers, office documents), which is
// needed only for an application whose focus was not seen moving.
constexpr int maxVisitedNodes = 4000;
constexpr int searchBudgetMs = 400;
// Calls to the desktop's own services (the accessibility bus and its launcher).
constexpr int serviceTimeoutMs = 1000;
// How many applications' last focused elements are kept.
constexpr std::size_t maxFollowedApplications = 32;

const QString rootPath = u"/org/a11y/atspi/accessible/root"_s;
const QString accessibleInterface = u"org.a11y.atspi.Accessible"_s;
const QString textInterface = u"org.a11y.atspi.Text"_s;
const QString busLauncher = u"org.a11y.Bus"_s;
const QString busLauncherPath = u"/org/a11y/bus"_s;

struct AccessibleRef
{
    QString service;
    QString path;
};

bool isTimeout(const QDBusMessage& reply)
{
    return reply.type() == QDBusMessage::ErrorMessage &&
           (reply.errorName() == QLatin1String("org.freedesktop.DBus.Error.NoReply") ||
            reply.errorName() == QLatin1String("org.freedesktop.DBus.Error.Timeout") ||
            reply.errorName() == QLatin1String("org.freedesktop.DBus.Error.TimedOut"));
}

bool isReply(const QDBusMessage& reply)
{
    return reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty();
}

// The references of an "a(so)" answer (children, applications).
QList<AccessibleRef> referencesOf(const QDBusMessage& reply)
{
    QList<AccessibleRef> references;
    if (!isReply(reply) || !reply.arguments().constFirst().canConvert<QDBusArgument>())
        return references;
    const auto argument = reply.arguments().constFirst().value<QDBusArgument>();
    if (argument.currentSignature() != QLatin1String("a(so)"))
        return references;
    argument.beginArray();
    while (!argument.atEnd()) {
        AccessibleRef reference;
        QDBusObjectPath path;
        argument.beginStructure();
        argument >> reference.service >> path;
        argument.endStructure();
        reference.path = path.path();
        references.append(reference);
    }
    argument.endArray();
    return references;
}

// The state bits of an "au" answer (two 32-bit words).
std::optional<quint64> statesOf(const QDBusMessage& reply)
{
    if (!isReply(reply) || !reply.arguments().constFirst().canConvert<QDBusArgument>())
        return std::nullopt;
    const auto argument = reply.arguments().constFirst().value<QDBusArgument>();
    if (argument.currentSignature() != QLatin1String("au"))
        return std::nullopt;
    QList<uint> words;
    argument >> words;
    quint64 states = 0;
    for (qsizetype i = 0; i < words.size() && i < 2; ++i)
        states |= quint64(words.at(i)) << (32 * i);
    return states;
}

bool hasState(quint64 states, AtspiStateType state)
{
    return (states >> state) & 1U;
}

int remainingMs(const QDeadlineTimer& budget, int atMost)
{
    return int(qBound<qint64>(1, budget.remainingTime(), qint64(atMost)));
}

} // namespace

// The connection to the accessibility bus and what is known of the focus. Jobs on worker threads
// use it one at a time; the main thread only notes focus and window events, for a moment. It
// outlives the reader while a job still runs.
class AccessibilityBus
{
public:
    explicit AccessibilityBus(bool x11)
        : m_x11(x11), m_name(u"quorvelin-accessibility-%1"_s.arg(s_instances.fetch_add(1)))
    {}
    ~AccessibilityBus()
    {
        close();
        if (m_xcb)
            xcb_disconnect(m_xcb);
    }
    AccessibilityBus(const AccessibilityBus&) = delete;
    AccessibilityBus& operator=(const AccessibilityBus&) = delete;

    [[nodiscard]] QString connectionName() const { return m_name; }
    [[nodiscard]] int generation() const { return m_generation.load(); }

    // Worker threads.
    bool connect()
    {
        const QMutexLocker work(&m_work);
        return ensureConnected();
    }
    void askForEvents();
    Result read();

    // Any thread.
    void noteFocus(const QString& service, const QString& path);
    void noteWindow(const QString& service, bool active);
    void close()
    {
        if (m_closed.exchange(true))
            return;
        if (m_generation.load() > 0)
            QDBusConnection::disconnectFromBus(m_name);
    }

private:
    struct Followed
    {
        AccessibleRef focused;
        std::optional<bool> windowActive; // none: not told
    };

    bool ensureConnected();
    void turnOnAccessibility();
    QString busAddress();
    std::optional<quint32> frontProcess();
    quint32 processOf(const QDBusConnection& bus, const QString& service);
    QDBusMessage call(const QDBusConnection& bus, const AccessibleRef& object, const QString& interface,
                      const QString& method, const QVariantList& arguments, int timeoutMs);
    std::optional<Result> readFocused(const QDBusConnection& bus, const AccessibleRef& focused,
                                      const QDeadlineTimer& budget);
    std::optional<AccessibleRef> searchFocused(const QDBusConnection& bus, const QList<AccessibleRef>& windows,
                                               const QDeadlineTimer& budget);
    // Reads the focused element of the wanted applications. frontFromX: the X server named the
    // front process, whose applications alone are wanted; the toolkits' word on their windows'
    // activity is not taken then (the shortcut's key grab makes GTK report its window inactive
    // until it has handled the grab's end).
    Result readApplications(const QDBusConnection& bus, const std::function<bool(const QString&)>& wanted,
                            bool frontFromX, const QDeadlineTimer& budget);

    static inline std::atomic<int> s_instances = 0;
    const bool m_x11;
    const QString m_name;

    QMutex m_work; // one job at a time; guards what follows up to m_state
    bool m_turnedOn = false;
    bool m_frontTimedOut = false;        // the followed application of the running read did not answer
    QHash<QString, quint32> m_processes; // bus name -> process id
    xcb_connection_t* m_xcb = nullptr;
    xcb_atom_t m_pidAtom = XCB_ATOM_NONE;

    QMutex m_state;                  // held for a moment by the main thread
    std::deque<Followed> m_followed; // most recently focused application first

    std::atomic<int> m_generation = 0; // connections made so far
    std::atomic<bool> m_connected = false;
    std::atomic<bool> m_closed = false;
};

bool AccessibilityBus::ensureConnected()
{
    if (m_closed.load())
        return false;
    if (m_connected.load()) {
        if (QDBusConnection(m_name).isConnected())
            return true;
        qCInfo(lcCapture) << "The accessibility bus went away";
        QDBusConnection::disconnectFromBus(m_name);
        m_connected = false;
        m_processes.clear();
    }
    if (!m_turnedOn) {
        m_turnedOn = true;
        turnOnAccessibility();
    }
    const QString address = busAddress();
    if (address.isEmpty())
        return false;
    const QDBusConnection bus = QDBusConnection::connectToBus(address, m_name);
    if (!bus.isConnected()) {
        qCInfo(lcCapture) << "No connection to the accessibility bus:" << bus.lastError().name();
        QDBusConnection::disconnectFromBus(m_name);
        return false;
    }
    m_connected = true;
    ++m_generation;
    if (m_closed.load())
        QDBusConnection::disconnectFromBus(m_name);
    return !m_closed.load();
}

void AccessibilityBus::turnOnAccessibility()
{
    // Qt and KDE programs join the accessibility bus only while this is on, as it is while an
    // assistive tool runs.
    const QDBusConnection session = QDBusConnection::sessionBus();
    QDBusMessage get =
        QDBusMessage::createMethodCall(busLauncher, busLauncherPath, u"org.freedesktop.DBus.Properties"_s, u"Get"_s);
    get << u"org.a11y.Status"_s << u"IsEnabled"_s;
    const QDBusMessage reply = session.call(get, QDBus::Block, serviceTimeoutMs);
    if (!isReply(reply)) {
        qCInfo(lcCapture) << "The accessibility bus launcher does not answer:" << reply.errorName();
        return;
    }
    if (reply.arguments().constFirst().value<QDBusVariant>().variant().toBool())
        return;
    QDBusMessage set =
        QDBusMessage::createMethodCall(busLauncher, busLauncherPath, u"org.freedesktop.DBus.Properties"_s, u"Set"_s);
    set << u"org.a11y.Status"_s << u"IsEnabled"_s << QVariant::fromValue(QDBusVariant(true));
    const QDBusMessage done = session.call(set, QDBus::Block, serviceTimeoutMs);
    if (done.type() == QDBusMessage::ErrorMessage)
        qCInfo(lcCapture) << "The desktop's accessibility could not be turned on:" << done.errorName();
    else
        qCInfo(lcCapture) << "Turned the desktop's accessibility on (org.a11y.Status IsEnabled)";
}

QString AccessibilityBus::busAddress()
{
    const QString fromEnvironment = qEnvironmentVariable("AT_SPI_BUS_ADDRESS");
    if (!fromEnvironment.isEmpty())
        return fromEnvironment;
    const QDBusMessage reply = QDBusConnection::sessionBus().call(
        QDBusMessage::createMethodCall(busLauncher, busLauncherPath, busLauncher, u"GetAddress"_s), QDBus::Block,
        serviceTimeoutMs);
    if (!isReply(reply)) {
        qCInfo(lcCapture) << "No accessibility bus:" << reply.errorName();
        return {};
    }
    return reply.arguments().constFirst().toString();
}

void AccessibilityBus::askForEvents()
{
    // Applications send only the events someone asked the registry for. The registry forgets these
    // when this connection closes.
    const QMutexLocker work(&m_work);
    if (!m_connected.load())
        return;
    const QDBusConnection bus(m_name);
    for (const QString& event : {u"object:state-changed:focused"_s, u"window:activate"_s, u"window:deactivate"_s}) {
        QDBusMessage registration =
            QDBusMessage::createMethodCall(u"org.a11y.atspi.Registry"_s, u"/org/a11y/atspi/registry"_s,
                                           u"org.a11y.atspi.Registry"_s, u"RegisterEvent"_s);
        registration << event;
        const QDBusMessage reply = bus.call(registration, QDBus::Block, serviceTimeoutMs);
        if (reply.type() == QDBusMessage::ErrorMessage)
            qCInfo(lcCapture) << "The accessibility registry refused" << event << reply.errorName();
    }
}

void AccessibilityBus::noteFocus(const QString& service, const QString& path)
{
    const QMutexLocker state(&m_state);
    const auto same = std::find_if(m_followed.begin(), m_followed.end(), [&service](const Followed& followed) {
        return followed.focused.service == service;
    });
    if (same != m_followed.end())
        m_followed.erase(same);
    // The focus moves only within the active window.
    m_followed.push_front({{service, path}, true});
    if (m_followed.size() > maxFollowedApplications)
        m_followed.pop_back();
}

void AccessibilityBus::noteWindow(const QString& service, bool active)
{
    const QMutexLocker state(&m_state);
    const auto same = std::find_if(m_followed.begin(), m_followed.end(), [&service](const Followed& followed) {
        return followed.focused.service == service;
    });
    if (same == m_followed.end())
        return;
    same->windowActive = active;
    if (active) {
        // An application whose window comes to the front is the front one, even before its focus
        // moves.
        const Followed followed = *same;
        m_followed.erase(same);
        m_followed.push_front(followed);
    }
}

QDBusMessage AccessibilityBus::call(const QDBusConnection& bus, const AccessibleRef& object, const QString& interface,
                                    const QString& method, const QVariantList& arguments, int timeoutMs)
{
    QDBusMessage message = QDBusMessage::createMethodCall(object.service, object.path, interface, method);
    message.setArguments(arguments);
    return bus.call(message, QDBus::Block, timeoutMs);
}

quint32 AccessibilityBus::processOf(const QDBusConnection& bus, const QString& service)
{
    if (const auto known = m_processes.constFind(service); known != m_processes.cend())
        return *known;
    // The bus itself answers this, not the application.
    const QDBusMessage reply =
        call(bus, {u"org.freedesktop.DBus"_s, u"/org/freedesktop/DBus"_s}, u"org.freedesktop.DBus"_s,
             u"GetConnectionUnixProcessID"_s, {service}, AccessibilityReader::callTimeoutMs);
    if (!isReply(reply))
        return 0;
    const quint32 process = reply.arguments().constFirst().toUInt();
    // Bus names are never given twice; the applications of a session come and go.
    if (m_processes.size() > 512)
        m_processes.clear();
    m_processes.insert(service, process);
    return process;
}

std::optional<quint32> AccessibilityBus::frontProcess()
{
    // The process of the window with the keyboard focus, from the X server: it keeps the focus on
    // the application while the shortcut's key grab makes the toolkits report it lost.
    if (m_xcb && xcb_connection_has_error(m_xcb)) {
        xcb_disconnect(m_xcb);
        m_xcb = nullptr;
    }
    if (!m_xcb) {
        m_xcb = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(m_xcb)) {
            xcb_disconnect(m_xcb);
            m_xcb = nullptr;
            return std::nullopt;
        }
        const char name[] = "_NET_WM_PID";
        xcb_intern_atom_reply_t* atom =
            xcb_intern_atom_reply(m_xcb, xcb_intern_atom(m_xcb, 0, sizeof name - 1, name), nullptr);
        if (atom) {
            m_pidAtom = atom->atom;
            free(atom);
        }
    }
    xcb_get_input_focus_reply_t* focus = xcb_get_input_focus_reply(m_xcb, xcb_get_input_focus(m_xcb), nullptr);
    if (!focus)
        return std::nullopt;
    xcb_window_t window = focus->focus;
    free(focus);
    // The focus may sit on a child window: the process is named on the top-level one.
    for (int depth = 0; window != XCB_NONE && window != XCB_INPUT_FOCUS_POINTER_ROOT && depth < 16; ++depth) {
        xcb_get_property_reply_t* property = xcb_get_property_reply(
            m_xcb, xcb_get_property(m_xcb, 0, window, m_pidAtom, XCB_ATOM_CARDINAL, 0, 1), nullptr);
        if (property) {
            const bool named = property->format == 32 && xcb_get_property_value_length(property) == 4;
            const quint32 process = named ? *static_cast<quint32*>(xcb_get_property_value(property)) : 0;
            free(property);
            if (named)
                return process;
        }
        xcb_query_tree_reply_t* tree = xcb_query_tree_reply(m_xcb, xcb_query_tree(m_xcb, window), nullptr);
        if (!tree)
            break;
        window = tree->parent == tree->root ? XCB_NONE : tree->parent;
        free(tree);
    }
    return std::nullopt;
}

Result AccessibilityBus::read()
{
    const QMutexLocker work(&m_work);
    if (!ensureConnected())
        return {};
    const QDBusConnection bus(m_name);
    const QDeadlineTimer budget(searchBudgetMs);
    const auto ownProcess = static_cast<quint32>(QCoreApplication::applicationPid());
    if (m_x11) {
        if (const std::optional<quint32> front = frontProcess()) {
            if (*front == ownProcess)
                return {};
            return readApplications(
                bus, [this, &bus, front](const QString& service) { return processOf(bus, service) == *front; }, true,
                budget);
        }
        // A front window that names no process is taken as without X.
    }
    // Without X, the application whose focus moved last is the front one, unless its window was
    // left since.
    std::optional<QString> front;
    {
        const QMutexLocker state(&m_state);
        if (!m_followed.empty() && m_followed.front().windowActive.value_or(true))
            front = m_followed.front().focused.service;
    }
    m_frontTimedOut = false;
    const Result result = readApplications(
        bus,
        [this, &bus, &front, ownProcess](const QString& service) {
            return (!front || service == *front) && processOf(bus, service) != ownProcess;
        },
        false, budget);
    if (!front || !m_frontTimedOut || result.outcome != Outcome::unavailable)
        return result;
    // A program that hangs cannot tell that its window was left, and a program that took the focus
    // before it joined the bus never tells of that focus: when the one whose focus moved last does
    // not answer, the others are searched for the focused element, within a budget of their own.
    qCInfo(lcCapture) << "The application focused last gives no answer: the others are searched";
    return readApplications(
        bus,
        [this, &bus, &front, ownProcess](const QString& service) {
            return service != *front && processOf(bus, service) != ownProcess;
        },
        false, QDeadlineTimer(searchBudgetMs));
}

Result AccessibilityBus::readApplications(const QDBusConnection& bus, const std::function<bool(const QString&)>& wanted,
                                          bool frontFromX, const QDeadlineTimer& budget)
{
    // The element whose focus was seen moving last, in the wanted application.
    std::deque<Followed> followed;
    {
        const QMutexLocker state(&m_state);
        followed = m_followed;
    }
    QStringList tried;
    for (const Followed& candidate : followed) {
        if (!wanted(candidate.focused.service) || (!frontFromX && !candidate.windowActive.value_or(true)))
            continue;
        tried.append(candidate.focused.service);
        if (auto result = readFocused(bus, candidate.focused, budget))
            return *result;
    }

    // Its focus was not seen: the wanted applications are searched. When any on the bus may be the
    // front one, those that do not answer at once are left out.
    const QList<AccessibleRef> applications = referencesOf(call(
        bus, {u"org.a11y.atspi.Registry"_s, rootPath}, accessibleInterface, u"GetChildren"_s, {}, serviceTimeoutMs));
    std::vector<std::pair<AccessibleRef, QDBusPendingCall>> probes;
    const int probeTimeoutMs =
        frontFromX ? AccessibilityReader::callTimeoutMs : remainingMs(budget, AccessibilityReader::callTimeoutMs);
    for (const AccessibleRef& application : applications) {
        if (tried.contains(application.service) || !wanted(application.service))
            continue;
        QDBusMessage message = QDBusMessage::createMethodCall(application.service, application.path,
                                                              accessibleInterface, u"GetChildren"_s);
        probes.emplace_back(application, bus.asyncCall(message, probeTimeoutMs));
    }
    // Answers are taken in the order they come, so a client that never answers holds up no other,
    // however slow the machine makes the one in front.
    while (!probes.empty()) {
        const auto answered =
            std::find_if(probes.begin(), probes.end(), [](const auto& probe) { return probe.second.isFinished(); });
        if (answered == probes.end()) {
            QThread::msleep(1);
            continue;
        }
        const auto [application, probe] = *answered;
        probes.erase(answered);
        if (probe.isError()) {
            qCInfo(lcCapture) << "An application on the accessibility bus gave no answer:" << probe.error().name();
            continue;
        }
        const auto focused = searchFocused(bus, referencesOf(probe.reply()), budget);
        if (!focused)
            continue;
        // Found once, it is followed from now on like one whose focus was seen moving.
        noteFocus(focused->service, focused->path);
        if (auto result = readFocused(bus, *focused, budget))
            return *result;
    }
    return {};
}

std::optional<AccessibleRef> AccessibilityBus::searchFocused(const QDBusConnection& bus,
                                                             const QList<AccessibleRef>& windows,
                                                             const QDeadlineTimer& budget)
{
    const auto statesOfObject = [this, &bus, &budget](const AccessibleRef& object) {
        return statesOf(call(bus, object, accessibleInterface, u"GetState"_s, {},
                             remainingMs(budget, AccessibilityReader::callTimeoutMs)));
    };
    int visited = 0;
    for (const AccessibleRef& window : windows) {
        const auto windowStates = statesOfObject(window);
        if (!windowStates || !hasState(*windowStates, ATSPI_STATE_ACTIVE))
            continue;
        std::vector<AccessibleRef> stack{window};
        while (!stack.empty() && visited < maxVisitedNodes && !budget.hasExpired()) {
            const AccessibleRef node = std::move(stack.back());
            stack.pop_back();
            const auto states = visited == 0 ? windowStates : statesOfObject(node);
            ++visited;
            if (!states)
                continue;
            if (hasState(*states, ATSPI_STATE_FOCUSED))
                return node;
            // Hidden subtrees cannot hold the focus the user is working in.
            if (visited > 1 && !hasState(*states, ATSPI_STATE_SHOWING))
                continue;
            const QList<AccessibleRef> children =
                referencesOf(call(bus, node, accessibleInterface, u"GetChildren"_s, {},
                                  remainingMs(budget, AccessibilityReader::callTimeoutMs)));
            for (auto child = children.crbegin(); child != children.crend(); ++child)
                stack.push_back(*child);
        }
        break; // one active window
    }
    return std::nullopt;
}

std::optional<Result> AccessibilityBus::readFocused(const QDBusConnection& bus, const AccessibleRef& focused,
                                                    const QDeadlineTimer& budget)
{
    const auto ask = [this, &bus, &focused, &budget](const QString& interface, const QString& method,
                                                     const QVariantList& arguments = {}) {
        return call(bus, focused, interface, method, arguments,
                    remainingMs(budget, AccessibilityReader::callTimeoutMs));
    };
    const QDBusMessage role = ask(accessibleInterface, u"GetRole"_s);
    if (isTimeout(role)) {
        m_frontTimedOut = true;
        return Result{};
    }
    if (!isReply(role))
        return std::nullopt; // gone since it had the focus
    if (role.arguments().constFirst().toUInt() == ATSPI_ROLE_PASSWORD_TEXT)
        return Result{Outcome::passwordField, std::nullopt};
    const QDBusMessage count = ask(textInterface, u"GetNSelections"_s);
    if (isTimeout(count))
        return Result{};
    if (!isReply(count) || count.arguments().constFirst().toInt() <= 0)
        return Result{Outcome::noSelection, std::nullopt}; // no text, or no selection in it
    const QDBusMessage range = ask(textInterface, u"GetSelection"_s, {0});
    if (range.type() != QDBusMessage::ReplyMessage || range.arguments().size() < 2)
        return Result{};
    const int start = range.arguments().at(0).toInt();
    const int end = range.arguments().at(1).toInt();
    if (end <= start)
        return Result{Outcome::noSelection, std::nullopt};
    const QDBusMessage text = ask(textInterface, u"GetText"_s, {start, end});
    if (!isReply(text))
        return Result{};
    return Result{Outcome::selection, text.arguments().constFirst().toString()};
}

AccessibilityReader::AccessibilityReader(QObject* parent)
    : QObject(parent), m_bus(std::make_shared<AccessibilityBus>(QGuiApplication::platformName() == u"xcb"_s))
{
    // At once rather than at the first capture: the focus has to be followed before the user asks.
    QtConcurrent::run([bus = m_bus] { bus->connect(); }).then(this, [this] { followFocus(); });
}

AccessibilityReader::~AccessibilityReader()
{
    m_bus->close();
}

AccessibilityReader& AccessibilityReader::shared()
{
    return SharedInstance<AccessibilityReader>::get();
}

void AccessibilityReader::followFocus()
{
    const int generation = m_bus->generation();
    if (generation == 0 || generation == m_followedGeneration)
        return;
    QDBusConnection bus(m_bus->connectionName());
    // The focus changes only: the other state changes stay off this connection.
    const bool following = bus.connect(QString(), QString(), u"org.a11y.atspi.Event.Object"_s, u"StateChanged"_s,
                                       {u"focused"_s}, QString(), this, SLOT(onFocusChanged(QDBusMessage)));
    bus.connect(QString(), QString(), u"org.a11y.atspi.Event.Window"_s, u"Activate"_s, this,
                SLOT(onWindowActivated(QDBusMessage)));
    bus.connect(QString(), QString(), u"org.a11y.atspi.Event.Window"_s, u"Deactivate"_s, this,
                SLOT(onWindowDeactivated(QDBusMessage)));
    if (following)
        m_followedGeneration = generation;
    (void)QtConcurrent::run([bus = m_bus] { bus->askForEvents(); });
}

void AccessibilityReader::onFocusChanged(const QDBusMessage& message)
{
    const QVariantList arguments = message.arguments();
    if (arguments.size() >= 2 && arguments.at(1).toInt() == 1)
        m_bus->noteFocus(message.service(), message.path());
}

void AccessibilityReader::onWindowActivated(const QDBusMessage& message)
{
    m_bus->noteWindow(message.service(), true);
}

void AccessibilityReader::onWindowDeactivated(const QDBusMessage& message)
{
    m_bus->noteWindow(message.service(), false);
}

QFuture<AccessibilityReader::Result> AccessibilityReader::selectedText()
{
    QElapsedTimer timer;
    timer.start();
    return QtConcurrent::run([bus = m_bus] { return bus->read(); }).then(this, [this, timer](Result result) {
        qCDebug(lcCapture) << "AT-SPI read in" << timer.elapsed() << "ms:" << int(result.outcome);
        // A bus that came up later is followed from now on.
        followFocus();
        return result;
    });
}
