// The OpenAI-compatible client's pieces without a network: the server-sent-events reader, the
// strict chunk decoding, error bodies, base-URL handling and the payload helpers.
#include "providers/aiinterface.h"
#include "providers/aipayload.h"
#include "providers/openaiclient.h"
#include "providers/sseparser.h"
#include "support/mainthreadwatchdog.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

namespace {

// Every event as "type|data", fed in blocks of `blockSize` bytes (0: all at once).
QByteArrayList parseInBlocks(const QByteArray& stream, qsizetype blockSize)
{
    // One parser serves every block, so partial lines and events must carry over between feed
    // calls.
    SseParser parser;
    QByteArrayList events;
    // Records each event as "type|data" and returns true so parsing goes on. The expected lists in
    // the data table are written in this form.
    const auto onEvent = [&](const SseParser::Event& event) {
        events.append(event.type.toByteArray() + '|' + event.data.toByteArray());
        return true;
    };
    // A block size of 0 sends the whole stream in one call.
    if (blockSize == 0) {
        parser.feed(stream, onEvent);
        return events;
    }
    // The last block may be shorter than blockSize.
    for (qsizetype at = 0; at < stream.size(); at += blockSize)
        parser.feed(QByteArray(stream.mid(at, blockSize)), onEvent);
    return events;
}

QByteArray chunk(const QByteArray& choices)
{
    // chunk("") yields an empty choices array. The other top-level members are fixed.
    return "{\"id\":\"c1\",\"object\":\"chat.completion.chunk\",\"created\":1700000000,\"model\":\"m\",\"choices\":[" +
           choices + "]}";
}

} // namespace

