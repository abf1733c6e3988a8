// The three chat backends against a loopback HTTP server that speaks each API's wire format and
// cuts its replies into awkward blocks.
#include "loopbackserver.h"
#include "providers/anthropicinterface.h"
#include "providers/ollamainterface.h"
#include "providers/openaiinterface.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QTemporaryFile>
#include <QTest>

#include <memory>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

// Drives the three chat backends against a loopback HTTP server and checks the streaming contract
// they share. Table rows serve canned replies cut into blocks of chosen sizes: event streams for
// two backends and newline-separated JSON for the third. runStream then compares the deltas, the
// final accumulated text and the error kind. Every send goes through sendTo, whose Recorder fails
// the test if any update follows a final one. Other tests inspect the request the server received,
// cancellation, superseding sends, timeouts and status checks, and check that keys and image bytes
// never reach stdout or stderr; ImmediateBackend reports from inside startStream to test the base
// class's bookkeeping without a network.
enum class Backend { openAI, anthropic, ollama };

// Builds the backend for kind against host. The default model list holds one reference with a
// provider prefix. The OpenAI backend gets false as its last argument, which openAIRequest shows
// keeps the version path in the URL.
std::unique_ptr<AIInterface> makeBackend(Backend kind, const QUrl& host, const QString& key = QStringLiteral("sk-key"),
                                         const QStringList& models = {QStringLiteral("p::model-1")})
{
    switch (kind) {
    case Backend::openAI:
        return std::make_unique<OpenAIInterface>(host, key, models, false);
    case Backend::anthropic:
        return std::make_unique<AnthropicInterface>(host, key, models);
    case Backend::ollama:
        return std::make_unique<OllamaInterface>(host, key, models);
    }
    // Reached only for a value outside the three enumerators.
    return nullptr;
}

QByteArray compact(const QJsonObject& object)
{
    // Compact output keeps each object on a single line. Both the data: framing of events and the
    // one-object-per-line framing of ollamaLine need that; indented JSON would spread an event
    // over several lines.
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// One chat-completion chunk event; `content` absent sends a role-only delta.
QByteArray openAIEvent(const std::optional<QString>& content, const QString& finishReason = QString())
{
    // The delta gets either content or a role, never both; the unicode row builds a chunk with
    // both by editing the bytes afterwards.
    QJsonObject delta;
    if (content)
        delta.insert(QLatin1String("content"), *content);
    else
        delta.insert(QLatin1String("role"), QLatin1String("assistant"));
    // A single choice at index 0, the shape every chunk produced here takes.
    QJsonObject choice{{QLatin1String("index"), 0}, {QLatin1String("delta"), delta}};
    // An empty finishReason becomes JSON null, marking a chunk that does not end the answer; any
    // other string is sent as is and must end it.
    choice.insert(QLatin1String("finish_reason"), finishReason.isEmpty() ? QJsonValue() : QJsonValue(finishReason));
    const QJsonObject chunk{{QLatin1String("id"), QLatin1String("chatcmpl-1")},
                            {QLatin1String("object"), QLatin1String("chat.completion.chunk")},
                            {QLatin1String("created"), 1700000000},
                            {QLatin1String("model"), QLatin1String("gpt-test")},
                            {QLatin1String("choices"), QJsonArray{choice}}};
    // Each event is a single data: line closed by a blank line, the separator the parser has to
    // find even when blocks split it.
    return "data: " + compact(chunk) + "\n\n";
}

QByteArray anthropicEvent(const QByteArray& type, const QJsonObject& data)
{
    // A named event: the event: line comes before the data: line, and callers pass the same type
    // on the line and inside the data.
    return "event: " + type + "\ndata: " + compact(data) + "\n\n";
}

QByteArray anthropicText(const QString& text)
{
    // A text delta for content block 0; its text is expected to appear both as the update's delta
    // and in the accumulated answer.
    return anthropicEvent("content_block_delta",
                          {{QLatin1String("type"), QLatin1String("content_block_delta")},
                           {QLatin1String("index"), 0},
                           {QLatin1String("delta"), QJsonObject{{QLatin1String("type"), QLatin1String("text_delta")},
                                                                {QLatin1String("text"), text}}}});
}

QByteArray anthropicPlain(const char* type)
{
    // An event whose body holds only its type, used for ping and message_stop; the anthropic rows
    // show each such event still yields an update with an empty delta.
    return anthropicEvent(type, {{QLatin1String("type"), QLatin1String(type)}});
}

QByteArray ollamaLine(const QString& content, bool done = false)
{
    // One JSON object per line, closed by a line feed; done true marks the last object, which must
    // end the answer without waiting for the server to close.
    return compact({{QLatin1String("model"), QLatin1String("llama3")},
                    {QLatin1String("created_at"), QLatin1String("2024-05-01T10:00:00Z")},
                    {QLatin1String("message"), QJsonObject{{QLatin1String("role"), QLatin1String("assistant")},
                                                           {QLatin1String("content"), content}}},
                    {QLatin1String("done"), done}}) +
           "\n";
}

// Collects the updates of one send and checks the contract on the way.
struct Recorder
{
    // Every update in arrival order, the final one included.
    QList<AIStreamUpdate> updates;
    // Number of updates with finished set; the callback in sendTo fails the test on any update
    // that arrives once this is above zero.
    int finals = 0;

    [[nodiscard]] bool finished() const { return finals > 0; }
    // Collects only updates that carry a delta. The final update is therefore left out, since
    // runStream requires it to have none. An update whose delta is an empty string still adds an
    // entry.
    [[nodiscard]] QStringList deltas() const
    {
        QStringList list;
        for (const AIStreamUpdate& update : updates) {
            if (update.delta)
                list.append(*update.delta);
        }
        return list;
    }
    // Precondition: at least one update arrived; callers wait for finished() first.
    [[nodiscard]] const AIStreamUpdate& last() const { return updates.last(); }
};

// Sends through backend and returns the recorder, or nullptr when send reports failure. The
// recorder is shared so the callback, which may run long after this returns, keeps it alive. When
// id is given, the send id is written through it whether or not the send succeeded.
std::shared_ptr<Recorder> sendTo(AIInterface& backend, QObject* receiver, const QList<AIPayload>& payloads,
                                 const AIQueryConfiguration& configuration, std::optional<quint64>* id = nullptr)
{
    auto recorder = std::make_shared<Recorder>();
    // QFAIL inside the callback records the failure and returns from the callback only, so the
    // late update is not appended.
    const AISendResult result = backend.send(payloads, configuration, receiver, [recorder](const AIStreamUpdate& u) {
        if (recorder->finals > 0)
            QFAIL("an update arrived after the final one");
        if (u.finished)
            ++recorder->finals;
        recorder->updates.append(u);
    });
    if (id)
        *id = result.sendId;
    // A failed send leaves no recorder; callers that need one check it with QVERIFY.
    return result ? recorder : nullptr;
}

QList<AIPayload> hello()
{
    // The smallest conversation: one user message, used by most tests.
    return {AIPayload::make(AIPayload::Role::user, AIPayload::Message::fromText(QStringLiteral("Hello")))};
}

// Field order is model, token limit, temperature, as openAIRequestWithTokenLimit shows: no token
// limit here and temperature 0.5.
const AIQueryConfiguration defaultConfiguration{QStringLiteral("model-1"), std::nullopt, 0.5};

QJsonObject requestJson(const LoopbackServer::Request& request)
{
    // A body that is not a JSON object parses to an empty object, so later value() checks fail
    // instead of crashing.
    return QJsonDocument::fromJson(request.body).object();
}

// A backend that answers at once, from inside send(), to check the contract's bookkeeping.
class ImmediateBackend : public AIInterface
{
public:
    // Constructed with no models and no parent; no network is involved, since startStream reports
    // directly.
    ImmediateBackend() : AIInterface({}, EmptyAnswer::emptyText, 1s, nullptr) {}
    // When set, startStream reports "a" and then fails, so contractBookkeeping can check that a
    // failed send delivers nothing, not even the text reported before the failure.
    bool failNext = false;
    // Counts abortStream calls, so the test can see that cancel() aborts exactly once.
    int aborted = 0;

protected:
    // Reports text synchronously from inside send(); the contract says these reach the callback
    // only once the event loop runs.
    std::optional<AIError> startStream(quint64 sendId, const QList<AIPayload>&, const AIQueryConfiguration&) override
    {
        reportText(sendId, QStringLiteral("a"));
        // The failure comes after one report, so the send has already produced text when it fails.
        if (failNext)
            return AIError(AIInterfaceError::clientInitError);
        reportText(sendId, QStringLiteral("b"));
        return std::nullopt;
    }
    // Only counts; there is no transfer to stop.
    void abortStream(quint64) override { ++aborted; }

public:
    // Public wrappers around the protected report methods, so the test can end or fail a send
    // after its final update and check that those reports are dropped.
    void end(quint64 id) { reportEnd(id); }
    // A network error with description "reset", checked against the final update's description.
    void fail(quint64 id) { reportFailure(id, AIError(AIError::Kind::network, QStringLiteral("reset"))); }
};

} // namespace

