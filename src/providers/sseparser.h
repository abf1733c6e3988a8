#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QVarLengthArray>

#include <cstring>
#include <optional>
#include <utility>

// Cuts a byte stream into lines ended by CR, LF or CRLF, whatever the block borders. A line
// that lies whole inside one block is handed out as a view into that block; only a line cut by
// a block border is copied. Bytes are never decoded here, so a character split across blocks
// comes out whole.
class LineSplitter
{
public:
    // Calls onLine(QByteArrayView line, bool copied) for each complete line, without its ending;
    // `copied` tells that the view points into a buffer that lives for the call only. Stops
    // early, returning false, when onLine returns false.
    template <typename OnLine> bool feed(QByteArrayView block, OnLine&& onLine)
    {
        const char* p = block.data();
        const char* const end = p + block.size();
        if (m_skipLineFeed && p != end) {
            m_skipLineFeed = false;
            if (*p == '\n')
                ++p;
        }
        if (!m_carry.isEmpty()) {
            const char* lineEnd = findLineEnd(p, end);
            if (lineEnd == end) {
                m_carry.append(p, end - p);
                return true;
            }
            m_carry.append(p, lineEnd - p);
            p = skipEnding(lineEnd, end);
            // The carried line may be referenced by onLine only for the duration of the call.
            const bool more = onLine(QByteArrayView(m_carry), true);
            m_carry.resize(0);
            if (!more)
                return false;
        }
        while (p != end) {
            const char* lineEnd = findLineEnd(p, end);
            if (lineEnd == end) {
                m_carry.append(p, end - p);
                return true;
            }
            const QByteArrayView line(p, lineEnd - p);
            p = skipEnding(lineEnd, end);
            if (!onLine(line, false))
                return false;
        }
        return true;
    }

    [[nodiscard]] bool isCarrying() const { return !m_carry.isEmpty(); }
    // The text after the last line ending, which the end of the stream turns into a last line.
    [[nodiscard]] QByteArray takeRest() { return std::exchange(m_carry, QByteArray()); }

private:
    // The first CR or LF, or end. One pass for both: looking for LF first and then for CR before
    // it would read the rest of the block for every line of a stream whose lines end in CR alone.
    // Eight bytes at a time: a byte of the word equals CR or LF when XOR-ing it with that byte
    // gives zero, which the usual "has a zero byte" test finds.
    static const char* findLineEnd(const char* p, const char* end)
    {
        constexpr quint64 ones = 0x0101010101010101ULL;
        constexpr quint64 highs = 0x8080808080808080ULL;
        while (end - p >= 8) {
            quint64 word;
            std::memcpy(&word, p, sizeof word);
            const quint64 lf = word ^ (ones * '\n');
            const quint64 cr = word ^ (ones * '\r');
            if ((((lf - ones) & ~lf) | ((cr - ones) & ~cr)) & highs)
                break;
            p += 8;
        }
        while (p != end && *p != '\n' && *p != '\r')
            ++p;
        return p;
    }

    const char* skipEnding(const char* lineEnd, const char* end)
    {
        if (*lineEnd == '\r') {
            ++lineEnd;
            if (lineEnd == end)
                m_skipLineFeed = true; // a CRLF cut between two blocks
            else if (*lineEnd == '\n')
                ++lineEnd;
            return lineEnd;
        }
        return lineEnd + 1;
    }

    QByteArray m_carry;
    bool m_skipLineFeed = false;
};

// A server-sent-events reader: a field only at the start of a line, a blank line ends an event,
// lines starting with ":" are comments, several data lines are joined with a line feed. An event
// with no data is not dispatched; an event cut off by the end of the stream is dropped.
class SseParser
{
public:
    struct Event
    {
        QByteArrayView type; // the "event:" field, empty when the event named none
        QByteArrayView data;
    };

