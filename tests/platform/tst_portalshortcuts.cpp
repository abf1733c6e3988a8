#include "platform/portalglobalshortcuts.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

struct PortalTestShortcut
{
    QString id;
    QVariantMap properties;
};
Q_DECLARE_METATYPE(PortalTestShortcut)

static QDBusArgument& operator<<(QDBusArgument& argument, const PortalTestShortcut& shortcut)
{
    argument.beginStructure();
    argument << shortcut.id << shortcut.properties;
    argument.endStructure();
    return argument;
}

static const QDBusArgument& operator>>(const QDBusArgument& argument, PortalTestShortcut& shortcut)
{
    argument.beginStructure();
    argument >> shortcut.id >> shortcut.properties;
    argument.endStructure();
    return argument;
}

namespace {

const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString shortcutsInterface = QStringLiteral("org.freedesktop.portal.GlobalShortcuts");

// The desktop's portal as far as global shortcuts go, on a bus connection of its own that owns
// the portal's name. It grants every shortcut asked for except those in `refused`.
class FakePortal : public QDBusVirtualObject
{
public:
    FakePortal() : m_bus(QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("portal")))
    {
        qDBusRegisterMetaType<PortalTestShortcut>();
        qDBusRegisterMetaType<QList<PortalTestShortcut>>();
        m_bus.registerVirtualObject(portalPath, this, QDBusConnection::SubPath);
        m_bus.registerService(QStringLiteral("org.freedesktop.portal.Desktop"));
    }
    ~FakePortal() override
    {
        m_bus.unregisterService(QStringLiteral("org.freedesktop.portal.Desktop"));
        m_bus.unregisterObject(portalPath, QDBusConnection::UnregisterTree);
        QDBusConnection::disconnectFromBus(QStringLiteral("portal"));
    }

    QStringList refused;
    uint bindResponse = 0; // 1: the user cancelled
    int sessionsCreated = 0;
    QStringList closedSessions;
    QString session;
    QList<PortalTestShortcut> bound; // of the last BindShortcuts

    void press(const QString& id, const QString& inSession = QString())
    {
        emitShortcutSignal(QStringLiteral("Activated"), id, inSession);
    }
    void release(const QString& id, const QString& inSession = QString())
    {
        emitShortcutSignal(QStringLiteral("Deactivated"), id, inSession);
    }

    QString introspect(const QString&) const override { return {}; }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        QString sender = message.service().mid(1);
        sender.replace(QLatin1Char('.'), QLatin1Char('_'));
        if (message.interface() == QLatin1String("org.freedesktop.DBus.Properties")) {
            connection.send(message.createReply(QVariant::fromValue(QDBusVariant(uint(1)))));
            return true;
        }
        if (message.member() == QLatin1String("Close")) {
            closedSessions.append(message.path());
            connection.send(message.createReply());
            return true;
        }
        if (message.member() == QLatin1String("CreateSession")) {
            const QVariantMap options = qdbus_cast<QVariantMap>(message.arguments().at(0));
            ++sessionsCreated;
            session = QStringLiteral("%1/session/%2/%3")
                          .arg(portalPath, sender, options.value(QStringLiteral("session_handle_token")).toString());
            answer(message, connection, sender, options, 0, {{QStringLiteral("session_handle"), session}});
            return true;
        }
        if (message.member() == QLatin1String("BindShortcuts")) {
            bound = qdbus_cast<QList<PortalTestShortcut>>(message.arguments().at(1));
            QList<PortalTestShortcut> granted;
            for (const PortalTestShortcut& shortcut : std::as_const(bound)) {
                if (!refused.contains(shortcut.id))
                    granted.append({shortcut.id, {{QStringLiteral("trigger_description"), QStringLiteral("x")}}});
            }
            const QVariantMap options = qdbus_cast<QVariantMap>(message.arguments().at(3));
            answer(message, connection, sender, options, bindResponse,
                   {{QStringLiteral("shortcuts"), QVariant::fromValue(granted)}});
            return true;
        }
        return false;
    }

