/*
 * Drives the assistants settings tab and its editor the way a user would, then checks the SQLite
 * file and, after a restart, the re-read root model. Each test function, and each data row, gets
 * its own SettingsFixture from init(), so rows deleted or triggers added never carry over. Edits
 * go in through buttons, mouse clicks, the context menu or the editor's own save(). Refused writes
 * come from refuseWrites(), which checks that the error is shown and that the listed titles still
 * match the stored ones. The tab holds the root of one core, so it must be reset before any
 * restart() and before the fixture goes.
 */
#include "settings/assistanteditor.h"
#include "settings/assistantstab.h"
#include "settings/prompteditor.h"
#include "settings/symbolpicker.h"
#include "settingstestsupport.h"
#include "themes/symbols.h"

#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTableView>
#include <QToolButton>

namespace {

// Stored identifiers must be 8-4-4-4-12 upper-case hex with no braces, so a lower-case or braced
// form fails the match.
const QRegularExpression upperUuid(QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"));

// Scans the tab's rows in display order; a row whose title is empty never matches.
int rowOfTitle(const AssistantsTab& tab, const QString& title)
{
    for (int row = 0; row < tab.listModel()->rowCount(); ++row) {
        if (tab.assistantAt(row)->title() == title)
            return row;
    }
    // -1 means no row shows the title, which is how a refused save is shown to have listed
    // nothing.
    return -1;
}

// Compares optionals, so an empty identifier matches an assistant whose identifier is also empty;
// nullptr when none matches, as after a restart that lost the row.
Assistant* assistantWithIdentifier(const RootViewModel& root, const std::optional<QUuid>& identifier)
{
    // Searches the root model, not the tab, so it also works after a restart when no tab exists.
    for (Assistant* assistant : root.assistants()) {
        if (assistant->identifier() == identifier)
            return assistant;
    }
    return nullptr;
}

QPoint rowCentre(const QTableView* table, int row)
{
    // visualRect is in viewport coordinates, the ones mouse events sent to the viewport and
    // makeContextMenu are given here; column 1's cell is used.
    return table->visualRect(table->model()->index(row, 1)).center();
}

} // namespace

class AssistantsTest : public QObject
{
    Q_OBJECT

private:
    // Rebuilt by init() for every test function and data row.
    std::unique_ptr<SettingsFixture> m_fixture;
    // Refers to the root owned by m_fixture's core, so it must never outlive it.
    std::unique_ptr<AssistantsTab> m_tab;

    // Replaces any earlier tab. The wait for exposure lets rows be laid out before visualRect and
    // mouse clicks use them; qFatal ends the whole run.
    AssistantsTab& showTab()
    {
        m_tab = std::make_unique<AssistantsTab>(m_fixture->root());
        m_tab->resize(600, 400);
        m_tab->show();
        if (!QTest::qWaitForWindowExposed(m_tab.get()))
            qFatal("the tab did not show");
        return *m_tab;
    }

    // Returns null when no editor opened, as when nothing was selected, or when the open one is
    // not an AssistantEditor.
    AssistantEditor* openEditorFor(int row)
    {
        m_tab->table()->selectRow(row);
        m_tab->editButton()->click();
        return qobject_cast<AssistantEditor*>(m_tab->currentEditor());
    }

private Q_SLOTS:
    void init() { m_fixture = std::make_unique<SettingsFixture>(); }
    // The tab goes first because it still refers to the fixture's root.
    void cleanup()
    {
        m_tab.reset();
        m_fixture.reset();
    }

