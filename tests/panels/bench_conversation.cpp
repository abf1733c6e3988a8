#include "app/viewmodel.h"
#include "enginetestsupport.h"
#include "markdownshapes.h"
#include "panels/markdownview.h"
#include "panels/responseview.h"
#include "store/entities.h"
#include "support/fakeplatform.h"
#include "themes/messageview.h"
#include "timedapplication.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QThread>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>
#include <numeric>
#include <optional>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

using namespace Qt::StringLiterals;

// What a long conversation costs the conversation view:
//
// - turns: a conversation of many short exchanges, each run to its end through the real run
//   engine from a loopback server. Per turn, the main thread's CPU time from the run's start
//   until the view has settled (and the part of it spent painting), and the wall time from the
//   run's start to its first streamed piece in the view ("Return to first byte"). The same
//   conversation is then run by the engine alone, without a view: the request carries the whole
//   conversation, so the engine's own cost grows with it, and the difference is the view's. The
//   view's cost per turn should be the same at its 200th exchange as at its first.
// - memory: one very long answer streamed into a conversation, and what the process holds
//   privately for it while it is the latest answer, and after one more exchange has moved it
//   into the conversation's rows, against the size of its text.
//
//   bench_conversation [TURNS [ANSWER_MB]]     (default: 200 turns, a 20 MB answer)
//
// QUORVELIN_BENCH_SMOKE=1: 3 turns and a 0.2 MB answer, once, nothing judged on time.

namespace {

constexpr qint64 giveUpMs = 600000;

bool spin(const std::function<bool()>& done, qint64 timeoutMs, int pollMs = 1)
{
    if (done())
        return true;
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    poll.start(pollMs);
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    loop.exec();
    return done();
}

// Runs whatever the loop has queued (layouts, paints) until nothing is left to do at once.
void settle()
{
    for (int i = 0; i < 5; ++i)
        QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    for (int i = 0; i < 5; ++i)
        QCoreApplication::sendPostedEvents();
}

// The process's private memory (what no other process shares), in bytes; with `trimmed`, after
// the allocator gave back what it keeps free, as the program itself does once its panel is hidden.
qint64 privateBytes(bool trimmed)
{
#if defined(__GLIBC__)
    if (trimmed)
        malloc_trim(0);
#else
    Q_UNUSED(trimmed);
#endif
    QFile file(u"/proc/self/smaps_rollup"_s);
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    qint64 kib = 0;
    for (const QByteArray& line : file.readAll().split('\n')) {
        if (line.startsWith("Private_Clean:") || line.startsWith("Private_Dirty:"))
            kib += line.mid(line.indexOf(':') + 1).trimmed().split(' ').first().toLongLong();
    }
    return kib * 1024;
}

double mib(qint64 bytes)
{
    return double(bytes) / (1024.0 * 1024.0);
}

MarkdownView* responseView(HistoryRow* row)
{
    return static_cast<MarkdownView*>(row->responseBubble()->content());
}

// A run engine over a loopback server whose thread is its own, so that the main thread's time
// is the client's alone, and a conversation view of it in a window.
class Conversation
{
public:
    explicit Conversation(bool withView = true)
    {
        env = std::make_unique<EngineEnvironment>();
        serverThread.start();
        serverContext.moveToThread(&serverThread);
        QMetaObject::invokeMethod(
            &serverContext, [this] { server = new LoopbackServer; }, Qt::BlockingQueuedConnection);
        env->useOpenAI(server->url(), u"sk-bench"_s);
        vm = std::make_unique<ViewModel>(*env->root);
        command = env->data.createCommand();
        command->setCommand(u"Answer the question"_s);
        vm->setSelectedCommand(command);

        if (!withView)
            return;
        auto* layout = new QVBoxLayout(&window);
        view = new ResponseView(*env->root, *vm, clipboard);
        layout->addWidget(view);
        window.resize(640, 800);
        window.show();
        spin([this] { return window.isVisible(); }, 2000);
    }
    ~Conversation()
    {
        window.close();
        delete view;
        vm.reset();
        QMetaObject::invokeMethod(
            &serverContext, [this] { delete server; }, Qt::BlockingQueuedConnection);
        serverThread.quit();
        serverThread.wait();
        env.reset();
    }

    void setReply(const LoopbackServer::Reply& reply)
    {
        QMetaObject::invokeMethod(
            &serverContext, [this, reply] { server->reply = reply; }, Qt::BlockingQueuedConnection);
    }
    // The server keeps what it was sent and what it is to send: forgotten before the client's
    // memory is measured, which is all that counts.
    void forgetServerData()
    {
        QMetaObject::invokeMethod(
            &serverContext,
            [this] {
                server->requests.clear();
                server->reply = {};
            },
            Qt::BlockingQueuedConnection);
    }