private:
    // The call returns its request object; the result follows as that object's Response signal.
    void answer(const QDBusMessage& message, const QDBusConnection& connection, const QString& sender,
                const QVariantMap& options, uint response, const QVariantMap& results)
    {
        const QString request = QStringLiteral("%1/request/%2/%3")
                                    .arg(portalPath, sender, options.value(QStringLiteral("handle_token")).toString());
        connection.send(message.createReply(QVariant::fromValue(QDBusObjectPath(request))));
        QDBusConnection bus = connection;
        QTimer::singleShot(20, [bus, request, response, results]() mutable {
            QDBusMessage signal = QDBusMessage::createSignal(request, QStringLiteral("org.freedesktop.portal.Request"),
                                                             QStringLiteral("Response"));
            signal << response << results;
            bus.send(signal);
        });
    }

    void emitShortcutSignal(const QString& name, const QString& id, const QString& inSession)
    {
        QDBusMessage signal = QDBusMessage::createSignal(portalPath, shortcutsInterface, name);
        signal << QVariant::fromValue(QDBusObjectPath(inSession.isEmpty() ? session : inSession)) << id
               << qulonglong(12345) << QVariantMap();
        m_bus.send(signal);
    }

    QDBusConnection m_bus;
};

QStringList ids(const QList<PortalTestShortcut>& shortcuts)
{
    QStringList result;
    for (const PortalTestShortcut& shortcut : shortcuts)
        result.append(shortcut.id);
    return result;
}

} // namespace

class PortalShortcutsTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void withoutPortalEveryNameFails();
    void bindsEveryNameInOneGoAndFiresOnRelease();
    void shortcutsNotGrantedAreTold();
    void aChangeBindsAnew();
    void preferredTriggers_data();
    void preferredTriggers();
};

void PortalShortcutsTest::initTestCase()
{
    QVERIFY2(QDBusConnection::sessionBus().isConnected(), "these tests run inside scripts/test-session.sh");
}

void PortalShortcutsTest::withoutPortalEveryNameFails()
{
    PortalGlobalShortcuts shortcuts;
    QSignalSpy failed(&shortcuts, &GlobalShortcuts::grabFailed);
    // Before the portal answered, the name is taken on trust...
    QCOMPARE(shortcuts.setShortcut(QStringLiteral("quickCommand"), QKeySequence(QStringLiteral("Ctrl+Shift+K"))),
             std::nullopt);
    // ...and told lost once it is clear there is none.
    QTRY_COMPARE(failed.size(), 1);
    QCOMPARE(failed.at(0).at(0).toString(), QStringLiteral("quickCommand"));
    QVERIFY(failed.at(0).at(1).toString().contains(QStringLiteral("quorvelin --action NAME")));
    QVERIFY(!shortcuts.isAvailable());
    QCOMPARE(shortcuts.names(), QStringList{});
    QVERIFY(shortcuts.setShortcut(QStringLiteral("webMode"), QKeySequence(QStringLiteral("Ctrl+Shift+W"))));
}

void PortalShortcutsTest::bindsEveryNameInOneGoAndFiresOnRelease()
{
    FakePortal portal;
    PortalGlobalShortcuts shortcuts;
    QTRY_VERIFY(shortcuts.isAvailable());
    QSignalSpy activated(&shortcuts, &GlobalShortcuts::activated);

    shortcuts.setDescription(QStringLiteral("0F8FAD5B-D9CB-469F-A165-70867728950E"), QStringLiteral("Translate"));
    QCOMPARE(shortcuts.setShortcut(QStringLiteral("quickCommand"), QKeySequence(QStringLiteral("Ctrl+Shift+K"))),
             std::nullopt);
    QCOMPARE(shortcuts.setShortcut(QStringLiteral("0F8FAD5B-D9CB-469F-A165-70867728950E"),
                                   QKeySequence(QStringLiteral("Meta+F5"))),
             std::nullopt);
    QTRY_COMPARE(portal.bound.size(), 2);
    QCOMPARE(portal.sessionsCreated, 1);
    QCOMPARE(ids(portal.bound),
             (QStringList{QStringLiteral("0F8FAD5B-D9CB-469F-A165-70867728950E"), QStringLiteral("quickCommand")}));
    QCOMPARE(portal.bound.at(0).properties.value(QStringLiteral("description")).toString(),
             QStringLiteral("Translate"));
    QCOMPARE(portal.bound.at(0).properties.value(QStringLiteral("preferred_trigger")).toString(),
             QStringLiteral("LOGO+F5"));
    QCOMPARE(portal.bound.at(1).properties.value(QStringLiteral("description")).toString(),
             QStringLiteral("Quick command"));

    portal.press(QStringLiteral("quickCommand"));
    QTest::qWait(200);
    QCOMPARE(activated.size(), 0);
    portal.release(QStringLiteral("quickCommand"));
    QTRY_COMPARE(activated.size(), 1);
    QCOMPARE(activated.at(0).at(0).toString(), QStringLiteral("quickCommand"));

    // Signals of another session, or names we do not hold, are not ours.
    portal.release(QStringLiteral("quickCommand"), QStringLiteral("/org/freedesktop/portal/desktop/session/x/y"));
    portal.release(QStringLiteral("webMode"));
    QTest::qWait(200);
    QCOMPARE(activated.size(), 1);
}

