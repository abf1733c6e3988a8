/*
 * Qt Test suite for MarkdownSegmenter and MarkdownView. It checks where the segmenter cuts text
 * into finished markdown, code and plain pieces, and it checks that the view ends with the same
 * document as a plain QTextDocument markdown render, whether the view gets its text whole through
 * setMarkdown or pulls growing text through setTextProvider with scheduleRender or renderNow.
 * Helpers in the anonymous namespace reduce a document to string lists (blocks, structure,
 * kindsOf) so that streamed and whole renders can be compared with QCOMPARE. A render can stop
 * after its slice of time and go on in a later event-loop turn, so tests wait on isRenderPending
 * with QTRY_VERIFY before comparing. Other tests cover links, images that must open no file,
 * main-thread stalls measured by MainThreadWatchdog, the layout of code, tables and quotes, and
 * keyboard focus.
 */
#include "drawnblocks.h"
#include "markdownshapes.h"
#include "panels/markdownview.h"
#include "support/mainthreadwatchdog.h"
#include "themes/appearance.h"
#include "urlrecorder.h"

#include <QAbstractTextDocumentLayout>
#include <QAccessible>
#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QImage>
#include <QLineEdit>
#include <QMimeData>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QTextList>
#include <QTextTable>
#include <QVBoxLayout>

#include <atomic>
#include <cmath>
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// What a reader sees of a document: each non-empty block with its kind.
QStringList blocks(const QTextDocument& document)
{
    QStringList lines;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        // Empty blocks are skipped, so two renders that differ only in empty spacer blocks still
        // compare equal here; structure() below is the stricter check.
        if (block.text().isEmpty())
            continue;
        // The kinds are tried in order: heading, fence, list, quote. A block with several of these
        // properties takes the first match, so a list item inside a quote reads as a list.
        QString kind = u"p"_s;
        if (block.blockFormat().headingLevel() > 0)
            kind = u"h"_s + QString::number(block.blockFormat().headingLevel());
        else if (block.blockFormat().hasProperty(QTextFormat::BlockCodeFence))
            kind = u"code"_s;
        else if (block.textList())
            kind = u"list"_s + QString::number(int(block.textList()->format().style())) + u"/"_s +
                   QString::number(block.textList()->itemNumber(block) + 1);
        else if (block.blockFormat().hasProperty(QTextFormat::BlockQuoteLevel))
            kind = u"quote"_s;
        lines.append(kind + u": "_s + block.text());
    }
    return lines;
}

QStringList wholeRender(const QString& markdown)
{
    QTextDocument document;
    // This is the reference render: GitHub dialect with raw HTML not parsed. Tests require the
    // view's document to match it block for block.
    document.setMarkdown(markdown, QTextDocument::MarkdownFeatures(QTextDocument::MarkdownDialectGitHub |
                                                                   QTextDocument::MarkdownNoHTML));
    return blocks(document);
}

// The text a view shows, without its line breaks.
QString shownText(const MarkdownView& view)
{
    // toPlainText puts a newline between blocks. Removing every newline lets the result be
    // compared with source text whose own newlines are removed the same way, whatever the block
    // split.
    return view.toPlainText().remove(u'\n');
}

// Every block of a document as a reader and a copy meet it: its text, its kind, its list and
// whether it is code.
QStringList structure(const QTextDocument& document)
{
    QStringList lines;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        const QTextBlockFormat format = block.blockFormat();
        // Unlike blocks(), this keeps empty blocks and uses MarkdownView's own BlockKind. An extra
        // empty block, or a block classed differently after streaming, therefore shows as a
        // difference.
        lines.append(u"%1 h%2 list%3 %4: %5"_s.arg(int(MarkdownView::blockKind(block)))
                         .arg(format.headingLevel())
                         .arg(block.textList() ? int(block.textList()->format().style()) : 0)
                         .arg(block.textList() ? block.textList()->itemNumber(block) + 1 : 0)
                         .arg(block.text()));
    }
    return lines;
}

QSet<MarkdownView::BlockKind> kindsOf(const QTextDocument& document)
{
    // A set, so only which kinds occur matters, not how many blocks have each.
    QSet<MarkdownView::BlockKind> kinds;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
        kinds.insert(MarkdownView::blockKind(block));
    return kinds;
}

// Clicks the first link of the view.
bool clickFirstLink(MarkdownView& view)
{
    // Fragments are walked in document order and the walk stops at the first anchor. When there is
    // none the function returns false, so the caller's QVERIFY fails instead of silently clicking
    // nothing.
    for (QTextBlock block = view.document()->begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            if (!it.fragment().charFormat().isAnchor())
                continue;
            QTextCursor cursor(view.document());
            // The cursor sits after the fragment's first character, so the centre of its rectangle
            // lies within the link and not on its boundary with the text before it.
            cursor.setPosition(it.fragment().position() + 1);
            const QPoint at = view.cursorRect(cursor).center();
            // The click goes to the viewport because a scroll area's viewport is the widget that
            // receives its mouse events.
            QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, at);
            return true;
        }
    }
    return false;
}

} // namespace

// Every slot that has a _data partner runs once per row that partner adds, and each row's name
// appears in failure messages.
class TestMarkdownView : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void boundaries_data();
    void boundaries();
    void segments_data();
    void segments();
    void streamedTextEndsAsAWholeRender_data();
    void streamedTextEndsAsAWholeRender();
    void anotherTextStartsAfresh();
    void onlyWebAndMailLinksAreFollowed_data();
    void onlyWebAndMailLinksAreFollowed();
    void anAnswerLoadsNothing_data();
    void anAnswerLoadsNothing();
    void streamingRendersAtMostOncePerInterval();
    void sizeFollowsTheText();
    void aLongTextRendersOverSeveralTurns();
    void longAnswersRenderWithoutStalls_data();
    void longAnswersRenderWithoutStalls();
    void codeAndTablesAreLaidOut();
    void streamedAndWholeRenderAlike_data();
    void streamedAndWholeRenderAlike();
    void linesPastTheMostShownAreLeftOut();
    void blocksNeverOverlap_data();
    void blocksNeverOverlap();
    void quotesAndWrappedCodeLook_data();
    void quotesAndWrappedCodeLook();
    void anAnswerIsReachedWithTabAndReadWithTheKeyboard();
};

