/*
 * Tests the single-instance behaviour of the probe program. A first run claims the session bus
 * service and prints one line for each thing it receives. Later runs forward their arguments to it
 * and exit with a code. Probe keeps a first instance running and collects its standard output as
 * lines, runProbe runs a start to its end, and linesUntilSentinel sends one last settings action
 * so that earlier forwarded requests have been printed. Other tests call an in-process
 * ApplicationService over a second bus connection, or register an object that exports only Action,
 * to check how actions, text, files and activation tokens are handled.
 */
#include "platform/applicationservice.h"
#include "platform/commandline.h"
#include "platform/windowactivation.h"
#include "support/testsupport.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

// The macro fixes the probe's path at build time; every test starts this executable.
QString probePath()
{
    return QStringLiteral(QUORVELIN_INSTANCE_PROBE);
}

// One start of the stand-in program, read line by line.
class Probe
{
public:
    // Standard error goes straight to the test's own, so only standard output is parsed. The
    // result of waitForStarted is ignored here: a failed start shows later as waitForLine
    // returning false, because the process is not Running.
    explicit Probe(const QStringList& arguments, const QProcessEnvironment& environment = systemEnvironment())
    {
        m_process.setProcessEnvironment(environment);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(probePath(), arguments);
        m_process.waitForStarted(5000);
    }
    // terminate asks the probe to quit and kill follows after 3 s. The last wait collects the
    // process so QProcess is not destroyed while its child still runs.
    ~Probe()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.terminate();
            if (!m_process.waitForFinished(3000))
                m_process.kill();
            m_process.waitForFinished(1000);
        }
    }
    Probe(const Probe&) = delete;
    Probe& operator=(const Probe&) = delete;

    static QProcessEnvironment systemEnvironment() { return QProcessEnvironment::systemEnvironment(); }

    // Polls in 20 ms steps until the line appears, the deadline passes or the process stops
    // running. The return calls lines() once more, so output written just before exit still
    // counts.
    bool waitForLine(const QString& line, int timeoutMs = 10000)
    {
        QDeadlineTimer deadline(timeoutMs);
        while (!lines().contains(line) && !deadline.hasExpired() && m_process.state() == QProcess::Running)
            m_process.waitForReadyRead(20);
        return lines().contains(line);
    }
    // Moves each complete line from m_buffer into m_lines. A trailing partial line waits for its
    // newline: the buffer "ready\nacti" yields "ready" and keeps "acti". The result holds every
    // line since the last clear(), so count() sees repeats.
    QStringList lines()
    {
        m_buffer += m_process.readAllStandardOutput();
        while (m_buffer.contains('\n')) {
            const qsizetype end = m_buffer.indexOf('\n');
            m_lines.append(QString::fromUtf8(m_buffer.left(end)));
            m_buffer.remove(0, end + 1);
        }
        return m_lines;
    }
    // Forgets the lines read so far.
    void clear() { m_lines.clear(); }
    // Gives tests direct access to the process, for checking its state.
    QProcess& process() { return m_process; }

private:
    QProcess m_process;
    QByteArray m_buffer;
    QStringList m_lines;
};

// Result of runProbe. An exitCode of -1 marks a start that failed, timed out or crashed, and never
// equals the 0, 1 or 2 the tests expect.
struct Finished
{
    int exitCode = -1;
    QByteArray output;
};

// Runs a start to its end, with `input` on its standard input.
Finished runProbe(const QStringList& arguments, const QByteArray& input = {},
                  const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment())
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(probePath(), arguments);
    // Returning {} leaves exitCode at -1 and output empty.
    if (!process.waitForStarted(5000))
        return {};
    // Closing the write channel gives the probe end of file. Without it, a --send-text reading
    // standard input would wait until the 30 s timeout.
    process.write(input);
    process.closeWriteChannel();
    // 30 s leaves room for large piped inputs, such as the 20 MiB row.
    if (!process.waitForFinished(30000)) {
        process.kill();
        process.waitForFinished(1000);
        return {};
    }
    // On a crash, exitCode() has no meaning, so -1 is reported instead.
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1, process.readAllStandardOutput()};
}

