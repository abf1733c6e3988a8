#include "platform/portalglobalshortcuts.h"
#include "platform/portalrequest.h"
#include "portalstandin.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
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

const QString shortcutsInterface = QStringLiteral("org.freedesktop.portal.GlobalShortcuts");

// The desktop's portal as far as global shortcuts go, on a bus connection of its own that owns
// the portal's name. BindShortcuts gives every shortcut asked for the key `keyOf` names for it; a
// name it names no key for is left out of the answer, as KDE's portal leaves out the names the
// user has not assigned a key yet.
class FakePortal : public PortalStandIn
{
public:
    FakePortal() : PortalStandIn(QStringLiteral("portal"))
    {
        qDBusRegisterMetaType<PortalTestShortcut>();
        qDBusRegisterMetaType<QList<PortalTestShortcut>>();
    }

    std::map<QString, QString> keyOf;
    bool answerShortcutsAtCreation = false; // as KDE's portal of Plasma 5.27 does
    uint bindResponse = 0;                  // 1: the user cancelled
    bool answerCreation = true;             // false: the request object is made, its answer never comes
    int sessionsCreated = 0;
    int bindCalls = 0;
    QStringList sessionTokens;
    QStringList closedSessions;
    QString session;
    QList<PortalTestShortcut> bound; // of the last BindShortcuts, or of the creation

    void press(const QString& id, const QString& inSession = QString())
    {
        emitShortcutSignal(QStringLiteral("Activated"), id, inSession);
    }
    void release(const QString& id, const QString& inSession = QString())
    {
        emitShortcutSignal(QStringLiteral("Deactivated"), id, inSession);
    }
    // The desktop ends the session on its own (its back end went away).
    void closeSession()
    {
        QDBusMessage signal = QDBusMessage::createSignal(session, QStringLiteral("org.freedesktop.portal.Session"),
                                                         QStringLiteral("Closed"));
        signal << QVariantMap();
        session.clear();
        bus().send(signal);
    }
    // The user assigns keys in the desktop's settings.
    void changeKeys(const std::map<QString, QString>& keys)
    {
        keyOf = keys;
        QDBusMessage signal =
            QDBusMessage::createSignal(QString(path), shortcutsInterface, QStringLiteral("ShortcutsChanged"));
        signal << QVariant::fromValue(QDBusObjectPath(session)) << QVariant::fromValue(withKeys(bound, true));
        bus().send(signal);
    }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        if (message.interface() == QLatin1String("org.freedesktop.DBus.Properties")) {
            connection.send(message.createReply(QVariant::fromValue(QDBusVariant(uint(1)))));
            return true;
        }
        if (message.member() == QLatin1String("Close")) {
            closedSessions.append(message.path());
            if (message.path() == session)
                session.clear();
            connection.send(message.createReply());
            return true;
        }
        if (message.member() == QLatin1String("CreateSession")) {
            const QVariantMap options = qdbus_cast<QVariantMap>(message.arguments().at(0));
            const QString token = options.value(QStringLiteral("session_handle_token")).toString();
            const QString sessionPath =
                QStringLiteral("%1/session/%2/%3").arg(QString(path), senderElement(message), token);
            // A session's path is taken until that session is closed.
            if (sessionPath == session) {
                connection.send(message.createErrorReply(QDBusError::AccessDenied, QStringLiteral("session exists")));
                return true;
            }
            ++sessionsCreated;
            sessionTokens.append(token);
            session = sessionPath;
            QVariantMap results{{QStringLiteral("session_handle"), session}};
            if (!answerCreation) {
                connection.send(message.createReply(QVariant::fromValue(
                    QDBusObjectPath(QStringLiteral("%1/request/%2/%3")
                                        .arg(QString(path), senderElement(message),
                                             options.value(QStringLiteral("handle_token")).toString())))));
                return true;
            }
            if (answerShortcutsAtCreation) {
                bound = qdbus_cast<QList<PortalTestShortcut>>(options.value(QStringLiteral("shortcuts")));
                results.insert(QStringLiteral("shortcuts"), QVariant::fromValue(withKeys(bound, true)));
            }
            answerThroughRequest(message, connection, options, 0, results);
            return true;
        }
        if (message.member() == QLatin1String("BindShortcuts")) {
            ++bindCalls;
            bound = qdbus_cast<QList<PortalTestShortcut>>(message.arguments().at(1));
            const QVariantMap options = qdbus_cast<QVariantMap>(message.arguments().at(3));
            answerThroughRequest(message, connection, options, bindResponse,
                                 {{QStringLiteral("shortcuts"), QVariant::fromValue(withKeys(bound, false))}});
            return true;
        }
        return false;
    }

