#pragma once

#include "app/viewmodel.h"
#include "enginetestsupport.h"
#include "panels/actionsview.h"
#include "panels/paneldesktop.h"
#include "panels/panelsheets.h"
#include "store/entities.h"
#include "support/fakeplatform.h"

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
        env.useOpenAI(server.url());
        server.reply = openAIAnswer({QStringLiteral("Hello"), QStringLiteral(", world")});
    }

    // A stream that sends one piece and then stays open until the client goes away.
    void holdStreams(const QString& firstPiece = QStringLiteral("one "))
    {
        server.reply = openAIAnswer({firstPiece}, 0, true);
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

    EngineEnvironment env;
    LoopbackServer server;
    // No settings pages: sheets hold placeholders unless a test fills one in.
    PanelSheets sheets;
    // The desktop's stand-ins: the panels copy to and paste from `clipboard`, "type" into `keys`,
    // read dropped images with `capture`'s recognition, and tell the user through `notifier`.
    FakeClipboard clipboard;
    FakeKeys keys;
    FakeCapture capture;
    FakeNotifier notifier;
    PanelDesktop desktop{clipboard, keys, capture.recognizer(),
                         [this](const QString& title, const QString& body) { notifier.notify(title, body); }};
};

// A context of selected text alone, as a capture of a plain selection gives it.
inline ViewModel::Context textContext(const QString& text)
{
    return ViewModel::Context{std::nullopt, text, std::nullopt};
}

// The palette entry of a title, or none.
inline const ActionsView::Action* findAction(const QList<ActionsView::Action>& actions, const QString& title)
{
    for (const ActionsView::Action& action : actions) {
        if (action.title == title)
            return &action;
    }
    return nullptr;
}
