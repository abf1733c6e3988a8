/*
 * Qt Test cases for the ActionsView palette and the ActionsViewModifier overlay that hosts it.
 * They cover which entries a query lists and in what order, the list's height, keys, pointer
 * hovering and clicking, disabled entries, clicks beside the palette, keys taking priority over
 * the window's shortcuts, and a fresh start on each opening. Every test gets a new TemporaryHome
 * and a CoreFixture built over it in init, and cleanup tears them down. The overlay tests open and
 * close the palette by setting RunPanelFlags' dismissActionsPane to false and to true.
 */
#include "panels/actionsview.h"
#include "panels/runpanelflags.h"
#include "support/corefixture.h"

#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

// Builds an entry whose first field is always "gear". The action defaults to empty, for tests that
// never run it.
ActionsView::Action entry(const QString& title, bool searchOnly = false, std::function<void()> action = {},
                          std::optional<QString> hint = std::nullopt)
{
    return {u"gear"_s, title, std::move(hint), searchOnly, std::move(action)};
}

// Flattens entries to their titles, in order, so a whole filtered list can be compared at once.
QStringList titles(const QList<ActionsView::Action>& actions)
{
    QStringList result;
    for (const ActionsView::Action& action : actions)
        result.append(action.title);
    return result;
}

} // namespace

// The palette over a panel: what it lists for a search, and how its keys and clicks behave.
class TestActionsView : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();

    void filtering_data();
    void filtering();
    void listHeightFollowsTheRows_data();
    void listHeightFollowsTheRows();
    void keys();
    void returnOutsideTheListRunsNothing();
    void pointerHighlightsAndClicksRun();
    void disabledEntriesDoNothing();
    void aClickBesideThePaletteOnlyClosesIt();
    void itsKeysWinOverTheWindowsShortcuts();
    void eachOpeningStartsOver();

private:
    // The core is built over the home, so the home must exist first and outlive it.
    std::unique_ptr<TemporaryHome> m_home;
    std::unique_ptr<CoreFixture> m_core;
};

void TestActionsView::init()
{
    m_home = std::make_unique<TemporaryHome>();
    m_core = std::make_unique<CoreFixture>(*m_home);
}

void TestActionsView::cleanup()
{
    // The core goes first because it was built over the home.
    m_core.reset();
    m_home.reset();
}

void TestActionsView::filtering_data()
{
    QTest::addColumn<QString>("query");
    QTest::addColumn<QStringList>("expected");
    // Entries, in the panel's order: "Stop generating", "Copy result", "Clear", "copy lower",
    // "Model: gpt-4" (search only), "Copy result" (a twin title, later in the list).
    QTest::newRow("empty: by title, upper case first, search-only hidden")
        << QString()
        << QStringList{u"Clear"_s, u"Copy result"_s, u"Copy result"_s, u"Stop generating"_s, u"copy lower"_s};
    // A query of blanks only lists everything, the same as an empty one.
    QTest::newRow("spaces count as empty")
        << u"   "_s
        << QStringList{u"Clear"_s, u"Copy result"_s, u"Copy result"_s, u"Stop generating"_s, u"copy lower"_s};
    QTest::newRow("search-only entries are found") << u"gpt"_s << QStringList{u"Model: gpt-4"_s};
    // All three titles match "copy" alike whatever the case, so the twin "Copy result" keeps its
    // place after "copy lower", as in the list.
    QTest::newRow("case does not matter, best first, ties keep list order")
        << u"COPY"_s << QStringList{u"Copy result"_s, u"copy lower"_s, u"Copy result"_s};
    // "sgn" matches S in "Stop", g in "generating" and then a later n: letters in order, with any
    // gap between them.
    QTest::newRow("characters in order, gaps allowed") << u"sgn"_s << QStringList{u"Stop generating"_s};
    QTest::newRow("nothing matches") << u"xyz"_s << QStringList{};
}

void TestActionsView::filtering()
{
    QFETCH(QString, query);
    QFETCH(QStringList, expected);
    ActionsView palette;
    palette.setActions({entry(u"Stop generating"_s), entry(u"Copy result"_s), entry(u"Clear"_s), entry(u"copy lower"_s),
                        entry(u"Model: gpt-4"_s, true), entry(u"Copy result"_s)});
    palette.setQuery(query);
    QCOMPARE(titles(palette.filteredActions()), expected);
    // The no-result state holds exactly when the filtered list is empty.
    QCOMPARE(palette.showsNoResult(), expected.isEmpty());
}

void TestActionsView::listHeightFollowsTheRows_data()
{
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("height");
    // The expected heights rise by 25 per row from 10 for no rows. Seven rows give 185. Eight
    // would give 210 but are capped at 200.
    QTest::newRow("none") << 0 << 10;
    QTest::newRow("three") << 3 << 85;
    QTest::newRow("seven") << 7 << 185;
    QTest::newRow("eight, capped") << 8 << 200;
    QTest::newRow("forty, capped") << 40 << 200;
}