void TestMarkdownView::boundaries_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("expected"); // -1: none yet
    QTest::newRow("no blank line") << u"one\ntwo\n"_s << 0 << -1;
    // The result is the offset of the line after the blank line. "one\n\ntwo\n" has the newlines
    // at 3 and 4, so "two" starts at 5.
    QTest::newRow("after a paragraph") << u"one\n\ntwo\n"_s << 0 << 5;
    // A boundary is reported only once the line after the blank line is itself finished, so "tw"
    // with no line end gives none yet.
    QTest::newRow("next line unfinished") << u"one\n\ntw"_s << 0 << -1;
    QTest::newRow("the first of several") << u"a\n\nb\n\nc\n"_s << 0 << 3;
    QTest::newRow("not inside a fence") << u"```\na\n\nb\n```\n"_s << 0 << -1;
    QTest::newRow("after a closed fence") << u"```\na\n\nb\n```\n\nc\n"_s << 0 << 14;
    // The ``` line does not close a ~~~ fence, so the blank line is still inside code.
    QTest::newRow("tilde fence needs tildes") << u"~~~\na\n```\n\nb\n"_s << 0 << -1;
    QTest::newRow("not before a list item") << u"- a\n\n- b\n"_s << 0 << -1;
    QTest::newRow("not before a numbered item") << u"1. a\n\n2. b\n"_s << 0 << -1;
    QTest::newRow("not before an indented line") << u"- a\n\n  more\n"_s << 0 << -1;
    QTest::newRow("a heading may follow a list") << u"- a\n\n# b\n"_s << 0 << 5;
    // "2024 was" has no dot or bracket after the number, so it is no list item and the blank line
    // before it ends the paragraph at 3.
    QTest::newRow("a number that is no item") << u"a\n\n2024 was\n"_s << 0 << 3;
    QTest::newRow("from a later start") << u"a\n\nb\n\nc\n"_s << 3 << 6;
    // The result must lie after from. A boundary exactly at from, as at 3 here, does not count.
    QTest::newRow("nothing after from") << u"a\n\nb\n"_s << 3 << -1;
    // A fence line may start a block with no blank line before it. The fence at 5 follows
    // "text\n".
    QTest::newRow("a fence interrupts a paragraph") << u"text\n```\ncode\n```\n"_s << 0 << 5;
    QTest::newRow("an indented fence does not") << u"- a\n  ```\n  x\n  ```\n"_s << 0 << -1;
    // The text ends in "\r", which a "\n" could still follow, so the row expects the last line to
    // count as unfinished.
    QTest::newRow("lone carriage returns end lines") << u"one\r\rtwo\r"_s << 0 << -1;
    // Here the "\r" after "two" is followed by "t", so it ends a line on its own. The blank line
    // at 4 is complete and "two" starts at 5.
    QTest::newRow("a carriage return ends a blank line") << u"one\r\rtwo\rthree\n"_s << 0 << 5;
    // "\r\n" counts as one line end: o0 n1 e2, then "\r\n" at 3–4 and 5–6, so "two" starts at 7.
    QTest::newRow("carriage return and line feed") << u"one\r\n\r\ntwo\r\n"_s << 0 << 7;
    // A tab after the closing backticks makes the line no closing fence, so the blank line is
    // inside code.
    QTest::newRow("a tab keeps a fence open") << u"```\nx\n```\t\n\ny\n"_s << 0 << -1;
    // The backtick in the info string makes the line paragraph text, so the boundary is the one
    // after the blank line, at 13.
    QTest::newRow("a backtick in the info string makes no fence") << u"text\n```a`b\n\nc\n"_s << 0 << 13;
}

void TestMarkdownView::boundaries()
{
    QFETCH(QString, text);
    QFETCH(int, from);
    // The cast gives the value the type of the int column that QTEST fetches, and QTest requires
    // the two types to match.
    QTEST(int(MarkdownSegmenter::firstBoundary(text, from)), "expected");
}

void TestMarkdownView::segments_data()
{
    QTest::addColumn<QString>("text");
    // Each finished piece as "kind:text", then the tail as "tail kind:text".
    QTest::addColumn<QStringList>("expected");
    // This single line is 10 characters longer than a markdown block may be, and it has no line
    // end.
    const QString longLine(MarkdownSegmenter::maxMarkdownLength + 10, u'x');
    // This counts how many whole maxLinePiece chunks fit in maxMarkdownLength. The expected
    // finished plain piece is that many chunks, and what remains of the line is the tail.
    const qsizetype pieces = MarkdownSegmenter::maxMarkdownLength / MarkdownSegmenter::maxLinePiece;
    // This paragraph has one line more than maxMarkdownLines, so the row expects it as plain text.
    const QString longParagraph = QString(u"line\n"_s).repeated(MarkdownSegmenter::maxMarkdownLines + 1);
    // A block is finished once the line after it shows that a new one begins.
    QTest::newRow("blocks, then the unfinished end")
        << u"# A\n\ntext\n\nmore"_s << QStringList{u"markdown:# A\n\n"_s, u"tail markdown:text\n\nmore"_s};
    // Expected pieces: "Run:\n\n" as markdown, codeStart carrying the info string "sh", the
    // complete line "make\n" as code, and the unfinished "make te" as the tail.
    QTest::newRow("a code block streams line by line")
        << u"Run:\n\n```sh\nmake\nmake te"_s
        << QStringList{u"markdown:Run:\n\n"_s, u"codeStart:sh"_s, u"code:make\n"_s, u"tail code:make te"_s};
    // The blank line inside the fence stays in the one code piece, the closing fence line is its
    // own codeEnd piece, and text after the fence goes back to markdown.
    QTest::newRow("a closed code block") << u"```\na\n\nb\n```\nafter\n"_s
                                         << QStringList{u"codeStart:"_s, u"code:a\n\nb\n"_s, u"codeEnd:```\n"_s,
                                                        u"tail markdown:after\n"_s};
    // "``" could still grow into a closing fence, so none of it is shown yet and the tail is empty
    // code.
    QTest::newRow("what may close the fence shows as nothing")
        << u"```\na\n``"_s << QStringList{u"codeStart:"_s, u"code:a\n"_s, u"tail code:"_s};
    QTest::newRow("a block too long for markdown is plain text, up to the next block")
        << longParagraph + u"\n# Next\n\nend"_s
        << QStringList{u"plain:"_s + longParagraph + u"\n"_s, u"tail markdown:# Next\n\nend"_s};
    QTest::newRow("a long unfinished line goes in pieces")
        << longLine
        << QStringList{u"plain:"_s + longLine.left(pieces * MarkdownSegmenter::maxLinePiece),
                       u"tail plain:"_s + longLine.mid(pieces * MarkdownSegmenter::maxLinePiece)};
}

void TestMarkdownView::segments()
{
    QFETCH(QString, text);
    QFETCH(QStringList, expected);
    // Names are taken by int(segment->kind), so this list must follow the order of
    // MarkdownSegmenter::Kind.
    static const QStringList kinds{u"markdown"_s, u"codeStart"_s, u"code"_s, u"codeEnd"_s, u"plain"_s};
    MarkdownSegmenter segmenter;
    QStringList pieces;
    // next() returns one finished piece per call until none is left. A codeStart piece is written
    // with its language instead of a span of the text.
    while (const std::optional<MarkdownSegmenter::Segment> segment = segmenter.next(text)) {
        pieces.append(kinds.at(int(segment->kind)) + u':' +
                      (segment->kind == MarkdownSegmenter::Kind::codeStart
                           ? segment->language
                           : text.mid(segment->begin, segment->end - segment->begin)));
    }
    // The tail covers what is left after the last finished piece, with the kind it would have so
    // far.
    const MarkdownSegmenter::Segment tail = segmenter.tail(text);
    pieces.append(u"tail "_s + kinds.at(int(tail.kind)) + u':' + text.mid(tail.begin, tail.end - tail.begin));
    QCOMPARE(pieces, expected);

    // Fed as it grows, the text is cut the same way.
    MarkdownSegmenter growing;
    QStringList grown;
    // Every prefix is given to the same segmenter in turn. It must keep its place between calls
    // and return only pieces that the prefix finishes.
    for (qsizetype end = 1; end <= text.size(); ++end) {
        const QStringView part = QStringView(text).left(end);
        while (const std::optional<MarkdownSegmenter::Segment> segment = growing.next(part)) {
            grown.append(kinds.at(int(segment->kind)) + u':' +
                         (segment->kind == MarkdownSegmenter::Kind::codeStart
                              ? segment->language
                              : text.mid(segment->begin, segment->end - segment->begin)));
        }
    }
    // Code and plain text come as they complete: in more pieces, of the same text.
    const auto merged = [](const QStringList& list) {
        QStringList joined;
        for (const QString& piece : list) {
            const QString kind = piece.left(piece.indexOf(u':'));
            // Neighbouring code or plain pieces are joined because growing text can release a code
            // block line by line or a long line in chunks. Markdown, codeStart and codeEnd pieces
            // are never joined, so their count and order must match exactly.
            if (!joined.isEmpty() && (kind == u"code"_s || kind == u"plain"_s) && joined.last().startsWith(kind + u':'))
                joined.last() += piece.mid(kind.size() + 1);
            else
                joined.append(piece);
        }
        return joined;
    };
    // The whole-text run's last entry is its tail, which the growing run never asks for, so it is
    // dropped before comparing.
    QCOMPARE(merged(grown), merged(pieces.mid(0, pieces.size() - 1)));
}

