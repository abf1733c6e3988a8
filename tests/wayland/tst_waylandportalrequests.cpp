// Quorvelin against a desktop portal that misbehaves, on the Wayland session's headless KWin: the
// portal is a stand-in on a bus of this test's own (it runs under dbus-run-session inside
// scripts/wayland-test-session.sh), so that it can leave a request unanswered or grant no global
// shortcuts, as some desktops do.
#include "../platform/portalstandin.h"
#include "../shell/notificationrecorder.h"
#include "platform/accessibilityreader.h"
#include "platform/keyposter.h"
#include "platform/portalrequest.h"
#include "platform/portalscreenshot.h"
#include "platform/selectionownership.h"
#include "platform/textselection.h"
#include "store/platformsettings.h"
#include "store/recordedshortcuts.h"
#include "store/userdefaults.h"
#include "store/userdefaultsstore.h"
#include "support/testsupport.h"

#include <QDBusConnectionInterface>
#include <QDBusError>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QGuiApplication>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QUrl>
#include <QtTest>

using namespace Qt::StringLiterals;

namespace {

const QString shortcutsInterface = u"org.freedesktop.portal.GlobalShortcuts"_s;

// The desktop's portal. Screenshot: the first `unansweredScreenshots` requests get a request object
// but no answer until answerLater() gives one, later ones the picture `pictureUri`. Global
// shortcuts as `shortcuts` says.
class MisbehavingPortal : public PortalStandIn
{
public:
    enum class Shortcuts {
        none,            // the interface is not there (sway's portal)
        callRefused,     // CreateSession fails (a back end that serves another desktop)
        responseRefused, // the request is answered with a refusal
    };

    MisbehavingPortal() : PortalStandIn(u"misbehaving-portal"_s) {}

    Shortcuts shortcuts = Shortcuts::none;
    int unansweredScreenshots = 0;
    QString pictureUri;
    int screenshotRequests = 0;
    int sessionRequests = 0;
    QStringList closedRequests;
    QStringList unansweredRequests;

    // The answer to an unanswered request, with the picture `uri`, now (after a Close too, as a
    // desktop that was stuck may do).
    void answerLater(const QString& request, const QString& uri)
    {
        QDBusMessage signal = QDBusMessage::createSignal(request, u"org.freedesktop.portal.Request"_s, u"Response"_s);
        signal << uint(0) << QVariantMap{{u"uri"_s, uri}};
        bus().send(signal);
    }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        const QString member = message.member();
        if (message.interface() == u"org.freedesktop.DBus.Properties"_s) {
            if (message.arguments().value(0).toString() == shortcutsInterface && shortcuts == Shortcuts::none)
                connection.send(message.createErrorReply(QDBusError::InvalidArgs, u"No such interface"_s));
            else
                connection.send(message.createReply(QVariant::fromValue(QDBusVariant(uint(1)))));
            return true;
        }
        if (message.interface() == u"org.freedesktop.portal.Request"_s && member == u"Close"_s) {
            closedRequests.append(message.path());
            connection.send(message.createReply());
            return true;
        }
        if (message.interface() == PortalScreenshot::screenshotInterface && member == u"Screenshot"_s) {
            ++screenshotRequests;
            const QVariantMap options = qdbus_cast<QVariantMap>(message.arguments().at(1));
            if (screenshotRequests <= unansweredScreenshots) {
                unansweredRequests.append(requestPath(message, options));
                connection.send(message.createReply(QVariant::fromValue(QDBusObjectPath(unansweredRequests.last()))));
                return true;
            }
            answerThroughRequest(message, connection, options, 0, {{u"uri"_s, pictureUri}});
            return true;
        }
        if (message.interface() == shortcutsInterface && member == u"CreateSession"_s) {
            ++sessionRequests;
            if (shortcuts == Shortcuts::callRefused) {
                connection.send(message.createErrorReply(u"org.freedesktop.portal.Error.Failed"_s,
                                                         u"Portal operation not allowed"_s));
                return true;
            }
            answerThroughRequest(message, connection, qdbus_cast<QVariantMap>(message.arguments().at(0)), 2, {});
            return true;
        }
        return false;
    }

private:
    static QString requestPath(const QDBusMessage& message, const QVariantMap& options)
    {
        return u"%1/request/%2/%3"_s.arg(QString(path), senderElement(message),
                                         options.value(u"handle_token"_s).toString());
    }
};

// The capture layer as the program puts it together.
struct CaptureLayer
{
    KeyPoster keys;
    SelectionOwnership ownership;
    AccessibilityReader accessibility;
    TextSelection selection{keys, ownership, accessibility};
};