    // Whether the view shows `answer` as the latest answer, rendered whole, with `rows` earlier
    // exchanges rendered under it.
    [[nodiscard]] bool shows(const QString& answer, qsizetype rows) const
    {
        if (!view)
            return !vm->isThinking() && vm->aiResult() == answer;
        if (vm->isThinking() || vm->aiResult() != answer || view->answerView()->isRenderPending() ||
            view->answerView()->markdown() != ResponseView::answerMarkdown(answer) ||
            view->historyRows().size() != rows)
            return false;
        // Earlier rows were rendered whole in their own turn: only the newest can still be pending.
        return rows == 0 || !responseView(view->historyRows().first())->isRenderPending();
    }

    std::unique_ptr<EngineEnvironment> env;
    QThread serverThread;
    QObject serverContext;
    LoopbackServer* server = nullptr;
    std::unique_ptr<ViewModel> vm;
    QPointer<Command> command;
    FakeClipboard clipboard;
    QWidget window;
    ResponseView* view = nullptr;
};

// An answer of the shape an assistant writes, a different one each turn.
QString turnAnswer(int turn)
{
    return u"Answer %1.\n\n"_s.arg(turn) + MarkdownShapes::typicalAnswer(400);
}

LoopbackServer::Reply streamed(const QString& answer, int pieces)
{
    QStringList parts;
    for (int i = 0; i < pieces; ++i)
        parts.append(
            answer.mid(answer.size() * i / pieces, answer.size() * (i + 1) / pieces - answer.size() * i / pieces));
    return openAIAnswer(parts);
}

struct Turn
{
    double cpuMs = 0;
    double firstByteMs = 0;
    double paintMs = 0;
};

// The middle value: a busy machine makes a few turns slow, and one of them moves a mean far.
double median(const QList<Turn>& turns, qsizetype from, qsizetype count, double Turn::*field)
{
    count = std::min(count, turns.size() - from);
    if (count <= 0)
        return 0;
    QList<double> values;
    for (qsizetype i = from; i < from + count; ++i)
        values.append(turns.at(i).*field);
    std::sort(values.begin(), values.end());
    return count % 2 == 1 ? values.at(count / 2) : (values.at(count / 2 - 1) + values.at(count / 2)) / 2;
}

double mean(const QList<Turn>& turns, qsizetype from, qsizetype count, double Turn::*field)
{
    count = std::min(count, turns.size() - from);
    if (count <= 0)
        return 0;
    double sum = 0;
    for (qsizetype i = from; i < from + count; ++i)
        sum += turns.at(i).*field;
    return sum / double(count);
}

// How much a turn's `field` grows per 100 turns, fitted by least squares over every turn: a single
// busy moment moves a mean of ten turns far, but barely tilts a line through all of them.
double growthPer100(const QList<Turn>& turns, double Turn::*field)
{
    const double n = double(turns.size());
    if (n < 2)
        return 0;
    const double meanX = (n - 1) / 2;
    const double meanY = mean(turns, 0, turns.size(), field);
    double covariance = 0;
    double variance = 0;
    for (qsizetype i = 0; i < turns.size(); ++i) {
        covariance += (double(i) - meanX) * (turns.at(i).*field - meanY);
        variance += (double(i) - meanX) * (double(i) - meanX);
    }
    return variance > 0 ? 100 * covariance / variance : 0;
}

// The turns of a conversation of `turnCount` exchanges, none when it did not finish.
std::optional<QList<Turn>> runTurns(int turnCount, bool withView)
{
    auto* app = static_cast<TimedApplication*>(QCoreApplication::instance());
    Conversation c(withView);
    QList<Turn> turns;
    for (int turn = 1; turn <= turnCount; ++turn) {
        const QString answer = turnAnswer(turn);
        c.setReply(streamed(answer, 4));
        settle();

        QElapsedTimer wall;
        qint64 firstByteNs = -1;
        const QMetaObject::Connection first =
            QObject::connect(c.vm.get(), &ViewModel::partialAIResultChanged, c.vm.get(), [&] {
                if (firstByteNs < 0)
                    firstByteNs = wall.nsecsElapsed();
            });
        app->resetMeasures();
        app->measuring = true;
        const qint64 cpuBefore = threadCpuNs();
        wall.start();
        c.vm->run();
        if (!spin([&] { return c.shows(answer, turn - 1); }, giveUpMs)) {
            std::fprintf(stderr, "turn %d did not finish\n", turn);
            return std::nullopt;
        }
        settle();
        const qint64 cpu = threadCpuNs() - cpuBefore;
        app->measuring = false;
        QObject::disconnect(first);
        turns.append({double(cpu) / 1e6, double(firstByteNs) / 1e6, double(app->paintNs) / 1e6});
        if (withView && (turn == 1 || turn % 25 == 0))
            std::printf("  turn %3d: %7.2f ms of main-thread CPU (%5.2f ms painting), %7.2f ms from the run's start to "
                        "its first piece\n",
                        turn, turns.last().cpuMs, turns.last().paintMs, turns.last().firstByteMs);
    }
    if (!withView)
        return turns;

    // Shown right: newest first, every exchange with its own answer.
    const QList<HistoryRow*> rows = c.view->historyRows();
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const int expected = turnCount - 1 - int(i);
        if (rows.at(i)->entry().response != turnAnswer(expected)) {
            std::fprintf(stderr, "row %lld shows another answer than turn %d's\n", static_cast<long long>(i), expected);
            return std::nullopt;
        }
    }
    return turns;
}

