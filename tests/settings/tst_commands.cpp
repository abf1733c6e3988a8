/*
 * Qt Test suite for the commands settings tab and its command editor. init builds a fresh
 * SettingsFixture with OpenAI enabled for every test. Each test either shows a CommandsTab over
 * the fixture's root view model and recorded shortcuts and opens editors through the tab's
 * buttons, or constructs a CommandEditor directly. It then drives the widgets and checks three
 * things: the on-screen state, the row written to the store's Command table, and what a restart
 * reads back. Tests that refuse writes through the fixture expect an alert or an error label, with
 * memory and file left unchanged.
 */
#include "app/modelreferences.h"
#include "providers/quickcommand.h"
#include "settings/commandeditor.h"
#include "settings/commandstab.h"
#include "settings/prompteditor.h"
#include "settings/shortcutrecorder.h"
#include "settings/symbolpicker.h"
#include "settingstestsupport.h"
#include "themes/symbols.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QTableView>
#include <QToolButton>

namespace {

// Linear search over the root's commands, comparing optional identifiers, so a nullopt argument
// finds a command that has no identifier; returns nullptr when nothing matches.
Command* commandWithIdentifier(const RootViewModel& root, const std::optional<QUuid>& identifier)
{
    for (Command* command : root.commands()) {
        if (command->identifier() == identifier)
            return command;
    }
    return nullptr;
}

// The text is parsed with QUuid::fromString and always wrapped in an engaged optional, so
// unparsable text becomes a null QUuid and can never match a command without an identifier.
Command* commandWithIdentifier(const RootViewModel& root, const QString& identifier)
{
    return commandWithIdentifier(root, std::optional<QUuid>(QUuid::fromString(identifier)));
}

// Reads the row straight from the store file on disk by its identifier column, so callers see what
// was written rather than the in-memory model.
QVariantMap storedCommand(const SettingsFixture& fixture, const QString& identifier)
{
    return storedRow(fixture.storePath(), QStringLiteral("Command"), QStringLiteral("identifier"), identifier);
}

// The single combination, Ctrl+Shift+K, that every shortcut test presses and then expects to find
// stored.
const QKeySequence recorded(QKeyCombination(Qt::ControlModifier | Qt::ShiftModifier, Qt::Key_K));

// Presses the combination into the recorder the way a user does: click, then the keys.
bool record(ShortcutRecorder* recorder)
{
    // A missing recorder yields false, so QVERIFY(record(...)) fails cleanly instead of
    // dereferencing null.
    if (!recorder)
        return false;
    auto* field = recorder->findChild<QLineEdit*>(QStringLiteral("shortcutField"));
    // The window is activated and recording started before the key click, so the recorder is
    // listening when the keys arrive in its field.
    recorder->window()->activateWindow();
    recorder->startRecording();
    QTest::keyClick(field, Qt::Key_K, Qt::ControlModifier | Qt::ShiftModifier);
    // QTest's last release still carries Shift, which the application then takes as held (and a
    // later selectRow() as Shift+click): let go of it.
    QTest::keyRelease(field, Qt::Key_Shift);
    // Succeeds only when the combination was captured and no modifier is left reported as held for
    // later steps.
    return recorder->shortcut() == recorded && QApplication::keyboardModifiers() == Qt::NoModifier;
}

} // namespace

// Test class whose slots run against a fixture rebuilt in init. Any tab a test shows is destroyed
// before the fixture, in cleanup and in restart.
class CommandsTest : public QObject
{
    Q_OBJECT

private:
    // Recreated for every test in init; owns the store file, the root view model and the recorded
    // shortcuts.
    std::unique_ptr<SettingsFixture> m_fixture;
    // Null until a test calls showTab; some tests use a standalone CommandEditor instead.
    std::unique_ptr<CommandsTab> m_tab;

    // Replaces any earlier tab with a new one built on the fixture's root and shortcuts, gives it
    // a fixed size, and waits until it is exposed. qFatal stops the whole run because clicks on an
    // unexposed tab would test nothing.
    CommandsTab& showTab()
    {
        m_tab = std::make_unique<CommandsTab>(m_fixture->root(), *m_fixture->shortcuts);
        m_tab->resize(600, 500);
        m_tab->show();
        if (!QTest::qWaitForWindowExposed(m_tab.get()))
            qFatal("the tab did not show");
        return *m_tab;
    }

    // Selects the row, then presses Edit. The qobject_cast returns nullptr when no editor opened
    // or the open one is not a CommandEditor, which the callers' QVERIFY catches.
    CommandEditor* openEditorFor(int row)
    {
        m_tab->table()->selectRow(row);
        m_tab->editButton()->click();
        return qobject_cast<CommandEditor*>(m_tab->currentEditor());
    }

