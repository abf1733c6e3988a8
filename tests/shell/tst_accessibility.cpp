#include "loopbackserver.h"
#include "panels/actionsview.h"
#include "panels/contentview.h"
#include "panels/panelsheets.h"
#include "panels/quickcommandview.h"
#include "panels/runpanelflags.h"
#include "settings/assistanteditor.h"
#include "settings/builtinprovidereditors.h"
#include "settings/commandeditor.h"
#include "settings/providereditor.h"
#include "settings/settingsview.h"
#include "settings/symbolpicker.h"
#include "shell/quickcommandpanel.h"
#include "shelltestsupport.h"
#include "store/recordedshortcuts.h"
#include "themes/symbols.h"

#include <QApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QProcess>
#include <QTest>
#include <QVBoxLayout>

// What a screen reader finds in the settings window and the quick-command panel, read from the
// session's real AT-SPI bus by a separate client (as Orca would): every control has a name that
// says what it is for, the recorders name their actions and the tabs are page tabs.
namespace {

struct Node
{
    int depth = 0;
    QString role;
    QString name;
    QStringList states;
    QStringList labels; // what the node is labelled by
    QVariant value;     // a slider's current value, say
};

// The roles of things a person operates (as opposed to text, panels and fillers).
bool isControl(const QString& role)
{
    static const QStringList controls{
        QStringLiteral("push button"),  QStringLiteral("toggle button"), QStringLiteral("check box"),
        QStringLiteral("radio button"), QStringLiteral("combo box"),     QStringLiteral("text"),
        QStringLiteral("entry"),        QStringLiteral("table"),         QStringLiteral("table cell"),
        QStringLiteral("page tab"),     QStringLiteral("slider"),        QStringLiteral("spin button"),
        QStringLiteral("list"),         QStringLiteral("list item"),     QStringLiteral("password text"),
        QStringLiteral("button"),       QStringLiteral("menu button"),   QStringLiteral("scroll pane"),
        QStringLiteral("dialog"),       QStringLiteral("scroll bar")};
    return controls.contains(role);
}

// The tree of this process as the accessibility bus serves it. The event loop keeps running
// meanwhile: Qt answers the client's questions from it.
QList<Node> accessibleTree()
{
    QProcess client;
    // Debian's own interpreter, which python3-gi serves (not one a version manager put first).
    client.start(QStringLiteral("/usr/bin/python3"),
                 {qEnvironmentVariable("QUORVELIN_SOURCE_DIR") + QStringLiteral("/tests/support/atspitree.py"),
                  QString::number(QCoreApplication::applicationPid())});
    if (!QTest::qWaitFor([&client] { return client.state() == QProcess::NotRunning; }, 60000)) {
        client.kill();
        client.waitForFinished();
        qWarning("the accessibility client did not finish");
        return {};
    }
    if (client.exitCode() != 0)
        qWarning("%s", client.readAllStandardError().replace('\n', " / ").constData());
    QList<Node> nodes;
    for (const QByteArray& line : client.readAllStandardOutput().split('\n')) {
        const QJsonObject object = QJsonDocument::fromJson(line).object();
        if (object.isEmpty())
            continue;
        nodes.append({object.value(u"depth").toInt(), object.value(u"role").toString(),
                      object.value(u"name").toString(), object.value(u"states").toVariant().toStringList(),
                      object.value(u"labels").toVariant().toStringList(), object.value(u"value").toVariant()});
    }
    return nodes;
}

// A combo box is named by its value on Linux; what it is for is the label it is labelled by.
QString purposeOf(const Node& node)
{
    if (node.role == QStringLiteral("combo box"))
        return node.labels.join(QLatin1Char(' '));
    return node.name;
}

// The controls without a name, and whatever shows in a role the reader cannot tell (it says
// "unknown").
QStringList unnamedControls(const QList<Node>& nodes)
{
    QStringList unnamed;
    for (qsizetype i = 0; i < nodes.size(); ++i) {
        const Node& node = nodes.at(i);
        if ((isControl(node.role) && purposeOf(node).trimmed().isEmpty()) || node.role == QStringLiteral("unknown"))
            unnamed.append(QStringLiteral("%1 #%2 %3").arg(node.role).arg(i).arg(node.name));
    }
    return unnamed;
}

QList<Node> nodesOf(const QList<Node>& nodes, const QString& role)
{
    QList<Node> found;
    for (const Node& node : nodes) {
        if (node.role == role)
            found.append(node);
    }
    return found;
}

// What the program announces (notifications that show) while `act` runs, as a screen reader
// hears it: a separate client listens on the bus until it heard `count` of them. Given an event
// and roles: the objects of those roles that the event turns on.
QStringList announcementsDuring(const std::function<void()>& act, int count, const QStringList& eventAndRoles = {})
{
    QProcess client;
    client.start(
        QStringLiteral("/usr/bin/python3"),
        QStringList{qEnvironmentVariable("QUORVELIN_SOURCE_DIR") + QStringLiteral("/tests/support/atspievents.py"),
                    QString::number(QCoreApplication::applicationPid()), QString::number(count)} +
            eventAndRoles);
    if (!QTest::qWaitFor([&client] { return client.canReadLine() || client.state() == QProcess::NotRunning; }, 60000) ||
        client.readLine().trimmed() != "ready") {
        client.kill();
        client.waitForFinished();
        return {};
    }
    act();
    if (!QTest::qWaitFor([&client] { return client.state() == QProcess::NotRunning; }, 90000)) {
        client.kill();
        client.waitForFinished();
    }
    QStringList heard;
    for (const QByteArray& line : client.readAllStandardOutput().split('\n')) {
        const QJsonObject object = QJsonDocument::fromJson(line).object();
        if (!object.isEmpty())
            heard.append(object.value(u"name").toString());
    }
    return heard;
}

QByteArray openAIChunk(const QString& content)
{
    return "data: {\"id\":\"c\",\"object\":\"chat.completion.chunk\",\"created\":1,\"model\":\"gpt-3.5-turbo\","
           "\"choices\":[{\"index\":0,\"delta\":{\"content\":\"" +
           content.toUtf8() + "\"},\"finish_reason\":null}]}\n\n";
}

QStringList namesOf(const QList<Node>& nodes, const QString& role)
{
    QStringList names;
    for (const Node& node : nodes) {
        if (node.role == role)
            names.append(purposeOf(node));
    }
    return names;
}

} // namespace

class AccessibilityTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(qEnvironmentVariableIsSet("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), "set by the test's CMake");
    }

    void theSettingsWindowNamesEveryControl_data()
    {
        QTest::addColumn<int>("tab");
        QTest::newRow("General") << int(SettingsView::general);
        QTest::newRow("Providers") << int(SettingsView::providers);
        QTest::newRow("Commands") << int(SettingsView::commands);
        QTest::newRow("Assistants") << int(SettingsView::assistants);
        QTest::newRow("Web Mode") << int(SettingsView::webMode);
        QTest::newRow("Advanced") << int(SettingsView::advanced);
    }
    void theSettingsWindowNamesEveryControl()
    {
        QFETCH(int, tab);
        ShellFixture f;
        RecordedShortcuts shortcuts(f.core.defaults);
        QTRY_VERIFY(!f.core.root->aiProviders().isEmpty());
        SettingsView view(*f.core.root, shortcuts);
        view.setSelection(tab);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        const QList<Node> nodes = accessibleTree();
        QVERIFY(!nodes.isEmpty());

        const QStringList unnamed = unnamedControls(nodes);
        QVERIFY2(unnamed.isEmpty(), qPrintable(unnamed.join(QStringLiteral(", "))));
        // The six tabs are page tabs in a page tab list, the shown one selected.
        const QStringList tabs = namesOf(nodes, QStringLiteral("page tab"));
        QCOMPARE(tabs, (QStringList{u"General"_qs, u"Providers"_qs, u"Commands"_qs, u"Assistants"_qs, u"Web Mode"_qs,
                                    u"Advanced"_qs}));
        QCOMPARE(namesOf(nodes, QStringLiteral("page tab list")).size(), 1);
        for (const Node& node : nodes) {
            if (node.role == QStringLiteral("page tab"))
                QCOMPARE(node.states.contains(QStringLiteral("selected")), node.name == tabs.at(tab));
            QVERIFY2(node.role != QStringLiteral("check box") || !tabs.contains(node.name), qPrintable(node.name));
        }
        // Each shortcut recorder is named by the action it records, and so is its one-key menu.
        const QStringList entries = namesOf(nodes, QStringLiteral("text")) + namesOf(nodes, QStringLiteral("entry"));
        const QStringList combos = namesOf(nodes, QStringLiteral("combo box"));
        const QStringList actions = tab == SettingsView::general ? QStringList{u"Quick Command"_qs, u"Context Menu"_qs}
                                    : tab == SettingsView::advanced
                                        ? QStringList{u"Web mode"_qs, u"Take Screenshot"_qs, u"Copy Text"_qs}
                                        : QStringList{};
        for (const QString& action : actions) {
            QVERIFY2(entries.contains(action + u" shortcut"_qs), qPrintable(entries.join(u" | "_qs)));
            QVERIFY2(combos.contains(action + u" double press"_qs), qPrintable(combos.join(u" | "_qs)));
        }
        QVERIFY(!entries.contains(u"Shortcut"_qs));
        // The appearance is one of three: radio buttons, the chosen one checked.
        if (tab == SettingsView::general) {
            QStringList appearances;
            QStringList checked;
            for (const Node& node : nodesOf(nodes, QStringLiteral("radio button"))) {
                appearances.append(node.name);
                if (node.states.contains(QStringLiteral("checked")))
                    checked.append(node.name);
            }
            QCOMPARE(appearances, (QStringList{u"Light"_qs, u"Dark"_qs, u"System"_qs}));
            QCOMPARE(checked.size(), 1);
        }
    }

    // The editors the settings open, each read the same way: every control named for what it is
    // for, a field bound to its label, a value read as the user means it.
    void theEditorsNameEveryControl_data()
    {
        QTest::addColumn<QString>("editor");
        for (const char* editor : {"command", "assistant", "custom provider", "OpenAI", "Ollama", "symbol picker"})
            QTest::newRow(editor) << QString::fromLatin1(editor);
    }
    void theEditorsNameEveryControl()
    {
        QFETCH(QString, editor);
        ShellFixture f;
        RecordedShortcuts shortcuts(f.core.defaults);
        QTRY_VERIFY(!f.core.root->aiProviders().isEmpty());
        std::unique_ptr<QWidget> window;
        if (editor == u"command"_qs) {
            Command* command = f.addCommand(u"Summarise"_qs);
            command->setCreativity(0.7);
            (void)f.core.data.save();
            window = std::make_unique<CommandEditor>(*f.core.root, shortcuts, CommandEditor::Mode::edit(command));
        } else if (editor == u"assistant"_qs) {
            window = std::make_unique<AssistantEditor>(*f.core.root, AssistantEditor::Mode::createNew());
        } else if (editor == u"custom provider"_qs) {
            window = std::make_unique<ProviderEditor>(*f.core.root, ProviderEditor::Mode::newProvider());
        } else if (editor == u"OpenAI"_qs) {
            window = std::make_unique<OpenAIProviderEditor>(*f.core.root);
        } else if (editor == u"Ollama"_qs) {
            window = std::make_unique<OllamaProviderEditor>(*f.core.root);
        } else {
            window = std::make_unique<SymbolPicker>(SymbolTable::shared());
        }
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        const QList<Node> nodes = accessibleTree();
        QVERIFY(!nodes.isEmpty());
        const QStringList unnamed = unnamedControls(nodes);
        QVERIFY2(unnamed.isEmpty(), qPrintable(unnamed.join(QStringLiteral(", "))));
        const QStringList fields = namesOf(nodes, QStringLiteral("text")) + namesOf(nodes, QStringLiteral("entry")) +
                                   namesOf(nodes, QStringLiteral("password text"));
        QStringList labels;
        for (const Node& node : nodes)
            labels.append(node.name);

        if (editor == u"command"_qs) {
            QVERIFY2(fields.contains(u"Command"_qs), qPrintable(fields.join(u" | "_qs)));
            QCOMPARE(namesOf(nodes, QStringLiteral("combo box")), QStringList{u"Model"_qs});
            const QList<Node> sliders = nodesOf(nodes, QStringLiteral("slider"));
            QCOMPARE(sliders.size(), 1);
            QCOMPARE(sliders.first().name, u"Creativity"_qs);
            QCOMPARE(sliders.first().value.toDouble(), 0.7);
            // The placeholder hint is read as it shows, without the markup's stars.
            QVERIFY(std::none_of(labels.cbegin(), labels.cend(),
                                 [](const QString& name) { return name.contains(u"**"_qs); }));
        } else if (editor == u"assistant"_qs) {
            QVERIFY2(fields.contains(u"Prompt"_qs), qPrintable(fields.join(u" | "_qs)));
        } else if (editor == u"custom provider"_qs) {
            for (const QString& field : {u"Host"_qs, u"API-Key"_qs, u"Custom Models"_qs})
                QVERIFY2(fields.contains(field), qPrintable(fields.join(u" | "_qs)));
        } else if (editor == u"symbol picker"_qs) {
            QCOMPARE(namesOf(nodes, QStringLiteral("list")), QStringList{u"Icons"_qs});
            QVERIFY(fields.contains(u"Search icons"_qs));
            // Symbols by their meaning, not by their names in the table.
            const QStringList items = namesOf(nodes, QStringLiteral("list item"));
            QVERIFY(!items.isEmpty());
            for (const QString& item : items)
                QVERIFY2(!item.contains(u'.'), qPrintable(item));
        }
    }

    void theQuickCommandPanelNamesEveryControl()
    {
        const PanelSheets sheets; // outlives the panel
        ShellFixture f;
        f.delegate.setQuickCommandViewFactory([&f, &sheets](QWidget* owner) -> QWidget* {
            return new QuickCommandView(*f.core.root, f.quickViewModel, f.coordinator, sheets, f.panelDesktop, owner);
        });
        f.delegate.showQuickCommandPane(std::nullopt, false);
        QuickCommandPanel* panel = f.delegate.quickCommandPanel();
        QVERIFY(panel);
        QVERIFY(QTest::qWaitForWindowExposed(panel));
        const QList<Node> empty = accessibleTree();
        QVERIFY(!empty.isEmpty());
        // The panel itself is a window, named, which a reader announces as it comes forward.
        QList<Node> windows;
        for (const Node& node : empty) {
            if (node.depth == 1)
                windows.append(node);
        }
        QCOMPARE(windows.size(), 1);
        QCOMPARE(windows.first().role, u"frame"_qs);
        QCOMPARE(windows.first().name, u"Quick command"_qs);
        QStringList unnamed = unnamedControls(empty);
        QVERIFY2(unnamed.isEmpty(), qPrintable(unnamed.join(QStringLiteral(", "))));
        QVERIFY(namesOf(empty, QStringLiteral("text")).contains(u"Prompt"_qs));

        // With a context: the context editor and the command menu row.
        f.coordinator.setInput(ViewModel::Context{std::nullopt, u"some words"_qs, std::nullopt});
        QTest::qWait(100);
        const QList<Node> withContext = accessibleTree();
        unnamed = unnamedControls(withContext);
        QVERIFY2(unnamed.isEmpty(), qPrintable(unnamed.join(QStringLiteral(", "))));
        QVERIFY(namesOf(withContext, QStringLiteral("text")).contains(u"Context"_qs));
    }

    // An answer: its arrival and its end are told, the bubbles say who speaks, and the palette
    // shows its rows as the items of a list, the highlighted one selected.
    void theQuickCommandPanelTellsTheAnswerAndShowsThePalette()
    {
        const PanelSheets sheets; // outlives the panel
        ShellFixture f;
        LoopbackServer server;
        AIProviderConfiguration openAI = f.core.root->providerConfiguration(QStringLiteral("openai"));
        openAI.host = server.url();
        f.core.root->setProviderConfiguration(QStringLiteral("openai"), openAI);
        f.core.keychain.setKey(QStringLiteral("openAIAPIKey"), QStringLiteral("sk-test"));
        Command* command = f.addCommand(u"Answer"_qs);
        command->setModel(u"openai::gpt-3.5-turbo"_qs);
        (void)f.core.data.save();
        f.delegate.setQuickCommandViewFactory([&f, &sheets](QWidget* owner) -> QWidget* {
            return new QuickCommandView(*f.core.root, f.quickViewModel, f.coordinator, sheets, f.panelDesktop, owner);
        });
        f.delegate.showQuickCommandPane(ViewModel::Context{std::nullopt, u"some words"_qs, std::nullopt}, false);
        QuickCommandPanel* panel = f.delegate.quickCommandPanel();
        QVERIFY(panel);
        QVERIFY(QTest::qWaitForWindowExposed(panel));
        auto* view = qobject_cast<QuickCommandView*>(panel->content());
        QVERIFY(view);

        LoopbackServer::Reply reply;
        reply.blocks = {openAIChunk(u"Hello"_qs), openAIChunk(u" there"_qs), "data: [DONE]\n\n"};
        reply.pauseMs = 50;
        server.enqueue(reply);
        QStringList heard = announcementsDuring([&] { view->selectMenuCommand(command); }, 2);
        QCOMPARE(heard, (QStringList{u"Answer arriving"_qs, u"Answer complete"_qs}));
        QTRY_VERIFY(!f.quickViewModel.isThinking());

        // Cleared, then new context from outside, then hidden and shown again: nothing is told
        // until the next answer comes.
        server.enqueue(reply);
        heard = announcementsDuring(
            [&] {
                view->clear();
                f.delegate.showQuickCommandPane(ViewModel::Context{std::nullopt, u"other words"_qs, std::nullopt},
                                                false);
                panel->hide();
                panel->present();
                view->selectMenuCommand(command);
            },
            2);
        QCOMPARE(heard, (QStringList{u"Answer arriving"_qs, u"Answer complete"_qs}));
        QTRY_VERIFY(!f.quickViewModel.isThinking());

        // A follow-up puts the first exchange in bubbles of the conversation.
        server.enqueue(reply);
        view->setPrompt(u"And then?"_qs);
        view->handleSubmit();
        QTRY_VERIFY(f.quickViewModel.isThinking());
        QTRY_VERIFY_WITH_TIMEOUT(!f.quickViewModel.isThinking(), 10000);
        QList<Node> nodes = accessibleTree();
        QStringList unnamed = unnamedControls(nodes);
        QVERIFY2(unnamed.isEmpty(), qPrintable(unnamed.join(QStringLiteral(", "))));
        // Both answers, the earlier one in its bubble, say they are answers.
        QStringList answers;
        QStringList roles;
        for (const Node& node : nodes) {
            roles.append(node.role + u':' + node.name.left(20));
            if (node.name == u"Answer"_qs)
                answers.append(node.role);
        }
        QVERIFY2(answers.size() >= 2, qPrintable(roles.join(u" | "_qs)));
        const QStringList labels = namesOf(nodes, QStringLiteral("label"));
        QVERIFY2(
            std::any_of(labels.cbegin(), labels.cend(), [](const QString& l) { return l.startsWith(u"You: "_qs); }),
            qPrintable(labels.join(u" | "_qs)));
        // The bubble-theme button says what it is for, and takes the keyboard focus.
        const auto themeButton = std::find_if(
            nodes.cbegin(), nodes.cend(), [](const Node& node) { return node.name.startsWith(u"Bubble theme"_qs); });
        QVERIFY2(themeButton != nodes.cend(), qPrintable(roles.join(u" | "_qs)));
        QCOMPARE(themeButton->name, u"Bubble theme: WhatsApp"_qs);
        QVERIFY(themeButton->role.contains(u"button"_qs));
        QVERIFY(themeButton->states.contains(u"focusable"_qs));

        view->flags().setDismissActionsPane(false);
        QTRY_VERIFY(view->actionsPalette()->isVisible());
        nodes = accessibleTree();
        unnamed = unnamedControls(nodes);
        QVERIFY2(unnamed.isEmpty(), qPrintable(unnamed.join(QStringLiteral(", "))));
        QVERIFY(namesOf(nodes, QStringLiteral("text")).contains(u"Search actions"_qs));
        QVERIFY(namesOf(nodes, QStringLiteral("list")).contains(u"Actions"_qs));
        const ActionsView* palette = view->actionsPalette()->actionsView();
        QStringList expected;
        for (const ActionsView::Action& action : palette->filteredActions())
            expected.append(action.title);
        QStringList rows;
        QStringList selected;
        for (const Node& node : nodesOf(nodes, QStringLiteral("list item"))) {
            rows.append(node.name);
            if (node.states.contains(QStringLiteral("selected")))
                selected.append(node.name);
        }
        // The rows the list shows now (it scrolls): each one named, in order, the first selected.
        QVERIFY(rows.size() >= std::min<qsizetype>(expected.size(), 6));
        QCOMPARE(rows, expected.mid(0, rows.size()));
        QCOMPARE(selected, QStringList{expected.first()});

        // A search that brings another row to the top: the reader moves to that row, the one
        // Return runs.
        heard = announcementsDuring([&] { palette->searchField()->setText(u"stop"_qs); }, 1,
                                    {u"object:state-changed:focused"_qs, u"list item"_qs});
        QCOMPARE(heard, QStringList{u"Stop generating"_qs});
        QCOMPARE(palette->filteredActions().value(palette->focusedIndex()).title, u"Stop generating"_qs);
    }

    // The standalone run window: every control named, the screenshot button by what it does.
    void theStandaloneWindowNamesEveryControl()
    {
        const PanelSheets sheets;
        ShellFixture f;
        Command* command = f.addCommand(u"Summarise"_qs);
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        layout->addWidget(
            new ContentView(*f.core.root, sheets, f.panelDesktop, nullptr, command, std::nullopt, &window));
        window.resize(600, 500);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const QList<Node> nodes = accessibleTree();
        QVERIFY(!nodes.isEmpty());
        const QStringList unnamed = unnamedControls(nodes);
        QVERIFY2(unnamed.isEmpty(), qPrintable(unnamed.join(QStringLiteral(", "))));
        QStringList buttons;
        for (const Node& node : nodes) {
            if (node.role.contains(u"button"_qs))
                buttons.append(node.name);
        }
        QVERIFY2(buttons.contains(u"Select text from a screenshot"_qs), qPrintable(buttons.join(u" | "_qs)));
        QVERIFY2(buttons.contains(u"Commands, selected: Summarise"_qs), qPrintable(buttons.join(u" | "_qs)));
    }
};

QTEST_MAIN(AccessibilityTest)
#include "tst_accessibility.moc"
