#include "app/modelreferences.h"
#include "settings/advancedtab.h"
#include "settings/appearancepicker.h"
#include "settings/assistantstab.h"
#include "settings/builtinprovidereditors.h"
#include "settings/commandstab.h"
#include "settings/edgefade.h"
#include "settings/generaltab.h"
#include "settings/listtab.h"
#include "settings/providereditor.h"
#include "settings/providerstab.h"
#include "settings/settingsview.h"
#include "settings/shortcutrecorder.h"
#include "settings/shortcutrow.h"
#include "settings/webmodesitestab.h"
#include "themes/namedcolors.h"
#include "windowtestsupport.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTableView>
#include <QTest>
#include <QToolButton>

#include <functional>
#include <memory>

// Each control of the General, Advanced and Providers tabs writes its setting (or stored row) at
// once and shows it again after a restart; the window holds the six tabs in their order.
class SettingsTabsTest : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<TemporaryHome> m_home;
    std::unique_ptr<SettingsCore> m_core;

    void restart()
    {
        m_core.reset();
        m_core = std::make_unique<SettingsCore>(*m_home);
    }
    RootViewModel& root() { return m_core->root(); }

    using ToggleOf = std::function<QCheckBox*(QWidget*)>;
    std::unique_ptr<QWidget> makeTab(const QString& which)
    {
        if (which == QLatin1String("general"))
            return std::make_unique<GeneralTab>(root(), m_core->shortcuts);
        return std::make_unique<AdvancedTab>(root(), m_core->shortcuts);
    }
    static QCheckBox* toggle(QWidget* tab, const QString& name)
    {
        if (auto* general = qobject_cast<GeneralTab*>(tab)) {
            if (name == QLatin1String("hideDockIcon"))
                return general->hideDockIconToggle();
            return general->autoSaveQuickCommandToggle();
        }
        auto* advanced = qobject_cast<AdvancedTab*>(tab);
        if (name == QLatin1String("repeating"))
            return advanced->repeatingQuickCommandToggle();
        if (name == QLatin1String("cmdShiftClick"))
            return advanced->cmdShiftClickToggle();
        if (name == QLatin1String("rightEdge"))
            return advanced->rightEdgeToggle();
        return advanced->leftEdgeToggle();
    }

    static QModelIndex rowOf(const QTableView* table, const QString& displayName)
    {
        for (int row = 0; row < table->model()->rowCount(); ++row) {
            const QModelIndex index = table->model()->index(row, 2);
            if (index.data().toString() == displayName)
                return index;
        }
        return {};
    }