void TestMarkdownView::streamedTextEndsAsAWholeRender_data()
{
    QTest::addColumn<QString>("markdown");
    QTest::newRow("headings and paragraphs")
        << u"# Title\n\nFirst **bold** paragraph.\n\n## Part\n\nSecond paragraph\nwith two lines.\n"_s;
    QTest::newRow("lists across blank lines")
        << u"Intro\n\n1. one\n\n2. two\n\n3. three\n\n- a\n- b\n\n  still b\n\nEnd\n"_s;
    QTest::newRow("code with blank lines") << u"Code:\n\n```cpp\nint a;\n\nint b;\n```\n\nAfter\n\n~~~\nx\n\n~~~\n"_s;
    QTest::newRow("quotes and rules") << u"> quoted\n\nplain\n\n---\n\n> again\n"_s;
    QTest::newRow("unfinished end") << u"Para\n\n```python\nprint(1)\n"_s;
    QTest::newRow("a table") << u"Before\n\n| Area | Value |\n|---|---|\n| a | 1 |\n| b | 2 |\n\nAfter\n"_s;
    QTest::newRow("a fence right after a paragraph") << u"Run this:\n```sh\nmake\n\nmake test\n```\nDone.\n"_s;
    QTest::newRow("code inside a list") << u"- step\n\n  ```\n  x = 1\n  ```\n- next\n"_s;
}

void TestMarkdownView::streamedTextEndsAsAWholeRender()
{
    QFETCH(QString, markdown);
    MarkdownView view;
    // Every few characters, as an answer streams.
    for (qsizetype end = 1; end < markdown.size(); end += 3)
        view.setMarkdown(markdown.left(end));
    // The loop passes lengths 1, 4, 7 and so on, below the full size, so this call makes sure the
    // whole text is set even when its length is not one more than a multiple of 3.
    view.setMarkdown(markdown);
    // A render goes on in the next turn where its slice of time ran out, as it can on a busy machine.
    QTRY_VERIFY(!view.isRenderPending());
    QCOMPARE(blocks(*view.document()), wholeRender(markdown));
    // markdown() must return exactly the text last set, not something derived from the rendered
    // document.
    QCOMPARE(view.markdown(), markdown);

    // The constructor that takes text must reach the same document as the view fed piece by piece.
    MarkdownView once(markdown);
    QTRY_VERIFY(!once.isRenderPending());
    QCOMPARE(blocks(*once.document()), wholeRender(markdown));
}

void TestMarkdownView::anotherTextStartsAfresh()
{
    MarkdownView view(u"# One\n\nfirst\n\nsecond"_s);
    // The new text shares no prefix with the old one, so nothing of the first render may remain in
    // the document.
    view.setMarkdown(u"Other\n\n- x\n"_s);
    QTRY_VERIFY(!view.isRenderPending()); // a busy machine can end a render's first slice early
    QCOMPARE(blocks(*view.document()), wholeRender(u"Other\n\n- x\n"_s));
    // An empty string must leave an empty document, not the previous render.
    view.setMarkdown(QString());
    QVERIFY(view.document()->isEmpty());
}

void TestMarkdownView::onlyWebAndMailLinksAreFollowed_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("followed");
    QTest::newRow("https") << u"https://example.com/a"_s << true;
    QTest::newRow("http") << u"http://example.com/"_s << true;
    QTest::newRow("mailto") << u"mailto:someone@example.com"_s << true;
    QTest::newRow("javascript") << u"javascript:alert(1)"_s << false;
    QTest::newRow("file") << u"file:///etc/passwd"_s << false;
    QTest::newRow("ftp") << u"ftp://example.com/f"_s << false;
    QTest::newRow("relative") << u"notes.md"_s << false;
}

void TestMarkdownView::onlyWebAndMailLinksAreFollowed()
{
    QFETCH(QString, url);
    QFETCH(bool, followed);
    // The recorder is given every scheme the rows use, including those that must not be followed,
    // so an opening of any of them would show in opened.
    UrlRecorder recorder({u"http"_s, u"https"_s, u"mailto"_s, u"javascript"_s, u"file"_s, u"ftp"_s});

    MarkdownView view(u"Go [here](%1) now."_s.arg(url));
    // Sizing to the hint lays the whole line out inside the viewport, so the link has an on-screen
    // position to click.
    view.resize(view.sizeHint());
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QSignalSpy activated(&view, &MarkdownView::linkActivated);
    QVERIFY(clickFirstLink(view));

    // linkActivated is emitted once for the click whether or not the link is followed; its second
    // argument says which.
    QCOMPARE(activated.size(), 1);
    QCOMPARE(activated.first().at(1).toBool(), followed);
    // A followed link must be passed on exactly once with its URL unchanged; a refused one must
    // not be passed on at all.
    QCOMPARE(recorder.opened, followed ? QList<QUrl>{QUrl(url)} : QList<QUrl>{});
    // The view never navigates itself.
    QVERIFY(view.toPlainText().startsWith(u"Go here now."_s));
}

void TestMarkdownView::anAnswerLoadsNothing_data()
{
    QTest::addColumn<QString>("name"); // %DIR% is a folder with picture.png and the FIFO "pipe"
    QTest::newRow("a file's path") << u"%DIR%/picture.png"_s;
    QTest::newRow("a file URL") << u"file://%DIR%/picture.png"_s;
    QTest::newRow("a FIFO") << u"%DIR%/pipe"_s;
    QTest::newRow("a FIFO's URL") << u"file://%DIR%/pipe"_s;
    // The same resource is given both as a qrc: URL and as a plain resource path.
    QTest::newRow("a resource") << u"qrc:/qt-project.org/styles/commonstyle/images/file-16.png"_s;
    QTest::newRow("a resource path") << u":/qt-project.org/styles/commonstyle/images/file-16.png"_s;
    QTest::newRow("a web address") << u"https://example.com/picture.png"_s;
    // The red PNG is carried inside the URL itself, so showing it needs no file; the view must
    // still show only alt text, which the red-pixel check in the test confirms.
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    QImage red(40, 40, QImage::Format_RGB32);
    red.fill(Qt::red);
    red.save(&buffer, "PNG");
    QTest::newRow("a data URL") << u"data:image/png;base64,"_s + QString::fromLatin1(png.toBase64());
}