bool measureTurns(int turnCount)
{
    const std::optional<QList<Turn>> viewed = runTurns(turnCount, true);
    const std::optional<QList<Turn>> engine = viewed ? runTurns(turnCount, false) : std::nullopt;
    if (!engine)
        return false;
    const QList<Turn>& turns = *viewed;
    const qsizetype window = std::max<qsizetype>(1, std::min<qsizetype>(10, turns.size() / 2));
    const double firstCpu = mean(turns, 0, window, &Turn::cpuMs);
    const double lastCpu = mean(turns, turns.size() - window, window, &Turn::cpuMs);
    const double firstWait = mean(turns, 0, window, &Turn::firstByteMs);
    const double lastWait = mean(turns, turns.size() - window, window, &Turn::firstByteMs);
    std::printf("%d turns; mean of the first %lld and the last %lld turns:\n", turnCount,
                static_cast<long long>(window), static_cast<long long>(window));
    std::printf("  main-thread CPU per turn:      first %7.2f ms, last %7.2f ms (ratio %.2f)\n", firstCpu, lastCpu,
                firstCpu > 0 ? lastCpu / firstCpu : 0.0);
    std::printf("  run's start to first piece:   first %7.2f ms, last %7.2f ms (ratio %.2f)\n", firstWait, lastWait,
                firstWait > 0 ? lastWait / firstWait : 0.0);
    std::printf("  of the CPU, painting:          first %7.2f ms, last %7.2f ms\n",
                mean(turns, 0, window, &Turn::paintMs), mean(turns, turns.size() - window, window, &Turn::paintMs));
    const double engineFirst = mean(*engine, 0, window, &Turn::cpuMs);
    const double engineLast = mean(*engine, engine->size() - window, window, &Turn::cpuMs);
    std::printf("  the engine alone, no view:     first %7.2f ms, last %7.2f ms\n", engineFirst, engineLast);
    std::printf("  so the view's part:            first %7.2f ms, last %7.2f ms\n", firstCpu - engineFirst,
                lastCpu - engineLast);
    const double viewGrowth = growthPer100(turns, &Turn::cpuMs);
    const double engineGrowth = growthPer100(*engine, &Turn::cpuMs);
    std::printf("  growth per 100 turns, fitted over all turns: CPU %+.2f ms (the engine alone %+.2f ms, so the "
                "view %+.2f ms), first piece %+.2f ms\n",
                viewGrowth, engineGrowth, viewGrowth - engineGrowth, growthPer100(turns, &Turn::firstByteMs));
    const qsizetype last = turns.size() - window;
    std::printf("  medians instead (CPU, first piece, the engine alone): first %.2f, %.2f, %.2f ms; last %.2f, "
                "%.2f, %.2f ms\n",
                median(turns, 0, window, &Turn::cpuMs), median(turns, 0, window, &Turn::firstByteMs),
                median(*engine, 0, window, &Turn::cpuMs), median(turns, last, window, &Turn::cpuMs),
                median(turns, last, window, &Turn::firstByteMs), median(*engine, last, window, &Turn::cpuMs));
    const double total =
        std::accumulate(turns.cbegin(), turns.cend(), 0.0, [](double sum, const Turn& t) { return sum + t.cpuMs; });
    std::printf("  main-thread CPU for the whole conversation: %.0f ms\n", total);
    return true;
}