// The lines a running first instance printed for the second starts since `clear()`, up to a
// sentinel request sent last, so that nothing that would arrive late is missed.
QStringList linesUntilSentinel(Probe& first)
{
    // A failed sentinel returns a one-element list naming the failure. That list never matches an
    // expected list, so the caller's QCOMPARE fails with a readable message.
    if (runProbe({QStringLiteral("--action"), QStringLiteral("settings")}).exitCode != 0)
        return {QStringLiteral("sentinel not delivered")};
    if (!first.waitForLine(QStringLiteral("action settings")))
        return {QStringLiteral("sentinel not seen")};
    QStringList lines = first.lines();
    // removeAll drops every "action settings" line, not just the sentinel's, so no row may expect
    // that action.
    lines.removeAll(QStringLiteral("action settings"));
    return lines;
}

} // namespace

// m_dir holds notes.txt, the regular file the rows send. m_textFile is its absolute path.
class ApplicationServiceTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void secondStartForwards_data();
    void secondStartForwards();
    void helpAndVersionNeedNoBusAndForwardNothing();
    void firstStartActsOnItsOwnArguments();
    void secondStartWaitsForAnInstanceStillStarting();
    void withoutBusAStartRunsAlone();
    void secondStartHandsOverItsActivationToken_data();
    void secondStartHandsOverItsActivationToken();
    void anInstanceThatKnowsNoTokenStillTakesTheAction();
    void aTokenThatCannotBeRealIsDroppedAndTheActionRuns_data();
    void aTokenThatCannotBeRealIsDroppedAndTheActionRuns();
    void startupIdTimestamp_data();
    void startupIdTimestamp();
    void serviceChecksWhatItIsGiven();
    void oversizedCallsAreCutAndTheServiceKeepsAnswering_data();
    void oversizedCallsAreCutAndTheServiceKeepsAnswering();

private:
    QTemporaryDir m_dir;
    QString m_textFile;
};

void ApplicationServiceTest::initTestCase()
{
    // Without a session bus every test would fail, so the check stops the run here with a hint.
    QVERIFY2(QDBusConnection::sessionBus().isConnected(), "these tests run inside scripts/test-session.sh");
    QVERIFY(QFile::exists(probePath()));
    QVERIFY(m_dir.isValid());
    // The file is given content, and rows name it relative to m_dir, which is the second start's
    // working directory.
    m_textFile = m_dir.filePath(QStringLiteral("notes.txt"));
    QFile file(m_textFile);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("notes");
}

