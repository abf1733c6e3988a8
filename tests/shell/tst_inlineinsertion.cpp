/*
 * Tests inline insertion of streamed answers into the front application. Each test function gets a
 * fresh fixture and loopback server, with the openai provider's host pointed at that server. A
 * test queues a scripted reply, starts the controller and then checks the result. The checks cover
 * the text the front application received, the key log, the paste and transaction counts, the
 * notifications and whether the controller is still active. The helpers in the anonymous namespace
 * build the reply as chat-completion chunk events ending in a [DONE] event.
 */
#include "app/providerdescriptors.h"
#include "loopbackserver.h"
#include "shelltestsupport.h"

#include <QSignalSpy>
#include <QTest>
#include <QTimer>

namespace {

// Wraps one piece of answer text as the delta content of a single chat-completion chunk event.
QByteArray openAIChunk(const QString& content)
{
    QByteArray escaped = content.toUtf8();
    // Backslashes are escaped before quotes; in the other order, the backslash added before each
    // quote would itself be doubled, so a"b would become a\\"b instead of a\"b.
    escaped.replace("\\", "\\\\").replace("\"", "\\\"");
    // Each event ends with a blank line, which separates it from the next event in the stream.
    return "data: {\"id\":\"c\",\"object\":\"chat.completion.chunk\",\"created\":1,\"model\":\"gpt-3.5-turbo\","
           "\"choices\":[{\"index\":0,\"delta\":{\"content\":\"" +
           escaped + "\"},\"finish_reason\":null}]}\n\n";
}

// Builds one reply with one block per piece, so two pieces give three blocks once the closing
// [DONE] block is added; pauseMs is carried on the reply unchanged for the server.
LoopbackServer::Reply streamOf(const QStringList& pieces, int pauseMs)
{
    LoopbackServer::Reply reply;
    for (const QString& piece : pieces)
        reply.blocks.append(openAIChunk(piece));
    reply.blocks.append("data: [DONE]\n\n");
    reply.pauseMs = pauseMs;
    return reply;
}

} // namespace

// Inline insertion over the real run engine streaming from a loopback server; the front
// application and its clipboard are a stand-in paste transaction that fetches each paste after a
// delay of its own. (The real transaction is tested against real programs in tst_pastetransaction
// and tst_inlineendtoend.)
class InlineInsertionTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<ShellFixture> f;
    // Created after the fixture in init and destroyed after it in cleanup.
    std::unique_ptr<LoopbackServer> server;

    // Each call adds a new command named Answer and saves the data, discarding the save's result;
    // a test that starts twice therefore adds two commands.
    Command* command()
    {
        Command* command = f->addCommand(QStringLiteral("Answer"));
        command->setModel(QStringLiteral("openai::gpt-3.5-turbo"));
        (void)f->core.data.save();
        return command;
    }

    // Of the three values handed over, only the middle one is set: the selection "selected text",
    // which the insertAfter checks expect to see repeated before the marker.
    void start(InlineInsertionController::Mode mode, bool moveRight = true)
    {
        f->inlineInsertion.start(mode, {std::nullopt, QStringLiteral("selected text"), std::nullopt}, command(),
                                 moveRight);
    }

    void startAndFinish(InlineInsertionController::Mode mode, bool moveRight = true)
    {
        // The spy records only from its construction, so it must exist before start in case
        // finished is emitted during start itself.
        QSignalSpy finished(&f->inlineInsertion, &InlineInsertionController::finished);
        start(mode, moveRight);
        QVERIFY(finished.wait(10000));
    }

    // Refers to the front application's accumulated text, which a test can clear between two
    // insertions.
    [[nodiscard]] const QString& inserted() const { return f->keys.front.inserted; }

