/*
 * Tests the model and assistant pickers of the run panels' footers, laid side by side in a window
 * over a real root view model. Each test rebuilds the home, the core fixture, the view model and
 * the window; the pickers belong to the window's layout and go with it. enableOllama adds a second
 * provider with a text model and an image model, and settle delivers posted events so the pickers
 * catch up with changes to the store or the configuration. The model tests cover the list, the
 * labels, Ctrl-key stepping and digit choice, clicked rows and an empty list. The assistant tests
 * cover menu entries, the label's style and truncation, and the add-new editor flow.
 */
#include "app/modelreferences.h"
#include "app/rootviewmodel.h"
#include "app/viewmodel.h"
#include "panels/assistantpickermenu.h"
#include "panels/modelpickermenu.h"
#include "panels/panelstyle.h"
#include "store/entities.h"
#include "support/corefixture.h"
#include "support/shownmenutext.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <memory>

using namespace Qt::StringLiterals;

// The model and assistant pickers of the run panels' footers, over a real central state.
class TestPickers : public QObject
{
    Q_OBJECT
private:
    std::unique_ptr<TemporaryHome> m_home;
    std::unique_ptr<CoreFixture> m_core;
    std::unique_ptr<ViewModel> m_vm;
    std::unique_ptr<QWidget> m_window;
    // Not owned here: the window's layout takes them, so they are deleted when m_window is reset.
    ModelPickerMenu* m_models = nullptr;
    AssistantPickerMenu* m_assistants = nullptr;

    RootViewModel& root() { return *m_core->root; }
    // Three passes of posted events, so that queued updates reach the pickers before they are
    // checked.
    static void settle()
    {
        for (int i = 0; i < 3; ++i)
            QCoreApplication::sendPostedEvents();
    }
    // Ollama enabled beside OpenAI, with a text model and an image model of its own.
    void enableOllama()
    {
        AIProviderConfiguration ollama = root().providerConfiguration(QStringLiteral("ollama"));
        ollama.isEnabled = true;
        ollama.models = {u"ollama::llama3"_s, u"ollama::llava"_s};
        root().setProviderConfiguration(QStringLiteral("ollama"), ollama);
        settle();
    }
    // Sends Ctrl plus the key to the window, not to a picker; the keys test shows the model picker
    // acts on it without holding focus.
    void press(int key) { QTest::keyClick(m_window.get(), Qt::Key(key), Qt::ControlModifier); }

private Q_SLOTS:
    void init()
    {
        m_home = std::make_unique<TemporaryHome>();
        m_core = std::make_unique<CoreFixture>(*m_home);
        // The fixture must come up without an error before anything is built on it.
        QVERIFY(!m_core->error);
        settle();
        m_vm = std::make_unique<ViewModel>(root());
        m_window = std::make_unique<QWidget>();
        auto* layout = new QHBoxLayout(m_window.get());
        m_assistants = new AssistantPickerMenu(root(), *m_vm);
        m_models = new ModelPickerMenu(root(), *m_vm);
        layout->addWidget(m_assistants);
        layout->addWidget(m_models);
        m_window->show();
        // The window is made active so that Ctrl shortcuts reach the pickers.
        QApplication::setActiveWindow(m_window.get());
        QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
    }
    void cleanup()
    {
        // Resetting the window first deletes both pickers before the view model and the root they
        // reference.
        m_window.reset();
        m_vm.reset();
        m_core.reset();
        m_home.reset();
    }

    void listsTheVisibleModelsOnceInTextOrder()
    {
        enableOllama();
        setModelHidden(true, u"openai::gpt-4"_s, root());
        // The expected list is every model minus the hidden one, with duplicates removed, in
        // QStringList's sort order.
        QStringList expected = root().allModels();
        expected.removeAll(u"openai::gpt-4"_s);
        expected.removeDuplicates();
        expected.sort();
        QCOMPARE(m_models->models(), expected);
        QVERIFY(!m_models->models().contains(u"openai::gpt-4"_s));

        // The menu opens with one row per model, a shortcut on the first nine only.
        m_models->menu()->popup(QPoint(0, 0));
        const QList<QAction*> rows = m_models->menu()->actions();
        QCOMPARE(rows.size(), expected.size());
        // More than nine rows are needed so that the tenth row can show it has no shortcut.
        QVERIFY(rows.size() > 9);
        QCOMPARE(rows.at(0)->shortcut(), QKeySequence(u"Ctrl+1"_s));
        QCOMPARE(rows.at(8)->shortcut(), QKeySequence(u"Ctrl+9"_s));
        QVERIFY(rows.at(9)->shortcut().isEmpty());
        m_models->menu()->hide();
    }