    // A new assistant must keep its title and prompt exactly as typed, spaces and final line break
    // included, and keep its identifier across a restart.
    void aNewAssistantIsStoredAsTypedAndListedByTitleAfterARestart()
    {
        AssistantsTab& tab = showTab();
        // Counted before the add so the check after saving proves exactly one new assistant.
        const int before = int(m_fixture->root().assistants().size());
        tab.addButton()->click();
        auto* editor = qobject_cast<AssistantEditor*>(tab.currentEditor());
        QVERIFY(editor);
        QVERIFY(editor->isVisible());
        // Window-modal: the editor blocks the tab's window but not the whole application.
        QCOMPARE(editor->windowModality(), Qt::WindowModal);
        // A new assistant starts with a random symbol of the table and nothing else.
        QVERIFY(SymbolTable::shared().names().contains(editor->symbolField()->symbolName()));
        QCOMPARE(editor->titleField()->text(), QString());
        QCOMPARE(editor->promptEditor()->text(), QString());
        // Empty fields keep the save button off; saveNeedsTextInEveryField covers each case.
        QVERIFY(!editor->saveButton()->isEnabled());

        // The spy is made before saving so the single saved signal is caught.
        QSignalSpy saved(editor, &AssistantEditor::saved);
        editor->symbolField()->setSymbolName(QStringLiteral("star.fill"));
        QTest::keyClicks(editor->titleField(), QStringLiteral(" AAA first "));
        editor->promptEditor()->setText(QStringLiteral("Answer in verse.\n"));
        QVERIFY(editor->saveButton()->isEnabled());
        editor->saveButton()->click();

        QCOMPARE(saved.size(), 1);
        // QTRY because the editor may close after the click returns.
        QTRY_VERIFY(!tab.currentEditor());
        QCOMPARE(int(m_fixture->root().assistants().size()), before + 1);
        // Sorted by title: the leading space puts it first.
        QCOMPARE(rowOfTitle(tab, QStringLiteral(" AAA first ")), 0);

        const QVariantMap row = storedRow(m_fixture->storePath(), QStringLiteral("Assistant"), QStringLiteral("title"),
                                          QStringLiteral(" AAA first "));
        QCOMPARE(row.value(QStringLiteral("icon")).toString(), QStringLiteral("star.fill"));
        QCOMPARE(row.value(QStringLiteral("prompt")).toString(), QStringLiteral("Answer in verse.\n"));
        const QString identifier = row.value(QStringLiteral("identifier")).toString();
        QVERIFY(upperUuid.match(identifier).hasMatch());
        // The saved signal's first argument is the new Assistant, and its identifier must be the
        // one in the file.
        QCOMPARE(uuidText(saved.at(0).at(0).value<Assistant*>()->identifier()), identifier);

        // The tab goes before restart() because it refers to the root that restart() destroys.
        m_tab.reset();
        m_fixture->restart();
        Assistant* reread = assistantWithIdentifier(m_fixture->root(), QUuid::fromString(identifier));
        QVERIFY(reread);
        QCOMPARE(reread->title(), QStringLiteral(" AAA first "));
    }

    // Each column name is also the Assistant property read back in the test. The values carry
    // inner and outer spaces, a line break and non-ASCII text that must come back unchanged.
    void eachFieldOfAnEditedAssistantIsStoredAndReadBackAfterARestart_data()
    {
        QTest::addColumn<QString>("column");
        QTest::addColumn<QString>("value");
        QTest::newRow("icon") << QStringLiteral("icon") << QStringLiteral("bolt.fill");
        QTest::newRow("title") << QStringLiteral("title") << QStringLiteral("  Renamed  ");
        QTest::newRow("prompt") << QStringLiteral("prompt") << QStringLiteral("Line one\nline two \u00e9\u2192");
    }

    void eachFieldOfAnEditedAssistantIsStoredAndReadBackAfterARestart()
    {
        QFETCH(QString, column);
        QFETCH(QString, value);
        AssistantsTab& tab = showTab();
        // A double click on a row opens its editor (a real one starts with a click).
        QTest::mouseClick(tab.table()->viewport(), Qt::LeftButton, {}, rowCentre(tab.table(), 1));
        QTest::mouseDClick(tab.table()->viewport(), Qt::LeftButton, {}, rowCentre(tab.table(), 1));
        auto* editor = qobject_cast<AssistantEditor*>(tab.currentEditor());
        QVERIFY(editor);
        // The editor's mode carries the assistant under edit, which must be the one shown in row
        // 1.
        Assistant* edited = editor->mode().object();
        QCOMPARE(edited, tab.assistantAt(1));
        // Kept as a value because the Assistant pointer is gone after restart().
        const std::optional<QUuid> identifier = edited->identifier();
        QCOMPARE(editor->titleField()->text(), edited->title().value_or(QString()));
        QCOMPARE(editor->promptEditor()->text(), edited->prompt().value_or(QString()));

        if (column == QLatin1String("icon"))
            editor->symbolField()->setSymbolName(value);
        else if (column == QLatin1String("title"))
            editor->titleField()->setText(value);
        else
            editor->promptEditor()->setText(value);
        // save() returns whether it stored, with no click needed.
        QVERIFY(editor->save());

        const QVariantMap row = storedRow(m_fixture->storePath(), QStringLiteral("Assistant"),
                                          QStringLiteral("identifier"), uuidText(*identifier));
        // Compared as text, so the stored column must hold the value with no trimming.
        QCOMPARE(row.value(column).toString(), value);

        m_tab.reset();
        m_fixture->restart();
        Assistant* reread = assistantWithIdentifier(m_fixture->root(), identifier);
        QVERIFY(reread);
        // Reads the property named by the column through Qt's property system, as
        // std::optional<QString>, from the assistant built anew from the file.
        QCOMPARE(reread->property(column.toLatin1()).value<std::optional<QString>>(), std::optional<QString>(value));
    }

