#include "app/providers.h"
#include "loopbackserver.h"
#include "shelltestsupport.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

namespace {

QByteArray openAIChunk(const QString& content)
{
    QByteArray escaped = content.toUtf8();
    escaped.replace("\\", "\\\\").replace("\"", "\\\"");
    return "data: {\"id\":\"c\",\"object\":\"chat.completion.chunk\",\"created\":1,\"model\":\"gpt-3.5-turbo\","
           "\"choices\":[{\"index\":0,\"delta\":{\"content\":\"" +
           escaped + "\"},\"finish_reason\":null}]}\n\n";
}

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
// application is a stand-in that fetches each paste from the clipboard after a delay of its own.
class InlineInsertionTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<ShellFixture> f;
    std::unique_ptr<LoopbackServer> server;
    QString inserted; // what the front application received, in order
    int pastesInFlight = 0;
    int mostInFlight = 0;
    int fetchDelayMs = 5;

    void frontApplicationFetches()
    {
        ++pastesInFlight;
        mostInFlight = std::max(mostInFlight, pastesInFlight);
        QTimer::singleShot(fetchDelayMs, this, [this] {
            inserted += QGuiApplication::clipboard()->text();
            --pastesInFlight;
            f->inlineInsertion.clipboardServed();
        });
    }

    Command* command()
    {
        Command* command = f->addCommand(QStringLiteral("Answer"));
        command->setModel(QStringLiteral("openai::gpt-3.5-turbo"));
        (void)f->core.data.save();
        return command;
    }

    void startAndFinish(InlineInsertionController::Mode mode, bool moveRight = true)
    {
        QSignalSpy finished(&f->inlineInsertion, &InlineInsertionController::finished);
        f->inlineInsertion.start(mode, {std::nullopt, QStringLiteral("selected text"), std::nullopt}, command(),
                                 moveRight);
        QVERIFY(finished.wait(10000));
    }

private Q_SLOTS:
    void init()
    {
        f = std::make_unique<ShellFixture>();
        server = std::make_unique<LoopbackServer>();
        AIProviderConfiguration openAI = f->core.root->openAIConfiguration();
        openAI.host = server->url();
        f->core.root->setOpenAIConfiguration(openAI);
        f->core.keychain.setKey(QStringLiteral("openAIAPIKey"), QStringLiteral("sk-test"));
        for (int i = 0; i < 3; ++i)
            QCoreApplication::sendPostedEvents();
        f->keys.onPaste = [this] { frontApplicationFetches(); };
        inserted.clear();
        pastesInFlight = mostInFlight = 0;
        fetchDelayMs = 5;
        QGuiApplication::clipboard()->setText(QStringLiteral("what the user had"));
    }

    void cleanup()
    {
        f->core.keychain.setKey(QStringLiteral("openAIAPIKey"), std::nullopt);
        (void)QTest::qWaitFor([this] { return f->core.keychain.pendingWrites() == 0; }, 5000);
        f.reset();
        server.reset();
    }

    void replacesWithTheWholeAnswerAndGivesTheClipboardBack_data()
    {
        QTest::addColumn<int>("fetchDelay");
        QTest::addColumn<int>("streamPause");
        QTest::newRow("quick front application") << 5 << 30;
        // Slower than the stream: pieces wait for the paste in flight, none lost or doubled.
        QTest::newRow("slow front application") << 150 << 10;
    }

