/*
 * Tests the web-mode panel's view against a real store, a settings file and local pages served by
 * a PageServer, with a fresh fixture built in init and torn down in cleanup for every test. Each
 * test calls makeSites to replace the stored sites with numbered local ones, then makeView to open
 * a view over the store model, a capture coordinator and a web profile. The tests check which
 * pages load and when, the stored selection in the defaults, the Ctrl shortcuts, accessibility,
 * capture delivery, the pin state and contrast. SiteSelection's repair rules are also checked
 * directly, without a view.
 */
#include "app/rootviewmodel.h"
#include "pageserver.h"
#include "store/keychain.h"
#include "store/userdefaults.h"
#include "support/corefixture.h"
#include "support/imageink.h"
#include "support/testsupport.h"
#include "themes/appearance.h"
#include "webenginetestsupport.h"
#include "webmode/siteselection.h"
#include "webmode/storewebmodemodel.h"
#include "webmode/webmodecoordinator.h"
#include "webmode/webmodepanel.h"
#include "webmode/webmodeview.h"
#include "webmode/webview.h"

#include <QAccessible>
#include <QLabel>
#include <QSignalSpy>
#include <QToolButton>
#include <QWebEngineProfile>
#include <QWindow>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

// Each page has a heading naming its number and a textarea with id "field", which fieldValue reads
// and typeInto and captures write to.
QByteArray sitePage(int number)
{
    return QStringLiteral("<!doctype html><html><body><h1>Site %1</h1>"
                          "<textarea id=\"field\" style=\"width:300px;height:100px\"></textarea></body></html>")
        .arg(number)
        .toUtf8();
}

// Pads to two digits so paths match the titles, e.g. 3 gives "/site03.html" and 11 gives
// "/site11.html".
QString pagePath(int number)
{
    return u"/site%1.html"_s.arg(number, 2, 10, QLatin1Char('0'));
}

} // namespace

// The web-mode panel's view over a real store and settings file, with sites served on 127.0.0.1.
class WebModeViewTest : public QObject
{
    Q_OBJECT

private:
    using Process = CoreFixture;

    // Members are created in init in declaration order and released by cleanup in reverse, so each
    // test starts with an empty home and store.
    std::unique_ptr<TemporaryHome> m_home;
    std::unique_ptr<Process> m_process;
    std::unique_ptr<StoreWebModeModel> m_model;
    std::unique_ptr<PageServer> m_server;
    // Made without a parent in init, so cleanup deletes it by hand, after the coordinator and
    // before the server.
    QWebEngineProfile* m_profile = nullptr;
    std::unique_ptr<WebModeCoordinator> m_coordinator;

    // Replaces the built-in sites by `count` local ones titled "Site 01"...; none loads by itself.
    QList<WebModeSite*> makeSites(int count)
    {
        // All existing sites are collected into one set so they can be removed in a single call
        // before the numbered ones are added.
        QSet<const WebModeSite*> all;
        for (const WebModeSite* site : m_process->root->webModeSites())
            all.insert(site);
        // A true result is treated as failure, as with save() below, so the test only warns and
        // goes on.
        if (m_process->root->deleteWebModeSites(all))
            qWarning("could not delete the built-in sites");
        for (int i = 1; i <= count; ++i) {
            // Each site gets a fresh identifier, because the stored selection and the segments'
            // siteIdentity property both refer to sites by it.
            WebModeSite* site = m_process->data.createWebModeSite();
            site->setIdentifier(QUuid::createUuid());
            site->setTitle(u"Site %1"_s.arg(i, 2, 10, QLatin1Char('0')));
            site->setUrl(m_server->url(pagePath(i)));
            // Only the page is registered; nothing is requested until a view makes the site live,
            // which lets tests count requests per path.
            m_server->setPage(pagePath(i), sitePage(i));
        }
        if (m_process->data.save())
            qWarning("could not save the sites");
        // Returns the root's list rather than the sites just created, so indexes follow the
        // store's display order.
        return m_process->root->webModeSites();
    }

    std::unique_ptr<WebModeView> makeView()
    {
        // The view is sized, shown and activated before returning, because keyboard shortcuts and
        // focus in the tests need an active window.
        auto view = std::make_unique<WebModeView>(*m_model, *m_coordinator, m_profile);
        view->resize(900, 700);
        view->show();
        view->activateWindow();
        if (!QTest::qWaitForWindowActive(view.get()))
            qWarning("the view's window did not become active");
        return view;
    }