void TestActionsView::listHeightFollowsTheRows()
{
    QFETCH(int, rows);
    QFETCH(int, height);
    ActionsView palette;
    QList<ActionsView::Action> actions;
    for (int i = 0; i < rows; ++i)
        actions.append(entry(u"Entry %1"_s.arg(i)));
    palette.setActions(actions);
    QCOMPARE(palette.listHeight(), height);
}

void TestActionsView::keys()
{
    QStringList ran;
    ActionsView palette;
    palette.setActions({entry(u"Alpha"_s, false, [&] { ran << u"Alpha"_s; }),
                        entry(u"Beta"_s, false, [&] { ran << u"Beta"_s; }),
                        entry(u"Gamma"_s, false, [&] { ran << u"Gamma"_s; })});
    QSignalSpy dismissed(&palette, &ActionsView::dismissRequested);
    palette.show();
    QVERIFY(QTest::qWaitForWindowExposed(&palette));
    // Starts from an empty query with the highlight on the first row, as each opening does.
    palette.startOver();
    QLineEdit* field = palette.searchField();

    // Up on the first row and Down past the last row both stay put: five Downs over three rows
    // stop at index 2.
    QTest::keyClick(field, Qt::Key_Up); // first row: stays
    QCOMPARE(palette.focusedIndex(), 0);
    for (int i = 0; i < 5; ++i)
        QTest::keyClick(field, Qt::Key_Down); // last row: stays
    QCOMPARE(palette.focusedIndex(), 2);

    // "a" still matches all three titles, yet the highlight returns to the top.
    QTest::keyClicks(field, u"a"_s); // a new search starts at the top
    QCOMPARE(palette.focusedIndex(), 0);

    // The first Escape only empties a non-empty query; a second Escape, with the query empty, asks
    // to close.
    QTest::keyClicks(field, u"bc"_s);
    QTest::keyClick(field, Qt::Key_Escape); // clears the search, stays open
    QCOMPARE(palette.query(), QString());
    QCOMPARE(dismissed.size(), 0);
    QTest::keyClick(field, Qt::Key_Escape); // then closes
    QCOMPARE(dismissed.size(), 1);

    // With the query cleared, Down moves from row 0 to "Beta". Return runs it and asks to close
    // once more, making two requests.
    QTest::keyClick(field, Qt::Key_Down);
    QTest::keyClick(field, Qt::Key_Return); // runs the highlighted row once, then closes
    QCOMPARE(ran, QStringList{u"Beta"_s});
    QCOMPARE(dismissed.size(), 2);
}

void TestActionsView::returnOutsideTheListRunsNothing()
{
    int runs = 0;
    ActionsView palette;
    palette.setActions({entry(u"Alpha"_s, false, [&] { ++runs; })});
    QSignalSpy dismissed(&palette, &ActionsView::dismissRequested);
    palette.setQuery(u"zzz"_s);
    QVERIFY(palette.showsNoResult());
    // On an empty list, Down leaves no highlight (-1). Return then neither runs anything nor asks
    // to close.
    QTest::keyClick(palette.searchField(), Qt::Key_Down); // the highlight leaves the empty list
    QCOMPARE(palette.focusedIndex(), -1);
    QTest::keyClick(palette.searchField(), Qt::Key_Return);
    QCOMPARE(runs, 0);
    QCOMPARE(dismissed.size(), 0);
}

void TestActionsView::pointerHighlightsAndClicksRun()
{
    QStringList ran;
    ActionsView palette;
    palette.setActions({entry(u"Alpha"_s, false, [&] { ran << u"Alpha"_s; }),
                        entry(u"Beta"_s, false, [&] { ran << u"Beta"_s; }),
                        entry(u"Gamma"_s, false, [&] { ran << u"Gamma"_s; })});
    palette.show();
    QVERIFY(QTest::qWaitForWindowExposed(&palette));
    QWidget* list = palette.findChild<QWidget*>(u"actionsList"_s);
    QVERIFY(list);
    // A point halfway down the third row. Hovering moves the highlight there, and QTRY waits for
    // that to happen.
    const QPoint third(20, 2 * ActionsView::rowHeight + ActionsView::rowHeight / 2);
    QTest::mouseMove(list, third);
    QTRY_COMPARE(palette.focusedIndex(), 2);
    QTest::keyClick(palette.searchField(), Qt::Key_Return);
    QCOMPARE(ran, QStringList{u"Gamma"_s});

    // A click runs the row under the pointer without pressing Return.
    const QPoint first(20, ActionsView::rowHeight / 2);
    QTest::mouseClick(list, Qt::LeftButton, {}, first);
    QCOMPARE(ran, (QStringList{u"Gamma"_s, u"Alpha"_s}));
}

