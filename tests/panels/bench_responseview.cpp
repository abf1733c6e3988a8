/*
 * Streams a long markdown answer from a loopback server running on a thread of its own, through
 * the view model, into a ResponseView, and prints the main thread's costs as TimedApplication
 * measured them. The flow is as follows. The answer is cut into chunks and handed to the server. A
 * run is started. Each partialAIResultChanged signal counts one chunk and records busyNs at the
 * edges of a start window and an end window. A second run then checks that the long answer moves
 * into a history row. The server object is only touched through calls that run on serverContext's
 * thread. The exit code is 1 when the stream does not finish or the rendered text differs from the
 * answer.
 */
#include "app/viewmodel.h"
#include "enginetestsupport.h"
#include "markdownshapes.h"
#include "panels/markdownview.h"
#include "panels/responseview.h"
#include "store/entities.h"
#include "support/fakeplatform.h"
#include "timedapplication.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QThread>
#include <QVBoxLayout>

#include <cstdio>

using namespace Qt::StringLiterals;

namespace {

// Setting the variable to 1 gives a quicker run of 2000 chunks; any other value or its absence
// gives 10000.
const int chunkCount = qEnvironmentVariableIntValue("QUORVELIN_BENCH_SMOKE") == 1 ? 2000 : 10000;
constexpr int windowChunks = 1000; // the start and the end of the answer are measured over this many
constexpr int pacingMs = 1;        // between the server's writes: about 1000 chunks a second

// Runs a local event loop, checking done every 5 ms, until done holds or timeoutMs passes. The
// final done() call gives the result, so a timeout that fires after the condition became true
// still returns true. A done that always returns false turns this into a plain wait that keeps
// handling events.
bool spin(const std::function<bool()>& done, int timeoutMs)
{
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    poll.start(5);
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    loop.exec();
    return done();
}

} // namespace