// Each row gives the second start's arguments, its standard input, its expected exit code and the
// lines the first instance prints. A text line reads "text", then the length, then whole or cut,
// then the text. A cut text shows only its first 40 characters.
void ApplicationServiceTest::secondStartForwards_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QStringList>("received"); // by the running instance; %DIR% is the test folder

    QTest::newRow("plain start reopens") << QStringList{} << QByteArray() << 0 << QStringList{QStringLiteral("reopen")};
    QTest::newRow("action") << QStringList{QStringLiteral("--action"), QStringLiteral("quickCommand")} << QByteArray()
                            << 0 << QStringList{QStringLiteral("action quickCommand")};
    // The identifier is given in lower case and is expected to arrive in upper case.
    QTest::newRow("command identifier") << QStringList{QStringLiteral("--action"),
                                                       QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e")}
                                        << QByteArray() << 0
                                        << QStringList{QStringLiteral("action 0F8FAD5B-D9CB-469F-A165-70867728950E")};
    QTest::newRow("text") << QStringList{QStringLiteral("--send-text"), QStringLiteral("hello")} << QByteArray() << 0
                          << QStringList{QStringLiteral("text 5 whole hello")};
    QTest::newRow("text from standard input") << QStringList{QStringLiteral("--send-text")} << QByteArray("piped text")
                                              << 0 << QStringList{QStringLiteral("text 10 whole piped text")};
    QTest::newRow("text over the cap is cut and said so")
        << QStringList{QStringLiteral("--send-text")} << QByteArray(CommandLine::maxTextLength + 100, 'y') << 0
        << QStringList{
               QStringLiteral("text %1 cut %2").arg(CommandLine::maxTextLength).arg(QString(40, QLatin1Char('y')))};
    // Seven bytes less the one NUL gives a length of 6.
    QTest::newRow("NULs are left out of piped text")
        << QStringList{QStringLiteral("--send-text")} << QByteArray("abc\0def", 7) << 0
        << QStringList{QStringLiteral("text 6 whole abcdef")};
    // 20 MiB of NULs leaves nothing once they are dropped: exit code 1, and nothing is forwarded.
    QTest::newRow("piped text of nothing but NULs is refused")
        << QStringList{QStringLiteral("--send-text")} << QByteArray(20 * 1024 * 1024, '\0') << 1 << QStringList{};
    QTest::newRow("empty text is ignored")
        << QStringList{QStringLiteral("--send-text=")} << QByteArray() << 0 << QStringList{};
    // "." is a directory and missing.png does not exist. Only notes.txt arrives, as an absolute
    // path, yet the exit code is still 1.
    QTest::newRow("only regular files go over")
        << QStringList{QStringLiteral("notes.txt"), QStringLiteral("."), QStringLiteral("missing.png")} << QByteArray()
        << 1 << QStringList{QStringLiteral("files %DIR%/notes.txt")};
    // /dev/zero exists but is not a regular file, so nothing remains to send.
    QTest::newRow("no file left") << QStringList{QStringLiteral("/dev/zero")} << QByteArray() << 1 << QStringList{};
    QTest::newRow("unknown action goes nowhere")
        << QStringList{QStringLiteral("--action"), QStringLiteral("selfDestruct")} << QByteArray() << 2
        << QStringList{};
    // The three parts arrive in this order: action, then text, then files.
    QTest::newRow("action, text and file at once")
        << QStringList{QStringLiteral("--action"), QStringLiteral("webMode"), QStringLiteral("--send-text"),
                       QStringLiteral("both"), QStringLiteral("notes.txt")}
        << QByteArray() << 0
        << QStringList{QStringLiteral("action webMode"), QStringLiteral("text 4 whole both"),
                       QStringLiteral("files %DIR%/notes.txt")};
}

void ApplicationServiceTest::secondStartForwards()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, input);
    QFETCH(int, exitCode);
    QFETCH(QStringList, received);
    // The temporary folder's path is known only at run time, so the placeholder is filled in here.
    received.replaceInStrings(QStringLiteral("%DIR%"), m_dir.path());

    // Each row gets a fresh first instance. clear() drops its startup lines, so only the forwarded
    // lines are compared.
    Probe first({});
    QVERIFY(first.waitForLine(QStringLiteral("ready")));
    first.clear();

    QProcess second;
    // Relative names in the arguments resolve inside m_dir.
    second.setWorkingDirectory(m_dir.path());
    second.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    second.start(probePath(), arguments);
    QVERIFY(second.waitForStarted(5000));
    second.write(input);
    second.closeWriteChannel();
    QVERIFY(second.waitForFinished(30000));
    QCOMPARE(second.exitStatus(), QProcess::NormalExit);
    QCOMPARE(second.exitCode(), exitCode);

    QCOMPARE(linesUntilSentinel(first), received);
    // Whatever the second start sent, the first instance must still be running.
    QCOMPARE(first.process().state(), QProcess::Running);
}

void ApplicationServiceTest::helpAndVersionNeedNoBusAndForwardNothing()
{
    Probe first({});
    QVERIFY(first.waitForLine(QStringLiteral("ready")));
    first.clear();

    // The bus address points nowhere and DISPLAY is gone, so --help and -v must answer without a
    // bus or a display.
    QProcessEnvironment bare = QProcessEnvironment::systemEnvironment();
    bare.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    bare.remove(QStringLiteral("DISPLAY"));
    bare.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=/nonexistent/bus"));

    const Finished help = runProbe({QStringLiteral("--help")}, {}, bare);
    QCOMPARE(help.exitCode, 0);
    QVERIFY(help.output.startsWith("Usage: quorvelin"));
    QVERIFY(help.output.contains("--send-text [TEXT]"));
    // -v answers with exactly the name and version, even with --action given before it.
    const Finished version =
        runProbe({QStringLiteral("--action"), QStringLiteral("webMode"), QStringLiteral("-v")}, {}, bare);
    QCOMPARE(version.exitCode, 0);
    QCOMPARE(version.output, QByteArray("Quorvelin " QUORVELIN_VERSION "\n"));

    // With the bus there, --help still answers by itself.
    QCOMPARE(runProbe({QStringLiteral("--help"), QStringLiteral("--send-text"), QStringLiteral("x")}).exitCode, 0);
    // Neither the --action of the earlier start nor the --send-text x given with --help reached
    // the first instance.
    QCOMPARE(linesUntilSentinel(first), QStringList{});
}

