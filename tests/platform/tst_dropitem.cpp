/*
 * Tests DropItem's JSON form and how it reads dropped content from QMimeData. Encoding is checked
 * byte for byte against compact JSON and then decoded back to an equal item, so toJson and
 * fromJson must stay inverse. The decoding rows cover which input fromJson accepts and what
 * DecodeError it returns. The encoded form has a single key naming the case, holding an object
 * whose "_0" member carries the payload.
 */
#include "platform/dropitem.h"

#include <QJsonDocument>
#include <QMimeData>
#include <QtTest>

// Registers DropItem so it can be a test data column.
Q_DECLARE_METATYPE(DropItem)

namespace {

// Text that is not valid JSON gives an empty object.
QJsonObject json(const char* text)
{
    return QJsonDocument::fromJson(QByteArray(text)).object();
}

} // namespace

class DropItemTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void encodesEachCase_data();
    void encodesEachCase();
    void decodes_data();
    void decodes();
    void readsDroppedContent_data();
    void readsDroppedContent();
};

void DropItemTest::encodesEachCase_data()
{
    QTest::addColumn<DropItem>("item");
    QTest::addColumn<QByteArray>("expected");
    // The none case still carries an empty payload object.
    QTest::newRow("none") << DropItem() << QByteArray(R"({"none":{}})");
    // The length is given explicitly because the first byte is zero and would end a C string;
    // binary data is written as base64.
    QTest::newRow("data") << DropItem::fromData(QByteArray("\x00\xffPNG", 5))
                          << QByteArray(R"({"data":{"_0":"AP9QTkc="}})");
    // Text stays UTF-8 in compact output, and only the quotes are escaped.
    QTest::newRow("text") << DropItem::fromText(QStringLiteral("héllo \"x\""))
                          << QByteArray(R"({"text":{"_0":"héllo \"x\""}})");
    // A null QString encodes as "", and it must decode back to an equal item.
    QTest::newRow("empty text") << DropItem::fromText(QString()) << QByteArray(R"({"text":{"_0":""}})");
}

void DropItemTest::encodesEachCase()
{
    QFETCH(DropItem, item);
    QFETCH(QByteArray, expected);
    // Compact output, so the comparison covers exact spacing and key order.
    QCOMPARE(QJsonDocument(item.toJson()).toJson(QJsonDocument::Compact), expected);
    // ...and reads back as the same item.
    const auto decoded = DropItem::fromJson(item.toJson());
    QVERIFY(std::holds_alternative<DropItem>(decoded));
    QCOMPARE(std::get<DropItem>(decoded), item);
}

void DropItemTest::decodes_data()
{
    QTest::addColumn<QJsonObject>("object");
    // The error column holds the exact message expected; an empty one asks only for a non-empty
    // message.
    QTest::addColumn<std::optional<DropItem>>("expected"); // none: an error
    QTest::addColumn<QString>("error");
    // The key count covers only the known case names: an unknown key beside "text" is ignored, but
    // two known keys or none are refused with this message.
    const QString keyCount = QStringLiteral("Invalid number of keys found, expected one.");
    QTest::newRow("text") << json(R"({"text":{"_0":"hi"}})")
                          << std::optional<DropItem>(DropItem::fromText(QStringLiteral("hi"))) << QString();
    QTest::newRow("text beside an unknown key")
        << json(R"({"text":{"_0":"hi"},"other":1})")
        << std::optional<DropItem>(DropItem::fromText(QStringLiteral("hi"))) << QString();
    // The payload of none is not read, so stray members in it pass.
    QTest::newRow("none ignores its keys")
        << json(R"({"none":{"x":1}})") << std::optional<DropItem>(DropItem()) << QString();
    QTest::newRow("text and data") << json(R"({"text":{"_0":"hi"},"data":{"_0":""}})") << std::optional<DropItem>()
                                   << keyCount;
    QTest::newRow("empty object") << QJsonObject() << std::optional<DropItem>() << keyCount;
    QTest::newRow("missing _0") << json(R"({"text":{}})") << std::optional<DropItem>() << QString();
    QTest::newRow("text of the wrong kind") << json(R"({"text":{"_0":5}})") << std::optional<DropItem>() << QString();
    QTest::newRow("payload not an object") << json(R"({"data":"AP9Q"})") << std::optional<DropItem>() << QString();
    // Invalid base64 is an error, not partial data.
    QTest::newRow("broken base64") << json(R"({"data":{"_0":"*&^%"}})") << std::optional<DropItem>() << QString();
}

