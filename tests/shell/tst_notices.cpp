/*
 * Tests DesktopNotifier on a private session bus that init starts fresh for each test and cleanup
 * tears down. Each test connects the notifier, and sometimes a NotificationRecorder registered as
 * the notification service, under named connections. With a service on the bus, a message reaches
 * the recorder as "Title: Body" and no noticeShown follows. Without one, the notifier emits
 * noticeShown and lists its NoticeWindow objects in openNotices. The data-driven test runs a
 * failing inline insertion against a LoopbackServer and checks what the user is told, and how.
 */
#include "app/providerdescriptors.h"
#include "loopbackserver.h"
#include "notificationrecorder.h"
#include "shell/desktopnotifier.h"
#include "shelltestsupport.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QLabel>
#include <QProcess>
#include <QScreen>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>

namespace {

// A session bus of the test's own (the real dbus-daemon), with nothing on it but what the test puts
// there: whether a notification service runs is the test's choice alone, whatever the other tests
// of the session register meanwhile.
class PrivateBus
{
public:
    // Any failure here (config not writable, daemon not started, no address line) leaves m_address
    // empty, so isRunning is false and init's QVERIFY stops the test before anything reaches
    // another bus.
    PrivateBus()
    {
        const QString config = m_dir.filePath(QStringLiteral("bus.conf"));
        QFile file(config);
        if (!file.open(QIODevice::WriteOnly))
            return;
        // The bus listens on a unix socket inside the temporary directory, and the default policy
        // lets any connection send, eavesdrop and own any name, so both the recorder and the
        // notifier can act on it.
        file.write("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN\"\n"
                   " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                   "<busconfig><type>session</type><listen>unix:dir=" +
                   m_dir.path().toUtf8() +
                   "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
                   "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
                   "<allow own=\"*\"/></policy></busconfig>\n");
        file.close();
        // --print-address=1 makes the daemon write its address to its standard output, which is
        // read below; --nofork keeps the daemon as this QProcess itself, so kill in the destructor
        // ends the bus.
        m_daemon.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--nofork"), QStringLiteral("--print-address=1"),
                                                       QStringLiteral("--config-file=") + config});
        if (!m_daemon.waitForStarted(5000))
            return;
        // waitForReadyRead can return on part of a line, so this waits until a whole line is
        // there; it gives up when one wait passes 5 s without output.
        while (!m_daemon.canReadLine() && m_daemon.waitForReadyRead(5000)) {
        }
        // trimmed drops the newline; if no line came, the address is empty and isRunning reports
        // false.
        m_address = QString::fromUtf8(m_daemon.readLine().trimmed());
    }
    ~PrivateBus()
    {
        // connectToBus hands back an existing connection of the same name, so without this the
        // next test's "service" or "program" would reuse a connection to a dead daemon.
        for (const QString& name : std::as_const(m_connections))
            QDBusConnection::disconnectFromBus(name);
        m_daemon.kill();
        m_daemon.waitForFinished(5000);
    }
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    [[nodiscard]] bool isRunning() const { return !m_address.isEmpty(); }
    QDBusConnection connect(const QString& name)
    {
        // The name is recorded for the destructor; connecting the same name twice returns the
        // connection already made rather than a second one.
        m_connections.append(name);
        return QDBusConnection::connectToBus(m_address, name);
    }

private:
    QTemporaryDir m_dir;
    QProcess m_daemon;
    QString m_address;
    QStringList m_connections;
};

// One server-sent event in the chat-completion stream format, ended by the blank line; the content
// goes into the JSON as is, so it must hold no quote or backslash. For example, "First" gives a
// delta whose content is "First".
QByteArray openAIChunk(const QString& content)
{
    return "data: {\"id\":\"c\",\"object\":\"chat.completion.chunk\",\"created\":1,\"model\":\"gpt-3.5-turbo\","
           "\"choices\":[{\"index\":0,\"delta\":{\"content\":\"" +
           content.toUtf8() + "\"},\"finish_reason\":null}]}\n\n";
}

} // namespace

// What the user is told when something fails outside our windows: by the desktop's notification
// service where one answers, else in a small window of ours near the pointer.
class NoticesTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<PrivateBus> m_bus;