    // Same as openEditorFor but through the Add button, so the editor is in create-new mode.
    CommandEditor* openNewEditor()
    {
        m_tab->addButton()->click();
        return qobject_cast<CommandEditor*>(m_tab->currentEditor());
    }

    // Sets only the title and the prompt, the two fields the first test shows Save depends on.
    static void fill(CommandEditor* editor, const QString& title, const QString& prompt)
    {
        editor->titleField()->setText(title);
        editor->promptEditor()->setText(prompt);
    }

    // The tab was built on the fixture's root and shortcuts, so it is dropped before the fixture
    // restarts and re-reads the store.
    void restart()
    {
        m_tab.reset();
        m_fixture->restart();
    }

private Q_SLOTS:
    void init()
    {
        m_fixture = std::make_unique<SettingsFixture>();
        // Every test starts with the OpenAI provider enabled so that models exist to pick from.
        QVERIFY(m_fixture->enableOpenAI());
    }
    void cleanup()
    {
        // Tab first, fixture second: the tab was built on objects the fixture owns.
        m_tab.reset();
        m_fixture.reset();
    }

    void aNewCommandStartsEmptyOnTheDefaultModel()
    {
        showTab();
        CommandEditor* editor = openNewEditor();
        QVERIFY(editor);
        QCOMPARE(editor->windowModality(), Qt::WindowModal);
        QVERIFY(SymbolTable::shared().names().contains(editor->symbolField()->symbolName()));
        QCOMPARE(editor->titleField()->text(), QString());
        QCOMPARE(editor->promptEditor()->text(), QString());
        QCOMPARE(editor->creativityLabel()->text(), QStringLiteral("Creativity\n(0.7)"));
        // Creativity 0.7 shows as slider value 14; the pairs asserted in this file (14 for 0.7, 18
        // for 0.9, 4 for 0.2) all agree with creativity being the slider value divided by 20.
        QCOMPARE(editor->creativitySlider()->value(), 14);
        QVERIFY(editor->automaticToggle()->isChecked());
        QVERIFY(!editor->modelPicker()->isEnabled());
        QCOMPARE(editor->modelPicker()->currentData().toString(), m_fixture->root().selectedModel());
        QVERIFY(!editor->pasteInlineToggle()->isChecked());
        QVERIFY(editor->shortcutRecorder());
        // The recorder stores under the editor's identifier, which is also the command's
        // identifier once saved.
        QCOMPARE(editor->shortcutRecorder()->name(), editor->identifier());
        QVERIFY(!editor->saveButton()->isEnabled());
        // A title of only whitespace keeps Save disabled even with a prompt, while " T " enables
        // it, so the title is judged after trimming.
        editor->titleField()->setText(QStringLiteral(" \n "));
        editor->promptEditor()->setText(QStringLiteral("Prompt"));
        QVERIFY(!editor->saveButton()->isEnabled());
        editor->titleField()->setText(QStringLiteral(" T "));
        QVERIFY(editor->saveButton()->isEnabled());
    }

    void aSavedNewCommandIsStoredWithItsShortcutAndReadBackAfterARestart()
    {
        CommandsTab& tab = showTab();
        CommandEditor* editor = openNewEditor();
        QVERIFY(editor);
        const QString identifier = editor->identifier();
        QVERIFY(record(editor->shortcutRecorder()));
        // The shortcut is stored as soon as it is recorded, before the command itself exists.
        QCOMPARE(m_fixture->shortcuts->shortcut(identifier), recorded);

        // The shell registers a command's shortcut once the command is in the list: by then the
        // combination must be there under the command's identifier.
        std::optional<QKeySequence> shortcutWhenListed;
        // Captures the shortcut at the moment the new command first appears in the root's list,
        // which the comment above requires to be already set.
        connect(&m_fixture->root(), &RootViewModel::commandsChanged, this, [&] {
            if (commandWithIdentifier(m_fixture->root(), identifier))
                shortcutWhenListed = m_fixture->shortcuts->shortcut(identifier);
        });
        QSignalSpy saved(editor, &CommandEditor::saved);
        editor->symbolField()->setSymbolName(QStringLiteral("bolt.fill"));
        fill(editor, QStringLiteral(" Summarise "), QStringLiteral("Summarise {selection}"));
        editor->saveButton()->click();
        QCOMPARE(saved.size(), 1);
        // Polls until the tab no longer reports an open editor after the save.
        QTRY_VERIFY(!tab.currentEditor());
        QCOMPARE(shortcutWhenListed, recorded);

        const QVariantMap row = storedCommand(*m_fixture, identifier);
        // The title is stored with its spaces, although Save judged it after trimming.
        QCOMPARE(row.value(QStringLiteral("title")).toString(), QStringLiteral(" Summarise "));
        QCOMPARE(row.value(QStringLiteral("command")).toString(), QStringLiteral("Summarise {selection}"));
        QCOMPARE(row.value(QStringLiteral("icon")).toString(), QStringLiteral("bolt.fill"));
        QVERIFY(row.value(QStringLiteral("model")).isNull()); // "Automatic": follows the default model
        QCOMPARE(row.value(QStringLiteral("creativity")).toDouble(), 0.7);
        QCOMPARE(row.value(QStringLiteral("show")).toInt(), 1);
        // A command saved from the editor gets userOrder 0.
        QCOMPARE(row.value(QStringLiteral("userOrder")).toInt(), 0);
        QCOMPARE(row.value(QStringLiteral("pasteInline")).toInt(), 0);

        // After the restart both the command and its shortcut must come back from the store.
        restart();
        QVERIFY(commandWithIdentifier(m_fixture->root(), identifier));
        QCOMPARE(m_fixture->shortcuts->shortcut(identifier), recorded);
    }

