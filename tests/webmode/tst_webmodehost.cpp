#include "app/appcore.h"
#include "app/rootviewmodel.h"
#include "fixture.h"
#include "pageserver.h"
#include "platform/textselection.h"
#include "store/datacontroller.h"
#include "store/userdefaults.h"
#include "support/testsupport.h"
#include "webmode/webmodehost.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <csignal>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

// Reports what the page's field holds after each input event, as a request to the server.
QByteArray reportingPage(const QString& name)
{
    return QStringLiteral(R"(<!doctype html><html><body><h1>%1</h1>
<textarea id="field" style="width:300px;height:100px"></textarea>
<script>
document.addEventListener('input', e => fetch('/seen?site=%1&text=' + encodeURIComponent(e.target.value)));
</script>
</body></html>)")
        .arg(name)
        .toUtf8();
}

QByteArray mapsOf(qint64 pid)
{
    QFile maps(u"/proc/%1/maps"_s.arg(pid));
    return maps.open(QIODevice::ReadOnly) ? maps.readAll() : QByteArray();
}

bool loadsWebEngine(qint64 pid)
{
    return mapsOf(pid).contains("libQt6WebEngineCore");
}

QString seenRequest(const QString& site, const QString& text)
{
    return u"/seen?site=%1&text="_s.arg(site) + QString::fromLatin1(QUrl::toPercentEncoding(u"\n\n-----\n\n"_s + text));
}

// The web-mode panel's window on the X server, found by its process and title.
QString panelWindow(qint64 pid)
{
    const ToolResult found = runTool(u"xdotool"_s, {u"search"_s, u"--onlyvisible"_s, u"--pid"_s, QString::number(pid),
                                                    u"--name"_s, u"^Web Mode$"_s});
    const QList<QByteArray> ids = found.output.trimmed().split('\n');
    return found.exitCode == 0 && !ids.isEmpty() ? QString::fromLatin1(ids.last()) : QString();
}

QSize windowSize(const QString& window)
{
    const ToolResult geometry = runTool(u"xdotool"_s, {u"getwindowgeometry"_s, u"--shell"_s, window});
    int width = 0;
    int height = 0;
    for (const QByteArray& line : geometry.output.split('\n')) {
        if (line.startsWith("WIDTH="))
            width = line.mid(6).toInt();
        else if (line.startsWith("HEIGHT="))
            height = line.mid(7).toInt();
    }
    return {width, height};
}

bool webModeNameHasOwner()
{
    return QDBusConnection::sessionBus().interface()->isServiceRegistered(u"com.morvendal.quorvelin.WebMode"_s);
}

// Another program on the bus that wants web mode's name (webmodestandin.cpp), read line by line.
class StandIn
{
public:
    StandIn()
    {
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QStringLiteral(QUORVELIN_WEBMODE_STANDIN), {});
    }
    ~StandIn()
    {
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(3000))
            m_process.kill();
    }
    StandIn(const StandIn&) = delete;
    StandIn& operator=(const StandIn&) = delete;

    void send(const QByteArray& line) { m_process.write(line + '\n'); }
    QStringList lines()
    {
        m_lines += QString::fromUtf8(m_process.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
        return m_lines;
    }
    bool waitFor(const QString& line)
    {
        return QTest::qWaitFor([&] { return lines().contains(line); }, 10000);
    }
    QStringList calls() { return lines().filter(QRegularExpression(u"^call "_s)); }

private:
    QProcess m_process;
    QStringList m_lines;
};

} // namespace

