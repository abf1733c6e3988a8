#include "panelfixture.h"
#include "panels/actionsview.h"
#include "panels/footerview.h"
#include "panels/quickcommandcoordinator.h"
#include "panels/quickcommandview.h"
#include "panels/responseview.h"
#include "support/accessibilityevents.h"

#include <QAccessible>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSet>
#include <QTest>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

ActionsView::Action entry(const QString& title, QStringList& ran)
{
    return {u"gear"_s, title, std::nullopt, false, [&ran, title] { ran << title; }};
}

} // namespace

// What the run panels tell a screen reader as things change, heard inside the process with the
// desktop's accessibility on (the session's AT-SPI bus): the row under the palette's highlight,
// and the arrival and end of an answer.
class TestReaderEvents : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void theReaderHearsOfEachRowThatComesUnderTheHighlight_data();
    void theReaderHearsOfEachRowThatComesUnderTheHighlight();
    void anAnswerIsToldOnlyAsItComes();
};

void TestReaderEvents::initTestCase()
{
    // Once Qt has reached the session's accessibility bus (the test's CMake turns it on).
    QTRY_VERIFY_WITH_TIMEOUT(QAccessible::isActive(), hangMs);
}

void TestReaderEvents::theReaderHearsOfEachRowThatComesUnderTheHighlight_data()
{
    QTest::addColumn<int>("downs");
    QTest::addColumn<QString>("query");
    QTest::addColumn<QStringList>("heard");
    // Rows with a blank search: "Clear", "Copy result", "Stop generating".
    QTest::newRow("another row comes to the top") << 0 << u"g"_s << QStringList{u"Stop generating"_s};
    QTest::newRow("the top row stays") << 0 << u"cle"_s << QStringList{};
    QTest::newRow("from a lower row to another top")
        << 1 << u"g"_s << QStringList{u"Copy result"_s, u"Stop generating"_s};
    QTest::newRow("nothing matches") << 0 << u"xyz"_s << QStringList{};
}

// The highlight a screen reader follows is the row Return runs: whenever another row comes under
// it, by a key or by a search that keeps it at the top, the reader is told that row, once.
void TestReaderEvents::theReaderHearsOfEachRowThatComesUnderTheHighlight()
{
    QFETCH(int, downs);
    QFETCH(QString, query);
    QFETCH(QStringList, heard);
    QStringList ran;
    ActionsView palette;
    palette.setActions({entry(u"Stop generating"_s, ran), entry(u"Copy result"_s, ran), entry(u"Clear"_s, ran)});
    palette.show();
    QVERIFY(QTest::qWaitForWindowExposed(&palette));
    AccessibilityEvents events;
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(palette.findChild<QWidget*>(u"actionsList"_s));
    QVERIFY(list && list->child(0));
    QList<QAccessible::Id> objects{QAccessible::uniqueId(list->child(0))};
    for (int i = 0; i < downs; ++i)
        QTest::keyClick(palette.searchField(), Qt::Key_Down);
    palette.setQuery(query);
    QCOMPARE(events.heard(QAccessible::Focus, QAccessible::ListItem), heard);
    QCOMPARE(events.heard(QAccessible::Selection, QAccessible::ListItem), heard);
    // Each row heard is another object to the reader than the one it was on: a reader passes
    // over news of the object it is already on.
    for (const AccessibilityEvents::Event& event : events.events()) {
        if (event.type == QAccessible::Focus)
            objects.append(event.object);
    }
    QCOMPARE(QSet<QAccessible::Id>(objects.cbegin(), objects.cend()).size(), objects.size());

    // What was heard last is what runs.
    QTest::keyClick(palette.searchField(), Qt::Key_Return);
    const QStringList expected =
        palette.filteredActions().isEmpty() ? QStringList{} : QStringList{heard.isEmpty() ? u"Clear"_s : heard.last()};
    QCOMPARE(ran, expected);
}

// A screen reader hears an answer arrive and complete as it happens, and only then: the
// conversation coming back (with the panel shown again, or after Ctrl+K and new context) tells
// no old news.
void TestReaderEvents::anAnswerIsToldOnlyAsItComes()
{
    PanelFixture fx;
    ViewModel viewModel(*fx.env.root);
    QuickCommandCoordinator coordinator;
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* view = new QuickCommandView(*fx.env.root, viewModel, coordinator, fx.sheets, fx.desktop, &window);
    layout->addWidget(view);
    window.resize(640, 480);
    const auto runs = [&fx, &viewModel, view](const QString& prompt, int n) {
        view->setPrompt(prompt);
        view->handleSubmit();
        return QTest::qWaitFor([&fx, n] { return fx.server.requests.size() == n; }) &&
               PanelFixture::finished(viewModel);
    };
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    AccessibilityEvents events;
    const auto told = [&events] { return events.heard(QAccessible::ObjectShow, QAccessible::Notification); };
    const QStringList oneAnswer{u"Answer arriving"_s, u"Answer complete"_s};
    coordinator.setInput(textContext(u"abc"_s));
    QVERIFY(runs(u"Explain"_s, 1));
    QTRY_COMPARE(told(), oneAnswer);

    events.clear();
    window.hide();
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QVERIFY(view->responseView()->isVisible());
    view->footer()->clear(); // Ctrl+K
    QVERIFY(!view->hasContent());
    coordinator.setInput(textContext(u"other words"_s));
    QVERIFY(view->responseView()->isVisible());
    QCOMPARE(told(), QStringList{});

    QVERIFY(runs(u"Again"_s, 2));
    QTRY_COMPARE(told(), oneAnswer);
}

QTEST_MAIN(TestReaderEvents)
#include "tst_readerevents.moc"