    static bool waitLoaded(WebView* view)
    {
        // A null view counts as not loaded, so tests can pass siteWebView's result straight in; a
        // page gets up to 30 seconds to load.
        return view && QTest::qWaitFor([view] { return view->isLoaded(); }, 30000);
    }

    std::optional<QString> stored() const
    {
        // The selection lives in the defaults under the view's key; an invalid value means nothing
        // is stored and maps to nullopt.
        const QVariant value = m_process->defaults.object(WebModeView::selectedSiteKey());
        return value.isValid() ? std::optional<QString>(value.toString()) : std::nullopt;
    }

    static QString fieldValue(WebView* view)
    {
        // Optional chaining keeps the script from throwing on a page without the field.
        return evaluate(view->page(), u"document.getElementById('field')?.value"_s).toString();
    }

    // Types into the page's field as the user would.
    static void typeInto(WebView* view, const QString& text)
    {
        // The script focuses the field inside the page, and the focus proxy gets Qt focus so the
        // key clicks reach the renderer.
        evaluate(view->page(), u"document.getElementById('field').focus()"_s);
        QWidget* surface = view->focusProxy();
        surface->setFocus();
        QTest::keyClicks(surface, text);
        // Waits for the field to start with the text, not to equal it, because after a capture the
        // caret is at the start and typed text goes ahead of what was there.
        if (!QTest::qWaitFor([&] { return fieldValue(view).startsWith(text); }, 5000))
            qWarning("the typed text did not arrive");
    }

private Q_SLOTS:
    void init()
    {
        m_home = std::make_unique<TemporaryHome>();
        m_process = std::make_unique<Process>(*m_home);
        QVERIFY(!m_process->error);
        m_model = std::make_unique<StoreWebModeModel>(*m_process->root, m_process->defaults);
        m_server = std::make_unique<PageServer>();
        QVERIFY(m_server->isListening());
        m_profile = WebModePanel::makeProfile(nullptr);
        m_coordinator = std::make_unique<WebModeCoordinator>();
    }

    void cleanup()
    {
        // The coordinator and the views it reaches go before the profile they use is deleted.
        m_coordinator.reset();
        delete m_profile;
        m_profile = nullptr;
        m_server.reset();
        m_model.reset();
        m_process.reset();
        m_home.reset();
    }

    // The rows cover a missing, shown, hidden or unknown stored id, no shown sites, no sites at
    // all, and a first site without an identifier.
    void aBrokenSelectionIsRepaired_data()
    {
        // Sites in display order: a name, ":hidden" when not shown, ":noid" without identifier.
        QTest::addColumn<QStringList>("sites");
        QTest::addColumn<QString>("stored");   // a site's name, "-" for nothing, "?" for an unknown id
        QTest::addColumn<QString>("expected"); // "keep", "remove" or the name of the site to store

        QTest::newRow("nothing stored") << QStringList{u"A"_s, u"B"_s, u"C"_s} << u"-"_s << u"A"_s;
        QTest::newRow("a shown site") << QStringList{u"A"_s, u"B"_s, u"C"_s} << u"B"_s << u"keep"_s;
        QTest::newRow("a hidden site") << QStringList{u"A"_s, u"B:hidden"_s, u"C"_s} << u"B"_s << u"A"_s;
        QTest::newRow("the first site hidden") << QStringList{u"A:hidden"_s, u"B"_s} << u"A"_s << u"B"_s;
        QTest::newRow("a deleted site") << QStringList{u"A"_s, u"B"_s} << u"?"_s << u"A"_s;
        QTest::newRow("no shown sites") << QStringList{u"A:hidden"_s} << u"A"_s << u"remove"_s;
        QTest::newRow("no sites, nothing stored") << QStringList{} << u"-"_s << u"keep"_s;
        QTest::newRow("first without identifier") << QStringList{u"A:noid"_s, u"B"_s} << u"?"_s << u"remove"_s;
        QTest::newRow("nothing stored, first without identifier")
            << QStringList{u"A:noid"_s, u"B"_s} << u"-"_s << u"keep"_s;
    }