    void labelsNameTheOwnerOnceTwoProvidersAreEnabled_data()
    {
        QTest::addColumn<bool>("twoProviders");
        QTest::addColumn<QString>("reference");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("symbol");
        // With one provider the label is the model part uppercased: "openai::gpt-4" gives "GPT-4".
        QTest::newRow("one provider") << false << u"openai::gpt-4"_s << u"GPT-4"_s << u"text.alignleft"_s;
        // The "#vision" suffix stays in the label and picks the photo symbol.
        QTest::newRow("vision suffix kept")
            << false << u"openai::gpt-4-turbo#vision"_s << u"GPT-4-TURBO#VISION"_s << u"photo"_s;
        // With two providers enabled, the mark and the owner's name follow the model.
        QTest::newRow("two providers") << true << u"openai::gpt-4"_s << u"GPT-4・OPENAI"_s << u"text.alignleft"_s;
        QTest::newRow("vision by name") << true << u"ollama::llava"_s << u"LLAVA・OLLAMA"_s << u"photo"_s;
        // No enabled provider owns this reference, so the whole reference is uppercased, prefix
        // included.
        QTest::newRow("owned by nobody") << true << u"gone::model"_s << u"GONE::MODEL"_s << u"text.alignleft"_s;
    }
    void labelsNameTheOwnerOnceTwoProvidersAreEnabled()
    {
        QFETCH(bool, twoProviders);
        QFETCH(QString, reference);
        if (twoProviders)
            enableOllama();
        m_vm->setModel(reference);
        // The mark between model and provider is one the fonts here can draw.
        QFETCH(QString, text);
        QString expected = text;
        // The data uses one fixed mark, replaced with modelProviderSeparator() so that the
        // comparison follows the code's separator.
        expected.replace(QChar(0x30FB), modelProviderSeparator());
        QCOMPARE(m_models->text(), expected);
        // Each character of the label must be drawable by the picker's font.
        for (const QChar c : m_models->text())
            QVERIFY2(fontDraws(m_models->font(), c.unicode()), qPrintable(m_models->text()));
        QTEST(ModelPickerMenu::symbolName(reference), "symbol");
    }

    // Stepping changes the run's model only; a digit also changes the default model.
    void keys_data()
    {
        QTest::addColumn<QString>("start");
        QTest::addColumn<int>("key");
        // For example, Up from index 1 expects index 0, and Ctrl+9 expects index 8.
        QTest::addColumn<int>("expectedIndex"); // into models(); -1: the start model stays
        QTest::addColumn<bool>("changesDefault");
        const QString second = u"openai::gpt-3.5-turbo-0125"_s;
        QTest::newRow("up from the second") << second << int(Qt::Key_Up) << 0 << false;
        QTest::newRow("down from the second") << second << int(Qt::Key_Down) << 2 << false;
        QTest::newRow("up on the first stays") << u"openai::gpt-3.5-turbo"_s << int(Qt::Key_Up) << 0 << false;
        // Stepping does not wrap: Down on index 16, the last of 17, stays there.
        QTest::newRow("down on the last stays")
            << u"openai::gpt-4-vision-preview#vision"_s << int(Qt::Key_Down) << 16 << false;
        // A model that is not listed goes to the first on Up and to the last on Down.
        QTest::newRow("up when not listed") << u"gone::model"_s << int(Qt::Key_Up) << 0 << false;
        QTest::newRow("down when not listed") << u"gone::model"_s << int(Qt::Key_Down) << 16 << false;
        QTest::newRow("digit 1") << second << int(Qt::Key_1) << 0 << true;
        QTest::newRow("digit 9") << second << int(Qt::Key_9) << 8 << true;
        // Ctrl+0 leaves the run's model and the default unchanged.
        QTest::newRow("digit 0 does nothing") << second << int(Qt::Key_0) << -1 << false;
    }
    void keys()
    {
        QFETCH(QString, start);
        QFETCH(int, key);
        QFETCH(int, expectedIndex);
        QFETCH(bool, changesDefault);
        const QStringList models = m_models->models();
        // With only OpenAI enabled the list holds 17 models, which the indices in the data rows
        // rely on.
        QCOMPARE(models.size(), 17); // OpenAI's own list
        QCOMPARE(models.at(1), u"openai::gpt-3.5-turbo-0125"_s);
        m_vm->setModel(start);
        // Read before the key so that stepping can be shown to leave the default alone.
        const QString defaultBefore = root().selectedModel();

        press(key);

        const QString expected = expectedIndex < 0 ? start : models.at(expectedIndex);
        QCOMPARE(m_vm->model(), expected);
        QCOMPARE(root().selectedModel(), changesDefault ? expected : defaultBefore);
        // The label follows the run's model through displayText.
        QCOMPARE(m_models->text(), ModelPickerMenu::displayText(expected, root()));
    }

