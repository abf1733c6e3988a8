#include "panels/markdownview.h"

#include "panels/focusring.h"
#include "panels/panelslog.h"

#include <QAbstractTextDocumentLayout>
#include <QDesktopServices>
#include <QFontDatabase>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QTextList>
#include <QTextTable>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace {

const QTextDocument::MarkdownFeatures markdownFeatures(QTextDocument::MarkdownDialectGitHub |
                                                       QTextDocument::MarkdownNoHTML);

// Where a block's BlockKind is kept.
constexpr int blockKindProperty = QTextFormat::UserProperty + 1;

// Room between a code box's edge and its text, and the roundness of its corners.
constexpr qreal codePadding = MarkdownView::codeBoxPadding;
constexpr qreal codeCornerRadius = 5;
// A quote's bar, and how far each level of quoting moves its text in.
constexpr qreal quoteBarWidth = 3;
constexpr qreal quoteIndent = 14;
// What Qt's markdown importer gives each level (and once the right side).
constexpr qreal importedQuoteIndent = 40;
// Table borders: a grey that shows on light and dark bubbles alike, so that no change of theme or
// appearance has to restyle (and so lay out again) every table of a long answer.
const QColor tableBorder(128, 128, 128, 115);
// Room between a table cell's border and its text.
constexpr qreal cellPaddingX = 6;
constexpr qreal cellPaddingY = 3;
// An alt text longer than this is cut: it is one unbreakable object in its line.
constexpr qsizetype maxAltTextLength = 200;

// A document that loads nothing: QTextDocument would otherwise read local files and decode data
// URLs itself when its view returns nothing.
class InertTextDocument : public QTextDocument
{
public:
    using QTextDocument::QTextDocument;

protected:
    QVariant loadResource(int, const QUrl&) override { return {}; }
};

QColor withAlpha(QColor color, qreal alpha)
{
    color.setAlphaF(float(color.alphaF() * alpha));
    return color;
}

QTextCharFormat codeCharFormat()
{
    QTextCharFormat format;
    format.setFontFamilies({QFontDatabase::systemFont(QFontDatabase::FixedFont).family()});
    format.setFontFixedPitch(true);
    return format;
}

bool isImportedCode(const QTextBlockFormat& format)
{
    return format.hasProperty(QTextFormat::BlockCodeFence) || format.hasProperty(QTextFormat::BlockCodeLanguage);
}

} // namespace

// Draws an image of the answer as its alt text, in brackets: Qt's own image handler would load
// the image's name as a file (a FIFO blocks it for good), and an answer must never make the
// program read anything.
class ImagePlaceholder : public QObject, public QTextObjectInterface
{
    Q_OBJECT
    Q_INTERFACES(QTextObjectInterface)
public:
    explicit ImagePlaceholder(QWidget* view) : QObject(view), m_view(view) {}

    QSizeF intrinsicSize(QTextDocument* document, int, const QTextFormat& format) override
    {
        const QFontMetricsF metrics(font(document, format));
        const qreal width = metrics.horizontalAdvance(text(format));
        return {document->textWidth() > 0 ? qMin(width, document->textWidth()) : width, metrics.height()};
    }

    void drawObject(QPainter* painter, const QRectF& rect, QTextDocument* document, int,
                    const QTextFormat& format) override
    {
        const QFont shown = font(document, format);
        painter->save();
        painter->setFont(shown);
        painter->setPen(withAlpha(m_view->palette().color(QPalette::Text), 0.6));
        const QString elided = QFontMetricsF(shown).elidedText(text(format), Qt::ElideRight, rect.width());
        painter->drawText(rect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, elided);
        painter->restore();
    }

private:
    static QFont font(const QTextDocument* document, const QTextFormat& format)
    {
        QFont font = format.toCharFormat().font().resolve(document->defaultFont());
        font.setItalic(true);
        return font;
    }
    static QString text(const QTextFormat& format)
    {
        QString alt = format.stringProperty(QTextFormat::ImageAltText).simplified();
        if (alt.size() > maxAltTextLength)
            alt = alt.left(maxAltTextLength) + QChar(0x2026);
        return u'[' + (alt.isEmpty() ? MarkdownView::tr("image") : alt) + u']';
    }

    QWidget* m_view;
};

MarkdownView::BlockKind MarkdownView::blockKind(const QTextBlock& block)
{
    return static_cast<BlockKind>(block.blockFormat().intProperty(blockKindProperty));
}

