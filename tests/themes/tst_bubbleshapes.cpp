/*
 * Checks the theme table (raw values, display names, menu order, insets, JSON decoding) and the
 * bubble outlines that makeBubbleShape builds for each theme and side. Each test slot takes its
 * rows from the matching _data slot, mostly named by describe, such as "whatsapp left". Outlines
 * are checked as path geometry (end points, moving with the rectangle, equal paths on both sides)
 * and as pixels. For the pixel checks, render fills the path and coverage reads the alpha at probe
 * points, or whole mirrored images are compared. The probe coordinates and the reflection test
 * depend on the fixed canvas layout that render sets up.
 */
#include "themes/bubbleshape.h"
#include "themes/theme.h"

#include <QGuiApplication>
#include <QImage>
#include <QJsonObject>
#include <QPainter>
#include <QTest>

namespace {

using Dir = ChatBubbleDirection;

// The bubble filled black on a transparent canvas 20 wider and higher than `r`, antialiased
// with the non-zero rule, as MessageView paints it.
QImage render(Theme theme, Dir direction, const QRectF& r = QRectF(10, 10, 100, 50))
{
    // For the default r = (10, 10, 100, 50) this gives 120 x 70. The 10-pixel margins keep probes
    // just outside r, such as (110.5, 60.5), on the canvas, and make the canvas symmetric about x
    // = 60, which the reflection test depends on.
    QImage image(qCeil(r.right()) + 10, qCeil(r.bottom()) + 10, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds no defined pixels, so everything the path does not cover has to read as
    // alpha 0.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // Without a pen, only the fill sets the alpha, so coverage measures the area inside the path
    // and not a stroke laid over its edge.
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::black);
    painter.drawPath(makeBubbleShape(theme, direction)->path(r));
    return image;
}

int coverage(const QImage& image, QPointF p)
{
    // The point is floored to the pixel that holds it: (13.5, 58.5) reads pixel (13, 58). With
    // premultiplied black, the alpha (0 to 255) is the share of that pixel the fill covers.
    return qAlpha(image.pixel(qFloor(p.x()), qFloor(p.y())));
}

QList<QPointF> points(std::initializer_list<QPointF> list)
{
    // This lets the data rows pass brace lists where a QList<QPointF> column is expected.
    return QList<QPointF>(list);
}

QString describe(Theme theme, Dir direction)
{
    return rawValue(theme) + (direction == Dir::left ? QStringLiteral(" left") : QStringLiteral(" right"));
}

QList<QPointF> endPoints(const QPainterPath& path)
{
    // The result is equal to the first point when the outline closes on its start.
    return {path.elementAt(0), path.elementAt(path.elementCount() - 1)};
}

} // namespace

