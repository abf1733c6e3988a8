#include "panels/markdownsegmenter.h"

namespace {

bool isBlank(QStringView line)
{
    for (QChar c : line) {
        if (c != u' ' && c != u'\t')
            return false;
    }
    return true;
}

// Characters that can open or close an inline construct or a table cell: what makes the
// importer and the layout of a block expensive.
bool isMark(QChar c)
{
    switch (c.unicode()) {
    case u'`':
    case u'*':
    case u'_':
    case u'~':
    case u'[':
    case u']':
    case u'|':
    case u'<':
    case u'&':
    case u'\\':
    case u'!':
        return true;
    default:
        return false;
    }
}

// The end of the line that starts at `from`, looked for no further than `limit` characters; -1
// when the line is unfinished or longer. A line ends as it does for the markdown importer: at a
// line feed, a carriage return and line feed (the end is the position of the line feed), or a
// carriage return alone (its position); a carriage return at the end of the text may still be
// followed by a line feed.
qsizetype lineEnd(QStringView text, qsizetype from, qsizetype limit)
{
    const qsizetype last = qMin(text.size(), from + limit);
    for (qsizetype i = from; i < last; ++i) {
        const QChar c = text[i];
        if (c == u'\n')
            return i;
        if (c == u'\r') {
            if (i + 1 >= text.size())
                return -1;
            return text[i + 1] == u'\n' ? i + 1 : i;
        }
    }
    return -1;
}

// A line without its line end.
QStringView lineText(QStringView text, qsizetype from, qsizetype end)
{
    QStringView line = text.mid(from, end - from);
    if (line.endsWith(u'\r'))
        line.chop(1);
    return line;
}

// `length` characters from `from`, one less where that would split a surrogate pair.
qsizetype pieceEnd(QStringView text, qsizetype from, qsizetype length)
{
    qsizetype end = from + length;
    if (end < text.size() && text.at(end - 1).isHighSurrogate())
        --end;
    return end;
}

} // namespace

std::optional<MarkdownSegmenter::Fence> MarkdownSegmenter::fenceOf(QStringView line)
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
    // The info string of a backtick fence holds no backtick: such a line is inline code.
    if (marker == u'`' && line.mid(i + n).contains(u'`'))
        return std::nullopt;
    return Fence{marker, n};
}

bool MarkdownSegmenter::closesFence(QStringView line, const Fence& open)
{
    qsizetype i = 0;
    while (i < line.size() && i < 3 && line[i] == u' ')
        ++i;
    qsizetype n = 0;
    while (i + n < line.size() && line[i + n] == open.marker)
        ++n;
    if (n < open.length)
        return false;
    // Only spaces may follow, as the importer reads it: not even a tab.
    for (QChar c : line.mid(i + n)) {
        if (c != u' ')
            return false;
    }
    return true;
}