MarkdownView::MarkdownView(QWidget* parent) : QTextBrowser(parent)
{
    auto* inert = new InertTextDocument(this);
    inert->setUndoRedoEnabled(false);
    inert->setDocumentMargin(0);
    setDocument(inert);
    document()->documentLayout()->registerHandler(QTextFormat::ImageObject, new ImagePlaceholder(this));

    setOpenLinks(false);
    setOpenExternalLinks(false);
    connect(this, &QTextBrowser::anchorClicked, this, &MarkdownView::openLink);
    // Reached with Tab and read with the keyboard (a caret to select with); Tab then goes on to
    // the next control instead of walking the links.
    setFocusPolicy(Qt::StrongFocus);
    setTabChangesFocus(true);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard | Qt::LinksAccessibleByMouse);
    FocusRing::attach(this);

    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Whatever lies behind shows through: a bubble, or the panel.
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    setLineWrapMode(QTextEdit::FixedPixelWidth);
    setLineWrapColumnOrWidth(m_maximumTextWidth);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    connect(document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
            [this] { updateGeometry(); });
    // Lines wrap at the maximum width even while the view is narrower: the view must then not
    // scroll to follow its cursor, or the start of the lines would be cut off.
    for (QScrollBar* bar : {horizontalScrollBar(), verticalScrollBar()})
        connect(bar, &QScrollBar::valueChanged, this, [bar] { bar->setValue(0); });

    m_renderTimer.setSingleShot(true);
    // Never early: renders stay at least the interval apart.
    m_renderTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_renderTimer, &QTimer::timeout, this, &MarkdownView::renderNow);
    m_linkColor = palette().color(QPalette::Link);
}

MarkdownView::MarkdownView(const QString& markdown, QWidget* parent) : MarkdownView(parent)
{
    setMarkdown(markdown);
}

void MarkdownView::setMarkdown(const QString& markdown)
{
    m_source = markdown;
    m_renderTimer.stop();
    render(markdown);
}

void MarkdownView::setTextProvider(std::function<QString()> provider)
{
    m_provider = std::move(provider);
}

void MarkdownView::scheduleRender()
{
    if (m_renderTimer.isActive())
        return;
    const qint64 since = m_sinceRender.isValid() ? m_sinceRender.elapsed() : streamingIntervalMs;
    m_renderTimer.start(int(std::clamp<qint64>(streamingIntervalMs - since, 0, streamingIntervalMs)));
}

void MarkdownView::renderNow()
{
    m_renderTimer.stop();
    render(m_provider ? m_provider() : m_source);
}

void MarkdownView::setMaximumTextWidth(int width)
{
    width = qMax(1, width);
    if (width == m_maximumTextWidth)
        return;
    m_maximumTextWidth = width;
    setLineWrapColumnOrWidth(width);
    updateGeometry();
}

bool MarkdownView::isFollowedLink(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() &&
           (scheme == QLatin1String("http") || scheme == QLatin1String("https") || scheme == QLatin1String("mailto"));
}

void MarkdownView::openLink(const QUrl& url)
{
    const bool follow = isFollowedLink(url);
    if (follow)
        QDesktopServices::openUrl(url);
    else
        qCDebug(lcPanels) << "Ignored a link of scheme" << url.scheme();
    Q_EMIT linkActivated(url, follow);
}

QVariant MarkdownView::loadResource(int, const QUrl&)
{
    return {};
}

QSize MarkdownView::sizeHint() const
{
    const int frame = 2 * frameWidth();
    // One pixel of room keeps a fractional line width from wrapping once more at the hinted width.
    int width = qMin(m_maximumTextWidth, int(std::ceil(document()->idealWidth())) + 1);
    // A code box at the end reaches below its last line.
    qreal below = blockKind(document()->lastBlock()) == BlockKind::code ? codePadding : 0;
    if (m_omitted) {
        const QFontMetricsF metrics(noteFont());
        width = qMax(width, qMin(m_maximumTextWidth, int(std::ceil(metrics.horizontalAdvance(omittedNote()))) + 1));
        below += blockGap() + metrics.boundingRect(QRectF(0, 0, width, 1e6), Qt::TextWordWrap, omittedNote()).height();
    }
    return {width + frame, int(std::ceil(document()->size().height() + below)) + frame};
}