// QTest::addColumn and QFETCH need these types registered with the meta-type system; the data
// tables do not compile without them.
Q_DECLARE_METATYPE(LoopbackServer::Ending)
Q_DECLARE_METATYPE(Backend)
Q_DECLARE_METATYPE(std::optional<QString>)

class TestBackends : public QObject
{
    Q_OBJECT

    static constexpr int noError = -1;

    // The reply is served to each backend kind and must yield these updates.
    static void addStreamColumns()
    {
        // HTTP status the loopback server answers with.
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("contentType");
        // The body as the server writes it, block by block; block boundaries are where the parser
        // is tested.
        QTest::addColumn<QList<QByteArray>>("blocks");
        // How the server ends the reply; hang keeps the connection open, so a row using it passes
        // only if the backend ends the answer from the data itself.
        QTest::addColumn<LoopbackServer::Ending>("ending");
        // Expected deltas of the non-final updates, in order.
        QTest::addColumn<QStringList>("deltas");
        // Final accumulated text; none means no text at all, which the rows tell apart from an
        // empty string.
        QTest::addColumn<std::optional<QString>>("accumulated");
        // noError (-1), or an AIError::Kind cast to int.
        QTest::addColumn<int>("errorKind");
        QTest::addColumn<QString>("errorText"); // a part of the error's description
    }