bool MarkdownSegmenter::startsIndependentBlock(QStringView line)
{
    // Not indented (a continuation or indented code) and not a list item (which would join or
    // renumber a list above).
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

bool MarkdownSegmenter::isBoundary(QStringView line, const LineState& state)
{
    if (state.fence)
        return false;
    if (state.afterBlank && startsIndependentBlock(line))
        return true;
    // A fence at the start of a line interrupts whatever came before it, blank line or not.
    return !line.isEmpty() && (line[0] == u'`' || line[0] == u'~') && fenceOf(line);
}

void MarkdownSegmenter::read(QStringView line, LineState& state)
{
    if (state.fence) {
        if (closesFence(line, *state.fence))
            state.fence.reset();
        state.afterBlank = false;
        return;
    }
    state.fence = fenceOf(line);
    state.afterBlank = !state.fence && isBlank(line);
}

std::optional<MarkdownSegmenter::Segment> MarkdownSegmenter::next(QStringView text)
{
    switch (m_mode) {
    case Mode::markdown:
        return nextMarkdown(text);
    case Mode::code:
        return nextCode(text);
    case Mode::plain:
        return nextPlain(text);
    case Mode::omitted:
        return nextOmitted(text);
    }
    return std::nullopt;
}

std::optional<MarkdownSegmenter::Segment> MarkdownSegmenter::nextOmitted(QStringView text)
{
    m_mode = Mode::omitted;
    const qsizetype start = m_position;
    if (start >= text.size())
        return std::nullopt;
    // In pieces: the view keeps the text it was given, and a few MB copied at once would hold
    // up one turn of the event loop.
    m_position = m_lineStart = pieceEnd(text, start, qMin(maxOmittedSegment, text.size() - start));
    return Segment{Kind::omitted, start, m_position, {}};
}

std::optional<MarkdownSegmenter::Segment> MarkdownSegmenter::nextMarkdown(QStringView text)
{
    const qsizetype start = m_position;
    if (start >= text.size())
        return std::nullopt;
    if (m_lines >= maxLines)
        return nextOmitted(text);

    // A fence opening the block: a code block, whose lines are handed over as they come.
    const qsizetype firstEnd = lineEnd(text, start, maxMarkdownLength);
    if (firstEnd >= 0) {
        const QStringView line = lineText(text, start, firstEnd);
        if (const std::optional<Fence> fence = fenceOf(line)) {
            m_mode = Mode::code;
            m_fence = *fence;
            m_position = m_lineStart = firstEnd + 1;
            ++m_lines;
            const qsizetype info = line.indexOf(fence->marker) + fence->length;
            const QStringView words = line.mid(info).trimmed();
            const qsizetype blank = words.indexOf(u' ');
            return Segment{Kind::codeStart, start, m_position, (blank < 0 ? words : words.left(blank)).toString()};
        }
    }

    // As many whole blocks as stay within the limits. Past them, or where a block alone goes
    // past them, plain text.
    LineState state;
    qsizetype length = 0;
    qsizetype lines = 0;
    qsizetype marks = 0;
    qsizetype fits = -1; // the end of the blocks that stay within the limits
    qsizetype linesToFits = 0;
    bool over = false; // the lines read go past them
    qsizetype at = start;
    while (at < text.size()) {
        const qsizetype end = lineEnd(text, at, maxMarkdownLength + 1);
        const bool complete = end >= 0;
        const QStringView line =
            complete ? lineText(text, at, end) : text.mid(at, qMin(text.size(), at + maxMarkdownLength + 1) - at);
        if (complete && at > start && isBoundary(line, state)) {
            fits = at;
            linesToFits = lines;
            // A fence ends the run: its block is a code block of its own. So does the block
            // that reaches the most lines shown, whatever follows it being omitted.
            if (line[0] == u'`' || line[0] == u'~' || m_lines + lines >= maxLines)
                break;
        }
        length += line.size() + 1;
        ++lines;
        for (QChar c : line)
            marks += isMark(c) ? 1 : 0;
        over = over || length > maxMarkdownLength || lines > maxMarkdownLines || marks > maxMarkdownMarks;
        if (over || !complete)
            break;
        read(line, state);
        at = end + 1;
    }
    if (fits > start) {
        m_position = m_lineStart = fits;
        m_lines += linesToFits;
        return Segment{Kind::markdown, start, fits, {}};
    }
    if (!over)
        return std::nullopt; // a short unfinished block: the tail
    m_mode = Mode::plain;
    m_plainStart = m_lineStart = start;
    m_plainState = {};
    return nextPlain(text);
}

qsizetype MarkdownSegmenter::wholePieces(QStringView text) const
{
    const qsizetype available = text.size() - m_position;
    return available >= maxLinePiece ? pieceEnd(text, m_position, maxLinePiece) : m_position;
}

std::optional<MarkdownSegmenter::Segment> MarkdownSegmenter::nextPlain(QStringView text)
{
    const qsizetype start = m_position;
    while (m_position < text.size() && m_position - start < maxLinesSegment) {
        const bool midLine = m_position > m_lineStart;
        if (!midLine && m_lines >= maxLines) {
            if (m_position > start)
                return Segment{Kind::plain, start, m_position, {}};
            return nextOmitted(text);
        }
        const qsizetype end = lineEnd(text, m_position, maxLinePiece + 1);
        if (end < 0) {
            // A line longer than a piece, finished or not, goes in pieces.
            const qsizetype piece = wholePieces(text);
            if (piece == m_position)
                break;
            m_position = piece;
            continue;
        }
        const QStringView line = lineText(text, m_lineStart, end);
        if (!midLine && m_lineStart > m_plainStart && isBoundary(line, m_plainState)) {
            m_mode = Mode::markdown;
            if (m_position > start)
                return Segment{Kind::plain, start, m_position, {}};
            return nextMarkdown(text);
        }
        read(line, m_plainState);
        m_position = m_lineStart = end + 1;
        ++m_lines;
    }
    if (m_position == start)
        return std::nullopt;
    return Segment{Kind::plain, start, m_position, {}};
}

std::optional<MarkdownSegmenter::Segment> MarkdownSegmenter::nextCode(QStringView text)
{
    const qsizetype start = m_position;
    while (m_position < text.size() && m_position - start < maxLinesSegment) {
        const bool midLine = m_position > m_lineStart;
        if (!midLine && m_lines >= maxLines) {
            if (m_position > start)
                return Segment{Kind::code, start, m_position, {}};
            return nextOmitted(text);
        }
        const qsizetype end = lineEnd(text, m_position, maxLinePiece + 1);
        if (end < 0) {
            if (!midLine && mayCloseFence(text.mid(m_lineStart)))
                break;
            const qsizetype piece = wholePieces(text);
            if (piece == m_position)
                break;
            m_position = piece;
            continue;
        }
        if (!midLine && closesFence(lineText(text, m_lineStart, end), m_fence)) {
            if (m_position > start)
                return Segment{Kind::code, start, m_position, {}};
            m_mode = Mode::markdown;
            m_position = m_lineStart = end + 1;
            ++m_lines;
            return Segment{Kind::codeEnd, start, m_position, {}};
        }
        m_position = m_lineStart = end + 1;
        ++m_lines;
    }
    if (m_position == start)
        return std::nullopt;
    return Segment{Kind::code, start, m_position, {}};
}

MarkdownSegmenter::Segment MarkdownSegmenter::tail(QStringView text) const
{
    switch (m_mode) {
    case Mode::markdown:
        return {Kind::markdown, m_position, text.size(), {}};
    case Mode::plain:
        return {Kind::plain, m_position, text.size(), {}};
    case Mode::omitted:
        return {Kind::omitted, m_position, text.size(), {}};
    case Mode::code:
        break;
    }
    // What may yet close the fence shows as nothing.
    if (m_position == m_lineStart && mayCloseFence(text.mid(m_position)))
        return {Kind::code, m_position, m_position, {}};
    return {Kind::code, m_position, text.size(), {}};
}

bool MarkdownSegmenter::mayCloseFence(QStringView line) const
{
    for (QChar c : line) {
        if (c != m_fence.marker && c != u' ' && c != u'\r')
            return false;
    }
    return true;
}

qsizetype MarkdownSegmenter::firstBoundary(QStringView text, qsizetype from)
{
    LineState state;
    qsizetype at = from;
    while (at < text.size()) {
        const qsizetype end = lineEnd(text, at, text.size() - at);
        if (end < 0)
            break; // an unfinished line decides nothing yet
        const QStringView line = lineText(text, at, end);
        if (at > from && isBoundary(line, state))
            return at;
        read(line, state);
        at = end + 1;
    }
    return -1;
}