QString MarkdownView::omittedNote()
{
    return tr("The rest of this answer is too long to show here; copy the answer to read it all.");
}

void MarkdownView::setOmitted(bool omitted)
{
    if (std::exchange(m_omitted, omitted) == omitted)
        return;
    // The note is drawn, not text of the document: a screen reader reads it as the description.
    setAccessibleDescription(omitted ? omittedNote() : QString());
    updateGeometry();
}

QFont MarkdownView::noteFont() const
{
    QFont italic = font();
    italic.setItalic(true);
    return italic;
}

QSize MarkdownView::minimumSizeHint() const
{
    return {0, sizeHint().height()};
}

void MarkdownView::changeEvent(QEvent* event)
{
    QTextBrowser::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        updateGeometry();
    // The importer writes the palette's link colour into the text it makes: after a switch of
    // the appearance the shown text is made again, with the new one.
    if (event->type() == QEvent::PaletteChange) {
        const QColor link = palette().color(QPalette::Link);
        if (std::exchange(m_linkColor, link) != link)
            recolourLinks();
    }
}

void MarkdownView::recolourLinks()
{
    // The importer writes the palette's link colour into each link it makes: after a switch of
    // the appearance the links take the new one. Same text, same layout.
    QList<std::pair<int, int>> links; // found first: a change of format rearranges the fragments
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            if (const QTextFragment fragment = it.fragment(); fragment.isValid() && fragment.charFormat().isAnchor())
                links.append({fragment.position(), fragment.length()});
        }
    }
    if (links.isEmpty())
        return;
    QTextCharFormat colour;
    colour.setForeground(m_linkColor);
    QTextCursor cursor(document());
    cursor.beginEditBlock();
    for (const auto& [position, length] : std::as_const(links)) {
        cursor.setPosition(position);
        cursor.setPosition(position + length, QTextCursor::KeepAnchor);
        cursor.mergeCharFormat(colour);
    }
    cursor.endEditBlock();
}

void MarkdownView::wheelEvent(QWheelEvent* event)
{
    // The view never scrolls itself: the panel around it does.
    event->ignore();
}

void MarkdownView::paintEvent(QPaintEvent* event)
{
    {
        QPainter painter(viewport());
        paintCodeBoxes(painter, event->rect());
        paintQuoteBars(painter, event->rect());
    }
    QTextBrowser::paintEvent(event);
    if (m_omitted) {
        // Said below the text, never in it: it is not part of the answer a user selects or copies.
        QPainter painter(viewport());
        painter.setPen(withAlpha(palette().color(QPalette::Text), 0.6));
        painter.setFont(noteFont());
        const qreal top = document()->size().height() + blockGap();
        painter.drawText(QRectF(0, top, viewport()->width(), viewport()->height() - top),
                         Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, omittedNote());
    }
}

void MarkdownView::paintCodeBoxes(QPainter& painter, const QRect& area)
{
    QAbstractTextDocumentLayout* layout = document()->documentLayout();
    const int first = layout->hitTest(QPointF(1, area.top()), Qt::FuzzyHit);
    QTextBlock block = document()->findBlock(qMax(0, first));
    if (!block.isValid())
        return;
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(withAlpha(palette().color(QPalette::Text), 0.08));
    const qreal right = viewport()->width();
    const auto draw = [&](QRectF run) {
        QRectF box = run.adjusted(-codePadding, -codePadding, codePadding, codePadding);
        box.setRight(qMin(box.right(), right));
        painter.drawRoundedRect(box, codeCornerRadius, codeCornerRadius);
    };
    std::optional<QRectF> run;
    // A box that began above the area: its top edge is out of sight.
    if (blockKind(block) == BlockKind::code && blockKind(block.previous()) == BlockKind::code) {
        QRectF rect = layout->blockBoundingRect(block).translated(block.layout()->boundingRect().left(), 0);
        rect.setTop(qMin(rect.top(), qreal(area.top())) - codePadding - codeCornerRadius);
        run = rect;
    }
    for (; block.isValid(); block = block.next()) {
        // Where the lines are: the block's rectangle starts at its layout, left of its margin.
        const QRectF rect = layout->blockBoundingRect(block).translated(block.layout()->boundingRect().left(), 0);
        if (blockKind(block) == BlockKind::code) {
            // Lines of one block of code follow each other without a margin.
            if (run && block.blockFormat().topMargin() > 0) {
                draw(*run);
                run.reset();
            }
            run = run ? run->united(rect) : rect;
        } else if (run) {
            draw(*run);
            run.reset();
        }
        if (rect.top() > area.bottom())
            break;
    }
    if (run)
        draw(*run);
}