// An answer can name any file as an image: it is shown as its alt text, and nothing is opened,
// read or waited for, not even a FIFO (which would block the thread that opens it).
void TestMarkdownView::anAnswerLoadsNothing()
{
    QFETCH(QString, name);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QImage red(40, 40, QImage::Format_RGB32);
    red.fill(Qt::red);
    // The picture is pure red so that any pixel of it drawn on screen can be found in the grab.
    QVERIFY(red.save(dir.filePath(u"picture.png"_s)));
    const QByteArray pipe = QFile::encodeName(dir.filePath(u"pipe"_s));
    // Opening a FIFO for reading blocks until a writer opens it, which is how a load of it would
    // hang the thread doing it.
    QVERIFY(::mkfifo(pipe.constData(), 0600) == 0);
    // Whoever opens the FIFO to read is let through by this writer (so that a failing test ends);
    // at the end the test opens it itself.
    std::atomic<bool> fifoOpened{false};
    std::atomic<bool> done{false};
    // Opening for writing blocks until some reader opens the FIFO. Each return of open therefore
    // means a reader came, which is recorded in fifoOpened.
    std::thread writer([&pipe, &fifoOpened, &done] {
        while (!done) {
            const int fd = ::open(pipe.constData(), O_WRONLY);
            if (fd >= 0)
                ::close(fd);
            // The last open during teardown is met by the guard's own reader; done is set by then,
            // so it is not counted.
            if (!done)
                fifoOpened = true;
        }
    });
    // done is set first. The non-blocking read-open then lets the writer's pending open return,
    // and the loop sees done and exits, so join does not wait forever. The reader descriptor is
    // closed only after the join.
    const auto releaseWriter = qScopeGuard([&pipe, &writer, &done] {
        done = true;
        const int fd = ::open(pipe.constData(), O_RDONLY | O_NONBLOCK);
        writer.join();
        ::close(fd);
    });
    // IN_NONBLOCK makes the later read return at once when no event is queued instead of waiting.
    const int watch = inotify_init1(IN_NONBLOCK);
    const auto closeWatch = qScopeGuard([watch] { ::close(watch); });
    // The watch is added after the picture and FIFO exist, so creating them raises no event;
    // IN_OPEN and IN_ACCESS then report any open or read inside the folder.
    QVERIFY(watch >= 0 &&
            inotify_add_watch(watch, QFile::encodeName(dir.path()).constData(), IN_OPEN | IN_ACCESS) >= 0);

    // A blocking open of the FIFO on the main thread would show as a long busy stretch here even
    // if the writer thread let it through.
    const MainThreadWatchdog watchdog;
    // The same name is used twice, once with alt text and once without, so both ways an image can
    // be shown are exercised.
    MarkdownView view(u"Look: ![holiday photo](%1)\n\nand ![](%1) too.\n"_s.arg(name.replace(u"%DIR%"_s, dir.path())));
    view.resize(400, view.sizeHint().height());
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    const QImage shown = view.grab().toImage();
    // The short wait lets any deferred work run before the folder and the watchdog are checked.
    QTest::qWait(50);
    QVERIFY2(watchdog.longestBusyMs() < 100, qPrintable(QString::number(watchdog.longestBusyMs())));

    // Nothing in the folder was opened: not the picture, not the FIFO.
    char events[4096];
    // With no events queued, the non-blocking read fails with -1; any positive count means
    // something in the folder was opened or read.
    QVERIFY2(::read(watch, events, sizeof events) <= 0, "a file of the folder was opened");
    QVERIFY(!fifoOpened);

    // Each image shows as its alt text in brackets, or as "[image]".
    QFont italic = view.document()->defaultFont();
    // Alt text is expected in italics, so the widths below are measured with an italic copy of the
    // default font.
    italic.setItalic(true);
    const QFontMetricsF metrics(italic);
    const QFontMetricsF upright(view.document()->defaultFont());
    // The ideal width must hold the upright text plus the italic bracketed alt text, with 2 pixels
    // of slack for rounding. "and  too." has two spaces because the image sits between them, and
    // empty alt text must read "[image]".
    QVERIFY(view.document()->idealWidth() >=
            upright.horizontalAdvance(u"Look: "_s) + metrics.horizontalAdvance(u"[holiday photo]"_s) - 2);
    QVERIFY(view.document()->idealWidth() >=
            upright.horizontalAdvance(u"and  too."_s) + metrics.horizontalAdvance(u"[image]"_s) - 2);
    // Not one red pixel may appear, so neither the file nor the data URL image was drawn.
    for (int y = 0; y < shown.height(); ++y) {
        for (int x = 0; x < shown.width(); ++x)
            QVERIFY(shown.pixelColor(x, y) != QColor(Qt::red));
    }
}

void TestMarkdownView::streamingRendersAtMostOncePerInterval()
{
    MarkdownView view;
    QString source;
    // The view pulls the current text from this callback when it renders, so scheduleRender can be
    // called on every piece without passing text.
    view.setTextProvider([&source] { return source; });
    QSignalSpy rendered(&view, &MarkdownView::rendered);
    QElapsedTimer clock;
    clock.start();
    QList<qint64> renderTimes;
    // Each render's time since the start is kept so that the gaps between renders can be checked.
    connect(&view, &MarkdownView::rendered, &view, [&] { renderTimes.append(clock.elapsed()); });

    // 200 pieces, one every millisecond or so.
    for (int i = 0; i < 200; ++i) {
        // The source grows by five characters per piece, and a render is only asked for, not
        // forced.
        source += u"word "_s;
        view.scheduleRender();
        QTest::qWait(1);
    }
    // renderNow renders at once, as at the end of a stream, so markdown() must then equal the
    // whole source.
    view.renderNow(); // the end of the stream
    QCOMPARE(view.markdown(), source);
    // Fewer than 40 renders for 200 requests means at least five pieces per render on average.
    QVERIFY2(rendered.size() < 200 / 5, qPrintable(QString::number(rendered.size())));
    // Each gap between successive renders must be at least streamingIntervalMs, less 2 ms for
    // timer slack. The last render is left out because the forced renderNow may follow the one
    // before it sooner.
    for (qsizetype i = 1; i + 1 < renderTimes.size(); ++i)
        QVERIFY2(renderTimes.at(i) - renderTimes.at(i - 1) >= MarkdownView::streamingIntervalMs - 2,
                 qPrintable(QString::number(renderTimes.at(i) - renderTimes.at(i - 1))));
    // The forced render leaves nothing pending.
    QVERIFY(!view.isRenderPending());
}