private:
    // The shortcuts as the portal describes them: with the keys they have, and without those that
    // have none unless `all`.
    QList<PortalTestShortcut> withKeys(const QList<PortalTestShortcut>& shortcuts, bool all) const
    {
        QList<PortalTestShortcut> result;
        for (const PortalTestShortcut& shortcut : shortcuts) {
            const auto key = keyOf.find(shortcut.id);
            if (key == keyOf.end() && !all)
                continue;
            result.append({shortcut.id,
                           {{QStringLiteral("description"), shortcut.properties.value(QStringLiteral("description"))},
                            {QStringLiteral("trigger_description"), key == keyOf.end() ? QString() : key->second}}});
        }
        return result;
    }

    void emitShortcutSignal(const QString& name, const QString& id, const QString& inSession)
    {
        QDBusMessage signal = QDBusMessage::createSignal(QString(path), shortcutsInterface, name);
        signal << QVariant::fromValue(QDBusObjectPath(inSession.isEmpty() ? session : inSession)) << id
               << qulonglong(12345) << QVariantMap();
        bus().send(signal);
    }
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
    void bindsEveryNameInOneGoAndFiresOnPress();
    void namesWithoutKeyWaitForOne();
    void shortcutsTakenAtCreationAreNotBoundAgain();
    void theDesktopsKeysAreReportedAsItGivesThem();
    void aRefusalIsTold();
    void aChangeBindsAnewUnderTheSameToken();
    void aLostSessionIsOpenedAgain_data();
    void aLostSessionIsOpenedAgain();
    void anUnansweredSessionFailsEveryNameForOneReason();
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
    QSignalSpy known(&shortcuts, &GlobalShortcuts::availabilityKnown);
    QVERIFY(!shortcuts.isAvailabilityKnown());
    // Before the portal answered, the name is taken on trust...
    QCOMPARE(shortcuts.setShortcut(QStringLiteral("quickCommand"), QKeySequence(QStringLiteral("Ctrl+Shift+K"))),
             std::nullopt);
    // ...and told lost once it is clear there is none.
    QTRY_COMPARE(failed.size(), 1);
    QCOMPARE(failed.at(0).at(0).toString(), QStringLiteral("quickCommand"));
    QVERIFY(failed.at(0).at(1).toString().contains(QStringLiteral("quorvelin --action NAME")));
    QCOMPARE(known.size(), 1);
    QCOMPARE(known.at(0).at(0).toBool(), false);
    QVERIFY(shortcuts.isAvailabilityKnown());
    QVERIFY(!shortcuts.isAvailable());
    QCOMPARE(shortcuts.names(), QStringList{});
    QVERIFY(shortcuts.setShortcut(QStringLiteral("webMode"), QKeySequence(QStringLiteral("Ctrl+Shift+W"))));
}

void PortalShortcutsTest::bindsEveryNameInOneGoAndFiresOnPress()
{
    FakePortal portal;
    portal.keyOf = {{QStringLiteral("quickCommand"), QStringLiteral("Ctrl+Shift+K")},
                    {QStringLiteral("0F8FAD5B-D9CB-469F-A165-70867728950E"), QStringLiteral("Meta+F5")}};
    PortalGlobalShortcuts shortcuts;
    QTRY_VERIFY(shortcuts.isAvailable());
    QSignalSpy activated(&shortcuts, &GlobalShortcuts::activated);

    shortcuts.setDescription(QStringLiteral("0F8FAD5B-D9CB-469F-A165-70867728950E"), QStringLiteral("Translate"));
    shortcuts.setDescription(QStringLiteral("quickCommand"), QStringLiteral("Show or hide the quick-command panel"));
    QCOMPARE(shortcuts.setShortcut(QStringLiteral("quickCommand"), QKeySequence(QStringLiteral("Ctrl+Shift+K"))),
             std::nullopt);
    QCOMPARE(shortcuts.setShortcut(QStringLiteral("0F8FAD5B-D9CB-469F-A165-70867728950E"),
                                   QKeySequence(QStringLiteral("Meta+F5"))),
             std::nullopt);
    QTRY_COMPARE(portal.bound.size(), 2);
    QTRY_COMPARE(shortcuts.assignedTrigger(QStringLiteral("quickCommand")), QStringLiteral("Ctrl+Shift+K"));
    QCOMPARE(portal.sessionsCreated, 1);
    // The desktop files the user's keys under the session's token: the same in every run.
    QCOMPARE(portal.sessionTokens, QStringList{QStringLiteral("quorvelin")});
    QCOMPARE(ids(portal.bound),
             (QStringList{QStringLiteral("0F8FAD5B-D9CB-469F-A165-70867728950E"), QStringLiteral("quickCommand")}));
    QCOMPARE(portal.bound.at(0).properties.value(QStringLiteral("description")).toString(),
             QStringLiteral("Translate"));
    QCOMPARE(portal.bound.at(0).properties.value(QStringLiteral("preferred_trigger")).toString(),
             QStringLiteral("LOGO+F5"));
    QCOMPARE(portal.bound.at(1).properties.value(QStringLiteral("description")).toString(),
             QStringLiteral("Show or hide the quick-command panel"));

    // The press runs the action; no release is awaited (some desktops send none)...
    portal.press(QStringLiteral("quickCommand"));
    QTRY_COMPARE(activated.size(), 1);
    QCOMPARE(activated.at(0).at(0).toString(), QStringLiteral("quickCommand"));
    // ...and a release runs nothing more.
    portal.release(QStringLiteral("quickCommand"));
    // Signals of another session, or names we do not hold, are not ours.
    portal.press(QStringLiteral("quickCommand"), QStringLiteral("/org/freedesktop/portal/desktop/session/x/y"));
    portal.press(QStringLiteral("webMode"));
    QTest::qWait(200);
    QCOMPARE(activated.size(), 1);
}