    // Each row names the control to change, the store column it lands in, and the value expected
    // there. An invalid QVariant means the column must be NULL.
    void eachControlIsStoredAndReadBackAfterARestart_data()
    {
        QTest::addColumn<QString>("control");
        QTest::addColumn<QString>("column");
        QTest::addColumn<QVariant>("stored");
        QTest::newRow("icon") << QStringLiteral("icon") << QStringLiteral("icon") << QVariant(QStringLiteral("star"));
        QTest::newRow("title") << QStringLiteral("title") << QStringLiteral("title")
                               << QVariant(QStringLiteral("  Spaced  "));
        QTest::newRow("prompt") << QStringLiteral("prompt") << QStringLiteral("command")
                                << QVariant(QStringLiteral("Fix {selection}\n\u00e9"));
        QTest::newRow("model picker") << QStringLiteral("model") << QStringLiteral("model")
                                      << QVariant(QStringLiteral("openai::gpt-4-32k"));
        // Switching Automatic back on must clear the command's own model to NULL.
        QTest::newRow("automatic back on") << QStringLiteral("automatic") << QStringLiteral("model") << QVariant();
        QTest::newRow("creativity") << QStringLiteral("creativity") << QStringLiteral("creativity") << QVariant(0.9);
        QTest::newRow("paste inline") << QStringLiteral("pasteInline") << QStringLiteral("pasteInline") << QVariant(1);
        QTest::newRow("show box") << QStringLiteral("show") << QStringLiteral("show") << QVariant(0);
    }

