/*
 * Tests the pasteboard layer against a real X server: text read from MIME data and from the live
 * clipboard, counts of clipboard and selection owner changes, snapshots of another program's
 * content that outlive it, text read off the main thread, and reads bounded by an owner's
 * deadline. Content is put on the clipboard by xclip and by helper owner processes from the
 * fixture. Each future is waited on with await, which keeps this process's event loop running, so
 * it can also serve a clipboard it owns itself while it reads it.
 */
#include "fixture.h"
#include "platform/pasteboard.h"

#include <QBuffer>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QtTest>

using namespace Qt::StringLiterals;

namespace {

// A small all-red image encoded as PNG in memory, for rows that need real image bytes rather than
// text.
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

// Spins the event loop in 5 ms slices until the future finishes or the deadline passes; a future
// still running yields a default T, so the comparison after it fails rather than the test hanging.
template <typename T> T await(const QFuture<T>& future, int timeoutMs = 5000)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!future.isFinished() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    // result() on an unfinished future would block, which is why it is only called once
    // isFinished() holds.
    return future.isFinished() ? future.result() : T{};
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
    void snapshotOffersBackExactlyWhatItRead_data();
    void snapshotOffersBackExactlyWhatItRead();
    void textOfAnotherProgramOffTheMainThread_data();
    void textOfAnotherProgramOffTheMainThread();
    void anOwnerThatNeverAnswersCostsOnlyItsDeadline();
};

void PasteboardTest::initTestCase()
{
    // Every case below relies on X11 selections, so any other platform stops the run here.
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
}

void PasteboardTest::textOfContent_data()
{
    QTest::addColumn<QStringList>("formats");
    QTest::addColumn<QList<QByteArray>>("contents");
    QTest::addColumn<std::optional<QString>>("expected");
    const QString plain = QStringLiteral("text/plain"), html = QStringLiteral("text/html"),
                  png = QStringLiteral("image/png");
    // The plain form wins over the rich one and comes back as stored, its spaces and newline
    // untouched.
    QTest::newRow("plain and rich text: the plain one")
        << QStringList{html, plain} << QList<QByteArray>{"<i>rich</i>", " plain \n"}
        << std::optional<QString>(QStringLiteral(" plain \n"));
    QTest::newRow("rich text only, made plain") << QStringList{html} << QList<QByteArray>{"<p><b>bold</b> words</p>"}
                                                << std::optional<QString>(QStringLiteral("bold words"));
    // An empty plain form gives an empty string inside the optional, not an empty optional as the
    // image and empty rows do.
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
    // Formats and contents pair by index, so each row gives both lists the same length; the empty
    // row leaves the MIME data with no format at all.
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
    // xclip becomes the clipboard owner with only this target; the read that follows goes over the
    // X server.
    QVERIFY(xclipPut(content, target));
    QCOMPARE(readPasteboardText(), expected);
}

void PasteboardTest::everyNewOwnerCountsNotOurOwnWrites()
{
    SelectionOwnership ownership;
    QSignalSpy changes(&ownership, &SelectionOwnership::ownerChanged);

    QVERIFY(xclipPut("same", QStringLiteral("UTF8_STRING")));
    // Owner changes arrive as X events, so the count is polled until it catches up.
    QTRY_COMPARE(ownership.changeCount(QClipboard::Clipboard), 1u);
    // Copying the very text that is there already is a copy all the same.
    QVERIFY(xclipPut("same", QStringLiteral("UTF8_STRING")));
    QTRY_COMPARE(ownership.changeCount(QClipboard::Clipboard), 2u);
    // xclip's "primary" is the selection Qt counts under QClipboard::Selection.
    QVERIFY(xclipPut("selected", QStringLiteral("UTF8_STRING"), QStringLiteral("primary")));
    QTRY_COMPARE(ownership.changeCount(QClipboard::Selection), 1u);

    // Our own writes, even while Qt still takes the clipboard for xclip's, and a clipboard left
    // without an owner count as nothing.
    writePasteboardText(QStringLiteral("ours"));
    writePasteboardText(QStringLiteral("ours"), QClipboard::Selection);
    // Reading and restoring the snapshot makes this process the owner again, one more write of its
    // own that must not count.
    await(ClipboardSnapshot::read(QClipboard::Clipboard, ClipboardSnapshot::Scope::everything, QDeadlineTimer(2000),
                                  1000))
        .snapshot.restore();
    // Clearing leaves the clipboard without an owner, which is not a copy either.
    QGuiApplication::clipboard()->clear();
    // Gives any wrongly counted change time to arrive before the counts are checked.
    spin(100);
    QCOMPARE(ownership.changeCount(QClipboard::Clipboard), 2u);
    QCOMPARE(ownership.changeCount(QClipboard::Selection), 1u);
    // Two clipboard copies and one selection copy make three signals, the first for the clipboard.
    QCOMPARE(changes.count(), 3);
    QCOMPARE(changes.first().first().value<QClipboard::Mode>(), QClipboard::Clipboard);
}

