#pragma once

#include <QElapsedTimer>
#include <QString>
#include <QTextBrowser>
#include <QTimer>

#include <functional>

// Shows an answer as rendered markdown (GitHub dialect). Raw HTML in the text is shown as
// text, never interpreted; nothing is ever loaded for the document (no images, no style
// sheets, no data URLs): an image shows as its alt text. A link is opened in the browser only
// when it is http, https or mailto, and any other link is ignored.
//
// The view does not scroll: it is as tall as its text, as wide as its longest line up to the
// maximum text width, so a host lays it out like a label and scrolls around it.
//
// Streaming: the text is cut into blocks at blank lines that no construct spans (outside
// code fences, not before a list item or an indented line). Finished blocks are rendered
// once and kept; each update renders only the blocks after them, so the cost of an update
// follows the length of the unfinished end, not of the whole answer.
class MarkdownView : public QTextBrowser
{
    Q_OBJECT
public:
    // The shortest time between two renders while text streams in: about one frame at 30 Hz.
    static constexpr int streamingIntervalMs = 30;
    static constexpr int defaultMaximumTextWidth = 480;
    // About how many characters one render parses at most (a few milliseconds of work); a
    // longer text is rendered over several turns of the event loop.
    static constexpr qsizetype renderBudget = 4000;

    explicit MarkdownView(QWidget* parent = nullptr);
    explicit MarkdownView(const QString& markdown, QWidget* parent = nullptr);

    // Renders `markdown`: at once, or from its start over a few turns of the event loop when it
    // is long. Text that continues what is shown renders only the part after the last finished
    // block.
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

private:
    void openLink(const QUrl& url);
    void render(const QString& markdown);
    void removeTail();
    void appendMarkdown(QStringView markdown);

    QString m_source;    // the text given to setMarkdown()
    QString m_committed; // the source of the finished blocks
    QString m_tail;      // the source rendered after them
    int m_committedEnd = 0;
    int m_maximumTextWidth = defaultMaximumTextWidth;
    std::function<QString()> m_provider;
    QTimer m_renderTimer;
    QElapsedTimer m_sinceRender;
    int m_renderCount = 0;
};

// Where a text can be cut into independently rendered markdown blocks: the start of the last
// complete line at or after `from` that follows a blank line outside any code fence and that
// begins a block no earlier construct continues into. `from` itself when there is none.
// `from` must be a line start outside any fence (0, or a position this function returned).
[[nodiscard]] qsizetype stableMarkdownBoundary(QStringView text, qsizetype from);