    void eachControlIsStoredAndReadBackAfterARestart()
    {
        QFETCH(QString, control);
        QFETCH(QString, column);
        QFETCH(QVariant, stored);
        // Every row edits the fixture's third command.
        Command* command = m_fixture->root().commands().at(2);
        const QString identifier = *uuidText(command->identifier());
        // For the Automatic row the command first gets a model of its own and is saved, so the
        // editor opens with Automatic off; save() returning nothing counts as success here.
        if (control == QLatin1String("automatic")) {
            command->setModel(QStringLiteral("openai::gpt-4"));
            QVERIFY(!m_fixture->root().dataController().save());
        }
        CommandsTab& tab = showTab();
        const int row = tab.listModel()->rowOf(command);

        // The show flag is changed through the check box in column 0 of the table, not through the
        // editor. Unchecking removes the command from visibleCommands but keeps it in commands.
        if (control == QLatin1String("show")) {
            const QModelIndex box = tab.table()->model()->index(row, 0);
            QVERIFY(tab.table()->model()->setData(box, Qt::Unchecked, Qt::CheckStateRole));
            QVERIFY(!m_fixture->root().visibleCommands().contains(command));
            QVERIFY(m_fixture->root().commands().contains(command));
        } else {
            CommandEditor* editor = openEditorFor(row);
            QVERIFY(editor);
            QCOMPARE(editor->mode().object(), command);
            if (control == QLatin1String("icon")) {
                editor->symbolField()->setSymbolName(stored.toString());
            } else if (control == QLatin1String("title")) {
                editor->titleField()->setText(stored.toString());
            } else if (control == QLatin1String("prompt")) {
                editor->promptEditor()->setText(stored.toString());
            } else if (control == QLatin1String("model")) {
                editor->automaticToggle()->setChecked(false);
                QVERIFY(editor->modelPicker()->isEnabled());
                // The picker item carrying the model name must exist and be labelled by
                // modelLabel.
                const int index = editor->modelPicker()->findData(stored);
                QVERIFY(index >= 0);
                QCOMPARE(editor->modelPicker()->itemText(index), modelLabel(stored.toString(), m_fixture->root()));
                editor->modelPicker()->setCurrentIndex(index);
                // QComboBox::setCurrentIndex does not emit activated, so the test emits it to
                // mimic a user's pick.
                Q_EMIT editor->modelPicker()->activated(index);
            } else if (control == QLatin1String("automatic")) {
                QVERIFY(!editor->automaticToggle()->isChecked());
                QCOMPARE(editor->modelPicker()->currentData().toString(), QStringLiteral("openai::gpt-4"));
                editor->automaticToggle()->setChecked(true);
                QVERIFY(!editor->modelPicker()->isEnabled());
            } else if (control == QLatin1String("creativity")) {
                // 18 on the slider gives 0.9, as the label confirms.
                editor->creativitySlider()->setValue(18);
                QCOMPARE(editor->creativityLabel()->text(), QStringLiteral("Creativity\n(0.9)"));
            } else if (control == QLatin1String("pasteInline")) {
                editor->pasteInlineToggle()->setChecked(true);
            }
            editor->saveButton()->click();
            QTRY_VERIFY(!tab.currentEditor());
        }

        // Checks the file first: a valid expected value must match the column, and an invalid one
        // requires NULL.
        const QVariant inFile = storedCommand(*m_fixture, identifier).value(column);
        if (stored.isValid())
            QCOMPARE(inFile, stored);
        else
            QVERIFY(inFile.isNull());
        if (control == QLatin1String("model")) {
            // The list names the command's own model after its title.
            QCOMPARE(tab.table()->model()->index(tab.listModel()->rowOf(command), 2).data(CommandsTab::modelSuffixRole),
                     QVariant(QStringLiteral(" /") + modelLabel(stored.toString(), m_fixture->root())));
        }

        restart();
        Command* reread = commandWithIdentifier(m_fixture->root(), identifier);
        QVERIFY(reread);
        // Reads the value back through the command property named like the column. Optional text
        // properties are compared by presence and text, creativity as a double, and the rest as
        // integers.
        const QVariant value = reread->property(column.toLatin1());
        if (value.metaType() == QMetaType::fromType<std::optional<QString>>()) {
            const auto text = value.value<std::optional<QString>>();
            QCOMPARE(text.has_value(), stored.isValid());
            if (text)
                QCOMPARE(*text, stored.toString());
        } else if (column == QLatin1String("creativity")) {
            QCOMPARE(value.toDouble(), stored.toDouble());
        } else {
            QCOMPARE(value.toInt(), stored.toInt());
        }
    }

    void everySaveMovesTheCommandToTheTopGroup()
    {
        QuickCommand typed(std::nullopt, QStringLiteral("A typed prompt"), std::nullopt);
        // A command saved from typed text starts with userOrder -1 and sorts after every other
        // command.
        Command* quick = m_fixture->root().saveQuickCommand(typed);
        QVERIFY(quick);
        QCOMPARE(quick->userOrder(), -1);
        QCOMPARE(m_fixture->root().commands().last(), quick);
        CommandsTab& tab = showTab();
        CommandEditor* editor = openEditorFor(tab.listModel()->rowOf(quick));
        QVERIFY(editor);
        // A plain save without any change is enough to set userOrder to 0, both in memory and in
        // the file.
        QVERIFY(editor->save());
        QCOMPARE(quick->userOrder(), 0);
        QCOMPARE(storedCommand(*m_fixture, *uuidText(quick->identifier())).value(QStringLiteral("userOrder")).toInt(),
                 0);
        // Among the others by its title now, no longer after all of them.
        QVERIFY(m_fixture->root().commands().indexOf(quick) < m_fixture->root().commands().size() - 1);
    }

    // Each row gives the model the editor must pick when Automatic is turned off, from the edited
    // command's stored model, the default model, hidden models, and whether OpenAI is enabled.
    void turningAutomaticOffPicksAModelThatCanBePicked_data()
    {
        QTest::addColumn<bool>("isNew");
        QTest::addColumn<QString>("storedModel");   // of the edited command; "-" for none
        QTest::addColumn<QString>("selectedModel"); // the default model
        QTest::addColumn<QStringList>("hidden");
        QTest::addColumn<bool>("openAIEnabled");
        QTest::addColumn<QString>("expected"); // empty: none
        const QString gpt4 = QStringLiteral("openai::gpt-4");
        const QString first = QStringLiteral("openai::gpt-3.5-turbo"); // first in plain text order
        QTest::newRow("new, default model pickable")
            << true << QStringLiteral("-") << gpt4 << QStringList{} << true << gpt4;
        // If the default model is hidden, the pick falls to the first model in plain text order.
        QTest::newRow("new, default model hidden")
            << true << QStringLiteral("-") << gpt4 << QStringList{gpt4} << true << first;
        // A default named without its provider prefix finds no model, so the first is picked.
        QTest::newRow("new, bare default name")
            << true << QStringLiteral("-") << QStringLiteral("gpt-3.5-turbo") << QStringList{} << true << first;
        // With the only provider disabled there is nothing to pick, so the model stays empty.
        QTest::newRow("new, no model at all")
            << true << QStringLiteral("-") << gpt4 << QStringList{} << false << QString();
        QTest::newRow("edit, own model") << false << QStringLiteral("openai::gpt-4-32k") << gpt4 << QStringList{}
                                         << true << QStringLiteral("openai::gpt-4-32k");
        // A stored empty string counts as no model, so the default is picked as for none.
        QTest::newRow("edit, empty model") << false << QString() << gpt4 << QStringList{} << true << gpt4;
        QTest::newRow("edit, no model") << false << QStringLiteral("-") << gpt4 << QStringList{} << true << gpt4;
    }