// The tray's side of web mode against the real web-mode process: WebEngine never enters the tray
// process, the panel answers the tray's calls, the tray's sites, preferences and captured texts
// reach it, and what it keeps comes back to the tray's settings file, the only writer of it.
class WebModeHostTest : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<TemporaryHome> m_home;
    std::unique_ptr<AppCore> m_core;
    std::unique_ptr<PageServer> m_server;
    std::unique_ptr<WebModeHost> m_host;
    QString m_firstSite;

    WebModeSite* addSite(const QString& name)
    {
        m_server->setPage(u"/%1.html"_s.arg(name), reportingPage(name));
        WebModeSite* site = m_core->dataController().createWebModeSite();
        site->setIdentifier(QUuid::createUuid());
        site->setTitle(name);
        site->setUrl(m_server->url(u"/%1.html"_s.arg(name)));
        return site;
    }

    bool waitVisible(bool visible)
    {
        return QTest::qWaitFor([&] { return m_host->isPanelVisible() == visible; }, 30000);
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_home = std::make_unique<TemporaryHome>();
        m_server = std::make_unique<PageServer>();
        QVERIFY(m_server->isListening());
        m_server->setPage(u"/seen"_s, "ok");

        m_core = std::make_unique<AppCore>();
        AppCore::Options options;
        QVERIFY(!m_core->start(options));
        RootViewModel& root = m_core->root();
        QSet<const WebModeSite*> builtIn;
        for (const WebModeSite* site : root.webModeSites())
            builtIn.insert(site);
        QVERIFY(!root.deleteWebModeSites(builtIn));
        m_firstSite = *uuidText(addSite(u"Alpha"_s)->identifier());
        QVERIFY(!m_core->dataController().save());
        QCOMPARE(root.webModeSites().size(), 1);

        m_host = std::make_unique<WebModeHost>(root, m_core->userDefaults());
    }

    void cleanupTestCase()
    {
        // Web mode's process ends with its host, and the objects before the application.
        m_host.reset();
        m_server.reset();
        m_core.reset();
    }

    void webEngineLoadsInWebModesOwnProcessOnly()
    {
        QVERIFY(!loadsWebEngine(QCoreApplication::applicationPid()));
        QVERIFY(!m_host->isRunning());
        QSignalSpy shown(m_host.get(), &WebModeHost::shown);
        QSignalSpy selectionWanted(m_host.get(), &WebModeHost::selectionWanted);
        m_host->showPanel();
        QCOMPARE(shown.size(), 1);
        QVERIFY(waitVisible(true));
        QVERIFY2(!m_host->lastError(), qPrintable(m_host->lastError().value_or(QString())));
        QVERIFY(m_host->isRunning());
        QTRY_COMPARE_WITH_TIMEOUT(m_server->requestCount(u"/Alpha.html"_s), 1, 30000);
        QVERIFY(loadsWebEngine(m_host->processId()));
        QVERIFY(!loadsWebEngine(QCoreApplication::applicationPid()));
        // A new panel does not capture.
        QCOMPARE(selectionWanted.size(), 0);
    }

    void laterRequestsReuseThePanelAndAskForTheSelection()
    {
        const qint64 process = m_host->processId();
        QSignalSpy shown(m_host.get(), &WebModeHost::shown);
        QSignalSpy selectionWanted(m_host.get(), &WebModeHost::selectionWanted);
        QSignalSpy visibility(m_host.get(), &WebModeHost::panelVisibleChanged);

        m_host->showPanel(false);
        QCOMPARE(selectionWanted.size(), 1);
        m_host->showPanel(true);
        QCOMPARE(selectionWanted.size(), 1);
        QCOMPARE(shown.size(), 2);

        m_host->togglePanel();
        QVERIFY(!m_host->isPanelVisible());
        QVERIFY(visibility.size() >= 1);
        // The panel did go: its window is no longer on screen.
        QTRY_VERIFY_WITH_TIMEOUT(panelWindow(process).isEmpty(), 10000);
        m_host->togglePanel();
        QVERIFY(waitVisible(true));
        QCOMPARE(selectionWanted.size(), 2);
        QCOMPARE(shown.size(), 3);
        QCOMPARE(m_host->processId(), process);
        // The page was not loaded again.
        QTest::qWait(300);
        QCOMPARE(m_server->requestCount(u"/Alpha.html"_s), 1);
    }

    // A selection captured in another program when web mode is asked for reaches the site of the
    // other process, once.
    void aCapturedTextReachesTheSiteOnce()
    {
        const QString text = u"captured & carried"_s;
        FixtureEditor editor({text, true, {}, {}});
        QVERIFY(editor.isReady());
        QVERIFY(editor.selectAllWithPointer());
        // The shell's wiring: a capture for a panel that already exists.
        QMetaObject::Connection wiring = connect(m_host.get(), &WebModeHost::selectionWanted, this, [this] {
            TextSelection::shared().selectedText(true).then(this, [this](const std::optional<QString>& captured) {
                if (captured)
                    m_host->setSelectedText(*captured);
            });
        });
        m_host->showPanel(false);
        const QString expected = seenRequest(u"Alpha"_s, text);
        QTRY_VERIFY_WITH_TIMEOUT(m_server->requests().contains(expected), 20000);
        disconnect(wiring);

        // Showing again without a capture, and time passing, deliver nothing more.
        m_host->showPanel(true);
        QTest::qWait(1000);
        QCOMPARE(m_server->requests().count(expected), 1);
    }

    // Another program on the session bus cannot type into the user's sites or drive the panel.
    void onlyTheTrayThatStartedWebModeIsAnswered()
    {
        QDBusConnection other = QDBusConnection::connectToBus(QDBusConnection::SessionBus, u"another program"_s);
        QVERIFY(other.isConnected());
        QDBusMessage call =
            QDBusMessage::createMethodCall(u"com.morvendal.quorvelin.WebMode"_s, u"/com/morvendal/quorvelin/WebMode"_s,
                                           u"com.morvendal.quorvelin.WebMode"_s, u"SetSelectedText"_s);
        call << u"planted text"_s;
        const QDBusMessage reply = other.call(call, QDBus::BlockWithGui, 10000);
        QCOMPARE(reply.type(), QDBusMessage::ErrorMessage);
        QCOMPARE(reply.errorName(), u"org.freedesktop.DBus.Error.AccessDenied"_s);
        QDBusConnection::disconnectFromBus(u"another program"_s);
        QTest::qWait(500);
        for (const QString& request : m_server->requests())
            QVERIFY2(!request.contains(u"planted"_s), qPrintable(request));
    }

    // Sites and the selection changed in the tray (its settings window) reach the running panel.
    void theTraysChangesReachTheRunningPanel()
    {
        WebModeSite* beta = addSite(u"Beta"_s);
        QVERIFY(!m_core->dataController().save());
        m_core->userDefaults().setObject(u"selectedSiteIdentifier"_s, *uuidText(beta->identifier()));
        QTRY_COMPARE_WITH_TIMEOUT(m_server->requestCount(u"/Beta.html"_s), 1, 30000);

        m_host->setSelectedText(u"to both"_s);
        QTRY_VERIFY_WITH_TIMEOUT(m_server->requests().contains(seenRequest(u"Beta"_s, u"to both"_s)), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(m_server->requests().contains(seenRequest(u"Alpha"_s, u"to both"_s)), 20000);
    }

    // What the panel keeps (its selection, its size) goes to the tray, which stores it beside its
    // own settings: neither process overwrites the other's values.
    void thePanelsPreferencesAreStoredByTheTray()
    {
        const qint64 process = m_host->processId();
        const QString window = panelWindow(process);
        QVERIFY(!window.isEmpty());

        // The user picks the first site (Ctrl+1) while the tray changes a setting of its own.
        m_core->root().setAutoSaveQuickCommand(true);
        QVERIFY(runTool(u"xdotool"_s, {u"windowfocus"_s, u"--sync"_s, window, u"key"_s, u"ctrl+1"_s}).exitCode == 0);
        QTRY_COMPARE_WITH_TIMEOUT(m_core->userDefaults().object(u"selectedSiteIdentifier"_s).toString(), m_firstSite,
                                  10000);

        QVERIFY(runTool(u"xdotool"_s, {u"windowsize"_s, window, u"700"_s, u"500"_s}).exitCode == 0);
        QTRY_COMPARE_WITH_TIMEOUT(m_core->userDefaults().object(u"WebModePane"_s).toString(), u"700x500"_s, 10000);

        const UserDefaults reread(m_core->userDefaults().filePath());
        QCOMPARE(reread.object(u"selectedSiteIdentifier"_s).toString(), m_firstSite);
        QCOMPARE(reread.object(u"WebModePane"_s).toString(), u"700x500"_s);
        QCOMPARE(reread.object(u"autoSaveQuickCommand"_s), QVariant(true));

        // A panel made afresh (as after a restart) takes the kept size.
        m_host.reset();
        QTRY_VERIFY_WITH_TIMEOUT(mapsOf(process).isEmpty(), 10000);
        m_host = std::make_unique<WebModeHost>(m_core->root(), m_core->userDefaults());
        m_host->showPanel();
        QVERIFY(waitVisible(true));
        QString again;
        QTRY_VERIFY_WITH_TIMEOUT(!(again = panelWindow(m_host->processId())).isEmpty(), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(windowSize(again), QSize(700, 500), 10000);
    }

    void aCrashIsReportedAndTheNextShowStartsAnew()
    {
        QVERIFY(m_host->isRunning());
        const qint64 crashed = m_host->processId();
        const int loads = m_server->requestCount(u"/Alpha.html"_s);
        QSignalSpy failed(m_host.get(), &WebModeHost::failed);
        ::kill(static_cast<pid_t>(crashed), SIGKILL);
        QTRY_COMPARE_WITH_TIMEOUT(failed.size(), 1, 10000);
        QVERIFY(!m_host->isRunning());
        QVERIFY(!m_host->isPanelVisible());

        m_host->showPanel();
        QVERIFY(waitVisible(true));
        QVERIFY(m_host->processId() != crashed);
        QTRY_VERIFY_WITH_TIMEOUT(m_server->requestCount(u"/Alpha.html"_s) > loads, 30000);
        QCOMPARE(failed.size(), 1);
    }

    // A program that takes web mode's name the moment the tray starts its process gets none of
    // what the tray hands to web mode (sites, preferences, the captured text); the failure is
    // reported, and web mode starts as before once the name is free.
    void aProgramRacingForTheNameGetsNothing()
    {
        m_host.reset();
        QTRY_VERIFY_WITH_TIMEOUT(!webModeNameHasOwner(), 10000);

        // Our web mode takes a second to come up here: the stand-in takes the name meanwhile.
        QTemporaryDir dir;
        const QByteArray helper = qgetenv("QUORVELIN_WEBMODE_HELPER");
        const QString slowHelper = dir.filePath(u"slow-webmode"_s);
        QFile script(slowHelper);
        QVERIFY(script.open(QIODevice::WriteOnly));
        script.write("#!/bin/sh\nsleep 1\nexec '" + helper + "' \"$@\"\n");
        script.close();
        QVERIFY(script.setPermissions(script.permissions() | QFile::ExeOwner));
        qputenv("QUORVELIN_WEBMODE_HELPER", slowHelper.toLocal8Bit());
        const auto restore = qScopeGuard([helper] { qputenv("QUORVELIN_WEBMODE_HELPER", helper); });

        StandIn standIn;
        QVERIFY(standIn.waitFor(u"ready"_s));
        WebModeHost host(m_core->root(), m_core->userDefaults());
        QSignalSpy failed(&host, &WebModeHost::failed);
        host.setSelectedText(u"a secret selection"_s);
        host.showPanel();
        standIn.send("take");
        QVERIFY(standIn.waitFor(u"took"_s));

        QTRY_COMPARE_WITH_TIMEOUT(failed.size(), 1, 10000);
        QCOMPARE(failed.first().first().toString(),
                 u"Another program took web mode's name on the session bus; web mode was not started."_s);
        QVERIFY(!host.isRunning());
        QVERIFY(!host.isPanelVisible());
        // Long enough for ours to have come up and found the name taken.
        QTest::qWait(2500);
        QCOMPARE(standIn.calls(), QStringList());
        QCOMPARE(failed.size(), 1);

        standIn.send("release");
        QVERIFY(standIn.waitFor(u"released"_s));
        host.showPanel();
        QVERIFY(QTest::qWaitFor([&host] { return host.isPanelVisible(); }, 30000));
        QVERIFY(host.isRunning());
        QCOMPARE(standIn.calls(), QStringList());
    }
};

int main(int argc, char** argv)
{
    // As the tray: no shared OpenGL contexts, no WebEngine.
    QApplication app(argc, argv);
    WebModeHostTest test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_webmodehost.moc"
