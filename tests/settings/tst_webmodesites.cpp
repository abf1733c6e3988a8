/*
 * Tests the settings tab that lists web-mode sites and its editor dialog, against the store file
 * kept by a SettingsFixture. init gives every test, and every data row, a fresh fixture. showTab
 * builds a tab on the fixture's root, and the tests then compare the WebModeSite rows read back
 * from the file before and after each action. After a tab reset, restart reloads root from the
 * file to prove what was kept. The tests cover refused and accepted addresses, the normalised
 * stored address, the show tick box, writes forced to fail through refuseWrites, and deletion from
 * the context menu.
 */
#include "settings/webmodesiteeditor.h"
#include "settings/webmodesitestab.h"
#include "settingstestsupport.h"

#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>

namespace {

// Returns the first site whose identifier equals the one given, or null when none does. It
// compares the whole optionals, so an empty identifier would match a site that has none.
WebModeSite* siteWithIdentifier(const RootViewModel& root, const std::optional<QUuid>& identifier)
{
    for (WebModeSite* site : root.webModeSites()) {
        if (site->identifier() == identifier)
            return site;
    }
    return nullptr;
}

// Reads this table's rows from the file itself, so comparing two snapshots shows whether an action
// changed the store.
QList<QVariantMap> storedSites(const SettingsFixture& fixture)
{
    return storedRows(fixture.storePath(), QStringLiteral("WebModeSite"));
}

} // namespace

class WebModeSitesTest : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<SettingsFixture> m_fixture;
    // Kept in a pointer so a test can drop the tab before a restart and build a new one on the
    // reloaded root.
    std::unique_ptr<WebModeSitesTab> m_tab;

    // Any previous tab is replaced. qFatal is used because QVERIFY's bare return cannot compile in
    // a function that returns a reference.
    WebModeSitesTab& showTab()
    {
        m_tab = std::make_unique<WebModeSitesTab>(m_fixture->root());
        m_tab->resize(600, 400);
        m_tab->show();
        if (!QTest::qWaitForWindowExposed(m_tab.get()))
            qFatal("the tab did not show");
        return *m_tab;
    }

    WebModeSiteEditor* openNewEditor()
    {
        m_tab->addButton()->click();
        // Null if the add button opened no WebModeSiteEditor, and callers QVERIFY the result.
        return qobject_cast<WebModeSiteEditor*>(m_tab->currentEditor());
    }

