/*
 * Checks the analytics layer from the outside. It covers which launch parameters
 * standardAnalyticsParameters derives from the central state and the recorded shortcuts, how
 * sendAnalyticsSignal merges caller parameters over them, and what sendCommandSentSignal emits. It
 * also covers which endpoint URLs AnalyticsClient accepts, and that an initialized client POSTs a
 * JSON body to a LoopbackServer while one initialized without an endpoint sends nothing. Each slot
 * builds its own EngineEnvironment or client, so no state carries between them. signalSent is
 * observed with QSignalSpy, whose argument 0 is the signal name, 1 the parameter map and 2 the
 * optional numeric value.
 */
#include "app/analytics.h"
#include "enginetestsupport.h"
#include "providers/quickcommand.h"
#include "store/recordedshortcuts.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>

using namespace Qt::StringLiterals;

class TestAnalytics : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void launchParametersDescribeTheSetUp();
    void extraParametersWin();
    void commandSentCarriesTheCountAndTheKind();
    void endpoints_data();
    void endpoints();
    void postsJsonToItsEndpointAndNothingWithoutOne();
};

void TestAnalytics::launchParametersDescribeTheSetUp()
{
    EngineEnvironment env;
    RecordedShortcuts shortcuts(env.defaults);
    QVERIFY(shortcuts.setShortcut(u"quickCommand"_s, QKeySequence(u"Ctrl+Alt+Q"_s)));
    // Without the registered shortcuts none counts as configured.
    AnalyticsClient::Parameters parameters = standardAnalyticsParameters(*env.root);
    // Eight keys in all: four shortcut flags, the dock-icon flag and three counts. The counts are
    // compared with the root's own lists rather than fixed numbers, so the size of the seeded
    // store does not matter.
    QCOMPARE(parameters.size(), 8);
    for (const char* key : {"hasContextMenuShortcutConfigured", "hasQuickCommandShortcutConfigured",
                            "hasTakeScreenshotShortcutConfigured", "hasCopyTextShortcutConfigured"})
        QCOMPARE(parameters.value(QString::fromLatin1(key)), u"false"_s);
    QCOMPARE(parameters.value(u"isDockIconHidden"_s), u"false"_s);
    QCOMPARE(parameters.value(u"numberOfCommands"_s), QString::number(env.root->commands().size()));
    QCOMPARE(parameters.value(u"numberOfAssistants"_s), QString::number(env.root->assistants().size()));

    // A saved typed prompt is a hidden command: counted, but not as visible.
    QuickCommand typed(std::nullopt, u"typed"_s);
    QVERIFY(env.root->saveQuickCommand(typed));
    env.root->setShouldHideDockIcon(true);
    // This time the shortcuts are passed, so the quick command shortcut set at the start reads
    // true, while the context-menu one, never set, stays false.
    parameters = standardAnalyticsParameters(*env.root, &shortcuts);
    // Compared as integers: the saved typed quick command adds one to numberOfCommands and nothing
    // to numberOfVisibleCommands.
    QCOMPARE(parameters.value(u"numberOfCommands"_s).toInt(),
             parameters.value(u"numberOfVisibleCommands"_s).toInt() + 1);
    QCOMPARE(parameters.value(u"isDockIconHidden"_s), u"true"_s);
    QCOMPARE(parameters.value(u"hasQuickCommandShortcutConfigured"_s), u"true"_s);
    QCOMPARE(parameters.value(u"hasContextMenuShortcutConfigured"_s), u"false"_s);
}

void TestAnalytics::extraParametersWin()
{
    EngineEnvironment env;
    AnalyticsClient client;
    QSignalSpy sent(&client, &AnalyticsClient::signalSent);
    // numberOfCommands is also a standard key, so the caller's value must replace it, while extra
    // is new and takes the map from 8 entries to 9.
    sendAnalyticsSignal(u"applicationDidFinishLaunching"_s,
                        {{u"numberOfCommands"_s, u"override"_s}, {u"extra"_s, u"1"_s}}, *env.root, client);
    QCOMPARE(sent.size(), 1);
    QCOMPARE(sent.first().at(0).toString(), u"applicationDidFinishLaunching"_s);
    const auto parameters = sent.first().at(1).value<AnalyticsClient::Parameters>();
    QCOMPARE(parameters.value(u"numberOfCommands"_s), u"override"_s);
    QCOMPARE(parameters.value(u"extra"_s), u"1"_s);
    QCOMPARE(parameters.size(), 9);
    // A launch signal carries no numeric value, so argument 2 is an empty optional.
    QVERIFY(!sent.first().at(2).value<std::optional<double>>());
}

