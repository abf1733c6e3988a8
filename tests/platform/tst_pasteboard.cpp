#include "fixture.h"
#include "platform/pasteboard.h"

#include <QBuffer>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QtTest>

namespace {

QByteArray pngBytes()
{
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

} // namespace

class PasteboardTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void textOfContent_data();
    void textOfContent();
    void textOfTheRealClipboard_data();
    void textOfTheRealClipboard();
    void everyNewOwnerCountsNotOurOwnWrites();
    void snapshotKeepsAnImageHeldInMemory();
};

void PasteboardTest::initTestCase()
{
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
}

void PasteboardTest::textOfContent_data()
{
    QTest::addColumn<QStringList>("formats");
    QTest::addColumn<QList<QByteArray>>("contents");
    QTest::addColumn<std::optional<QString>>("expected");
    const QString plain = QStringLiteral("text/plain"), html = QStringLiteral("text/html"),
                  png = QStringLiteral("image/png");
    QTest::newRow("plain and rich text: the plain one")
        << QStringList{html, plain} << QList<QByteArray>{"<i>rich</i>", " plain \n"}
        << std::optional<QString>(QStringLiteral(" plain \n"));
    QTest::newRow("rich text only, made plain") << QStringList{html} << QList<QByteArray>{"<p><b>bold</b> words</p>"}
                                                << std::optional<QString>(QStringLiteral("bold words"));
    QTest::newRow("an empty text is a text")
        << QStringList{plain} << QList<QByteArray>{""} << std::optional<QString>(QString());
    QTest::newRow("an image is no text") << QStringList{png} << QList<QByteArray>{pngBytes()}
                                         << std::optional<QString>();
    QTest::newRow("nothing") << QStringList() << QList<QByteArray>() << std::optional<QString>();
}

void PasteboardTest::textOfContent()
{
    QFETCH(QStringList, formats);
    QFETCH(QList<QByteArray>, contents);
    QFETCH(std::optional<QString>, expected);
    QMimeData data;
    for (qsizetype i = 0; i < formats.size(); ++i)
        data.setData(formats[i], contents[i]);
    QCOMPARE(readPasteboardText(&data), expected);
}

void PasteboardTest::textOfTheRealClipboard_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<std::optional<QString>>("expected");
    QTest::newRow("text") << QStringLiteral("UTF8_STRING") << QByteArray("grüße")
                          << std::optional<QString>(QStringLiteral("grüße"));
    QTest::newRow("empty text") << QStringLiteral("UTF8_STRING") << QByteArray("") << std::optional<QString>(QString());
    QTest::newRow("rich text") << QStringLiteral("text/html") << QByteArray("<b>bold</b> words")
                               << std::optional<QString>(QStringLiteral("bold words"));
    QTest::newRow("image") << QStringLiteral("image/png") << pngBytes() << std::optional<QString>();
}

void PasteboardTest::textOfTheRealClipboard()
{
    QFETCH(QString, target);
    QFETCH(QByteArray, content);
    QFETCH(std::optional<QString>, expected);
    QVERIFY(xclipPut(content, target));
    QCOMPARE(readPasteboardText(), expected);
}

void PasteboardTest::everyNewOwnerCountsNotOurOwnWrites()
{
    auto& ownership = SelectionOwnership::shared();
    QSignalSpy changes(&ownership, &SelectionOwnership::ownerChanged);
    const quint64 before = ownership.changeCount(QClipboard::Clipboard);

    QVERIFY(xclipPut("same", QStringLiteral("UTF8_STRING")));
    QTRY_COMPARE(ownership.changeCount(QClipboard::Clipboard), before + 1);
    // Copying the very text that is there already is a copy all the same.
    QVERIFY(xclipPut("same", QStringLiteral("UTF8_STRING")));
    QTRY_COMPARE(ownership.changeCount(QClipboard::Clipboard), before + 2);

    writePasteboardText(QStringLiteral("ours"));
    ClipboardSnapshot::take().restore();
    QGuiApplication::clipboard()->clear();
    spin(100);
    QCOMPARE(ownership.changeCount(QClipboard::Clipboard), before + 2);
    QCOMPARE(changes.count(), 2);
    QCOMPARE(changes.first().first().value<QClipboard::Mode>(), QClipboard::Clipboard);
}

void PasteboardTest::snapshotKeepsAnImageHeldInMemory()
{
    QImage image(6, 4, QImage::Format_RGB32);
    image.fill(Qt::blue);
    QGuiApplication::clipboard()->setImage(image);
    const ClipboardSnapshot snapshot = ClipboardSnapshot::take();
    QGuiApplication::clipboard()->setText(QStringLiteral("something else"));

    snapshot.restore();
    const ToolResult png = xclipGet(QStringLiteral("image/png"));
    QCOMPARE(png.exitCode, 0);
    QCOMPARE(QImage::fromData(png.output).convertToFormat(QImage::Format_RGB32), image);
    QCOMPARE(readPasteboardText(), std::nullopt);
}

QUORVELIN_PRIVATE_X_TEST_MAIN(PasteboardTest)
#include "tst_pasteboard.moc"