void TestMarkdownView::sizeFollowsTheText()
{
    MarkdownView view(u"Hi"_s);
    // The cap is 300, so the size hint's width may not exceed it.
    view.setMaximumTextWidth(300);
    const QSize small = view.sizeHint();
    // "Hi" fits in well under 100 pixels, so the hint follows the text and not the cap.
    QVERIFY(small.width() < 100);
    view.setMarkdown(QString(60, u'x') + u" "_s + QString(60, u'y'));
    const QSize wrapped = view.sizeHint();
    // Two 60-character words do not fit on one line within 300, so the text wraps: the width ends
    // near the cap (over 250) and the height grows.
    QVERIFY(wrapped.width() <= 300 && wrapped.width() > 250);
    QVERIFY(wrapped.height() > small.height());
}

void TestMarkdownView::aLongTextRendersOverSeveralTurns()
{
    QString markdown;
    // Parts are added until the text reaches 60000 characters, each with a heading, a list and a
    // closed code block.
    for (int i = 0; markdown.size() < 60000; ++i)
        markdown += u"## Part %1\n\nSome *text* of part %1.\n\n- a\n- b\n\n```\ncode %1\n```\n\n"_s.arg(i);
    // The last paragraph has no line end, as an answer still being written would.
    markdown += u"The end, still being written"_s;
    MarkdownView view;
    QSignalSpy rendered(&view, &MarkdownView::rendered);
    QElapsedTimer clock;
    clock.start();
    // setMarkdown renders its first slice before returning, which is why one rendered signal is
    // already there.
    view.setMarkdown(markdown);
    // The first turn ends after its slice of time, with the rest to come.
    QCOMPARE(rendered.size(), 1);
    QVERIFY(view.markdown().size() < markdown.size());
    QVERIFY(view.isRenderPending());
    // QTRY_COMPARE keeps the event loop running, which is where the remaining turns of the render
    // happen.
    QTRY_COMPARE(view.markdown(), markdown);
    // More than two renders means the work ran over at least three turns.
    QVERIFY(rendered.size() > 2);
    QCOMPARE(blocks(*view.document()), wholeRender(markdown));
    QVERIFY(!view.isRenderPending());
}

void TestMarkdownView::longAnswersRenderWithoutStalls_data()
{
    QTest::addColumn<QString>("markdown");
    QTest::addColumn<bool>("streamed");
    // What the view shows of it, without line breaks; empty: not checked.
    QTest::addColumn<QString>("shown");
    QTest::addColumn<MarkdownView::BlockKind>("kind"); // of the blocks it shows, at least one

    // 256 KiB of text per row.
    const qsizetype size = 256 * 1024;
    // The expected shown text drops newlines the same way shownText does.
    const auto whole = [](const QString& text) { return QString(text).remove(u'\n'); };
    QString nested;
    // Four nesting levels are repeated until the text reaches the size.
    while (nested.size() < size)
        nested += u"- one\n  - two\n    - three\n      - four\n"_s;
    // A header row, a separator row and one body row, each with the cell repeated 2000 * 4 times.
    QString wideTable = u"|"_s + MarkdownShapes::repeated(u" c |"_s, 2000 * 4) + u"\n|"_s +
                        MarkdownShapes::repeated(u"---|"_s, 2000 * 4) + u"\n|"_s +
                        MarkdownShapes::repeated(u" 1 |"_s, 2000 * 4) + u"\n"_s;
    // 100000 opening brackets with no closing one; the expected shown text is exactly the input.
    const QString brackets = MarkdownShapes::repeated(u"["_s, 100000);
    // The expected shown text of this row drops everything up to the first newline, which is the
    // opening fence line.
    const QString code = MarkdownShapes::unclosedCodeBlock(size);

    struct Row
    {
        const char* name;
        QString markdown;
        QString shown;
        MarkdownView::BlockKind kind;
    };
    // An empty shown string leaves the text unchecked; the kind is one BlockKind that the
    // resulting document must contain.
    const QList<Row> rows{
        {"paragraph of short lines", MarkdownShapes::paragraphOfShortLines(size),
         whole(MarkdownShapes::paragraphOfShortLines(size)), MarkdownView::BlockKind::plain},
        {"single line", MarkdownShapes::singleLine(size), whole(MarkdownShapes::singleLine(size)),
         MarkdownView::BlockKind::plain},
        {"line without spaces", MarkdownShapes::lineWithoutSpaces(size), whole(MarkdownShapes::lineWithoutSpaces(size)),
         MarkdownView::BlockKind::plain},
        {"backtick pairs", MarkdownShapes::backtickPairs(100 * 1024), whole(MarkdownShapes::backtickPairs(100 * 1024)),
         MarkdownView::BlockKind::plain},
        {"unclosed code block", code, whole(code.mid(code.indexOf(u'\n') + 1)), MarkdownView::BlockKind::code},
        {"nested lists", nested, whole(nested), MarkdownView::BlockKind::plain},
        {"table of 2000 columns", wideTable, whole(wideTable), MarkdownView::BlockKind::plain},
        {"100k brackets", brackets, brackets, MarkdownView::BlockKind::plain},
        {"typical answer", MarkdownShapes::typicalAnswer(size), QString(), MarkdownView::BlockKind::markdown},
        {"headings", MarkdownShapes::headings(size), QString(), MarkdownView::BlockKind::markdown},
        {"small code blocks", MarkdownShapes::smallCodeBlocks(size), QString(), MarkdownView::BlockKind::code},
    };
    // Each shape runs twice: set whole and streamed.
    for (const Row& row : rows) {
        for (const bool streamed : {false, true}) {
            QTest::newRow(qPrintable(QString::fromLatin1(row.name) + (streamed ? u", streamed"_s : u", whole"_s)))
                << row.markdown << streamed << row.shown << row.kind;
        }
    }
}

// Answers of any shape render in time that grows with their length, never holding the main
// thread for long: whole, as in a bubble of an earlier exchange, or streamed in chunks.
void TestMarkdownView::longAnswersRenderWithoutStalls()
{
    QFETCH(QString, markdown);
    QFETCH(bool, streamed);
    QFETCH(QString, shown);
    QFETCH(MarkdownView::BlockKind, kind);

    MarkdownView view;
    qsizetype sent = 0;
    // The provider returns only the first sent characters, so the timer below controls what the
    // view can see.
    view.setTextProvider([&markdown, &sent] { return markdown.left(sent); });
    view.resize(500, 400);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));

    // The watchdog starts just before the text is fed, so only rendering is measured.
    const MainThreadWatchdog watchdog;
    QElapsedTimer clock;
    clock.start();
    QTimer stream;
    // Each tick releases 4096 more characters and asks for a render. At the end it stops and
    // forces one, so the final text is rendered without waiting for the interval.
    connect(&stream, &QTimer::timeout, &view, [&] {
        sent = qMin(markdown.size(), sent + 4096);
        if (sent < markdown.size()) {
            view.scheduleRender();
        } else {
            stream.stop();
            view.renderNow();
        }
    });
    if (streamed) {
        // A 1 ms interval delivers chunks faster than the view's streaming interval, so renders
        // must fold several chunks together.
        stream.start(1);
    } else {
        sent = markdown.size();
        // A zero-length timer makes setMarkdown run from the event loop after the wait below has
        // started, like the streamed ticks.
        QTimer::singleShot(0, &view, [&] { view.setMarkdown(markdown); });
    }
    // The wait allows up to 60 s, and it ends only once all text is sent, no render is pending and
    // the view holds the whole source.
    QVERIFY(QTest::qWaitFor(
        [&] { return sent == markdown.size() && !view.isRenderPending() && view.markdown() == markdown; }, 60000));
    // The message reports both the longest CPU-busy stretch and the longest wall-clock gap, so a
    // slow machine can be told apart from a stall.
    QVERIFY2(watchdog.longestBusyMs() < 100,
             qPrintable(u"%1 ms of CPU time, %2 ms on the wall clock"_s.arg(watchdog.longestBusyMs())
                            .arg(watchdog.longestGapMs())));
    if (!shown.isEmpty())
        QCOMPARE(shownText(view), shown);
    // At least one block must have the row's kind, for example code for the unclosed code block.
    QVERIFY(kindsOf(*view.document()).contains(kind));
}