// Exercises the client's helpers directly, with no sockets. Each data slot feeds its test slot row
// by row.
class TestOpenAIClient : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void eventsAcrossBlocks_data()
    {
        QTest::addColumn<QByteArray>("stream");
        QTest::addColumn<QByteArrayList>("expected");

        // No event line is given, so each entry starts with an empty type before the bar.
        QTest::newRow("two events") << QByteArray("data: {\"a\":1}\n\ndata: {\"b\":2}\n\n")
                                    << QByteArrayList{"|{\"a\":1}", "|{\"b\":2}"};
        QTest::newRow("CRLF endings") << QByteArray("data: one\r\n\r\ndata: two\r\n\r\n")
                                      << QByteArrayList{"|one", "|two"};
        // A lone CR ends a line too, and two of them end an event.
        QTest::newRow("CR endings") << QByteArray("data: one\r\rdata: two\r\r") << QByteArrayList{"|one", "|two"};
        // The two-byte characters and the CR CR, CR LF and LF LF endings give the small block
        // sizes many places to cut.
        QTest::newRow("long lines, mixed endings")
            << QByteArray("data: 0123456789abcdef\r\rdata: \xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9 ghijklmnop\n\n"
                          "data: qrstuvwxyz0123456789\r\n\r\n")
            << QByteArrayList{"|0123456789abcdef", "|\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9 ghijklmnop",
                              "|qrstuvwxyz0123456789"};
        // Lines starting with a colon are comments. They are skipped even between the data lines
        // of one event, and a block of only comments sends nothing.
        QTest::newRow("keep-alive between and inside events")
            << QByteArray(": OPENROUTER PROCESSING\n\ndata: one\n: OPENROUTER PROCESSING\n\n: ping\ndata: two\n\n")
            << QByteArrayList{"|one", "|two"};
        // "data:second" keeps all its characters because there is no space to strip, and a bare
        // "data" adds an empty line. The values join with LF, hence the trailing newline.
        QTest::newRow("several data lines joined")
            << QByteArray("data: first\ndata:second\ndata\n\n") << QByteArrayList{"|first\nsecond\n"};
        // The event field sets the type, while id and retry are dropped. An event with a type but
        // no data is not sent, and the type resets afterwards, so "x" arrives untyped.
        QTest::newRow("event type and unknown fields")
            << QByteArray("event: content_block_delta\nid: 7\nretry: 10\ndata: {}\n\nevent: ping\n\ndata: x\n\n")
            << QByteArrayList{"content_block_delta|{}", "|x"};
        // Only a field name at the start of a line counts, not the same text inside a value.
        QTest::newRow("data: inside a value is no field")
            << QByteArray("data: {\"t\":\"data: [DONE]\"}\n\n") << QByteArrayList{"|{\"t\":\"data: [DONE]\"}"};
        // A leading UTF-8 byte order mark is skipped before the first field.
        QTest::newRow("byte order mark") << QByteArray("\xEF\xBB\xBF"
                                                       "data: a\n\n")
                                         << QByteArrayList{"|a"};
        QTest::newRow("multi-byte characters") << QByteArray("data: h\xC3\xA9llo \xF0\x9F\x98\x80\n\n")
                                               << QByteArrayList{"|h\xC3\xA9llo \xF0\x9F\x98\x80"};
        QTest::newRow("empty data is not dispatched") << QByteArray("data:\n\ndata: x\n\n") << QByteArrayList{"|x"};
        // The second event has no closing blank line, so nothing ends it and it is never sent.
        QTest::newRow("unfinished event is dropped") << QByteArray("data: x\n\ndata: y\n") << QByteArrayList{"|x"};
    }

    // Whatever the block borders (one byte, a few bytes, mid-CRLF, mid-character), the events
    // are the same as when the stream arrives whole.
    void eventsAcrossBlocks()
    {
        QFETCH(QByteArray, stream);
        QFETCH(QByteArrayList, expected);
        // Sizes 1, 2, 3, 5 and 7 cut between CR and LF and inside multi-byte characters at
        // differing offsets. Size 64 delivers most rows in a few blocks.
        for (const qsizetype size : {0, 1, 2, 3, 5, 7, 64}) {
            const QByteArrayList events = parseInBlocks(stream, size);
            if (events != expected)
                QFAIL(qPrintable(
                    QStringLiteral("block size %1: got %2").arg(size).arg(QString::fromUtf8(events.join(" ; ")))));
        }
    }

    // A large block of short lines ended by CR alone is split as quickly as one ended by LF
    // (looking for each ending apart read the rest of the block for every line: seconds, not
    // milliseconds, of the thread's own CPU time, which a busy machine does not stretch).
    void linesEndedByCarriageReturnAloneSplitInOnePass()
    {
        // 100000 events of "data: x", each ended by CR CR: 900000 bytes in one block.
        const QByteArray block = QByteArray("data: x\r\r").repeated(100 * 1000);
        SseParser parser;
        int events = 0;
        // threadCpuNs comes from support/mainthreadwatchdog.h. The difference is divided by
        // 1000000 to get milliseconds.
        const qint64 cpuBefore = threadCpuNs();
        parser.feed(block, [&](const SseParser::Event&) {
            ++events;
            return true;
        });
        const qint64 cpuMs = (threadCpuNs() - cpuBefore) / 1000000;
        // Every event must arrive before the time bound is checked.
        QCOMPARE(events, 100 * 1000);
        // The bound is one second of thread CPU time for the whole block.
        QVERIFY2(cpuMs < 1000, qPrintable(QStringLiteral("%1 ms").arg(cpuMs)));
    }

    void stopsWhenTheHandlerSaysSo()
    {
        SseParser parser;
        int seen = 0;
        // The handler returns false on the second event. feed then stops and reports false, so the
        // third event is never seen.
        const bool more = parser.feed("data: 1\n\ndata: 2\n\ndata: 3\n\n", [&](const SseParser::Event&) {
            ++seen;
            return seen < 2;
        });
        QVERIFY(!more);
        QCOMPARE(seen, 2);
    }

    void lineSplitterKeepsTheRest()
    {
        LineSplitter lines;
        QByteArrayList seen;
        // The bool argument is not needed here and is ignored.
        const auto onLine = [&](QByteArrayView line, bool) {
            seen.append(line.toByteArray());
            return true;
        };
        // The second object is split across two feeds, and its start is held until the rest
        // arrives.
        lines.feed("{\"a\":1}\n{\"b\"", onLine);
        // The CR LF is stripped from the line. The last object has no line end, so it stays
        // buffered until takeRest hands it over.
        lines.feed(":2}\r\n{\"c\":3}", onLine);
        QCOMPARE(seen, (QByteArrayList{"{\"a\":1}", "{\"b\":2}"}));
        QCOMPARE(lines.takeRest(), QByteArray("{\"c\":3}"));
    }

    void chunkDecoding_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("decodes");
        QTest::addColumn<QStringList>("contents"); // "-" for a choice without content
        QTest::addColumn<QList<bool>>("finished");

        // A null finish_reason counts as not finished.
        QTest::newRow("content") << chunk("{\"index\":0,\"delta\":{\"content\":\"Hi\"},\"finish_reason\":null}") << true
                                 << QStringList{QStringLiteral("Hi")} << QList<bool>{false};
        QTest::newRow("role only") << chunk("{\"index\":0,\"delta\":{\"role\":\"assistant\"}}") << true
                                   << QStringList{QStringLiteral("-")} << QList<bool>{false};
        // An empty string is kept as present content, unlike the null below, which gives no
        // content.
        QTest::newRow("empty content") << chunk("{\"index\":0,\"delta\":{\"content\":\"\"}}") << true
                                       << QStringList{QString()} << QList<bool>{false};
        QTest::newRow("null content") << chunk("{\"index\":0,\"delta\":{\"content\":null}}") << true
                                      << QStringList{QStringLiteral("-")} << QList<bool>{false};
        QTest::newRow("finish reason") << chunk(
                                              "{\"index\":0,\"delta\":{},\"finish_reason\":\"stop\",\"logprobs\":null}")
                                       << true << QStringList{QStringLiteral("-")} << QList<bool>{true};
        QTest::newRow("escapes")
            << chunk("{\"index\":0,\"delta\":{\"content\":\"a\\\"b\\\\c\\n\\u00e9\\ud83d\\ude00\\/\"}}") << true
            << QStringList{QStringLiteral("a\"b\\c\n\u00e9\U0001F600/")} << QList<bool>{false};
        QTest::newRow("raw UTF-8") << chunk("{\"index\":0,\"delta\":{\"content\":\"caf\xC3\xA9 \xE2\x82\xAC\"}}")
                                   << true << QStringList{QStringLiteral("caf\u00e9 \u20ac")} << QList<bool>{false};
        // Unknown members are skipped whatever they hold: nested arrays and objects, an exponent
        // number, booleans and null.
        QTest::newRow("nested unknown members")
            << chunk("{\"index\":0,\"delta\":{\"content\":\"x\",\"tool_calls\":[{\"id\":\"t\",\"function\":{"
                     "\"arguments\":\"{}\"}}]},"
                     "\"logprobs\":{\"content\":[{\"token\":\"x\",\"logprob\":-0.5e-3,\"top\":[true,false,null]}]}}")
            << true << QStringList{QStringLiteral("x")} << QList<bool>{false};
        // An index written as 1.0 is accepted, and only the second choice is finished.
        QTest::newRow("two choices") << chunk("{\"index\":0,\"delta\":{\"content\":\"a\"}},{\"index\":1.0,\"delta\":{"
                                              "\"content\":\"b\"},\"finish_reason\":\"length\"}")
                                     << true << QStringList{QStringLiteral("a"), QStringLiteral("b")}
                                     << QList<bool>{false, true};
        QTest::newRow("no choices") << chunk("") << true << QStringList{} << QList<bool>{};
        // Other OpenAI-compatible servers: a chunk is read for its content and finish marks alone.
        QTest::newRow("any finish reason") << chunk("{\"index\":0,\"delta\":{},\"finish_reason\":\"eos\"}") << true
                                           << QStringList{QStringLiteral("-")} << QList<bool>{true};
        QTest::newRow("any role") << chunk("{\"index\":0,\"delta\":{\"role\":\"bot\",\"content\":\"x\"}}") << true
                                  << QStringList{QStringLiteral("x")} << QList<bool>{false};
        QTest::newRow("no index") << chunk("{\"delta\":{\"content\":\"y\"}}") << true
                                  << QStringList{QStringLiteral("y")} << QList<bool>{false};
        QTest::newRow("choice without delta") << chunk("{\"index\":0,\"finish_reason\":\"stop\"}") << true
                                              << QStringList{QStringLiteral("-")} << QList<bool>{true};
        QTest::newRow("null delta") << chunk("{\"index\":0,\"delta\":null,\"finish_reason\":null}") << true
                                    << QStringList{QStringLiteral("-")} << QList<bool>{false};
        // The top-level members other than choices may be missing or of any type.
        QTest::newRow("no id, object or created")
            << QByteArray("{\"model\":\"m\",\"choices\":[{\"index\":0,\"delta\":{\"content\":\"Hi\"}}]}") << true
            << QStringList{QStringLiteral("Hi")} << QList<bool>{false};
        QTest::newRow("odd id, object, created and model")
            << QByteArray("{\"id\":7,\"object\":null,\"created\":\"1\",\"model\":3,\"choices\":[{\"delta\":{"
                          "\"content\":\"z\"}}]}")
            << true << QStringList{QStringLiteral("z")} << QList<bool>{false};
        // A usage event with an empty choices list decodes with no choices.
        QTest::newRow("usage event") << QByteArray("{\"choices\":[],\"usage\":{\"prompt_tokens\":3,\"cost\":0.1}}")
                                     << true << QStringList{} << QList<bool>{};

        // From here on decoding must fail, so the contents and flags are left empty.
        const QStringList none;
        const QList<bool> noFlags;
        QTest::newRow("content not a string")
            << chunk("{\"index\":0,\"delta\":{\"content\":[\"x\"]}}") << false << none << noFlags;
        QTest::newRow("choices not an array") << QByteArray("{\"choices\":{}}") << false << none << noFlags;
        QTest::newRow("choice not an object") << QByteArray("{\"choices\":[1]}") << false << none << noFlags;
        // A delta that is a string is rejected, while the null or missing deltas above are
        // accepted.
        QTest::newRow("delta not an object") << chunk("{\"delta\":\"x\"}") << false << none << noFlags;
        QTest::newRow("no choices member")
            << QByteArray("{\"id\":\"i\",\"object\":\"chat.completion.chunk\",\"created\":1}") << false << none
            << noFlags;
        // The top level must be an object.
        QTest::newRow("a JSON array") << QByteArray("[{\"choices\":[]}]") << false << none << noFlags;
        // Error-shaped bodies are rejected as chunks, and errorResponseMessage is what reads them.
        QTest::newRow("object error") << QByteArray("{\"object\":\"error\",\"message\":\"m\"}") << false << none
                                      << noFlags;
        // Text after the closing brace makes the whole chunk fail.
        QTest::newRow("trailing text") << chunk("") + " x" << false << none << noFlags;
        // chopped(3) cuts the closing "}]}", leaving brackets unclosed.
        QTest::newRow("cut short") << chunk("{\"index\":0,\"delta\":{\"content\":\"Hi\"}}").chopped(3) << false << none
                                   << noFlags;
        // A raw tab inside a string is a control character that JSON forbids unescaped.
        QTest::newRow("control character in string")
            << chunk("{\"index\":0,\"delta\":{\"content\":\"a\tb\"}}") << false << none << noFlags;
        // The string holds a lead byte followed by a byte that cannot continue it.
        QTest::newRow("invalid UTF-8 in string")
            << chunk("{\"index\":0,\"delta\":{\"content\":\"\xC3\x28\"}}") << false << none << noFlags;
        QTest::newRow("error object") << QByteArray("{\"error\":{\"message\":\"bad\",\"type\":\"x\"}}") << false << none
                                      << noFlags;
        // Keep-alive text that reaches the decoder is not JSON and fails.
        QTest::newRow("keep-alive text") << QByteArray("OPENROUTER PROCESSING") << false << none << noFlags;
    }

    void chunkDecoding()
    {
        QFETCH(QByteArray, json);
        QFETCH(bool, decodes);
        QFETCH(QStringList, contents);
        QFETCH(QList<bool>, finished);

        ChatChunkChoices choices;
        // On failure nothing more is checked, so the contents of choices are then not pinned.
        QCOMPARE(decodeChatChunk(json, choices), decodes);
        if (!decodes)
            return;
        QCOMPARE(choices.size(), contents.size());
        for (qsizetype i = 0; i < choices.size(); ++i) {
            // "-" stands for absent content, which is distinct from an empty string.
            if (contents[i] == QLatin1String("-"))
                QVERIFY(!choices[i].content);
            else
                QCOMPARE(choices[i].content, std::optional<QString>(contents[i]));
            // hasFinishReason must follow the finished column for every choice.
            QCOMPARE(choices[i].hasFinishReason, finished[i]);
        }
    }

    void errorBodies_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("message"); // empty: not an error body

        QTest::newRow("OpenAI") << QByteArray(
                                       "{\"error\":{\"message\":\"Invalid key\",\"type\":\"auth\",\"code\":\"k\"}}")
                                << QStringLiteral("Invalid key");
        // A list of messages is joined with LF.
        QTest::newRow("message list") << QByteArray("{\"error\":{\"message\":[\"one\",\"two\"],\"type\":\"t\"}}")
                                      << QStringLiteral("one\ntwo");
        // A numeric code beside the message is accepted.
        QTest::newRow("numeric code") << QByteArray("{\"error\":{\"message\":\"No credits\",\"code\":402}}")
                                      << QStringLiteral("No credits");
        // The message is nested under error while the top-level type names an error.
        QTest::newRow("Anthropic")
            << QByteArray("{\"type\":\"error\",\"error\":{\"type\":\"overloaded_error\",\"message\":\"Overloaded\"}}")
            << QStringLiteral("Overloaded");
        // Here error is the message string itself.
        QTest::newRow("Ollama") << QByteArray("{\"error\":\"model 'x' not found\"}")
                                << QStringLiteral("model 'x' not found");
        // The message sits at the top level when object is "error".
        QTest::newRow("object error") << QByteArray("{\"object\":\"error\",\"message\":\"The model does not exist.\","
                                                    "\"type\":\"NotFoundError\",\"param\":null,\"code\":404}")
                                      << QStringLiteral("The model does not exist.");
        // A non-JSON body gives no message.
        QTest::newRow("HTML") << QByteArray("<html><body>Bad Gateway</body></html>") << QString();
        // An error object without a message gives none.
        QTest::newRow("no message") << QByteArray("{\"error\":{\"type\":\"x\"}}") << QString();
        // An ordinary chunk is not taken for an error.
        QTest::newRow("chunk") << chunk("") << QString();
    }

    void errorBodies()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, message);
        // A row with an empty message expects no result at all, not an empty string.
        const std::optional<QString> decoded = errorResponseMessage(body);
        if (message.isEmpty())
            QVERIFY(!decoded);
        else
            QCOMPARE(decoded, std::optional<QString>(message));
    }

    void utf8Validation_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("valid");
        QTest::newRow("ascii") << QByteArray("plain") << true;
        // Two-, three- and four-byte characters in a row.
        QTest::newRow("two to four bytes") << QByteArray("\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80") << true;
        // A three-byte character missing its last byte.
        QTest::newRow("cut character") << QByteArray("\xE2\x82") << false;
        // A two-byte form of a character that fits in one byte.
        QTest::newRow("overlong") << QByteArray("\xC0\xAF") << false;
        // An encoded UTF-16 surrogate is not valid UTF-8.
        QTest::newRow("surrogate") << QByteArray("\xED\xA0\x80") << false;
        // A four-byte sequence above U+10FFFF.
        QTest::newRow("beyond U+10FFFF") << QByteArray("\xF4\x90\x80\x80") << false;
        // A Latin-1 byte with no continuation bytes after it.
        QTest::newRow("latin-1") << QByteArray("caf\xE9") << false;
    }

    void utf8Validation()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, valid);
        QCOMPARE(isValidUtf8(bytes), valid);
    }

    void clientConfiguration_data()
    {
        QTest::addColumn<QString>("base");
        QTest::addColumn<bool>("removeVersionPath");
        QTest::addColumn<QString>("chatUrl"); // empty: no configuration

        // "/v1" is added after the host, followed by the endpoint path.
        QTest::newRow("host only") << QStringLiteral("https://api.openai.com") << false
                                   << QStringLiteral("https://api.openai.com/v1/chat/completions");
        // The trailing slash is not doubled.
        QTest::newRow("trailing slash") << QStringLiteral("https://api.groq.com/") << false
                                        << QStringLiteral("https://api.groq.com/v1/chat/completions");
        // A base path stays ahead of "/v1".
        QTest::newRow("base path") << QStringLiteral("https://openrouter.ai/api") << false
                                   << QStringLiteral("https://openrouter.ai/api/v1/chat/completions");
        QTest::newRow("base path with trailing slash")
            << QStringLiteral("https://openrouter.ai/api/") << false
            << QStringLiteral("https://openrouter.ai/api/v1/chat/completions");
        QTest::newRow("port") << QStringLiteral("http://localhost:8080") << false
                              << QStringLiteral("http://localhost:8080/v1/chat/completions");
        // With removeVersionPath set, the endpoint follows the host directly.
        QTest::newRow("no version path") << QStringLiteral("https://api.perplexity.ai") << true
                                         << QStringLiteral("https://api.perplexity.ai/chat/completions");
        // The trailing slash of the base path is dropped, and no version path is added.
        QTest::newRow("no version path, base path") << QStringLiteral("https://example.com/openai/") << true
                                                    << QStringLiteral("https://example.com/openai/chat/completions");
        // The percent escape passes through unchanged in the FullyEncoded form.
        QTest::newRow("escaped base path") << QStringLiteral("https://example.com/a%20b") << false
                                           << QStringLiteral("https://example.com/a%20b/v1/chat/completions");
        // Bases without a scheme, and an empty base, yield no configuration.
        QTest::newRow("no scheme") << QStringLiteral("api.openai.com") << false << QString();
        QTest::newRow("host and port, no scheme") << QStringLiteral("localhost:8080") << false << QString();
        QTest::newRow("empty") << QString() << false << QString();
    }

    void clientConfiguration()
    {
        QFETCH(QString, base);
        QFETCH(bool, removeVersionPath);
        QFETCH(QString, chatUrl);

        // The key is passed through as the token.
        const std::optional<OpenAI::Configuration> configuration =
            makeClientConfiguration(QUrl(base), QStringLiteral("key"), removeVersionPath);
        if (chatUrl.isEmpty()) {
            QVERIFY(!configuration);
            return;
        }
        QVERIFY(configuration);
        QCOMPARE(configuration->token, QStringLiteral("key"));
        // Every valid row here expects a 60-second timeout and no organization.
        QCOMPARE(configuration->timeoutInterval, 60.0);
        QVERIFY(!configuration->organizationIdentifier);
        // A null second argument is enough to build the URL, and no request is sent.
        const OpenAI client(*configuration, nullptr);
        // FullyEncoded keeps percent escapes, so the escaped-path row compares as written.
        QCOMPARE(client.endpointURL(QStringLiteral("/chat/completions")).toString(QUrl::FullyEncoded), chatUrl);
    }

    void configurationFields()
    {
        // A path of just "/" gives no path, and without an explicit port the port stays empty.
        const auto plain = makeClientConfiguration(QUrl(QStringLiteral("https://api.openai.com/")), QString(), false);
        QVERIFY(plain);
        QVERIFY(!plain->path);
        QVERIFY(!plain->port);
        QCOMPARE(plain->versionPath, QStringLiteral("/v1"));
        QCOMPARE(plain->scheme, QStringLiteral("https"));
        QCOMPARE(plain->host, QStringLiteral("api.openai.com"));

        // The trailing slash is dropped from the stored path, and removeVersionPath leaves the
        // version path empty.
        const auto withPath = makeClientConfiguration(QUrl(QStringLiteral("http://h:81/api/")), QString(), true);
        QVERIFY(withPath);
        QCOMPARE(withPath->path, std::optional<QString>(QStringLiteral("/api")));
        QCOMPARE(withPath->port, std::optional<int>(81));
        QCOMPARE(withPath->versionPath, QString());
    }

    void chatQueryBody()
    {
        OpenAI::ChatQuery query;
        query.model = QStringLiteral("gpt-4o");
        query.temperature = 0.3;
        query.stream = false; // streamChat forces it; the body writes what it holds
        QJsonObject body = QJsonDocument::fromJson(query.toJson()).object();
        // max_tokens is left out while maxTokens is unset.
        QVERIFY(!body.contains(QLatin1String("max_tokens")));
        // n is written as 1.
        QCOMPARE(body.value(QLatin1String("n")).toInt(), 1);
        QCOMPARE(body.value(QLatin1String("temperature")).toDouble(), 0.3);
        QVERIFY(body.contains(QLatin1String("messages")));
        // There are five keys in all, so no other unset option reaches the body.
        QCOMPARE(body.keys().size(), 5);

        // Once maxTokens is set, it appears as max_tokens.
        query.maxTokens = 100;
        body = QJsonDocument::fromJson(query.toJson()).object();
        QCOMPARE(body.value(QLatin1String("max_tokens")).toInt(), 100);
    }

    void payloadHelpers()
    {
        using Role = AIPayload::Role;
        using Message = AIPayload::Message;
        const QList<AIPayload> none{AIPayload::make(Role::user, Message::fromText(QStringLiteral("u")))};
        // Without a system message there is no system prompt.
        QVERIFY(!systemPrompt(none));
        const QList<AIPayload> two{
            AIPayload::make(Role::user, Message::fromText(QStringLiteral("u"))),
            AIPayload::make(Role::system, Message::fromImage(QStringLiteral("first"), QByteArray("png"))),
            AIPayload::make(Role::system, Message::fromText(QStringLiteral("second")))};
        // The first system message's text is taken even when it carries an image, and later system
        // messages are ignored.
        QCOMPARE(systemPrompt(two), std::optional<QString>(QStringLiteral("first")));
        // Each payload made gets its own identifier.
        QVERIFY(two[0].identifier != two[1].identifier);

        // The printed message list shows an image as its size only.
        const QByteArray image(5000, 'Q');
        const QString line =
            AIPayload::make(Role::user, Message::fromImage(QStringLiteral("what is this"), image)).debugDescription();
        // The image shows as its byte count and the text as itself.
        QVERIFY(line.contains(QLatin1String("5000 bytes")));
        QVERIFY(line.contains(QLatin1String("what is this")));
        // Neither the raw bytes nor the start of their Base64 form may appear.
        QVERIFY(!line.contains(QLatin1String("QQQQ")));
        QVERIFY(!line.contains(QString::fromLatin1(image.toBase64().left(20))));
    }

    void modelNameOfReference_data()
    {
        QTest::addColumn<QString>("reference");
        QTest::addColumn<QString>("name");
        // The part before the first "::" and one "#vision" suffix are removed.
        QTest::newRow("reference") << QStringLiteral("openai::gpt-4o#vision") << QStringLiteral("gpt-4o");
        QTest::newRow("bare name") << QStringLiteral("llava#vision") << QStringLiteral("llava");
        // Only the first "::" splits, so the rest keeps its separators.
        QTest::newRow("two separators") << QStringLiteral("custom::org::model") << QStringLiteral("org::model");
        // The suffix is removed once, so a doubled suffix keeps one copy.
        QTest::newRow("suffix removed once") << QStringLiteral("p::m#vision#vision") << QStringLiteral("m#vision");
    }

    void modelNameOfReference()
    {
        QFETCH(QString, reference);
        QFETCH(QString, name);
        QCOMPARE(AIInterface::modelNameOfReference(reference), name);
    }

    // The texts are compared verbatim, so any change of wording fails here.
    void interfaceErrorTexts()
    {
        QCOMPARE(AIError(AIInterfaceError::clientInitError).description(),
                 QStringLiteral("The API Please check if the host or API key is missing. is missing."));
        QCOMPARE(AIError(AIInterfaceError::missingModel).description(),
                 QStringLiteral("The request failed to send because a model was not provided."));
        // interfaceError returns the code the error was made with.
        QCOMPARE(AIError(AIInterfaceError::missingModel).interfaceError(), AIInterfaceError::missingModel);
    }
};

// Runs the slots under a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(TestOpenAIClient)
#include "tst_openaiclient.moc"
