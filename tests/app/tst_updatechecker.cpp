/*
 * Checks UpdateChecker against a LoopbackServer that answers with queued replies and records each
 * request. Each test builds a checker on a feed URL, calls checkForUpdates and reads the Result
 * from the last checked signal. A refused or absent feed reports before checkForUpdates returns,
 * while a real check is waited for. Other tests cover overlapping checks being dropped while
 * canCheckForUpdates is false, a trickling feed being cut off at the deadline, and the feed URL
 * being read from the settings.
 */
#include "app/updatechecker.h"
#include "providers/loopbackserver.h"
#include "store/userdefaults.h"
#include "support/testsupport.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QThread>
#include <QtTest>

namespace {

// The block size is body.size() / 8 bytes, but never below 7. A 52-byte feed goes out in eight
// blocks of 7 bytes, and an 800-byte feed in eight blocks of 100 bytes.
LoopbackServer::Reply jsonReply(const QByteArray& body, int status = 200)
{
    LoopbackServer::Reply reply;
    reply.status = status;
    reply.contentType = "application/json";
    // Short feeds in awkward small pieces, long ones in a few.
    reply.blocks = LoopbackServer::cut(body, qMax(7, int(body.size() / 8)));
    return reply;
}

// Reads the first argument of the latest emission, so the spy must already hold at least one;
// every caller waits or counts first.
UpdateChecker::Result resultOf(const QSignalSpy& spy)
{
    return spy.last().at(0).value<UpdateChecker::Result>();
}

} // namespace

class UpdateCheckerTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void feedTellsTheResult_data();
    void feedTellsTheResult();
    void feedsOtherThanHttpsAreNeverRead_data();
    void feedsOtherThanHttpsAreNeverRead();
    void noFeedMeansNoCheck();
    void checkWhileOneRunsIsIgnored();
    void aFeedThatDripsEndsAtTheDeadline();
    void feedComesFromTheSettings();

private:
    TemporaryHome m_home;
};