// Code sits in a monospace box of its own, tables have one border line between cells and room
// around their text, and the header row is bold and starts where the other cells do.
void TestMarkdownView::codeAndTablesAreLaidOut()
{
    MarkdownView view(u"Intro\n\n| Area | Option A |\n|---|---|\n| Speed | fast |\n\n```cpp\nint main();\n```\n\n"
                      u"- x\n\n  ```\n  nested\n  ```\n"_s);
    QTextDocument& document = *view.document();
    QTextTable* table = nullptr;
    QList<QTextBlock> code;
    // Only the first table is kept. Code blocks are collected throughout, including the one nested
    // in the list item.
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        if (!table)
            table = QTextCursor(block).currentTable();
        if (MarkdownView::blockKind(block) == MarkdownView::BlockKind::code)
            code.append(block);
    }
    QVERIFY(table);
    const QTextTableFormat format = table->format();
    // Collapsed borders with no cell spacing and a 1-pixel border draw a single line between
    // neighbouring cells.
    QVERIFY(format.borderCollapse());
    QCOMPARE(format.cellSpacing(), 0.0);
    QCOMPARE(format.border(), 1.0);
    for (int column = 0; column < table->columns(); ++column) {
        for (int row = 0; row < table->rows(); ++row) {
            const QTextTableCell cell = table->cellAt(row, column);
            QVERIFY(cell.format().toTableCellFormat().leftPadding() > 0);
            const QTextBlock first = cell.firstCursorPosition().block();
            // No top margin inside a cell, so text sits at the same height in every cell.
            QCOMPARE(first.blockFormat().topMargin(), 0.0);
            // The block's char format and the text itself are both checked;
            // QTextCursor::charFormat gives the format of the character before the cursor, so
            // moving one character reads the first character.
            QCOMPARE(first.charFormat().fontWeight() >= QFont::Bold, row == 0);
            QTextCursor text(first);
            text.movePosition(QTextCursor::NextCharacter);
            QCOMPARE(text.charFormat().fontWeight() >= QFont::Bold, row == 0);
        }
    }
    // Two code blocks: the top-level one and the one inside the list item.
    QCOMPARE(code.size(), 2);
    for (const QTextBlock& block : std::as_const(code)) {
        QTextCursor text(block);
        text.movePosition(QTextCursor::NextCharacter);
        QVERIFY(text.charFormat().fontFixedPitch());
        // Lines that may break mean long code wraps inside its box instead of running past it.
        QVERIFY(!block.blockFormat().nonBreakableLines());
    }
    // Blocks keep a distance from each other; each code block has a box of its own.
    QVERIFY(code.first().blockFormat().topMargin() > 0);
    // Two fences back to back leave no paragraph between the code blocks.
    view.setMarkdown(u"```\nfirst\n```\n\n```\nsecond\n```\n"_s);
    const QTextBlock first = document.firstBlock();
    QCOMPARE(first.text(), u"first"_s);
    QCOMPARE(first.next().text(), u"second"_s);
    // The second block's top margin keeps the two code boxes apart.
    QVERIFY(first.next().blockFormat().topMargin() > 0);
}

void TestMarkdownView::streamedAndWholeRenderAlike_data()
{
    QTest::addColumn<QString>("markdown");
    // Each row is a case where cutting the text into chunks could change how it parses: empty list
    // items, carriage returns, vertical tabs, form feeds, characters after a closing fence and the
    // join mark.
    QTest::newRow("a fence, then an empty list item") << u"```\ncode\n```\n-\nabc\n"_s;
    QTest::newRow("a paragraph, then an empty list item") << u"text\n\n-\nabc\n\n# end\n"_s;
    QTest::newRow("an empty list item first") << u"-\nabc\n"_s;
    QTest::newRow("lone carriage returns") << u"a\rb\r\r# c\r\rd\n"_s;
    QTest::newRow("a fence of carriage returns") << u"intro\r\r```\rcode\r\rmore\r```\r\rafter\r"_s;
    QTest::newRow("carriage return and line feed") << u"# a\r\n\r\nb\r\n\r\n```\r\nx\r\n```\r\n- c\r\n"_s;
    QTest::newRow("a carriage return in code") << u"```\none\rtwo\n```\n\nend\n"_s;
    QTest::newRow("vertical tab lines") << u"a\n\v\nb\n\n\v\n# c\n\n\v"_s;
    QTest::newRow("form feed lines") << u"a\n\f\n# b\n\n\f\n\n```\n\f\n```\n\f"_s;
    QTest::newRow("a tab after a closing fence") << u"```\ncode\n```\t\nstill code\n```\n\nafter\n"_s;
    QTest::newRow("a vertical tab after a closing fence") << u"```\ncode\n```\v\nstill code\n```\n\nafter\n"_s;
    QTest::newRow("a form feed line in a list") << u"- a\n\f\n- b\n\n\f\n\n1. c\n"_s;
    QTest::newRow("a backtick in the info string") << u"text\n\n```a`b\nc\n\n```\nd\n```\n"_s;
    // The join mark appears in the answer itself, so the test can tell the view's own marks apart
    // from ones the text brings.
    QTest::newRow("the join mark in the answer") << QString(u"\u2063\n\n# a\n\n\u2063b\n\n- \u2063\n"_s);
}

// However an answer arrives, in chunks of any size or whole, it ends as the same document, and
// nothing the view adds to do its work is in the text a user copies.
void TestMarkdownView::streamedAndWholeRenderAlike()
{
    QFETCH(QString, markdown);
    MarkdownView whole(markdown);
    QTRY_VERIFY(!whole.isRenderPending());
    QCOMPARE(blocks(*whole.document()), wholeRender(markdown));
    // The strict structure of the whole render is the expectation for every chunk size.
    const QStringList expected = structure(*whole.document());
    const qsizetype marks = markdown.count(QChar(0x2063));
    // The shown text must hold exactly as many join marks as the source, so the view adds none of
    // its own to it.
    QCOMPARE(whole.toPlainText().count(QChar(0x2063)), marks);

    // Sizes 1 and 2 split "\r\n" pairs and fence backticks; 64 puts several lines in one chunk.
    for (const qsizetype chunk : {1, 2, 3, 5, 8, 64}) {
        MarkdownView view;
        QString streamed;
        view.setTextProvider([&streamed] { return streamed; });
        for (qsizetype at = 0; at < markdown.size(); at += chunk) {
            streamed.append(QStringView(markdown).mid(at, chunk));
            // A render is forced after every chunk, so each partial text is rendered.
            view.renderNow();
        }
        QTRY_VERIFY(!view.isRenderPending()); // a busy machine can end a render's slice early
        QCOMPARE(structure(*view.document()), expected);
        QCOMPARE(view.markdown(), markdown);
    }

    whole.selectAll();
    whole.copy();
    const QMimeData* copied = QApplication::clipboard()->mimeData();
    QVERIFY(copied);
    QCOMPARE(copied->text(), whole.toPlainText());
    // Every clipboard format is checked, such as HTML as well as plain text. A format may hold
    // fewer join marks, but not more than the source.
    for (const QString& format : copied->formats()) {
        const QString data = QString::fromUtf8(copied->data(format));
        QVERIFY2(data.count(QChar(0x2063)) <= marks, qPrintable(format));
    }
}