class TestBubbleShapes : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void themeTable_data()
    {
        QTest::addColumn<int>("position");
        QTest::addColumn<QString>("raw");
        QTest::addColumn<QString>("display");
        QTest::addColumn<qreal>("a");
        QTest::addColumn<qreal>("b");
        QTest::addColumn<qreal>("c");
        QTest::newRow("whatsapp") << 0 << "whatsapp"
                                  << "WhatsApp" << 15.0 << 20.0 << 13.0;
        // ChatGPT draws no bubble, so all of its insets are zero.
        QTest::newRow("chatgpt") << 1 << "chatgpt"
                                 << "ChatGPT" << 0.0 << 0.0 << 0.0;
        QTest::newRow("imessage") << 2 << "imessage"
                                  << "iMessage" << 13.0 << 17.0 << 13.0;
        QTest::newRow("viber") << 3 << "viber"
                               << "Viber" << 13.0 << 13.0 << 13.0;
        QTest::newRow("signal") << 4 << "signal"
                                << "Signal" << 13.0 << 13.0 << 13.0;
        QTest::newRow("line") << 5 << "line"
                              << "Line" << 13.0 << 18.0 << 15.0;
        QTest::newRow("kakao") << 6 << "kakao"
                               << "Kakao" << 13.0 << 18.0 << 15.0;
        QTest::newRow("wechat") << 7 << "wechat"
                                << "Wechat" << 13.0 << 17.0 << 13.0;
        QTest::newRow("messenger") << 8 << "messenger"
                                   << "Facebook Messenger" << 13.0 << 13.0 << 13.0;
        QTest::newRow("zalo") << 9 << "zalo"
                              << "Zalo" << 13.0 << 13.0 << 13.0;
    }

    // Raw values, display names, the menu order and the insets, with B on the bubble's own
    // side: the left edge of an answer, the right edge of a request.
    void themeTable()
    {
        QFETCH(int, position);
        QFETCH(QString, raw);
        QFETCH(QString, display);
        QFETCH(qreal, a);
        QFETCH(qreal, b);
        QFETCH(qreal, c);

        // The count is checked first, so an index from the table cannot read past the list.
        QCOMPARE(allThemes.size(), std::size_t(10));
        const Theme theme = allThemes.at(static_cast<std::size_t>(position));
        QCOMPARE(rawValue(theme), raw);
        QCOMPARE(displayName(theme), display);
        // A raw value and its theme round-trip in both directions, directly and through toJson and
        // themeFromJson.
        QCOMPARE(themeFromRawValue(raw), std::optional<Theme>(theme));
        QCOMPARE(themeFromJson(toJson(theme)), std::optional<Theme>(theme));

        QCOMPARE(contentInsets(theme), (ContentInsets{a, b, a, c}));
        // QMarginsF takes left, top, right and bottom. For WhatsApp on the left that is 20, 15,
        // 13, 15, and on the right 13, 15, 20, 15: the 20 moves to the side the bubble sits on.
        QCOMPARE(bubbleMargins(theme, Dir::left), QMarginsF(b, a, c, a));
        QCOMPARE(bubbleMargins(theme, Dir::right), QMarginsF(c, a, b, a));
    }

    void rawValueIsExact_data()
    {
        QTest::addColumn<QString>("raw");
        QTest::newRow("other capitals") << "WhatsApp";
        QTest::newRow("display name") << "Facebook Messenger";
        QTest::newRow("all capitals") << "ZALO";
        QTest::newRow("padded") << " line";
        QTest::newRow("trailing space") << "kakao ";
        QTest::newRow("empty") << "";
        QTest::newRow("unknown") << "telegram";
    }

    void rawValueIsExact()
    {
        QFETCH(QString, raw);
        // Lookup is exact: no case folding, no trimming, no display names, and the empty string
        // matches no theme.
        QCOMPARE(themeFromRawValue(raw), std::nullopt);
        QCOMPARE(themeFromJson(QJsonValue(raw)), std::nullopt);
    }

    void jsonOtherThanStringDoesNotDecode()
    {
        QCOMPARE(themeFromJson(QJsonValue(2)), std::nullopt);
        QCOMPARE(themeFromJson(QJsonValue(QJsonValue::Null)), std::nullopt);
        // Only a JSON string can decode. A number, null, or an object whose key is a raw value
        // gives nullopt.
        QCOMPARE(themeFromJson(QJsonObject{{QStringLiteral("whatsapp"), QJsonObject{}}}), std::nullopt);
    }

    void outlineEnds_data()
    {
        QTest::addColumn<Theme>("theme");
        QTest::addColumn<Dir>("direction");
        QTest::addColumn<QPointF>("first");
        QTest::addColumn<QPointF>("last");
        auto row = [](Theme t, Dir d, QPointF first, QPointF last) {
            QTest::newRow(qPrintable(describe(t, d))) << t << d << first << last;
        };
        // WhatsApp begins and ends at the same point on its top edge. iMessage on the right begins
        // at (25, 50) and ends at (75, 50), so the fill closes the gap along the bottom.
        row(Theme::whatsapp, Dir::left, {81.22, 0.5}, {81.22, 0.5});
        row(Theme::whatsapp, Dir::right, {18.78, 0.5}, {18.78, 0.5});
        row(Theme::imessage, Dir::left, {25, 50}, {25, 50});
        row(Theme::imessage, Dir::right, {25, 50}, {75, 50});
        row(Theme::viber, Dir::left, {0, 0}, {80.13, 0});
        row(Theme::viber, Dir::right, {100, 0}, {19.87, 0});
        row(Theme::line, Dir::left, {72.49, 0.3}, {72.49, 0.3});
        row(Theme::line, Dir::right, {27.51, 0.3}, {27.51, 0.3});
        row(Theme::kakao, Dir::left, {76.57, 0.6}, {76.57, 0.6});
        row(Theme::kakao, Dir::right, {23.43, 0.6}, {23.43, 0.6});
        row(Theme::wechat, Dir::left, {95.41, 0}, {95.41, 0});
        row(Theme::wechat, Dir::right, {4.59, 0}, {4.59, 0});
        // These three themes have the same outline on both sides, so one set of ends serves both
        // directions.
        for (Dir d : {Dir::left, Dir::right}) {
            row(Theme::signal, d, {25.99, 0}, {25.99, 0});
            row(Theme::messenger, d, {29.04, 0.5}, {29.04, 0.5});
            row(Theme::zalo, d, {15.29, 0.5}, {15.29, 0.5});
        }
    }

    // Where each outline starts and ends for a 100 x 50 rectangle at the origin; the fill
    // closes the outlines that end elsewhere along their top or bottom edge.
    void outlineEnds()
    {
        QFETCH(Theme, theme);
        QFETCH(Dir, direction);
        QFETCH(QPointF, first);
        QFETCH(QPointF, last);
        const QPainterPath path = makeBubbleShape(theme, direction)->path(QRectF(0, 0, 100, 50));
        const QList<QPointF> ends = endPoints(path);
        // qFuzzyCompare cannot compare against zero, so both sides are shifted by 1; this lets an
        // expected y of 0 be compared at all.
        QVERIFY2(qFuzzyCompare(ends.at(0).x() + 1, first.x() + 1) && qFuzzyCompare(ends.at(0).y() + 1, first.y() + 1),
                 qPrintable(QStringLiteral("starts at %1, %2").arg(ends.at(0).x()).arg(ends.at(0).y())));
        QVERIFY2(qFuzzyCompare(ends.at(1).x() + 1, last.x() + 1) && qFuzzyCompare(ends.at(1).y() + 1, last.y() + 1),
                 qPrintable(QStringLiteral("ends at %1, %2").arg(ends.at(1).x()).arg(ends.at(1).y())));
        // The non-zero rule is what fills outlines that cross themselves, which
        // smallRectanglesAreDrawnUnclamped depends on.
        QCOMPARE(path.fillRule(), Qt::WindingFill);
    }

    void outlinesFollowTheOrigin_data()
    {
        QTest::addColumn<Theme>("theme");
        QTest::addColumn<Dir>("direction");
        for (Theme t : allThemes) {
            for (Dir d : {Dir::left, Dir::right})
                QTest::newRow(qPrintable(describe(t, d))) << t << d;
        }
    }

    // Every outline, iMessage's included, is placed at the rectangle's origin: a bubble laid
    // out at an offset draws there, not in its parent's corner.
    void outlinesFollowTheOrigin()
    {
        QFETCH(Theme, theme);
        QFETCH(Dir, direction);
        const auto shape = makeBubbleShape(theme, direction);
        const QPainterPath atOrigin = shape->path(QRectF(0, 0, 100, 50));
        const QPainterPath atOffset = shape->path(QRectF(10, 10, 100, 50));
        // The counts must match before the loop can pair the elements by index.
        QCOMPARE(atOffset.elementCount(), atOrigin.elementCount());
        for (int i = 0; i < atOrigin.elementCount(); ++i) {
            // Each element of the offset path must be the element at the origin moved by exactly
            // (10, 10), within 1e-9.
            const QPointF expected = QPointF(atOrigin.elementAt(i)) + QPointF(10, 10);
            const QPointF actual = atOffset.elementAt(i);
            QVERIFY2(qAbs(actual.x() - expected.x()) < 1e-9 && qAbs(actual.y() - expected.y()) < 1e-9,
                     qPrintable(QStringLiteral("element %1").arg(i)));
        }
    }

    void tailsAndCorners_data()
    {
        QTest::addColumn<Theme>("theme");
        QTest::addColumn<Dir>("direction");
        QTest::addColumn<QList<QPointF>>("filled");
        QTest::addColumn<QList<QPointF>>("empty");
        QTest::addColumn<QList<QPointF>>("half");
        // r = (10, 10, 100, 50): its edges are x 10 and 110, y 10 and 60.
        auto row = [](Theme t, Dir d, QList<QPointF> filled, QList<QPointF> empty, QList<QPointF> half = {}) {
            QTest::newRow(qPrintable(describe(t, d))) << t << d << filled << empty << half;
        };
        // Tails at the lower corner; beside them, above the tail, the corner stays empty.
        row(Theme::whatsapp, Dir::left, points({{13.5, 58.5}, {60, 35}}), points({{12.5, 48.5}, {11.5, 11.5}}));
        // On the right, the probes are the left ones reflected about x = 60: x becomes 120 minus
        // x, so 13.5 becomes 106.5.
        row(Theme::whatsapp, Dir::right, points({{106.5, 58.5}}), points({{107.5, 48.5}, {108.5, 11.5}}));
        row(Theme::imessage, Dir::left, points({{13.5, 58.5}, {60, 35}}), points({{11.5, 45.5}, {108.5, 11.5}}));
        row(Theme::imessage, Dir::right, points({{106.5, 58.5}}), points({{108.5, 45.5}, {11.5, 11.5}}));
        // Viber: one square corner at the top of its side, the others rounded.
        row(Theme::viber, Dir::left, points({{10.5, 10.5}, {60.5, 10.5}}),
            points({{10.5, 59.5}, {109.5, 10.5}, {109.5, 59.5}}));
        row(Theme::viber, Dir::right, points({{109.5, 10.5}, {60.5, 10.5}}),
            points({{109.5, 59.5}, {10.5, 10.5}, {10.5, 59.5}}));
        // Hooked tails at the upper corner; below the hook, outside the body's edge, nothing.
        row(Theme::line, Dir::left, points({{11.5, 12.5}}), points({{11.5, 18.5}, {108.5, 11.5}}));
        row(Theme::line, Dir::right, points({{108.5, 12.5}}), points({{108.5, 18.5}, {11.5, 11.5}}));
        // For Kakao, the empty probe at the lower corner opposite the tail falls inside the box
        // where rightIsMirrorOfLeft allows the two sides to differ.
        row(Theme::kakao, Dir::left, points({{11.5, 13.5}}), points({{11.5, 20.5}, {108.5, 58.5}}));
        row(Theme::kakao, Dir::right, points({{108.5, 13.5}}), points({{108.5, 20.5}, {11.5, 58.5}}));
        // Wechat: the tip 18 below the top, empty above and below the triangle.
        row(Theme::wechat, Dir::left, points({{11.5, 28.5}}), points({{12.5, 22.5}, {12.5, 34.5}}));
        row(Theme::wechat, Dir::right, points({{108.5, 28.5}}), points({{107.5, 22.5}, {107.5, 34.5}}));
        for (Dir d : {Dir::left, Dir::right}) {
            // For Signal, all four corners of r are empty probes, while the middle of every edge
            // is filled.
            row(Theme::signal, d, points({{60, 35}, {60.5, 10.5}, {10.5, 35.5}}),
                points({{10.5, 10.5}, {109.5, 10.5}, {10.5, 59.5}, {109.5, 59.5}}));
            // A strip 0.5 high along the top stays outside.
            row(Theme::messenger, d, points({{60.5, 59.5}, {10.5, 35.5}, {109.5, 35.5}}), points({{10.5, 10.5}}),
                points({{60.5, 10.5}}));
            // Strips 0.5 wide along the top, the right and the bottom, none along the left.
            row(Theme::zalo, d, points({{10.5, 35.5}}), points({{109.5, 10.5}}),
                points({{60.5, 10.5}, {109.5, 35.5}, {60.5, 59.5}}));
            // No bubble: the plain rectangle.
            row(Theme::chatgpt, d, points({{10.5, 10.5}, {109.5, 59.5}, {109.5, 10.5}, {10.5, 59.5}}),
                points({{9.5, 9.5}, {110.5, 60.5}}));
        }
    }

    void tailsAndCorners()
    {
        QFETCH(Theme, theme);
        QFETCH(Dir, direction);
        QFETCH(QList<QPointF>, filled);
        QFETCH(QList<QPointF>, empty);
        QFETCH(QList<QPointF>, half);
        // The thresholds are: filled means alpha at least 200, empty means at most 20, and half
        // means 100 to 156, which is the alpha of a strip 0.5 pixels deep across a pixel.
        const QImage image = render(theme, direction);
        for (QPointF p : filled)
            QVERIFY2(
                coverage(image, p) >= 200,
                qPrintable(QStringLiteral("(%1, %2) is not filled: %3").arg(p.x()).arg(p.y()).arg(coverage(image, p))));
        for (QPointF p : empty)
            QVERIFY2(
                coverage(image, p) <= 20,
                qPrintable(QStringLiteral("(%1, %2) is not empty: %3").arg(p.x()).arg(p.y()).arg(coverage(image, p))));
        for (QPointF p : half)
            QVERIFY2(
                qAbs(coverage(image, p) - 128) <= 28,
                qPrintable(
                    QStringLiteral("(%1, %2) is not half covered: %3").arg(p.x()).arg(p.y()).arg(coverage(image, p))));
        // Antialiased, never an aliased mask: the outline leaves partly covered pixels.
        bool partial = false;
        // The scan stops at the first pixel whose alpha is strictly between 0 and 255.
        for (int y = 0; y < image.height() && !partial; ++y) {
            for (int x = 0; x < image.width() && !partial; ++x)
                partial = qAlpha(image.pixel(x, y)) > 0 && qAlpha(image.pixel(x, y)) < 255;
        }
        // The ChatGPT rectangle has its edges on whole pixel lines (x 10 and 110, y 10 and 60), so
        // it may leave no partly covered pixel.
        QVERIFY(partial || theme == Theme::chatgpt);
    }

    void rightIsMirrorOfLeft_data()
    {
        QTest::addColumn<Theme>("theme");
        // Where the right outline leaves the reflection of the left one: none, or a box.
        QTest::addColumn<QRect>("differsOnlyIn");
        QTest::newRow("whatsapp") << Theme::whatsapp << QRect();
        QTest::newRow("viber") << Theme::viber << QRect();
        QTest::newRow("line") << Theme::line << QRect();
        // The upper corner on the tail side starts one further in.
        QTest::newRow("imessage") << Theme::imessage << QRect(80, 8, 31, 24);
        // The lower corner opposite the tail.
        QTest::newRow("kakao") << Theme::kakao << QRect(8, 34, 14, 28);
        QTest::newRow("wechat") << Theme::wechat << QRect(8, 50, 10, 12);
    }

    // The right outlines are the left ones reflected, except for the listed corners.
    void rightIsMirrorOfLeft()
    {
        QFETCH(Theme, theme);
        QFETCH(QRect, differsOnlyIn);
        // mirrored(true, false) flips horizontally, sending pixel x to 119 minus x. Because of the
        // canvas margins, the left bubble lands exactly where the right one is drawn.
        const QImage mirroredLeft = render(theme, Dir::left).mirrored(true, false);
        const QImage right = render(theme, Dir::right);
        int differing = 0;
        for (int y = 0; y < right.height(); ++y) {
            for (int x = 0; x < right.width(); ++x) {
                // A tolerance of 8 alpha levels absorbs antialiasing that rounds differently on
                // the two sides of an edge.
                if (qAbs(qAlpha(right.pixel(x, y)) - qAlpha(mirroredLeft.pixel(x, y))) <= 8)
                    continue;
                ++differing;
                // An empty QRect contains no point, so for themes listed without a box, any
                // differing pixel fails here.
                QVERIFY2(differsOnlyIn.contains(x, y),
                         qPrintable(QStringLiteral("differs from the reflection at %1, %2: %3 against %4")
                                        .arg(x)
                                        .arg(y)
                                        .arg(qAlpha(right.pixel(x, y)))
                                        .arg(qAlpha(mirroredLeft.pixel(x, y)))));
            }
        }
        // A theme listed with a box must differ somewhere, and one without a box must not differ
        // anywhere.
        QCOMPARE(differing > 0, !differsOnlyIn.isNull());
    }

    void sameOutlineOnBothSides_data()
    {
        QTest::addColumn<Theme>("theme");
        QTest::newRow("signal") << Theme::signal;
        QTest::newRow("messenger") << Theme::messenger;
        QTest::newRow("zalo") << Theme::zalo;
        QTest::newRow("chatgpt") << Theme::chatgpt;
    }

    void sameOutlineOnBothSides()
    {
        QFETCH(Theme, theme);
        // The origin (3, 4) is not zero, so the equal paths are also equal away from the origin.
        const QRectF r(3, 4, 100, 50);
        QCOMPARE(makeBubbleShape(theme, Dir::right)->path(r), makeBubbleShape(theme, Dir::left)->path(r));
        // The outline is the same on both sides, but direction still reports the side that was
        // asked for.
        QCOMPARE(makeBubbleShape(theme, Dir::left)->direction(), Dir::left);
        QCOMPARE(makeBubbleShape(theme, Dir::right)->direction(), Dir::right);
    }

    // Outlines are not clamped: on a bubble lower than the tail, the Wechat tip stays 18
    // below the top and the edges run backwards; the non-zero rule still fills the body.
    void smallRectanglesAreDrawnUnclamped()
    {
        // The bottom is at 30, and the Wechat tip at 10 + 18 = 28 still lies inside. (60, 20) is
        // the middle of the body.
        const QRectF low(10, 10, 100, 20);
        const QImage wechat = render(Theme::wechat, Dir::left, low);
        QVERIFY(coverage(wechat, {11.5, 28.5}) >= 200);
        QVERIFY(coverage(wechat, {60, 20}) >= 200);

        // The rectangle runs from y 10 to y 40. The probe (13.5, 38.5) lies in the lower-corner
        // tail, 1.5 above the bottom, and (60, 25) is the centre.
        const QImage whatsapp = render(Theme::whatsapp, Dir::left, QRectF(10, 10, 100, 30));
        QVERIFY(coverage(whatsapp, {60, 25}) >= 200);
        QVERIFY(coverage(whatsapp, {13.5, 38.5}) >= 200);
    }
};

QTEST_MAIN(TestBubbleShapes)
#include "tst_bubbleshapes.moc"