private Q_SLOTS:
    void init()
    {
        f = std::make_unique<ShellFixture>();
        server = std::make_unique<LoopbackServer>();
        AIProviderConfiguration openAI = f->core.root->providerConfiguration(QStringLiteral("openai"));
        // The run engine's requests for the openai provider go to the loopback server instead of
        // the real host.
        openAI.host = server->url();
        f->core.root->setProviderConfiguration(QStringLiteral("openai"), openAI);
        f->core.keychain.setKey(QStringLiteral("openAIAPIKey"), QStringLiteral("sk-test"));
        // Posted events are delivered several times over, so work posted while earlier events are
        // handled also runs before the test begins.
        for (int i = 0; i < 3; ++i)
            QCoreApplication::sendPostedEvents();
    }

    void cleanup()
    {
        // The key is cleared and the pending keychain writes are awaited for up to 5 s before the
        // fixture is destroyed; the wait's result is ignored, so a timeout does not fail the test.
        f->core.keychain.setKey(QStringLiteral("openAIAPIKey"), std::nullopt);
        (void)QTest::qWaitFor([this] { return f->core.keychain.pendingWrites() == 0; }, 5000);
        f.reset();
        server.reset();
    }

    void replacesWithTheWholeAnswer_data()
    {
        QTest::addColumn<int>("fetchDelay");
        QTest::addColumn<int>("streamPause");
        // With a 5 ms fetch and 30 ms between pieces, each paste is fetched before the next piece
        // arrives.
        QTest::newRow("quick front application") << 5 << 30;
        // Slower than the stream: the pieces wait for the paste on its way, none lost or doubled.
        QTest::newRow("slow front application") << 150 << 10;
    }

    void replacesWithTheWholeAnswer()
    {
        QFETCH(int, fetchDelay);
        QFETCH(int, streamPause);
        f->keys.front.fetchDelayMs = fetchDelay;
        const QStringList pieces{QStringLiteral("One"), QStringLiteral(" two"), QStringLiteral(" three"),
                                 QStringLiteral(" four"), QStringLiteral(" five.")};
        server->enqueue(streamOf(pieces, streamPause));
        startAndFinish(InlineInsertionController::Mode::replacing);
        // The answer must arrive exactly once and in order, in a single paste transaction.
        QCOMPARE(inserted(), pieces.join(QString()));
        QCOMPARE(f->keys.front.transactions, 1);
        // The log records a key as its code followed by 0; replacing must never send the Right
        // arrow.
        QVERIFY(!f->keys.log.contains(QStringLiteral("key %1 0").arg(int(VirtualKey::rightArrow))));
        QVERIFY(!f->inlineInsertion.isActive());
        // The panel's conversation is untouched.
        QVERIFY(!f->quickViewModel.aiResult());
    }

    void piecesStreamedWithinABatchGoInOnePaste()
    {
        const QStringList pieces{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"),
                                 QStringLiteral("d"), QStringLiteral("e"), QStringLiteral("f")};
        // Six pieces only 2 ms apart; at most two pastes means the pieces that arrive while a
        // paste is pending are joined into the next paste.
        server->enqueue(streamOf(pieces, 2));
        startAndFinish(InlineInsertionController::Mode::replacing);
        QCOMPARE(inserted(), QStringLiteral("abcdef"));
        QVERIFY2(f->keys.front.pastes <= 2, qPrintable(QString::number(f->keys.front.pastes)));
    }

    void insertsAfterTheSelectionBehindTheMarker()
    {
        server->enqueue(streamOf({QStringLiteral("Answer"), QStringLiteral(" here")}, 20));
        startAndFinish(InlineInsertionController::Mode::insertAfter);
        // The selection is pasted again over itself, which leaves the caret behind it in every
        // program; no Right arrow, which some programs take one place too far.
        QCOMPARE(inserted(), QStringLiteral("selected text > Answer here"));
        QVERIFY(!f->keys.log.contains(QStringLiteral("key %1 0").arg(int(VirtualKey::rightArrow))));

        // A second insertion after a finished one pastes again, in a transaction of its own.
        f->keys.front.inserted.clear();
        server->enqueue(streamOf({QStringLiteral("Again")}, 5));
        startAndFinish(InlineInsertionController::Mode::insertAfter, false);
        // The second insertion does not repeat the selection; only the marker and the answer
        // arrive, and the transaction count covers both runs.
        QCOMPARE(inserted(), QStringLiteral(" > Again"));
        QCOMPARE(f->keys.front.transactions, 2);
    }

    void aFailedRunIsToldAndLeavesNoBareMarker()
    {
        LoopbackServer::Reply failure;
        failure.status = 500;
        failure.contentType = "application/json";
        // A raw JSON error body with status 500 instead of a stream.
        failure.blocks = {R"({"error":{"message":"overloaded","type":"server_error"}})"};
        server->enqueue(failure);
        startAndFinish(InlineInsertionController::Mode::insertAfter);
        QCOMPARE(inserted(), QString());
        // No paste at all is logged, so neither the selection nor the marker reaches the program.
        QVERIFY(!f->keys.log.contains(QStringLiteral("paste")));
        QCOMPARE(f->notifier.messages.size(), 1);
    }

    void aPasteNotFetchedEndsTheInsertionWithANotification_data()
    {
        QTest::addColumn<bool>("keyWorks");
        QTest::newRow("the program never fetches") << true;
        QTest::newRow("no key can be typed") << false;
    }

    void aPasteNotFetchedEndsTheInsertionWithANotification()
    {
        QFETCH(bool, keyWorks);
        // The front application never fetches its paste; in one row typing keys also fails.
        f->keys.front.fetches = false;
        f->keys.front.keyWorks = keyWorks;
        server->enqueue(streamOf({QStringLiteral("First"), QStringLiteral(" second"), QStringLiteral(" third")}, 150));
        startAndFinish(InlineInsertionController::Mode::replacing);
        QCOMPARE(f->notifier.messages.size(), 1);
        QVERIFY(f->notifier.messages.first().startsWith(QStringLiteral("Quorvelin could not insert the answer")));
        // The pieces come 150 ms apart, yet only the first paste is made before the insertion
        // ends.
        QCOMPARE(f->keys.front.pastes, 1); // the run stopped there
        // Polled, because the thinking state may end after finished is emitted.
        QTRY_VERIFY(!f->inlineInsertion.viewModel().isThinking());
    }

    void onlyAPressOrAClickAfterTheChoiceCancels_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<bool>("cancels");
        QTest::newRow("another modifier pressed") << QStringLiteral("press") << true;
        QTest::newRow("a click") << QStringLiteral("click") << true;
        // The key of the choice let go after the start, whether the X server still reported it
        // down when the insertion started or already up.
        QTest::newRow("the choice key released, seen down at the start") << QStringLiteral("release") << false;
        QTest::newRow("the choice key released, already up at the start")
            << QStringLiteral("release, up at the start") << false;
    }

    void onlyAPressOrAClickAfterTheChoiceCancels()
    {
        QFETCH(QString, action);
        QFETCH(bool, cancels);
        const QStringList pieces{QStringLiteral("First"), QStringLiteral(" second"), QStringLiteral(" third"),
                                 QStringLiteral(" fourth")};
        // With 300 ms between the four pieces, a cancel soon after First leaves time to see that "
        // fourth" never comes.
        server->enqueue(streamOf(pieces, 300));
        // The user chose with Shift held.
        f->input.feedModifierPressed(GlobalInput::Modifier::leftShift);
        Qt::KeyboardModifiers serverSays =
            action == QLatin1String("release, up at the start") ? Qt::NoModifier : Qt::ShiftModifier;
        // The lambda reads serverSays by reference, so the later change to NoModifier alters what
        // the query reports.
        f->input.setModifierQuery([&serverSays] { return serverSays; });
        QSignalSpy finished(&f->inlineInsertion, &InlineInsertionController::finished);
        start(InlineInsertionController::Mode::replacing);
        // The release, press or click happens only once the first piece is in, that is, after the
        // start.
        QTRY_VERIFY_WITH_TIMEOUT(inserted().startsWith(QStringLiteral("First")), 5000);
        serverSays = Qt::NoModifier;
        f->input.feedModifierReleased(GlobalInput::Modifier::leftShift);
        if (action == QLatin1String("press"))
            f->input.feedModifierPressed(GlobalInput::Modifier::leftControl);
        else if (action == QLatin1String("click"))
            f->input.feedButtonPressed(Qt::LeftButton, Qt::NoModifier);
        if (cancels) {
            QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 5000);
            const QString soFar = inserted();
            // Waits longer than two piece pauses to show that nothing more arrives once the
            // controller has finished.
            QTest::qWait(700);
            QCOMPARE(inserted(), soFar); // nothing more after the cancel
            QVERIFY(!inserted().contains(QStringLiteral("fourth")));
            QVERIFY(f->notifier.messages.isEmpty());
        } else {
            QVERIFY(finished.wait(10000));
            QCOMPARE(inserted(), pieces.join(QString()));
        }
        f->input.feedModifierReleased(GlobalInput::Modifier::leftControl);
        // Clears the query before returning, since its lambda refers to the local serverSays;
        // Control is released even in rows that never pressed it.
        f->input.setModifierQuery({});
    }
};

// Generates main; the moc include is needed because the Q_OBJECT class is declared in this source
// file.
QTEST_MAIN(InlineInsertionTest)
#include "tst_inlineinsertion.moc"
