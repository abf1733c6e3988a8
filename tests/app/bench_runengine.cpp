/*
 * Measures the run engine's cost by timing one scripted OpenAI stream in alternating rounds, once
 * through the bare backend and once through a ViewModel run. initTestCase must come first: it
 * starts the loopback server on its own thread and scripts the single reply that every request
 * receives. cleanupTestCase deletes the server on that thread before stopping the thread. Each
 * round records wall time and main-thread CPU time, and the report prints the best and median
 * figures of each.
 */
#include "app/modelreferences.h"
#include "app/viewmodel.h"
#include "enginetestsupport.h"
#include "providers/aiinterface.h"
#include "providers/quickcommand.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTest>
#include <QThread>

#include <algorithm>
#include <ctime>

using namespace Qt::StringLiterals;

// A 10,000-chunk answer streamed from a loopback server, once through the bare backend and once
// through the run engine: the difference is the engine's own work (state, signals, history).
// With QUORVELIN_BENCH_SMOKE=1, 100 chunks once.
class BenchRunEngine : public QObject
{
    Q_OBJECT
private:
    const bool m_smoke = qEnvironmentVariableIntValue("QUORVELIN_BENCH_SMOKE") == 1;
    const int chunkCount = m_smoke ? 100 : 10000;
    // With an odd round count the median is a single middle value: 21 rounds put it at index 10.
    const int rounds = m_smoke ? 1 : 21;

    std::unique_ptr<EngineEnvironment> m_env;
    // The server runs in a thread of its own, so that the main thread's CPU time is the
    // client's and the engine's alone.
    QThread m_serverThread;
    // A plain object moved to the server thread, used only as the context for invokeMethod, so the
    // server is made and deleted on that thread and belongs to it.
    QObject m_serverContext;
    LoopbackServer* m_server = nullptr;

    // Runs the event loop until `done` holds (QTest::qWaitFor would sleep between passes).
    static bool spin(const std::function<bool()>& done)
    {
        QEventLoop loop;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
            if (done())
                loop.quit();
        });
        // A zero-interval timer checks done after each pass over pending events, without sleeping
        // between passes.
        poll.start(0);
        // After 60 seconds the loop quits anyway; done() then returns false, which the callers'
        // QVERIFY turns into a failure.
        QTimer::singleShot(60000, &loop, &QEventLoop::quit);
        loop.exec();
        return done();
    }

    // CPU time of the calling (main) thread in milliseconds: the network runs elsewhere.
    static double threadCpuMs()
    {
        timespec now{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        // For example, 2 s and 500,000,000 ns give 2000 + 500 = 2500 ms.
        return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
    }

    static double median(QList<double> values)
    {
        std::sort(values.begin(), values.end());
        // With an even count this takes the upper middle value. The list is passed by value, so
        // sorting leaves the caller's list in its order.
        return values.at(values.size() / 2);
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_env = std::make_unique<EngineEnvironment>();
        m_serverThread.start();
        m_serverContext.moveToThread(&m_serverThread);
        // BlockingQueuedConnection waits until the server exists, so m_server and its url can be
        // used on the next line.
        QMetaObject::invokeMethod(
            &m_serverContext, [this] { m_server = new LoopbackServer; }, Qt::BlockingQueuedConnection);
        m_env->useOpenAI(m_server->url(), u"sk-bench"_s);

        // Blocks of about 4 KB, as a server would flush them.
        QByteArray stream;
        for (int i = 0; i < chunkCount; ++i)
            stream += openAIChunk(u"word%1 "_s.arg(i % 100), i);
        stream += openAIDoneEvent;
        // The cuts fall at fixed 4096-byte offsets whatever the event boundaries, so the client
        // has to join events split across blocks; a 10,000-byte stream gives blocks of 4096, 4096
        // and 1808 bytes.
        for (qsizetype at = 0; at < stream.size(); at += 4096)
            m_server->reply.blocks.append(stream.mid(at, 4096));
    }

    void cleanupTestCase()
    {
        QMetaObject::invokeMethod(
            &m_serverContext, [this] { delete m_server; }, Qt::BlockingQueuedConnection);
        m_serverThread.quit();
        m_serverThread.wait();
        m_env.reset();
    }

    void tenThousandChunks()
    {
        QList<double> bare;
        QList<double> engine;
        QList<double> bareCpu;
        QList<double> engineCpu;
        for (int round = 0; round < rounds; ++round) {
            {
                const auto backend = interfaceForModel(u"openai::gpt-3.5-turbo"_s, *m_env->root);
                QVERIFY(backend);
                bool finished = false;
                int chunks = 0;
                QElapsedTimer timer;
                timer.start();
                const double cpu = threadCpuMs();
                const AISendResult sent =
                    backend->send({AIPayload::make(AIPayload::Role::user, AIPayload::Message::fromText(u"go"_s))},
                                  AIQueryConfiguration{u"gpt-3.5-turbo"_s, std::nullopt, 0.7}, this,
                                  [&](const AIStreamUpdate& update) {
                                      // The final update is not counted as a chunk, so the count
                                      // has to equal chunkCount exactly.
                                      chunks += update.finished ? 0 : 1;
                                      finished = finished || update.finished;
                                  });
                QVERIFY(sent);
                QVERIFY(spin([&] { return finished; }));
                bare.append(double(timer.nsecsElapsed()) / 1e6);
                bareCpu.append(threadCpuMs() - cpu);
                QCOMPARE(chunks, chunkCount);
            }
            {
                ViewModel vm(*m_env->root);
                QuickCommand typed(std::nullopt, u"go"_s);
                vm.setSelectedCommand(&typed);
                QElapsedTimer timer;
                timer.start();
                const double cpu = threadCpuMs();
                vm.run();
                QVERIFY(spin([&] { return !vm.isThinking(); }));
                engine.append(double(timer.nsecsElapsed()) / 1e6);
                engineCpu.append(threadCpuMs() - cpu);
                // Each chunk's text is word followed by i % 100, so an answer that arrived in
                // order begins with word0 word1.
                QVERIFY(vm.aiResult()->startsWith(u"word0 word1 "_s));
                QCOMPARE(vm.history().size(), 3);
            }
        }
        // Minimums are the figures least disturbed by other load on the machine.
        const auto least = [](const QList<double>& values) {
            return *std::min_element(values.cbegin(), values.cend());
        };
        const double engineMs = least(engine);
        // Clamped at zero, because with noise the best engine CPU time can come out below the best
        // bare CPU time.
        const double ownCpuMs = std::max(0.0, least(engineCpu) - least(bareCpu));
        QTextStream(stdout) << chunkCount << "-chunk stream, " << rounds << " rounds each (best / median):\n"
                            << "  wall time to the final update, bare backend: " << least(bare) << " / " << median(bare)
                            << " ms\n"
                            << "  wall time to the final update, run engine:   " << engineMs << " / " << median(engine)
                            << " ms\n"
                            << "  main-thread CPU, bare backend:               " << least(bareCpu) << " / "
                            << median(bareCpu) << " ms\n"
                            << "  main-thread CPU, run engine:                 " << least(engineCpu) << " / "
                            << median(engineCpu) << " ms\n"
                            << "  run engine's own work (best CPU difference): " << ownCpuMs
                            << " ms = " << (100.0 * ownCpuMs / engineMs) << " % of the best total" << Qt::endl;
    }
};

QTEST_GUILESS_MAIN(BenchRunEngine)
#include "bench_runengine.moc"