void PasteboardTest::snapshotKeepsAnImageHeldInMemory()
{
    QImage image(6, 4, QImage::Format_RGB32);
    image.fill(Qt::blue);
    // This process owns the clipboard with the image, so the read below must be served by its own
    // event loop while await spins.
    QGuiApplication::clipboard()->setImage(image);
    // Read over the X server like any other program's content: this program serves it meanwhile.
    const auto read = await(ClipboardSnapshot::read(QClipboard::Clipboard, ClipboardSnapshot::Scope::everything,
                                                    QDeadlineTimer(3000), 2000));
    QCOMPARE(read.status, SelectionReadStatus::ok);
    // Replacing the image with text leaves the snapshot as the only holder of the image.
    QGuiApplication::clipboard()->setText(QStringLiteral("something else"));

    read.snapshot.restore();
    const ToolResult png = xclipGet(QStringLiteral("image/png"));
    QCOMPARE(png.exitCode, 0);
    // Converted so the comparison checks the pixels, not the format the PNG decoded to.
    QCOMPARE(QImage::fromData(png.output).convertToFormat(QImage::Format_RGB32), image);
    QVERIFY(xclipTargets().contains(u"image/bmp"_s)); // every image form is offered again
    // The restored content is images only, so there is no text to read.
    QCOMPARE(readPasteboardText(), std::nullopt);
}

void PasteboardTest::snapshotOffersBackExactlyWhatItRead_data()
{
    QTest::addColumn<QByteArray>("picture");
    QTest::newRow("a picture, a text in two forms, rich text, a private type") << QByteArray();
    // Larger than one piece of a transfer: it goes in pieces (INCR) both ways.
    QByteArray large(3 * 1024 * 1024 + 17, Qt::Uninitialized);
    for (qsizetype i = 0; i < large.size(); ++i)
        large[i] = char((i * 7919) >> 3);
    QTest::newRow("and three megabytes of picture") << large;
}

void PasteboardTest::snapshotOffersBackExactlyWhatItRead()
{
    QFETCH(QByteArray, picture);
    ClipboardOwner owner("grüße von drüben", picture);
    QVERIFY(owner.isReady());
    // The await outlasts the read's own 8 s deadline, so the read's status, not await's default
    // value, decides the result.
    const auto read = await(ClipboardSnapshot::read(QClipboard::Clipboard, ClipboardSnapshot::Scope::everything,
                                                    QDeadlineTimer(8000), 5000),
                            10000);
    QCOMPARE(read.status, SelectionReadStatus::ok);
    // The program it came from is gone: only the snapshot has it.
    owner.quit();
    // The target list empties only once the owner process has gone and the server has noticed.
    QTRY_VERIFY(xclipTargets().isEmpty());

    QVERIFY(read.snapshot.restore());
    QVERIFY(owner.contentIsBack());
    QCOMPARE(readPasteboardText(), std::optional<QString>(u"grüße von drüben"_s));
}

void PasteboardTest::textOfAnotherProgramOffTheMainThread_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("expected");
    QTest::newRow("text") << u"UTF8_STRING"_s << QByteArray("grüße") << u"grüße"_s;
    QTest::newRow("only a MIME text form, in capitals")
        << u"text/plain;charset=UTF-8"_s << QByteArray("grüße") << u"grüße"_s;
    // Far larger than one request: handed over in pieces (INCR).
    const QByteArray large = QByteArray("0123456789abcdef").repeated(256 * 1024);
    // The text is ASCII, so Latin-1 and UTF-8 decode it alike.
    QTest::newRow("four megabytes of text") << u"UTF8_STRING"_s << large << QString::fromLatin1(large);
    QTest::newRow("rich text") << u"text/html"_s << QByteArray("<b>bold</b> words") << u"bold words"_s;
}

void PasteboardTest::textOfAnotherProgramOffTheMainThread()
{
    QFETCH(QString, target);
    QFETCH(QByteArray, content);
    QFETCH(QString, expected);
    QVERIFY(xclipPut(content, target));
    // The read's 5 s limit is passed to it; await allows 10 s, so the read ends first.
    QCOMPARE(await(readPasteboardTextAsync(QClipboard::Clipboard, 5000), 10000), std::optional<QString>(expected));
}

void PasteboardTest::anOwnerThatNeverAnswersCostsOnlyItsDeadline()
{
    SelectionOwnership ownership;
    // Held in an optional so the owner process can be ended at a chosen point further down.
    std::optional<FrozenOwner> frozen;
    frozen.emplace(u"clipboard"_s);
    QVERIFY(frozen->isReady());
    // The count can only reach 1 once the frozen program actually owns the clipboard.
    QVERIFY(frozen->waitUntilItTook());
    QTRY_COMPARE(ownership.changeCount(QClipboard::Clipboard), 1u);

    QElapsedTimer elapsed;
    elapsed.start();
    const auto read = await(ClipboardSnapshot::read(QClipboard::Clipboard, ClipboardSnapshot::Scope::everything,
                                                    QDeadlineTimer(2000), 300));
    QCOMPARE(read.status, SelectionReadStatus::timedOut);
    QVERIFY(!read.isComplete());
    // Ended by the owner's 300 ms, not by the read's 2 s, however busy the machine.
    QVERIFY2(elapsed.elapsed() >= 280 && elapsed.elapsed() < 2000, qPrintable(QString::number(elapsed.elapsed())));

    // A program that ends leaves the clipboard without an owner: that is no copy.
    frozen.reset();
    // Waits long enough for a change from the owner's exit to be counted, if it were.
    spin(200);
    QCOMPARE(ownership.changeCount(QClipboard::Clipboard), 1u);
}

QUORVELIN_PRIVATE_X_TEST_MAIN(PasteboardTest)
#include "tst_pasteboard.moc"