// An answer of more lines than the view shows ends at the same block however it arrives, with
// a note below its text that is no part of the text.
void TestMarkdownView::linesPastTheMostShownAreLeftOut()
{
    // Each heading and its blank line make two lines, so the text has maxLines + 1000 lines, well
    // past the most shown.
    QString markdown;
    for (qsizetype i = 0; i < MarkdownSegmenter::maxLines / 2 + 500; ++i)
        markdown += u"# H%1\n\n"_s.arg(i);
    // The shown part is expected to end at heading maxLines / 2 - 1, the last of the first
    // maxLines / 2 headings, which fill maxLines lines; with maxLines 10 that would be H4.
    const QString lastShown = u"H%1"_s.arg(MarkdownSegmenter::maxLines / 2 - 1);

    MarkdownView whole;
    whole.setMarkdown(markdown);
    QTRY_VERIFY(!whole.isRenderPending());
    QCOMPARE(whole.markdown(), markdown);
    QCOMPARE(whole.document()->lastBlock().text(), lastShown);
    // One block per shown heading, with no empty blocks between them.
    QCOMPARE(whole.document()->blockCount(), MarkdownSegmenter::maxLines / 2);
    // The size hint must leave room below the document for at least one line of text, the note.
    QVERIFY(whole.sizeHint().height() > whole.document()->size().height() + QFontMetrics(whole.font()).height());
    // The note is not part of the document's text, so the plain text still ends with the last
    // shown heading.
    QVERIFY(whole.toPlainText().endsWith(lastShown));
    // A screen reader is told what the note below the text says.
    const auto toldReader = [](MarkdownView& view) {
        // The note reaches a screen reader through the accessible description.
        return QAccessible::queryAccessibleInterface(&view)->text(QAccessible::Description);
    };
    QVERIFY2(toldReader(whole).contains(u"rest of this answer"_s), qPrintable(toldReader(whole)));

    MarkdownView streamed;
    QString delivered;
    streamed.setTextProvider([&delivered] { return delivered; });
    // With chunks of 4093 characters, chunk ends fall inside headings at different places.
    for (qsizetype at = 0; at < markdown.size(); at += 4093) {
        delivered.append(QStringView(markdown).mid(at, 4093));
        streamed.renderNow();
    }
    QTRY_VERIFY(!streamed.isRenderPending());
    QCOMPARE(streamed.markdown(), markdown);
    QCOMPARE(streamed.document()->blockCount(), whole.document()->blockCount());
    QCOMPARE(streamed.document()->lastBlock().text(), lastShown);
    // The streamed view must give the same note as the whole one.
    QCOMPARE(toldReader(streamed), toldReader(whole));

    // Another answer starts afresh, without the note.
    whole.setMarkdown(u"short"_s);
    // A short answer has no note, so its hint stays under three lines.
    QVERIFY(whole.sizeHint().height() < 3 * QFontMetrics(whole.font()).height());
    QCOMPARE(toldReader(whole), QString());
}

void TestMarkdownView::blocksNeverOverlap_data()
{
    QTest::addColumn<QString>("markdown");
    QTest::newRow("headings") << u"# A heading\n\nText under it.\n\n## Another one\n\nMore text.\n\n### Last\n"_s;
    QTest::newRow("lists") << u"Intro\n\n- one\n- two, long enough to wrap once or twice in a narrow view\n\n"
                              u"1. first\n2. second\n\nAfter.\n"_s;
    QTest::newRow("a table, then code") << u"Intro\n\n| Area | Value |\n|---|---|\n| a | 1 |\n| b | 2 |\n\n"
                                           u"```cpp\nint main()\n{\n}\n```\n\nAfter.\n"_s;
    QTest::newRow("a table right after a list, then code")
        << u"- one\n- two\n\n| A | B |\n|---|---|\n| 1 | 2 |\n\n```\nx\n```\n"_s;
    QTest::newRow("quotes") << u"Before\n\n> a quote long enough to wrap across more than one line here\n"
                               u"> and its second line\n\n> > a nested one\n\nAfter.\n"_s;
    QTest::newRow("long lines")
        << u"Words "_s.repeated(60) + u"\n\n"_s + u"x"_s.repeated(300) +
               u"\n\n```\n        return some_function(argument_one, argument_two, argument_three);\n```\n"_s;
    QTest::newRow("all of them") << u"# Title\n\nIntro with **bold**.\n\n- one\n- two\n\n| A | B |\n|---|---|\n"
                                    u"| 1 | 2 |\n| 3 | 4 |\n\n```cpp\nint main()\n{\n        return f(a, b, c, d, "
                                    u"e, f, g, h);\n}\n```\n\n> a quote\n\n"_s +
                                        u"long "_s.repeated(40) + u"\n"_s;
}

// However an answer arrives, whole or in pieces of any size, what it draws keeps apart, block
// after block, and sits where a whole render puts it: no code box over a table's last row, no
// empty line that a whole render does not have.
void TestMarkdownView::blocksNeverOverlap()
{
    QFETCH(QString, markdown);
    // Each drawn block becomes "what top bottom", so positions as well as order are compared.
    const auto bands = [](const QList<DrawnBlock>& drawn) {
        QStringList lines;
        for (const DrawnBlock& block : drawn)
            lines.append(u"%1 %2 %3"_s.arg(block.what).arg(block.top).arg(block.bottom));
        return lines;
    };
    MarkdownView whole;
    // A 300-pixel width makes the long lines and the quote wrap.
    whole.setMaximumTextWidth(300);
    whole.setMarkdown(markdown);
    QTRY_VERIFY(!whole.isRenderPending());
    const QList<DrawnBlock> expected = drawnBlocks(whole);
    // At least three drawn blocks, so that the overlap check has neighbours to compare.
    QVERIFY(expected.size() >= 3);
    // overlaps returns one line per clash and is empty when there is none; the joined lines become
    // the failure message.
    QVERIFY2(overlaps(expected).isEmpty(), qPrintable(overlaps(expected).join(u'\n')));

    for (const qsizetype chunk : {1, 3, 7, 64}) {
        MarkdownView streamed;
        streamed.setMaximumTextWidth(300);
        QString delivered;
        streamed.setTextProvider([&delivered] { return delivered; });
        for (qsizetype at = 0; at < markdown.size(); at += chunk) {
            delivered.append(QStringView(markdown).mid(at, chunk));
            streamed.renderNow();
            // Overlap is checked after every chunk, not only at the end, so a partial render may
            // not draw blocks over each other either.
            const QStringList found = overlaps(drawnBlocks(streamed));
            QVERIFY2(found.isEmpty(), qPrintable(u"after %1 characters: "_s.arg(delivered.size()) + found.join(u'\n')));
        }
        // A render that ran long on a busy machine finishes in later turns of the event loop.
        QTRY_VERIFY(!streamed.isRenderPending());
        // After the last chunk, every block must sit exactly where the whole render puts it.
        QCOMPARE(bands(drawnBlocks(streamed)), bands(expected));
    }
}