    // Runs one row: serves the reply once, sends hello with the default configuration, waits for
    // the final update and checks it against the row.
    void runStream(Backend kind)
    {
        QFETCH(int, status);
        QFETCH(QByteArray, contentType);
        QFETCH(QList<QByteArray>, blocks);
        QFETCH(LoopbackServer::Ending, ending);
        QFETCH(QStringList, deltas);
        QFETCH(std::optional<QString>, accumulated);
        QFETCH(int, errorKind);
        QFETCH(QString, errorText);

        LoopbackServer server;
        server.enqueue({status, contentType, blocks, ending, 2});
        auto backend = makeBackend(kind, server.url());
        QObject receiver;
        // The receiver lives until the test returns, so callbacks are not cut off by its
        // destruction.
        auto recorder = sendTo(*backend, &receiver, hello(), defaultConfiguration);
        QVERIFY(recorder);
        // The long limit allows for rows cut into one-byte blocks, which have hundreds of blocks
        // to serve.
        QTRY_VERIFY_WITH_TIMEOUT(recorder->finished(), 30000);

        QCOMPARE(recorder->deltas(), deltas);
        const AIStreamUpdate& last = recorder->last();
        // The final update carries no delta; its text appears only in accumulated.
        QVERIFY(!last.delta);
        QCOMPARE(last.accumulated, accumulated);
        if (errorKind == noError) {
            // On failure QVERIFY2 prints the description of the error that was not expected.
            QVERIFY2(!last.error, last.error ? qPrintable(last.error->description()) : "");
        } else {
            QVERIFY(last.error);
            QCOMPARE(static_cast<int>(last.error->kind()), errorKind);
            // errorText is matched as a substring; the empty string used by rows that do not care
            // matches any description.
            QVERIFY2(last.error->description().contains(errorText), qPrintable(last.error->description()));
        }
        // The backend must stop counting itself as streaming once the final update is out.
        QVERIFY(!backend->isStreaming());
        // Nothing follows the final update, not even once the connection is gone.
        QTest::qWait(20);
        QCOMPARE(recorder->finals, 1);
    }

private Q_SLOTS:
    // Rows for the OpenAI backend: SSE chunks split every way, keep-alive comments, foreign chunk
    // shapes and error replies.
    void openAIStream_data()
    {
        addStreamColumns();
        const auto complete = LoopbackServer::Ending::complete;
        const auto none = std::optional<QString>();
        // text() decodes its argument as UTF-8, so a row can give the expected answer as bytes.
        const auto text = [](const char* t) { return std::optional<QString>(QString::fromUtf8(t)); };
        const QByteArray done = "data: [DONE]\n\n";
        const QByteArray event = "text/event-stream";
        // Error kinds as ints, the form the errorKind column holds.
        const int server = static_cast<int>(AIError::Kind::server);
        const int http = static_cast<int>(AIError::Kind::http);

        const QByteArray two = openAIEvent(QStringLiteral("Hel")) + openAIEvent(QStringLiteral("lo"));
        // Two events in one block: the parser must split within a block, not treat each block as
        // one event.
        QTest::newRow("two events in one block")
            << 200 << event << QList<QByteArray>{two, done} << complete
            << QStringList{QStringLiteral("Hel"), QStringLiteral("lo")} << text("Hello") << noError << QString();

        // openAIEvent(QString()) sends an empty content, and the replace puts a role before it.
        // The first chunk therefore carries both, and unlike the role-only chunk it yields an
        // update with an empty delta.
        const QByteArray unicode =
            openAIEvent(QString()).replace("\"content\":\"\"", "\"role\":\"assistant\",\"content\":\"\"") +
            openAIEvent(QStringLiteral("caf\u00e9 \U0001F600")) +
            openAIEvent(QStringLiteral("!"), QStringLiteral("stop")) + done;
        // One-byte blocks split the two-byte é and the four-byte emoji, so decoding has to wait
        // for whole characters; the expected answer spells the same text as UTF-8 bytes.
        QTest::newRow("one byte at a time, characters split")
            << 200 << event << LoopbackServer::cut(unicode, 1) << complete
            << QStringList{QString(), QStringLiteral("caf\u00e9 \U0001F600"), QStringLiteral("!")}
            << text("caf\xC3\xA9 \xF0\x9F\x98\x80!") << noError << QString();

        const QByteArray split = openAIEvent(QStringLiteral("abc")) + openAIEvent(QStringLiteral("def"));
        // Blocks end 10 bytes into the first event and 3 bytes before the end of the second. That
        // splits the first data line and leaves the tail of the last event to a block of its own.
        QTest::newRow("event split mid-line")
            << 200 << event << LoopbackServer::cutAt(split, {10, static_cast<int>(split.size()) - 3}) << complete
            << QStringList{QStringLiteral("abc"), QStringLiteral("def")} << text("abcdef") << noError << QString();

        // Lines starting with a colon are SSE comments and carry no data; the parser must skip
        // them between events.
        QByteArray keepAlive = ": OPENROUTER PROCESSING\n\n" + openAIEvent(QStringLiteral("a"));
        QByteArray inner = openAIEvent(QStringLiteral("b"));
        // indexOf finds the line feed ending the data line, so the comment line lands after it and
        // before the blank line: a comment inside an event.
        inner.insert(inner.indexOf('\n'), "\n: OPENROUTER PROCESSING");
        keepAlive += inner + ": OPENROUTER PROCESSING\n\n" + done;
        // 17-byte blocks also split the comment lines themselves.
        QTest::newRow("keep-alive between and inside events")
            << 200 << event << LoopbackServer::cut(keepAlive, 17) << complete
            << QStringList{QStringLiteral("a"), QStringLiteral("b")} << text("ab") << noError << QString();

        // A chunk with only a role adds no update, so the first delta is "x".
        QTest::newRow("role-only chunk gives no update")
            << 200 << event << QList<QByteArray>{openAIEvent(std::nullopt) + openAIEvent(QStringLiteral("x")) + done}
            << complete << QStringList{QStringLiteral("x")} << text("x") << noError << QString();

        // With no content in any chunk, the answer ends with none and no error. Unlike the "only
        // [DONE]" row, a reply with chunks but no text is not a noAnswer error.
        QTest::newRow("no content at all ends without text")
            << 200 << event
            << QList<QByteArray>{openAIEvent(std::nullopt), openAIEvent(std::nullopt, QStringLiteral("stop")), done}
            << complete << QStringList{} << none << noError << QString();

        // No [DONE] and the connection hangs, so only the "stop" finish reason can end the answer
        // before the test times out.
        QTest::newRow("finish reason ends without waiting for the close")
            << 200 << event
            << QList<QByteArray>{openAIEvent(QStringLiteral("a")) +
                                 openAIEvent(QStringLiteral("b"), QStringLiteral("stop"))}
            << LoopbackServer::Ending::hang << QStringList{QStringLiteral("a"), QStringLiteral("b")} << text("ab")
            << noError << QString();

        // The connection hangs after [DONE], so the terminator alone must end the answer.
        QTest::newRow("[DONE] ends without waiting for the close")
            << 200 << event << QList<QByteArray>{openAIEvent(QStringLiteral("a")), done} << LoopbackServer::Ending::hang
            << QStringList{QStringLiteral("a")} << text("a") << noError << QString();

        // Servers that leave out "id", "object" and "created", end with a usage event without
        // choices and name their own finish reasons.
        const QByteArray sparse =
            "data: {\"choices\":[{\"delta\":{\"content\":\"Hi\"}}]}\n\n"
            "data: {\"model\":\"m\",\"choices\":[{\"index\":0,\"delta\":{\"content\":\" there\"}}]}"
            "\n\n"
            "data: {\"choices\":[],\"usage\":{\"prompt_tokens\":5,\"completion_tokens\":2}}\n\n";
        // Chunks without id, object or created still count, and a trailing usage event with an
        // empty choices array neither adds text nor fails the answer.
        QTest::newRow("chunks of other compatible servers")
            << 200 << event << QList<QByteArray>{sparse, done} << LoopbackServer::Ending::hang
            << QStringList{QStringLiteral("Hi"), QStringLiteral(" there")} << text("Hi there") << noError << QString();
        // A finish reason outside the usual set still ends the answer, as the hanging connection
        // proves.
        QTest::newRow("a new finish reason ends the answer")
            << 200 << event
            << QList<
                   QByteArray>{"data: {\"choices\":[{\"delta\":{\"content\":\"ok\"},\"finish_reason\":\"eos_token\"}]}"
                               "\n\n"}
            << LoopbackServer::Ending::hang << QStringList{QStringLiteral("ok")} << text("ok") << noError << QString();
        // An event whose object is "error" carries its message at top level; it maps to the server
        // kind with that message.
        QTest::newRow("object error event")
            << 200 << event
            << QList<QByteArray>{"data: {\"object\":\"error\",\"message\":\"The model `x` does not exist.\","
                                 "\"type\":\"NotFoundError\",\"param\":null,\"code\":404}\n\n"}
            << complete << QStringList{} << none << server << QStringLiteral("The model `x` does not exist.");

        const QByteArray errorEvent =
            "data: {\"error\":{\"message\":\"Rate limit reached\",\"type\":\"requests\"}}\n\n";
        // The error ends the answer with the text received before it; the chunk after the error,
        // "lost", never appears.
        QTest::newRow("error event after text keeps the text")
            << 200 << event
            << QList<QByteArray>{openAIEvent(QStringLiteral("par")), errorEvent, openAIEvent(QStringLiteral("lost"))}
            << complete << QStringList{QStringLiteral("par")} << text("par") << server
            << QStringLiteral("Rate limit reached");

        // A JSON error body in 9-byte blocks must be gathered whole before its message is read; it
        // maps to the server kind, not http.
        QTest::newRow("JSON error body with 401")
            << 401 << QByteArray("application/json")
            << LoopbackServer::cut(
                   "{\"error\":{\"message\":\"Incorrect API key provided\",\"type\":\"invalid_request_error\","
                   "\"param\":null,\"code\":\"invalid_api_key\"}}",
                   9)
            << complete << QStringList{} << none << server << QStringLiteral("Incorrect API key provided");

        // A body that is not JSON gives the http kind, and its description joins the status and
        // the body text.
        QTest::newRow("plain text 401") << 401 << QByteArray("text/plain") << QList<QByteArray>{"Unauthorized"}
                                        << complete << QStringList{} << none << http
                                        << QStringLiteral("HTTP 401: Unauthorized");

        // The expected text lies within the first block, so the row does not fix how much of the
        // body the description keeps.
        QTest::newRow("HTML 502") << 502 << QByteArray("text/html")
                                  << QList<QByteArray>{"<html><head><title>502 Bad Gateway</title></head>",
                                                       "<body>nginx</body></html>"}
                                  << complete << QStringList{} << none << http
                                  << QStringLiteral("HTTP 502: <html><head><title>502 Bad Gateway");

        // Status 200 with a page that is not an event stream is no answer, and the page text shows
        // up in the description.
        QTest::newRow("HTML page with 200 is no answer")
            << 200 << QByteArray("text/html") << QList<QByteArray>{"<html><body>Welcome</body></html>"} << complete
            << QStringList{} << none << static_cast<int>(AIError::Kind::noAnswer) << QStringLiteral("Welcome");

        // A JSON error object is an error even with status 200.
        QTest::newRow("bare JSON error with 200")
            << 200 << QByteArray("application/json")
            << QList<QByteArray>{"{\"error\":{\"message\":\"Model not found\",\"type\":\"x\"}}"} << complete
            << QStringList{} << none << server << QStringLiteral("Model not found");

        // The terminator with no chunk before it is no answer, unlike the row where chunks arrive
        // but hold no text.
        QTest::newRow("only [DONE] is no answer")
            << 200 << event << QList<QByteArray>{done} << complete << QStringList{} << none
            << static_cast<int>(AIError::Kind::noAnswer) << QString();

        // A dropped connection is a network error, but the text received before it stays in
        // accumulated.
        QTest::newRow("dropped connection after text")
            << 200 << event << QList<QByteArray>{openAIEvent(QStringLiteral("a")), openAIEvent(QStringLiteral("b"))}
            << LoopbackServer::Ending::drop << QStringList{QStringLiteral("a"), QStringLiteral("b")} << text("ab")
            << static_cast<int>(AIError::Kind::network) << QString();

        // The lone byte inside the id is not valid UTF-8, so the row expects unknownContent rather
        // than a parse error.
        QTest::newRow("bytes that are not UTF-8")
            << 200 << event << QList<QByteArray>{"data: {\"id\":\"caf\xE9\"}\n\n"} << complete << QStringList{} << none
            << static_cast<int>(AIError::Kind::unknownContent) << QString();

        // Valid JSON that is neither a chunk nor an error fails as undecodable, keeps the earlier
        // text and names the offending content.
        QTest::newRow("event that is neither chunk nor error")
            << 200 << event << QList<QByteArray>{openAIEvent(QStringLiteral("a")) + "data: {\"unexpected\":true}\n\n"}
            << complete << QStringList{QStringLiteral("a")} << text("a") << static_cast<int>(AIError::Kind::undecodable)
            << QStringLiteral("unexpected");
    }

    void openAIStream() { runStream(Backend::openAI); }

