#pragma once

#include <QChar>
#include <QString>
#include <QStringView>

#include <optional>

// Cuts a markdown text, as it grows, into pieces that each render on their own and that no text
// appended later can change. What Qt's markdown importer and text layout do costs more than
// linear time in the length of one block, so no piece given to them is long:
//
//  - markdown: whole blocks (between blank lines that no construct spans) of at most
//    maxMarkdownLength characters, maxMarkdownLines lines and maxMarkdownMarks characters that
//    can be markup; a block past any of these is shown as plain text instead;
//  - code: the lines of a fenced code block, as they complete (an unclosed fence streams);
//  - plain: the lines of a block too long for markdown, until the next block starts.
//
// Lines of code or plain text longer than maxLinePiece are cut into pieces of that length, and a
// long line still being written is handed over piece by piece, so nothing waits for a line that
// never ends.
//
// Past maxLines lines (at the first line, or block of markdown, that starts after them) the rest
// is omitted: each line can make a block of its own, and a document of very many blocks costs
// time and memory for each, and grows taller than a widget can be.
//
// Lines end where the markdown importer ends them: at a line feed, a carriage return and line
// feed, or a carriage return alone.
class MarkdownSegmenter
{
public:
    static constexpr qsizetype maxMarkdownLength = 8000;
    static constexpr qsizetype maxMarkdownLines = 200;
    static constexpr qsizetype maxMarkdownMarks = 1000;
    static constexpr qsizetype maxLinePiece = 2000;
    // The most code or plain text one segment carries.
    static constexpr qsizetype maxLinesSegment = 8 * 1024;
    static constexpr qsizetype maxLines = 50000;
    static constexpr qsizetype maxOmittedSegment = 64 * 1024;

    enum class Kind {
        markdown,
        // The opening fence of a code block: `language` holds its info string; nothing is shown.
        codeStart,
        code,
        // The closing fence: nothing is shown.
        codeEnd,
        plain,
        // What follows the first maxLines lines: not shown.
        omitted,
    };
    struct Segment
    {
        Kind kind = Kind::markdown;
        qsizetype begin = 0;
        qsizetype end = 0;
        QString language;
    };

    // The next finished piece of `text` after position(), which it then passes; none when what
    // follows may still change. `text` must continue the text of the earlier calls.
    [[nodiscard]] std::optional<Segment> next(QStringView text);
    // What follows the finished pieces, to show until the next call: markdown of a short
    // unfinished block, or the unfinished line of code or plain text (never long).
    [[nodiscard]] Segment tail(QStringView text) const;
    // How far the finished pieces reach.
    [[nodiscard]] qsizetype position() const { return m_position; }
    void reset() { *this = MarkdownSegmenter(); }

    // Where the first block after `from` may start on its own: the start of a complete line after
    // a blank line outside any code fence that begins a block no earlier construct continues
    // into, or of a fence at the start of a line. -1 when there is none yet. `from` must be a line
    // start outside any fence.
    [[nodiscard]] static qsizetype firstBoundary(QStringView text, qsizetype from);

private:
    enum class Mode { markdown, code, plain, omitted };
    struct Fence
    {
        QChar marker;
        qsizetype length = 0;
    };
    // What the lines read so far leave open for the next one.
    struct LineState
    {
        std::optional<Fence> fence;
        bool afterBlank = false;
    };

    static std::optional<Fence> fenceOf(QStringView line);
    static bool closesFence(QStringView line, const Fence& open);
    static bool startsIndependentBlock(QStringView line);
    // Whether a block may start at `line`, given what the lines before it left open.
    static bool isBoundary(QStringView line, const LineState& state);
    static void read(QStringView line, LineState& state);

    std::optional<Segment> nextMarkdown(QStringView text);
    std::optional<Segment> nextCode(QStringView text);
    std::optional<Segment> nextPlain(QStringView text);
    std::optional<Segment> nextOmitted(QStringView text);
    // Where a piece of the line at m_position ends, or m_position when less than a piece is there.
    [[nodiscard]] qsizetype wholePieces(QStringView text) const;
    // Whether `line` (from its start) may still turn out to close the open fence: nothing but
    // its marker and blanks.
    [[nodiscard]] bool mayCloseFence(QStringView line) const;

    Mode m_mode = Mode::markdown;
    qsizetype m_position = 0;
    // The lines the finished pieces hold.
    qsizetype m_lines = 0;
    // code: the fence that ends the block.
    Fence m_fence;
    // plain: what the lines since its start leave open, where it started, and whether
    // m_position lies inside a line (some of it was handed over in pieces).
    LineState m_plainState;
    qsizetype m_plainStart = 0;
    qsizetype m_lineStart = 0;
};