void TestMarkdownView::quotesAndWrappedCodeLook_data()
{
    QTest::addColumn<bool>("dark");
    QTest::newRow("light") << false;
    QTest::newRow("dark") << true;
}

namespace {

qreal luminance(const QColor& color)
{
    // Each sRGB channel is made linear, then weighted; white gives 1.0 and black gives 0.
    const auto channel = [](qreal c) { return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(color.redF()) + 0.7152 * channel(color.greenF()) + 0.0722 * channel(color.blueF());
}

qreal contrast(const QColor& a, const QColor& b)
{
    const qreal x = luminance(a);
    const qreal y = luminance(b);
    // The ratio runs from 1 for equal colours to 21 for white on black: (1 + 0.05) / (0 + 0.05).
    return (std::max(x, y) + 0.05) / (std::min(x, y) + 0.05);
}

} // namespace

// A quote shows a bar at its leading edge, as strong as a shape needs to be seen in either
// appearance, and no plain paragraph has one; a wrapped line of code goes on under its first
// character instead of at the edge of its box.
void TestMarkdownView::quotesAndWrappedCodeLook()
{
    QFETCH(bool, dark);
    QWidget host;
    // The palette comes from AppearanceController, so both appearances are checked.
    host.setPalette(dark ? AppearanceController::darkPalette() : AppearanceController::lightPalette());
    // Filling the background makes the grab show the window colour wherever the view draws
    // nothing.
    host.setAutoFillBackground(true);
    // The host owns the view and deletes it.
    auto* view = new MarkdownView(&host);
    view->setMaximumTextWidth(300);
    view->setMarkdown(u"A paragraph long enough to wrap across two lines of the view, or more.\n\n"
                      u"> A quote long enough to wrap across two lines of the view, or more.\n\n"
                      u"```\n        return some_function(argument_one, argument_two, argument_three);\n```\n"_s);
    QTRY_VERIFY(!view->isRenderPending());
    // Sizing to the hint makes the whole text visible in the grab.
    view->resize(view->sizeHint());
    host.resize(view->size());
    const QImage shot = host.grab().toImage();
    // Plain areas are compared with the host's window colour.
    const QColor background = host.palette().color(QPalette::Window);

    QTextDocument* document = view->document();
    QAbstractTextDocumentLayout* layout = document->documentLayout();
    // The first block is the paragraph and the next is the quote, which follows the order of the
    // markdown above.
    const QTextBlock paragraph = document->firstBlock();
    QTextBlock quote = paragraph.next();
    QVERIFY(quote.blockFormat().intProperty(QTextFormat::BlockQuoteLevel) > 0);
    // The pixel taken is one inside the block's left edge, at its vertical centre. It is mapped
    // from viewport to host coordinates and scaled by the device pixel ratio, because the grabbed
    // image is in device pixels.
    const auto leadingPixel = [&](const QTextBlock& block) {
        const QRectF rect = layout->blockBoundingRect(block);
        const QPoint at = view->viewport()->mapTo(&host, QPointF(rect.left() + 1, rect.center().y()).toPoint());
        return shot.pixelColor(at * shot.devicePixelRatio());
    };
    // A contrast of at least 3 against the background is required of the quote's bar.
    QVERIFY2(contrast(leadingPixel(quote), background) >= 3, qPrintable(leadingPixel(quote).name()));
    // The paragraph's leading pixel must equal the background exactly, so plain text has no bar.
    QCOMPARE(leadingPixel(paragraph), background);
    // The quote's text starts clear of its bar.
    QVERIFY(quote.layout()->lineAt(0).x() >= 8);

    // The code block is the last block of the document.
    QTextBlock code = document->lastBlock();
    QCOMPARE(MarkdownView::blockKind(code), MarkdownView::BlockKind::code);
    QTextLayout* lines = code.layout();
    // At 300 pixels the long code line must wrap at least once.
    QVERIFY(lines->lineCount() >= 2);
    // The line starts with eight spaces, so its first character is the "r" of return.
    const qreal firstCharacter = lines->lineAt(0).cursorToX(code.text().indexOf(u'r'));
    // Each continued line must start at or right of that character, with half a pixel of slack.
    for (int i = 1; i < lines->lineCount(); ++i)
        QVERIFY2(lines->lineAt(i).x() >= firstCharacter - 0.5,
                 qPrintable(u"line %1 at %2, the code at %3"_s.arg(i).arg(lines->lineAt(i).x()).arg(firstCharacter)));
}

// An answer is a stop of the Tab chain (Tab then goes on, past its links), its text is selected
// with the keyboard, and a ring shows where the focus is.
void TestMarkdownView::anAnswerIsReachedWithTabAndReadWithTheKeyboard()
{
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* before = new QLineEdit(&window);
    auto* answer = new MarkdownView(u"Some **bold** words and [a link](https://example.org) here."_s, &window);
    auto* after = new QLineEdit(&window);
    layout->addWidget(before);
    layout->addWidget(answer);
    layout->addWidget(after);
    window.show();
    // The window must be active for focus and key events to reach its widgets.
    QVERIFY(QTest::qWaitForWindowActive(&window));
    // The ring is looked up by object name among the children of the answer's parent, because it
    // is drawn outside the answer itself.
    const auto ring = [answer] {
        const QList<QWidget*> rings = answer->parentWidget()->findChildren<QWidget*>(u"focusRing"_s);
        return rings.isEmpty() ? nullptr : rings.first();
    };
    before->setFocus();
    QTRY_VERIFY(before->hasFocus());
    // Before the answer has focus the ring is either absent or hidden.
    QVERIFY(!ring() || !ring()->isVisible());

    QTest::keyClick(before, Qt::Key_Tab);
    QVERIFY(answer->hasFocus());
    QVERIFY(ring() && ring()->isVisible());
    // The ring must enclose the answer's whole rectangle.
    QVERIFY(ring()->geometry().contains(answer->geometry()));
    // The keyboard selects the text.
    QTest::keyClick(answer, Qt::Key_Home, Qt::ControlModifier);
    QTest::keyClick(answer, Qt::Key_End, Qt::ShiftModifier);
    QVERIFY(answer->textCursor().selectedText().startsWith(u"Some bold words"_s));

    // Tab leaves the answer even though it holds a link, instead of stopping at the link.
    QTest::keyClick(answer, Qt::Key_Tab);
    QVERIFY(after->hasFocus());
    QVERIFY(!ring()->isVisible());
    // Backtab comes back to the answer from the next field.
    QTest::keyClick(after, Qt::Key_Backtab);
    QVERIFY(answer->hasFocus());
}

// QTEST_MAIN creates the QApplication that the widget tests need and runs the private slots in
// declaration order.
QTEST_MAIN(TestMarkdownView)
#include "tst_markdownview.moc"