// The program, started on this test's bus, ended with the object; what it logs is kept.
class Tray
{
public:
    Tray()
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"QT_LOGGING_RULES"_s, u"quorvelin.shell.debug=true;quorvelin.capture.debug=true"_s);
        m_process.setProcessEnvironment(environment);
        QObject::connect(&m_process, &QProcess::readyReadStandardError, &m_process,
                         [this] { m_log += m_process.readAllStandardError(); });
        m_process.start(QStringLiteral(QUORVELIN_EXECUTABLE), {});
    }
    ~Tray()
    {
        m_process.terminate();
        if (!m_process.waitForFinished(10000))
            m_process.kill();
        m_process.waitForFinished(5000);
    }
    Tray(const Tray&) = delete;
    Tray& operator=(const Tray&) = delete;

    [[nodiscard]] const QByteArray& log() const { return m_log; }
    bool waitForLog(const QByteArray& text)
    {
        return QTest::qWaitFor([&] { return m_log.contains(text); }, 30000);
    }

private:
    QProcess m_process;
    QByteArray m_log;
};

int secondStart(const QStringList& arguments)
{
    QProcess second;
    second.start(QStringLiteral(QUORVELIN_EXECUTABLE), arguments);
    if (!second.waitForFinished(30000))
        return -1;
    return second.exitStatus() == QProcess::NormalExit ? second.exitCode() : -1;
}

qsizetype countStartingWith(const QStringList& list, const QString& start)
{
    return std::count_if(list.begin(), list.end(), [&](const QString& entry) { return entry.startsWith(start); });
}

} // namespace

Q_DECLARE_METATYPE(MisbehavingPortal::Shortcuts)

class WaylandPortalRequestsTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void anUnansweredScreenshotIsToldAndTheNextCaptureWorks();
    void shortcutsTheDesktopDoesNotGrantAreToldOnce_data();
    void shortcutsTheDesktopDoesNotGrantAreToldOnce();

private:
    QTemporaryDir m_dir;
};

void WaylandPortalRequestsTest::initTestCase()
{
    if (qEnvironmentVariableIsEmpty("QUORVELIN_IN_WAYLAND_SESSION"))
        QSKIP("runs inside scripts/wayland-test-session.sh");
    QCOMPARE(QGuiApplication::platformName(), u"wayland"_s);
    // A bus of the test's own: the session's real portal is not on it.
    QVERIFY2(!QDBusConnection::sessionBus().interface()->isServiceRegistered(u"org.kde.kglobalaccel"_s).value(),
             "runs on a bus of its own (dbus-run-session)");
    QVERIFY(m_dir.isValid());
}

void WaylandPortalRequestsTest::anUnansweredScreenshotIsToldAndTheNextCaptureWorks()
{
    MisbehavingPortal portal;
    portal.unansweredScreenshots = 2;
    const auto pictureFile = [this](const QString& name, QSize size) {
        QImage picture(size, QImage::Format_RGB32);
        picture.fill(Qt::darkGreen);
        const QString file = m_dir.filePath(name);
        return picture.save(file) ? QUrl::fromLocalFile(file).toString(QUrl::FullyEncoded) : QString();
    };
    portal.pictureUri = pictureFile(u"Screenshot.png"_s, QSize(96, 64));
    QVERIFY(!portal.pictureUri.isEmpty());

    CaptureLayer layer;
    QSignalSpy failed(&layer.selection, &TextSelection::screenshotFailed);
    auto first = layer.selection.takeScreenshot(false);
    QTRY_COMPARE(portal.unansweredRequests.size(), 1);

    // The user asks again (nothing showed up): told at once that the desktop still has the one
    // before, and no second request goes out behind it.
    auto second = layer.selection.takeScreenshot(false);
    QVERIFY(second.isFinished());
    QCOMPARE(second.result(), std::nullopt);
    QCOMPARE(failed.size(), 1);
    QVERIFY2(failed.at(0).at(0).toString().contains(u"still taking the screenshot"_s),
             qPrintable(failed.at(0).at(0).toString()));
    QCOMPARE(portal.screenshotRequests, 1);

    // The desktop answers the first after all: the picture is the first's.
    const QString firstPicture = pictureFile(u"First.png"_s, QSize(32, 24));
    portal.answerLater(portal.unansweredRequests.at(0), firstPicture);
    QVERIFY(QTest::qWaitFor([&] { return first.isFinished(); }, 30000));
    QVERIFY(first.result());
    QCOMPARE(first.result()->image.size(), QSize(32, 24));

    // A request the desktop never answers ends at its deadline, told, and the portal closes it.
    const std::chrono::milliseconds usualWait = PortalRequest::answerWait();
    PortalRequest::setAnswerWait(std::chrono::milliseconds(500));
    auto unanswered = layer.selection.takeScreenshot(false);
    QTRY_COMPARE(portal.unansweredRequests.size(), 2);
    // The request under way keeps the deadline it started with; the next has all the time it needs.
    PortalRequest::setAnswerWait(usualWait);
    QVERIFY(QTest::qWaitFor([&] { return unanswered.isFinished(); }, 30000));
    QCOMPARE(unanswered.result(), std::nullopt);
    QCOMPARE(failed.size(), 2);
    QVERIFY2(failed.at(1).at(0).toString().contains(u"did not answer"_s), qPrintable(failed.at(1).at(0).toString()));
    QTRY_COMPARE(portal.closedRequests, QStringList{portal.unansweredRequests.at(1)});

    // The next request goes out. The stuck one's late answer, sent before the next one's, is not
    // taken for it.
    auto next = layer.selection.takeScreenshot(false);
    portal.answerLater(portal.unansweredRequests.at(1), pictureFile(u"Late.png"_s, QSize(32, 24)));
    QVERIFY(QTest::qWaitFor([&] { return next.isFinished(); }, 30000));
    QCOMPARE(portal.screenshotRequests, 3);
    QVERIFY(next.result());
    QCOMPARE(next.result()->image.size(), QSize(96, 64));
    QCOMPARE(failed.size(), 2);
}