    // Rows for the Anthropic backend: its named events, split into pieces, plus error replies.
    void anthropicStream_data()
    {
        addStreamColumns();
        const auto complete = LoopbackServer::Ending::complete;
        const auto none = std::optional<QString>();
        const QByteArray event = "text/event-stream";
        // The opening event, with an empty content list.
        const QByteArray start =
            anthropicEvent("message_start",
                           {{QLatin1String("type"), QLatin1String("message_start")},
                            {QLatin1String("message"), QJsonObject{{QLatin1String("id"), QLatin1String("msg_1")},
                                                                   {QLatin1String("role"), QLatin1String("assistant")},
                                                                   {QLatin1String("content"), QJsonArray()}}}});
        // The stop reason comes in message_delta, followed by message_stop; together they close a
        // full answer.
        const QByteArray stop =
            anthropicEvent(
                "message_delta",
                {{QLatin1String("type"), QLatin1String("message_delta")},
                 {QLatin1String("delta"), QJsonObject{{QLatin1String("stop_reason"), QLatin1String("end_turn")}}}}) +
            anthropicPlain("message_stop");

        // The start event and message_stop each yield an update with an empty delta, so empty
        // strings surround "Hi" in the expected deltas.
        QTest::newRow("start, text, stop")
            << 200 << event
            << QList<QByteArray>{start, anthropicText(QStringLiteral("Hi")), anthropicPlain("message_stop")} << complete
            << QStringList{QString(), QStringLiteral("Hi"), QString()} << std::optional<QString>(QStringLiteral("Hi"))
            << noError << QString();

        // Six events: start, ping, two text deltas, message_delta and message_stop, each giving
        // one expected delta.
        const QByteArray full = start + anthropicPlain("ping") + anthropicText(QStringLiteral("Bonjour ")) +
                                anthropicText(QStringLiteral("\u00e0 vous")) + stop;
        // One-byte blocks split the two-byte à and every event line.
        QTest::newRow("every event a piece, one byte at a time")
            << 200 << event << LoopbackServer::cut(full, 1) << complete
            << QStringList{QString(), QString(), QStringLiteral("Bonjour "), QStringLiteral("\u00e0 vous"),
                           QString(), QString()}
            << std::optional<QString>(QStringLiteral("Bonjour \u00e0 vous")) << noError << QString();

        // message_stop alone ends the answer while the connection hangs.
        QTest::newRow("message_stop ends without waiting for the close")
            << 200 << event
            << QList<QByteArray>{start, anthropicText(QStringLiteral("Hi")), anthropicPlain("message_stop")}
            << LoopbackServer::Ending::hang << QStringList{QString(), QStringLiteral("Hi"), QString()}
            << std::optional<QString>(QStringLiteral("Hi")) << noError << QString();

        // With no text, this backend ends with an empty string rather than none, which differs
        // from the OpenAI row with no content.
        QTest::newRow("no text ends with the empty text")
            << 200 << event << QList<QByteArray>{start + anthropicPlain("message_stop")} << complete
            << QStringList{QString(), QString()} << std::optional<QString>(QString()) << noError << QString();

        const QByteArray overloaded =
            "event: error\ndata: "
            "{\"type\":\"error\",\"error\":{\"type\":\"overloaded_error\",\"message\":\"Overloaded\"}}\n\n";
        // An error event after text keeps "So" and reports the overloaded message as a server
        // error.
        QTest::newRow("error event after text")
            << 200 << event << QList<QByteArray>{start + anthropicText(QStringLiteral("So")), overloaded} << complete
            << QStringList{QString(), QStringLiteral("So")} << std::optional<QString>(QStringLiteral("So"))
            << static_cast<int>(AIError::Kind::server) << QStringLiteral("Overloaded");

        // A JSON error body with status 400 maps to the server kind with the inner error's
        // message.
        QTest::newRow("JSON error body with 400")
            << 400 << QByteArray("application/json")
            << QList<QByteArray>{"{\"type\":\"error\",\"error\":{\"type\":\"invalid_request_error\",\"message\":\"max_"
                                 "tokens: too large\"}}"}
            << complete << QStringList{} << none << static_cast<int>(AIError::Kind::server)
            << QStringLiteral("max_tokens: too large");

        // A non-JSON error page gives the http kind; only the status is matched.
        QTest::newRow("HTML 502") << 502 << QByteArray("text/html") << QList<QByteArray>{"<html>Bad Gateway</html>"}
                                  << complete << QStringList{} << none << static_cast<int>(AIError::Kind::http)
                                  << QStringLiteral("HTTP 502");

        // The connection drops after one text delta; "Hal" is kept and the error is network.
        QTest::newRow("dropped connection after text")
            << 200 << event << QList<QByteArray>{start + anthropicText(QStringLiteral("Hal"))}
            << LoopbackServer::Ending::drop << QStringList{QString(), QStringLiteral("Hal")}
            << std::optional<QString>(QStringLiteral("Hal")) << static_cast<int>(AIError::Kind::network) << QString();
    }

    void anthropicStream() { runStream(Backend::anthropic); }

    // Rows for the Ollama backend, whose reply is one JSON object per line.
    void ollamaStream_data()
    {
        addStreamColumns();
        const auto complete = LoopbackServer::Ending::complete;
        const auto none = std::optional<QString>();
        const QByteArray ndjson = "application/x-ndjson";
        // ü and ß are two bytes each in UTF-8; the closing done line has empty content.
        const QByteArray lines = ollamaLine(QStringLiteral("Gr\u00fc")) + ollamaLine(QStringLiteral("\u00df dich")) +
                                 ollamaLine(QString(), true);

        // Three-byte blocks split both lines and characters; the done line yields one last empty
        // delta.
        QTest::newRow("lines cut mid-line and mid-character")
            << 200 << ndjson << LoopbackServer::cut(lines, 3) << complete
            << QStringList{QStringLiteral("Gr\u00fc"), QStringLiteral("\u00df dich"), QString()}
            << std::optional<QString>(QStringLiteral("Gr\u00fc\u00df dich")) << noError << QString();

        // chopped(1) removes the last line feed, so the final object ends only when the connection
        // closes and must still be parsed.
        QTest::newRow("last line without line feed")
            << 200 << ndjson
            << QList<QByteArray>{ollamaLine(QStringLiteral("a")) + ollamaLine(QStringLiteral("b"), true).chopped(1)}
            << complete << QStringList{QStringLiteral("a"), QStringLiteral("b")}
            << std::optional<QString>(QStringLiteral("ab")) << noError << QString();

        // done true ends the answer while the connection hangs.
        QTest::newRow("done ends without waiting for the close")
            << 200 << ndjson
            << QList<QByteArray>{ollamaLine(QStringLiteral("a")), ollamaLine(QStringLiteral("b"), true)}
            << LoopbackServer::Ending::hang << QStringList{QStringLiteral("a"), QStringLiteral("b")}
            << std::optional<QString>(QStringLiteral("ab")) << noError << QString();

        // An object with an error string after text keeps "a" and reports a server error with that
        // string.
        QTest::newRow("error line after text")
            << 200 << ndjson << QList<QByteArray>{ollamaLine(QStringLiteral("a")), "{\"error\":\"out of memory\"}\n"}
            << complete << QStringList{QStringLiteral("a")} << std::optional<QString>(QStringLiteral("a"))
            << static_cast<int>(AIError::Kind::server) << QStringLiteral("out of memory");

        // Here the error is a plain string rather than an object; only its end is matched, which
        // leaves the escaped quotes out of the check.
        QTest::newRow("unknown model")
            << 404 << QByteArray("application/json")
            << QList<QByteArray>{"{\"error\":\"model \\\"llama9\\\" not found, try pulling it first\"}"} << complete
            << QStringList{} << none << static_cast<int>(AIError::Kind::server)
            << QStringLiteral("not found, try pulling it first");

        // No blocks at all: the reply is empty and counts as no answer.
        QTest::newRow("empty reply") << 200 << ndjson << QList<QByteArray>{} << complete << QStringList{} << none
                                     << static_cast<int>(AIError::Kind::noAnswer) << QString();
    }

    void ollamaStream() { runStream(Backend::ollama); }

