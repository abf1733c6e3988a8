/*
 * Checks the symbol table and the images and icons drawn from it. The coverage test compares a
 * fixed list of names the application shows, plus each icon named in the assistants file, against
 * SymbolTable::shared(). The rendering tests draw names through symbolImage and compare the result
 * with what an unknown name draws, so a name counts as drawn only if it differs from that
 * fallback. Further tests cover random picks, tinting, device pixel ratio, palette-driven icons
 * and parsing table text with fromText; the icon test changes the application palette and sets it
 * back at its end.
 */
#include "paintedpixels.h"
#include "support/imageink.h"
#include "themes/symbols.h"

#include <QApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QSet>
#include <QTest>

namespace {

// Every symbol name the application shows by itself: the views' buttons, menus, tabs and
// pickers, and the icons of the built-in commands (the assistants' icons come from their file).
const QStringList namesTheApplicationShows{
    QStringLiteral("arrow.clockwise"),
    QStringLiteral("arrow.down.app.fill"),
    QStringLiteral("arrow.triangle.2.circlepath"),
    QStringLiteral("arrow.up.doc.on.clipboard"),
    QStringLiteral("arrow.up.square.fill"),
    QStringLiteral("bolt.fill"),
    QStringLiteral("brain.head.profile"),
    QStringLiteral("brain.head.profile.fill"),
    QStringLiteral("camera.fill"),
    QStringLiteral("checklist.checked"),
    QStringLiteral("checkmark.circle.fill"),
    QStringLiteral("chevron.up"),
    QStringLiteral("circle"),
    QStringLiteral("circle.fill"),
    QStringLiteral("command"),
    QStringLiteral("control"),
    QStringLiteral("cursorarrow"),
    QStringLiteral("doc.on.clipboard"),
    QStringLiteral("door.left.hand.open"),
    QStringLiteral("ellipsis"),
    QStringLiteral("envelope"),
    QStringLiteral("eye.slash"),
    QStringLiteral("face.smiling.inverse"),
    QStringLiteral("gear"),
    QStringLiteral("gearshape.2"),
    QStringLiteral("globe.europe.africa.fill"),
    QStringLiteral("hand.thumbsup.fill"),
    QStringLiteral("info.circle"),
    QStringLiteral("key.horizontal.fill"),
    QStringLiteral("lightbulb"),
    QStringLiteral("lightbulb.fill"),
    QStringLiteral("macwindow.badge.plus"),
    QStringLiteral("macwindow.on.rectangle"),
    QStringLiteral("moon.fill"),
    QStringLiteral("moon.stars.circle"),
    QStringLiteral("option"),
    QStringLiteral("pencil.circle"),
    QStringLiteral("person.fill.badge.plus"),
    QStringLiteral("person.fill.questionmark"),
    QStringLiteral("photo"),
    QStringLiteral("pin"),
    QStringLiteral("pin.fill"),
    QStringLiteral("plus.circle"),
    QStringLiteral("plus.rectangle.fill"),
    QStringLiteral("questionmark.square.fill"),
    QStringLiteral("quote.opening"),
    QStringLiteral("rectangle.and.pencil.and.ellipsis"),
    QStringLiteral("slider.horizontal.3"),
    QStringLiteral("stop.circle.fill"),
    QStringLiteral("storefront.fill"),
    QStringLiteral("sun.max"),
    QStringLiteral("text.alignleft"),
    QStringLiteral("text.bubble.fill"),
    QStringLiteral("text.insert"),
    QStringLiteral("text.viewfinder"),
    QStringLiteral("text.word.spacing"),
    QStringLiteral("trash"),
    QStringLiteral("tray.and.arrow.down"),
    QStringLiteral("xmark.circle.fill"),
};

} // namespace