void UpdateCheckerTest::feedTellsTheResult_data()
{
    QTest::addColumn<QString>("running");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("status");
    QTest::addColumn<UpdateChecker::Result::Kind>("kind");
    QTest::addColumn<QString>("detail"); // newer: the version; up to date: the running version; failed: reason

    using Kind = UpdateChecker::Result::Kind;
    const QString running = QStringLiteral("2.0.0");
    QTest::newRow("newer") << running << QByteArray(R"({"version": "2.1.0", "url": "https://example.com/get"})") << 200
                           << Kind::newer << QStringLiteral("2.1.0");
    // The row expects 2.10 to beat 2.9.3, so the parts are compared as numbers: 10 is above 9,
    // though as text "2.1" sorts below "2.9".
    QTest::newRow("numbers, not text") << QStringLiteral("2.9.3")
                                       << QByteArray(R"({"version": "2.10", "url": "https://example.com/get"})") << 200
                                       << Kind::newer << QStringLiteral("2.10");
    // 2.0 against a running 2.0.0 must not count as newer, and an upToDate result carries the
    // running version, not the feed's.
    QTest::newRow("same version, shorter")
        << running << QByteArray(R"({"version": "2.0", "url": "https://e.com"})") << 200 << Kind::upToDate << running;
    QTest::newRow("older") << running << QByteArray(R"({"version": "1.9.9"})") << 200 << Kind::upToDate << running;
    QTest::newRow("bad JSON") << running << QByteArray(R"({"version": "2.1.0",)") << 200 << Kind::failed
                              << QStringLiteral("The update feed is not valid JSON.");
    QTest::newRow("no version") << running << QByteArray(R"({"url": "https://example.com/get"})") << 200 << Kind::failed
                                << QStringLiteral("The update feed names no version.");
    // Text that does not parse as a version fails with the same reason as a missing version.
    QTest::newRow("version that is no version")
        << running << QByteArray(R"({"version": "latest<script>", "url": "https://example.com/get"})") << 200
        << Kind::failed << QStringLiteral("The update feed names no version.");
    // A newer version still fails when its url is not https, whether it is plain http or a script
    // URL.
    QTest::newRow("plain http download page")
        << running << QByteArray(R"({"version": "3.0", "url": "http://example.com/get"})") << 200 << Kind::failed
        << QStringLiteral("The update feed names no https download page.");
    QTest::newRow("script as download page")
        << running << QByteArray(R"j({"version": "3.0", "url": "javascript:alert(1)"})j") << 200 << Kind::failed
        << QStringLiteral("The update feed names no https download page.");
    QTest::newRow("HTTP error") << running << QByteArray("gone") << 404 << Kind::failed
                                << QStringLiteral("The update feed answered with HTTP 404.");
    // The padding alone is maxFeedSize bytes, so the body is over the limit by the JSON around it
    // and must fail on size.
    QTest::newRow("too large") << running
                               << QByteArray(R"({"version": "3.0", "pad": ")") +
                                      QByteArray(UpdateChecker::maxFeedSize, 'x') + QByteArray(R"("})")
                               << 200 << Kind::failed << QStringLiteral("The update feed is larger than expected.");
}

// Each row is served once, and the check must emit checked exactly once, with the url compared
// only for newer rows. The server must then have seen one GET for /feed.json, and the checker must
// be free for the next check.
void UpdateCheckerTest::feedTellsTheResult()
{
    QFETCH(QString, running);
    QFETCH(QByteArray, body);
    QFETCH(int, status);
    QFETCH(UpdateChecker::Result::Kind, kind);
    QFETCH(QString, detail);

    LoopbackServer server;
    server.enqueue(jsonReply(body, status));
    UpdateChecker checker(server.url(QStringLiteral("/feed.json")), running);
    QVERIFY(checker.canCheckForUpdates());
    QSignalSpy checked(&checker, &UpdateChecker::checked);
    checker.checkForUpdates();
    QVERIFY(checked.wait(10000));
    QCOMPARE(checked.size(), 1);
    const UpdateChecker::Result result = resultOf(checked);
    QCOMPARE(result.kind, kind);
    switch (kind) {
    case UpdateChecker::Result::Kind::newer:
        QCOMPARE(result.version, detail);
        QCOMPARE(result.url, QUrl(QStringLiteral("https://example.com/get")));
        break;
    case UpdateChecker::Result::Kind::upToDate:
        QCOMPARE(result.version, detail);
        break;
    case UpdateChecker::Result::Kind::failed:
        QCOMPARE(result.reason, detail);
        break;
    }
    QCOMPARE(server.requests().size(), 1);
    QCOMPARE(server.requests().first().method, QByteArray("GET"));
    QCOMPARE(server.requests().first().path, QByteArray("/feed.json"));
    QVERIFY(checker.canCheckForUpdates());
}

void UpdateCheckerTest::feedsOtherThanHttpsAreNeverRead_data()
{
    QTest::addColumn<QUrl>("feed");
    QTest::newRow("http to another host") << QUrl(QStringLiteral("http://updates.example.com/feed.json"));
    QTest::newRow("http to a LAN address") << QUrl(QStringLiteral("http://192.168.1.10/feed.json"));
    QTest::newRow("file") << QUrl(QStringLiteral("file:///etc/passwd"));
    QTest::newRow("ftp") << QUrl(QStringLiteral("ftp://example.com/feed.json"));
}

// A refused feed fails inside checkForUpdates itself, so checked is counted straight after the
// call without waiting.
void UpdateCheckerTest::feedsOtherThanHttpsAreNeverRead()
{
    QFETCH(QUrl, feed);
    UpdateChecker checker(feed);
    QSignalSpy checked(&checker, &UpdateChecker::checked);
    QSignalSpy changes(&checker, &UpdateChecker::canCheckForUpdatesChanged);
    checker.checkForUpdates();
    // Refused on the spot, before any connection.
    QCOMPARE(checked.size(), 1);
    QCOMPARE(resultOf(checked).kind, UpdateChecker::Result::Kind::failed);
    QCOMPARE(resultOf(checked).reason, QStringLiteral("The update feed must be an https address; no check was made."));
    QCOMPARE(changes.size(), 0);
    // A null result for a direct child search shows that the refused check left no object under
    // the checker.
    QVERIFY(!checker.findChild<QObject*>(QString(), Qt::FindDirectChildrenOnly));
}

// With no feed, canCheckForUpdates is false from construction, and calling checkForUpdates anyway
// still yields a failed result carrying noFeedText().
void UpdateCheckerTest::noFeedMeansNoCheck()
{
    UpdateChecker checker(std::nullopt);
    QVERIFY(!checker.canCheckForUpdates());
    QSignalSpy checked(&checker, &UpdateChecker::checked);
    checker.checkForUpdates();
    // Told at once, and no request was made.
    QCOMPARE(checked.size(), 1);
    QCOMPARE(resultOf(checked).kind, UpdateChecker::Result::Kind::failed);
    QCOMPARE(resultOf(checked).reason, UpdateChecker::noFeedText());
    QVERIFY(!checker.findChild<QObject*>(QString(), Qt::FindDirectChildrenOnly));
}

// A slow reply and a fast one are queued. Calls made while the first check runs must neither send
// a request nor use up the second reply, which is kept for the check made afterwards.
void UpdateCheckerTest::checkWhileOneRunsIsIgnored()
{
    LoopbackServer server;
    // The 52-byte body goes out in eight 7-byte blocks, so the first check lasts about 8 × 60 ms,
    // or 480 ms.
    LoopbackServer::Reply slow = jsonReply(R"({"version": "9.0", "url": "https://example.com/get"})");
    slow.pauseMs = 60; // about half a second in all
    server.enqueue(slow);
    server.enqueue(jsonReply(R"({"version": "9.1", "url": "https://example.com/get"})"));
    UpdateChecker checker(server.url(QStringLiteral("/feed.json")), QStringLiteral("2.0.0"));

    QList<bool> changes;
    QList<QThread*> threads;
    // Records each busy-state change together with the thread it arrived on.
    connect(&checker, &UpdateChecker::canCheckForUpdatesChanged, this, [&](bool canCheck) {
        changes.append(canCheck);
        threads.append(QThread::currentThread());
    });
    QSignalSpy checked(&checker, &UpdateChecker::checked);

    checker.checkForUpdates();
    QVERIFY(!checker.canCheckForUpdates());
    checker.checkForUpdates();
    QTRY_COMPARE_WITH_TIMEOUT(server.requests().size(), 1, 5000);
    // This call comes after the server has the request, and the one before it may have come
    // earlier; both must be dropped.
    checker.checkForUpdates();
    QVERIFY(checked.wait(10000));
    // Gives a wrongly accepted second check time to emit before the count is taken.
    QTest::qWait(100);
    QCOMPARE(checked.size(), 1);
    QCOMPARE(resultOf(checked).version, QStringLiteral("9.0"));
    QCOMPARE(server.requests().size(), 1);
    // Exactly one false when the check starts and one true when it ends, however many calls were
    // dropped.
    QCOMPARE(changes, (QList<bool>{false, true}));
    for (QThread* thread : threads)
        QCOMPARE(thread, QThread::currentThread());

    // Once done, the next check runs.
    checker.checkForUpdates();
    QVERIFY(checked.wait(10000));
    QCOMPARE(resultOf(checked).version, QStringLiteral("9.1"));
}

// A feed that sends a byte now and then never trips the transfer timeout: the check still ends,
// with an error, and the menu item is usable again.
void UpdateCheckerTest::aFeedThatDripsEndsAtTheDeadline()
{
    LoopbackServer server;
    LoopbackServer::Reply drip = jsonReply({});
    // Only the status and type come from jsonReply. One-byte blocks make the 52-byte body drip out
    // over 52 × 300 ms, about 15.6 s.
    drip.blocks = LoopbackServer::cut(R"({"version": "9.0", "url": "https://example.com/get"})", 1);
    drip.pauseMs = 300; // about 15 s in all
    server.enqueue(drip);
    UpdateChecker checker(server.url(QStringLiteral("/feed.json")), QStringLiteral("2.0.0"));
    checker.setDeadline(std::chrono::milliseconds(1500));
    QSignalSpy checked(&checker, &UpdateChecker::checked);

    QElapsedTimer clock;
    clock.start();
    checker.checkForUpdates();
    QVERIFY(!checker.canCheckForUpdates());
    QVERIFY(checked.wait(10000));
    // The elapsed time must be at least the 1.5 s deadline less 100 ms of timer slack, and far
    // below the drip's 15 s.
    QVERIFY2(clock.elapsed() >= 1400 && clock.elapsed() < 5000, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(resultOf(checked).kind, UpdateChecker::Result::Kind::failed);
    QCOMPARE(resultOf(checked).reason, QStringLiteral("The update feed did not answer in time."));
    QVERIFY(checker.canCheckForUpdates());
    // The connection is given up, not left to drip on.
    QTRY_COMPARE_WITH_TIMEOUT(server.abandonedConnections(), 1, 5000);
    // Waiting longer than one 300 ms drip pause lets a late byte arrive; even so, no second
    // checked emission may follow.
    QTest::qWait(400);
    QCOMPARE(checked.size(), 1);
}

// The feed comes from the updateFeedURL key of a settings file under the temporary home. An unset
// key gives no feed, and spaces around the value are trimmed before it becomes the URL.
void UpdateCheckerTest::feedComesFromTheSettings()
{
    UserDefaults defaults(m_home.configHome() + QStringLiteral("/quorvelin/settings.json"));
    QCOMPARE(UpdateChecker::configuredFeed(defaults), std::nullopt);
    QVERIFY(defaults.setObject(QStringLiteral("updateFeedURL"), QStringLiteral(" https://example.com/feed.json ")));
    QCOMPARE(UpdateChecker::configuredFeed(defaults), QUrl(QStringLiteral("https://example.com/feed.json")));
}

QTEST_GUILESS_MAIN(UpdateCheckerTest)
#include "tst_updatechecker.moc"