private Q_SLOTS:
    void init() { m_fixture = std::make_unique<SettingsFixture>(); }
    // The tab is built from the fixture's root, so it is released first.
    void cleanup()
    {
        m_tab.reset();
        m_fixture.reset();
    }

    // Each row must be refused. Only http and https with a host pass, so a bare host name with no
    // scheme, an empty host and a host containing a space are all rejected, and so is a mixed-case
    // "JavaScript" scheme.
    void addressesOtherThanWebPagesAreRefusedWithAMessage_data()
    {
        QTest::addColumn<QString>("address");
        QTest::newRow("script") << QStringLiteral("javascript:alert(document.cookie)");
        QTest::newRow("script, upper case") << QStringLiteral("JavaScript:alert(1)");
        QTest::newRow("local file") << QStringLiteral("file:///etc/passwd");
        QTest::newRow("inline data") << QStringLiteral("data:text/html,<script>alert(1)</script>");
        QTest::newRow("other scheme") << QStringLiteral("ftp://example.com/");
        QTest::newRow("bare host name") << QStringLiteral("chat.example.com");
        QTest::newRow("no host") << QStringLiteral("https://");
        QTest::newRow("not an address") << QStringLiteral("http://exa mple.com/");
    }

    void addressesOtherThanWebPagesAreRefusedWithAMessage()
    {
        QFETCH(QString, address);
        WebModeSitesTab& tab = showTab();
        const QList<QVariantMap> before = storedSites(*m_fixture);
        WebModeSiteEditor* editor = openNewEditor();
        QVERIFY(editor);
        QSignalSpy saved(editor, &WebModeSiteEditor::saved);
        editor->titleField()->setText(QStringLiteral("Site"));
        editor->urlField()->setText(address);
        // Both fields are filled, so the button is enabled: the refusal must come from validation
        // on save, not from a disabled button.
        QVERIFY(editor->saveButton()->isEnabled());

        editor->saveButton()->click();
        // A refusal emits no saved, keeps the dialog open with a message and the typed address,
        // and writes nothing to the file or the list.
        QCOMPARE(saved.size(), 0);
        QVERIFY(editor->isVisible());
        QVERIFY(editor->errorLabel()->isVisible());
        QVERIFY(!editor->errorLabel()->text().isEmpty());
        QCOMPARE(editor->urlField()->text(), address);
        QCOMPARE(storedSites(*m_fixture), before);
        QCOMPARE(tab.listModel()->rowCount(), int(before.size()));

        // Editing a stored site to such an address is refused the same way.
        editor->reject();
        QTRY_VERIFY(!tab.currentEditor());
        // Assumes the fixture's store starts with at least one site. save() is then called
        // directly, and it returns false on refusal.
        tab.table()->selectRow(0);
        tab.editButton()->click();
        editor = qobject_cast<WebModeSiteEditor*>(tab.currentEditor());
        QVERIFY(editor);
        editor->urlField()->setText(address);
        QVERIFY(!editor->save());
        QVERIFY(editor->errorLabel()->isVisible());
        QCOMPARE(storedSites(*m_fixture), before);
    }

    void aWebAddressIsStoredAndReadBackAfterARestart_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("stored");
        QTest::newRow("https with path and query")
            << QStringLiteral("Chat") << QStringLiteral("https://chat.example.org/c/new?model=a")
            << QStringLiteral("https://chat.example.org/c/new?model=a");
        QTest::newRow("http on loopback") << QStringLiteral("Local") << QStringLiteral("http://localhost:8080/")
                                          << QStringLiteral("http://localhost:8080/");
        QTest::newRow("scheme in capitals, spaces around")
            << QStringLiteral("  Spaced  ") << QStringLiteral(" HTTPS://Example.COM/Page ")
            << QStringLiteral("https://example.com/Page");
    }

    void aWebAddressIsStoredAndReadBackAfterARestart()
    {
        QFETCH(QString, title);
        QFETCH(QString, typed);
        QFETCH(QString, stored);
        WebModeSitesTab& tab = showTab();
        WebModeSiteEditor* editor = openNewEditor();
        QVERIFY(editor);
        QCOMPARE(editor->windowModality(), Qt::WindowModal);
        // A new editor starts with empty fields, so saving is disabled until something is typed.
        QVERIFY(!editor->saveButton()->isEnabled());
        QSignalSpy saved(editor, &WebModeSiteEditor::saved);
        editor->titleField()->setText(title);
        editor->urlField()->setText(typed);
        editor->saveButton()->click();
        QCOMPARE(saved.size(), 1);
        QTRY_VERIFY(!tab.currentEditor());

        // Finds the stored row whose title column equals the typed title.
        const QVariantMap row =
            storedRow(m_fixture->storePath(), QStringLiteral("WebModeSite"), QStringLiteral("title"), title);
        QCOMPARE(row.value(QStringLiteral("url")).toString(), stored);
        // A new site is stored with show set to 1, and with a non-null uuid as its identifier.
        QCOMPARE(row.value(QStringLiteral("show")).toInt(), 1);
        const std::optional<QUuid> identifier = QUuid::fromString(row.value(QStringLiteral("identifier")).toString());
        QVERIFY(!identifier->isNull());
        // Listed at its place by title, ticked.
        const int index = int(m_fixture->root().webModeSites().indexOf(saved.at(0).at(0).value<WebModeSite*>()));
        QVERIFY(index >= 0);
        QCOMPARE(tab.table()->model()->index(index, 1).data().toString(), title);
        QCOMPARE(tab.table()->model()->index(index, 2).data().toString(), stored);
        QCOMPARE(tab.table()->model()->index(index, 0).data(Qt::CheckStateRole).value<Qt::CheckState>(), Qt::Checked);

        m_tab.reset();
        // Reloading from the file and finding the site by identifier proves that the title,
        // address and tick were all kept.
        m_fixture->restart();
        WebModeSite* reread = siteWithIdentifier(m_fixture->root(), identifier);
        QVERIFY(reread);
        QCOMPARE(reread->title(), title);
        QCOMPARE(reread->url(), QUrl(stored));
        QVERIFY(reread->show());

        // Its editor opens with what was stored.
        WebModeSitesTab& again = showTab();
        // The table row is the site's index in the reloaded list.
        again.table()->selectRow(int(m_fixture->root().webModeSites().indexOf(reread)));
        again.editButton()->click();
        editor = qobject_cast<WebModeSiteEditor*>(again.currentEditor());
        QVERIFY(editor);
        QCOMPARE(editor->titleField()->text(), title);
        QCOMPARE(editor->urlField()->text(), stored);
    }

    void theShowBoxIsStoredAndReadBackAfterARestart()
    {
        WebModeSitesTab& tab = showTab();
        // Uses row 1, so the fixture's store must start with at least two sites.
        const QModelIndex box = tab.table()->model()->index(1, 0);
        const std::optional<QUuid> identifier = tab.siteAt(1)->identifier();
        QVERIFY(tab.table()->model()->flags(box) & Qt::ItemIsUserCheckable);

        QVERIFY(tab.table()->model()->setData(box, Qt::Unchecked, Qt::CheckStateRole));
        // Re-reads the file on each call, so every check sees what was actually written.
        auto storedShow = [&] {
            return storedRow(m_fixture->storePath(), QStringLiteral("WebModeSite"), QStringLiteral("identifier"),
                             uuidText(*identifier))
                .value(QStringLiteral("show"))
                .toInt();
        };
        // Unticking writes show as 0 straight away, with no save step.
        QCOMPARE(storedShow(), 0);
        // Still listed here, unticked.
        QCOMPARE(tab.table()->model()->index(1, 0).data(Qt::CheckStateRole).value<Qt::CheckState>(), Qt::Unchecked);

        m_tab.reset();
        m_fixture->restart();
        // After a restart the site is still there but loads with show off.
        QVERIFY(!siteWithIdentifier(m_fixture->root(), identifier)->show());

        WebModeSitesTab& again = showTab();
        const int row =
            int(m_fixture->root().webModeSites().indexOf(siteWithIdentifier(m_fixture->root(), identifier)));
        // Ticking it again on a fresh tab writes 1 back.
        QVERIFY(
            again.table()->model()->setData(again.table()->model()->index(row, 0), Qt::Checked, Qt::CheckStateRole));
        QCOMPARE(storedShow(), 1);
    }

    void aRefusedSaveKeepsTheEditorOpenWithWhatWasTyped()
    {
        WebModeSitesTab& tab = showTab();
        tab.table()->selectRow(0);
        tab.editButton()->click();
        auto* editor = qobject_cast<WebModeSiteEditor*>(tab.currentEditor());
        QVERIFY(editor);
        const QList<QVariantMap> before = storedSites(*m_fixture);
        // From here every write to the WebModeSite table fails with an error containing "refused
        // by test".
        QVERIFY(m_fixture->refuseWrites(QStringLiteral("WebModeSite")));
        editor->titleField()->setText(QStringLiteral("Typed"));
        editor->urlField()->setText(QStringLiteral("https://typed.example/"));
        editor->saveButton()->click();

        // The store's error appears in the editor, which stays open with both typed values.
        QVERIFY(editor->isVisible());
        QVERIFY2(editor->errorLabel()->text().contains(QStringLiteral("refused by test")),
                 qPrintable(editor->errorLabel()->text()));
        QCOMPARE(editor->titleField()->text(), QStringLiteral("Typed"));
        QCOMPARE(editor->urlField()->text(), QStringLiteral("https://typed.example/"));
        QCOMPARE(storedSites(*m_fixture), before);
        // The in-memory list and the table still match the file, so nothing was changed ahead of
        // the failed write.
        QCOMPARE(titlesOf(m_fixture->root().webModeSites()),
                 storedTitles(m_fixture->storePath(), QStringLiteral("WebModeSite")));
        QCOMPARE(tab.table()->model()->index(0, 1).data().toString(),
                 before.first().value(QStringLiteral("title")).toString());
    }

    void aRefusedShowChangeOrDeleteIsShownAndTheRowsFollowTheFile()
    {
        WebModeSitesTab& tab = showTab();
        QVERIFY(m_fixture->refuseWrites(QStringLiteral("WebModeSite")));
        const QList<QVariantMap> before = storedSites(*m_fixture);

        // With writes refused, unticking shows an alert with the store's error. The site stays
        // shown, and the tick goes back to checked.
        tab.table()->model()->setData(tab.table()->model()->index(0, 0), Qt::Unchecked, Qt::CheckStateRole);
        QMessageBox* alert = storeErrorAlert(&tab);
        QVERIFY(alert);
        QVERIFY(alert->text().contains(QStringLiteral("refused by test")));
        QVERIFY(tab.siteAt(0)->show());
        QCOMPARE(tab.table()->model()->index(0, 0).data(Qt::CheckStateRole).value<Qt::CheckState>(), Qt::Checked);
        // Closes the alert, and QTRY waits for it to go before the next action raises a new one.
        alert->done(0);
        QTRY_VERIFY(!storeErrorAlert(&tab));

        tab.table()->selectRow(0);
        // A refused delete also alerts, and leaves both the rows and the file unchanged.
        tab.removeButton()->click();
        QVERIFY(storeErrorAlert(&tab));
        QCOMPARE(tab.listModel()->rowCount(), int(before.size()));
        QCOMPARE(storedSites(*m_fixture), before);
    }

    void deletingRemovesTheSelectedSitesForGood()
    {
        WebModeSitesTab& tab = showTab();
        const auto count = m_fixture->root().webModeSites().size();
        const std::optional<QUuid> doomed = tab.siteAt(1)->identifier();
        // A right click on row 1 gives a menu of two actions. The second deletes the site under
        // the click, and the menu is deleted here after use.
        QMenu* menu = tab.makeContextMenu(tab.table()->visualRect(tab.table()->model()->index(1, 1)).center());
        QVERIFY(menu);
        QCOMPARE(menu->actions().size(), 2);
        menu->actions().at(1)->trigger();
        delete menu;
        QCOMPARE(m_fixture->root().webModeSites().size(), count - 1);
        m_tab.reset();
        // After a restart the count is still one less and the identifier is gone, so the delete
        // reached the file.
        m_fixture->restart();
        QCOMPARE(m_fixture->root().webModeSites().size(), count - 1);
        QVERIFY(!siteWithIdentifier(m_fixture->root(), doomed));
    }
};

QTEST_MAIN(WebModeSitesTest)
#include "tst_webmodesites.moc"