    void aClickedRowSetsTheRunAndTheDefaultModel()
    {
        m_models->menu()->popup(QPoint(0, 0));
        QAction* third = m_models->menu()->actions().at(2);
        // Each row's data holds the model reference it selects.
        const QString reference = third->data().toString();
        third->trigger();
        QCOMPARE(m_vm->model(), reference);
        QCOMPARE(root().selectedModel(), reference);
        m_models->menu()->hide();
    }

    void withoutVisibleModelsNothingSteps()
    {
        // Every model hidden: the list is empty, so no key changes the model and the menu opens
        // without rows.
        root().setHiddenModels(root().allModels());
        QVERIFY(m_models->models().isEmpty());
        m_vm->setModel(u"openai::gpt-4"_s);
        for (int key : {int(Qt::Key_Up), int(Qt::Key_Down), int(Qt::Key_1)})
            press(key);
        QCOMPARE(m_vm->model(), u"openai::gpt-4"_s);
        m_models->menu()->popup(QPoint(0, 0));
        QVERIFY(m_models->menu()->actions().isEmpty());
        m_models->menu()->hide();
    }

    // A user's "&" shows as typed in the menus and labels of both pickers, not as a mnemonic.
    void ampersandsShowAsTyped()
    {
        Assistant* assistant = m_core->data.createAssistant();
        assistant->setTitle(u"Q & A"_s);
        // save() must return a false value, and settle lets the picker see the new assistant.
        QVERIFY(!m_core->data.save());
        settle();
        QStringList shown;
        for (QAction* entry : m_assistants->entries())
            shown << shownMenuText(entry->text());
        QVERIFY2(shown.contains(u"Q & A"_s), qPrintable(shown.join(u'|')));
        m_vm->setAssistant(assistant);
        QCOMPARE(shownMenuText(m_assistants->text()), u"Q & A"_s);

        // An unowned reference with "&" in it is shown uppercased with the ampersand intact.
        m_vm->setModel(u"lab::r&d"_s);
        QCOMPARE(shownMenuText(m_models->text()), u"LAB::R&D"_s);
    }

    void assistantMenuEntries()
    {
        QVERIFY(!root().assistants().isEmpty()); // the bundled ones
        const QList<QAction*> seeded = m_assistants->entries();
        // Four fixed entries come first, then one per assistant, in the root's order.
        QCOMPARE(seeded.size(), 4 + root().assistants().size());
        QCOMPARE(seeded.at(4)->text(), root().assistants().first()->title().value_or(QString()));

        Assistant* bare = m_core->data.createAssistant();
        QVERIFY(!m_core->data.save());
        settle();
        QSet<const Assistant*> all;
        for (const Assistant* a : root().assistants())
            all.insert(a);
        // Every assistant except the bare one is deleted, leaving it the only listed one.
        all.remove(bare);
        QVERIFY(!root().deleteAssistants(all));
        settle();

        QStringList texts;
        for (QAction* entry : m_assistants->entries())
            texts << (entry->isSeparator() ? u"|"_s : entry->text());
        // An assistant without title or icon is listed with an empty text and the fallback symbol.
        QCOMPARE(texts, (QStringList{u"Add new Assistant"_s, u"|"_s, u"Default"_s, u"|"_s, QString()}));

        // Entry 4 selects the bare assistant, and entry 2, "Default", clears the choice to null.
        m_assistants->entries().at(4)->trigger();
        QCOMPARE(m_vm->assistant(), bare);
        m_assistants->entries().at(2)->trigger();
        QCOMPARE(m_vm->assistant(), nullptr);

        QVERIFY(!root().deleteAssistants({bare}));
        settle();
        // With no assistants left only the four fixed entries remain.
        QCOMPARE(m_assistants->entries().size(), 4);
    }