    // Calls onEvent(const Event&) for each complete event, in order; the views live for the
    // call only. Returns false when onEvent returned false (the rest of the block is left).
    template <typename OnEvent> bool feed(QByteArrayView block, OnEvent&& onEvent)
    {
        const bool more =
            m_lines.feed(block, [&](QByteArrayView line, bool copied) { return handleLine(line, copied, onEvent); });
        // Data still waiting for its blank line must outlive this block.
        if (m_hasData && !m_dataOwned) {
            setBytes(m_data, m_dataView);
            m_dataOwned = true;
        }
        return more;
    }

    // Whether a started event or line is still waiting for its end.
    [[nodiscard]] bool hasPartialEvent() const { return m_hasData || m_lines.isCarrying(); }

private:
    template <typename OnEvent> bool handleLine(QByteArrayView line, bool copied, OnEvent& onEvent)
    {
        if (m_atStart) {
            m_atStart = false;
            if (line.startsWith("\xEF\xBB\xBF"))
                line = line.sliced(3);
        }
        if (line.isEmpty())
            return dispatch(onEvent);
        if (line.front() == ':')
            return true;
        const qsizetype colon = line.indexOf(':');
        QByteArrayView field = colon < 0 ? line : line.first(colon);
        QByteArrayView value = colon < 0 ? QByteArrayView() : line.sliced(colon + 1);
        if (!value.isEmpty() && value.front() == ' ')
            value = value.sliced(1);
        if (field == "data")
            appendData(value, copied);
        else if (field == "event")
            setBytes(m_type, value);
        return true;
    }

    void appendData(QByteArrayView value, bool fromCarry)
    {
        if (!m_hasData) {
            m_hasData = true;
            if (fromCarry) {
                setBytes(m_data, value);
                m_dataOwned = true;
            } else {
                m_dataView = value;
                m_dataOwned = false;
            }
            return;
        }
        if (!m_dataOwned) {
            setBytes(m_data, m_dataView);
            m_dataOwned = true;
        }
        m_data.append('\n');
        m_data.append(value.data(), value.size());
    }

    template <typename OnEvent> bool dispatch(OnEvent& onEvent)
    {
        bool more = true;
        if (m_hasData) {
            const QByteArrayView data = m_dataOwned ? QByteArrayView(m_data) : m_dataView;
            if (!data.isEmpty())
                more = onEvent(Event{QByteArrayView(m_type), data});
        }
        m_hasData = false;
        m_dataOwned = false;
        m_data.resize(0);
        m_type.resize(0);
        return more;
    }

    // Reuses the buffer's capacity, unlike assigning a new array.
    static void setBytes(QByteArray& target, QByteArrayView bytes)
    {
        target.resize(0);
        target.append(bytes.data(), bytes.size());
    }

    LineSplitter m_lines;
    QByteArray m_data;
    QByteArrayView m_dataView;
    QByteArray m_type;
    bool m_hasData = false;
    bool m_dataOwned = false;
    bool m_atStart = true;
};

// One choice of a streamed chat-completion chunk: what the backend reads of it.
struct ChatChunkChoice
{
    std::optional<QString> content;
    bool hasFinishReason = false;
};

using ChatChunkChoices = QVarLengthArray<ChatChunkChoice, 2>;

// Decodes one event as a chat-completion chunk for what it carries: a JSON object with a
// "choices" array of objects, each with its "delta" content (a string, null or absent) and
// whether it names a "finish_reason" (any value but null). Whatever the servers of the many
// OpenAI-compatible APIs put in "id", "object", "created", "model", "index" or "role", or leave
// out, does not matter; an empty "choices" list (a usage or cost event) is a chunk without
// choices. Returns false, with `choices` unspecified, when the text is not such a chunk.
[[nodiscard]] bool decodeChatChunk(QByteArrayView json, ChatChunkChoices& choices);

// The message of an error body or event: {"error": {"message": text or [texts]}},
// {"error": "text"}, Anthropic's {"type": "error", "error": {...}} or {"object": "error",
// "message": text}. Absent when the text is none of these.
[[nodiscard]] std::optional<QString> errorResponseMessage(QByteArrayView json);

[[nodiscard]] bool isValidUtf8(QByteArrayView bytes);
