#include "panels/markdownview.h"

#include "panels/panelslog.h"

#include <QAbstractTextDocumentLayout>
#include <QDesktopServices>
#include <QPainter>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace {

const QTextDocument::MarkdownFeatures markdownFeatures(QTextDocument::MarkdownDialectGitHub |
                                                       QTextDocument::MarkdownNoHTML);

// Marks where a block of markdown joins the text before it: an invisible separator that no
// answer is expected to hold where a block begins; it is removed again right away.
constexpr char16_t joinMark = 0x2063;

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

bool isBlank(QStringView line)
{
    for (QChar c : line) {
        if (c != u' ' && c != u'\t' && c != u'\r')
            return false;
    }
    return true;
}

// A fence opener or closer: up to three spaces, then three or more backticks or tildes.
struct Fence
{
    QChar marker;
    qsizetype length = 0;
};

std::optional<Fence> fenceOf(QStringView line)
{
    qsizetype i = 0;
    while (i < line.size() && i < 3 && line[i] == u' ')
        ++i;
    if (i >= line.size() || (line[i] != u'`' && line[i] != u'~'))
        return std::nullopt;
    const QChar marker = line[i];
    qsizetype n = 0;
    while (i + n < line.size() && line[i + n] == marker)
        ++n;
    if (n < 3)
        return std::nullopt;
    return Fence{marker, n};
}

bool closesFence(QStringView line, const Fence& open)
{
    const std::optional<Fence> fence = fenceOf(line);
    if (!fence || fence->marker != open.marker || fence->length < open.length)
        return false;
    const qsizetype start = line.indexOf(open.marker);
    return isBlank(line.mid(start + fence->length));
}

// A line that begins a block no earlier block continues into: not indented (a continuation or
// indented code) and not a list item (which would join or renumber a list above).
bool startsIndependentBlock(QStringView line)
{
    if (line.isEmpty() || line[0] == u' ' || line[0] == u'\t')
        return false;
    const auto spaceOrEnd = [&](qsizetype i) { return i >= line.size() || line[i] == u' ' || line[i] == u'\t'; };
    const QChar first = line[0];
    if ((first == u'-' || first == u'*' || first == u'+') && spaceOrEnd(1))
        return false;
    qsizetype digits = 0;
    while (digits < line.size() && digits < 10 && line[digits].isDigit())
        ++digits;
    if (digits > 0 && digits < line.size() && (line[digits] == u'.' || line[digits] == u')') && spaceOrEnd(digits + 1))
        return false;
    return true;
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

qsizetype stableMarkdownBoundary(QStringView text, qsizetype from)
{
    qsizetype boundary = from;
    std::optional<Fence> open;
    bool afterBlank = false;
    qsizetype pos = from;
    while (pos < text.size()) {
        const qsizetype newline = text.indexOf(u'\n', pos);
        if (newline < 0)
            break; // an unfinished line decides nothing yet
        const QStringView line = text.mid(pos, newline - pos);
        if (open) {
            if (closesFence(line, *open))
                open.reset();
            afterBlank = false;
        } else {
            if (afterBlank && pos > from && startsIndependentBlock(line))
                boundary = pos;
            open = fenceOf(line);
            afterBlank = !open && isBlank(line);
        }
        pos = newline + 1;
    }
    return boundary;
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
    const int width = qMin(m_maximumTextWidth, int(std::ceil(document()->idealWidth())) + 1);
    return {width + frame, int(std::ceil(document()->size().height())) + frame};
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
}

void MarkdownView::wheelEvent(QWheelEvent* event)
{
    // The view never scrolls itself: the panel around it does.
    event->ignore();
}

void MarkdownView::removeTail()
{
    if (m_committed.isEmpty())
        return; // cleared before the edit began
    QTextCursor cursor(document());
    cursor.setPosition(m_committedEnd);
    cursor.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
    if (cursor.hasSelection())
        cursor.removeSelectedText();
}

void MarkdownView::appendMarkdown(QStringView markdown)
{
    QTextDocument* doc = document();
    QTextCursor cursor(doc);
    cursor.movePosition(QTextCursor::End);
    if (doc->isEmpty()) {
        cursor.insertMarkdown(markdown.toString(), markdownFeatures);
        return;
    }
    // Inserted markdown would join its first block to the last block here, taking that block's
    // format: a marked paragraph in front takes the join instead, and goes again.
    const int at = cursor.position();
    QString joined;
    joined.reserve(markdown.size() + 3);
    joined.append(QChar(joinMark)).append(u"\n\n").append(markdown);
    cursor.insertMarkdown(joined, markdownFeatures);
    QTextCursor mark(doc);
    mark.setPosition(at);
    mark.setPosition(at + 1, QTextCursor::KeepAnchor);
    if (mark.selectedText() == QChar(joinMark))
        mark.removeSelectedText();
}

void MarkdownView::render(const QString& markdown)
{
    const QStringView text(markdown);
    if (!text.startsWith(m_committed)) {
        // Not a continuation (another answer, or an edit): start afresh.
        m_committed.clear();
        m_tail.clear();
        m_committedEnd = 0;
        document()->clear();
    }
    qsizetype boundary = stableMarkdownBoundary(text, m_committed.size());
    // A long text is rendered in slices of finished blocks, one per turn of the event loop, so
    // that no single turn parses much more than renderBudget characters; its unfinished end
    // comes with the last slice.
    bool sliced = false;
    if (boundary - m_committed.size() > renderBudget) {
        const qsizetype slice =
            stableMarkdownBoundary(text.left(m_committed.size() + renderBudget), m_committed.size());
        if (slice > m_committed.size()) { // else one block is larger than a slice: it goes whole
            boundary = slice;
            sliced = true;
        }
    }
    const QStringView tail = sliced ? QStringView() : text.mid(boundary);
    if (boundary != m_committed.size() || tail != m_tail) {
        if (m_committed.isEmpty())
            document()->clear();
        QTextCursor edit(document());
        edit.beginEditBlock();
        removeTail();
        if (boundary > m_committed.size()) {
            const QStringView finished = text.mid(m_committed.size(), boundary - m_committed.size());
            appendMarkdown(finished);
            m_committed.append(finished);
            QTextCursor end(document());
            end.movePosition(QTextCursor::End);
            m_committedEnd = end.position();
        }
        m_tail = tail.toString();
        if (!m_tail.isEmpty())
            appendMarkdown(m_tail);
        edit.endEditBlock();
    }
    // The longest line may have changed without the height changing.
    updateGeometry();
    ++m_renderCount;
    m_sinceRender.restart();
    if (sliced)
        m_renderTimer.start(0);
    Q_EMIT rendered();
}

#include "markdownview.moc"