void ApplicationServiceTest::firstStartActsOnItsOwnArguments()
{
    // A first start prints claimed, then ready, and then acts on its own arguments: the action
    // before the text.
    Probe first(
        {QStringLiteral("--action"), QStringLiteral("webMode"), QStringLiteral("--send-text"), QStringLiteral("hi")});
    QVERIFY(first.waitForLine(QStringLiteral("text 2 whole hi")));
    QCOMPARE(first.lines(), (QStringList{QStringLiteral("claimed"), QStringLiteral("ready"),
                                         QStringLiteral("action webMode"), QStringLiteral("text 2 whole hi")}));
}

void ApplicationServiceTest::secondStartWaitsForAnInstanceStillStarting()
{
    // The delay holds the probe for 1500 ms between claiming the name and printing ready. The
    // check on "ready" confirms the second start runs inside that window.
    QProcessEnvironment slow = QProcessEnvironment::systemEnvironment();
    slow.insert(QStringLiteral("PROBE_REGISTER_DELAY_MS"), QStringLiteral("1500"));
    Probe first({}, slow);
    QVERIFY(first.waitForLine(QStringLiteral("claimed")));
    QVERIFY(!first.lines().contains(QStringLiteral("ready")));

    const Finished second = runProbe({QStringLiteral("--send-text"), QStringLiteral("early")});
    QCOMPARE(second.exitCode, 0);
    QVERIFY(first.waitForLine(QStringLiteral("text 5 whole early")));
}

void ApplicationServiceTest::withoutBusAStartRunsAlone()
{
    // With an unreachable bus the probe prints unregistered and still acts on its own arguments.
    QProcessEnvironment bare = QProcessEnvironment::systemEnvironment();
    bare.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=/nonexistent/bus"));
    bare.remove(QStringLiteral("DISPLAY"));
    Probe alone({QStringLiteral("--action"), QStringLiteral("quickCommand")}, bare);
    QVERIFY(alone.waitForLine(QStringLiteral("unregistered")));
    // Its own arguments still reach the shell.
    QVERIFY(alone.waitForLine(QStringLiteral("action quickCommand")));
}

// The activation line shows the xdg token, then the startup id, with "-" for a missing one. It
// comes before the action line.
void ApplicationServiceTest::secondStartHandsOverItsActivationToken_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("xdgToken");  // XDG_ACTIVATION_TOKEN of the second start; empty: unset
    QTest::addColumn<QString>("startupId"); // DESKTOP_STARTUP_ID
    QTest::addColumn<QStringList>("received");

    const QStringList quick{QStringLiteral("--action"), QStringLiteral("quickCommand")};
    QTest::newRow("xdg-activation token")
        << quick << QStringLiteral("kwin-7") << QString()
        << QStringList{QStringLiteral("activation kwin-7 -"), QStringLiteral("action quickCommand")};
    QTest::newRow("startup id") << quick << QString() << QStringLiteral("launcher-1-host_TIME4242")
                                << QStringList{QStringLiteral("activation - launcher-1-host_TIME4242"),
                                               QStringLiteral("action quickCommand")};
    QTest::newRow("both") << quick << QStringLiteral("t") << QStringLiteral("s_TIME1")
                          << QStringList{QStringLiteral("activation t s_TIME1"), QStringLiteral("action quickCommand")};
    QTest::newRow("none") << quick << QString() << QString() << QStringList{QStringLiteral("action quickCommand")};
    // What cannot be real is left behind; the action still goes.
    QTest::newRow("token longer than a Wayland message holds")
        << quick << QString(5000, QLatin1Char('a')) << QString() << QStringList{QStringLiteral("action quickCommand")};
    // The tab makes the startup id unusable. The token alone is kept, and the startup id shows as
    // "-".
    QTest::newRow("startup id with a control character, real token")
        << quick << QStringLiteral("kwin-10") << QStringLiteral("s\tx_TIME5")
        << QStringList{QStringLiteral("activation kwin-10 -"), QStringLiteral("action quickCommand")};
    // Nothing to bring forward with it: the action is refused, the token goes nowhere.
    QTest::newRow("unknown action") << QStringList{QStringLiteral("--action"), QStringLiteral("selfDestruct")}
                                    << QStringLiteral("kwin-8") << QString() << QStringList{};
}