    void turningAutomaticOffPicksAModelThatCanBePicked()
    {
        QFETCH(bool, isNew);
        QFETCH(QString, storedModel);
        QFETCH(QString, selectedModel);
        QFETCH(QStringList, hidden);
        QFETCH(bool, openAIEnabled);
        QFETCH(QString, expected);
        RootViewModel& root = m_fixture->root();
        root.setSelectedModel(selectedModel);
        root.setHiddenModels(hidden);
        if (!openAIEnabled) {
            AIProviderConfiguration off = root.providerConfiguration(QStringLiteral("openai"));
            off.isEnabled = false;
            root.setProviderConfiguration(QStringLiteral("openai"), off);
            // Polls until disabling the provider has emptied the list of visible models.
            QTRY_VERIFY(root.visibleModels().isEmpty());
        }
        Command* command = root.commands().first();
        // "-" in the data stands for no model at all (nullopt), as opposed to an empty string.
        command->setModel(storedModel == QLatin1String("-") ? std::nullopt : std::optional<QString>(storedModel));
        QVERIFY(!root.dataController().save());

        // Built directly, without the tab, in create-new or edit mode as the row asks.
        CommandEditor editor(root, *m_fixture->shortcuts,
                             isNew ? CommandEditor::Mode::createNew() : CommandEditor::Mode::edit(command));
        // "Automatic" shows exactly when the command has no model of its own.
        const bool ownModel = !isNew && storedModel != QLatin1String("-") && !storedModel.isEmpty();
        QCOMPARE(editor.automaticToggle()->isChecked(), !ownModel);
        // A command with its own model opens with Automatic off, so the test turns Automatic on
        // (which empties model()) before turning it off to trigger the pick.
        if (ownModel) {
            editor.automaticToggle()->setChecked(true);
            QVERIFY(!editor.model());
        }
        editor.automaticToggle()->setChecked(false);
        // The editor's model, its presence, and the picker's current data must all agree with the
        // expected pick.
        QCOMPARE(editor.model().value_or(QString()), expected);
        QCOMPARE(editor.model().has_value(), !expected.isEmpty());
        QCOMPARE(editor.modelPicker()->currentData().toString(), expected);

        fill(&editor, QStringLiteral("T"), QStringLiteral("P"));
        QVERIFY(editor.save());
        const QVariant stored = storedCommand(*m_fixture, editor.identifier()).value(QStringLiteral("model"));
        // No pick must be stored as NULL; a pick must be stored as its full name.
        QCOMPARE(stored.isNull(), expected.isEmpty());
        if (!expected.isEmpty())
            QCOMPARE(stored.toString(), expected);
    }