    // The snapshot is taken after the editor opens, so comparing whole rows proves that neither
    // cancel nor reject wrote any column.
    void cancelWritesNothing()
    {
        AssistantsTab& tab = showTab();
        AssistantEditor* editor = openEditorFor(0);
        QVERIFY(editor);
        const QList<QVariantMap> before = storedRows(m_fixture->storePath(), QStringLiteral("Assistant"));
        editor->titleField()->setText(QStringLiteral("Changed"));
        editor->promptEditor()->setText(QStringLiteral("Changed"));
        editor->cancelButton()->click();
        QTRY_VERIFY(!tab.currentEditor());
        QCOMPARE(storedRows(m_fixture->storePath(), QStringLiteral("Assistant")), before);
        QVERIFY(tab.assistantAt(0)->title() != QStringLiteral("Changed"));

        // Cancel on a new one adds nothing.
        tab.addButton()->click();
        editor = qobject_cast<AssistantEditor*>(tab.currentEditor());
        editor->titleField()->setText(QStringLiteral("Never"));
        editor->promptEditor()->setText(QStringLiteral("Never"));
        // reject() is what Escape or closing the window leads to, so it must discard like the
        // cancel button.
        editor->reject();
        QTRY_VERIFY(!tab.currentEditor());
        QCOMPARE(storedRows(m_fixture->storePath(), QStringLiteral("Assistant")), before);
    }

    // Text that is only spaces, tabs or line breaks counts as empty, and a null symbol name counts
    // as no icon.
    void saveNeedsTextInEveryField_data()
    {
        QTest::addColumn<QString>("icon");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("prompt");
        QTest::addColumn<bool>("canSave");
        QTest::newRow("all filled") << QStringLiteral("star") << QStringLiteral("T") << QStringLiteral("P") << true;
        QTest::newRow("title of white space")
            << QStringLiteral("star") << QStringLiteral(" \n\t ") << QStringLiteral("P") << false;
        QTest::newRow("prompt of line breaks")
            << QStringLiteral("star") << QStringLiteral("T") << QStringLiteral("\n\n") << false;
        QTest::newRow("no icon") << QString() << QStringLiteral("T") << QStringLiteral("P") << false;
    }

    // The editor is built over the root directly, with no tab and no show; save() must agree with
    // the button, and the count grows by one only when it does.
    void saveNeedsTextInEveryField()
    {
        QFETCH(QString, icon);
        QFETCH(QString, title);
        QFETCH(QString, prompt);
        QFETCH(bool, canSave);
        AssistantEditor editor(m_fixture->root(), AssistantEditor::Mode::createNew());
        editor.symbolField()->setSymbolName(icon);
        editor.titleField()->setText(title);
        editor.promptEditor()->setText(prompt);
        QCOMPARE(editor.saveButton()->isEnabled(), canSave);
        const auto before = m_fixture->root().assistants().size();
        QCOMPARE(editor.save(), canSave);
        QCOMPARE(m_fixture->root().assistants().size(), before + (canSave ? 1 : 0));
    }

    void aRefusedSaveKeepsTheEditorOpenWithWhatWasTyped_data()
    {
        QTest::addColumn<bool>("isNew");
        QTest::newRow("new") << true;
        QTest::newRow("edit") << false;
    }