void TestAnalytics::commandSentCarriesTheCountAndTheKind()
{
    AnalyticsClient client;
    QSignalSpy sent(&client, &AnalyticsClient::signalSent);
    // The count becomes the signal's value as a double (0 gives 0.0, 3 gives 3.0) and the bool
    // becomes the isSavedCommand string. The map holds only that key, without the standard launch
    // parameters.
    sendCommandSentSignal(0, false, client);
    sendCommandSentSignal(3, true, client);
    QCOMPARE(sent.size(), 2);
    QCOMPARE(sent.at(0).at(0).toString(), u"commandSent"_s);
    QCOMPARE(sent.at(0).at(1).value<AnalyticsClient::Parameters>(),
             (AnalyticsClient::Parameters{{u"isSavedCommand"_s, u"false"_s}}));
    QCOMPARE(sent.at(0).at(2).value<std::optional<double>>(), std::optional(0.0));
    QCOMPARE(sent.at(1).at(1).value<AnalyticsClient::Parameters>().value(u"isSavedCommand"_s), u"true"_s);
    QCOMPARE(sent.at(1).at(2).value<std::optional<double>>(), std::optional(3.0));
}

void TestAnalytics::endpoints_data()
{
    // The rows pin the rule: https to any host, plain http only to a loopback host (any 127/8
    // address, ::1, the IPv4-mapped loopback, localhost), and nothing without a host or with
    // another scheme.
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("acceptable");
    QTest::newRow("https") << u"https://telemetry.example/v1/signals"_s << true;
    QTest::newRow("http loopback address") << u"http://127.0.0.1:8080/signals"_s << true;
    QTest::newRow("http elsewhere in 127/8") << u"http://127.4.5.6/signals"_s << true;
    QTest::newRow("http IPv6 loopback") << u"http://[::1]:8080/signals"_s << true;
    QTest::newRow("http IPv4 loopback as IPv6") << u"http://[::ffff:127.0.0.1]/signals"_s << true;
    QTest::newRow("http localhost") << u"http://localhost/signals"_s << true;
    QTest::newRow("http to another address") << u"http://10.0.0.1/signals"_s << false;
    QTest::newRow("http to another IPv6 address") << u"http://[::2]/signals"_s << false;
    QTest::newRow("http to a name that begins like loopback") << u"http://127.0.0.1.example.com/signals"_s << false;
    QTest::newRow("http elsewhere") << u"http://telemetry.example/signals"_s << false;
    QTest::newRow("no host") << u"https:///signals"_s << false;
    QTest::newRow("other scheme") << u"ftp://telemetry.example"_s << false;
}

void TestAnalytics::endpoints()
{
    QFETCH(QString, url);
    QFETCH(bool, acceptable);
    QCOMPARE(AnalyticsClient::isAcceptableEndpoint(QUrl(url)), acceptable);
}

void TestAnalytics::postsJsonToItsEndpointAndNothingWithoutOne()
{
    LoopbackServer server;
    server.reply = {200, "application/json", {"{}"}, 0, true};

    AnalyticsClient silent;
    // No endpoint means isSending is false and the signal below is dropped; the later count of
    // exactly one request at the server checks that it was not sent late.
    silent.initialize(AnalyticsClient::defaultAppIdentifier(), std::nullopt);
    QVERIFY(!silent.isSending());
    sendCommandSentSignal(0, true, silent);

    AnalyticsClient client;
    // resolved replaces the server URL's path with /signals, which the request line must then
    // show.
    client.initialize(u"APP-ID"_s, server.url().resolved(QUrl(u"/signals"_s)));
    QVERIFY(client.isSending());
    QSignalSpy received(&server, &LoopbackServer::requestReceived);
    sendCommandSentSignal(2, false, client);
    // The POST leaves asynchronously through the event loop, so the test waits up to five seconds
    // for it.
    QVERIFY(received.wait(5000));
    QCOMPARE(server.requests.size(), 1); // the silent client sent nothing

    const LoopbackServer::Request& request = server.requests.first();
    QVERIFY(request.head.startsWith("POST /signals HTTP/1.1"));
    const QJsonObject body = QJsonDocument::fromJson(request.body).object();
    QCOMPARE(body.value(u"appID"_s).toString(), u"APP-ID"_s);
    QCOMPARE(body.value(u"signal"_s).toString(), u"commandSent"_s);
    QCOMPARE(body.value(u"value"_s).toDouble(), 2.0);
    QCOMPARE(body.value(u"parameters"_s).toObject().value(u"isSavedCommand"_s).toString(), u"false"_s);
    // The body identifies only the app, never a user.
    QVERIFY(!body.contains(u"user"_s) && !body.contains(u"userID"_s));
}

QTEST_GUILESS_MAIN(TestAnalytics)
#include "tst_analytics.moc"