void PortalShortcutsTest::namesWithoutKeyWaitForOne()
{
    // The desktop leaves the names without a key until the user assigns one in its settings.
    FakePortal portal;
    PortalGlobalShortcuts shortcuts;
    QTRY_VERIFY(shortcuts.isAvailable());
    QSignalSpy failed(&shortcuts, &GlobalShortcuts::grabFailed);
    QSignalSpy activated(&shortcuts, &GlobalShortcuts::activated);
    shortcuts.setShortcut(QStringLiteral("quickCommand"), QKeySequence(QStringLiteral("Ctrl+Shift+K")));
    shortcuts.setShortcut(QStringLiteral("webMode"), QKeySequence(QStringLiteral("Ctrl+Shift+W")));
    QTRY_COMPARE(portal.bindCalls, 1);
    QTest::qWait(200);
    QCOMPARE(failed.size(), 0);
    QCOMPARE(shortcuts.names(), (QStringList{QStringLiteral("quickCommand"), QStringLiteral("webMode")}));
    QCOMPARE(shortcuts.assignedTrigger(QStringLiteral("quickCommand")), std::nullopt);

    // The user assigns a key later: the desktop tells, and the name works.
    portal.changeKeys({{QStringLiteral("webMode"), QStringLiteral("Meta+W")}});
    QTRY_COMPARE(shortcuts.assignedTrigger(QStringLiteral("webMode")), QStringLiteral("Meta+W"));
    QCOMPARE(shortcuts.assignedTrigger(QStringLiteral("quickCommand")), std::nullopt);
    portal.press(QStringLiteral("webMode"));
    QTRY_COMPARE(activated.size(), 1);
    QCOMPARE(activated.at(0).at(0).toString(), QStringLiteral("webMode"));
    QCOMPARE(failed.size(), 0);
    QCOMPARE(portal.sessionsCreated, 1);
}

void PortalShortcutsTest::shortcutsTakenAtCreationAreNotBoundAgain()
{
    // A portal that takes the shortcuts with the session (KDE's, which would open its settings at
    // every BindShortcuts) answers with every name: nothing more is asked.
    FakePortal portal;
    portal.answerShortcutsAtCreation = true;
    portal.keyOf = {{QStringLiteral("quickCommand"), QStringLiteral("Meta+K")}};
    PortalGlobalShortcuts shortcuts;
    QTRY_VERIFY(shortcuts.isAvailable());
    QSignalSpy failed(&shortcuts, &GlobalShortcuts::grabFailed);
    shortcuts.setShortcut(QStringLiteral("quickCommand"), QKeySequence(QStringLiteral("Ctrl+Shift+K")));
    shortcuts.setShortcut(QStringLiteral("webMode"), QKeySequence(QStringLiteral("Ctrl+Shift+W")));
    QTRY_COMPARE(shortcuts.assignedTrigger(QStringLiteral("quickCommand")), QStringLiteral("Meta+K"));
    QCOMPARE(ids(portal.bound), (QStringList{QStringLiteral("quickCommand"), QStringLiteral("webMode")}));
    QTest::qWait(200);
    QCOMPARE(portal.bindCalls, 0);
    QCOMPARE(failed.size(), 0);
}