class TestSymbols : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Gathers every absent name before failing, so one run reports all of them at once rather than
    // stopping at the first.
    void coversEveryNameTheApplicationUses()
    {
        const SymbolTable& table = SymbolTable::shared();
        QStringList missing;
        for (const QString& name : namesTheApplicationShows) {
            if (!table.contains(name))
                missing.append(name);
        }

        // The path is built from QUORVELIN_SOURCE_DIR; if that variable is unset the path starts
        // at "/resources", the open fails and the failure message shows the file name that was
        // tried.
        QFile file(qEnvironmentVariable("QUORVELIN_SOURCE_DIR") + QStringLiteral("/resources/assistants.json"));
        QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(file.fileName()));
        const QJsonArray assistants = QJsonDocument::fromJson(file.readAll()).array();
        // An empty array also results when the file is not a JSON array, so this guards against
        // the loop passing by checking nothing.
        QVERIFY(!assistants.isEmpty());
        for (const QJsonValue& assistant : assistants) {
            const QString icon = assistant.toObject().value(QStringLiteral("icon")).toString();
            // Assistants with no icon or an empty one are skipped; only named icons must exist in
            // the table.
            if (!icon.isEmpty() && !table.contains(icon))
                missing.append(icon);
        }
        QVERIFY2(missing.isEmpty(), qPrintable(missing.join(QStringLiteral(", "))));
    }

    // The picker and the random icon only offer names that draw something of their own.
    void everyOfferedNameRenders()
    {
        const QStringList& names = SymbolTable::shared().names();
        // The count is printed on failure; the second check requires the name list to hold no
        // duplicates, since the set would then be smaller.
        QVERIFY2(names.size() >= 300, qPrintable(QString::number(names.size())));
        QCOMPARE(QSet<QString>(names.begin(), names.end()).size(), names.size());

        const QImage fallback = symbolImage(QStringLiteral("no.such.symbol"), Qt::black, QSize(24, 24));
        QStringList blank;
        for (const QString& name : names) {
            const QImage image = symbolImage(name, Qt::black, QSize(24, 24));
            // The threshold of 8 comes from paintedPixels; an image with a count below it is
            // treated as drawing nothing.
            if (paintedPixels(image) < 8 || image == fallback)
                blank.append(name);
        }
        QVERIFY2(blank.isEmpty(), qPrintable(blank.join(QStringLiteral(", "))));
    }

    void randomNameComesFromTheTable()
    {
        const SymbolTable& table = SymbolTable::shared();
        QSet<QString> drawn;
        // Fifty picks must all be table names, and at least two must differ, so a randomName that
        // returns one fixed name fails.
        for (int i = 0; i < 50; ++i) {
            const QString name = table.randomName();
            QVERIFY(table.contains(name));
            drawn.insert(name);
        }
        QVERIFY(drawn.size() > 1);
        // A table built from empty text has no names, and randomName then returns an empty string
        // rather than failing.
        QCOMPARE(SymbolTable::fromText(QString()).randomName(), QString());
    }

    // An unknown name still shows something, so a typo is visible; the empty name shows nothing.
    void unknownAndEmptyNames()
    {
        // The unknown name draws something visible yet has no resource path, and its image differs
        // from a real symbol's, so a typo shows as a distinct mark.
        const QImage unknown = symbolImage(QStringLiteral("sparkle.unicorn.fill"), Qt::black, QSize(24, 24));
        QVERIFY(paintedPixels(unknown) >= 8);
        QCOMPARE(SymbolTable::shared().resourcePath(QStringLiteral("sparkle.unicorn.fill")), std::nullopt);
        QVERIFY(unknown != symbolImage(QStringLiteral("trash"), Qt::black, QSize(24, 24)));

        const QImage empty = symbolImage(QString(), Qt::black, QSize(24, 24));
        QCOMPARE(empty.size(), QSize(24, 24));
        // The empty name still yields an image of the requested 24 by 24 size, just with no
        // painted pixels.
        QCOMPARE(paintedPixels(empty), 0);
        QVERIFY(symbolIcon(QString()).isNull());
        QVERIFY(!symbolIcon(QStringLiteral("trash")).isNull());
    }

    void tintedInTheTextColour_data()
    {
        QTest::addColumn<QColor>("color");
        QTest::newRow("dark text") << QColor(0x1d, 0x1d, 0x1f);
        QTest::newRow("light text") << QColor(0xec, 0xec, 0xee);
        QTest::newRow("accent") << QColor(0x0a, 0x64, 0xd6);
    }

    void tintedInTheTextColour()
    {
        QFETCH(QColor, color);
        // A filled symbol at 32 by 32 gives enough ink for inkOf to report; the colour must match
        // exactly and be fully opaque, for dark, light and accent colours alike.
        const QImage image = symbolImage(QStringLiteral("questionmark.square.fill"), color, QSize(32, 32));
        QCOMPARE(inkOf(image).rgb(), color.rgb());
        QCOMPARE(qAlpha(inkOf(image).rgba()), 255);
    }

    void sharpOnDenseScreens()
    {
        // A logical size of 16 by 16 at ratio 2.0 gives a 32 by 32 pixel image that keeps the
        // ratio, so it is drawn at full density rather than scaled up.
        const QImage image = symbolImage(QStringLiteral("gear"), Qt::black, QSize(16, 16), 2.0);
        QCOMPARE(image.size(), QSize(32, 32));
        QCOMPARE(image.devicePixelRatio(), 2.0);
    }

    // An icon without a colour of its own draws in the palette's text colours at paint time.
    void iconFollowsThePalette()
    {
        const QPalette original = QApplication::palette();
        // The icon is made once, before either palette change; both later checks use this same
        // icon, so its colour must be looked up when the pixmap is drawn.
        const QIcon icon = symbolIcon(QStringLiteral("pin.fill"));

        QPalette palette = original;
        palette.setColor(QPalette::WindowText, QColor(0x11, 0x22, 0x33));
        // The disabled group has its own colour, and the disabled pixmap must take it instead of
        // the active text colour.
        palette.setColor(QPalette::Disabled, QPalette::WindowText, QColor(0x99, 0x99, 0x99));
        QApplication::setPalette(palette);
        QCOMPARE(inkOf(icon.pixmap(QSize(24, 24)).toImage()).rgb(), QColor(0x11, 0x22, 0x33).rgb());
        QCOMPARE(inkOf(icon.pixmap(QSize(24, 24), QIcon::Disabled).toImage()).rgb(), QColor(0x99, 0x99, 0x99).rgb());

        palette.setColor(QPalette::WindowText, QColor(0xee, 0xdd, 0xcc));
        QApplication::setPalette(palette);
        QCOMPARE(inkOf(icon.pixmap(QSize(24, 24)).toImage()).rgb(), QColor(0xee, 0xdd, 0xcc).rgb());

        // Given an explicit colour, the icon ignores the palette, which at this point holds a
        // different text colour.
        const QIcon fixed = symbolIcon(QStringLiteral("pin.fill"), Qt::red);
        QCOMPARE(inkOf(fixed.pixmap(QSize(24, 24)).toImage()).rgb(), QColor(Qt::red).rgb());
        QApplication::setPalette(original);
    }

    void tableText()
    {
        // Comment and blank lines are skipped; a line is taken only with exactly two tab-separated
        // fields, so the gear line with an extra field and the lonely line are dropped.
        const SymbolTable table = SymbolTable::fromText(QStringLiteral("# comment\n"
                                                                       "\n"
                                                                       "trash\ttrash\n"
                                                                       "gear\tgear\textra\n"
                                                                       "lonely\n"
                                                                       "trash\tgear\n"
                                                                       "pin.fill\tpin-fill\n"));
        // The second trash line is a duplicate: trash appears once, and its path stays trash.svg
        // from the first line, not gear. The second field names the file under :/themes/symbols/
        // with .svg appended.
        QCOMPARE(table.names(), (QStringList{QStringLiteral("trash"), QStringLiteral("pin.fill")}));
        QCOMPARE(table.resourcePath(QStringLiteral("trash")),
                 std::optional<QString>(QStringLiteral(":/themes/symbols/trash.svg")));
        QVERIFY(!table.contains(QStringLiteral("gear")));
        QVERIFY(!table.contains(QStringLiteral("lonely")));
    }
};

QTEST_MAIN(TestSymbols)
#include "tst_symbols.moc"
