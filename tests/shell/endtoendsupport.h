#pragma once

#include "app/appcore.h"
#include "app/providerdescriptors.h"
#include "app/rootviewmodel.h"
#include "app/viewmodel.h"
#include "fixture.h"
#include "loopbackserver.h"
#include "panels/quickcommandcoordinator.h"
#include "platform/keyposter.h"
#include "platform/textselection.h"
#include "shell/appdelegate.h"
#include "shell/capturescreenshotsource.h"
#include "shell/inlineinsertioncontroller.h"
#include "shell/quickcommandpanel.h"
#include "shell/quorvelinapp.h"
#include "shellxserver.h"
#include "store/keychain.h"
#include "store/recordedshortcuts.h"
#include "support/inmemorysecrets.h"
#include "support/testsupport.h"
#include "webmode/webmodehost.h"

#include <QApplication>
#include <QTest>

#include <algorithm>
#include <memory>
#include <optional>

// The whole program inside the test process, over a temporary home, as main() puts it together;
// the chat backend is a loopback server speaking the OpenAI wire format.
struct ShellUnderTest
{
    ShellUnderTest()
    {
        AppCore::Options options;
        options.settingsFile = home.configHome() + QStringLiteral("/quorvelin/settings.json");
        options.storeFile = home.dataHome() + QStringLiteral("/quorvelin/private.sqlite");
        options.secrets = InMemorySecrets::make();
        startError = core.start(options);
        if (startError)
            return;
        RootViewModel& root = core.root();
        AIProviderConfiguration openAI = root.providerConfiguration(QStringLiteral("openai"));
        openAI.host = server.url();
        root.setProviderConfiguration(QStringLiteral("openai"), openAI);
        core.keychain().setKey(QStringLiteral("openAIAPIKey"), QStringLiteral("sk-test"));
        // One visible command, so the menu is short and known.
        for (Command* existing : root.commands())
            existing->setShow(false);
        command = core.dataController().createCommand();
        command->setTitle(QStringLiteral("Answer"));
        command->setIcon(QStringLiteral("bolt.fill"));
        command->setCommand(QStringLiteral("Answer {selection}"));
        command->setModel(QStringLiteral("openai::gpt-3.5-turbo"));
        command->setIdentifier(QUuid::createUuid());
        (void)core.dataController().save();
        for (int i = 0; i < 3; ++i)
            QCoreApplication::sendPostedEvents();

        core.installScreenshotSource(std::make_shared<CaptureScreenshotSource>(core.selection()));
        webMode = &core.make<WebModeHost>(root, core.userDefaults());
        shell = &core.make<QuorvelinApp>(QuorvelinApp::Core{root, core.viewModel(), core.recordedShortcuts(),
                                                            core.selection(), core.keys(), *webMode, core.analytics(),
                                                            core.updateChecker()});
    }

    [[nodiscard]] AppDelegate& delegate() const { return shell->delegate(); }

    // Starts as the program does at login and closes the launch panel, so that each trigger
    // starts from an idle tray.
    [[nodiscard]] bool startIdle()
    {
        if (startError)
            return false;
        shell->attachDesktop();
        shell->launch();
        if (QuickCommandPanel* panel = delegate().quickCommandPanel())
            panel->hide();
        return true;
    }

    TemporaryHome home;
    AppCore core;
    std::optional<StoreError> startError;
    LoopbackServer server;
    Command* command = nullptr;
    WebModeHost* webMode = nullptr;
    QuorvelinApp* shell = nullptr;
};

// What a benchmark of the whole program starts from: an X server of its own, the application
// object, and the program started and idle. Check ready() before use.
struct IdleShellSession
{
    IdleShellSession(int& argc, char** argv) : application(argc, argv)
    {
        QApplication::setQuitOnLastWindowClosed(false);
        if (server.isRunning())
            app.emplace();
    }
    [[nodiscard]] bool ready() { return app && app->startIdle(); }

    ShellXServer server; // before the application object, which connects to it
    QApplication application;
    std::optional<ShellUnderTest> app;
};

inline QByteArray openAIChunk(const QString& content)
{
    QByteArray escaped = content.toUtf8();
    escaped.replace("\\", "\\\\").replace("\"", "\\\"");
    return "data: {\"id\":\"c\",\"object\":\"chat.completion.chunk\",\"created\":1,\"model\":\"gpt-3.5-turbo\","
           "\"choices\":[{\"index\":0,\"delta\":{\"content\":\"" +
           escaped + "\"},\"finish_reason\":null}]}\n\n";
}

inline LoopbackServer::Reply streamOf(const QStringList& pieces, int pauseMs = 20)
{
    LoopbackServer::Reply reply;
    for (const QString& piece : pieces)
        reply.blocks.append(openAIChunk(piece));
    reply.blocks.append("data: [DONE]\n\n");
    reply.pauseMs = pauseMs;
    return reply;
}

inline bool xdotool(const QStringList& arguments)
{
    return runTool(QStringLiteral("xdotool"), arguments).exitCode == 0;
}

// "min, median, max over N rounds" of a benchmark's times in milliseconds.
inline QString timingSummary(QList<double> times)
{
    if (times.isEmpty())
        return QStringLiteral("no rounds measured");
    std::sort(times.begin(), times.end());
    const double median =
        times.size() % 2 ? times[times.size() / 2] : (times[times.size() / 2 - 1] + times[times.size() / 2]) / 2;
    return QStringLiteral("min %1 ms, median %2 ms, max %3 ms over %4 rounds")
        .arg(times.first(), 0, 'f', 1)
        .arg(median, 0, 'f', 1)
        .arg(times.last(), 0, 'f', 1)
        .arg(times.size());
}