void PortalShortcutsTest::theDesktopsKeysAreReportedAsItGivesThem()
{
    // KDE keeps the key it gave a name first, whatever combination is asked for later: what it
    // reports is the key that works.
    FakePortal portal;
    portal.answerShortcutsAtCreation = true;
    portal.keyOf = {{QStringLiteral("quickCommand"), QStringLiteral("Ctrl+Alt+Q")}};
    PortalGlobalShortcuts shortcuts;
    QTRY_VERIFY(shortcuts.isAvailable());
    QSignalSpy changed(&shortcuts, &ShortcutFacility::desktopKeyChanged);
    QSignalSpy failed(&shortcuts, &GlobalShortcuts::grabFailed);
    const auto changedNames = [&changed] {
        QStringList names;
        for (const QList<QVariant>& signal : std::as_const(changed))
            names.append(signal.at(0).toString());
        changed.clear();
        names.sort();
        return names;
    };
    shortcuts.setShortcut(QStringLiteral("quickCommand"), QKeySequence(QStringLiteral("Ctrl+Alt+J")));
    shortcuts.setShortcut(QStringLiteral("webMode"), QKeySequence(QStringLiteral("Ctrl+Alt+W")));
    QTRY_COMPARE(shortcuts.desktopKey(QStringLiteral("quickCommand")), QStringLiteral("Ctrl+Alt+Q"));
    // Listed without a key: an empty description, which is not no answer.
    QCOMPARE(shortcuts.desktopKey(QStringLiteral("webMode")), QString());
    QCOMPARE(shortcuts.assignedTrigger(QStringLiteral("webMode")), std::nullopt);
    QCOMPARE(changedNames(), (QStringList{QStringLiteral("quickCommand"), QStringLiteral("webMode")}));

    // The user assigns keys in the desktop's settings: only the names whose key changed are told.
    portal.changeKeys({{QStringLiteral("quickCommand"), QStringLiteral("Ctrl+Alt+Q")},
                       {QStringLiteral("webMode"), QStringLiteral("Meta+W")}});
    QTRY_COMPARE(shortcuts.desktopKey(QStringLiteral("webMode")), QStringLiteral("Meta+W"));
    QCOMPARE(changedNames(), QStringList{QStringLiteral("webMode")});

    // A name let go has no key of the desktop's any more; the new session tells the others anew.
    shortcuts.setShortcut(QStringLiteral("webMode"), std::nullopt);
    QTRY_COMPARE(portal.sessionsCreated, 2);
    QTRY_COMPARE(shortcuts.desktopKey(QStringLiteral("quickCommand")), QStringLiteral("Ctrl+Alt+Q"));
    QCOMPARE(shortcuts.desktopKey(QStringLiteral("webMode")), std::nullopt);
    QVERIFY(changedNames().contains(QStringLiteral("webMode")));
    QCOMPARE(failed.size(), 0);
}

void PortalShortcutsTest::aRefusalIsTold()
{
    // The user turning the desktop's request down loses every name, and is told.
    FakePortal portal;
    portal.bindResponse = 1;
    PortalGlobalShortcuts shortcuts;
    QTRY_VERIFY(shortcuts.isAvailable());
    QSignalSpy failed(&shortcuts, &GlobalShortcuts::grabFailed);
    shortcuts.setShortcut(QStringLiteral("quickCommand"), QKeySequence(QStringLiteral("Ctrl+Shift+K")));
    shortcuts.setShortcut(QStringLiteral("selectToAI"), QKeySequence(QStringLiteral("Ctrl+Shift+S")));
    QTRY_COMPARE(failed.size(), 2);
    QCOMPARE(shortcuts.names(), QStringList{});
}

void PortalShortcutsTest::aChangeBindsAnewUnderTheSameToken()
{
    FakePortal portal;
    PortalGlobalShortcuts shortcuts;
    QTRY_VERIFY(shortcuts.isAvailable());
    QSignalSpy failed(&shortcuts, &GlobalShortcuts::grabFailed);
    shortcuts.setShortcut(QStringLiteral("quickCommand"), QKeySequence(QStringLiteral("Ctrl+Shift+K")));
    shortcuts.setShortcut(QStringLiteral("webMode"), QKeySequence(QStringLiteral("Ctrl+Shift+W")));
    QTRY_COMPARE(portal.bound.size(), 2);
    const QString first = portal.session;

    // A session binds once: the new set goes to a new session, opened once the old one is closed
    // (its path, made of the same token, is taken until then).
    shortcuts.setShortcut(QStringLiteral("quickCommand"), std::nullopt);
    QTRY_COMPARE(portal.sessionsCreated, 2);
    QTRY_COMPARE(ids(portal.bound), QStringList{QStringLiteral("webMode")});
    QCOMPARE(portal.closedSessions, QStringList{first});
    QCOMPARE(portal.sessionTokens, (QStringList{QStringLiteral("quorvelin"), QStringLiteral("quorvelin")}));
    QCOMPARE(failed.size(), 0);

    // The old session's signals count no more; the new one's do.
    QSignalSpy activated(&shortcuts, &GlobalShortcuts::activated);
    portal.press(QStringLiteral("webMode"), QStringLiteral("/org/freedesktop/portal/desktop/session/gone/quorvelin"));
    portal.press(QStringLiteral("webMode"));
    QTRY_COMPARE(activated.size(), 1);
    QTest::qWait(100);
    QCOMPARE(activated.size(), 1);
}