bool measureMemory(double answerMb)
{
    const QString answer = MarkdownShapes::typicalAnswer(qsizetype(answerMb * 1000 * 1000));
    const qint64 utf8 = answer.toUtf8().size();
    std::printf("an answer of %lld characters (%.1f MB as UTF-8, %.1f MB as UTF-16)\n",
                static_cast<long long>(answer.size()), double(utf8) / 1e6, double(answer.size()) * 2 / 1e6);
    Conversation c;

    // One exchange first, so that fonts, styles and the connection are in place before measuring.
    const QString warmUp = u"Ready."_s;
    c.setReply(openAIAnswer({warmUp}));
    c.vm->run();
    if (!spin([&] { return c.shows(warmUp, 0); }, 10000))
        return false;
    c.forgetServerData();
    settle();
    const qint64 before = privateBytes(true);
    const qint64 beforeRaw = privateBytes(false);

    // Streamed in pieces of 64 KB, as a fast provider delivers.
    c.setReply(streamed(answer, int(std::max<qsizetype>(1, answer.size() / 65536))));
    QElapsedTimer clock;
    clock.start();
    c.vm->run();
    if (!spin([&] { return c.shows(answer, 1); }, giveUpMs, 20)) {
        std::fprintf(stderr, "the long answer was not shown whole within %lld s\n",
                     static_cast<long long>(giveUpMs / 1000));
        return false;
    }
    c.forgetServerData();
    settle();
    const qint64 latestRaw = privateBytes(false) - beforeRaw;
    const qint64 latest = privateBytes(true) - before;
    std::printf("  streamed and shown whole in %.1f s\n", double(clock.elapsed()) / 1000.0);

    // One more exchange: the long answer moves into the rows, where it stays with the conversation.
    const QString followUp = u"Short follow-up."_s;
    c.setReply(openAIAnswer({followUp}));
    c.vm->run();
    if (!spin([&] { return c.shows(followUp, 2); }, giveUpMs, 20)) {
        std::fprintf(stderr, "the follow-up did not finish\n");
        return false;
    }
    c.forgetServerData();
    settle();
    const bool kept = c.view->historyRows().first()->entry().response == answer &&
                      responseView(c.view->historyRows().first())->markdown() == ResponseView::answerMarkdown(answer);
    const qint64 inRowRaw = privateBytes(false) - beforeRaw;
    const qint64 inRow = privateBytes(true) - before;

    // The conversation dropped: the view goes and the engine forgets it. What stays was never
    // the conversation's (the network's buffers, the allocator's leftovers).
    c.window.hide();
    delete c.view;
    c.view = nullptr;
    c.vm->reset();
    settle();
    const qint64 dropped = privateBytes(true) - before;
    const qint64 conversation = inRow - dropped;

    std::printf("  private memory held for it (after giving free memory back; as measured from outside):\n");
    std::printf("    as the latest answer:       %7.1f MiB = %5.2fx its UTF-8 text; %7.1f MiB = %5.2fx\n", mib(latest),
                double(latest) / double(utf8), mib(latestRaw), double(latestRaw) / double(utf8));
    std::printf("    in the conversation's rows: %7.1f MiB = %5.2fx its UTF-8 text; %7.1f MiB = %5.2fx\n", mib(inRow),
                double(inRow) / double(utf8), mib(inRowRaw), double(inRowRaw) / double(utf8));
    std::printf("    still held once the conversation is dropped: %.1f MiB, so the conversation held %.1f MiB = "
                "%.2fx its UTF-8 text\n",
                mib(dropped), mib(conversation), double(conversation) / double(utf8));
    std::printf("  the row shows the whole answer: %s\n", kept ? "yes" : "NO");
    return kept;
}

} // namespace

int main(int argc, char** argv)
{
    TimedApplication app(argc, argv);
    const bool smoke = qEnvironmentVariableIntValue("QUORVELIN_BENCH_SMOKE") == 1;
    int turns = smoke ? 3 : 200;
    double answerMb = smoke ? 0.2 : 20;
    if (argc > 1)
        turns = std::max(1, QString::fromLocal8Bit(argv[1]).toInt());
    if (argc > 2)
        answerMb = std::max(0.01, QString::fromLocal8Bit(argv[2]).toDouble());

    // Memory first, in a process whose heap the long conversation has not shaped yet.
    const bool memoryDone = measureMemory(answerMb);
    std::fflush(stdout);
    const bool turnsDone = measureTurns(turns);
    return memoryDone && turnsDone ? 0 : 1;
}