// Streams a long markdown answer through the run engine into the conversation view and reports
// the main thread's cost per chunk at the start and at the end of the answer, the renders per
// second and the longest stall.
int main(int argc, char** argv)
{
    TimedApplication app(argc, argv);
    auto env = std::make_unique<EngineEnvironment>();

    // The server runs in a thread of its own, so the main thread's time is the client's alone.
    QThread serverThread;
    // Lambdas invoked on serverContext run on serverThread. BlockingQueuedConnection makes the
    // main thread wait for them, so server is set before url() is read below.
    QObject serverContext;
    serverThread.start();
    serverContext.moveToThread(&serverThread);
    LoopbackServer* server = nullptr;
    QMetaObject::invokeMethod(
        &serverContext, [&server] { server = new LoopbackServer; }, Qt::BlockingQueuedConnection);

    env->useOpenAI(server->url(), u"sk-bench"_s);

    const QString answer = MarkdownShapes::typicalAnswer(80000);
    // Exactly chunkCount pieces of (nearly) equal length.
    LoopbackServer::Reply reply;
    // Bounds are size*i/pieces and size*(i+1)/pieces. With a size of 10 and 4 pieces the bounds
    // are 0, 2, 5, 7 and 10, giving lengths 2, 3, 2 and 3. The last bound is always the full size,
    // so the pieces join back into the whole answer.
    const int pieces = chunkCount;
    for (int i = 0; i < pieces; ++i) {
        const qsizetype from = answer.size() * i / pieces;
        const qsizetype to = answer.size() * (i + 1) / pieces;
        reply.blocks.append(openAIChunk(answer.mid(from, to - from), i));
    }
    // The done event ends the stream after the last chunk.
    reply.blocks.append(openAIDoneEvent);
    reply.delayBetweenBlocksMs = pacingMs;
    // The reply is handed over on the server's thread and waited for, so it is in place before the
    // run starts.
    QMetaObject::invokeMethod(
        &serverContext, [server, reply] { server->reply = reply; }, Qt::BlockingQueuedConnection);

    ViewModel vm(*env->root);
    Command* command = env->data.createCommand();
    command->setCommand(u"Explain {selection}"_s);
    vm.setSelectedCommand(command);
    vm.setContext(ViewModel::Context{std::nullopt, u"the service setup"_s, std::nullopt}, false);

    FakeClipboard clipboard;
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* view = new ResponseView(*env->root, vm, clipboard);
    layout->addWidget(view);
    view->setInput(vm.context());
    window.resize(640, 800);
    window.show();
    // Waits up to two seconds for the window to show before anything is streamed.
    spin([&window] { return window.isVisible(); }, 2000);
    MarkdownView* markdown = view->answerView();
    // This hook lets TimedApplication count an event as a render when the view's render count
    // changed while it was handled.
    app.renders = [markdown] { return markdown->renderCount(); };

    // Busy time at chunk marks: 0, windowChunks, count - windowChunks, count.
    int chunks = 0;
    // These hold busyNs snapshots. The difference between two snapshots is the main thread's CPU
    // time over that span of chunks.
    qint64 startBusyBegin = 0, startBusyEnd = 0, endBusyBegin = 0, endBusyEnd = 0;
    QElapsedTimer streamClock;
    int rendersAtStart = 0;
    // The first chunk starts the clock and turns measuring on, so the setup before streaming is
    // left out of the longest stall and the paint figures.
    QObject::connect(&vm, &ViewModel::partialAIResultChanged, &vm, [&] {
        if (!vm.isThinking())
            return; // the final notice, not a chunk
        ++chunks;
        if (chunks == 1) {
            streamClock.start();
            rendersAtStart = markdown->renderCount();
            app.measuring = true;
            startBusyBegin = app.busyNs;
        } else if (chunks == windowChunks + 1) {
            startBusyEnd = app.busyNs;
        } else if (chunks == pieces - windowChunks + 1) {
            endBusyBegin = app.busyNs;
        }
    });
    // The end window closes when thinking stops after at least one chunk, which takes in the
    // handling of the final chunks.
    QObject::connect(&vm, &ViewModel::isThinkingChanged, &vm, [&] {
        if (!vm.isThinking() && chunks > 0)
            endBusyEnd = app.busyNs;
    });

    vm.run();
    // Allows up to ten minutes for the whole stream.
    if (!spin([&vm, &chunks] { return chunks > 0 && !vm.isThinking(); }, 600000)) {
        std::fprintf(stderr, "The stream did not finish (%d chunks seen)\n", chunks);
        return 1;
    }
    // The final render happens as the run ends; let the view settle.
    spin([] { return false; }, 200);
    app.measuring = false;
    const qint64 streamMs = streamClock.elapsed();
    const int renders = markdown->renderCount() - rendersAtStart;
    // Complete only when both the view's markdown and the view model's result equal the answer
    // exactly.
    const bool complete = markdown->markdown() == answer && vm.aiResult() == answer;

    // Nanoseconds over the window, divided by 1000 chunks and by 1000. For example, 50,000,000 ns
    // gives 50.0 us per chunk.
    const double startPerChunkUs = double(startBusyEnd - startBusyBegin) / windowChunks / 1000.0;
    const double endPerChunkUs = double(endBusyEnd - endBusyBegin) / windowChunks / 1000.0;
    std::printf("answer: %lld characters in %d chunks, streamed in %lld ms; rendered whole: %s\n",
                static_cast<long long>(answer.size()), chunks, static_cast<long long>(streamMs),
                complete ? "yes" : "NO");
    // streamMs is clamped to at least 1 so the per-second rate never divides by zero. The
    // per-chunk render cost is spread over every chunk, not over the renders.
    std::printf("renders: %d (%.1f per second), average %.2f ms, longest %.2f ms, %.1f us per chunk\n", renders,
                renders * 1000.0 / double(std::max<qint64>(streamMs, 1)),
                renders ? double(app.renderNs) / renders / 1e6 : 0.0, double(app.longestRenderNs) / 1e6,
                double(app.renderNs) / chunkCount / 1000.0);
    std::printf("paints: %d, average %.2f ms\n", app.paints, app.paints ? double(app.paintNs) / app.paints / 1e6 : 0.0);
    std::printf("main-thread time per chunk: first %d chunks %.1f us, last %d chunks %.1f us (ratio %.2f)\n",
                windowChunks, startPerChunkUs, windowChunks, endPerChunkUs,
                startPerChunkUs > 0 ? endPerChunkUs / startPerChunkUs : 0.0);
    std::printf("longest main-thread stall: %.2f ms of CPU time (%s); %.2f ms on the wall clock\n",
                double(app.longestNs) / 1e6, qPrintable(app.longestWhat), double(app.longestWallNs) / 1e6);

    // A follow-up run: the long answer moves into the conversation's first bubble row.
    const LoopbackServer::Reply followUp = openAIAnswer({u"Short follow-up."_s});
    QMetaObject::invokeMethod(
        &serverContext, [server, followUp] { server->reply = followUp; }, Qt::BlockingQueuedConnection);
    // Only the longest-stall figures are reset, so they describe the follow-up run alone; the
    // other totals keep adding up.
    app.longestNs = 0;
    app.longestWallNs = 0;
    app.measuring = true;
    vm.run();
    // Done when the run has ended, exactly one history row exists, and that row's markdown view
    // has no render waiting.
    const bool moved = spin(
        [&] {
            return !vm.isThinking() && view->historyRows().size() == 1 &&
                   !view->historyRows().first()->findChild<MarkdownView*>()->isRenderPending();
        },
        60000);
    app.measuring = false;
    std::printf("follow-up run, the long answer moved into a bubble: %s; longest stall %.2f ms of CPU time (%s); "
                "%.2f ms on the wall clock\n",
                moved ? "done" : "NOT DONE", double(app.longestNs) / 1e6, qPrintable(app.longestWhat),
                double(app.longestWallNs) / 1e6);

    window.close();
    // The server is deleted on its own thread, and the caller waits for that before the thread is
    // stopped and the environment released.
    QMetaObject::invokeMethod(
        &serverContext, [server] { delete server; }, Qt::BlockingQueuedConnection);
    serverThread.quit();
    serverThread.wait();
    env.reset();
    // Only the first run's completeness decides the exit code.
    return complete ? 0 : 1;
}