void WaylandPortalRequestsTest::shortcutsTheDesktopDoesNotGrantAreToldOnce_data()
{
    QTest::addColumn<MisbehavingPortal::Shortcuts>("shortcuts");
    QTest::newRow("no shortcut portal") << MisbehavingPortal::Shortcuts::none;
    QTest::newRow("the call refused") << MisbehavingPortal::Shortcuts::callRefused;
    QTest::newRow("the request refused") << MisbehavingPortal::Shortcuts::responseRefused;
}

void WaylandPortalRequestsTest::shortcutsTheDesktopDoesNotGrantAreToldOnce()
{
    QFETCH(MisbehavingPortal::Shortcuts, shortcuts);
    MisbehavingPortal portal;
    portal.shortcuts = shortcuts;
    NotificationRecorder notifications;
    QVERIFY(notifications.registerOnBus());
    TemporaryHome home;
    {
        UserDefaults defaults(home.configHome() + u"/quorvelin/settings.json"_s);
        RecordedShortcuts recorded(defaults);
        recorded.setShortcut(QString(RecordedShortcuts::selectToAI), QKeySequence(u"Ctrl+Alt+S"_s));
        recorded.setShortcut(QString(RecordedShortcuts::quickCommand), QKeySequence(u"Ctrl+Alt+K"_s));
        recorded.setShortcut(QString(RecordedShortcuts::takeScreenshot), QKeySequence(u"Ctrl+Alt+P"_s));
        recorded.setShortcut(QString(RecordedShortcuts::selectToCopy), QKeySequence(u"Ctrl+Alt+C"_s));
        recorded.setShortcut(QString(RecordedShortcuts::webMode), QKeySequence(u"Ctrl+Alt+W"_s));
        // A screenshot command that cannot capture: its notice comes after those of the start.
        UserDefaultsStore(defaults).write(QStringList{u"false"_s}, screenshotCommandKey);
    }

    Tray tray;
    QVERIFY2(tray.waitForLog("the desktop grants no global shortcuts"), tray.log().constData());
    QCOMPARE(secondStart({u"--action"_s, u"selectToCopy"_s}), 0);
    QVERIFY2(
        QTest::qWaitFor(
            [&] { return countStartingWith(notifications.shown, u"The screenshot could not be taken"_s) > 0; }, 30000),
        qPrintable(notifications.shown.join(u'\n')));

    // One notice for the five names, and it tells the road that works.
    QCOMPARE(countStartingWith(notifications.shown, u"Global shortcuts are not available"_s), 1);
    QCOMPARE(countStartingWith(notifications.shown, u"A shortcut could not be set"_s), 0);
    const qsizetype notice =
        notifications.shown.indexOf(QRegularExpression(u"^Global shortcuts are not available.*"_s));
    QVERIFY(notifications.shown.at(notice).contains(u"quorvelin --action NAME"_s));
    QVERIFY(notifications.shown.at(notice).contains(u"bindsym"_s));
    // The log says why, and nothing of another program holding the keys.
    QCOMPARE(tray.log().count("the desktop grants no global shortcuts"), 1);
    QVERIFY2(!tray.log().contains("taken by another program"), tray.log().constData());
    if (shortcuts != MisbehavingPortal::Shortcuts::none)
        QCOMPARE(portal.sessionRequests, 1);
}

QTEST_MAIN(WaylandPortalRequestsTest)
#include "tst_waylandportalrequests.moc"
