/*
 * Tests how opened files, dropped items and drag events become run contexts. It uses real files in
 * a temporary directory, the platform text recognizer, and a real ViewModel talking to a loopback
 * server. Helpers in the anonymous namespace draw text or blank images, encode them as PNG, and
 * block on a ContextOutcome future. m_counting wraps TextSelection::recognizeText to count its
 * calls, and each data-driven test compares that count with its expected recognitions. This checks
 * how often image handling reaches recognition, not only what it produces. init() empties the
 * directory before each test so files from one row never leak into the next.
 */
#include "app/viewmodel.h"
#include "enginetestsupport.h"
#include "panels/dropcontext.h"
#include "platform/textselection.h"
#include "store/entities.h"

#include <QBuffer>
#include <QDir>
#include <QFont>
#include <QMimeData>
#include <QPainter>
#include <QSignalSpy>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace {

// Black text at 56 pixels on a white 900x190 canvas, with the baseline at y 110 so the glyphs stay
// inside the image. Recognition is expected to read it back, as in the rows that expect "Hello" or
// "Picture".
QImage textImage(const QString& text)
{
    QImage image(900, 190, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setPen(Qt::black);
    QFont font(u"DejaVu Sans"_s);
    font.setPixelSize(56);
    painter.setFont(font);
    painter.drawText(60, 110, text);
    return image;
}

// An all-white image: a valid picture that contains no text, used for the image-without-text
// cases.
QImage blankImage()
{
    QImage image(300, 200, QImage::Format_RGB32);
    image.fill(Qt::white);
    return image;
}

// Encodes in memory so the bytes can feed DropItem::fromData and QMimeData directly.
QByteArray png(const QImage& image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Waits up to 60 s for the future and aborts the whole test run with qFatal if it never finishes.
// A cancelled future, or one with no result, gives a default-constructed ContextOutcome instead of
// calling result() on an empty future.
ContextOutcome await(QFuture<ContextOutcome> future)
{
    if (!QTest::qWaitFor([&future] { return future.isFinished(); }, 60000))
        qFatal("the context never came");
    return future.isCanceled() || future.resultCount() == 0 ? ContextOutcome{} : future.result();
}

} // namespace

// Files and drops become run contexts: real files, the real text recognition, the real engine.
class TestDropContext : public QObject
{
    Q_OBJECT
private:
    // One temporary directory for the whole test object; init() wipes and recreates it before each
    // test function.
    QTemporaryDir m_dir;
    int m_recognitions = 0;
    // Set in initTestCase; counts into m_recognitions before handing the image to the real
    // recognizer.
    TextRecognizer m_counting;

    QString path(const QString& name) const { return m_dir.filePath(name); }
    // Makes a file of a kind: "text:<content>", "image:<text>", "blank", "bytes:<content>",
    // "fifo", "folder", "large".
    QString make(const QString& name, const QString& kind)
    {
        const QString file = path(name);
        if (kind.startsWith(u"text:"_s) || kind.startsWith(u"bytes:"_s)) {
            QFile out(file);
            out.open(QIODevice::WriteOnly);
            // Everything after the first colon; "text:" alone gives an empty string and so an
            // empty file.
            const QString content = kind.mid(kind.indexOf(u':') + 1);
            out.write(kind.startsWith(u"text:"_s) ? content.toUtf8() : content.toLatin1());
        } else if (kind.startsWith(u"image:"_s)) {
            textImage(kind.mid(6)).save(file, "PNG");
        } else if (kind == u"blank"_s) {
            blankImage().save(file, "PNG");
        } else if (kind == u"fifo"_s) {
            ::mkfifo(QFile::encodeName(file).constData(), 0600);
        } else if (kind == u"folder"_s) {
            // A directory named like a .md file, which the "folder" row expects never to be read.
            QDir().mkpath(file);
        } else if (kind == u"large"_s) {
            QFile out(file);
            out.open(QIODevice::WriteOnly);
            // One byte over the limit, enough to trigger the problem outcome.
            out.write(QByteArray(DropContext::maximumTextBytes + 1, 'a'));
        }
        return file;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_counting = [this](const QImage& image) {
            ++m_recognitions;
            return TextSelection::recognizeText(image);
        };
    }
    void init()
    {
        m_recognitions = 0;
        QDir dir(m_dir.path());
        // removeRecursively deletes the directory itself, so mkpath has to recreate it.
        dir.removeRecursively();
        QDir().mkpath(m_dir.path());
    }

    void openedFiles_data()
    {
        QTest::addColumn<QStringList>("files"); // name=kind, in the order given
        QTest::addColumn<QString>("text");      // "-": no context
        QTest::addColumn<bool>("image");
        QTest::addColumn<int>("recognitions");
        QTest::newRow("upper-case extension") << QStringList{u"NOTES.TXT=text:hello"_s} << u"hello"_s << false << 0;
        QTest::newRow("markdown") << QStringList{u"a.markdown=text:# hi"_s} << u"# hi"_s << false << 0;
        // An image that yields text wins over a text file, even when the text file comes first.
        QTest::newRow("image before text, whatever the order")
            << QStringList{u"a.txt=text:ignored"_s, u"b.png=image:Quorvelin"_s} << u"Quorvelin"_s << true << 1;
        // A blank image costs one recognition and then falls back to the text file.
        QTest::newRow("image without text falls to the text file")
            << QStringList{u"a.png=blank"_s, u"b.md=text:from text"_s} << u"from text"_s << false << 1;
        // After a blank first image the second image is never recognised, even though it contains
        // text, and with no text file there is no context.
        QTest::newRow("only the first image is tried")
            << QStringList{u"a.png=blank"_s, u"b.jpg=image:Second"_s} << u"-"_s << false << 1;
        // A .jpeg that holds text is not an image. It reaches no recognition (0 calls), and the
        // .txt supplies the context.
        QTest::newRow("a named image that is none")
            << QStringList{u"a.jpeg=text:not an image"_s, u"b.txt=text:text"_s} << u"text"_s << false << 0;
        // None of .gif, .pdf, .rtf or .jpe is taken, not even the images that contain readable
        // text.
        QTest::newRow("other extensions")
            << QStringList{u"a.gif=image:Gif"_s, u"b.pdf=text:x"_s, u"c.rtf=text:x"_s, u"d.jpe=image:x"_s} << u"-"_s
            << false << 0;
        // An empty file still gives a context, with empty text, unlike the "-" rows, which give
        // none.
        QTest::newRow("empty text file") << QStringList{u"empty.txt=text:"_s} << QString() << false << 0;
        QTest::newRow("a pipe is never read") << QStringList{u"pipe.txt=fifo"_s} << u"-"_s << false << 0;
        QTest::newRow("a folder is never read") << QStringList{u"folder.md=folder"_s} << u"-"_s << false << 0;
        // The single byte 0xE9 is not valid UTF-8, so it must come back as Latin-1 "é".
        QTest::newRow("not UTF-8 reads as Latin-1")
            << QStringList{u"l.txt=bytes:caf\u00e9"_s} << u"caf\u00e9"_s << false << 0;
    }
    void openedFiles()
    {
        QFETCH(QStringList, files);
        QFETCH(QString, text);
        QFETCH(bool, image);
        QStringList paths;
        for (const QString& file : files)
            paths.append(make(file.section(u'=', 0, 0), file.section(u'=', 1)));
        const ContextOutcome outcome = await(contextFromFiles(paths, m_counting));
        QVERIFY(!outcome.problem);
        QCOMPARE(outcome.context.has_value(), text != u"-"_s);
        if (outcome.context) {
            QCOMPARE(outcome.context->text, text);
            QCOMPARE(outcome.context->image.has_value(), image);
            // Contexts built from files carry no id.
            QVERIFY(!outcome.context->id);
        }
        QTEST(m_recognitions, "recognitions");
    }

    void aTextFileWithAByteOrderMark()
    {
        QFile out(path(u"wide.txt"_s));
        QVERIFY(out.open(QIODevice::WriteOnly));
        // UTF-16LE with a byte order mark, which the reader is expected to detect rather than read
        // as UTF-8 or Latin-1.
        QStringEncoder utf16(QStringConverter::Utf16LE, QStringConverter::Flag::WriteBom);
        out.write(utf16.encode(u"wide \u00fc"_s));
        out.close();
        const ContextOutcome outcome = await(contextFromFiles({out.fileName()}, m_counting));
        QCOMPARE(outcome.context->text, u"wide \u00fc"_s);
    }

    void aFileOverTheLimitIsToldNotRead()
    {
        const QString large = make(u"big.txt"_s, u"large"_s);
        const ContextOutcome outcome = await(contextFromFiles({large}, m_counting));
        QVERIFY(!outcome.context);
        QVERIFY(outcome.problem);
        // A file over the limit gives a problem message that names the file, instead of a context.
        QVERIFY(outcome.problem->contains(u"big.txt"_s));
        QVERIFY(outcome.problem->contains(u"4"_s));
    }

    void droppedItems_data()
    {
        QTest::addColumn<QList<DropItem>>("items");
        QTest::addColumn<QString>("text"); // "-": no context
        QTest::addColumn<bool>("image");
        QTest::addColumn<bool>("problem");
        QTest::addColumn<int>("recognitions");
        QTest::newRow("text") << QList<DropItem>{DropItem::fromText(u"dropped"_s)} << u"dropped"_s << false << false
                              << 0;
        QTest::newRow("empty text") << QList<DropItem>{DropItem::fromText(QString())} << QString() << false << false
                                    << 0;
        // Text one unit over maximumTextBytes is refused with a problem, while empty text above
        // still gives a context.
        QTest::newRow("text over the limit")
            << QList<DropItem>{DropItem::fromText(QString(DropContext::maximumTextBytes + 1, u'x'))} << u"-"_s << false
            << true << 0;
        QTest::newRow("image with text, recognised once")
            << QList<DropItem>{DropItem::fromData(png(textImage(u"Hello"_s)))} << u"Hello"_s << true << false << 1;
        QTest::newRow("image without text")
            << QList<DropItem>{DropItem::fromData(png(blankImage()))} << u"-"_s << false << false << 1;
        // Bytes that do not decode as an image are never passed to recognition.
        QTest::newRow("data that is no image")
            << QList<DropItem>{DropItem::fromData("%PDF-1.4")} << u"-"_s << false << false << 0;
        // A default DropItem and an empty list both give neither a context nor a problem.
        QTest::newRow("nothing usable") << QList<DropItem>{DropItem()} << u"-"_s << false << false << 0;
        QTest::newRow("no items") << QList<DropItem>{} << u"-"_s << false << false << 0;
        // Only the first item counts: the image after the text is never recognised.
        QTest::newRow("only the first counts")
            << QList<DropItem>{DropItem::fromText(u"first"_s), DropItem::fromData(png(textImage(u"Second"_s)))}
            << u"first"_s << false << false << 0;
    }
    void droppedItems()
    {
        QFETCH(QList<DropItem>, items);
        QFETCH(QString, text);
        QFETCH(bool, image);
        QFETCH(bool, problem);
        const ContextOutcome outcome = await(contextFromDropItems(items, m_counting));
        QCOMPARE(outcome.context.has_value(), text != u"-"_s);
        if (outcome.context) {
            QCOMPARE(outcome.context->text, text);
            QCOMPARE(outcome.context->image.has_value(), image);
        }
        QCOMPARE(outcome.problem.has_value(), problem);
        QTEST(m_recognitions, "recognitions");
    }

    // Drops on a run engine, which then runs against a loopback server.
    void dropsOnARunEngine()
    {
        // The engine runs against a loopback server that answers "ok". The context "before" is set
        // without a run, so that unusable drops can be seen to leave it in place.
        EngineEnvironment env;
        LoopbackServer server;
        env.useOpenAI(server.url());
        server.reply = openAIAnswer({u"ok"_s});
        ViewModel vm(*env.root);
        Command* command = env.data.createCommand();
        command->setCommand(u"Summarize: {selection}"_s);
        vm.setSelectedCommand(command);
        const ViewModel::Context before{std::nullopt, u"before"_s, std::nullopt};
        vm.setContext(before, false);

        // Unusable: nothing changes.
        for (const QList<DropItem>& unusable : {QList<DropItem>{DropItem()},
                                                {DropItem::fromData("not an image")},
                                                {DropItem::fromData(png(blankImage()))}}) {
            // Of the three unusable lists, only the blank PNG reaches recognition, which is why
            // the total below is exactly 1.
            const ContextOutcome outcome = await(runWithDroppedItems(vm, unusable, true, m_counting));
            QVERIFY(!outcome.context);
            QVERIFY(vm.context() == std::optional(before));
        }
        QCOMPARE(m_recognitions, 1);
        QVERIFY(server.requests.isEmpty());

        // An image: recognised once, taken without running.
        m_recognitions = 0;
        // false takes the recognised text and image as the context without running; the 50 ms wait
        // then confirms that no request was sent.
        await(runWithDroppedItems(vm, {DropItem::fromData(png(textImage(u"Picture"_s)))}, false, m_counting));
        QCOMPARE(m_recognitions, 1);
        QCOMPARE(vm.context()->text, u"Picture"_s);
        QVERIFY(vm.context()->image);
        QTest::qWait(50);
        QVERIFY(server.requests.isEmpty());

        // A file from a file manager, run at once.
        const QString file = make(u"dropped.md"_s, u"text:file content"_s);
        // A local file with an empty item, as a file manager delivers it; true starts the run with
        // the file's text as the selection.
        await(runWithDrop(vm, DroppedContent{{file}, DropItem()}, true, m_counting));
        QVERIFY(QTest::qWaitFor([&] { return !server.requests.isEmpty(); }, 5000));
        QVERIFY(server.requests.last().body.contains("Summarize: file content"));
        // Waits for the run to end, so the next drop starts a second request instead of
        // overlapping the first.
        QVERIFY(QTest::qWaitFor([&] { return !vm.isThinking(); }, 5000));

        // Text, run at once.
        await(runWithDroppedItems(vm, {DropItem::fromText(u"dropped words"_s)}, true, m_counting));
        QVERIFY(QTest::qWaitFor([&] { return server.requests.size() == 2; }, 5000));
        QVERIFY(server.requests.last().body.contains("Summarize: dropped words"));
        QVERIFY(QTest::qWaitFor([&] { return !vm.isThinking(); }, 5000));
    }

    void dragsAreTakenOnlyAsCopiesOfUsableContent_data()
    {
        QTest::addColumn<QString>("content");
        QTest::addColumn<int>("actions");
        QTest::addColumn<bool>("accepted");
        // Most rows offer both copy and move; the target must then pick copy.
        const int copyOrMove = int(Qt::CopyAction | Qt::MoveAction);
        QTest::newRow("text, copy or move") << u"text"_s << copyOrMove << true;
        // Move alone is refused: the target takes drags only as copies.
        QTest::newRow("text, move only") << u"text"_s << int(Qt::MoveAction) << false;
        QTest::newRow("web link") << u"link"_s << int(Qt::CopyAction) << true;
        QTest::newRow("image data") << u"image"_s << copyOrMove << true;
        QTest::newRow("text file") << u"file.txt"_s << copyOrMove << true;
        // A local file with an extension that is not accepted is refused at drag enter, unlike the
        // .txt file.
        QTest::newRow("pdf file") << u"file.pdf"_s << copyOrMove << false;
        QTest::newRow("unknown data") << u"unknown"_s << copyOrMove << false;
    }
    void dragsAreTakenOnlyAsCopiesOfUsableContent()
    {
        QFETCH(QString, content);
        QFETCH(int, actions);
        QFETCH(bool, accepted);
        QWidget target;
        // Constructing a DropTarget on the widget turns on acceptDrops.
        auto* drops = new DropTarget(&target);
        QVERIFY(target.acceptDrops());
        QSignalSpy dropped(drops, &DropTarget::dropped);

        QMimeData mime;
        if (content == u"text"_s)
            mime.setText(u"some text"_s);
        else if (content == u"link"_s)
            mime.setUrls({QUrl(u"https://example.com/"_s)});
        else if (content == u"image"_s)
            mime.setData(u"image/png"_s, png(textImage(u"x"_s)));
        else if (content.startsWith(u"file"_s))
            mime.setUrls({QUrl::fromLocalFile(make(content, u"text:x"_s))});
        else
            mime.setData(u"application/x-unknown"_s, "bytes");

        // The same mime data goes through drag enter and then drop. Both must agree on acceptance
        // and settle on CopyAction.
        QDragEnterEvent enter(QPoint(1, 1), Qt::DropActions(actions), &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&target, &enter);
        QCOMPARE(enter.isAccepted(), accepted);
        if (accepted)
            QCOMPARE(enter.dropAction(), Qt::CopyAction);

        QDropEvent drop(QPointF(1, 1), Qt::DropActions(actions), &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&target, &drop);
        QCOMPARE(drop.isAccepted(), accepted);
        QCOMPARE(dropped.size(), accepted ? 1 : 0);
        if (accepted) {
            QCOMPARE(drop.dropAction(), Qt::CopyAction);
            // Only local files fill localFiles; text, links and image data leave it empty.
            const auto delivered = dropped.first().first().value<DroppedContent>();
            QCOMPARE(delivered.localFiles.isEmpty(), !content.startsWith(u"file"_s));
        }
    }
};

QTEST_MAIN(TestDropContext)
#include "tst_dropcontext.moc"