void ApplicationServiceTest::secondStartHandsOverItsActivationToken()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, xdgToken);
    QFETCH(QString, startupId);
    QFETCH(QStringList, received);

    Probe first({});
    QVERIFY(first.waitForLine(QStringLiteral("ready")));
    first.clear();
    // The inherited values are removed first, so the test's own environment cannot leak into the
    // rows. An empty column means the variable stays unset.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("XDG_ACTIVATION_TOKEN"));
    environment.remove(QStringLiteral("DESKTOP_STARTUP_ID"));
    if (!xdgToken.isEmpty())
        environment.insert(QStringLiteral("XDG_ACTIVATION_TOKEN"), xdgToken);
    if (!startupId.isEmpty())
        environment.insert(QStringLiteral("DESKTOP_STARTUP_ID"), startupId);
    // The exit code is not checked here; only what the first instance printed is compared.
    runProbe(arguments, {}, environment);
    QCOMPARE(linesUntilSentinel(first), received);
}

namespace {

// A running instance of a version from before activation tokens: it knows Action alone.
class InstanceWithoutTokens : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.morvendal.quorvelin.Application")
public:
    // Names passed to Action, in the order they arrived.
    QStringList actions;

public Q_SLOTS:
    // The only method exported: ExportScriptableSlots exposes just this Q_SCRIPTABLE slot, so
    // ActionWithPlatformData is unknown to this object.
    Q_SCRIPTABLE void Action(const QString& name) { actions.append(name); }
};

} // namespace

void ApplicationServiceTest::anInstanceThatKnowsNoTokenStillTakesTheAction()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    InstanceWithoutTokens old;
    // The object is registered before the name, so a caller that sees the name also finds the
    // object.
    QVERIFY(bus.registerObject(ApplicationService::objectPath, &old, QDBusConnection::ExportScriptableSlots));
    QVERIFY(bus.registerService(ApplicationService::serviceName));
    // The guard releases the name and the object even when a QVERIFY returns early, so later tests
    // can claim them again.
    const auto unregister = qScopeGuard([&bus] {
        bus.unregisterService(ApplicationService::serviceName);
        bus.unregisterObject(ApplicationService::objectPath);
    });

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_ACTIVATION_TOKEN"), QStringLiteral("kwin-9"));
    QProcess second;
    second.setProcessEnvironment(environment);
    second.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // This process answers the calls: its event loop runs while the start waits.
    second.start(probePath(), {QStringLiteral("--action"), QStringLiteral("quickCommand")});
    // qWaitFor keeps this thread's event loop running, which lets it deliver the start's calls to
    // old. A blocking waitForFinished would stall those calls until the start gave up.
    QVERIFY(QTest::qWaitFor([&second] { return second.state() == QProcess::NotRunning; }, 60000));
    QCOMPARE(second.exitCode(), 0);
    // Exactly one Action arrived, without the token.
    QCOMPARE(old.actions, QStringList{QStringLiteral("quickCommand")});
}