    // Each row gives a base path, the removeVersionPath flag and the request path the server must
    // see.
    void openAIRequest_data()
    {
        QTest::addColumn<QString>("base");
        QTest::addColumn<bool>("removeVersionPath");
        QTest::addColumn<QByteArray>("path");
        // An empty base puts the version path straight under the root.
        QTest::newRow("version path") << QString() << false << QByteArray("/v1/chat/completions");
        // The trailing slash of the base must not give a double slash before the version path.
        QTest::newRow("base path with trailing slash")
            << QStringLiteral("/api/") << false << QByteArray("/api/v1/chat/completions");
        // With removeVersionPath true, the version segment is left out of the request path.
        QTest::newRow("no version path") << QString() << true << QByteArray("/chat/completions");
    }

    // Checks the single request the OpenAI backend sends: method, path, headers and the JSON body
    // built from a four-message conversation with an image.
    void openAIRequest()
    {
        QFETCH(QString, base);
        QFETCH(bool, removeVersionPath);
        QFETCH(QByteArray, path);

        LoopbackServer server;
        // The reply holds text but no finish reason or terminator; the answer ends when the
        // connection closes.
        server.enqueue(
            {200, "text/event-stream", {openAIEvent(QStringLiteral("ok"))}, LoopbackServer::Ending::complete, 2});
        // The model reference carries a provider prefix while the configuration below names the
        // bare model, and the body must use the bare name.
        OpenAIInterface backend(server.url(base), QString(), {QStringLiteral("openai::gpt-4o")}, removeVersionPath);
        using Role = AIPayload::Role;
        using Message = AIPayload::Message;
        // Raw image bytes; the body must carry them as base64.
        const QByteArray png("\x89PNG\r\n\x1a\n-image-bytes");
        // System, user, assistant and an image message, so each role and both content forms reach
        // the body.
        const QList<AIPayload> payloads{AIPayload::make(Role::system, Message::fromText(QStringLiteral("Be brief"))),
                                        AIPayload::make(Role::user, Message::fromText(QStringLiteral("Q1"))),
                                        AIPayload::make(Role::assistant, Message::fromText(QStringLiteral("A1"))),
                                        AIPayload::make(Role::user, Message::fromImage(QStringLiteral("Q2"), png))};
        QObject receiver;
        auto recorder = sendTo(backend, &receiver, payloads, {QStringLiteral("gpt-4o"), std::nullopt, 0.25});
        QVERIFY(recorder);
        QTRY_VERIFY(recorder->finished());

        QCOMPARE(server.requests().size(), 1);
        const LoopbackServer::Request& request = server.requests().first();
        QCOMPARE(request.method, QByteArray("POST"));
        QCOMPARE(request.path, path);
        // An empty key still sends the bearer scheme; the trailing blank is lost in transit.
        QCOMPARE(request.headers.value("authorization"), QByteArray("Bearer"));
        // No organization header is sent when none is configured.
        QVERIFY(!request.headers.contains("openai-organization"));
        QCOMPARE(request.headers.value("content-type"), QByteArray("application/json"));

        const QJsonObject body = requestJson(request);
        QCOMPARE(body.value(QLatin1String("model")).toString(), QStringLiteral("gpt-4o"));
        QCOMPARE(body.value(QLatin1String("n")).toInt(), 1);
        QCOMPARE(body.value(QLatin1String("stream")).toBool(), true);
        // Temperature comes from the configuration's third field.
        QCOMPARE(body.value(QLatin1String("temperature")).toDouble(), 0.25);
        // With no token limit in the configuration, the key is left out rather than sent as zero
        // or null.
        QVERIFY(!body.contains(QLatin1String("max_tokens")));
        const QJsonArray messages = body.value(QLatin1String("messages")).toArray();
        QCOMPARE(messages.size(), 4);
        // The system message stays in the messages array with plain string content.
        QCOMPARE(messages[0].toObject(), (QJsonObject{{QLatin1String("role"), QLatin1String("system")},
                                                      {QLatin1String("content"), QLatin1String("Be brief")}}));
        QCOMPARE(messages[2].toObject().value(QLatin1String("role")).toString(), QStringLiteral("assistant"));
        // A message with an image turns its content into an array: the text part first, then the
        // image part.
        const QJsonArray parts = messages[3].toObject().value(QLatin1String("content")).toArray();
        QCOMPARE(parts.size(), 2);
        QCOMPARE(parts[0].toObject().value(QLatin1String("text")).toString(), QStringLiteral("Q2"));
        const QJsonObject imageUrl = parts[1].toObject().value(QLatin1String("image_url")).toObject();
        // The image goes as a base64 data URL, and its detail level is checked next.
        QCOMPARE(imageUrl.value(QLatin1String("url")).toString(),
                 QStringLiteral("data:image/jpeg;base64,") + QString::fromLatin1(png.toBase64()));
        QCOMPARE(imageUrl.value(QLatin1String("detail")).toString(), QStringLiteral("auto"));
    }

    // With a key and a token limit: the key follows the bearer scheme, and the configuration's 256
    // becomes max_tokens.
    void openAIRequestWithTokenLimit()
    {
        LoopbackServer server;
        server.enqueue(
            {200, "text/event-stream", {openAIEvent(QStringLiteral("ok"))}, LoopbackServer::Ending::complete, 2});
        // An empty model list does not stop a send, since the configuration names the model.
        OpenAIInterface backend(server.url(), QStringLiteral("sk-abc"), {}, false);
        QObject receiver;
        auto recorder = sendTo(backend, &receiver, hello(), {QStringLiteral("m"), 256, 1.0});
        QTRY_VERIFY(recorder->finished());
        QCOMPARE(server.requests().first().headers.value("authorization"), QByteArray("Bearer sk-abc"));
        QCOMPARE(requestJson(server.requests().first()).value(QLatin1String("max_tokens")).toInt(), 256);
    }

    // Checks the single request the Anthropic backend sends: gateway path, key headers and the
    // body built from a conversation with two system messages and an image.
    void anthropicRequest()
    {
        LoopbackServer server;
        server.enqueue(
            {200, "text/event-stream", {anthropicText(QStringLiteral("ok"))}, LoopbackServer::Ending::complete, 2});
        // A gateway in front of the API: its host and path are honoured.
        AnthropicInterface backend(server.url(QStringLiteral("/gateway/")), QStringLiteral("sk-ant"), {});
        using Role = AIPayload::Role;
        using Message = AIPayload::Message;
        // Raw image bytes for the base64 source block.
        const QByteArray png("\x89PNG-bytes");
        // Two system messages around a user image message, then an assistant reply, to show which
        // system text is kept.
        const QList<AIPayload> payloads{AIPayload::make(Role::system, Message::fromText(QStringLiteral("First rule"))),
                                        AIPayload::make(Role::user, Message::fromImage(QStringLiteral("Look"), png)),
                                        AIPayload::make(Role::system, Message::fromText(QStringLiteral("Second rule"))),
                                        AIPayload::make(Role::assistant, Message::fromText(QStringLiteral("Seen")))};
        QObject receiver;
        auto recorder = sendTo(backend, &receiver, payloads, {QStringLiteral("claude-3-haiku"), 100, 0.9});
        QTRY_VERIFY(recorder->finished());

        const LoopbackServer::Request& request = server.requests().first();
        // The gateway base path comes before v1/messages.
        QCOMPARE(request.path, QByteArray("/gateway/v1/messages"));
        // The key goes in x-api-key with a fixed version header, and no authorization header at
        // all.
        QCOMPARE(request.headers.value("x-api-key"), QByteArray("sk-ant"));
        QCOMPARE(request.headers.value("anthropic-version"), QByteArray("2023-06-01"));
        QVERIFY(!request.headers.contains("authorization"));

        const QJsonObject body = requestJson(request);
        QCOMPARE(body.value(QLatin1String("model")).toString(), QStringLiteral("claude-3-haiku"));
        // The body carries 4096 tokens and no temperature, while the configuration holds 100 and
        // 0.9.
        QCOMPARE(body.value(QLatin1String("max_tokens")).toInt(), 4096);
        QVERIFY(!body.contains(QLatin1String("temperature")));
        // Only the first system message becomes the system field; the second appears neither there
        // nor in messages.
        QCOMPARE(body.value(QLatin1String("system")).toString(), QStringLiteral("First rule"));
        QCOMPARE(body.value(QLatin1String("stream")).toBool(), true);
        const QJsonArray messages = body.value(QLatin1String("messages")).toArray();
        // Only the user and assistant messages remain in messages.
        QCOMPARE(messages.size(), 2);
        // In the image message the image block comes before the text block, although fromImage
        // takes the text first.
        const QJsonArray blocks = messages[0].toObject().value(QLatin1String("content")).toArray();
        QCOMPARE(blocks.size(), 2);
        const QJsonObject source = blocks[0].toObject().value(QLatin1String("source")).toObject();
        QCOMPARE(source.value(QLatin1String("type")).toString(), QStringLiteral("base64"));
        QCOMPARE(source.value(QLatin1String("media_type")).toString(), QStringLiteral("image/png"));
        QCOMPARE(source.value(QLatin1String("data")).toString(), QString::fromLatin1(png.toBase64()));
        QCOMPARE(blocks[1].toObject().value(QLatin1String("text")).toString(), QStringLiteral("Look"));
        // A text-only message keeps plain string content.
        QCOMPARE(messages[1].toObject(), (QJsonObject{{QLatin1String("role"), QLatin1String("assistant")},
                                                      {QLatin1String("content"), QLatin1String("Seen")}}));
    }

