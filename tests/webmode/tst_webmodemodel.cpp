#include "store/entities.h"
#include "support/corefixture.h"
#include "support/testsupport.h"
#include "webmode/storewebmodemodel.h"
#include "webmode/webmodemodel.h"

#include <QPointer>
#include <QSignalSpy>
#include <QTest>

using namespace Qt::StringLiterals;

// The panel's model on both sides of the process boundary: the tray's list travels as JSON and
// the copy in web mode's process follows it, keeping the objects of sites that stay (their pages
// stay loaded); a preference goes back to the tray only when the panel set it.
class TestWebModeModel : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void theCopyFollowsTheTraysList()
    {
        TemporaryHome home;
        CoreFixture core(home);
        QVERIFY(!core.error);
        StoreWebModeModel tray(*core.root, core.defaults);
        QSignalSpy edited(&tray, &StoreWebModeModel::sitesEdited);

        WebModeSite* withoutAddress = core.data.createWebModeSite();
        withoutAddress->setIdentifier(QUuid::createUuid());
        withoutAddress->setTitle(u"0 \"quoted\" & <b>odd</b>"_s);
        withoutAddress->setShow(false);
        withoutAddress->setUserOrder(-7);
        WebModeSite* withoutIdentifier = core.data.createWebModeSite();
        withoutIdentifier->setUrl(QUrl(u"https://example.com/a%20b?q=1#x"_s));
        QVERIFY(!core.data.save());
        QVERIFY(!edited.isEmpty());

        MirroredWebModeModel copy;
        QSignalSpy listChanged(&copy, &WebModeModel::webModeSitesChanged);
        auto send = [&] {
            const auto records = WebModeSiteList::fromJson(WebModeSiteList::toJson(tray.webModeSites()));
            QVERIFY(records);
            copy.replaceSites(*records);
        };
        send();
        QCOMPARE(listChanged.size(), 1);
        const QList<WebModeSite*> original = tray.webModeSites();
        QCOMPARE(copy.webModeSites().size(), original.size());
        for (qsizetype i = 0; i < original.size(); ++i) {
            const WebModeSite* a = original.at(i);
            const WebModeSite* b = copy.webModeSites().at(i);
            QCOMPARE(b->identifier(), a->identifier());
            QCOMPARE(b->title(), a->title());
            QCOMPARE(b->url(), a->url());
            QCOMPARE(b->show(), a->show());
            QCOMPARE(b->userOrder(), a->userOrder());
            QVERIFY(!b->controller()); // belongs to no store
        }

        // An edit updates the same object, which tells its own change; the list stays as it was.
        const QPointer<WebModeSite> kept = copy.webModeSites().at(original.indexOf(withoutAddress));
        QSignalSpy siteChanged(kept.data(), &WebModeSite::changed);
        withoutAddress->setShow(true);
        withoutAddress->setUserOrder(3);
        send();
        QCOMPARE(listChanged.size(), 1);
        QVERIFY(!siteChanged.isEmpty());
        QVERIFY(kept->show());
        QCOMPARE(kept->userOrder(), 3);

        // A removed site goes, a site of the same identity stays.
        QVERIFY(!core.root->deleteWebModeSites({withoutIdentifier}));
        send();
        QCOMPARE(listChanged.size(), 2);
        QCOMPARE(copy.webModeSites().size(), original.size() - 1);
        QVERIFY(copy.webModeSites().contains(kept.data()));
        QTRY_COMPARE(copy.children().size(), original.size() - 1);

        QVERIFY(!WebModeSiteList::fromJson("{\"not\":\"a list\"}"));
        QVERIFY(!WebModeSiteList::fromJson("[1, 2]"));
    }

    void onlyThePanelsOwnPreferencesGoBack()
    {
        MirroredWebModeModel copy;
        QSignalSpy written(&copy, &MirroredWebModeModel::preferenceWritten);
        QSignalSpy changed(&copy, &WebModeModel::preferenceChanged);

        copy.applyPreference(u"WebModePane"_s, u"800x600"_s);
        QCOMPARE(copy.preference(u"WebModePane"_s), std::optional<QString>(u"800x600"_s));
        QCOMPARE(changed.size(), 1);
        QCOMPARE(written.size(), 0); // the tray's own value is not sent back to it

        copy.setPreference(u"WebModePane"_s, u"800x600"_s);
        QCOMPARE(written.size(), 0); // nothing changed
        copy.setPreference(u"WebModePane"_s, u"700x500"_s);
        QCOMPARE(written.size(), 1);
        QCOMPARE(written.last().at(0).toString(), u"WebModePane"_s);
        copy.setPreference(u"selectedSiteIdentifier"_s, std::nullopt);
        QCOMPARE(written.size(), 1); // it had none
        copy.applyPreference(u"WebModePane"_s, std::nullopt);
        QCOMPARE(copy.preference(u"WebModePane"_s), std::nullopt);
        QCOMPARE(changed.size(), 3);
    }
};

QTEST_GUILESS_MAIN(TestWebModeModel)
#include "tst_webmodemodel.moc"