    // Builds unsaved sites straight from the data and calls SiteSelection without a view, so only
    // the selection rules are tested.
    void aBrokenSelectionIsRepaired()
    {
        QFETCH(QStringList, sites);
        QFETCH(QString, stored);
        QFETCH(QString, expected);
        QHash<QString, WebModeSite*> byName;
        QList<WebModeSite*> list;
        for (const QString& entry : sites) {
            // Takes the part before the first colon, so "B:hidden" names site "B".
            const QString name = entry.section(u':', 0, 0);
            WebModeSite* site = m_process->data.createWebModeSite();
            site->setTitle(name);
            site->setShow(!entry.endsWith(u":hidden"_s));
            if (!entry.endsWith(u":noid"_s))
                site->setIdentifier(QUuid::createUuid());
            byName.insert(name, site);
            list.append(site);
        }
        const auto idOf = [&](const QString& name) { return uuidText(byName.value(name)->identifier()); };
        std::optional<QString> storedValue;
        // "?" stores a fresh id that no site has, standing for a site that was deleted.
        if (stored == u"?"_s)
            storedValue = uuidText(QUuid::createUuid());
        else if (stored != u"-"_s)
            storedValue = idOf(stored);

        const QList<WebModeSite*> shown = SiteSelection::shownSites(list);
        // The result has two levels: an empty outer value means keep what is stored, an empty
        // inner value means remove it, and otherwise the inner value is the id to store.
        const auto repaired = SiteSelection::repair(shown, storedValue);
        if (expected == u"keep"_s) {
            QVERIFY(!repaired);
            return;
        }
        QVERIFY(repaired);
        if (expected == u"remove"_s) {
            QVERIFY(!repaired->has_value());
        } else {
            QCOMPARE(*repaired, idOf(expected));
            // A repaired id must be stored in upper case.
            QVERIFY(repaired->value() == repaired->value().toUpper());
        }
        // Whatever was stored now selects a shown site, when there is one.
        const std::optional<QString> now = *repaired;
        // For example, in "no shown sites" the key is removed and nothing can be selected, while
        // in "first without identifier" the key is also removed yet a site is still selected,
        // since B is shown.
        QCOMPARE(SiteSelection::selectedSite(shown, now) != nullptr, !shown.isEmpty());
    }

    void theFirstSiteIsSelectedAndTheDigitsSelectTheFirstNine()
    {
        // Twelve sites is more than the nine digit shortcuts, so some sites can only be reached
        // through the picker.
        const QList<WebModeSite*> sites = makeSites(12);
        auto view = makeView();
        QCOMPARE(view->sites().size(), 12);
        // With nothing stored before, opening the view stores the first site's id at once and
        // loads that site.
        QCOMPARE(stored(), uuidText(sites.first()->identifier()));
        QCOMPARE(view->titleText(), u"Site 01"_s);
        QVERIFY(waitLoaded(view->siteWebView(sites.first())));

        // Ctrl with a digit n selects the n-th site: 3 gives index 2 and 9 gives index 8.
        QTest::keyClick(view.get(), Qt::Key_3, Qt::ControlModifier);
        QCOMPARE(stored(), uuidText(sites.at(2)->identifier()));
        QCOMPARE(view->titleText(), u"Site 03"_s);
        QTest::keyClick(view.get(), Qt::Key_9, Qt::ControlModifier);
        QCOMPARE(stored(), uuidText(sites.at(8)->identifier()));
        // Ctrl+0 selects nothing, so the ninth site stays stored.
        QTest::keyClick(view.get(), Qt::Key_0, Qt::ControlModifier);
        QCOMPARE(stored(), uuidText(sites.at(8)->identifier()));

        // The eleventh is reached through the picker only.
        QToolButton* segment = nullptr;
        for (QToolButton* button : view->findChildren<QToolButton*>()) {
            // Segments carry their site's id in the siteIdentity property; this is how the test
            // tells them apart from the toolbar buttons.
            if (button->property("siteIdentity").toString() == uuidText(sites.at(10)->identifier()))
                segment = button;
        }
        QVERIFY(segment);
        segment->click();
        QCOMPARE(stored(), uuidText(sites.at(10)->identifier()));
        QVERIFY(segment->isChecked());

        // Only the sites that were selected have loaded their pages.
        QTRY_COMPARE_WITH_TIMEOUT(m_server->requestCount(pagePath(11)), 1, 20000);
        for (int i : {2, 4, 5, 6, 7, 8, 10, 12}) {
            QCOMPARE(m_server->requestCount(pagePath(i)), 0);
            QVERIFY(!view->siteWebView(sites.at(i - 1)));
        }
    }