void PortalShortcutsTest::aLostSessionIsOpenedAgain_data()
{
    QTest::addColumn<bool>("portalRestarts"); // else the portal closes the session itself
    QTest::newRow("closed by the desktop") << false;
    QTest::newRow("the portal restarted") << true;
}

void PortalShortcutsTest::aLostSessionIsOpenedAgain()
{
    QFETCH(bool, portalRestarts);
    const std::map<QString, QString> keys{{QStringLiteral("quickCommand"), QStringLiteral("Ctrl+Shift+K")}};
    auto portal = std::make_unique<FakePortal>();
    portal->keyOf = keys;
    PortalGlobalShortcuts shortcuts;
    QTRY_VERIFY(shortcuts.isAvailable());
    QSignalSpy failed(&shortcuts, &GlobalShortcuts::grabFailed);
    QSignalSpy activated(&shortcuts, &GlobalShortcuts::activated);
    shortcuts.setShortcut(QStringLiteral("quickCommand"), QKeySequence(QStringLiteral("Ctrl+Shift+K")));
    QTRY_COMPARE(shortcuts.assignedTrigger(QStringLiteral("quickCommand")), QStringLiteral("Ctrl+Shift+K"));
    const QString first = portal->session;
    const int bindsBefore = portal->bindCalls;

    if (portalRestarts) {
        // The new process owns the name before the old one's end is heard of.
        portal.reset();
        portal = std::make_unique<FakePortal>();
        portal->keyOf = keys;
    } else {
        portal->closeSession();
    }
    // A new session under the same token, with the same names; the lost one is not closed again
    // where the desktop closed it.
    QTRY_COMPARE(portal->sessionsCreated, portalRestarts ? 1 : 2);
    QCOMPARE(portal->sessionTokens.last(), QStringLiteral("quorvelin"));
    // Bound anew (the list the portal holds is the old one until then): only past that point does
    // this side know the new session, and take its presses.
    QTRY_VERIFY(portal->bindCalls > (portalRestarts ? 0 : bindsBefore));
    QCOMPARE(ids(portal->bound), QStringList{QStringLiteral("quickCommand")});
    QCOMPARE(portal->session, first);
    if (!portalRestarts)
        QCOMPARE(portal->closedSessions, QStringList{});

    portal->press(QStringLiteral("quickCommand"));
    QTRY_COMPARE(activated.size(), 1);
    QCOMPARE(failed.size(), 0);
    QCOMPARE(shortcuts.desktopRefusal(), std::nullopt);
}

void PortalShortcutsTest::anUnansweredSessionFailsEveryNameForOneReason()
{
    FakePortal portal;
    portal.answerCreation = false;
    PortalGlobalShortcuts shortcuts;
    QTRY_VERIFY(shortcuts.isAvailable());
    QSignalSpy failed(&shortcuts, &GlobalShortcuts::grabFailed);
    const std::chrono::milliseconds usualWait = PortalRequest::answerWait();
    PortalRequest::setAnswerWait(std::chrono::milliseconds(300));
    shortcuts.setShortcut(QStringLiteral("quickCommand"), QKeySequence(QStringLiteral("Ctrl+Shift+K")));
    shortcuts.setShortcut(QStringLiteral("webMode"), QKeySequence(QStringLiteral("Ctrl+Shift+W")));
    QTRY_COMPARE(portal.sessionTokens.size(), 1);
    PortalRequest::setAnswerWait(usualWait);

    QTRY_COMPARE(failed.size(), 2);
    const QString reason = failed.at(0).at(1).toString();
    QVERIFY2(reason.contains(QStringLiteral("did not answer")), qPrintable(reason));
    QCOMPARE(failed.at(1).at(1).toString(), reason);
    // One reason for the whole desktop, which tells the road that works.
    QCOMPARE(shortcuts.desktopRefusal(), reason);
    QVERIFY(reason.contains(QStringLiteral("quorvelin --action NAME")));
    QCOMPARE(shortcuts.names(), QStringList{});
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