void TestActionsView::disabledEntriesDoNothing()
{
    int runs = 0;
    bool enabled = false;
    ActionsView palette;
    ActionsView::Action edit = entry(u"Edit command"_s, false, [&] { ++runs; });
    // isEnabled is asked at the moment the entry is performed, so changing enabled after
    // setActions changes the outcome.
    edit.isEnabled = [&] { return enabled; };
    palette.setActions({edit});
    QSignalSpy dismissed(&palette, &ActionsView::dismissRequested);
    // A disabled entry neither runs nor closes the palette.
    palette.performFocusedAction();
    QCOMPARE(runs, 0);
    QCOMPARE(dismissed.size(), 0); // stays open
    enabled = true;
    palette.performFocusedAction();
    QCOMPARE(runs, 1);
    QCOMPARE(dismissed.size(), 1);
}

void TestActionsView::aClickBesideThePaletteOnlyClosesIt()
{
    QWidget host;
    host.resize(600, 500);
    auto* layout = new QVBoxLayout(&host);
    auto* button = new QPushButton(u"Beneath"_s, &host);
    layout->addWidget(button);
    RunPanelFlags flags;
    // The overlay stays hidden until the flag says the pane is not dismissed.
    auto* modifier = new ActionsViewModifier(&host, *m_core->root, flags);
    int runs = 0;
    modifier->setActions({entry(u"Alpha"_s, false, [&] { ++runs; })});
    QSignalSpy clicked(button, &QPushButton::clicked);
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host));
    QVERIFY(!modifier->isVisible());

    flags.setDismissActionsPane(false);
    QVERIFY(modifier->isVisible());
    // The overlay covers the whole host, and the palette sits 10 px from the right and 40 px from
    // the bottom. On a 600x500 host, right() is 589 and bottom() is 459, because right() and
    // bottom() are the last pixel inside.
    QCOMPARE(modifier->geometry(), host.rect());
    const QRect palette = modifier->actionsView()->geometry();
    QCOMPARE(palette.width(), ActionsView::paletteWidth);
    QCOMPARE(palette.right(), host.width() - 10 - 1);
    QCOMPARE(palette.bottom(), host.height() - 40 - 1);

    // The click lands on whatever lies on top at the button's place.
    const QPoint spot = button->geometry().center();
    // childAt finds the overlay above the button, so the click reaches the overlay: it only closes
    // the palette, the button gets no click and nothing runs.
    QWidget* top = host.childAt(spot);
    QVERIFY(top);
    QVERIFY(top != button);
    QTest::mouseClick(top, Qt::LeftButton, {}, top->mapFrom(&host, spot));
    QVERIFY(flags.dismissActionsPane());
    QVERIFY(!modifier->isVisible());
    QCOMPARE(clicked.size(), 0);
    QCOMPARE(runs, 0);
}

void TestActionsView::itsKeysWinOverTheWindowsShortcuts()
{
    QWidget host;
    host.resize(600, 500);
    int windowEscapes = 0;
    int windowDowns = 0;
    // Window shortcuts on the same keys. Their counters stay at 0 only if the palette takes Down
    // and Escape first.
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), &host);
    connect(escape, &QShortcut::activated, &host, [&] { ++windowEscapes; });
    auto* down = new QShortcut(QKeySequence(Qt::Key_Down), &host);
    connect(down, &QShortcut::activated, &host, [&] { ++windowDowns; });
    RunPanelFlags flags;
    auto* modifier = new ActionsViewModifier(&host, *m_core->root, flags);
    modifier->setActions({entry(u"Alpha"_s), entry(u"Beta"_s)});
    host.show();
    QVERIFY(QTest::qWaitForWindowActive(&host));
    flags.setDismissActionsPane(false);
    // Opening moves focus to the search field; QTRY waits until it arrives.
    QTRY_COMPARE(QApplication::focusWidget(), modifier->actionsView()->searchField());

    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
    QCOMPARE(modifier->actionsView()->focusedIndex(), 1);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    QVERIFY(flags.dismissActionsPane());
    QCOMPARE(windowEscapes, 0);
    QCOMPARE(windowDowns, 0);
}

void TestActionsView::eachOpeningStartsOver()
{
    QWidget host;
    host.resize(600, 500);
    RunPanelFlags flags;
    auto* modifier = new ActionsViewModifier(&host, *m_core->root, flags);
    modifier->setActions({entry(u"Alpha"_s), entry(u"Beta"_s), entry(u"Gamma"_s)});
    host.show();
    QVERIFY(QTest::qWaitForWindowActive(&host));
    flags.setDismissActionsPane(false);
    // Changes the query and the highlight, then closes and reopens. The reopened palette has an
    // empty query, its first row highlighted and focus in its field.
    modifier->actionsView()->setQuery(u"a"_s);
    modifier->actionsView()->moveDown();
    flags.setDismissActionsPane(true);
    flags.setDismissActionsPane(false);
    QCOMPARE(modifier->actionsView()->query(), QString());
    QCOMPARE(modifier->actionsView()->focusedIndex(), 0);
    QTRY_COMPARE(QApplication::focusWidget(), modifier->actionsView()->searchField());
}

// Expands to a main that runs every slot of TestActionsView. The moc include is needed because
// Q_OBJECT is declared in this .cpp file.
QTEST_MAIN(TestActionsView)
#include "tst_actionsview.moc"