    // A screen reader meets the sites as radio buttons, the shown one checked, and the toolbar's
    // buttons by what they do.
    void theSitesAreOneChoiceAndTheToolbarIsNamed()
    {
        const QList<WebModeSite*> sites = makeSites(3);
        auto view = makeView();
        // Ctrl+2 selects "Site 02" before the accessible states are read.
        QTest::keyClick(view.get(), Qt::Key_2, Qt::ControlModifier);
        QStringList checked;
        QStringList names;
        for (QToolButton* button : view->findChildren<QToolButton*>()) {
            QAccessibleInterface* read = QAccessible::queryAccessibleInterface(button);
            QVERIFY(read);
            // Buttons with the siteIdentity property are site segments; all the others are read as
            // toolbar buttons by their accessible name.
            if (button->property("siteIdentity").isValid()) {
                QCOMPARE(read->role(), QAccessible::RadioButton);
                if (read->state().checked)
                    checked.append(read->text(QAccessible::Name));
            } else {
                names.append(read->text(QAccessible::Name));
            }
        }
        QCOMPARE(checked, QStringList{u"Site 02"_s});
        QVERIFY2(names.contains(u"Refresh"_s) && names.contains(u"Always on top"_s), qPrintable(names.join(u'|')));
        Q_UNUSED(sites)
    }

    // Checks that a site left behind is hidden, not destroyed: the same WebView comes back with
    // its typed text, and each page was requested once.
    void switchingAwayAndBackKeepsThePage()
    {
        const QList<WebModeSite*> sites = makeSites(2);
        auto view = makeView();
        WebView* a = view->siteWebView(sites.at(0));
        QVERIFY(waitLoaded(a));
        typeInto(a, u"half a question"_s);

        view->selectSite(sites.at(1));
        WebView* b = view->siteWebView(sites.at(1));
        QVERIFY(waitLoaded(b));
        QVERIFY(!a->isVisible());
        view->selectSite(sites.at(0));
        QCOMPARE(view->siteWebView(sites.at(0)), a);
        QCOMPARE(view->siteWebView(sites.at(1)), b);
        QVERIFY(a->isVisible());
        QVERIFY(!b->isVisible());
        QCOMPARE(fieldValue(a), u"half a question"_s);
        QCOMPARE(m_server->requestCount(pagePath(1)), 1);
        QCOMPARE(m_server->requestCount(pagePath(2)), 1);
    }

    // Checks that refresh swaps in a new WebView for the selected site only, leaving the other
    // site's view and request count alone.
    void refreshReloadsOnlyTheSelectedSite()
    {
        const QList<WebModeSite*> sites = makeSites(2);
        auto view = makeView();
        WebView* a = view->siteWebView(sites.at(0));
        QVERIFY(waitLoaded(a));
        view->selectSite(sites.at(1));
        WebView* b = view->siteWebView(sites.at(1));
        QVERIFY(waitLoaded(b));
        const QPointer<WebView> oldB(b);

        // Pressed while the page's text field has the keyboard, as it usually does.
        typeInto(b, u"x"_s);
        // Sent to b's surface, so the shortcut must work while the page has the keyboard, not only
        // the view.
        QTest::keyClick(b->focusProxy(), Qt::Key_R, Qt::ControlModifier);
        WebView* newB = view->siteWebView(sites.at(1));
        QVERIFY(newB && newB != b);
        QVERIFY(waitLoaded(newB));
        // The old view is released later, not inside the key press, so the test waits for the
        // guarded pointer to clear.
        QTRY_VERIFY(oldB.isNull());
        QCOMPARE(view->siteWebView(sites.at(0)), a);
        QCOMPARE(m_server->requestCount(pagePath(2)), 2);
        QCOMPARE(m_server->requestCount(pagePath(1)), 1);
        QVERIFY(newB->isVisible());
    }

