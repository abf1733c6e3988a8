#include "panels/markdownview.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QBuffer>
#include <QDesktopServices>
#include <QImage>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextList>

using namespace Qt::StringLiterals;

namespace {

// What a reader sees of a document: each non-empty block with its kind.
QStringList blocks(const QTextDocument& document)
{
    QStringList lines;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        if (block.text().isEmpty())
            continue;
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
    document.setMarkdown(markdown, QTextDocument::MarkdownFeatures(QTextDocument::MarkdownDialectGitHub |
                                                                   QTextDocument::MarkdownNoHTML));
    return blocks(document);
}

// Records what the desktop is asked to open, for the schemes it is given.
class UrlRecorder : public QObject
{
    Q_OBJECT
public:
    explicit UrlRecorder(const QStringList& schemes) : m_schemes(schemes)
    {
        for (const QString& scheme : schemes)
            QDesktopServices::setUrlHandler(scheme, this, "open");
    }
    ~UrlRecorder() override
    {
        for (const QString& scheme : std::as_const(m_schemes))
            QDesktopServices::unsetUrlHandler(scheme);
    }
    QList<QUrl> opened;

private:
    QStringList m_schemes;
public Q_SLOTS:
    void open(const QUrl& url) { opened.append(url); }
};

// Clicks the first link of the view.
bool clickFirstLink(MarkdownView& view)
{
    for (QTextBlock block = view.document()->begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            if (!it.fragment().charFormat().isAnchor())
                continue;
            QTextCursor cursor(view.document());
            cursor.setPosition(it.fragment().position() + 1);
            const QPoint at = view.cursorRect(cursor).center();
            QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, at);
            return true;
        }
    }
    return false;
}

} // namespace

class TestMarkdownView : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void boundaries_data();
    void boundaries();
    void streamedTextEndsAsAWholeRender_data();
    void streamedTextEndsAsAWholeRender();
    void anotherTextStartsAfresh();
    void onlyWebAndMailLinksAreFollowed_data();
    void onlyWebAndMailLinksAreFollowed();
    void nothingIsEverLoaded();
    void streamingRendersAtMostOncePerInterval();
    void sizeFollowsTheText();
    void aLongTextRendersInSlices();
};

void TestMarkdownView::boundaries_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("expected");
    QTest::newRow("no blank line") << u"one\ntwo\n"_s << 0 << 0;
    QTest::newRow("after a paragraph") << u"one\n\ntwo\n"_s << 0 << 5;
    QTest::newRow("next line unfinished") << u"one\n\ntw"_s << 0 << 0;
    QTest::newRow("the last of several") << u"a\n\nb\n\nc\n"_s << 0 << 6;
    QTest::newRow("not inside a fence") << u"```\na\n\nb\n```\n"_s << 0 << 0;
    QTest::newRow("after a closed fence") << u"```\na\n\nb\n```\n\nc\n"_s << 0 << 14;
    QTest::newRow("tilde fence needs tildes") << u"~~~\na\n```\n\nb\n"_s << 0 << 0;
    QTest::newRow("not before a list item") << u"- a\n\n- b\n"_s << 0 << 0;
    QTest::newRow("not before a numbered item") << u"1. a\n\n2. b\n"_s << 0 << 0;
    QTest::newRow("not before an indented line") << u"- a\n\n  more\n"_s << 0 << 0;
    QTest::newRow("a heading may follow a list") << u"- a\n\n# b\n"_s << 0 << 5;
    QTest::newRow("a number that is no item") << u"a\n\n2024 was\n"_s << 0 << 3;
    QTest::newRow("from a later start") << u"a\n\nb\n\nc\n"_s << 3 << 6;
    QTest::newRow("nothing after from") << u"a\n\nb\n"_s << 3 << 3;
}

void TestMarkdownView::boundaries()
{
    QFETCH(QString, text);
    QFETCH(int, from);
    QTEST(int(stableMarkdownBoundary(text, from)), "expected");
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
}

void TestMarkdownView::streamedTextEndsAsAWholeRender()
{
    QFETCH(QString, markdown);
    MarkdownView view;
    // Every few characters, as an answer streams.
    for (qsizetype end = 1; end < markdown.size(); end += 3)
        view.setMarkdown(markdown.left(end));
    view.setMarkdown(markdown);
    QCOMPARE(blocks(*view.document()), wholeRender(markdown));
    QCOMPARE(view.markdown(), markdown);

    MarkdownView once(markdown);
    QCOMPARE(blocks(*once.document()), wholeRender(markdown));
}

