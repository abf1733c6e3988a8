/*
 * Decodes streamed chat-completion chunks and error bodies, and checks bytes for valid UTF-8.
 * Chunks are read by JsonScanner, a pull reader working directly on a byte view. decodeChatChunk
 * walks the top object, decodeChoice each element of "choices" and decodeDelta the delta inside
 * it. Every other value is only validated and skipped, so no JSON tree is built per chunk. Strings
 * become QString only when they are read, and keys with escapes are decoded into a scratch buffer
 * before they are compared. Error bodies use QJsonDocument instead, because several shapes have to
 * be tried.
 */
#include "providers/sseparser.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

// Length of the valid UTF-8 sequence starting at p (its first byte >= 0x80), or 0.
int utf8SequenceLength(const unsigned char* p, const unsigned char* end)
{
    // low and high bound the second byte; the default 0x80..0xBF suits every lead byte except the
    // four that narrow it below.
    const unsigned char c = *p;
    int length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    // Leads C0 and C1 could only start overlong two-byte forms, so they fall to the else, together
    // with continuation bytes 80..BF and F5 and above.
    if (c >= 0xC2 && c <= 0xDF) {
        length = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        length = 3;
        if (c == 0xE0)
            low = 0xA0; // overlong
        else if (c == 0xED)
            high = 0x9F; // surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
        length = 4;
        // After F0 the second byte starts at 0x90 to reject overlong four-byte forms; after F4 it
        // ends at 0x8F so nothing past U+10FFFF passes.
        if (c == 0xF0)
            low = 0x90;
        else if (c == 0xF4)
            high = 0x8F;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the view is reported as invalid.
    if (end - p < length)
        return 0;
    // Example: E2 82 AC has length 3, second byte 0x82 within 80..BF, third byte 0xAC a
    // continuation, so 3 is returned.
    if (p[1] < low || p[1] > high)
        return 0;
    for (int i = 2; i < length; ++i) {
        if (p[i] < 0x80 || p[i] > 0xBF)
            return 0;
    }
    return length;
}

// Standard one- to four-byte encoding; the only caller passes code points up to 0x10FFFF with
// surrogates already replaced. Example: U+00E9 gives 0xC0|3 = C3, then 0x80|0x29 = A9.
void appendUtf8(QByteArray& out, char32_t code)
{
    if (code < 0x80) {
        out.append(static_cast<char>(code));
    } else if (code < 0x800) {
        out.append(static_cast<char>(0xC0 | (code >> 6)));
        out.append(static_cast<char>(0x80 | (code & 0x3F)));
    } else if (code < 0x10000) {
        out.append(static_cast<char>(0xE0 | (code >> 12)));
        out.append(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        out.append(static_cast<char>(0x80 | (code & 0x3F)));
    } else {
        out.append(static_cast<char>(0xF0 | (code >> 18)));
        out.append(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
        out.append(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        out.append(static_cast<char>(0x80 | (code & 0x3F)));
    }
}

// Returns -1 for a non-hex character; rawString rejects those, so unescape can add digits without
// checking.
int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// A validating JSON reader that skips what it is not asked for and decodes only the strings it
// is asked for. Nesting is bounded so a hostile stream cannot exhaust the stack.
class JsonScanner
{
public:
    // Holds only pointers into text, which must outlive the scanner; m_p moves forward as values
    // are read and m_end stays fixed.
    explicit JsonScanner(QByteArrayView text)
        : m_p(reinterpret_cast<const unsigned char*>(text.data())), m_end(m_p + text.size())
    {}

    void skipSpace()
    {
        while (m_p != m_end && (*m_p == ' ' || *m_p == '\n' || *m_p == '\r' || *m_p == '\t'))
            ++m_p;
    }
    bool atEnd()
    {
        skipSpace();
        return m_p == m_end;
    }
    // Skips whitespace first, so every structural check built on peek or consume allows spaces
    // between tokens.
    bool peek(char c)
    {
        skipSpace();
        return m_p != m_end && *m_p == static_cast<unsigned char>(c);
    }
    bool consume(char c)
    {
        if (!peek(c))
            return false;
        ++m_p;
        return true;
    }

    // Raw bytes of a string (without quotes) and whether it holds escapes.
    bool rawString(QByteArrayView& raw, bool& escaped)
    {
        if (!consume('"'))
            return false;
        const unsigned char* start = m_p;
        escaped = false;
        while (m_p != m_end) {
            const unsigned char c = *m_p;
            if (c == '"') {
                raw = QByteArrayView(reinterpret_cast<const char*>(start), m_p - start);
                ++m_p;
                return true;
            }
            if (c == '\\') {
                escaped = true;
                if (m_end - m_p < 2)
                    return false;
                const unsigned char e = m_p[1];
                if (e == 'u') {
                    if (m_end - m_p < 6)
                        return false;
                    for (int i = 2; i < 6; ++i) {
                        if (hexValue(static_cast<char>(m_p[i])) < 0)
                            return false;
                    }
                    m_p += 6;
                } else if (e == '"' || e == '\\' || e == '/' || e == 'b' || e == 'f' || e == 'n' || e == 'r' ||
                           e == 't') {
                    m_p += 2;
                } else {
                    return false;
                }
            } else if (c < 0x20) {
                return false;
            } else if (c < 0x80) {
                ++m_p;
            } else {
                const int length = utf8SequenceLength(m_p, m_end);
                if (length == 0)
                    return false;
                m_p += length;
            }
        }
        // Running out of bytes before the closing quote means the string was truncated.
        return false;
    }

    bool skipString()
    {
        QByteArrayView raw;
        bool escaped = false;
        return rawString(raw, escaped);
    }

    // A string without escapes converts straight from the view; only escaped strings are first
    // decoded into a temporary copy.
    bool readString(QString& out)
    {
        QByteArrayView raw;
        bool escaped = false;
        if (!rawString(raw, escaped))
            return false;
        if (!escaped) {
            out = QString::fromUtf8(raw);
            return true;
        }
        out = QString::fromUtf8(unescape(raw));
        return true;
    }

    // A key, compared by its decoded bytes (escapes in keys are legal, if unusual).
    bool readKey(QByteArray& scratch, QByteArrayView& key)
    {
        bool escaped = false;
        if (!rawString(key, escaped))
            return false;
        if (escaped) {
            scratch = unescape(key);
            key = scratch;
        }
        return consume(':');
    }

    // Matches the four bytes without checking what follows, so in "nullx" the "x" is left for the
    // next step to reject.
    bool isNull()
    {
        skipSpace();
        if (m_end - m_p >= 4 && std::memcmp(m_p, "null", 4) == 0) {
            m_p += 4;
            return true;
        }
        return false;
    }

    // A JSON number.
    bool number()
    {
        skipSpace();
        if (m_p != m_end && *m_p == '-')
            ++m_p;
        if (m_p == m_end)
            return false;
        if (*m_p == '0') {
            ++m_p;
        } else if (*m_p >= '1' && *m_p <= '9') {
            while (m_p != m_end && *m_p >= '0' && *m_p <= '9')
                ++m_p;
        } else {
            return false;
        }
        if (m_p != m_end && *m_p == '.') {
            ++m_p;
            if (m_p == m_end || *m_p < '0' || *m_p > '9')
                return false;
            while (m_p != m_end && *m_p >= '0' && *m_p <= '9')
                ++m_p;
        }
        if (m_p != m_end && (*m_p == 'e' || *m_p == 'E')) {
            ++m_p;
            if (m_p != m_end && (*m_p == '+' || *m_p == '-'))
                ++m_p;
            if (m_p == m_end || *m_p < '0' || *m_p > '9')
                return false;
            while (m_p != m_end && *m_p >= '0' && *m_p <= '9')
                ++m_p;
        }
        return true;
    }

    // The bound of 64 levels stops deep nesting from recursing without limit; this is the only
    // recursive reader, so the decode functions add only a fixed depth on top. Any value not
    // starting with a quote, brace, bracket, t, f or n is tried as a number.
    bool skipValue(int depth = 0)
    {
        if (depth > 64)
            return false;
        skipSpace();
        if (m_p == m_end)
            return false;
        switch (*m_p) {
        case '"':
            return skipString();
        case '{': {
            ++m_p;
            if (consume('}'))
                return true;
            // A comma must be followed by another member, so a trailing comma before the closing
            // brace fails at skipString.
            do {
                if (!skipString() || !consume(':') || !skipValue(depth + 1))
                    return false;
            } while (consume(','));
            return consume('}');
        }
        case '[': {
            ++m_p;
            if (consume(']'))
                return true;
            do {
                if (!skipValue(depth + 1))
                    return false;
            } while (consume(','));
            return consume(']');
        }
        case 't':
            return word("true");
        case 'f':
            return word("false");
        case 'n':
            return word("null");
        default:
            return number();
        }
    }

    // Walks the members of an object, calling onMember(key) with the reader placed at the value;
    // onMember must consume the value.
    template <typename OnMember> bool object(OnMember&& onMember)
    {
        if (!consume('{'))
            return false;
        if (consume('}'))
            return true;
        // One scratch buffer serves every key of the object, so a decoded key stays valid only
        // until the next key is read.
        QByteArray scratch;
        do {
            QByteArrayView key;
            if (!readKey(scratch, key) || !onMember(key))
                return false;
        } while (consume(','));
        return consume('}');
    }

    // onElement must consume exactly one element; this function handles the commas and the closing
    // bracket.
    template <typename OnElement> bool array(OnElement&& onElement)
    {
        if (!consume('['))
            return false;
        if (consume(']'))
            return true;
        do {
            if (!onElement())
                return false;
        } while (consume(','));
        return consume(']');
    }

private:
    // Compares the literal byte for byte and, like isNull, does not look at what follows it.
    bool word(const char* text)
    {
        const auto length = static_cast<qsizetype>(std::strlen(text));
        if (m_end - m_p < length || std::memcmp(m_p, text, static_cast<size_t>(length)) != 0)
            return false;
        m_p += length;
        return true;
    }

    // Only called on a string rawString already validated.
    static QByteArray unescape(QByteArrayView raw)
    {
        QByteArray out;
        out.reserve(raw.size());
        const char* p = raw.data();
        const char* const end = p + raw.size();
        while (p != end) {
            if (*p != '\\') {
                out.append(*p++);
                continue;
            }
            const char e = p[1];
            p += 2;
            switch (e) {
            case 'b':
                out.append('\b');
                break;
            case 'f':
                out.append('\f');
                break;
            case 'n':
                out.append('\n');
                break;
            case 'r':
                out.append('\r');
                break;
            case 't':
                out.append('\t');
                break;
            case 'u': {
                char32_t code = 0;
                for (int i = 0; i < 4; ++i)
                    code = code * 16 + static_cast<char32_t>(hexValue(p[i]));
                p += 4;
                if (code >= 0xD800 && code <= 0xDBFF && end - p >= 6 && p[0] == '\\' && p[1] == 'u') {
                    char32_t low = 0;
                    for (int i = 2; i < 6; ++i)
                        low = low * 16 + static_cast<char32_t>(hexValue(p[i]));
                    // If the next escape is not a low surrogate, p is not advanced, so that escape
                    // is decoded on the next pass.
                    if (low >= 0xDC00 && low <= 0xDFFF) {
                        code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
                        p += 6;
                    }
                }
                if (code >= 0xD800 && code <= 0xDFFF)
                    code = 0xFFFD; // a lone surrogate has no UTF-8 form
                appendUtf8(out, code);
                break;
            }
            default: // '"', '\\', '/'
                out.append(e);
                break;
            }
        }
        return out;
    }

    const unsigned char* m_p;
    const unsigned char* const m_end;
};

// A null delta, a delta with no content and a null content all leave choice.content empty; an
// empty string sets it to an empty QString.
bool decodeDelta(JsonScanner& json, ChatChunkChoice& choice)
{
    if (json.isNull())
        return true;
    return json.object([&](QByteArrayView key) {
        if (key == "content") {
            if (json.isNull())
                return true;
            QString content;
            if (!json.readString(content))
                return false;
            // A repeated content key overwrites the earlier value.
            choice.content = std::move(content);
            return true;
        }
        return json.skipValue();
    });
}

// The choice is appended only after its whole object has parsed, so a malformed element adds no
// half-filled entry; the chunk as a whole still fails.
bool decodeChoice(JsonScanner& json, ChatChunkChoices& choices)
{
    ChatChunkChoice choice;
    const bool ok = json.object([&](QByteArrayView key) {
        if (key == "delta")
            return decodeDelta(json, choice);
        if (key == "finish_reason") {
            // Servers keep adding reasons; any reason at all means the choice is complete.
            choice.hasFinishReason = !json.isNull();
            // isNull consumes a null but nothing else, so any other reason value still has to be
            // skipped here.
            return !choice.hasFinishReason || json.skipValue();
        }
        return json.skipValue();
    });
    if (!ok)
        return false;
    choices.append(std::move(choice));
    return true;
}

} // namespace

// Succeeds only when the text is a single object, followed by whitespace at most, that holds a
// valid "choices" array. Example: {"choices":[]} returns true with no choices; {"id":1} returns
// false because there is no "choices" member.
bool decodeChatChunk(QByteArrayView text, ChatChunkChoices& choices)
{
    choices.clear();
    JsonScanner json(text);
    bool hasChoices = false;
    const bool ok = json.object([&](QByteArrayView key) {
        if (key == "choices") {
            choices.clear(); // a repeated member replaces the earlier one
            hasChoices = json.array([&] { return decodeChoice(json, choices); });
            return hasChoices;
        }
        return json.skipValue();
    });
    // atEnd rejects trailing bytes after the object, such as a second object in the same event.
    return ok && json.atEnd() && hasChoices;
}

// Any parse error, or a top level that is not an object, makes the result absent.
std::optional<QString> errorResponseMessage(QByteArrayView text)
{
    QJsonParseError parseError{};
    const QJsonDocument document = QJsonDocument::fromJson(text.toByteArray(), &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    // vLLM and other servers: {"object": "error", "message": "...", "type": ..., "code": ...}.
    if (object.value(QLatin1String("object")) == QLatin1String("error") &&
        object.value(QLatin1String("message")).isString())
        return object.value(QLatin1String("message")).toString();
    // The {"object":"error"} form is tested first, so a body with both shapes returns the
    // top-level message.
    const QJsonValue error = object.value(QLatin1String("error"));
    if (error.isString())
        return error.toString();
    if (!error.isObject())
        return std::nullopt;
    const QJsonValue message = error.toObject().value(QLatin1String("message"));
    if (message.isString())
        return message.toString();
    // An array message is joined with line feeds, e.g. ["a","b"] gives "a\nb", but one element
    // that is not a string makes the whole result absent.
    if (message.isArray()) {
        QStringList lines;
        for (const QJsonValue& line : message.toArray()) {
            if (!line.isString())
                return std::nullopt;
            lines.append(line.toString());
        }
        return lines.join(QLatin1Char('\n'));
    }
    return std::nullopt;
}

// ASCII bytes step one at a time; any other byte must start a complete, well-formed sequence, so a
// character cut off at the end makes the result false. Empty input counts as valid.
bool isValidUtf8(QByteArrayView bytes)
{
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const auto* const end = p + bytes.size();
    while (p != end) {
        if (*p < 0x80) {
            ++p;
            continue;
        }
        const int length = utf8SequenceLength(p, end);
        if (length == 0)
            return false;
        p += length;
    }
    return true;
}
