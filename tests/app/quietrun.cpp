// One program start that runs a command on a selection twice against a loopback server: once to
// a streamed answer, once to a server error that quotes the selection. tst_quietrun reads what it
// writes to standard output and standard error. Exits 0 when both runs ended as they should.
#include "app/viewmodel.h"
#include "enginetestsupport.h"
#include "quietrunstrings.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>

using namespace Qt::StringLiterals;

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    auto environment = std::make_unique<EngineEnvironment>();
    LoopbackServer server;
    environment->useOpenAI(server.url(), QString::fromLatin1(QuietRun::key));

    Command* command = environment->data.createCommand();
    command->setIdentifier(QUuid::createUuid());
    command->setTitle(u"Verse"_s);
    command->setCommand(QString::fromLatin1(QuietRun::prompt) + u" {selection}"_s);
    const QString selection = QString::fromLatin1(QuietRun::selection);

    int failures = 0;
    {
        ViewModel engine(*environment->root);
        engine.setSelectedCommand(command);
        server.reply.blocks = {openAIChunk(QString::fromLatin1(QuietRun::answerStart), 0),
                               openAIChunk(QString::fromLatin1(QuietRun::answerEnd), 1), openAIDoneEvent};
        engine.setContext(ViewModel::Context{std::nullopt, selection, {}}, true);
        if (!QTest::qWaitFor([&] { return engine.aiResult() && !engine.isThinking(); }, 20000) ||
            engine.aiResult() != QString::fromLatin1(QuietRun::answerStart) + QString::fromLatin1(QuietRun::answerEnd))
            ++failures;

        const QByteArray error =
            QJsonDocument(
                QJsonObject{{u"error"_s, QJsonObject{{u"message"_s, QString::fromLatin1(QuietRun::serverError) +
                                                                        u" "_s + selection}}}})
                .toJson(QJsonDocument::Compact);
        server.reply = {};
        server.reply.status = 429;
        server.reply.contentType = "application/json";
        server.reply.blocks = {error};
        engine.run();
        if (!QTest::qWaitFor([&] { return engine.error().has_value() && !engine.isThinking(); }, 20000))
            ++failures;
    }
    environment.reset();
    return failures == 0 ? 0 : 1;
}