void MarkdownView::paintQuoteBars(QPainter& painter, const QRect& area)
{
    QAbstractTextDocumentLayout* layout = document()->documentLayout();
    const int first = layout->hitTest(QPointF(1, area.top()), Qt::FuzzyHit);
    QTextBlock block = document()->findBlock(qMax(0, first));
    if (block.isValid() && block.previous().isValid())
        block = block.previous(); // its bar may reach into the area
    painter.setPen(Qt::NoPen);
    // As strong as a line of text needs to be seen, in whatever colours the bubble has.
    painter.setBrush(withAlpha(palette().color(QPalette::Text), 0.55));
    for (; block.isValid(); block = block.next()) {
        const int level = block.blockFormat().intProperty(QTextFormat::BlockQuoteLevel);
        const QRectF rect = layout->blockBoundingRect(block);
        if (rect.top() > area.bottom())
            break;
        if (level <= 0 || !block.layout() || block.layout()->lineCount() == 0)
            continue;
        // From the end of the quote's previous line, so that one quote has one unbroken bar.
        const int above = block.previous().blockFormat().intProperty(QTextFormat::BlockQuoteLevel);
        const qreal top = rect.top() - (above > 0 ? block.blockFormat().topMargin() : 0);
        const bool rightToLeft = block.textDirection() == Qt::RightToLeft;
        for (int depth = 0; depth < level; ++depth) {
            const qreal x =
                rightToLeft ? rect.right() - depth * quoteIndent - quoteBarWidth : rect.left() + depth * quoteIndent;
            painter.drawRect(QRectF(x, top, quoteBarWidth, rect.bottom() - top));
        }
    }
}

void MarkdownView::reset()
{
    m_committed.clear();
    m_tail.clear();
    m_segmenter.reset();
    m_codeLanguage.clear();
    m_codeBlockOpened = false;
    m_committedEnd = 0;
    m_committedShown = false;
    m_committedBlockFormat = QTextBlockFormat();
    m_committedCharFormat = QTextCharFormat();
    m_tables = m_tailTables = 0;
    setOmitted(false);
    document()->clear();
}

void MarkdownView::removeTail()
{
    m_tables -= std::exchange(m_tailTables, 0);
    if (!m_committedShown) {
        // Nothing shown is finished: what a removal would leave keeps the tail's formats, so
        // they go too.
        if (!document()->isEmpty()) {
            QTextCursor all(document());
            all.select(QTextCursor::Document);
            all.removeSelectedText();
            all.setBlockFormat(QTextBlockFormat());
            all.setBlockCharFormat(QTextCharFormat());
            all.setCharFormat(QTextCharFormat());
        }
        return;
    }
    QTextCursor cursor(document());
    cursor.setPosition(m_committedEnd);
    cursor.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
    if (cursor.hasSelection()) {
        cursor.removeSelectedText();
        // The finished block took the formats of the tail's first block with it (after a table,
        // the empty block there became code, and its box was drawn over the table's last row).
        cursor.setBlockFormat(m_committedBlockFormat);
        cursor.setBlockCharFormat(m_committedCharFormat);
    }
}

