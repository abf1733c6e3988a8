/*
 * Tests the symbol picker: a grid of every name in a SymbolTable, a search field that narrows it,
 * a SymbolField button that opens the picker in a dialog, and a random choice. A SymbolPicker
 * shows the table's names in order, and typing in its searchField changes what shownNames returns.
 * A SymbolField opens a SymbolPickerDialog through its button. Clicking a cell writes that name
 * into the field, emits symbolNameChanged once and closes the dialog. The field's randomize draws
 * only names from its table.
 */
#include "settings/symbolpicker.h"
#include "support/imageink.h"
#include "themes/symbols.h"

#include <QApplication>
#include <QLineEdit>
#include <QListView>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

class SymbolPickerTest : public QObject
{
    Q_OBJECT

private:
    // Builds a four-name table from text: the line starting with # adds no name, and the first
    // tab-separated column gives each name in file order. The mixed-case last name lets the tests
    // check case-insensitive search.
    static SymbolTable smallTable()
    {
        return SymbolTable::fromText(QStringLiteral("# test table\n"
                                                    "bolt.fill\tlightning-fill\n"
                                                    "star\tstar\n"
                                                    "star.fill\tstar-fill\n"
                                                    "Brain.Head.Profile\tperson-gear\n"));
    }

private Q_SLOTS:
    void listsEveryNameOfTheApplicationTableInOrder()
    {
        const SymbolTable& table = SymbolTable::shared();
        // Guards against a near-empty application table, so the full-list comparison below proves
        // something.
        QVERIFY(table.names().size() > 100);
        SymbolPicker picker(table);
        // Lists compare element by element, so this also checks that the picker keeps the table's
        // order.
        QCOMPARE(picker.shownNames(), table.names());
        // Each cell draws its symbol (not a blank) and names it for the tooltip.
        const QModelIndex first = picker.grid()->model()->index(0, 0);
        const QIcon icon = first.data(Qt::DecorationRole).value<QIcon>();
        QVERIFY(!icon.isNull());
        QCOMPARE(first.data(Qt::ToolTipRole).toString(), table.names().first());
        // Drawn in the text colour of the palette in effect.
        QPalette palette = QApplication::palette();
        // The palette changes after the picker is built, so a pass means the icon takes its colour
        // from the palette in effect when the pixmap is drawn, not from the one in effect when the
        // picker was built.
        palette.setColor(QPalette::WindowText, QColor(0x12, 0x9e, 0x3c));
        QApplication::setPalette(palette);
        QCOMPARE(inkOf(icon.pixmap(QSize(24, 24)).toImage()).rgb(), QColor(0x12, 0x9e, 0x3c).rgb());
    }

    // Rows match as a case-insensitive substring anywhere in the name, and the result keeps table
    // order. For example, "star" gives star and star.fill but not Brain.Head.Profile, and ".fill"
    // gives the two names ending in it.
    void typingFiltersTheGrid_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QStringList>("shown");
        QTest::newRow("nothing") << QString()
                                 << QStringList{QStringLiteral("bolt.fill"), QStringLiteral("star"),
                                                QStringLiteral("star.fill"), QStringLiteral("Brain.Head.Profile")};
        QTest::newRow("part of a name") << QStringLiteral("star")
                                        << QStringList{QStringLiteral("star"), QStringLiteral("star.fill")};
        QTest::newRow("inside a name") << QStringLiteral(".fill")
                                       << QStringList{QStringLiteral("bolt.fill"), QStringLiteral("star.fill")};
        QTest::newRow("any letter case") << QStringLiteral("head.PROFILE")
                                         << QStringList{QStringLiteral("Brain.Head.Profile")};
        QTest::newRow("no match") << QStringLiteral("zzz") << QStringList{};
    }

    void typingFiltersTheGrid()
    {
        QFETCH(QString, typed);
        QFETCH(QStringList, shown);
        const SymbolTable table = smallTable();
        SymbolPicker picker(table);
        // Typing an empty string sends no keys, so the "nothing" row checks the unfiltered grid.
        QTest::keyClicks(picker.searchField(), typed);
        QCOMPARE(picker.shownNames(), shown);
        // Clearing the search brings every name back.
        picker.searchField()->clear();
        QCOMPARE(picker.shownNames(), table.names());
    }

    void choosingASymbolWritesItIntoTheFieldAndClosesThePicker()
    {
        const SymbolTable table = smallTable();
        QWidget window;
        SymbolField field(table, &window);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QSignalSpy changed(&field, &SymbolField::symbolNameChanged);

        // The click alone must open the dialog, and openPickerDialog then returns it, or null when
        // none is open.
        QTest::mouseClick(field.symbolButton(), Qt::LeftButton);
        SymbolPickerDialog* dialog = field.openPickerDialog();
        QVERIFY(dialog);
        QVERIFY(dialog->isVisible());
        QCOMPARE(dialog->windowModality(), Qt::WindowModal);

        // Filtering to "bolt" leaves bolt.fill as the only name, at row 0, so the first cell is
        // known.
        QTest::keyClicks(dialog->picker()->searchField(), QStringLiteral("bolt"));
        QListView* grid = dialog->picker()->grid();
        const QRect cell = grid->visualRect(grid->model()->index(0, 0));
        // Item views take mouse input on their viewport, so the click goes there, at the centre of
        // the cell's rectangle.
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cell.center());

        QCOMPARE(field.symbolName(), QStringLiteral("bolt.fill"));
        QCOMPARE(changed.size(), 1);
        // QTRY keeps polling while events run, so the dialog may close after the click returns.
        QTRY_VERIFY(!field.openPickerDialog());
    }

    void theRandomIconDrawsFromTheTable()
    {
        const SymbolTable table = smallTable();
        // With no parent and no window, randomize is tested on its own.
        SymbolField field(table, nullptr);
        QSet<QString> seen;
        for (int i = 0; i < 200; ++i) {
            field.randomize();
            QVERIFY2(table.names().contains(field.symbolName()), qPrintable(field.symbolName()));
            seen.insert(field.symbolName());
        }
        // Uniform over four names: 200 draws miss one with a chance of about 1e-25.
        QCOMPARE(seen.size(), 4);

        // A default-constructed table has no names.
        const SymbolTable empty;
        SymbolField nothing(empty, nullptr);
        // Setting a real name first shows that randomize on an empty table clears the field,
        // instead of leaving the old value.
        nothing.setSymbolName(QStringLiteral("star"));
        nothing.randomize();
        QCOMPARE(nothing.symbolName(), QString());
    }
};

QTEST_MAIN(SymbolPickerTest)
#include "tst_symbolpicker.moc"