    // A refused save must leave the same editor open with the typed fields and the store's
    // message, both for a new assistant and for an edited one.
    void aRefusedSaveKeepsTheEditorOpenWithWhatWasTyped()
    {
        QFETCH(bool, isNew);
        AssistantsTab& tab = showTab();
        AssistantEditor* editor = nullptr;
        if (isNew) {
            tab.addButton()->click();
            editor = qobject_cast<AssistantEditor*>(tab.currentEditor());
        } else {
            editor = openEditorFor(2);
        }
        QVERIFY(editor);
        // The triggers are added after the editor opened, so only the save itself meets them.
        QVERIFY(m_fixture->refuseWrites(QStringLiteral("Assistant")));
        QSignalSpy saved(editor, &AssistantEditor::saved);
        editor->titleField()->setText(QStringLiteral("Typed title"));
        editor->promptEditor()->setText(QStringLiteral("Typed prompt"));

        editor->saveButton()->click();
        QCOMPARE(saved.size(), 0);
        QVERIFY(editor->isVisible());
        QCOMPARE(tab.currentEditor(), editor);
        QVERIFY(editor->errorLabel()->isVisible());
        // The error label shows the text given to RAISE in the trigger, so the store's own message
        // reaches the user.
        QVERIFY2(editor->errorLabel()->text().contains(QStringLiteral("refused by test")),
                 qPrintable(editor->errorLabel()->text()));
        QCOMPARE(editor->titleField()->text(), QStringLiteral("Typed title"));
        QCOMPARE(editor->promptEditor()->text(), QStringLiteral("Typed prompt"));
        // What the list shows is what the file holds.
        QCOMPARE(titlesOf(m_fixture->root().assistants()),
                 storedTitles(m_fixture->storePath(), QStringLiteral("Assistant")));
        // The refused title must not be listed anywhere.
        QCOMPARE(rowOfTitle(tab, QStringLiteral("Typed title")), -1);

        // Once the file takes writes again, the same editor saves what was typed.
        QVERIFY(runOnFile(m_fixture->storePath(), {QStringLiteral("DROP TRIGGER refuse_INSERT"),
                                                   QStringLiteral("DROP TRIGGER refuse_UPDATE")}));
        editor->saveButton()->click();
        // The spy has kept counting since the refused click, so 1 means only this second save was
        // signalled.
        QCOMPARE(saved.size(), 1);
        QVERIFY(
            storedTitles(m_fixture->storePath(), QStringLiteral("Assistant")).contains(QStringLiteral("Typed title")));
        QCOMPARE(titlesOf(m_fixture->root().assistants()),
                 storedTitles(m_fixture->storePath(), QStringLiteral("Assistant")));
    }

    void closingTheSymbolPickerKeepsWhatWasTyped()
    {
        showTab();
        AssistantEditor* editor = openEditorFor(0);
        QVERIFY(editor);
        editor->titleField()->setText(QStringLiteral("Typed title"));
        editor->promptEditor()->setText(QStringLiteral("Typed prompt"));
        // The picker opens from the symbol button; openPickerDialog returns the one it opened.
        editor->symbolField()->symbolButton()->click();
        SymbolPickerDialog* picker = editor->symbolField()->openPickerDialog();
        QVERIFY(picker);
        picker->reject();
        // Whatever the window system does with the editor meanwhile, a new show keeps the fields.
        editor->hide();
        editor->show();
        QCOMPARE(editor->titleField()->text(), QStringLiteral("Typed title"));
        QCOMPARE(editor->promptEditor()->text(), QStringLiteral("Typed prompt"));

        editor->symbolField()->symbolButton()->click();
        picker = editor->symbolField()->openPickerDialog();
        QTRY_VERIFY(picker);
        // Emitting symbolChosen stands in for picking a symbol in the grid.
        Q_EMIT picker->picker()->symbolChosen(QStringLiteral("bolt.fill"));
        QCOMPARE(editor->symbolField()->symbolName(), QStringLiteral("bolt.fill"));
        QCOMPARE(editor->titleField()->text(), QStringLiteral("Typed title"));
    }

    void theContextMenuOffersEditForOneRowAndDeleteForAny()
    {
        AssistantsTab& tab = showTab();
        QTableView* table = tab.table();
        // Builds the menu at a point, keeps its action texts and deletes it, since makeContextMenu
        // hands the menu to its caller; an empty list means no menu.
        auto actionTexts = [&](const QPoint& pos) {
            QStringList texts;
            if (QMenu* menu = tab.makeContextMenu(pos)) {
                for (QAction* action : menu->actions())
                    texts << action->text();
                delete menu;
            }
            return texts;
        };
        // One row, not selected.
        QCOMPARE(actionTexts(rowCentre(table, 4)), (QStringList{QStringLiteral("Edit"), QStringLiteral("Delete")}));
        // A click inside a selection of three acts on all three.
        table->selectionModel()->select(QItemSelection(table->model()->index(0, 0), table->model()->index(2, 1)),
                                        QItemSelectionModel::ClearAndSelect);
        // The selection covers rows 0 to 2 in both columns, and row 1 lies inside it, so the menu
        // acts on three rows and Edit is not offered.
        QCOMPARE(actionTexts(rowCentre(table, 1)), QStringList{QStringLiteral("Delete")});
        // Outside the selection it acts on the clicked row alone.
        QCOMPARE(actionTexts(rowCentre(table, 5)), (QStringList{QStringLiteral("Edit"), QStringLiteral("Delete")}));
        // No row: no menu.
        table->setFixedHeight(2000);
        QCOMPARE(actionTexts(QPoint(5, table->viewport()->height() - 5)), QStringList());

        // "Delete" in the menu of the selection deletes the three rows.
        const QStringList doomed{*tab.assistantAt(0)->title(), *tab.assistantAt(1)->title(),
                                 *tab.assistantAt(2)->title()};
        QMenu* menu = tab.makeContextMenu(rowCentre(table, 1));
        // The last action is Delete, as the lists above show.
        menu->actions().constLast()->trigger();
        delete menu;
        const QStringList stored = storedTitles(m_fixture->storePath(), QStringLiteral("Assistant"));
        for (const QString& title : doomed)
            QVERIFY(!stored.contains(title));
        // The listed titles must equal the stored ones after the delete.
        QCOMPARE(titlesOf(m_fixture->root().assistants()), stored);
    }