    void assistantLabel_data()
    {
        QTest::addColumn<bool>("chosen");
        QTest::addColumn<std::optional<QString>>("title");
        QTest::addColumn<bool>("iconOnly");
        QTest::newRow("none chosen") << false << std::optional<QString>() << true;
        QTest::newRow("with title") << true << std::optional(u"Translator"_s) << false;
        QTest::newRow("without title") << true << std::optional<QString>() << true;
    }
    void assistantLabel()
    {
        QFETCH(bool, chosen);
        QFETCH(std::optional<QString>, title);
        QFETCH(bool, iconOnly);
        if (chosen) {
            Assistant* assistant = m_core->data.createAssistant();
            assistant->setTitle(title);
            assistant->setIcon(u"globe"_s);
            QVERIFY(!m_core->data.save());
            m_vm->setAssistant(assistant);
        }
        // Events are processed so that the button's style and size are applied before they are
        // read.
        QApplication::processEvents();
        QCOMPARE(m_assistants->toolButtonStyle(), iconOnly ? Qt::ToolButtonIconOnly : Qt::ToolButtonTextBesideIcon);
        QCOMPARE(m_assistants->text(), title.value_or(QString()));
        // Inset 10 when an assistant is chosen: icon-only, the size is then 64×32, or 44×32 with
        // none chosen.
        QCOMPARE(m_assistants->sideInset(), chosen ? 10 : 0);
        if (iconOnly)
            QCOMPARE(m_assistants->size(), QSize(44 + 2 * m_assistants->sideInset(), 32));
        const QColor expected =
            chosen ? PanelStyle::accent(m_assistants->palette()) : PanelStyle::secondary(m_assistants->palette());
        QCOMPARE(m_assistants->palette().color(QPalette::ButtonText), expected);
    }

    void aLongTitleIsCutOnOneLine()
    {
        Assistant* assistant = m_core->data.createAssistant();
        assistant->setTitle(QString(200, u'W'));
        QVERIFY(!m_core->data.save());
        m_vm->setAssistant(assistant);
        // A 200-character title is cut to one line ending in an ellipsis character.
        QVERIFY(m_assistants->text().endsWith(QChar(0x2026)));
        QVERIFY(!m_assistants->text().contains(u'\n'));
        // An edit of the chosen assistant shows at once.
        assistant->setTitle(u"Short"_s);
        QCOMPARE(m_assistants->text(), u"Short"_s);
    }

    void addingAnAssistantSelectsItOnSave()
    {
        QSignalSpy requested(m_assistants, &AssistantPickerMenu::addNewAssistantRequested);
        Assistant* previous = root().assistants().first();
        m_vm->setAssistant(previous);
        // The first entry, "Add new Assistant", emits the request and presents the editor.
        m_assistants->entries().first()->trigger();
        QCOMPARE(requested.size(), 1);
        QVERIFY(m_assistants->isEditorPresented());

        // Cancelled: the choice stays.
        m_assistants->editorClosed();
        QVERIFY(!m_assistants->isEditorPresented());
        QCOMPARE(m_vm->assistant(), previous);

        // Saved: the new one is chosen at once.
        m_assistants->presentEditorToCreateNew();
        Assistant* created = m_core->data.createAssistant();
        created->setTitle(u"New one"_s);
        QVERIFY(!m_core->data.save());
        // The creation is reported before the editor closes, and the close then selects the new
        // assistant.
        m_assistants->assistantCreated(created);
        m_assistants->editorClosed();
        QCOMPARE(m_vm->assistant(), created);
        QCOMPARE(m_assistants->text(), u"New one"_s);
    }
};

QTEST_MAIN(TestPickers)
#include "tst_pickers.moc"
