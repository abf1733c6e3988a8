#pragma once

#include "panels/markdownsegmenter.h"

#include <QElapsedTimer>
#include <QString>
#include <QTextBrowser>
#include <QTextFormat>
#include <QTimer>

#include <functional>

class QPainter;
class QTextBlock;
class QTextTable;

// Shows an answer as rendered markdown (GitHub dialect). Raw HTML in the text is shown as
// text, never interpreted; nothing is ever loaded for the document (no images, no style
// sheets, no data URLs): an image shows as its alt text. A link is opened in the browser only
// when it is http, https or mailto, and any other link is ignored.
//
// The view does not scroll: it is as tall as its text, as wide as its longest line up to the
// maximum text width, so a host lays it out like a label and scrolls around it.
//
// Rendering: the text is cut into pieces that render on their own (MarkdownSegmenter).
// Finished pieces are rendered once and kept; each update renders the new pieces and the
// unfinished end after them, so the cost of an update follows what changed, not the length of
// the whole answer. A long text is rendered over several turns of the event loop, none of them
// longer than about renderSliceMs plus one piece. A block too long for Qt to lay out cheaply is
// shown as plain text, and fenced code as lines of code. Past MarkdownSegmenter::maxLines lines
// the rest of the answer is left out, with a note below the text that says so.
//
// Look: blocks are spaced apart, code sits in a box tinted with the text colour of the view's
// palette in a monospace font (a wrapped line of code keeps its indentation), tables have single
// borders and padded cells, and a quote has a bar at its leading edge in the text colour.
class MarkdownView : public QTextBrowser
{
    Q_OBJECT
public:
    // The shortest time between two renders while text streams in: about one frame at 30 Hz.
    static constexpr int streamingIntervalMs = 30;
    static constexpr int defaultMaximumTextWidth = 480;
    // After this long, a render leaves the rest of a long text to the next turn of the event loop.
    static constexpr int renderSliceMs = 8;
    // The document lays out what a render added at its end, in time that follows the blocks and
    // the characters added: a render that added this many leaves the rest to the next turn too.
    static constexpr int renderSliceBlocks = 1000;
    static constexpr qsizetype renderSliceCharacters = 32 * 1024;
    // Every table added to a document makes Qt go over the whole document again: past this many,
    // markdown that holds a table is shown as plain text.
    static constexpr int maxTables = 100;
    // Room between a code box's edge and its text.
    static constexpr qreal codeBoxPadding = 6;

    // How a block of the document came to be.
    enum class BlockKind { markdown, code, plain };
    Q_ENUM(BlockKind)
    [[nodiscard]] static BlockKind blockKind(const QTextBlock& block);

    explicit MarkdownView(QWidget* parent = nullptr);
    explicit MarkdownView(const QString& markdown, QWidget* parent = nullptr);

    // Renders `markdown`: at once, or from its start over a few turns of the event loop when it
    // is long. Text that continues what is shown renders only what follows the finished pieces.
    void setMarkdown(const QString& markdown);
    // The text rendered so far.
    [[nodiscard]] QString markdown() const { return m_committed + m_tail; }

    // Streaming: `provider` gives the current text when a render is due. scheduleRender() asks
    // for a render within streamingIntervalMs of the last one (calls in between are merged);
    // renderNow() renders at once. The provider is read only at render time, so a streaming
    // text is never copied or kept between renders.
    void setTextProvider(std::function<QString()> provider);
    void scheduleRender();
    void renderNow();
    [[nodiscard]] bool isRenderPending() const { return m_renderTimer.isActive(); }
    // How many renders have run since the view was made.
    [[nodiscard]] int renderCount() const { return m_renderCount; }

    // Lines wrap at this width (device-independent pixels); shorter text keeps the view narrower.
    void setMaximumTextWidth(int width);
    [[nodiscard]] int maximumTextWidth() const { return m_maximumTextWidth; }

    // Whether a link is opened when activated: http, https and mailto only.
    [[nodiscard]] static bool isFollowedLink(const QUrl& url);

    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override;

    // Returns nothing: the document loads no resource of any kind.
    QVariant loadResource(int type, const QUrl& name) override;

Q_SIGNALS:
    // After every render.
    void rendered();
    // A link was activated: `opened` tells whether it went to the desktop's handler.
    void linkActivated(const QUrl& url, bool opened);

protected:
    void wheelEvent(QWheelEvent* event) override;
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void openLink(const QUrl& url);
    void render(const QString& markdown);
    void reset();
    void recolourLinks();
    void removeTail();
    // Returns how many tables it added.
    int append(QStringView text, const MarkdownSegmenter::Segment& segment);
    int appendMarkdown(QStringView markdown);
    void appendLines(QStringView text, BlockKind kind);
    // A wrapped line of code goes on under its first character, not at the edge of its box.
    void hangIndentation(const QTextBlock& line);
    // Spacing, code and tables of the blocks the importer made, from `block` on; `before` is the
    // block they will follow.
    void styleImported(QTextDocument& imported, QTextBlock block, const QTextBlock& before);
    void styleTable(QTextTable* table);
    [[nodiscard]] qreal blockGap() const;
    // What is said below the text when lines were left out.
    [[nodiscard]] static QString omittedNote();
    // Whether lines were left out: the note below the text, and in the description a screen
    // reader reads.
    void setOmitted(bool omitted);
    [[nodiscard]] QFont noteFont() const;
    [[nodiscard]] qreal topMarginAfter(const QTextBlock& previous, BlockKind kind, bool listItem) const;
    void paintCodeBoxes(QPainter& painter, const QRect& area);
    void paintQuoteBars(QPainter& painter, const QRect& area);

    QString m_source;    // the text given to setMarkdown()
    QString m_committed; // the source of the finished pieces
    QString m_tail;      // the source rendered after them
    MarkdownSegmenter m_segmenter;
    QString m_codeLanguage;         // of the code block the segmenter is in
    bool m_codeBlockOpened = false; // and no line of it is shown yet
    // Where the finished pieces end in the document, and whether they show anything.
    int m_committedEnd = 0;
    bool m_committedShown = false;
    // The formats of the block the finished pieces end in: removing the tail after it would
    // leave that block with the formats of the tail's first block.
    QTextBlockFormat m_committedBlockFormat;
    QTextCharFormat m_committedCharFormat;
    // Tables in the document, and those of them the tail added.
    int m_tables = 0;
    int m_tailTables = 0;
    // Lines past the most the view shows were left out: a note below the text says so.
    bool m_omitted = false;
    int m_maximumTextWidth = defaultMaximumTextWidth;
    std::function<QString()> m_provider;
    // The link colour the shown text was made with.
    QColor m_linkColor;
    QTimer m_renderTimer;
    QElapsedTimer m_sinceRender;
    int m_renderCount = 0;
};