    void replacesWithTheWholeAnswerAndGivesTheClipboardBack()
    {
        QFETCH(int, fetchDelay);
        QFETCH(int, streamPause);
        fetchDelayMs = fetchDelay;
        const QStringList pieces{QStringLiteral("One"), QStringLiteral(" two"), QStringLiteral(" three"),
                                 QStringLiteral(" four"), QStringLiteral(" five.")};
        server->enqueue(streamOf(pieces, streamPause));
        startAndFinish(InlineInsertionController::Mode::replacing);
        QCOMPARE(inserted, pieces.join(QString()));
        QCOMPARE(mostInFlight, 1);
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("what the user had"));
        QVERIFY(!f->keys.log.contains(QStringLiteral("key %1 0").arg(int(VirtualKey::rightArrow))));
        // The panel's conversation is untouched.
        QVERIFY(!f->quickViewModel.aiResult());
    }

    void insertsAfterTheSelectionBehindTheMarker()
    {
        server->enqueue(streamOf({QStringLiteral("Answer"), QStringLiteral(" here")}, 20));
        startAndFinish(InlineInsertionController::Mode::insertAfter);
        QCOMPARE(inserted, QStringLiteral(" > Answer here"));
        QCOMPARE(f->keys.log.first(), QStringLiteral("key %1 0").arg(int(VirtualKey::rightArrow)));
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("what the user had"));

        // A second insertion after a finished one pastes again.
        inserted.clear();
        server->enqueue(streamOf({QStringLiteral("Again")}, 5));
        startAndFinish(InlineInsertionController::Mode::insertAfter, false);
        QCOMPARE(inserted, QStringLiteral(" > Again"));
    }

    void aFailedRunIsToldAndLeavesNoBareMarker()
    {
        LoopbackServer::Reply failure;
        failure.status = 500;
        failure.contentType = "application/json";
        failure.blocks = {R"({"error":{"message":"overloaded","type":"server_error"}})"};
        server->enqueue(failure);
        startAndFinish(InlineInsertionController::Mode::insertAfter);
        QCOMPARE(inserted, QString());
        QVERIFY(!f->keys.log.contains(QStringLiteral("paste")));
        QCOMPARE(f->notifier.messages.size(), 1);
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("what the user had"));
    }

    void releasingTheChoiceKeysDoesNotCancelButAnotherModifierOrAClickDoes_data()
    {
        QTest::addColumn<bool>("click");
        QTest::newRow("modifier") << false;
        QTest::newRow("click") << true;
    }

    void releasingTheChoiceKeysDoesNotCancelButAnotherModifierOrAClickDoes()
    {
        QFETCH(bool, click);
        LoopbackServer::Reply slow = streamOf(
            {QStringLiteral("First"), QStringLiteral(" second"), QStringLiteral(" third"), QStringLiteral(" fourth")},
            300);
        server->enqueue(slow);
        // The user chose with Shift held and lets go of it right after.
        f->input.feedModifierPressed(GlobalInput::Modifier::leftShift);
        QSignalSpy finished(&f->inlineInsertion, &InlineInsertionController::finished);
        f->inlineInsertion.start(InlineInsertionController::Mode::replacing,
                                 {std::nullopt, QStringLiteral("selected"), std::nullopt}, command(), true);
        QVERIFY(!f->inlineInsertion.isCancelArmed());
        f->input.feedModifierReleased(GlobalInput::Modifier::leftShift);
        QVERIFY(f->inlineInsertion.isCancelArmed());
        QVERIFY(f->inlineInsertion.mode());
        // A press that went unseen still counts, by the server's word.
        Qt::KeyboardModifiers serverSays = Qt::NoModifier;
        f->input.setModifierQuery([&serverSays] { return serverSays; });
        QTRY_VERIFY_WITH_TIMEOUT(inserted.startsWith(QStringLiteral("First")), 5000);
        if (click)
            f->input.feedButtonPressed(Qt::LeftButton, Qt::NoModifier);
        else
            f->input.feedModifierPressed(GlobalInput::Modifier::leftControl);
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 5000);
        const QString soFar = inserted;
        QTest::qWait(700);
        QCOMPARE(inserted, soFar); // nothing more after the cancel
        QVERIFY(!inserted.contains(QStringLiteral("fourth")));
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("what the user had"));
        f->input.feedModifierReleased(GlobalInput::Modifier::leftControl);
        f->input.setModifierQuery({});
    }

    void aChoiceKeyWhosePressWentUnseenStillDoesNotCancelOnRelease()
    {
        server->enqueue(streamOf({QStringLiteral("Kept"), QStringLiteral(" going")}, 100));
        Qt::KeyboardModifiers serverSays = Qt::AltModifier; // held, but its press was not seen
        f->input.setModifierQuery([&serverSays] { return serverSays; });
        QSignalSpy finished(&f->inlineInsertion, &InlineInsertionController::finished);
        f->inlineInsertion.start(InlineInsertionController::Mode::insertAfter,
                                 {std::nullopt, QStringLiteral("selected"), std::nullopt}, command(), true);
        QVERIFY(!f->inlineInsertion.isCancelArmed());
        serverSays = Qt::NoModifier;
        f->input.feedModifierReleased(GlobalInput::Modifier::leftAlt);
        QVERIFY(f->inlineInsertion.isCancelArmed());
        QVERIFY(finished.wait(10000));
        QCOMPARE(inserted, QStringLiteral(" > Kept going"));
        f->input.setModifierQuery({});
    }

    void aClipboardSomeoneElseWroteIsNotOverwritten()
    {
        server->enqueue(streamOf({QStringLiteral("Answer")}, 200));
        QSignalSpy finished(&f->inlineInsertion, &InlineInsertionController::finished);
        f->keys.onPaste = [this] {
            frontApplicationFetches();
            // The user copies something while the answer streams.
            QTimer::singleShot(fetchDelayMs + 5, this,
                               [] { QGuiApplication::clipboard()->setText(QStringLiteral("copied meanwhile")); });
        };
        f->inlineInsertion.start(InlineInsertionController::Mode::replacing,
                                 {std::nullopt, QStringLiteral("selected"), std::nullopt}, command(), true);
        QVERIFY(finished.wait(10000));
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("copied meanwhile"));
    }
};

QTEST_MAIN(InlineInsertionTest)
#include "tst_inlineinsertion.moc"
