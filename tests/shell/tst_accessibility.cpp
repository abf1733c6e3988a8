#include "panels/panelsheets.h"
#include "panels/quickcommandview.h"
#include "settings/settingsview.h"
#include "shell/quickcommandpanel.h"
#include "shelltestsupport.h"
#include "store/recordedshortcuts.h"

#include <QApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTest>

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
        QStringLiteral("button"),       QStringLiteral("menu button")};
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
                      object.value(u"labels").toVariant().toStringList()});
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

QStringList unnamedControls(const QList<Node>& nodes)
{
    QStringList unnamed;
    for (qsizetype i = 0; i < nodes.size(); ++i) {
        const Node& node = nodes.at(i);
        if (isControl(node.role) && purposeOf(node).trimmed().isEmpty())
            unnamed.append(QStringLiteral("%1 #%2").arg(node.role).arg(i));
    }
    return unnamed;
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
};

QTEST_MAIN(AccessibilityTest)
#include "tst_accessibility.moc"