void TestMarkdownView::anotherTextStartsAfresh()
{
    MarkdownView view(u"# One\n\nfirst\n\nsecond"_s);
    view.setMarkdown(u"Other\n\n- x\n"_s);
    QCOMPARE(blocks(*view.document()), wholeRender(u"Other\n\n- x\n"_s));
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
    UrlRecorder recorder({u"http"_s, u"https"_s, u"mailto"_s, u"javascript"_s, u"file"_s, u"ftp"_s});

    MarkdownView view(u"Go [here](%1) now."_s.arg(url));
    view.resize(view.sizeHint());
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QSignalSpy activated(&view, &MarkdownView::linkActivated);
    QVERIFY(clickFirstLink(view));

    QCOMPARE(activated.size(), 1);
    QCOMPARE(activated.first().at(1).toBool(), followed);
    QCOMPARE(recorder.opened, followed ? QList<QUrl>{QUrl(url)} : QList<QUrl>{});
    // The view never navigates itself.
    QVERIFY(view.toPlainText().startsWith(u"Go here now."_s));
}

void TestMarkdownView::nothingIsEverLoaded()
{
    QTemporaryDir dir;
    QImage picture(40, 40, QImage::Format_RGB32);
    picture.fill(Qt::red);
    const QString path = dir.filePath(u"picture.png"_s);
    QVERIFY(picture.save(path));
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    const QUrl file = QUrl::fromLocalFile(path);
    const QUrl data(u"data:image/png;base64,"_s + QString::fromLatin1(png.toBase64()));

    MarkdownView view(
        u"![a](%1)\n\n<img src=\"%1\">\n\n![b](%2)\n\n<b>bold</b>\n"_s.arg(file.toString(), data.toString()));
    // Raw HTML is text, not markup.
    QVERIFY(view.toPlainText().contains(u"<img src=\"%1\">"_s.arg(file.toString())));
    QVERIFY(view.toPlainText().contains(u"<b>bold</b>"_s));
    for (const QUrl& url : {file, data}) {
        QVERIFY(view.document()->resource(QTextDocument::ImageResource, url).isNull());
        QVERIFY(view.loadResource(QTextDocument::ImageResource, url).isNull());
    }
    // Nothing is drawn where the pictures would be: the view shows no red.
    view.resize(400, view.sizeHint().height());
    const QImage shown = view.grab().toImage();
    for (int y = 0; y < shown.height(); ++y) {
        for (int x = 0; x < shown.width(); ++x)
            QVERIFY(shown.pixelColor(x, y) != QColor(Qt::red));
    }
}

void TestMarkdownView::streamingRendersAtMostOncePerInterval()
{
    MarkdownView view;
    QString source;
    view.setTextProvider([&source] { return source; });
    QSignalSpy rendered(&view, &MarkdownView::rendered);
    QElapsedTimer clock;
    clock.start();
    QList<qint64> renderTimes;
    connect(&view, &MarkdownView::rendered, &view, [&] { renderTimes.append(clock.elapsed()); });

    // 200 pieces, one every millisecond or so.
    for (int i = 0; i < 200; ++i) {
        source += u"word "_s;
        view.scheduleRender();
        QTest::qWait(1);
    }
    view.renderNow(); // the end of the stream
    QCOMPARE(view.markdown(), source);
    QVERIFY2(rendered.size() < 200 / 5, qPrintable(QString::number(rendered.size())));
    for (qsizetype i = 1; i + 1 < renderTimes.size(); ++i)
        QVERIFY2(renderTimes.at(i) - renderTimes.at(i - 1) >= MarkdownView::streamingIntervalMs - 2,
                 qPrintable(QString::number(renderTimes.at(i) - renderTimes.at(i - 1))));
    QVERIFY(!view.isRenderPending());
}

void TestMarkdownView::sizeFollowsTheText()
{
    MarkdownView view(u"Hi"_s);
    view.setMaximumTextWidth(300);
    const QSize small = view.sizeHint();
    QVERIFY(small.width() < 100);
    view.setMarkdown(QString(60, u'x') + u" "_s + QString(60, u'y'));
    const QSize wrapped = view.sizeHint();
    QVERIFY(wrapped.width() <= 300 && wrapped.width() > 250);
    QVERIFY(wrapped.height() > small.height());
}

void TestMarkdownView::aLongTextRendersInSlices()
{
    QString markdown;
    for (int i = 0; markdown.size() < 30000; ++i)
        markdown += u"## Part %1\n\nSome *text* of part %1.\n\n- a\n- b\n\n```\ncode %1\n```\n\n"_s.arg(i);
    markdown += u"The end, still being written"_s;
    MarkdownView view;
    QSignalSpy rendered(&view, &MarkdownView::rendered);
    view.setMarkdown(markdown);
    // The first slice at once, within its budget; the rest on later turns.
    QCOMPARE(rendered.size(), 1);
    QVERIFY(view.markdown().size() <= MarkdownView::renderBudget);
    QVERIFY(view.isRenderPending());
    QTRY_COMPARE(view.markdown(), markdown);
    QVERIFY(rendered.size() >= markdown.size() / MarkdownView::renderBudget);
    QCOMPARE(blocks(*view.document()), wholeRender(markdown));
    QVERIFY(!view.isRenderPending());
}

QTEST_MAIN(TestMarkdownView)
#include "tst_markdownview.moc"
