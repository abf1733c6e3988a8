#include "app/appcore.h"
#include "app/rootviewmodel.h"
#include "pageserver.h"
#include "store/datacontroller.h"
#include "store/userdefaults.h"
#include "support/testsupport.h"
#include "webmode/webmodehost.h"

#include <QApplication>
#include <QFile>
#include <QSignalSpy>
#include <QTest>
#include <QUrl>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

// Reports what the page's field holds after each input event, as a request to the server.
const QByteArray reportingPage = R"(<!doctype html><html><body>
<textarea id="field" style="width:300px;height:100px"></textarea>
<script>
document.addEventListener('input', e => fetch('/seen?text=' + encodeURIComponent(e.target.value)));
</script>
</body></html>)";

bool webEngineIsLoaded()
{
    QFile maps(u"/proc/self/maps"_s);
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains("libQt6WebEngineCore");
}

} // namespace

// The shell's side of web mode with the real plugin: WebEngine stays out of the process until the
// panel is first shown, and the panel answers the shell's calls.
class WebModeHostTest : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<TemporaryHome> m_home;
    std::unique_ptr<AppCore> m_core;
    std::unique_ptr<PageServer> m_server;
    std::unique_ptr<WebModeHost> m_host;

private Q_SLOTS:
    void initTestCase()
    {
        m_home = std::make_unique<TemporaryHome>();
        m_server = std::make_unique<PageServer>();
        QVERIFY(m_server->isListening());
        m_server->setPage(u"/site.html"_s, reportingPage);
        m_server->setPage(u"/seen"_s, "ok");

        m_core = std::make_unique<AppCore>();
        AppCore::Options options;
        options.preloadProviderKeys = false;
        options.captureLayer = false;
        QVERIFY(!m_core->start(options));
        RootViewModel& root = m_core->root();
        QSet<const WebModeSite*> builtIn;
        for (const WebModeSite* site : root.webModeSites())
            builtIn.insert(site);
        QVERIFY(!root.deleteWebModeSites(builtIn));
        WebModeSite* site = DataController::shared().createWebModeSite();
        site->setIdentifier(QUuid::createUuid());
        site->setTitle(u"Local"_s);
        site->setUrl(m_server->url(u"/site.html"_s));
        QVERIFY(!DataController::shared().save());
        QCOMPARE(root.webModeSites().size(), 1);

        m_host = std::make_unique<WebModeHost>();
    }

    void cleanupTestCase()
    {
        // The panel's pages must go while the application still exists.
        m_host.reset();
        m_server.reset();
        m_core.reset();
    }

    void webEngineLoadsWithTheFirstPanelOnly()
    {
        QVERIFY(!webEngineIsLoaded());
        QSignalSpy shown(m_host.get(), &WebModeHost::shown);
        QSignalSpy selectionWanted(m_host.get(), &WebModeHost::selectionWanted);
        m_host->showPanel();
        QVERIFY2(!m_host->loadError(), qPrintable(m_host->loadError().value_or(QString())));
        QVERIFY(webEngineIsLoaded());
        QVERIFY(m_host->isPanelVisible());
        QCOMPARE(shown.size(), 1);
        // A new panel does not capture.
        QCOMPARE(selectionWanted.size(), 0);
        QTRY_COMPARE_WITH_TIMEOUT(m_server->requestCount(u"/site.html"_s), 1, 30000);
    }

    void laterRequestsReuseThePanelAndAskForTheSelection()
    {
        QWidget* panel = m_host->panel();
        QVERIFY(panel);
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
        m_host->togglePanel();
        QVERIFY(m_host->isPanelVisible());
        QCOMPARE(selectionWanted.size(), 2);
        QCOMPARE(shown.size(), 3);
        QCOMPARE(m_host->panel(), panel);
        // The page was not loaded again.
        QCOMPARE(m_server->requestCount(u"/site.html"_s), 1);
    }

    void aCapturedTextReachesTheSite()
    {
        m_host->setSelectedText(u"from the shell & more"_s);
        const QString expected =
            u"/seen?text="_s + QString::fromLatin1(QUrl::toPercentEncoding(u"\n\n-----\n\nfrom the shell & more"_s));
        QTRY_VERIFY_WITH_TIMEOUT(m_server->requests().contains(expected), 20000);
    }

    void thePanelKeepsItsSize()
    {
        QWidget* panel = m_host->panel();
        panel->resize(700, 500);
        QTRY_COMPARE(panel->size(), QSize(700, 500));
        m_host->closePanel();
        QVERIFY(!m_host->isPanelVisible());
        QCOMPARE(UserDefaults::shared().object(u"WebModePane"_s).toString(), u"700x500"_s);

        // A panel made afresh (as after a restart) takes the kept size.
        WebModeHost another;
        another.showPanel();
        QVERIFY(another.panel());
        QCOMPARE(another.panel()->size(), QSize(700, 500));
        another.closePanel();
    }
};

int main(int argc, char** argv)
{
    // As in the shell's main(): WebEngine, loaded later with the plugin, needs it from the start.
    QApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    WebModeHostTest test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_webmodehost.moc"