private Q_SLOTS:
    void init()
    {
        // A daemon per test means a service registered by one test is never still there for the
        // next.
        m_bus = std::make_unique<PrivateBus>();
        QVERIFY(m_bus->isRunning());
    }

    // Destroying the PrivateBus disconnects every named connection and stops the daemon.
    void cleanup() { m_bus.reset(); }

    void aNotificationServiceShowsTheMessage()
    {
        NotificationRecorder service(m_bus->connect(QStringLiteral("service")));
        QVERIFY(service.registerOnBus());
        DesktopNotifier notifier(m_bus->connect(QStringLiteral("program")));
        QSignalSpy notices(&notifier, &DesktopNotifier::noticeShown);
        notifier.notify(QStringLiteral("Title"), QStringLiteral("Body"));
        // The extra 100 ms after the service has the message gives a fallback window that comes
        // late the time to be counted.
        QTRY_COMPARE(service.shown, QStringList{QStringLiteral("Title: Body")});
        QTest::qWait(100);
        QCOMPARE(notices.count(), 0);
        QVERIFY(notifier.openNotices().isEmpty());
    }

    void withoutOneOurWindowShowsItNearThePointer()
    {
        DesktopNotifier notifier(m_bus->connect(QStringLiteral("program")));
        // The same named connection the notifier uses, looked up by name, confirms no notification
        // service owns its name on this bus.
        QVERIFY(!QDBusConnection(QStringLiteral("program"))
                     .interface()
                     ->isServiceRegistered(QStringLiteral("org.freedesktop.Notifications")));
        QSignalSpy notices(&notifier, &DesktopNotifier::noticeShown);
        // A window with the keyboard focus, which the notice must leave where it is.
        QWidget front;
        front.setGeometry(50, 50, 200, 100);
        front.show();
        front.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&front));
        // The pointer goes to the centre of the available area, so there is room for the notice on
        // every side.
        const QPoint pointer = QGuiApplication::primaryScreen()->availableGeometry().center();
        QCursor::setPos(pointer);
        notifier.notify(QStringLiteral("Quorvelin could not insert the answer"),
                        QStringLiteral("The server reported an error (HTTP 500)."));
        QTRY_COMPARE(notices.count(), 1);
        NoticeWindow* notice = notifier.openNotices().value(0);
        QVERIFY(notice);
        QVERIFY(QTest::qWaitForWindowExposed(notice));
        QCOMPARE(notice->title(), QStringLiteral("Quorvelin could not insert the answer"));
        QCOMPARE(notice->body(), QStringLiteral("The server reported an error (HTTP 500)."));
        // Beside the pointer, not under it, on its screen; the keyboard stays where it was.
        const QRect place = notice->frameGeometry();
        QVERIFY(!place.contains(pointer));
        // Distance from the pointer to the frame along each axis, 0 when the pointer lies within
        // that span: a frame whose left edge is 520 with the pointer at x 500 gives dx 20, and dx
        // plus dy must stay at most 40.
        const int dx = std::max({place.left() - pointer.x(), 0, pointer.x() - place.right()});
        const int dy = std::max({place.top() - pointer.y(), 0, pointer.y() - place.bottom()});
        QVERIFY2(dx + dy <= 40, qPrintable(QStringLiteral("%1 px away").arg(dx + dy)));
        QVERIFY(QGuiApplication::primaryScreen()->availableGeometry().contains(place));
        QTest::qWait(100);
        QVERIFY(!notice->isActiveWindow());
        QCOMPARE(QApplication::activeWindow(), &front);

        // A second message goes below the first, not over it.
        notifier.notify(QStringLiteral("Another"), QString());
        QTRY_COMPARE(notices.count(), 2);
        const QList<NoticeWindow*> open = notifier.openNotices();
        QCOMPARE(open.size(), 2);
        QVERIFY(!open.at(1)->frameGeometry().intersects(place));

        // A click on it closes it.
        const QPointer<NoticeWindow> first(notice);
        QTest::mouseClick(notice, Qt::LeftButton);
        QTRY_VERIFY(!first);
        QCOMPARE(notifier.openNotices().size(), 1);
    }

    // Where clicks in other programs are seen, our notice lets every click through and closes on
    // the next click anywhere; a click already on its way when it came up does not count.
    void aNoticeThatLetsClicksThroughClosesOnTheNextClick()
    {
        DesktopNotifier notifier(m_bus->connect(QStringLiteral("program")));
        notifier.setClicksSeen(true);
        QSignalSpy notices(&notifier, &DesktopNotifier::noticeShown);
        notifier.notify(QStringLiteral("Title"), QStringLiteral("Body"));
        QTRY_COMPARE(notices.count(), 1);
        const QPointer<NoticeWindow> notice(notifier.openNotices().value(0));
        QVERIFY(notice);
        QVERIFY(notice->windowFlags().testFlag(Qt::WindowTransparentForInput));
        // Called right after the notice came up, this dismissal is ignored; 400 ms later the same
        // call closes the notice.
        notifier.dismissNotices();
        QVERIFY(notice && notice->isVisible());
        QTest::qWait(400);
        notifier.dismissNotices();
        QTRY_VERIFY(!notice);
    }

    void aFailedInsertionIsTold_data()
    {
        QTest::addColumn<QString>("failure");
        QTest::addColumn<bool>("service");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("inserted");
        const QString couldNot = QStringLiteral("Quorvelin could not insert the answer");
        const QString partWay = QStringLiteral("The answer stopped part way");
        // Each of the three failures runs twice, without and with a service, giving rows such as
        // "cut stream, our window".
        for (const bool service : {false, true}) {
            const char* where = service ? "notification" : "our window";
            QTest::addRow("HTTP 500, %s", where) << QStringLiteral("500") << service << couldNot << QString();
            QTest::addRow("cut stream, %s", where)
                << QStringLiteral("cut") << service << partWay << QStringLiteral("First second");
            QTest::addRow("paste not fetched, %s", where)
                << QStringLiteral("not fetched") << service << couldNot << QString();
        }
    }

    // A run with Shift that fails: the user is told, by the notification service or, without one,
    // by our window; a stream cut part way says that part of the answer is in place.
    void aFailedInsertionIsTold()
    {
        QFETCH(QString, failure);
        QFETCH(bool, service);
        QFETCH(QString, title);
        QFETCH(QString, inserted);
        const QString partly = QStringLiteral("Only the start of the answer was inserted.");
        ShellFixture f;
        LoopbackServer server;
        AIProviderConfiguration openAI = f.core.root->providerConfiguration(QStringLiteral("openai"));
        openAI.host = server.url();
        f.core.root->setProviderConfiguration(QStringLiteral("openai"), openAI);
        f.core.keychain.setKey(QStringLiteral("openAIAPIKey"), QStringLiteral("sk-test"));
        // Each pass delivers the events posted so far, including those posted while the previous
        // pass delivered.
        for (int i = 0; i < 3; ++i)
            QCoreApplication::sendPostedEvents();
        Command* command = f.addCommand(QStringLiteral("Answer"));
        command->setModel(QStringLiteral("openai::gpt-3.5-turbo"));

        LoopbackServer::Reply reply;
        reply.pauseMs = 150;
        if (failure == QLatin1String("500")) {
            reply.status = 500;
            reply.contentType = "application/json";
            reply.blocks = {R"({"error":{"message":"overloaded","type":"server_error"}})"};
        } else {
            reply.blocks = {openAIChunk(QStringLiteral("First")), openAIChunk(QStringLiteral(" second"))};
            // Only the cut stream expects text in place: two chunks arrive, "First" and " second",
            // then the connection drops, so "First second" is inserted.
            if (failure == QLatin1String("cut"))
                reply.ending = LoopbackServer::Ending::drop;
            else
                reply.blocks.append({openAIChunk(QStringLiteral(" third")), "data: [DONE]\n\n"});
        }
        server.enqueue(reply);
        // In the "not fetched" row the stream completes, yet the expected insertion stays empty
        // and the title is the could-not-insert one.
        f.keys.front.fetches = failure != QLatin1String("not fetched");

        // The recorder exists only in rows that want a service; declared before the notifier, it
        // is destroyed after it.
        std::optional<NotificationRecorder> recorder;
        if (service) {
            recorder.emplace(m_bus->connect(QStringLiteral("service")));
            QVERIFY(recorder->registerOnBus());
        }
        DesktopNotifier notifier(m_bus->connect(QStringLiteral("program")));
        QSignalSpy notices(&notifier, &DesktopNotifier::noticeShown);
        InlineInsertionController controller(*f.core.root, f.keys, f.input, notifier);
        QSignalSpy finished(&controller, &InlineInsertionController::finished);
        controller.start(InlineInsertionController::Mode::replacing,
                         {std::nullopt, QStringLiteral("selected text"), std::nullopt}, command, true);
        // finished must come within 10 s whichever failure the row sets up.
        QVERIFY(finished.wait(10000));
        QCOMPARE(f.keys.front.inserted, inserted);

        if (service) {
            QTRY_COMPARE(recorder->shown.size(), 1);
            // The recorder keeps each message as "title: body", so the prefix checks the title,
            // and the partly sentence must appear only for the cut stream.
            QVERIFY2(recorder->shown.first().startsWith(title + QStringLiteral(": ")),
                     qPrintable(recorder->shown.first()));
            QCOMPARE(recorder->shown.first().contains(partly), failure == QLatin1String("cut"));
            QTest::qWait(100);
            QCOMPARE(notices.count(), 0);
        } else {
            QTRY_COMPARE(notices.count(), 1);
            const NoticeWindow* notice = notifier.openNotices().value(0);
            QVERIFY(notice);
            QCOMPARE(notice->title(), title);
            QVERIFY(!notice->body().isEmpty());
            QCOMPARE(notice->body().contains(partly), failure == QLatin1String("cut"));
        }
        // Clearing the key starts a keychain write; the wait of up to 5 s for no pending writes
        // lets it finish before the fixture goes, and a timeout is not treated as a failure.
        f.core.keychain.setKey(QStringLiteral("openAIAPIKey"), std::nullopt);
        (void)QTest::qWaitFor([&f] { return f.core.keychain.pendingWrites() == 0; }, 5000);
    }
};

QTEST_MAIN(NoticesTest)
#include "tst_notices.moc"