void PortalShortcutsTest::shortcutsNotGrantedAreTold()
{
    FakePortal portal;
    portal.refused = {QStringLiteral("webMode")};
    PortalGlobalShortcuts shortcuts;
    QTRY_VERIFY(shortcuts.isAvailable());
    QSignalSpy failed(&shortcuts, &GlobalShortcuts::grabFailed);
    shortcuts.setShortcut(QStringLiteral("quickCommand"), QKeySequence(QStringLiteral("Ctrl+Shift+K")));
    shortcuts.setShortcut(QStringLiteral("webMode"), QKeySequence(QStringLiteral("Ctrl+Shift+W")));
    QTRY_COMPARE(failed.size(), 1);
    QCOMPARE(failed.at(0).at(0).toString(), QStringLiteral("webMode"));
    QCOMPARE(shortcuts.names(), QStringList{QStringLiteral("quickCommand")});

    // The user turning the whole request down loses every name.
    FakePortal* same = &portal;
    same->bindResponse = 1;
    shortcuts.setShortcut(QStringLiteral("selectToAI"), QKeySequence(QStringLiteral("Ctrl+Shift+S")));
    QTRY_COMPARE(failed.size(), 3);
    QCOMPARE(shortcuts.names(), QStringList{});
}

void PortalShortcutsTest::aChangeBindsAnew()
{
    FakePortal portal;
    PortalGlobalShortcuts shortcuts;
    QTRY_VERIFY(shortcuts.isAvailable());
    shortcuts.setShortcut(QStringLiteral("quickCommand"), QKeySequence(QStringLiteral("Ctrl+Shift+K")));
    shortcuts.setShortcut(QStringLiteral("webMode"), QKeySequence(QStringLiteral("Ctrl+Shift+W")));
    QTRY_COMPARE(portal.bound.size(), 2);
    const QString first = portal.session;

    shortcuts.setShortcut(QStringLiteral("quickCommand"), std::nullopt);
    QTRY_COMPARE(portal.sessionsCreated, 2);
    QTRY_COMPARE(ids(portal.bound), QStringList{QStringLiteral("webMode")});
    QCOMPARE(portal.closedSessions, QStringList{first});

    // The old session's signals count no more; the new one's do.
    QSignalSpy activated(&shortcuts, &GlobalShortcuts::activated);
    portal.release(QStringLiteral("webMode"), first);
    portal.release(QStringLiteral("webMode"));
    QTRY_COMPARE(activated.size(), 1);
}

void PortalShortcutsTest::preferredTriggers_data()
{
    QTest::addColumn<QKeySequence>("sequence");
    QTest::addColumn<QString>("trigger");
    QTest::newRow("letter") << QKeySequence(QStringLiteral("Ctrl+Shift+K")) << QStringLiteral("CTRL+SHIFT+k");
    QTest::newRow("function key") << QKeySequence(QStringLiteral("Alt+F12")) << QStringLiteral("ALT+F12");
    QTest::newRow("space") << QKeySequence(QStringLiteral("Meta+Space")) << QStringLiteral("LOGO+space");
    QTest::newRow("page down") << QKeySequence(QStringLiteral("Ctrl+PgDown")) << QStringLiteral("CTRL+Next");
}

void PortalShortcutsTest::preferredTriggers()
{
    QFETCH(QKeySequence, sequence);
    QFETCH(QString, trigger);
    QCOMPARE(PortalGlobalShortcuts::preferredTrigger(sequence[0]), trigger);
}

QTEST_MAIN(PortalShortcutsTest)
#include "tst_portalshortcuts.moc"