int MarkdownView::append(QStringView text, const MarkdownSegmenter::Segment& segment)
{
    const QStringView piece = text.mid(segment.begin, segment.end - segment.begin);
    switch (segment.kind) {
    case MarkdownSegmenter::Kind::markdown:
        // Blank lines alone (as between two code blocks) make nothing. (A form feed or another
        // space is text to the importer.)
        if (std::all_of(piece.begin(), piece.end(),
                        [](QChar c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r'; }))
            return 0;
        return appendMarkdown(piece);
    case MarkdownSegmenter::Kind::codeStart:
        m_codeLanguage = segment.language;
        m_codeBlockOpened = true;
        break;
    case MarkdownSegmenter::Kind::code:
        appendLines(piece, BlockKind::code);
        break;
    case MarkdownSegmenter::Kind::codeEnd:
        break;
    case MarkdownSegmenter::Kind::plain:
        appendLines(piece, BlockKind::plain);
        break;
    case MarkdownSegmenter::Kind::omitted:
        setOmitted(true);
        break;
    }
    return 0;
}

int MarkdownView::appendMarkdown(QStringView markdown)
{
    QTextDocument* doc = document();
    const bool joins = !doc->isEmpty();

    // The importer inserts text piece by piece, and outside an edit block the document measures
    // the line of its cursor after every piece: time quadratic in the length of a block. The
    // document it fills is never laid out.
    InertTextDocument imported;
    QTextCursor hold(&imported);
    hold.beginEditBlock();
    imported.setMarkdown(markdown.toString(), markdownFeatures);
    hold.endEditBlock();
    // A table first comes after an empty block of the importer's, which can take the join itself:
    // one more would leave an empty line above the table that a whole render does not have.
    const QList<QTextFrame*> frames = imported.rootFrame()->childFrames();
    const bool tableFirst =
        imported.firstBlock().length() == 1 && !frames.isEmpty() && frames.first()->firstPosition() == 1;
    if (joins && !tableFirst) {
        // Inserted text joins its first block to the last block here, taking that block's format:
        // an empty block in front takes the join instead. Its first block moves into a block of
        // its own, formats and list with it. (Nothing is added to the markdown for this: any text
        // there would be read with the answer, as part of a list or a paragraph.)
        const QTextBlock first = imported.firstBlock();
        QTextCursor front(&imported);
        front.insertBlock(first.blockFormat(), first.charFormat());
        QTextCursor(imported.firstBlock()).setBlockFormat(QTextBlockFormat());
        QTextCursor(imported.firstBlock()).setBlockCharFormat(QTextCharFormat());
    }
    const int tables = int(frames.size());
    if (m_tables + tables > maxTables) {
        appendLines(markdown, BlockKind::plain);
        return 0;
    }
    // Styled where it was made: its frames are in order there, and the view's document is laid
    // out once, with the final formats.
    styleImported(imported, joins ? imported.firstBlock().next() : imported.firstBlock(), doc->lastBlock());
    const QTextDocumentFragment fragment(&imported);

    QTextCursor cursor(doc);
    cursor.beginEditBlock();
    cursor.movePosition(QTextCursor::End);
    cursor.insertFragment(fragment);
    cursor.endEditBlock();
    m_tables += tables;
    return tables;
}

void MarkdownView::appendLines(QStringView text, BlockKind kind)
{
    QTextDocument* doc = document();
    QTextBlockFormat block;
    block.setProperty(blockKindProperty, int(kind));
    QTextCharFormat chars;
    if (kind == BlockKind::code) {
        chars = codeCharFormat();
        block.setProperty(QTextFormat::BlockCodeFence, QChar(u'`'));
        block.setProperty(QTextFormat::BlockCodeLanguage, m_codeLanguage);
        block.setLeftMargin(codePadding);
        block.setRightMargin(codePadding);
    }
    QTextBlockFormat first = block;
    // A code block right after another one has a box of its own.
    const bool newBox = kind == BlockKind::code && std::exchange(m_codeBlockOpened, false);
    first.setTopMargin(newBox && blockKind(doc->lastBlock()) == BlockKind::code
                           ? blockGap() + 2 * codePadding
                           : topMarginAfter(doc->lastBlock(), kind, false));

    // Lines longer than a piece go in pieces, each a block of its own. Every line end, whether a
    // line feed, a carriage return or both, ends one line.
    if (text.endsWith(u'\n'))
        text.chop(1);
    if (text.endsWith(u'\r'))
        text.chop(1);
    QString lines;
    lines.reserve(text.size() + text.size() / MarkdownSegmenter::maxLinePiece + 1);
    qsizetype lineLength = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        QChar c = text[i];
        if (c == u'\r') {
            if (i + 1 < text.size() && text[i + 1] == u'\n')
                continue;
            c = u'\n';
        }
        if (c == u'\n') {
            lineLength = 0;
        } else if (lineLength >= MarkdownSegmenter::maxLinePiece && !c.isLowSurrogate()) {
            lines.append(u'\n');
            lineLength = 0;
        } else {
            ++lineLength;
        }
        lines.append(c);
    }
    const qsizetype firstBreak = lines.indexOf(u'\n');

    QTextCursor cursor(doc);
    cursor.beginEditBlock();
    cursor.movePosition(QTextCursor::End);
    if (doc->isEmpty()) {
        cursor.setBlockFormat(first);
        cursor.setBlockCharFormat(chars);
    } else {
        cursor.insertBlock(first, chars);
    }
    const int start = cursor.position();
    cursor.insertText(firstBreak < 0 ? lines : lines.left(firstBreak), chars);
    if (firstBreak >= 0) {
        cursor.insertBlock(block, chars);
        cursor.insertText(lines.mid(firstBreak + 1), chars);
    }
    if (kind == BlockKind::code) {
        for (QTextBlock line = doc->findBlock(start); line.isValid(); line = line.next())
            hangIndentation(line);
    }
    cursor.endEditBlock();
}

void MarkdownView::hangIndentation(const QTextBlock& line)
{
    const QString text = line.text();
    if (text.isEmpty() || (text.front() != u' ' && text.front() != u'\t') || text.contains(QChar::LineSeparator))
        return;
    const QFontMetricsF metrics(line.charFormat().font().resolve(document()->defaultFont()));
    const qreal space = metrics.horizontalAdvance(u' ');
    const qreal tabStop = document()->defaultTextOption().tabStopDistance();
    qreal indent = 0;
    for (const QChar c : text) {
        if (c == u' ')
            indent += space;
        else if (c == u'\t')
            indent = tabStop > 0 ? (std::floor(indent / tabStop) + 1) * tabStop : indent + 4 * space;
        else
            break;
    }
    // Never so deep that the rest of the line has no room left.
    indent = std::min(indent, std::floor(m_maximumTextWidth / 2.0));
    QTextBlockFormat format = line.blockFormat();
    format.setLeftMargin(format.leftMargin() + indent);
    format.setTextIndent(-indent);
    QTextCursor(line).setBlockFormat(format);
}

qreal MarkdownView::blockGap() const
{
    return std::round(QFontMetricsF(document()->defaultFont()).lineSpacing() * 0.6);
}

qreal MarkdownView::topMarginAfter(const QTextBlock& previous, BlockKind kind, bool listItem) const
{
    if (!previous.isValid() || (previous == document()->firstBlock() && previous.length() <= 1))
        return kind == BlockKind::code ? codePadding : 0;
    const BlockKind before = blockKind(previous);
    if (kind == before && kind != BlockKind::markdown)
        return 0; // the next line of the same code or text
    if (kind == BlockKind::code || before == BlockKind::code)
        return blockGap() + codePadding;
    if (listItem && previous.textList())
        return std::round(blockGap() / 3);
    return blockGap();
}

void MarkdownView::styleImported(QTextDocument& imported, QTextBlock block, const QTextBlock& before)
{
    QTextCursor edit(&imported);
    edit.beginEditBlock();
    QTextTable* styledTable = nullptr;
    const QTextCharFormat code = codeCharFormat();
    for (bool first = true; block.isValid(); block = block.next(), first = false) {
        QTextCursor cursor(block);
        if (QTextTable* table = cursor.currentTable()) {
            if (table != styledTable)
                styleTable(table);
            styledTable = table;
            continue;
        }
        QTextBlockFormat format = block.blockFormat();
        const bool isCode = isImportedCode(format) || blockKind(block) == BlockKind::code;
        const BlockKind kind = isCode ? BlockKind::code : BlockKind::markdown;
        qreal top = topMarginAfter(first ? before : block.previous(), kind, block.textList() != nullptr);
        if (format.headingLevel() > 0 && top > 0)
            top = std::round(top * 1.5);
        format.setTopMargin(top);
        format.setBottomMargin(0);
        const bool importedCode = isCode && blockKind(block) != BlockKind::code;
        if (importedCode) {
            format.setProperty(blockKindProperty, int(BlockKind::code));
            format.setLeftMargin(format.leftMargin() + codePadding);
            format.setRightMargin(format.rightMargin() + codePadding);
            format.setNonBreakableLines(false); // nothing is cut off at the view's edge
            cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
            cursor.mergeCharFormat(code);
        }
        if (const int level = format.intProperty(QTextFormat::BlockQuoteLevel); level > 0) {
            // Moved in only as far as its bars need (the importer's 40 pixels a level on both
            // sides look like a mistake in a narrow bubble).
            format.setLeftMargin(qMax(0.0, format.leftMargin() - level * (importedQuoteIndent - quoteIndent)));
            format.setRightMargin(qMax(0.0, format.rightMargin() - importedQuoteIndent));
        }
        cursor.setBlockFormat(format);
        if (importedCode)
            hangIndentation(block);
    }
    edit.endEditBlock();
}

void MarkdownView::styleTable(QTextTable* table)
{
    QTextTableFormat format = table->format();
    format.setBorderCollapse(true);
    format.setBorder(1);
    format.setBorderStyle(QTextFrameFormat::BorderStyle_Solid);
    format.setBorderBrush(tableBorder);
    format.setCellSpacing(0);
    format.setCellPadding(0);
    format.setTopMargin(blockGap());
    format.setBottomMargin(0);
    format.setHeaderRowCount(1);
    table->setFormat(format);

    QTextCharFormat bold;
    bold.setFontWeight(QFont::Bold);
    for (int row = 0; row < table->rows(); ++row) {
        for (int column = 0; column < table->columns(); ++column) {
            QTextTableCell cell = table->cellAt(row, column);
            QTextTableCellFormat cellFormat = cell.format().toTableCellFormat();
            cellFormat.setLeftPadding(cellPaddingX);
            cellFormat.setRightPadding(cellPaddingX);
            cellFormat.setTopPadding(cellPaddingY);
            cellFormat.setBottomPadding(cellPaddingY);
            cell.setFormat(cellFormat);
            // A cell's text sits at its top, whatever margins the importer gave its first block;
            // the header row is bold in every cell.
            QTextCursor cursor = cell.firstCursorPosition();
            for (QTextBlock block = cursor.block(); block.isValid() && block.position() <= cell.lastPosition();
                 block = block.next()) {
                QTextBlockFormat blockFormat = block.blockFormat();
                blockFormat.setTopMargin(0);
                blockFormat.setBottomMargin(0);
                QTextCursor(block).setBlockFormat(blockFormat);
            }
            if (row == 0) {
                cursor.setPosition(cell.lastCursorPosition().position(), QTextCursor::KeepAnchor);
                cursor.mergeCharFormat(bold);
            }
        }
    }
}

void MarkdownView::render(const QString& markdown)
{
    const QStringView text(markdown);
    bool tailRemoved = false;
    if (!text.startsWith(m_committed)) {
        reset(); // not a continuation (another answer, or an edit): start afresh
        tailRemoved = true;
    }
    const auto removeTailOnce = [&] {
        if (!std::exchange(tailRemoved, true))
            removeTail();
    };
    // The document lays out what changed once, when the last of the render's edits ends: an
    // edit of its own for each piece would cost a pass of the layout, and its signals, per piece.
    QTextCursor edits(document());
    edits.beginEditBlock();
    const int blocksBefore = document()->blockCount();
    qsizetype added = 0;
    QElapsedTimer turn;
    turn.start();
    // A long text goes over several turns of the event loop; its unfinished end comes with the
    // last of them.
    bool sliced = false;
    while (const std::optional<MarkdownSegmenter::Segment> segment = m_segmenter.next(text)) {
        removeTailOnce();
        append(text, *segment);
        m_committed.append(text.mid(segment->begin, segment->end - segment->begin));
        if (segment->kind != MarkdownSegmenter::Kind::omitted)
            added += segment->end - segment->begin;
        if ((turn.elapsed() >= renderSliceMs || document()->blockCount() - blocksBefore >= renderSliceBlocks ||
             added >= renderSliceCharacters) &&
            m_segmenter.position() < text.size()) {
            sliced = true;
            break;
        }
    }
    if (tailRemoved) {
        QTextCursor end(document());
        end.movePosition(QTextCursor::End);
        m_committedEnd = end.position();
        m_committedShown = m_committedShown || m_committedEnd > 0 || !document()->isEmpty();
        m_committedBlockFormat = end.blockFormat();
        m_committedCharFormat = end.blockCharFormat();
    }
    const QString tailSource = sliced ? QString() : text.mid(m_segmenter.position()).toString();
    if (tailSource != m_tail || tailRemoved) {
        removeTailOnce();
        const MarkdownSegmenter::Segment tail = m_segmenter.tail(text);
        if (!sliced && tail.end > tail.begin)
            m_tailTables = append(text, tail);
        m_tail = tailSource;
    }
    edits.endEditBlock();
    // The longest line may have changed without the height changing.
    updateGeometry();
    ++m_renderCount;
    m_sinceRender.restart();
    if (sliced)
        m_renderTimer.start(0);
    Q_EMIT rendered();
}

#include "markdownview.moc"