private Q_SLOTS:
    void init()
    {
        m_home = std::make_unique<TemporaryHome>();
        restart();
    }
    void cleanup()
    {
        m_core.reset();
        m_home.reset();
    }

    void eachToggleWritesItsSettingAndShowsItAfterARestart_data()
    {
        QTest::addColumn<QString>("tab");
        QTest::addColumn<QString>("control");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("initially");
        QTest::newRow("hide dock icon") << u"general"_qs << u"hideDockIcon"_qs << u"Hide Dock Icon"_qs
                                        << u"shouldHideDockIcon"_qs << false;
        QTest::newRow("auto save") << u"general"_qs << u"autoSave"_qs << u"Auto save Quick Commands"_qs
                                   << u"autoSaveQuickCommand"_qs << false;
        QTest::newRow("repeating shortcut")
            << u"advanced"_qs << u"repeating"_qs << u"Repeating Quick Command Shortcut to toggle Web Mode"_qs
            << u"repeatingQuickCommandShortcutToOpenWebMode"_qs << true;
        QTest::newRow("ctrl shift click")
            << u"advanced"_qs << u"cmdShiftClick"_qs << u"Ctrl + Shift + Click to show Context Menu"_qs
            << u"cmdShiftClickToShowContextMenu"_qs << true;
        QTest::newRow("right edge") << u"advanced"_qs << u"rightEdge"_qs
                                    << u"Mouse on right screen edge to show Command Window"_qs
                                    << u"mouseOnRightScreenEdgeToShowQuickCommand"_qs << false;
        QTest::newRow("left edge") << u"advanced"_qs << u"leftEdge"_qs
                                   << u"Mouse on left screen edge to show Command Window"_qs
                                   << u"mouseOnLeftScreenEdgeToShowQuickCommand"_qs << false;
    }
    void eachToggleWritesItsSettingAndShowsItAfterARestart()
    {
        QFETCH(QString, tab);
        QFETCH(QString, control);
        QFETCH(QString, text);
        QFETCH(QString, key);
        QFETCH(bool, initially);
        {
            std::unique_ptr<QWidget> page = makeTab(tab);
            QCheckBox* box = toggle(page.get(), control);
            QCOMPARE(box->text(), text);
            QCOMPARE(box->isChecked(), initially);
            box->click();
            const QVariant stored = m_core->core.defaults.object(key);
            QCOMPARE(stored.metaType().id(), QMetaType::Bool); // kept as a Boolean
            QCOMPARE(stored.toBool(), !initially);
        }
        restart();
        std::unique_ptr<QWidget> page = makeTab(tab);
        QCOMPARE(toggle(page.get(), control)->isChecked(), !initially);
        // A change made elsewhere shows at once.
        QCOMPARE(root().property(key.toLatin1().constData()).toBool(), !initially);
        root().setProperty(key.toLatin1().constData(), initially);
        QCOMPARE(toggle(page.get(), control)->isChecked(), initially);
    }

    void aFirstStartShowsTheDefaults()
    {
        GeneralTab general(root(), m_core->shortcuts);
        AdvancedTab advanced(root(), m_core->shortcuts);
        QCOMPARE(general.appearancePicker()->markedChoice(), Appearance::dark);
        const QList<ShortCutRow*> rows{general.quickCommandRow(), general.contextMenuRow(), advanced.webModeRow(),
                                       advanced.takeScreenshotRow(), advanced.copyTextRow()};
        const QStringList names{u"quickCommand"_qs, u"selectToAI"_qs, u"webMode"_qs, u"takeScreenshot"_qs,
                                u"selectToCopy"_qs};
        const QStringList labels{u"Quick Command"_qs, u"Context Menu"_qs, u"Web mode"_qs, u"Take Screenshot"_qs,
                                 u"Copy Text"_qs};
        for (int i = 0; i < rows.size(); ++i) {
            QCOMPARE(rows.at(i)->shortcutName(), names.at(i));
            QCOMPARE(rows.at(i)->name(), labels.at(i));
            QCOMPARE(rows.at(i)->triggerMenu()->currentText(), QStringLiteral("---"));
            QCOMPARE(rows.at(i)->recorder()->displayText(), QString());
        }
    }

    void theAppearancePickerWritesTheChoice_data()
    {
        QTest::addColumn<int>("choice");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("stored"); // empty: nothing changes, so nothing is written
        QTest::newRow("light") << int(Appearance::light) << u"Light"_qs << u"light"_qs;
        QTest::newRow("dark, already marked") << int(Appearance::dark) << u"Dark"_qs << QString();
        QTest::newRow("system") << int(Appearance::automatic) << u"System"_qs << u"auto"_qs;
    }
    void theAppearancePickerWritesTheChoice()
    {
        QFETCH(int, choice);
        QFETCH(QString, label);
        QFETCH(QString, stored);
        const auto appearance = static_cast<Appearance>(choice);
        {
            AppearancePicker picker(root());
            QCOMPARE(picker.button(appearance)->text(), label);
            picker.button(appearance)->click();
            QCOMPARE(picker.markedChoice(), appearance);
            QCOMPARE(m_core->storedJson(u"appearance"_qs),
                     stored.isEmpty() ? QJsonValue() : QJsonValue(QJsonObject{{stored, QJsonObject()}}));
        }
        restart();
        AppearancePicker picker(root());
        QCOMPARE(picker.markedChoice(), appearance);
        // A change elsewhere moves the mark.
        root().setAppearance(Appearance::light);
        QCOMPARE(picker.markedChoice(), Appearance::light);
    }

    void theWindowHoldsTheSixTabsAndOpensOnGeneralAgain()
    {
        SettingsView view(root(), m_core->shortcuts);
        QStackedWidget* tabs = view.pages();
        QCOMPARE(tabs->count(), 6);
        const QStringList labels{u"General"_qs,    u"Providers"_qs, u"Commands"_qs,
                                 u"Assistants"_qs, u"Web Mode"_qs,  u"Advanced"_qs};
        QCOMPARE(view.selection(), 0);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        for (int i = 0; i < tabs->count(); ++i) {
            QCOMPARE(view.tabButtons()->button(i)->text(), labels.at(i));
            QVERIFY(!view.tabButtons()->button(i)->icon().isNull());
            view.tabButtons()->button(i)->click();
            QCOMPARE(view.selection(), i);
            QCOMPARE(tabs->widget(i)->width(), SettingsView::tabWidth);
            // The list tabs are at least 400 high; General and Advanced as high as their form.
            const bool listTab = i >= 1 && i <= 4;
            if (listTab)
                QVERIFY(tabs->widget(i)->height() >= SettingsView::listTabMinimumHeight);
            else
                QCOMPARE(tabs->widget(i)->height(), tabs->widget(i)->sizeHint().height());
        }
        QVERIFY(view.width() <= SettingsView::tabWidth + 40);
        QCOMPARE(view.generalTab(), view.tab(SettingsView::general));
        QCOMPARE(static_cast<QWidget*>(view.commandsTab()), view.tab(SettingsView::commands));
        QCOMPARE(static_cast<QWidget*>(view.assistantsTab()), view.tab(SettingsView::assistants));
        QCOMPARE(static_cast<QWidget*>(view.webModeSitesTab()), view.tab(SettingsView::webMode));
        QVERIFY(view.providersTab()->showsAddButton());
        QVERIFY(view.showPreview());

        view.setSelection(SettingsView::advanced);
        QVERIFY(view.tabButtons()->button(SettingsView::advanced)->isChecked());
        view.close();
        view.show();
        QCOMPARE(view.selection(), 0);

        m_core->core.defaults.setObject(u"showPreview"_qs, false);
        QVERIFY(!view.showPreview());
    }

    // Tab leaves every list table for the next control ("Edit", "+", "-" can be reached); the
    // arrow keys move within it.
    void tabLeavesEachTableAndArrowsMoveWithin_data()
    {
        QTest::addColumn<int>("tab");
        QTest::newRow("Providers' models") << int(SettingsView::providers);
        QTest::newRow("Commands") << int(SettingsView::commands);
        QTest::newRow("Assistants") << int(SettingsView::assistants);
        QTest::newRow("Web Mode") << int(SettingsView::webMode);
    }
    void tabLeavesEachTableAndArrowsMoveWithin()
    {
        QFETCH(int, tab);
        SettingsView view(root(), m_core->shortcuts);
        view.setSelection(tab);
        view.show();
        QVERIFY(QTest::qWaitForWindowActive(&view));
        QTableView* table = tab == SettingsView::providers
                                ? view.providersTab()->modelsTable()
                                : qobject_cast<ListTab*>(view.tab(SettingsView::Tab(tab)))->table();
        QVERIFY(table->model()->rowCount() >= 2);
        table->setFocus(Qt::TabFocusReason);
        table->setCurrentIndex(table->model()->index(0, 1));
        QTRY_VERIFY(table->hasFocus());
        QTest::keyClick(table, Qt::Key_Down);
        QCOMPARE(table->currentIndex().row(), 1);
        QTest::keyClick(table, Qt::Key_Tab);
        QTRY_VERIFY(!table->hasFocus());
        QVERIFY(table->isAncestorOf(QApplication::focusWidget()) == false);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
        QTRY_VERIFY(table->hasFocus());
    }

    // Ctrl+Tab and Ctrl+Page Down go to the next page, with Shift or Page Up back, round the
    // ends, from wherever the focus is in the window.
    void ctrlTabAndCtrlPageKeysChangePages_data()
    {
        QTest::addColumn<int>("from");
        QTest::addColumn<QKeyCombination>("keys");
        QTest::addColumn<int>("to");
        QTest::newRow("Ctrl+Tab") << int(SettingsView::general) << (Qt::CTRL | Qt::Key_Tab)
                                  << int(SettingsView::providers);
        QTest::newRow("Ctrl+Page Down") << int(SettingsView::commands) << (Qt::CTRL | Qt::Key_PageDown)
                                        << int(SettingsView::assistants);
        QTest::newRow("Ctrl+Tab at the end")
            << int(SettingsView::advanced) << (Qt::CTRL | Qt::Key_Tab) << int(SettingsView::general);
        QTest::newRow("Ctrl+Shift+Tab") << int(SettingsView::providers) << (Qt::CTRL | Qt::SHIFT | Qt::Key_Backtab)
                                        << int(SettingsView::general);
        QTest::newRow("Ctrl+Page Up at the start")
            << int(SettingsView::general) << (Qt::CTRL | Qt::Key_PageUp) << int(SettingsView::advanced);
    }
    void ctrlTabAndCtrlPageKeysChangePages()
    {
        QFETCH(int, from);
        QFETCH(QKeyCombination, keys);
        QFETCH(int, to);
        SettingsView view(root(), m_core->shortcuts);
        view.setSelection(from);
        view.show();
        QVERIFY(QTest::qWaitForWindowActive(&view));
        QWidget* focus = QApplication::focusWidget();
        QVERIFY(focus && view.isAncestorOf(focus));
        QTest::keyClick(focus, keys.key(), keys.keyboardModifiers());
        QCOMPARE(view.selection(), to);
    }

    // On the Providers page Tab goes as the page reads: each cell of the strip from left to right
    // (its name, then its check box), the add button, the table; the strip itself is no stop.
    void tabFollowsTheProvidersPageAsItReads()
    {
        SettingsView view(root(), m_core->shortcuts);
        view.setSelection(SettingsView::providers);
        view.show();
        QVERIFY(QTest::qWaitForWindowActive(&view));
        ProvidersTab* tab = view.providersTab();
        QList<QWidget*> expected;
        for (const QString& id : tab->stripOrder()) {
            QWidget* cell = tab->cell(id);
            expected << cell->findChild<QWidget*>(QStringLiteral("edit"))
                     << cell->findChild<QWidget*>(QStringLiteral("enabled"));
        }
        expected << tab->findChild<QWidget*>(QStringLiteral("addProvider")) << tab->modelsTable();
        QVERIFY(expected.size() > 4);
        expected.first()->setFocus(Qt::TabFocusReason);
        QTRY_COMPARE(QApplication::focusWidget(), expected.first());
        QList<QWidget*> visited{expected.first()};
        for (qsizetype i = 1; i < expected.size(); ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            visited.append(QApplication::focusWidget());
        }
        QCOMPARE(visited, expected);
    }

    void theStripListsEnabledProvidersFirstAndTheCheckboxEnables()
    {
        {
            ProvidersTab tab(root(), true);
            const QStringList builtIn{u"openai"_qs,     u"ollama"_qs,     u"groq"_qs,        u"anthropic"_qs,
                                      u"togetherai"_qs, u"openrouter"_qs, u"perplexityai"_qs};
            QCOMPARE(tab.stripOrder(), builtIn); // only OpenAI is enabled at first
            QCOMPARE(tab.findChildren<EdgeFade*>().size(), 2);
            const QColor fade = tab.findChild<EdgeFade*>()->edgeColor();
            QCOMPARE(fade, namedColor(u"color/settingsBackgroundColor"_qs, colorScheme(tab.palette())));

            auto* groq = tab.cell(u"groq"_qs)->findChild<QCheckBox*>(QStringLiteral("enabled"));
            QVERIFY(!groq->isChecked());
            groq->click();
            QCOMPARE(m_core->storedJson(u"groqConfiguration"_qs).toObject().value(QLatin1String("isEnabled")),
                     QJsonValue(true));
            QTRY_COMPARE(tab.stripOrder().mid(0, 2), (QStringList{u"openai"_qs, u"groq"_qs}));
            QTRY_VERIFY(rowOf(tab.modelsTable(), u"llama3-8b-8192"_qs).isValid());

            tab.cell(u"openai"_qs)->findChild<QCheckBox*>(QStringLiteral("enabled"))->click();
            QTRY_COMPARE(tab.stripOrder().first(), u"groq"_qs);
            QTRY_COMPARE(tab.stripOrder().indexOf(u"openai"_qs), 1); // first of the disabled, in list order
        }
        restart();
        ProvidersTab tab(root(), false);
        QVERIFY(!tab.addButton()->isVisibleTo(&tab));
        QCOMPARE(tab.stripOrder().first(), u"groq"_qs);
        QVERIFY(tab.cell(u"groq"_qs)->findChild<QCheckBox*>(QStringLiteral("enabled"))->isChecked());
        QVERIFY(!tab.cell(u"openai"_qs)->findChild<QCheckBox*>(QStringLiteral("enabled"))->isChecked());
    }

    void aCustomProvidersCheckboxWritesItsRow()
    {
        CustomProvider* stored = root().dataController().createCustomProvider();
        stored->setIdentifier(QUuid::createUuid());
        stored->setRawName(u"Mine"_qs);
        stored->setIsEnabled(false);
        stored->setRawModels(u"m1"_qs);
        QVERIFY(!root().dataController().save());
        const QString id = stored->identityText();
        {
            ProvidersTab tab(root(), true);
            QTRY_VERIFY(tab.cell(id));
            QCOMPARE(tab.stripOrder().last(), id);
            tab.cell(id)->findChild<QCheckBox*>(QStringLiteral("enabled"))->click();
            QTRY_COMPARE(tab.stripOrder().at(1), id);
        }
        restart();
        QCOMPARE(root().customProviders().size(), 1);
        QVERIFY(root().customProviders().first()->isEnabled());
    }

    void theModelsTableShowsKindOwnerAndHidesWithSpace()
    {
        {
            ProvidersTab tab(root(), true);
            tab.show();
            QTableView* table = tab.modelsTable();
            QCOMPARE(table->model()->rowCount(), root().allModels().size());
            const QModelIndex vision = rowOf(table, u"gpt-4-turbo#vision"_qs);
            QVERIFY(vision.isValid());
            QCOMPARE(table->model()->index(vision.row(), 3).data().toString(), u"OpenAI"_qs);

            const QStringList picked{u"openai::gpt-4"_qs, u"openai::gpt-4-turbo"_qs, u"openai::gpt-3.5-turbo"_qs};
            setModelHidden(true, picked.at(0), root());
            tab.selectModels({picked.begin(), picked.end()});
            table->setFocus();
            QTest::keyClick(table, Qt::Key_Space);
            QCOMPARE(root().hiddenModels(), (QStringList{picked.at(1), picked.at(2)}));
            QCOMPARE(tab.selectedModels(), (QSet<QString>{picked.begin(), picked.end()}));
            const QModelIndex shown = rowOf(table, u"gpt-4"_qs);
            QCOMPARE(table->model()->index(shown.row(), 0).data(Qt::CheckStateRole).toInt(), int(Qt::Checked));
            // The "Show" checkbox does the same for one model.
            table->model()->setData(table->model()->index(shown.row(), 0), Qt::Unchecked, Qt::CheckStateRole);
            QVERIFY(root().hiddenModels().contains(picked.at(0)));
            // Nothing selected: Space does nothing.
            tab.selectModels({});
            const QStringList before = root().hiddenModels();
            QTest::keyClick(table, Qt::Key_Space);
            QCOMPARE(root().hiddenModels(), before);
        }
        // The tab reads the state it was made with: it goes before the restart does.
        restart();
        QCOMPARE(m_core->storedJson(u"hiddenModels"_qs).toArray().size(), 3);
        ProvidersTab again(root(), true);
        const QModelIndex hidden = rowOf(again.modelsTable(), u"gpt-4-turbo"_qs);
        QCOMPARE(again.modelsTable()->model()->index(hidden.row(), 0).data(Qt::CheckStateRole).toInt(),
                 int(Qt::Unchecked));
    }

    void theKindOfAModel_data()
    {
        QTest::addColumn<QString>("reference");
        QTest::addColumn<QString>("symbol");
        QTest::newRow("vision suffix") << u"openai::gpt-4-turbo#vision"_qs << u"photo"_qs;
        QTest::newRow("llava") << u"ollama::llava"_qs << u"photo"_qs;
        QTest::newRow("LLaVA in mixed case") << u"ollama::LLaVA"_qs << u"photo"_qs;
        QTest::newRow("text") << u"openai::gpt-4"_qs << u"text.alignleft"_qs;
        QTest::newRow("llava elsewhere in the name") << u"ollama::llava-phi3"_qs << u"text.alignleft"_qs;
    }
    void theKindOfAModel()
    {
        QFETCH(QString, reference);
        QFETCH(QString, symbol);
        QCOMPARE(ProvidersTab::kindSymbol(reference), symbol);
    }

    void eachProviderOpensItsOwnEditorInASheet()
    {
        ProvidersTab tab(root(), true);
        tab.show();
        const auto editorFor = [&](const QString& id) -> ProviderEditor* {
            tab.editProvider(id);
            return tab.editor();
        };
        QVERIFY(qobject_cast<OpenAIProviderEditor*>(editorFor(u"openai"_qs)));
        QCOMPARE(tab.providerToEdit(), std::optional(u"openai"_qs));
        QVERIFY(qobject_cast<OllamaProviderEditor*>(editorFor(u"ollama"_qs)));
        QVERIFY(qobject_cast<GroqProviderEditor*>(editorFor(u"groq"_qs)));
        ProviderEditor* generic = editorFor(u"togetherai"_qs);
        QCOMPARE(generic->metaObject(), &ProviderEditor::staticMetaObject);
        QCOMPARE(generic->findChild<QWidget*>(u"apiKeyHint"_qs)->findChild<QLabel*>()->text(),
                 u"Please provide the API key if it is required; otherwise, leave this field blank."_qs);
        QCOMPARE(generic->findChild<QLabel*>(u"modelsHint"_qs)->text(),
                 u"Specified models unknown to Quorvelin. Separate the models by a comma."_qs);

        // Close leaves no sheet and no provider to edit.
        QPointer<QDialog> sheet = tab.sheet();
        generic->findChild<QPushButton*>(u"closeButton"_qs)->click();
        QTRY_VERIFY(sheet.isNull());
        QCOMPARE(tab.providerToEdit(), std::nullopt);

        // An id no provider has opens nothing.
        tab.editProvider(u"gone"_qs);
        QVERIFY(!tab.sheet());

        tab.addButton()->click();
        QVERIFY(tab.isAddingProvider());
        QVERIFY(tab.editor()->mode().isNew());
        tab.sheet()->reject();
        QTRY_VERIFY(!tab.isAddingProvider());
    }
};

QTEST_MAIN(SettingsTabsTest)
#include "tst_settingstabs.moc"