    // Checks that setting the captured text writes separator plus text into every live site's
    // field, and that only a new capture writes again.
    void aCaptureReachesEveryLiveSiteOnceAndNeverOverwritesTyping()
    {
        const QList<WebModeSite*> sites = makeSites(3);
        auto view = makeView();
        WebView* a = view->siteWebView(sites.at(0));
        QVERIFY(waitLoaded(a));
        view->selectSite(sites.at(1));
        WebView* b = view->siteWebView(sites.at(1));
        QVERIFY(waitLoaded(b));

        m_coordinator->setSelectedText(u"captured"_s);
        // The delivered text is a blank line, a dashed separator, another blank line, then the
        // capture.
        const QString delivered = u"\n\n-----\n\ncaptured"_s;
        QTRY_COMPARE_WITH_TIMEOUT(fieldValue(a), delivered, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(fieldValue(b), delivered, 10000);

        // The user writes a question above the text; pinning and switching must keep it.
        typeInto(b, u"Why? "_s);
        const QString typed = u"Why? "_s + delivered;
        QCOMPARE(fieldValue(b), typed);
        // From here on b must report no injection: pinning, unpinning and switching away and back
        // must not deliver the capture again.
        QSignalSpy scripts(b, &WebView::injected);
        view->toggleAlwaysOnTop();
        view->selectSite(sites.at(0));
        view->selectSite(sites.at(1));
        view->toggleAlwaysOnTop();
        // Gives any stray injection 300 ms to arrive before the spy is counted.
        QTest::qWait(300);
        QCOMPARE(scripts.size(), 0);
        QCOMPARE(fieldValue(b), typed);

        // A site opened after the capture gets it once, when its page has loaded.
        m_server->setPage(pagePath(3), sitePage(3), 800);
        view->selectSite(sites.at(2));
        WebView* c = view->siteWebView(sites.at(2));
        QVERIFY(c && !c->isLoaded());
        QTRY_COMPARE_WITH_TIMEOUT(fieldValue(c), delivered, 20000);

        // A new capture, even of the same text, replaces the fields of all live sites again.
        m_coordinator->setSelectedText(u"captured"_s);
        QTRY_COMPARE_WITH_TIMEOUT(fieldValue(b), delivered, 10000);
    }

    void alwaysOnTopTogglesTheWindowLevelAndTheSymbol()
    {
        makeSites(1);
        auto view = makeView();
        QSignalSpy spy(view.get(), &WebModeView::alwaysStayingOnTopChanged);
        QCOMPARE(view->pinSymbolName(), u"circle"_s);
        // Ctrl+P toggles the pin; the flag is checked both on the widget and on its native window,
        // and the spy expects one change signal per press.
        QTest::keyClick(view.get(), Qt::Key_P, Qt::ControlModifier);
        QVERIFY(view->alwaysStayingOnTop());
        QCOMPARE(view->pinSymbolName(), u"circle.fill"_s);
        QVERIFY(view->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
        QVERIFY(view->windowHandle()->flags().testFlag(Qt::WindowStaysOnTopHint));
        // Changing window flags on a shown Qt widget hides it, so the view must show itself again.
        QVERIFY(view->isVisible());
        QTest::keyClick(view.get(), Qt::Key_P, Qt::ControlModifier);
        QVERIFY(!view->alwaysStayingOnTop());
        QCOMPARE(view->pinSymbolName(), u"circle"_s);
        QVERIFY(!view->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
        QVERIFY(!view->windowHandle()->flags().testFlag(Qt::WindowStaysOnTopHint));
        QCOMPARE(spy.size(), 2);
    }

    void hidingTheSelectedSiteSelectsTheFirstRemainingOne()
    {
        const QList<WebModeSite*> sites = makeSites(3);
        auto view = makeView();
        view->selectSite(sites.at(1));
        QVERIFY(waitLoaded(view->siteWebView(sites.at(1))));

        // The change goes through the store and save; the view follows it without being told.
        sites.at(1)->setShow(false);
        QVERIFY(!m_process->data.save());
        // With site 2 hidden, the first remaining shown site becomes the stored one, and the
        // hidden site's web view is dropped.
        QTRY_COMPARE(stored(), uuidText(sites.at(0)->identifier()));
        QVERIFY(!view->siteWebView(sites.at(1)));
        QCOMPARE(view->sites().size(), 2);

        // Shown again, it comes back live at once (it had been on screen) and loads again.
        sites.at(1)->setShow(true);
        QVERIFY(!m_process->data.save());
        QTRY_VERIFY(view->siteWebView(sites.at(1)));
        QVERIFY(waitLoaded(view->siteWebView(sites.at(1))));
        // The page is requested a second time because the hidden site's view was dropped, and the
        // selection stays on site 1.
        QCOMPARE(m_server->requestCount(pagePath(2)), 2);
        QCOMPARE(stored(), uuidText(sites.at(0)->identifier()));
    }

    void aSiteTitleIsShownAsWritten_data()
    {
        QTest::addColumn<QString>("title");
        // Both titles would render differently if read as rich text.
        QTest::newRow("markup") << u"<b>R&amp;D</b> chat"_s;
        QTest::newRow("image tag") << u"<img src=\"x.png\"> Assistant"_s;
    }

    void aSiteTitleIsShownAsWritten()
    {
        QFETCH(QString, title);
        const QList<WebModeSite*> sites = makeSites(1);
        sites.first()->setTitle(title);
        // The title is changed and saved before the view opens, so the view reads it from the
        // store.
        QVERIFY(!m_process->data.save());
        auto view = makeView();
        QCOMPARE(view->titleText(), title);
        QLabel* label = nullptr;
        for (QLabel* candidate : view->findChildren<QLabel*>()) {
            if (candidate->text() == title)
                label = candidate;
        }
        QVERIFY(label);
        // Every character of the title takes its room: none of it was read as markup.
        QVERIFY2(label->sizeHint().width() >= QFontMetrics(label->font()).horizontalAdvance(title),
                 qPrintable(QString::number(label->sizeHint().width())));
        // Its picker segment shows an ampersand as one, and makes no Alt shortcut of it.
        QToolButton* segment = nullptr;
        for (QToolButton* button : view->findChildren<QToolButton*>()) {
            if (button->property("siteIdentity").toString() == uuidText(sites.first()->identifier()))
                segment = button;
        }
        QVERIFY(segment);
        QVERIFY(QKeySequence::mnemonic(segment->text()).isEmpty());
        // A lone ampersand in a button text marks a shortcut, so the segment doubles it; undoing
        // the doubling must give the title back, e.g. "R&&amp;D" becomes "R&amp;D".
        QCOMPARE(QString(segment->text()).replace(u"&&"_s, u"&"_s), title);
    }

    // The chosen site stands out from the others in both appearances: its segment is filled
    // with the highlight, 3:1 from the window, and labelled at 4.5:1 on it.
    void theChosenSiteStandsOut_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    void theChosenSiteStandsOut()
    {
        QFETCH(bool, dark);
        AppearanceController appearance;
        // The appearance is applied before the view exists, so the view is built with that
        // palette.
        appearance.apply(dark ? Appearance::dark : Appearance::light);
        const QList<WebModeSite*> sites = makeSites(3);
        auto view = makeView();
        view->selectSite(sites.at(1));
        QToolButton* chosen = nullptr;
        QToolButton* other = nullptr;
        for (QToolButton* button : view->findChildren<QToolButton*>()) {
            const QString identity = button->property("siteIdentity").toString();
            if (identity == uuidText(sites.at(1)->identifier()))
                chosen = button;
            else if (identity == uuidText(sites.at(0)->identifier()))
                other = button;
        }
        QVERIFY(chosen && other);
        // Selection may restyle the segment later, so the check waits for it to be checked before
        // grabbing.
        QTRY_VERIFY(chosen->isChecked());
        const QColor window = view->palette().color(QPalette::Window);
        const QImage segment = chosen->grab().toImage().convertToFormat(QImage::Format_RGB32);
        // Samples the segment's middle, two device pixels below its top, in the fill and away from
        // the label.
        const QColor fill = segment.pixelColor(segment.width() / 2, 2 * int(segment.devicePixelRatio()));
        QVERIFY2(contrastRatio(fill, window) >= 3.0, qPrintable(u"fill %1:1"_s.arg(contrastRatio(fill, window))));
        // strongestContrast is measured over the whole segment image against the fill and must
        // reach 4.5:1.
        QVERIFY2(strongestContrast(segment, fill) >= 4.5,
                 qPrintable(u"label %1:1"_s.arg(strongestContrast(segment, fill))));
        const QImage plain = other->grab().toImage().convertToFormat(QImage::Format_RGB32);
        // The same spot on an unchosen segment must not have the chosen fill.
        QVERIFY(plain.pixelColor(plain.width() / 2, 2 * int(plain.devicePixelRatio())) != fill);
    }

    void withoutShownSitesThereIsNothingToSelect()
    {
        const QList<WebModeSite*> sites = makeSites(1);
        // Stores the id of a site that is then hidden, so the view opens with a stored selection
        // it cannot honour.
        m_process->defaults.setObject(WebModeView::selectedSiteKey(), *uuidText(sites.first()->identifier()));
        sites.first()->setShow(false);
        QVERIFY(!m_process->data.save());
        auto view = makeView();
        // Opening the view removes the stored key, since there is no shown site to select.
        QVERIFY(!stored());
        QVERIFY(!view->selectedSite());
        QCOMPARE(view->titleText(), QString());
        // Refresh with nothing selected creates no web view and requests no page.
        view->refreshSelectedSite();
        QVERIFY(!view->siteWebView(sites.first()));
        QCOMPARE(m_server->requestCount(pagePath(1)), 0);
    }
};

WEBMODE_TEST_MAIN(WebModeViewTest)
#include "tst_webmodeview.moc"