    // Checks the single request the Ollama backend sends: root path, no key anywhere, and images
    // in a separate array.
    void ollamaRequest()
    {
        LoopbackServer server;
        server.enqueue({200,
                        "application/x-ndjson",
                        {ollamaLine(QStringLiteral("ok"), true)},
                        LoopbackServer::Ending::complete,
                        2});
        // A key is given but must appear neither in the headers nor in the body.
        OllamaInterface backend(server.url(QStringLiteral("/")), QStringLiteral("never-sent"), {});
        using Role = AIPayload::Role;
        using Message = AIPayload::Message;
        const QByteArray png("PNGDATA");
        const QList<AIPayload> payloads{
            AIPayload::make(Role::system, Message::fromText(QStringLiteral("Sys"))),
            AIPayload::make(Role::user, Message::fromImage(QStringLiteral("Describe"), png))};
        QObject receiver;
        auto recorder = sendTo(backend, &receiver, payloads, {QStringLiteral("llava"), 50, 0.1});
        QTRY_VERIFY(recorder->finished());

        const LoopbackServer::Request& request = server.requests().first();
        // The chat path hangs directly off the root base.
        QCOMPARE(request.path, QByteArray("/api/chat"));
        QVERIFY(!request.headers.contains("authorization"));
        QVERIFY(!request.body.contains("never-sent"));
        const QJsonObject body = requestJson(request);
        QCOMPARE(body.value(QLatin1String("model")).toString(), QStringLiteral("llava"));
        QCOMPARE(body.value(QLatin1String("stream")).toBool(), true);
        // No options object and no temperature, so the configuration's 50 and 0.1 are not sent.
        QVERIFY(!body.contains(QLatin1String("options")));
        QVERIFY(!body.contains(QLatin1String("temperature")));
        const QJsonArray messages = body.value(QLatin1String("messages")).toArray();
        QCOMPARE(messages[0].toObject().value(QLatin1String("role")).toString(), QStringLiteral("system"));
        // Size 0 holds whether the system message's images key is absent or empty, since toArray
        // on a missing value gives an empty array.
        QCOMPARE(messages[0].toObject().value(QLatin1String("images")).toArray().size(), 0);
        QCOMPARE(messages[1].toObject().value(QLatin1String("content")).toString(), QStringLiteral("Describe"));
        // The image goes as a bare base64 string in images, while the text stays in content.
        QCOMPARE(messages[1].toObject().value(QLatin1String("images")).toArray(),
                 (QJsonArray{QString::fromLatin1(png.toBase64())}));
    }

    // One partial first block per backend. All rows use the event-stream content type, and the
    // Ollama block is still a JSON line.
    void cancelMidStream_data()
    {
        QTest::addColumn<Backend>("kind");
        QTest::addColumn<QByteArray>("firstBlock");
        QTest::newRow("OpenAI") << Backend::openAI << openAIEvent(QStringLiteral("partial"));
        QTest::newRow("Anthropic") << Backend::anthropic << anthropicText(QStringLiteral("partial"));
        QTest::newRow("Ollama") << Backend::ollama << ollamaLine(QStringLiteral("partial"));
    }

    // Stop aborts the transfer at once (the provider stops generating) and the run ends with
    // the text received so far.
    void cancelMidStream()
    {
        // Cancelling is tested on every backend, with the server keeping the connection open after
        // the first block.
        QFETCH(Backend, kind);
        QFETCH(QByteArray, firstBlock);

        LoopbackServer server;
        server.enqueue({200, "text/event-stream", {firstBlock}, LoopbackServer::Ending::hang, 2});
        auto backend = makeBackend(kind, server.url());
        QObject receiver;
        auto recorder = sendTo(*backend, &receiver, hello(), defaultConfiguration);
        // Waits until the partial text has arrived, so the cancel happens mid-stream.
        QTRY_VERIFY(!recorder->deltas().isEmpty());
        QVERIFY(backend->isStreaming());

        // cancel() clears the streaming state at once but must defer the final update to the event
        // loop.
        backend->cancel();
        QVERIFY(!backend->isStreaming());
        QVERIFY2(!recorder->finished(), "the final update must not arrive from inside cancel()");
        QTRY_VERIFY(recorder->finished());
        // The final update holds the partial text and no error: a cancel is not a failure.
        QCOMPARE(recorder->last().accumulated, std::optional<QString>(QStringLiteral("partial")));
        QVERIFY(!recorder->last().error);
        // The server sees the client close its connection once.
        QTRY_COMPARE(server.abandonedConnections(), 1);
        backend->cancel(); // harmless
        QTest::qWait(20);
        // Even a second cancel and the closed connection add no further final update.
        QCOMPARE(recorder->finals, 1);
    }

    // A new send supersedes the running one: the old send still gets exactly one final update,
    // marked with its own id, and never touches the new one's updates.
    void newSendSupersedesTheRunningOne()
    {
        // Replies are served in order. The first hangs, so the first send is still running when
        // the second starts; the second ends normally.
        LoopbackServer server;
        server.enqueue(
            {200, "text/event-stream", {openAIEvent(QStringLiteral("old"))}, LoopbackServer::Ending::hang, 2});
        server.enqueue({200,
                        "text/event-stream",
                        {openAIEvent(QStringLiteral("new")), openAIEvent(QStringLiteral(" answer"))},
                        LoopbackServer::Ending::complete,
                        2});
        OpenAIInterface backend(server.url(), QStringLiteral("k"), {}, false);
        QList<AIStreamUpdate> signalled;
        // The updated signal carries the updates of both sends, which the count at the end checks.
        connect(&backend, &AIInterface::updated, this, [&](const AIStreamUpdate& u) { signalled.append(u); });
        QObject receiver;
        std::optional<quint64> firstId;
        std::optional<quint64> secondId;
        auto first = sendTo(backend, &receiver, hello(), defaultConfiguration, &firstId);
        QTRY_VERIFY(!first->deltas().isEmpty());
        auto second = sendTo(backend, &receiver, hello(), defaultConfiguration, &secondId);
        // Each send gets its own id.
        QVERIFY(firstId && secondId && *firstId != *secondId);
        // currentSendId follows the newest send.
        QCOMPARE(backend.currentSendId(), secondId);

        QTRY_VERIFY(first->finished());
        QTRY_VERIFY(second->finished());
        // The superseded send ends with its own text, "old", never mixed with the new answer.
        QCOMPARE(first->last().accumulated, std::optional<QString>(QStringLiteral("old")));
        QCOMPARE(second->last().accumulated, std::optional<QString>(QStringLiteral("new answer")));
        // Every update is tagged with the id of the send it belongs to.
        for (const AIStreamUpdate& u : first->updates)
            QCOMPARE(u.sendId, *firstId);
        for (const AIStreamUpdate& u : second->updates)
            QCOMPARE(u.sendId, *secondId);
        // Every callback update also went through the signal, no more and no fewer.
        QCOMPARE(signalled.size(), first->updates.size() + second->updates.size());
        // Superseding closes the first connection, which the server counts as abandoned.
        QTRY_COMPARE(server.abandonedConnections(), 1);
    }