    void theBarEditsOneRowAndDeletesTheSelection()
    {
        AssistantsTab& tab = showTab();
        QTableView* table = tab.table();
        // The row count before removing anything, used for the count - 2 checks.
        const auto count = m_fixture->root().assistants().size();

        // Nothing selected: neither button does anything.
        tab.editButton()->click();
        QVERIFY(!tab.currentEditor());
        tab.removeButton()->click();
        QCOMPARE(m_fixture->root().assistants().size(), count);

        // Two rows are selected: Edit picks one of them, and either is accepted, while Remove
        // deletes both.
        table->selectionModel()->select(QItemSelection(table->model()->index(3, 0), table->model()->index(4, 1)),
                                        QItemSelectionModel::ClearAndSelect);
        tab.editButton()->click();
        auto* editor = qobject_cast<AssistantEditor*>(tab.currentEditor());
        QVERIFY(editor);
        QVERIFY(editor->mode().object() == tab.assistantAt(3) || editor->mode().object() == tab.assistantAt(4));
        editor->reject();
        QTRY_VERIFY(!tab.currentEditor());

        // Row 2 lies outside the selection, so it must survive the delete and the restart.
        const std::optional<QUuid> kept = tab.assistantAt(2)->identifier();
        tab.removeButton()->click();
        QCOMPARE(m_fixture->root().assistants().size(), count - 2);
        // The file must lose the same two rows as the model.
        QCOMPARE(storedRows(m_fixture->storePath(), QStringLiteral("Assistant")).size(), count - 2);
        m_tab.reset();
        m_fixture->restart();
        QCOMPARE(m_fixture->root().assistants().size(), count - 2);
        QVERIFY(assistantWithIdentifier(m_fixture->root(), kept));
    }

    // A delete the store refuses must show an alert with the store's message, keep every row in
    // both the root and the tab, and close on Dismiss.
    void aRefusedDeleteIsShownAndTheListFollowsTheFile()
    {
        AssistantsTab& tab = showTab();
        QVERIFY(m_fixture->refuseWrites(QStringLiteral("Assistant")));
        const auto count = m_fixture->root().assistants().size();
        tab.table()->selectRow(0);
        tab.removeButton()->click();

        // storeErrorAlert returns only a visible box, so finding one proves the alert is on
        // screen.
        QMessageBox* alert = storeErrorAlert(&tab);
        QVERIFY(alert);
        QCOMPARE(alert->windowTitle(), QStringLiteral("Error"));
        QVERIFY2(alert->text().contains(QStringLiteral("refused by test")), qPrintable(alert->text()));
        QCOMPARE(alert->buttons().size(), 1);
        QCOMPARE(alert->buttons().first()->text(), QStringLiteral("Dismiss"));
        QCOMPARE(m_fixture->root().assistants().size(), count);
        QCOMPARE(tab.listModel()->rowCount(), int(count));
        QCOMPARE(titlesOf(m_fixture->root().assistants()),
                 storedTitles(m_fixture->storePath(), QStringLiteral("Assistant")));
        alert->buttons().first()->click();
        // QTRY because the alert may hide after the click returns.
        QTRY_VERIFY(!storeErrorAlert(&tab));
    }
};

// Creates the application object and runs every private slot above, with init and cleanup around
// each test function and each data row.
QTEST_MAIN(AssistantsTest)
#include "tst_assistants.moc"