void ApplicationServiceTest::aTokenThatCannotBeRealIsDroppedAndTheActionRuns_data()
{
    // QVariant columns allow values that are not strings. An invalid QVariant leaves the key out
    // of the map.
    QTest::addColumn<QVariant>("token");     // "activation-token"; invalid: left out
    QTest::addColumn<QVariant>("startupId"); // "desktop-startup-id"
    QTest::addColumn<QString>("received");   // what reaches the shell; empty: no token

    // A token of exactly maxLength characters is accepted; one character more is dropped.
    const QString longest(ActivationToken::maxLength, QLatin1Char('k'));
    QTest::newRow("the longest taken") << QVariant(longest) << QVariant() << longest + QStringLiteral(" -");
    QTest::newRow("one character longer") << QVariant(longest + QLatin1Char('k')) << QVariant() << QString();
    QTest::newRow("5000 characters") << QVariant(QString(5000, QLatin1Char('a'))) << QVariant() << QString();
    QTest::newRow("a line break") << QVariant(QStringLiteral("kwin\n1")) << QVariant() << QString();
    QTest::newRow("not ASCII") << QVariant(QStringLiteral("kw\u00efn-1")) << QVariant() << QString();
    // A byte-array token and an integer startup id are both of the wrong type and are both
    // dropped.
    QTest::newRow("not text") << QVariant(QByteArray("kwin-1")) << QVariant(42) << QString();
    // A 100000-character startup id is dropped while the valid token beside it is kept.
    QTest::newRow("a long startup id beside a real token")
        << QVariant(QStringLiteral("kwin-2")) << QVariant(QString(100000, QLatin1Char('s')) + QStringLiteral("_TIME7"))
        << QStringLiteral("kwin-2 -");
}

// Any program of the user's can call the running instance with platform data of any kind and size.
void ApplicationServiceTest::aTokenThatCannotBeRealIsDroppedAndTheActionRuns()
{
    QFETCH(QVariant, token);
    QFETCH(QVariant, startupId);
    QFETCH(QString, received);

    // The service lives in this process. The caller is a separate connection named "caller", so
    // the message travels through the bus daemon, as one from another program would.
    ApplicationService service;
    QVERIFY(service.isRegistered());
    QSignalSpy tokens(&service, &ApplicationService::activationTokenReceived);
    QSignalSpy actions(&service, &ApplicationService::actionRequested);
    QDBusConnection caller = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("caller"));
    // The guard disconnects "caller" even on early failure, so the next test can connect under the
    // same name.
    const auto disconnect = qScopeGuard([] { QDBusConnection::disconnectFromBus(QStringLiteral("caller")); });
    QVariantMap platformData;
    if (token.isValid())
        platformData.insert(QStringLiteral("activation-token"), token);
    if (startupId.isValid())
        platformData.insert(QStringLiteral("desktop-startup-id"), startupId);
    // The call is addressed to the unique name of the service's connection rather than the
    // well-known name.
    QDBusMessage message =
        QDBusMessage::createMethodCall(QDBusConnection::sessionBus().baseService(), ApplicationService::objectPath,
                                       ApplicationService::interfaceName, QStringLiteral("ActionWithPlatformData"));
    message.setArguments({QStringLiteral("quickCommand"), platformData});
    // The call is asynchronous and is waited for with qWaitFor, because this same thread has to
    // run the service's handler. hangMs is also the reply timeout.
    QDBusPendingCall pending = caller.asyncCall(message, hangMs);
    QVERIFY(QTest::qWaitFor([&pending] { return pending.isFinished(); }, hangMs));
    QVERIFY2(!pending.isError(), qPrintable(pending.error().message()));

    QCOMPARE(actions.size(), 1);
    QCOMPARE(actions.at(0).at(0).toString(), QStringLiteral("quickCommand"));
    if (received.isEmpty()) {
        QCOMPARE(tokens.size(), 0);
    } else {
        QCOMPARE(tokens.size(), 1);
        // shown maps an empty part to "-", which gives the format of the received column.
        const auto shown = [](const QString& part) { return part.isEmpty() ? QStringLiteral("-") : part; };
        const auto given = tokens.at(0).at(0).value<ActivationToken>();
        QCOMPARE(shown(given.xdgActivationToken) + QLatin1Char(' ') + shown(given.startupId), received);
    }
}

