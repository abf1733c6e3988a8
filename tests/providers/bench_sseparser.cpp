// Parses a 50 MB chat-completions stream fed in random 1..4096-byte blocks, as the network
// hands it over, and reports MB/s and chunks/s: once with the streaming decoder the client uses,
// once with a QJsonDocument per event for comparison.
#include "providers/sseparser.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cstdio>
#include <random>
#include <vector>

namespace {

// Appends events until the stream reaches targetBytes, then one closing chunk with the [DONE]
// line. chunkCount receives the number of JSON data events; the comment lines and [DONE] are not
// counted, matching what run counts.
QByteArray makeStream(qsizetype targetBytes, qsizetype& chunkCount)
{
    const char* const words[] = {"the",
                                 " quick",
                                 " brown",
                                 " fox",
                                 " jumps",
                                 " over",
                                 " lazy",
                                 " dog",
                                 ".\\n\\n",
                                 " caf\xC3\xA9",
                                 " \\\"quoted\\\"",
                                 " \xE2\x82\xAC",
                                 " \xF0\x9F\x98\x80",
                                 " code",
                                 "```cpp\\n",
                                 " \\u00e9t\\u00e9",
                                 " return",
                                 " 42;"};
    std::mt19937 random(7);
    QByteArray stream;
    // The extra 1024 bytes leave room for the overshoot of the last loop pass and the closing
    // chunk.
    stream.reserve(targetBytes + 1024);
    chunkCount = 0;
    stream += "data: {\"id\":\"chatcmpl-9x8y7z\",\"object\":\"chat.completion.chunk\",\"created\":1718000000,"
              "\"model\":\"gpt-4o-2024-08-06\",\"system_fingerprint\":\"fp_3aa7262c27\",\"choices\":[{\"index\":0,"
              "\"delta\":{\"role\":\"assistant\",\"content\":\"\"},\"logprobs\":null,\"finish_reason\":null}]}\n\n";
    ++chunkCount;
    while (stream.size() < targetBytes) {
        QByteArray content;
        // Each content string has 1 to 3 pieces, each picked by taking the random value modulo the
        // word count.
        const int pieces = 1 + static_cast<int>(random() % 3);
        for (int i = 0; i < pieces; ++i)
            content += words[random() % std::size(words)];
        stream += "data: {\"id\":\"chatcmpl-9x8y7z\",\"object\":\"chat.completion.chunk\",\"created\":1718000000,"
                  "\"model\":\"gpt-4o-2024-08-06\",\"system_fingerprint\":\"fp_3aa7262c27\",\"choices\":[{\"index\":0,"
                  "\"delta\":{\"content\":\"" +
                  content + "\"},\"logprobs\":null,\"finish_reason\":null}]}\n\n";
        ++chunkCount;
        // About one pass in 500 adds a line starting with ':', which the SSE format defines as a
        // comment carrying no event.
        if (random() % 500 == 0)
            stream += ": OPENROUTER PROCESSING\n\n";
    }
    stream += "data: {\"id\":\"chatcmpl-9x8y7z\",\"object\":\"chat.completion.chunk\",\"created\":1718000000,"
              "\"model\":\"gpt-4o-2024-08-06\",\"choices\":[{\"index\":0,\"delta\":{},\"logprobs\":null,"
              "\"finish_reason\":\"stop\"}]}\n\ndata: [DONE]\n\n";
    ++chunkCount;
    return stream;
}

// Splits total into sizes of 1..4096 whose sum is exactly total, with the last clipped by the min.
// Its own seed keeps the split fixed from run to run.
std::vector<qsizetype> blockSizes(qsizetype total)
{
    std::mt19937 random(11);
    std::uniform_int_distribution<qsizetype> size(1, 4096);
    std::vector<qsizetype> sizes;
    for (qsizetype at = 0; at < total;) {
        const qsizetype next = std::min(size(random), total - at);
        sizes.push_back(next);
        at += next;
    }
    return sizes;
}

// Result of one pass; both counts are printed so the two decoders' totals can be set side by side.
struct Outcome
{
    double seconds = 0;
    qsizetype chunks = 0;
    qsizetype characters = 0;
};

// Times one full pass with a new parser, fed the blocks in order. Every data event except [DONE]
// goes to decode, and a failed decode aborts the process, so a broken decoder cannot report a
// speed.
template <typename Decode> Outcome run(const QByteArray& stream, const std::vector<qsizetype>& sizes, Decode&& decode)
{
    Outcome outcome;
    SseParser parser;
    QElapsedTimer timer;
    timer.start();
    qsizetype at = 0;
    for (const qsizetype size : sizes) {
        // A fresh array per block, as QNetworkReply::readAll hands it over.
        const QByteArray block(stream.constData() + at, size);
        at += size;
        parser.feed(block, [&](const SseParser::Event& event) {
            if (event.data == "[DONE]")
                return true;
            if (!decode(event.data, outcome))
                std::abort();
            ++outcome.chunks;
            return true;
        });
    }
    outcome.seconds = static_cast<double>(timer.nsecsElapsed()) / 1e9;
    return outcome;
}

// choices is static, so one object serves every event of every run instead of a new one per call.
bool decodeStreaming(QByteArrayView data, Outcome& outcome)
{
    static ChatChunkChoices choices;
    if (!decodeChatChunk(data, choices))
        return false;
    for (const ChatChunkChoice& choice : choices) {
        if (choice.content)
            outcome.characters += choice.content->size();
    }
    return true;
}

bool decodeWithDocument(QByteArrayView data, Outcome& outcome)
{
    // Copies the view into a QByteArray and builds a whole document per event; this is the
    // per-event cost the streaming decoder is compared against.
    const QJsonDocument document = QJsonDocument::fromJson(data.toByteArray());
    if (!document.isObject())
        return false;
    const QJsonArray choices = document.object().value(QLatin1String("choices")).toArray();
    for (const QJsonValue& choice : choices) {
        const QJsonValue content =
            choice.toObject().value(QLatin1String("delta")).toObject().value(QLatin1String("content"));
        // The closing chunk's empty delta has no content and adds nothing.
        if (content.isString())
            outcome.characters += content.toString().size();
    }
    return true;
}

// Runs decode rounds times over the same blocks. It prints the median time, MB/s (MB meaning 10^6
// bytes), chunks/s and the best round's MB/s. The counts come from the last round; with fixed
// input they do not change between rounds.
template <typename Decode>
void report(const char* name, const QByteArray& stream, const std::vector<qsizetype>& sizes, int rounds, Decode decode)
{
    std::vector<double> seconds;
    Outcome last;
    for (int i = 0; i < rounds; ++i) {
        last = run(stream, sizes, decode);
        seconds.push_back(last.seconds);
    }
    std::sort(seconds.begin(), seconds.end());
    // For 7 rounds, index 3 is the true median; for an even count, the upper of the two middle
    // values is taken.
    const double median = seconds[seconds.size() / 2];
    const double megabytes = static_cast<double>(stream.size()) / 1e6;
    std::printf("%-22s median %.3f s  %8.1f MB/s  %10.0f chunks/s  (best %.1f MB/s; %lld chunks, %lld characters)\n",
                name, median, megabytes / median, static_cast<double>(last.chunks) / median,
                megabytes / seconds.front(), static_cast<long long>(last.chunks),
                static_cast<long long>(last.characters));
}

// One 1.4 MB block of the stream with its lines ended as given, through the parser at once.
void reportOneBlock(const char* name, const QByteArray& stream, const QByteArray& ending, int rounds)
{
    // first() needs at least 1.4 MB of stream, which is why the smoke stream is 2 MB.
    QByteArray block = stream.first(1400 * 1000);
    // Only real newlines change; the \\n sequences inside JSON strings are a backslash and a
    // letter and stay as they are. With CRLF, each event's blank line becomes \r\n\r\n.
    block.replace("\n", ending);
    std::vector<double> seconds;
    qsizetype events = 0;
    for (int i = 0; i < rounds; ++i) {
        SseParser parser;
        events = 0;
        QElapsedTimer timer;
        timer.start();
        // Events are only counted, never decoded, so this times line splitting and event assembly
        // alone.
        parser.feed(block, [&](const SseParser::Event&) {
            ++events;
            return true;
        });
        seconds.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e9);
    }
    std::sort(seconds.begin(), seconds.end());
    std::printf("%-22s median %.2f ms  (%lld events)\n", name, seconds[seconds.size() / 2] * 1000,
                static_cast<long long>(events));
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // A smoke run: a 2 MB stream (the one-block figures need 1.4 MB), each way once.
    const bool smoke = qEnvironmentVariableIntValue("QUORVELIN_BENCH_SMOKE") == 1;
    qsizetype chunkCount = 0;
    const QByteArray stream = makeStream(smoke ? 2 * 1000 * 1000 : 50 * 1000 * 1000, chunkCount);
    const std::vector<qsizetype> sizes = blockSizes(stream.size());
    std::printf("stream: %.1f MB, %lld chunks, %zu blocks of 1..4096 bytes\n", static_cast<double>(stream.size()) / 1e6,
                static_cast<long long>(chunkCount), sizes.size());
    report("streaming decoder", stream, sizes, smoke ? 1 : 7, decodeStreaming);
    report("QJsonDocument / event", stream, sizes, smoke ? 1 : 3, decodeWithDocument);
    // The same block with three line endings shows whether CR or CRLF handling costs more than LF.
    reportOneBlock("1.4 MB block, LF", stream, "\n", smoke ? 1 : 5);
    reportOneBlock("1.4 MB block, CR", stream, "\r", smoke ? 1 : 5);
    reportOneBlock("1.4 MB block, CRLF", stream, "\r\n", smoke ? 1 : 5);
    return 0;
}