    // A host that cannot become a client configuration fails the send before anything happens;
    // the stream already running goes on.
    // Updates raised inside send() wait for the event loop; a send that fails leaves none behind;
    // reports after the final update are dropped.
    void contractBookkeeping()
    {
        // No network: everything is driven by ImmediateBackend's synchronous reports.
        ImmediateBackend backend;
        QObject receiver;
        std::optional<quint64> id;
        auto recorder = sendTo(backend, &receiver, hello(), defaultConfiguration, &id);
        QVERIFY(recorder);
        // Nothing is delivered yet, although startStream reported twice inside send().
        QVERIFY(recorder->updates.isEmpty());
        QTRY_COMPARE(recorder->deltas(), (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
        // The second update carries "ab", so accumulated is the running concatenation.
        QCOMPARE(recorder->updates[1].accumulated, std::optional<QString>(QStringLiteral("ab")));
        // Still streaming, since no end has been reported.
        QVERIFY(backend.isStreaming());

        // Outside send(), reportFailure delivers the final update at once, with no event-loop
        // turn.
        backend.fail(*id);
        QVERIFY(recorder->finished());
        QCOMPARE(recorder->last().accumulated, std::optional<QString>(QStringLiteral("ab")));
        QCOMPARE(recorder->last().error->description(), QStringLiteral("reset"));
        // An end and a second failure after the final update are dropped, which keeps finals at 1.
        backend.end(*id);
        backend.fail(*id);
        QCOMPARE(recorder->finals, 1);
        QVERIFY(!backend.isStreaming());

        // This send reports "a" and then fails; send returns failure and the callback never runs,
        // not even for the report made before the failure.
        backend.failNext = true;
        bool called = false;
        QVERIFY(!backend.send(hello(), defaultConfiguration, &receiver, [&](const AIStreamUpdate&) { called = true; }));
        QTest::qWait(10);
        QVERIFY(!called);

        // Cancel aborts the transfer and ends with the text so far.
        backend.failNext = false;
        std::optional<quint64> second;
        // A fresh send reports "a" and "b", still queued when cancel comes right after.
        auto empty = sendTo(backend, &receiver, hello(), defaultConfiguration, &second);
        backend.cancel();
        // Only this cancel counts. The earlier failure, the end and the failed send called no
        // abortStream.
        QCOMPARE(backend.aborted, 1);
        QTRY_VERIFY(empty->finished());
        // The reports queued before the cancel still make it into the final text.
        QCOMPARE(empty->last().accumulated, std::optional<QString>(QStringLiteral("ab")));
        QVERIFY(!empty->last().error);
    }

    // A send that fails to build its client configuration fails before anything is sent; the
    // stream already running goes on.
    void clientInitErrorLeavesTheRunningStream()
    {
        LoopbackServer server;
        server.enqueue({200, "text/event-stream", {openAIEvent(QStringLiteral("a"))}, LoopbackServer::Ending::hang, 2});
        // A live stream on a separate instance that must stay untouched.
        OpenAIInterface running(server.url(), QString(), {}, false);
        QObject receiver;
        auto recorder = sendTo(running, &receiver, hello(), defaultConfiguration);
        QTRY_VERIFY(!recorder->deltas().isEmpty());

        // A URL without a scheme cannot become a client configuration, so send fails with
        // clientInitError.
        OpenAIInterface broken(QUrl(QStringLiteral("api.openai.com")), QString(), {}, false);
        bool called = false;
        const AISendResult failed =
            broken.send(hello(), defaultConfiguration, &receiver, [&](const AIStreamUpdate&) { called = true; });
        QVERIFY(!failed);
        QCOMPARE(failed.error->interfaceError(), AIInterfaceError::clientInitError);
        QVERIFY(!broken.isStreaming());

        // After a pause, the broken send has called nothing and the running stream still goes on,
        // with no connection abandoned.
        QTest::qWait(20);
        QVERIFY(!called);
        QVERIFY(running.isStreaming());
        QVERIFY(!recorder->finished());
        QCOMPARE(server.abandonedConnections(), 0);
    }

    // Once the receiver is destroyed, the callback is not called again, while the updated signal
    // still reports the final update.
    void receiverGoneMeansNoCalls()
    {
        LoopbackServer server;
        server.enqueue({200, "text/event-stream", {openAIEvent(QStringLiteral("a"))}, LoopbackServer::Ending::hang, 2});
        OpenAIInterface backend(server.url(), QString(), {}, false);
        auto receiver = std::make_unique<QObject>();
        int calls = 0;
        bool finished = false;
        // The signal is tied to the test object, not to the receiver, so it keeps firing after the
        // receiver is gone.
        connect(&backend, &AIInterface::updated, this, [&](const AIStreamUpdate& u) { finished = u.finished; });
        QVERIFY(backend.send(hello(), defaultConfiguration, receiver.get(), [&](const AIStreamUpdate&) { ++calls; }));
        QTRY_COMPARE(calls, 1);
        // The receiver is destroyed before the cancel, so the final update can reach only the
        // signal.
        receiver.reset();
        backend.cancel();
        QTRY_VERIFY(finished);
        // The callback ran for the first delta only.
        QCOMPARE(calls, 1);
    }

    // One row per backend, each checking the timeout on an idle transfer.
    void transferTimeout_data()
    {
        QTest::addColumn<Backend>("kind");
        QTest::newRow("OpenAI") << Backend::openAI;
        QTest::newRow("Anthropic") << Backend::anthropic;
        QTest::newRow("Ollama") << Backend::ollama;
    }

    // A reply with no blocks on a hanging connection stays idle, so only the transfer timeout can
    // end it.
    void transferTimeout()
    {
        QFETCH(Backend, kind);
        LoopbackServer server;
        server.enqueue({200, "text/event-stream", {}, LoopbackServer::Ending::hang, 2});
        auto backend = makeBackend(kind, server.url());
        // The default is at least a minute; the test lowers it so the run stays short.
        QVERIFY(backend->transferTimeout() >= 60s);
        backend->setTransferTimeout(300ms);
        QObject receiver;
        auto recorder = sendTo(*backend, &receiver, hello(), defaultConfiguration);
        // The wait of 5 s is well above the 300 ms timeout.
        QTRY_VERIFY_WITH_TIMEOUT(recorder->finished(), 5000);
        QVERIFY(recorder->last().error);
        QCOMPARE(recorder->last().error->kind(), AIError::Kind::timeout);
    }

    // Compares only the default timeouts; no request is sent.
    void ollamaWaitsLongerForModelLoads()
    {
        OllamaInterface ollama(QUrl(QStringLiteral("http://localhost:11434")), QString(), {});
        OpenAIInterface openAI(QUrl(QStringLiteral("https://api.openai.com")), QString(), {}, false);
        QVERIFY(ollama.transferTimeout() > openAI.transferTimeout());
    }

    // The port comes from a server that is destroyed before the send, so the connection attempt
    // fails.
    void connectionRefused()
    {
        quint16 port = 0;
        {
            // The scope ends the server's life before the backend connects.
            LoopbackServer closed;
            port = static_cast<quint16>(closed.url().port());
        }
        OpenAIInterface backend(QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port)), QString(), {}, false);
        QObject receiver;
        auto recorder = sendTo(backend, &receiver, hello(), defaultConfiguration);
        QTRY_VERIFY(recorder->finished());
        QCOMPARE(recorder->last().error->kind(), AIError::Kind::network);
        // No text arrived, so accumulated is none rather than an empty string.
        QVERIFY(!recorder->last().accumulated);
    }