void ApplicationServiceTest::startupIdTimestamp_data()
{
    QTest::addColumn<QString>("startupId");
    // A timestamp of 0 expects no value, because the test compares value_or(0).
    QTest::addColumn<quint32>("timestamp"); // 0: none
    QTest::newRow("launcher's id") << QStringLiteral("xfce4-panel-1234-host-xterm-0_TIME5012345") << quint32(5012345);
    QTest::newRow("no time") << QStringLiteral("launcher-1-host") << quint32(0);
    QTest::newRow("time not at the end") << QStringLiteral("a_TIME12_b") << quint32(0);
    // _TIME0 yields no timestamp, so 0 never comes back as a value.
    QTest::newRow("current time names no action") << QStringLiteral("x_TIME0") << quint32(0);
    // 4294967296 is 2^32, one past the quint32 range, so no timestamp is given.
    QTest::newRow("beyond 32 bits") << QStringLiteral("x_TIME4294967296") << quint32(0);
    QTest::newRow("empty") << QString() << quint32(0);
}

void ApplicationServiceTest::startupIdTimestamp()
{
    QFETCH(QString, startupId);
    QFETCH(quint32, timestamp);
    QCOMPARE(startupTimestamp(startupId).value_or(0), timestamp);
}

void ApplicationServiceTest::serviceChecksWhatItIsGiven()
{
    // Calls come over the bus from a connection of their own, as from another program that did
    // none of the checks a second start does.
    ApplicationService service;
    QVERIFY(service.isRegistered());
    QDBusConnection caller = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("caller"));
    QVERIFY(caller.isConnected());
    const QString owner = QDBusConnection::sessionBus().baseService();
    // Sends one argument and spins the event loop for up to 10 s. It returns an empty string on
    // success, the D-Bus error name on failure, or "no answer" on timeout.
    const auto call = [&](const QString& method, const QVariant& argument) {
        QDBusMessage message = QDBusMessage::createMethodCall(owner, ApplicationService::objectPath,
                                                              ApplicationService::interfaceName, method);
        message.setArguments({argument});
        QDBusPendingCall pending = caller.asyncCall(message, 10000);
        const QDeadlineTimer deadline(10000);
        while (!pending.isFinished() && !deadline.hasExpired())
            QTest::qWait(10);
        if (!pending.isFinished())
            return QStringLiteral("no answer");
        return pending.isError() ? pending.error().name() : QString();
    };

    QSignalSpy actions(&service, &ApplicationService::actionRequested);
    QSignalSpy texts(&service, &ApplicationService::textReceived);
    QSignalSpy files(&service, &ApplicationService::filesOpened);

    // The unknown name fails with the service's error and emits nothing, so only selectToAI is
    // counted afterwards.
    QCOMPARE(call(QStringLiteral("Action"), QStringLiteral("rm -rf")), QString(ApplicationService::unknownActionError));
    QCOMPARE(call(QStringLiteral("Action"), QStringLiteral("selectToAI")), QString());
    QCOMPARE(actions.size(), 1);
    QCOMPARE(actions.at(0).at(0).toString(), QStringLiteral("selectToAI"));

    // Empty text is accepted without error and emits no signal.
    QCOMPARE(call(QStringLiteral("SendTextToAI"), QString()), QString());
    QCOMPARE(texts.size(), 0);
    // Five characters over the cap arrive cut to the cap exactly, and the second signal argument,
    // true, marks the cut.
    QCOMPARE(call(QStringLiteral("SendTextToAI"), QString(CommandLine::maxTextLength + 5, QLatin1Char('z'))),
             QString());
    QCOMPARE(texts.size(), 1);
    QCOMPARE(texts.at(0).at(0).toString().size(), CommandLine::maxTextLength);
    QCOMPARE(texts.at(0).at(1).toBool(), true);

    // Of these four entries one path comes out, equal to m_textFile with its /./ gone. The
    // directory and /dev/zero are dropped, and the relative name adds no second entry.
    const QStringList given{QStringLiteral("notes.txt"), m_dir.path(), QStringLiteral("/dev/zero"),
                            m_dir.path() + QStringLiteral("/./notes.txt")};
    QCOMPARE(call(QStringLiteral("OpenFiles"), given), QString());
    QCOMPARE(files.size(), 1);
    QCOMPARE(files.at(0).at(0).toStringList(), QStringList{m_textFile});
    // A list that holds only a directory fails with noReadableFileError and emits no second
    // filesOpened.
    QCOMPARE(call(QStringLiteral("OpenFiles"), QStringList{m_dir.path()}),
             QString(ApplicationService::noReadableFileError));
    QCOMPARE(files.size(), 1);
    // The guard-free test disconnects by hand so the name "caller" can be used again.
    QDBusConnection::disconnectFromBus(QStringLiteral("caller"));
}

