#pragma once

#include "app/analytics.h"
#include "app/viewmodel.h"
#include "enginetestsupport.h"
#include "store/entities.h"
#include "store/sharedinstance.h"

#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <memory>

// A program state over throwaway files with the OpenAI provider pointed at a loopback server
// that streams its answers in the provider's own wire format.
struct PanelFixture
{
    PanelFixture()
    {
        AIProviderConfiguration openAI = env.root->openAIConfiguration();
        openAI.host = server.url();
        env.root->setOpenAIConfiguration(openAI);
        env.setKey(QStringLiteral("openAIAPIKey"), QStringLiteral("sk-test"));
        EngineEnvironment::settle();
        server.reply = answer({QStringLiteral("Hello"), QStringLiteral(", world")});
    }

    // An answer in pieces; `held` keeps the connection open after them, as a stream that goes on.
    static LoopbackServer::Reply answer(const QStringList& pieces, int delayMs = 0, bool held = false)
    {
        LoopbackServer::Reply reply;
        for (int i = 0; i < pieces.size(); ++i)
            reply.blocks.append(openAIChunk(pieces.at(i), i));
        if (!held)
            reply.blocks.append("data: [DONE]\n\n");
        reply.delayBetweenBlocksMs = delayMs;
        reply.closeAfterBlocks = !held;
        return reply;
    }

    // A stream that sends one piece and then stays open until the client goes away.
    void holdStreams(const QString& firstPiece = QStringLiteral("one "))
    {
        server.reply = answer({firstPiece}, 0, true);
    }

    Command* storedCommand(const QString& title, const QString& prompt, const std::optional<QString>& model = {},
                           bool show = true, qint64 userOrder = 0)
    {
        Command* command = env.data.createCommand();
        command->setIdentifier(QUuid::createUuid());
        command->setTitle(title);
        command->setCommand(prompt);
        command->setModel(model);
        command->setShow(show);
        command->setUserOrder(userOrder);
        (void)env.data.save();
        EngineEnvironment::settle();
        return command;
    }

    [[nodiscard]] int commandsWithPrompt(const QString& prompt) const
    {
        int count = 0;
        for (const Command* command : env.root->commands())
            count += command->command() == prompt ? 1 : 0;
        return count;
    }

    // The last request's messages as "role: content" lines.
    [[nodiscard]] QStringList lastMessages() const
    {
        QStringList lines;
        if (server.requests.isEmpty())
            return lines;
        const QJsonArray messages =
            QJsonDocument::fromJson(server.requests.last().body).object().value(QStringLiteral("messages")).toArray();
        for (const QJsonValue& value : messages) {
            const QJsonObject message = value.toObject();
            lines.append(message.value(QStringLiteral("role")).toString() + QStringLiteral(": ") +
                         message.value(QStringLiteral("content")).toString());
        }
        return lines;
    }

    [[nodiscard]] static bool finished(const ViewModel& viewModel)
    {
        return QTest::qWaitFor([&viewModel] { return !viewModel.isThinking(); }, 10000);
    }

    // The run engine reports "commandSent" to the registered client (it sends nothing without
    // an endpoint).
    AnalyticsClient analytics;
    SharedInstance<AnalyticsClient> analyticsRegistration{analytics};
    EngineEnvironment env;
    LoopbackServer server;
};