void DropItemTest::decodes()
{
    QFETCH(QJsonObject, object);
    QFETCH(std::optional<DropItem>, expected);
    QFETCH(QString, error);
    const auto decoded = DropItem::fromJson(object);
    if (expected) {
        QVERIFY(std::holds_alternative<DropItem>(decoded));
        QCOMPARE(std::get<DropItem>(decoded), *expected);
    } else {
        QVERIFY(std::holds_alternative<DropItem::DecodeError>(decoded));
        if (!error.isEmpty())
            QCOMPARE(std::get<DropItem::DecodeError>(decoded).text, error);
        else
            QVERIFY(!std::get<DropItem::DecodeError>(decoded).text.isEmpty());
    }
}

void DropItemTest::readsDroppedContent_data()
{
    QTest::addColumn<QStringList>("formats");
    QTest::addColumn<QList<QByteArray>>("contents");
    QTest::addColumn<QStringList>("localFiles");
    QTest::addColumn<DropItem>("item");
    const QString plain = QStringLiteral("text/plain"), png = QStringLiteral("image/png"),
                  uris = QStringLiteral("text/uri-list"), octets = QStringLiteral("application/octet-stream");
    // Text is chosen over data whatever order the formats were set in.
    QTest::newRow("text and data: text wins") << QStringList{png, plain} << QList<QByteArray>{"PNGDATA", "words"}
                                              << QStringList() << DropItem::fromText(QStringLiteral("words"));
    QTest::newRow("image data only") << QStringList{png} << QList<QByteArray>{"PNGDATA"} << QStringList()
                                     << DropItem::fromData("PNGDATA");
    QTest::newRow("other raw data") << QStringList{octets} << QList<QByteArray>{"\x01\x02"} << QStringList()
                                    << DropItem::fromData("\x01\x02");
    // file: URIs become local paths with "%20" decoded to a space, and the item is none, so the
    // paths offered as text/plain are not also taken as text.
    QTest::newRow("files from a file manager, with their paths as text")
        << QStringList{uris, plain}
        << QList<QByteArray>{"file:///tmp/a%20b.png\r\nfile:///tmp/c.txt\r\n", "/tmp/a b.png\n/tmp/c.txt"}
        << QStringList{QStringLiteral("/tmp/a b.png"), QStringLiteral("/tmp/c.txt")} << DropItem();
    // A non-file URI is taken as text, with its trailing CRLF dropped.
    QTest::newRow("a web link is text") << QStringList{uris} << QList<QByteArray>{"https://example.org/x\r\n"}
                                        << QStringList() << DropItem::fromText(QStringLiteral("https://example.org/x"));
    // Empty mime data gives none and no files.
    QTest::newRow("nothing usable") << QStringList() << QList<QByteArray>() << QStringList() << DropItem();
}

void DropItemTest::readsDroppedContent()
{
    QFETCH(QStringList, formats);
    QFETCH(QList<QByteArray>, contents);
    QFETCH(QStringList, localFiles);
    QFETCH(DropItem, item);
    QMimeData data;
    // formats and contents are parallel lists; each row supplies them at equal length.
    for (qsizetype i = 0; i < formats.size(); ++i)
        data.setData(formats[i], contents[i]);
    const DroppedContent dropped = DropItem::fromMimeData(&data);
    QCOMPARE(dropped.localFiles, localFiles);
    QCOMPARE(dropped.item, item);
}

QTEST_MAIN(DropItemTest)
#include "tst_dropitem.moc"