void ApplicationServiceTest::oversizedCallsAreCutAndTheServiceKeepsAnswering_data()
{
    // Megabytes of text per call; the calls of a row are sent at once.
    QTest::addColumn<QList<int>>("calls");
    QTest::newRow("just over what libdbus holds back") << QList<int>{64};
    QTest::newRow("100 MB") << QList<int>{100};
    QTest::newRow("two of 70 MB at once") << QList<int>{70, 70};
}

// Any program on the session bus can call the running instance with a text of any size: the text
// is cut at the cap, and the instance keeps answering calls afterwards.
void ApplicationServiceTest::oversizedCallsAreCutAndTheServiceKeepsAnswering()
{
    QFETCH(QList<int>, calls);
    Probe first({});
    QVERIFY(first.waitForLine(QStringLiteral("ready")));
    first.clear();

    // Calls go to the well-known name over this process's default connection. The timeout defaults
    // to 300 s.
    const auto callFirst = [](const QString& interface, const QString& method, const QVariantList& arguments,
                              int timeoutMs = 300000) { // a cap: a busy machine moves 100 MB slowly
        QDBusMessage message = QDBusMessage::createMethodCall(ApplicationService::serviceName,
                                                              ApplicationService::objectPath, interface, method);
        message.setArguments(arguments);
        return QDBusConnection::sessionBus().asyncCall(message, timeoutMs);
    };
    QList<QDBusPendingCall> pending;
    for (const int megabytes : calls) {
        // Every 80th character becomes a newline, so the text is made of 80-character lines.
        QString text(qsizetype(megabytes) * 1024 * 1024, QLatin1Char('t'));
        for (qsizetype i = 79; i < text.size(); i += 80)
            text[i] = QLatin1Char('\n');
        // Every call of the row is sent before any reply is awaited.
        pending.append(callFirst(ApplicationService::interfaceName, QStringLiteral("SendTextToAI"), {std::move(text)}));
    }
    for (QDBusPendingCall& call : pending) {
        call.waitForFinished();
        QVERIFY2(!call.isError(), qPrintable(call.error().message()));
    }
    // Each call is expected to produce one cut line. Its first 40 characters are all 't', because
    // the first newline sits at index 79.
    const QString cut = QStringLiteral("text %1 cut %2").arg(CommandLine::maxTextLength).arg(QString(40, u't'));
    // Polls the first instance's lines until each call has printed its cut line, or 20 s pass.
    QTRY_COMPARE_WITH_TIMEOUT(first.lines().count(cut), calls.size(), 20000);

    // Still answering: the bus's own ping, and a call its main thread answers.
    for (int round = 0; round < 3; ++round) {
        QElapsedTimer clock;
        clock.start();
        QDBusPendingCall ping =
            callFirst(QStringLiteral("org.freedesktop.DBus.Peer"), QStringLiteral("Ping"), {}, 5000);
        QDBusPendingCall action =
            callFirst(ApplicationService::interfaceName, QStringLiteral("Action"), {QStringLiteral("settings")}, 5000);
        ping.waitForFinished();
        action.waitForFinished();
        QVERIFY2(!ping.isError(), qPrintable(ping.error().message()));
        QVERIFY2(!action.isError(), qPrintable(action.error().message()));
        QVERIFY2(clock.elapsed() < 5000, qPrintable(QString::number(clock.elapsed())));
    }
    // All three settings actions must have reached the first instance.
    QTRY_COMPARE_WITH_TIMEOUT(first.lines().count(QStringLiteral("action settings")), 3, 5000);
}

// QTEST_GUILESS_MAIN uses a QCoreApplication, so the tests need no display.
QTEST_GUILESS_MAIN(ApplicationServiceTest)
#include "tst_applicationservice.moc"