    // Rows map a model reference to the model name the status check must request, and state
    // whether the reply counts as an answer.
    void checkAPIStatus_data()
    {
        QTest::addColumn<QString>("reference");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("requestedModel");
        QTest::addColumn<bool>("answered");
        // The provider prefix up to "::" and the suffix from "#" are stripped, leaving gpt-4o.
        QTest::newRow("reference with vision suffix")
            << QStringLiteral("openai::gpt-4o#vision") << openAIEvent(QStringLiteral("Hi")) << QStringLiteral("gpt-4o")
            << true;
        // A bare name is sent as is, and a reply of a single space still counts as answered.
        QTest::newRow("bare name") << QStringLiteral("llama3") << openAIEvent(QStringLiteral(" "))
                                   << QStringLiteral("llama3") << true;
        // Only the first separator splits: "custom::org::m" requests "org::m".
        QTest::newRow("two separators") << QStringLiteral("custom::org::m") << openAIEvent(QStringLiteral("x"))
                                        << QStringLiteral("org::m") << true;
        // A reply with a finish reason but no content counts as not answered, yet it is no error.
        QTest::newRow("no text") << QStringLiteral("p::m") << openAIEvent(std::nullopt, QStringLiteral("stop"))
                                 << QStringLiteral("m") << false;
    }

    // The status check sends one fixed request for the first model reference and reports through
    // the callback whether text came back.
    void checkAPIStatus()
    {
        QFETCH(QString, reference);
        QFETCH(QByteArray, reply);
        QFETCH(QString, requestedModel);
        QFETCH(bool, answered);

        LoopbackServer server;
        server.enqueue({200, "text/event-stream", {reply}, LoopbackServer::Ending::complete, 2});
        // Two references are given, and the requested model comes from the first.
        OpenAIInterface backend(server.url(), QStringLiteral("k"), {reference, QStringLiteral("p::second")}, false);
        QObject receiver;
        std::optional<AIStatusCheck> check;
        backend.checkAPIStatus(&receiver, [&](const AIStatusCheck& result) { check = result; });
        QTRY_VERIFY(check);
        QVERIFY(!check->error);
        QCOMPARE(check->answered, answered);
        const QJsonObject body = requestJson(server.requests().first());
        QCOMPARE(body.value(QLatin1String("model")).toString(), requestedModel);
        // The check uses temperature 0.7 and a first message with content "Hello", independent of
        // any send configuration.
        QCOMPARE(body.value(QLatin1String("temperature")).toDouble(), 0.7);
        QCOMPARE(body.value(QLatin1String("messages")).toArray().first().toObject().value(QLatin1String("content")),
                 QJsonValue(QStringLiteral("Hello")));
    }

    // Three failing checks on one server: no models, an unusable host, and an API that rejects the
    // key.
    void checkAPIStatusFailures()
    {
        LoopbackServer server;
        QObject receiver;
        std::optional<AIStatusCheck> check;

        // An empty model list fails with missingModel, before any request is sent.
        OpenAIInterface noModels(server.url(), QString(), {}, false);
        noModels.checkAPIStatus(&receiver, [&](const AIStatusCheck& result) { check = result; });
        QVERIFY(!check); // never from inside the call
        QTRY_VERIFY(check);
        QCOMPARE(check->error->interfaceError(), AIInterfaceError::missingModel);

        check.reset();
        // A host without a scheme fails with clientInitError, also before any request.
        OpenAIInterface noScheme(QUrl(QStringLiteral("localhost")), QString(), {QStringLiteral("p::m")}, false);
        noScheme.checkAPIStatus(&receiver, [&](const AIStatusCheck& result) { check = result; });
        QTRY_VERIFY(check);
        QCOMPARE(check->error->interfaceError(), AIInterfaceError::clientInitError);

        check.reset();
        // The only reply queued, a 401 with a JSON error, consumed by the third check.
        server.enqueue({401,
                        "application/json",
                        {"{\"error\":{\"message\":\"Bad key\",\"type\":\"auth\"}}"},
                        LoopbackServer::Ending::complete,
                        2});
        AnthropicInterface rejected(server.url(), QStringLiteral("bad"), {QStringLiteral("anthropic::claude")});
        rejected.checkAPIStatus(&receiver, [&](const AIStatusCheck& result) { check = result; });
        QTRY_VERIFY(check);
        // The description is the inner error message, and the status is kept separately.
        QCOMPARE(check->error->description(), QStringLiteral("Bad key"));
        QCOMPARE(check->error->httpStatus(), std::optional<int>(401));
        QCOMPARE(server.requests().size(), 1); // the first two sent nothing
    }

    // Neither the key nor the image data ever reaches the program's output, whatever happens, not
    // even with the trace of the replies turned on.
    void noSecretsInOutput()
    {
        // Turns on debug output for the program's logging categories, so the reply trace is
        // written to the captured output.
        QLoggingCategory::setFilterRules(QStringLiteral("quorvelin.*.debug=true"));
        const QString key = QStringLiteral("sk-SECRET-4f9a2c");
        // The image is 3000 bytes; the first 40 characters of its base64 form are what the output
        // is searched for.
        const QByteArray image(3000, '\x7f');
        const QByteArray imageText = image.toBase64().left(40);
        QTemporaryFile capture;
        QVERIFY(capture.open());
        // Flushing before the redirect keeps output buffered earlier out of the capture.
        fflush(stdout);
        fflush(stderr);
        // Saved copies of the descriptors let the originals be restored afterwards.
        const int savedOut = dup(STDOUT_FILENO);
        const int savedErr = dup(STDERR_FILENO);
        // Both streams go into the temporary file, and Qt's logging goes with them.
        dup2(capture.handle(), STDOUT_FILENO);
        dup2(capture.handle(), STDERR_FILENO);
        {
            LoopbackServer server;
            // Three replies served in order to the three sends below: a success, a plain-text 401,
            // and a dropped connection after text.
            server.enqueue(
                {200, "text/event-stream", {openAIEvent(QStringLiteral("fine"))}, LoopbackServer::Ending::complete, 2});
            server.enqueue({401, "text/plain", {"Unauthorized"}, LoopbackServer::Ending::complete, 2});
            server.enqueue(
                {200, "text/event-stream", {anthropicText(QStringLiteral("x"))}, LoopbackServer::Ending::drop, 2});
            const QList<AIPayload> payloads{
                AIPayload::make(AIPayload::Role::user, AIPayload::Message::fromImage(QStringLiteral("look"), image))};
            // Two OpenAI sends then one Anthropic send, each carrying the key and the image,
            // consume the three replies in order.
            for (Backend kind : {Backend::openAI, Backend::openAI, Backend::anthropic}) {
                auto backend = makeBackend(kind, server.url(), key);
                QObject receiver;
                auto recorder = sendTo(*backend, &receiver, payloads, defaultConfiguration);
                QTRY_VERIFY(recorder->finished());
                // Error descriptions are printed too, so they fall under the same check as the
                // trace.
                if (recorder->last().error)
                    qWarning("%s", qPrintable(recorder->last().error->description()));
            }
        }
        // Flushing before the restore puts everything written so far into the capture file.
        fflush(stdout);
        fflush(stderr);
        dup2(savedOut, STDOUT_FILENO);
        dup2(savedErr, STDERR_FILENO);
        ::close(savedOut);
        ::close(savedErr);
        // Resets the filter rules so later tests run with the default logging.
        QLoggingCategory::setFilterRules(QString());
        // The writes went through the descriptor, so the file is read from its start.
        capture.seek(0);
        const QByteArray output = capture.readAll();
        QVERIFY(output.contains("=Response: ")); // the trace is there...
        QVERIFY(!output.contains(key.toUtf8())); // ...but never the key
        // Not even the header name appears, so no header dump reaches the output.
        QVERIFY(!output.contains("Authorization"));
        // None of the image's base64 text reaches the output.
        QVERIFY(!output.contains(imageText));
    }
};

// A core application without a GUI supplies the event loop that the networking and the QTRY macros
// need.
QTEST_GUILESS_MAIN(TestBackends)
#include "tst_backends.moc"