    // The shortcut row is read from left to right: the recorder, then the check box beside it.
    void tabReachesTheRecorderBeforeTheCheckBoxBesideIt()
    {
        Command* command = m_fixture->root().commands().first();
        CommandEditor editor(m_fixture->root(), *m_fixture->shortcuts, CommandEditor::Mode::edit(command));
        editor.show();
        QVERIFY(QTest::qWaitForWindowActive(&editor));
        auto* field = editor.findChild<QLineEdit*>(QStringLiteral("shortcutField"));
        QCheckBox* pasteInline = nullptr;
        // The check box is found by the start of its text, because it has no object name to look
        // it up by.
        for (QCheckBox* box : editor.findChildren<QCheckBox*>()) {
            if (box->text().startsWith(QStringLiteral("Paste inline")))
                pasteInline = box;
        }
        QVERIFY(field && pasteInline);
        field->setFocus(Qt::TabFocusReason);
        // Polls because focus may be applied only after the event loop runs.
        QTRY_COMPARE(QApplication::focusWidget(), field);
        QTest::keyClick(field, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), pasteInline);
        // Backtab must return along the same path in reverse.
        QTest::keyClick(pasteInline, Qt::Key_Backtab);
        QCOMPARE(QApplication::focusWidget(), field);
    }

    void anUntouchedEmptyModelIsKept()
    {
        Command* command = m_fixture->root().commands().first();
        // An empty string, unlike no model, is a value the store keeps as such.
        command->setModel(QStringLiteral(""));
        QVERIFY(!m_fixture->root().dataController().save());
        CommandEditor editor(m_fixture->root(), *m_fixture->shortcuts, CommandEditor::Mode::edit(command));
        // The empty model opens with Automatic on, and saving without touching it stores an empty
        // string rather than NULL.
        QVERIFY(editor.automaticToggle()->isChecked());
        QVERIFY(editor.save());
        const QVariant stored = storedCommand(*m_fixture, editor.identifier()).value(QStringLiteral("model"));
        QVERIFY(!stored.isNull());
        QCOMPARE(stored.toString(), QString());
    }

    // Four ways an unsaved new editor can go away: Cancel, Escape, closing its window, and
    // destroying the tab that holds it.
    void aNewCommandClosedUnsavedLeavesNoShortcut_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("Cancel") << QStringLiteral("cancel");
        QTest::newRow("Escape") << QStringLiteral("escape");
        QTest::newRow("its window closed") << QStringLiteral("close");
        QTest::newRow("gone with its parent") << QStringLiteral("destroyed");
    }

    void aNewCommandClosedUnsavedLeavesNoShortcut()
    {
        QFETCH(QString, how);
        CommandsTab& tab = showTab();
        // Count taken before, to show afterwards that no command was added.
        const auto commands = m_fixture->root().commands().size();
        CommandEditor* editor = openNewEditor();
        QVERIFY(editor);
        const QString identifier = editor->identifier();
        // The shortcut is recorded first, so there is a stored entry that closing must remove.
        QVERIFY(record(editor->shortcutRecorder()));
        fill(editor, QStringLiteral("Never saved"), QStringLiteral("P"));

        if (how == QLatin1String("cancel"))
            editor->cancelButton()->click();
        else if (how == QLatin1String("escape"))
            QTest::keyClick(editor, Qt::Key_Escape);
        else if (how == QLatin1String("close"))
            editor->close();
        else
            m_tab.reset();
        // Only checked while the tab still exists, since the reference is invalid once m_tab was
        // reset.
        if (m_tab)
            QTRY_VERIFY(!tab.currentEditor());

        QVERIFY(!m_fixture->shortcuts->shortcut(identifier));
        // Besides the shortcut itself, the settings key derived from the identifier must be gone
        // from the core defaults.
        QVERIFY(!m_fixture->core->defaults.contains(RecordedShortcuts::settingsKey(identifier)));
        QCOMPARE(m_fixture->root().commands().size(), commands);
        restart();
        // After a restart no recorded shortcut names remain at all.
        QVERIFY(m_fixture->shortcuts->names().isEmpty());
    }

    void anEditedCommandsShortcutIsRecordedUnderItsIdentifierAtOnce()
    {
        showTab();
        CommandEditor* editor = openEditorFor(1);
        QVERIFY(editor);
        const QString identifier = *uuidText(editor->mode().object()->identifier());
        QCOMPARE(editor->identifier(), identifier);
        QSignalSpy changed(m_fixture->shortcuts.get(), &RecordedShortcuts::shortcutChanged);
        // Recording on an existing command emits shortcutChanged exactly once, with the command's
        // identifier as its first argument.
        QVERIFY(record(editor->shortcutRecorder()));
        QCOMPARE(changed.size(), 1);
        QCOMPARE(changed.at(0).at(0).toString(), identifier);
        // The recorder stores at once; Cancel concerns the other fields only.
        editor->cancelButton()->click();
        // The shortcut survives both Cancel and the restart.
        restart();
        QCOMPARE(m_fixture->shortcuts->shortcut(identifier), recorded);
    }

    void deletingACommandRemovesItsShortcut()
    {
        CommandsTab& tab = showTab();
        Command* doomed = tab.commandAt(0);
        Command* kept = tab.commandAt(1);
        const QString doomedName = *uuidText(doomed->identifier());
        const QString keptName = *uuidText(kept->identifier());
        // Both commands get shortcuts, so the test can show that deleting removes only the deleted
        // one's.
        QVERIFY(m_fixture->shortcuts->setShortcut(doomedName, QKeySequence(QStringLiteral("Ctrl+Alt+1"))));
        QVERIFY(m_fixture->shortcuts->setShortcut(keptName, QKeySequence(QStringLiteral("Ctrl+Alt+2"))));

        tab.table()->selectRow(0);
        tab.removeButton()->click();
        QVERIFY(!commandWithIdentifier(m_fixture->root(), doomedName));
        QVERIFY(!m_fixture->shortcuts->shortcut(doomedName));
        QVERIFY(m_fixture->shortcuts->shortcut(keptName));

        // Through the context menu, the same.
        QMenu* menu = tab.makeContextMenu(
            tab.table()->visualRect(tab.table()->model()->index(tab.listModel()->rowOf(kept), 2)).center());
        QVERIFY(menu);
        // The test takes the menu's last action to be the delete; the test deletes the menu
        // itself.
        menu->actions().constLast()->trigger();
        delete menu;
        QVERIFY(!m_fixture->shortcuts->shortcut(keptName));

        restart();
        // Both commands' shortcuts are gone from the store after the restart.
        QCOMPARE(m_fixture->shortcuts->names(), QStringList());
    }

    void aRefusedDeleteKeepsTheCommandAndItsShortcut()
    {
        CommandsTab& tab = showTab();
        const QString name = *uuidText(tab.commandAt(0)->identifier());
        QVERIFY(m_fixture->shortcuts->setShortcut(name, QKeySequence(QStringLiteral("Ctrl+Alt+1"))));
        // From here writes to the Command table fail, so the delete must be refused.
        QVERIFY(m_fixture->refuseWrites(QStringLiteral("Command")));
        tab.table()->selectRow(0);
        tab.removeButton()->click();
        QVERIFY(storeErrorAlert(&tab));
        QVERIFY(commandWithIdentifier(m_fixture->root(), name));
        QVERIFY(m_fixture->shortcuts->shortcut(name));
        // The titles in memory still match the titles in the file, so the refused delete left both
        // unchanged.
        QCOMPARE(titlesOf(m_fixture->root().commands()),
                 storedTitles(m_fixture->storePath(), QStringLiteral("Command")));
    }

    void aRefusedShowChangeIsShownAndTheRowShowsTheFile()
    {
        CommandsTab& tab = showTab();
        QVERIFY(m_fixture->refuseWrites(QStringLiteral("Command")));
        Command* command = tab.commandAt(0);
        // Unchecking the show box while writes are refused must raise an alert whose text carries
        // the store's error.
        tab.table()->model()->setData(tab.table()->model()->index(0, 0), Qt::Unchecked, Qt::CheckStateRole);
        QMessageBox* alert = storeErrorAlert(&tab);
        QVERIFY(alert);
        QVERIFY(alert->text().contains(QStringLiteral("refused by test")));
        QVERIFY(command->show());
        QVERIFY(m_fixture->root().visibleCommands().contains(command));
        // The command stays shown, and the row's check box reads Checked again, matching the file.
        QCOMPARE(tab.table()->model()->index(0, 0).data(Qt::CheckStateRole).value<Qt::CheckState>(), Qt::Checked);
    }

    void aRefusedSaveKeepsTheEditorOpenWithWhatWasTyped_data()
    {
        QTest::addColumn<bool>("isNew");
        QTest::newRow("new") << true;
        QTest::newRow("edit") << false;
    }

    void aRefusedSaveKeepsTheEditorOpenWithWhatWasTyped()
    {
        QFETCH(bool, isNew);
        CommandsTab& tab = showTab();
        // Edit mode uses the fourth row.
        CommandEditor* editor = isNew ? openNewEditor() : openEditorFor(3);
        QVERIFY(editor);
        const QString identifier = editor->identifier();
        QVERIFY(record(editor->shortcutRecorder()));
        const QList<QVariantMap> before = storedRows(m_fixture->storePath(), QStringLiteral("Command"));
        QVERIFY(m_fixture->refuseWrites(QStringLiteral("Command")));
        QSignalSpy saved(editor, &CommandEditor::saved);
        fill(editor, QStringLiteral("Typed title"), QStringLiteral("Typed {selection}"));
        editor->automaticToggle()->setChecked(false);
        // 4 on the slider is creativity 0.2, checked after the failed save.
        editor->creativitySlider()->setValue(4);
        editor->pasteInlineToggle()->setChecked(true);

        editor->saveButton()->click();
        // A refused save emits no saved signal, leaves the editor open as the tab's current
        // editor, and shows the store error in its label.
        QCOMPARE(saved.size(), 0);
        QVERIFY(editor->isVisible());
        QCOMPARE(tab.currentEditor(), editor);
        QVERIFY2(editor->errorLabel()->isVisible() &&
                     editor->errorLabel()->text().contains(QStringLiteral("refused by test")),
                 qPrintable(editor->errorLabel()->text()));
        QCOMPARE(editor->titleField()->text(), QStringLiteral("Typed title"));
        QCOMPARE(editor->promptEditor()->text(), QStringLiteral("Typed {selection}"));
        QVERIFY(!editor->automaticToggle()->isChecked());
        QCOMPARE(editor->creativity(), 0.2);
        QVERIFY(editor->pasteInlineToggle()->isChecked());
        // Nothing in the file changed, and the list still has as many rows as the file.
        QCOMPARE(storedRows(m_fixture->storePath(), QStringLiteral("Command")), before);
        QCOMPARE(titlesOf(m_fixture->root().commands()),
                 storedTitles(m_fixture->storePath(), QStringLiteral("Command")));
        QCOMPARE(tab.listModel()->rowCount(), int(before.size()));
        // The user may still save: the shortcut waits for the command.
        QCOMPARE(m_fixture->shortcuts->shortcut(identifier), recorded);

        // Dropping these two triggers lets writes through again, so the same editor can save a
        // second time.
        QVERIFY(runOnFile(m_fixture->storePath(), {QStringLiteral("DROP TRIGGER refuse_INSERT"),
                                                   QStringLiteral("DROP TRIGGER refuse_UPDATE")}));
        editor->saveButton()->click();
        QCOMPARE(saved.size(), 1);
        QTRY_VERIFY(!tab.currentEditor());
        const QVariantMap row = storedCommand(*m_fixture, identifier);
        QCOMPARE(row.value(QStringLiteral("title")).toString(), QStringLiteral("Typed title"));
        QCOMPARE(row.value(QStringLiteral("creativity")).toDouble(), 0.2);
        QCOMPARE(m_fixture->shortcuts->shortcut(identifier), recorded);
        // A new command adds one row to the file; an edit adds none.
        QCOMPARE(storedRows(m_fixture->storePath(), QStringLiteral("Command")).size(), before.size() + (isNew ? 1 : 0));
    }

    void closingTheSymbolPickerKeepsWhatWasTyped()
    {
        showTab();
        CommandEditor* editor = openNewEditor();
        QVERIFY(editor);
        fill(editor, QStringLiteral("Typed title"), QStringLiteral("Typed prompt"));
        editor->automaticToggle()->setChecked(false);
        const std::optional<QString> model = editor->model();
        const QString icon = editor->symbolField()->symbolName();
        editor->symbolField()->symbolButton()->click();
        // Clicking the symbol button opens a picker dialog, which is then rejected as a user
        // closing it would.
        QVERIFY(editor->symbolField()->openPickerDialog());
        editor->symbolField()->openPickerDialog()->reject();
        // Hiding and showing the editor again must not reset any field.
        editor->hide();
        editor->show();
        QCOMPARE(editor->titleField()->text(), QStringLiteral("Typed title"));
        QCOMPARE(editor->promptEditor()->text(), QStringLiteral("Typed prompt"));
        QCOMPARE(editor->symbolField()->symbolName(), icon);
        QVERIFY(!editor->automaticToggle()->isChecked());
        // The model picked when Automatic went off is still the editor's model.
        QCOMPARE(editor->model(), model);
    }

    void theTitleColumnNamesACommandsOwnModel()
    {
        RootViewModel& root = m_fixture->root();
        // First command gets its own model, the second an empty string, and the third is left as
        // the fixture made it.
        root.commands().at(0)->setModel(QStringLiteral("openai::gpt-4"));
        root.commands().at(1)->setModel(QString());
        QVERIFY(!root.dataController().save());
        CommandsTab& tab = showTab();
        auto suffix = [&](const Command* command) {
            // The suffix is read from column 2 under modelSuffixRole, at the command's current
            // row.
            return tab.table()->model()->index(tab.listModel()->rowOf(command), 2).data(CommandsTab::modelSuffixRole);
        };
        QCOMPARE(suffix(root.commands().at(0)).toString(), QStringLiteral(" /gpt-4"));
        // An empty-string model gives no suffix, just as no model does.
        QCOMPARE(suffix(root.commands().at(1)).toString(), QString());
        QCOMPARE(suffix(root.commands().at(2)).toString(), QString());
        // With two providers enabled the label names the owner too.
        AIProviderConfiguration groq = root.providerConfiguration(QStringLiteral("groq"));
        groq.isEnabled = true;
        // Enabling a second provider changes the suffix from " /gpt-4" to the model label followed
        // by the separator and "OpenAI".
        root.setProviderConfiguration(QStringLiteral("groq"), groq);
        QTRY_COMPARE(suffix(root.commands().at(0)).toString(),
                     QStringLiteral(" /gpt-4") + modelProviderSeparator() + QStringLiteral("OpenAI"));
        // The icon column draws the command's symbol.
        QVERIFY(!tab.table()->model()->index(0, 1).data(Qt::DecorationRole).value<QIcon>().isNull());
    }
};

// QTEST_MAIN creates the application object and runs every private slot of CommandsTest, with init
// and cleanup around each one.
QTEST_MAIN(CommandsTest)
#include "tst_commands.moc"
