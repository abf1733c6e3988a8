/*
 * Exercises ViewModel over the real backend, pointed at a LoopbackServer. For every test, init
 * builds a fresh environment, selects a stored command whose prompt holds {selection} and queues a
 * two-chunk answer. Cleanup destroys the view model before the server and the environment it was
 * built on. Tests set the context, command, assistant or model, then call run, regenerate, cancel
 * or reset and wait for isThinking to drop. They then compare the history, result and error, and
 * each request's messages as reduced by describe to "role: content" lines.
 */
#include "app/analytics.h"
#include "app/screenshotsource.h"
#include "app/viewmodel.h"
#include "enginetestsupport.h"
#include "providers/quickcommand.h"
#include "store/sharedinstance.h"

#include <QBuffer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// Parses the request body as JSON and returns its messages array. A body that is not a JSON
// object, or has no messages, gives an empty array.
QJsonArray sentMessages(const LoopbackServer::Request& request)
{
    return QJsonDocument::fromJson(request.body).object().value(u"messages"_s).toArray();
}

// role: content pairs of a request, image parts shown as "<image>".
QStringList describe(const QJsonArray& messages)
{
    QStringList lines;
    for (const QJsonValue& value : messages) {
        const QJsonObject message = value.toObject();
        QString content;
        // String content is taken whole; array content is joined part by part, each text part
        // giving its text and any other part "<image>". A text part followed by an image part thus
        // becomes "Summarize: {selection}<image>".
        if (message.value(u"content"_s).isString()) {
            content = message.value(u"content"_s).toString();
        } else {
            for (const QJsonValue& part : message.value(u"content"_s).toArray())
                content += part.toObject().value(u"type"_s) == u"text"_s ? part.toObject().value(u"text"_s).toString()
                                                                         : u"<image>"_s;
        }
        lines.append(message.value(u"role"_s).toString() + u": "_s + content);
    }
    return lines;
}

// Answers each request on a later event-loop turn through a zero-delay timer bound to the
// receiver, never inside takeScreenshot. The lambda captures this, so the fake must outlive the
// pending timer; screenshotContext keeps it in a shared_ptr.
class FakeScreenshots : public ScreenshotSource
{
public:
    // When empty, an empty Result is handed over, which screenshotContext expects to behave as a
    // cancelled screenshot.
    std::optional<Result> result;
    void takeScreenshot(QObject* receiver, Handler done) override
    {
        QTimer::singleShot(0, receiver, [this, done] { done(result.value_or(Result{})); });
    }
};

} // namespace

// The run engine against the real OpenAI-compatible backend talking to a loopback server.
class TestViewModel : public QObject
{
    Q_OBJECT
private:
    // The run engine reports "commandSent" to the client handed to the central state.
    AnalyticsClient m_analytics;
    std::unique_ptr<EngineEnvironment> m_env;
    std::unique_ptr<LoopbackServer> m_server;
    std::unique_ptr<ViewModel> m_vm;
    QPointer<Command> m_command;

    // Creates a command in the environment's store with a fresh identifier and the title "Stored".
    // Its icon decides how it is treated: typedPromptIcon marks a saved typed prompt, and any
    // other value marks a stored command.
    Command* storedCommand(const QString& prompt, const std::optional<QString>& icon = std::nullopt)
    {
        Command* command = m_env->data.createCommand();
        command->setIdentifier(QUuid::createUuid());
        command->setTitle(u"Stored"_s);
        command->setCommand(prompt);
        command->setIcon(icon);
        return command;
    }
    // Returns false after 10 s, so QVERIFY(finished()) fails instead of hanging.
    bool finished()
    {
        return QTest::qWaitFor([this] { return !m_vm->isThinking(); }, 10000);
    }
    QStringList lastRequest() const { return describe(sentMessages(m_server->requests.last())); }
    void setContextText(const QString& text) { m_vm->setContext(ViewModel::Context{std::nullopt, text, {}}, false); }

private Q_SLOTS:
    void init();
    void cleanup();

    void commandAssistantAndContextDecideWhenTheHistoryEmpties();
    void aDeletedAssistantStillCountsAsTheOneSet();
    void modelFollowsTheCommandElseTheDefault();
    void runsThatCannotStart();
    void promptAssembly_data();
    void promptAssembly();
    void systemPromptRules_data();
    void systemPromptRules();
    void streamsIntoTheAnswerAndTheHistory();
    void everyChunkIsPublished_data();
    void everyChunkIsPublished();
    void followUpAndRegenerateReuseTheConversation();
    void aChangedModelContextOrScaleRestarts();
    void visionModelsSendTheScaledImage();
    void anEmptyAnswerIsNotAppended();
    void anErrorAfterTextKeepsTheTextAndShowsTheError();
    void serverErrorsBecomeTheRunError();
    void stopKeepsTheTextSoFar();
    void resetDropsTheRunningAnswer();
    void aNewerRunOwnsTheView();
    void aRunWaitsForAKeyNotReadYet();
    void screenshotContext();
    void resizedPNGData();
};

// The analytics client and provider host are set before the ViewModel is built on the root, so
// runs report to m_analytics and send to the loopback server. The default reply streams "Hello"
// and ", world", which tests expect back as "Hello, world".
void TestViewModel::init()
{
    m_env = std::make_unique<EngineEnvironment>();
    m_env->root->setAnalytics(&m_analytics);
    m_server = std::make_unique<LoopbackServer>();
    m_env->useOpenAI(m_server->url());
    m_vm = std::make_unique<ViewModel>(*m_env->root);
    m_command = storedCommand(u"Summarize: {selection}"_s);
    m_vm->setSelectedCommand(m_command);
    m_server->reply = openAIAnswer({u"Hello"_s, u", world"_s});
}

void TestViewModel::cleanup()
{
    // The view model goes first because it was built on *m_env->root.
    m_vm.reset();
    m_server.reset();
    m_env.reset();
}

// A finished run leaves three entries: system, user and assistant. The test then tries each setter
// in turn, checking which keep the entries and which empty them. A new assistant empties them on
// its own, and moving from an assistant to none is a change as well.
void TestViewModel::commandAssistantAndContextDecideWhenTheHistoryEmpties()
{
    setContextText(u"abc"_s);
    m_vm->run();
    QVERIFY(finished());
    QCOMPARE(m_vm->history().size(), 3);

    m_vm->setContext(ViewModel::Context{std::nullopt, u"abc"_s, {}}, false); // equal: kept
    QCOMPARE(m_vm->history().size(), 3);
    QuickCommand typed(std::nullopt, u"more"_s);
    m_vm->setSelectedCommand(&typed); // a typed prompt keeps the conversation
    QCOMPARE(m_vm->history().size(), 3);
    m_vm->setSelectedCommand(m_command); // a stored command, even the same one, does not
    QVERIFY(m_vm->history().isEmpty());

    m_vm->run();
    QVERIFY(finished());
    m_vm->setContext(ViewModel::Context{QUuid::createUuid(), u"abc"_s, {}}, false); // same text, other source
    QVERIFY(m_vm->history().isEmpty());

    m_vm->run();
    QVERIFY(finished());
    Assistant* assistant = m_env->data.createAssistant();
    m_vm->setAssistant(assistant);
    QVERIFY(m_vm->history().isEmpty());
    m_vm->run();
    QVERIFY(finished());
    m_vm->setAssistant(assistant); // the same one again: kept
    QCOMPARE(m_vm->history().size(), 3);
    m_vm->setAssistant(nullptr);
    QVERIFY(m_vm->history().isEmpty());
}

// The conversation was started with the assistant's prompt: once the assistant is deleted from
// the store, choosing no assistant is still a change of assistant and starts afresh.
void TestViewModel::aDeletedAssistantStillCountsAsTheOneSet()
{
    // save() is expected to report nothing on success, hence the negation.
    Assistant* assistant = m_env->data.createAssistant();
    assistant->setTitle(u"Terse"_s);
    assistant->setPrompt(u"Be terse."_s);
    QVERIFY(!m_env->data.save());
    QuickCommand typed(std::nullopt, u"Explain {selection}"_s);
    m_vm->setSelectedCommand(&typed);
    m_vm->setAssistant(assistant);
    setContextText(u"abc"_s);
    m_vm->run();
    QVERIFY(finished());
    QCOMPARE(m_vm->history().first().text(), u"Be terse."_s);

    QPointer<Assistant> deleted(assistant);
    m_env->data.remove(assistant);
    QVERIFY(!m_env->data.save());
    // The deletion may complete after save returns, so the test polls the guarded pointer; the
    // conversation is not touched by the deletion itself.
    QVERIFY(QTest::qWaitFor([&deleted] { return deleted.isNull(); }, 2000));
    QCOMPARE(m_vm->history().size(), 3);

    QSignalSpy changes(m_vm.get(), &ViewModel::assistantChanged);
    // The deleted assistant still counts as set, so choosing none empties the history and emits
    // assistantChanged once. The next run then uses the default system prompt.
    m_vm->setAssistant(nullptr);
    QVERIFY(m_vm->history().isEmpty());
    QCOMPARE(changes.size(), 1);
    m_vm->run();
    QVERIFY(finished());
    QCOMPARE(lastRequest().first(), u"system: You are a helpful assistant."_s);
    m_vm->setAssistant(nullptr); // none again: nothing changes
    QCOMPARE(m_vm->history().size(), 3);
    QCOMPARE(changes.size(), 1);
}

// The command's model wins over the default, even an empty one. updateModel picks up a change to
// the selected command's model, and with no command the root's selected model applies.
void TestViewModel::modelFollowsTheCommandElseTheDefault()
{
    QCOMPARE(m_vm->model(), u"openai::gpt-3.5-turbo"_s);
    m_command->setModel(QString());
    m_vm->setSelectedCommand(m_command);
    QCOMPARE(m_vm->model(), QString()); // an empty model is a model
    m_command->setModel(u"groq::gemma-7b-it"_s);
    m_vm->updateModel();
    QCOMPARE(m_vm->model(), u"groq::gemma-7b-it"_s);
    m_vm->setSelectedCommand(nullptr);
    QCOMPARE(m_vm->model(), m_env->root->selectedModel());
}

void TestViewModel::runsThatCannotStart()
{
    // A bare model name belongs to no provider: only the key flag changes.
    m_vm->setModel(u"gpt-3.5-turbo"_s);
    m_vm->run();
    QVERIFY(m_vm->apiKeyRequired());
    QVERIFY(!m_vm->error());
    QVERIFY(!m_vm->submittedCommand());
    QVERIFY(!m_vm->isThinking());

    // Deselecting the command resets the model to the root's choice, so gpt-4 is set again after
    // it.
    m_vm->setModel(u"openai::gpt-4"_s);
    m_vm->setSelectedCommand(nullptr);
    m_vm->setModel(u"openai::gpt-4"_s);
    m_vm->run();
    QCOMPARE(m_vm->errorDescription(), std::optional(u"No command is selected"_s));

    // A placeholder with only white space as context stops after publishing the run.
    m_vm->clearError();
    m_vm->setSelectedCommand(m_command);
    setContextText(u"   "_s);
    QSignalSpy thinking(m_vm.get(), &ViewModel::isThinkingChanged);
    m_vm->run();
    QCOMPARE(thinking.size(), 2); // true, then false
    // The run is published before the placeholder is checked, and submittedCommand holds the raw
    // prompt with {selection} still in it.
    QCOMPARE(m_vm->submittedCommand()->prompt, u"Summarize: {selection}"_s);
    QCOMPARE(m_vm->errorDescription(),
             std::optional(u"The command contains the placeholder {selection} but no context is provided."_s));
    QVERIFY(m_server->requests.isEmpty());

    // A backend that cannot be configured reports its own error.
    AIProviderConfiguration openAI = m_env->root->providerConfiguration(QStringLiteral("openai"));
    // A host without a scheme leaves the backend unable to start; the run shows the backend's own
    // text and never turns thinking.
    openAI.host = QUrl(u"no-scheme-host"_s);
    m_env->root->setProviderConfiguration(QStringLiteral("openai"), openAI);
    setContextText(u"abc"_s);
    m_vm->run();
    QVERIFY(!m_vm->isThinking());
    QCOMPARE(m_vm->errorDescription(),
             std::optional(u"The API Please check if the host or API key is missing. is missing."_s));
}

// The placeholder is replaced by the context exactly, spaces and line breaks included, at each
// occurrence. Without a placeholder, non-blank context is appended after a fixed lead-in, while
// blank or absent context leaves the prompt alone.
void TestViewModel::promptAssembly_data()
{
    QTest::addColumn<QString>("prompt");
    QTest::addColumn<std::optional<QString>>("context");
    QTest::addColumn<QString>("sent");
    QTest::newRow("placeholder") << u"TL;DR {selection}"_s << std::optional(u" abc\n"_s) << u"TL;DR  abc\n"_s;
    QTest::newRow("placeholder twice") << u"{selection} vs {selection}"_s << std::optional(u"x"_s) << u"x vs x"_s;
    QTest::newRow("no placeholder, context")
        << u"Translate"_s << std::optional(u"abc"_s) << u"Translate. My context is bellow:\nabc"_s;
    QTest::newRow("no placeholder, no context") << u"Tell a joke"_s << std::optional<QString>() << u"Tell a joke"_s;
    QTest::newRow("no placeholder, blank context") << u"Tell a joke"_s << std::optional(u" \n"_s) << u"Tell a joke"_s;
}

// Every request names the model without its provider prefix, so openai::gpt-3.5-turbo is sent as
// gpt-3.5-turbo. It asks for temperature 0.7, sets no max_tokens for a model without vision, and
// is a POST to /v1/chat/completions.
void TestViewModel::promptAssembly()
{
    QFETCH(QString, prompt);
    QFETCH(std::optional<QString>, context);
    QFETCH(QString, sent);
    m_command->setCommand(prompt);
    if (context)
        setContextText(*context);
    m_vm->run();
    QVERIFY(finished());
    QCOMPARE(lastRequest(), (QStringList{u"system: You are a helpful assistant."_s, u"user: "_s + sent}));
    const QJsonObject body = QJsonDocument::fromJson(m_server->requests.last().body).object();
    QCOMPARE(body.value(u"model"_s).toString(), u"gpt-3.5-turbo"_s);
    QCOMPARE(body.value(u"temperature"_s).toDouble(), 0.7);
    QVERIFY(!body.contains(u"max_tokens"_s));
    QVERIFY(m_server->requests.last().head.contains("POST /v1/chat/completions"));
}

void TestViewModel::systemPromptRules_data()
{
    QTest::addColumn<int>("kind"); // 0 typed QuickCommand, 1 stored command, 2 saved typed prompt
    QTest::addColumn<bool>("withAssistant");
    QTest::addColumn<QString>("system");
    QTest::newRow("typed prompt, assistant") << 0 << true << u"Be terse."_s;
    QTest::newRow("typed prompt, none") << 0 << false << u"You are a helpful assistant."_s;
    QTest::newRow("stored command ignores the assistant") << 1 << true << u"You are a helpful assistant."_s;
    QTest::newRow("saved typed prompt uses it") << 2 << true << u"Be terse."_s;
}

// The assistant's prompt becomes the system message only for a typed prompt, whether a
// QuickCommand or a stored command carrying typedPromptIcon. A stored command with any other icon,
// here "doc", keeps the default.
void TestViewModel::systemPromptRules()
{
    QFETCH(int, kind);
    QFETCH(bool, withAssistant);
    QFETCH(QString, system);
    QuickCommand typed(std::nullopt, u"Explain"_s);
    if (kind == 0)
        m_vm->setSelectedCommand(&typed);
    else
        m_vm->setSelectedCommand(storedCommand(u"Explain"_s, kind == 2 ? std::optional(ViewModel::typedPromptIcon)
                                                                       : std::optional(u"doc"_s)));
    if (withAssistant) {
        Assistant* assistant = m_env->data.createAssistant();
        assistant->setPrompt(u"Be terse."_s);
        m_vm->setAssistant(assistant);
    }
    m_vm->run();
    QVERIFY(finished());
    QCOMPARE(lastRequest().first(), u"system: "_s + system);
}

// Straight after run the answer reads "..." and the submitted command holds the title and the
// unexpanded prompt. Once the run finishes, the chunks are joined into the answer and appended to
// the history.
void TestViewModel::streamsIntoTheAnswerAndTheHistory()
{
    QSignalSpy signals_(&m_analytics, &AnalyticsClient::signalSent);
    QSignalSpy partials(m_vm.get(), &ViewModel::partialAIResultChanged);
    setContextText(u"abc"_s);
    m_vm->run();
    QVERIFY(m_vm->isThinking());
    QCOMPARE(m_vm->aiResult(), std::optional(u"..."_s));
    QCOMPARE(m_vm->submittedCommand(),
             std::optional(ViewModel::SubmittedCommand{u"Stored"_s, u"Summarize: {selection}"_s}));
    QVERIFY(finished());
    QCOMPARE(m_vm->aiResult(), std::optional(u"Hello, world"_s));
    QVERIFY(!m_vm->partialAIResult()); // the end carries no piece
    QVERIFY(partials.size() >= 2);
    QCOMPARE(m_vm->history().last().role, AIPayload::Role::assistant);
    QCOMPARE(m_vm->history().last().text(), u"Hello, world"_s);
    // One copy of the answer is kept, however long it is: the history shares the latest answer's.
    QCOMPARE(m_vm->history().last().text().constData(), m_vm->aiResult()->constData());
    QVERIFY(!m_vm->error());

    // One commandSent per finished run. This opening run from a stored command carries 0.0 and
    // isSavedCommand "true".
    QCOMPARE(signals_.size(), 1);
    QCOMPARE(signals_.first().at(0).toString(), u"commandSent"_s);
    QCOMPARE(signals_.first().at(2).value<std::optional<double>>(), std::optional(0.0));
    QCOMPARE(signals_.first().at(1).value<AnalyticsClient::Parameters>().value(u"isSavedCommand"_s), u"true"_s);
}

void TestViewModel::everyChunkIsPublished_data()
{
    QTest::addColumn<QStringList>("pieces");
    QTest::newRow("distinct pieces") << QStringList{u"Hello"_s, u", "_s, u"world"_s};
    QTest::newRow("the same piece again") << QStringList{u"ha"_s, u"ha"_s, u"ha"_s};
    QTest::newRow("repeated line breaks") << QStringList{u"1"_s, u"\n"_s, u"\n"_s, u"2"_s};
}

// Whoever follows the stream piece by piece (the inline insertion pastes each one) must see
// every chunk, also one equal to the chunk before it, and then the end.
void TestViewModel::everyChunkIsPublished()
{
    // Records partialAIResult each time the signal fires, so a repeated piece must fire again.
    // Three "ha" pieces must arrive as three entries followed by an empty one, and join to
    // "hahaha".
    QFETCH(QStringList, pieces);
    m_server->reply = openAIAnswer(pieces);
    QList<std::optional<QString>> published;
    connect(m_vm.get(), &ViewModel::partialAIResultChanged, this,
            [this, &published] { published.append(m_vm->partialAIResult()); });
    setContextText(u"abc"_s);
    m_vm->run();
    QVERIFY(finished());
    QList<std::optional<QString>> expected;
    for (const QString& piece : pieces)
        expected.append(piece);
    expected.append(std::nullopt); // the end carries no piece
    QCOMPARE(published, expected);
    QCOMPARE(m_vm->aiResult(), std::optional(pieces.join(QString())));
}

// A typed prompt keeps the conversation, so the follow-up sends four messages. Analytics then
// reports 1.0 and isSavedCommand "false".
void TestViewModel::followUpAndRegenerateReuseTheConversation()
{
    QSignalSpy signals_(&m_analytics, &AnalyticsClient::signalSent);
    QuickCommand typed(std::nullopt, u"First {selection}"_s);
    m_vm->setSelectedCommand(&typed);
    setContextText(u"abc"_s);
    m_vm->run();
    QVERIFY(finished());

    typed.setCommand(u"And then?"_s);
    m_vm->run();
    QVERIFY(finished());
    QCOMPARE(lastRequest(), (QStringList{u"system: You are a helpful assistant."_s, u"user: First abc"_s,
                                         u"assistant: Hello, world"_s, u"user: And then?"_s}));
    QCOMPARE(signals_.last().at(2).value<std::optional<double>>(), std::optional(1.0));
    QCOMPARE(signals_.last().at(1).value<AnalyticsClient::Parameters>().value(u"isSavedCommand"_s), u"false"_s);

    // Regenerate drops the last answer and sends the same request again, with the submitted
    // prompt put back into the typed command.
    typed.setCommand(u"edited meanwhile"_s);
    // The history holds five entries after the follow-up. Regenerate drops the last answer,
    // leaving four, resends the same four messages and appends the new answer, giving five again.
    m_vm->regenerate();
    QVERIFY(finished());
    QCOMPARE(typed.command(), std::optional(u"And then?"_s));
    QCOMPARE(lastRequest().size(), 4);
    QCOMPARE(lastRequest().last(), u"user: And then?"_s);
    QCOMPARE(m_vm->history().size(), 5);
}

// A typed prompt normally continues the conversation. Yet a changed default vision scale, and
// later a changed model, makes the next run start over with only the system message and the
// prompt.
void TestViewModel::aChangedModelContextOrScaleRestarts()
{
    setContextText(u"abc"_s);
    m_vm->run();
    QVERIFY(finished());
    m_env->root->setDefaultVisionScale(2.0F);
    QuickCommand typed(std::nullopt, u"again"_s);
    m_vm->setSelectedCommand(&typed);
    m_vm->run();
    QVERIFY(finished());
    QCOMPARE(lastRequest().size(), 2); // restarted with a system message
    QCOMPARE(lastRequest().first(), u"system: You are a helpful assistant."_s);

    m_vm->run();
    QVERIFY(finished());
    QCOMPARE(lastRequest().size(), 4); // nothing changed: continued
    m_vm->setModel(u"openai::gpt-4"_s);
    m_vm->run();
    QVERIFY(finished());
    QCOMPARE(lastRequest().size(), 2);
}

// A model with the #vision suffix refuses text-only context with missingImage before any request
// is made.
void TestViewModel::visionModelsSendTheScaledImage()
{
    m_vm->setModel(u"openai::gpt-4-vision-preview#vision"_s);
    setContextText(u"text only"_s);
    m_vm->run();
    QCOMPARE(m_vm->errorDescription(), std::optional(ViewModel::description(ViewModel::Error::missingImage)));
    QVERIFY(!m_vm->isThinking());
    QVERIFY(m_server->requests.isEmpty());

    // At scale 0.5 the 40 × 20 image must arrive as 20 × 10. It is sent as the second content part
    // after the prompt text, which keeps {selection} unexpanded. The model is sent without its
    // prefix or #vision, with max_tokens 4096, and the store remembers it as the last vision model
    // used.
    QImage image(40, 20, QImage::Format_RGB32);
    image.fill(Qt::red);
    m_env->root->setDefaultVisionScale(0.5F);
    m_vm->setContext(ViewModel::Context{std::nullopt, u"recognised"_s, image}, false);
    m_vm->run();
    QVERIFY(finished());
    QCOMPARE(lastRequest(),
             (QStringList{u"system: You are a helpful assistant."_s, u"user: Summarize: {selection}<image>"_s}));
    const QJsonObject body = QJsonDocument::fromJson(m_server->requests.last().body).object();
    QCOMPARE(body.value(u"model"_s).toString(), u"gpt-4-vision-preview"_s);
    QCOMPARE(body.value(u"max_tokens"_s).toInt(), 4096);
    const QString url = sentMessages(m_server->requests.last())
                            .at(1)
                            .toObject()
                            .value(u"content"_s)
                            .toArray()
                            .at(1)
                            .toObject()
                            .value(u"image_url"_s)
                            .toObject()
                            .value(u"url"_s)
                            .toString();
    const QString prefix = u"data:image/jpeg;base64,"_s;
    QVERIFY(url.startsWith(prefix));
    const QImage sent = QImage::fromData(QByteArray::fromBase64(url.mid(prefix.size()).toLatin1()), "PNG");
    QCOMPARE(sent.size(), QSize(20, 10));
    QCOMPARE(m_env->store.read(DefaultsKeys::lastUsedVisionModel),
             std::optional(u"openai::gpt-4-vision-preview#vision"_s));
}

// A single empty chunk gives an empty, not absent, answer. No assistant entry is appended, so the
// history stays at system and user, yet the run still counts as finished for analytics.
void TestViewModel::anEmptyAnswerIsNotAppended()
{
    QSignalSpy signals_(&m_analytics, &AnalyticsClient::signalSent);
    m_server->reply = openAIAnswer({QString()}); // one chunk whose content is empty
    setContextText(u"abc"_s);
    m_vm->run();
    QVERIFY(finished());
    QVERIFY(!m_vm->error());
    QCOMPARE(m_vm->aiResult(), std::optional(QString()));
    QCOMPARE(m_vm->history().size(), 2);
    QCOMPARE(m_vm->history().last().role, AIPayload::Role::user);
    QCOMPARE(signals_.size(), 1); // the run finished all the same
}

// A text chunk followed by an error event: the text stays as the answer and in the history,
// sharing one copy, and the error carries the server's message.
void TestViewModel::anErrorAfterTextKeepsTheTextAndShowsTheError()
{
    m_server->reply.blocks = {
        openAIChunk(u"partial"_s),
        "data: {\"error\":{\"message\":\"The server is overloaded\",\"type\":\"server_error\"}}\n\n"};
    setContextText(u"abc"_s);
    m_vm->run();
    QVERIFY(finished());
    QCOMPARE(m_vm->aiResult(), std::optional(u"partial"_s));
    QVERIFY(m_vm->errorDescription().value_or(QString()).contains(u"overloaded"_s));
    QCOMPARE(m_vm->history().last().text(), u"partial"_s);
    QCOMPARE(m_vm->history().last().text().constData(), m_vm->aiResult()->constData());
}

void TestViewModel::serverErrorsBecomeTheRunError()
{
    m_server->reply = {401,
                       "application/json",
                       {"{\"error\":{\"message\":\"Incorrect API key provided\",\"type\":\"invalid_request_error\"}}"},
                       0,
                       true};
    setContextText(u"abc"_s);
    m_vm->run();
    QVERIFY(finished());
    QVERIFY(m_vm->errorDescription().value_or(QString()).contains(u"Incorrect API key provided"_s));
    QCOMPARE(m_vm->history().size(), 2); // the request stays, so regenerate sends it again

    // With no answer to drop, regenerate resends exactly the failed request, and this time it gets
    // an answer.
    const QStringList failed = lastRequest();
    m_server->reply = openAIAnswer({u"fine now"_s});
    m_vm->clearError();
    m_vm->regenerate();
    QVERIFY(finished());
    QCOMPARE(lastRequest(), failed);
    QCOMPARE(m_vm->aiResult(), std::optional(u"fine now"_s));
    QVERIFY(!m_vm->error());
}

// Chunks arrive a second apart and the connection stays open after them, so only cancel ends this
// run after the first chunk.
void TestViewModel::stopKeepsTheTextSoFar()
{
    m_server->reply = openAIAnswer({u"one "_s, u"two "_s, u"three"_s}, 1000);
    m_server->reply.closeAfterBlocks = false;
    setContextText(u"abc"_s);
    m_vm->run();
    QVERIFY(QTest::qWaitFor([this] { return m_vm->aiResult() == u"one "_s; }, 5000));
    m_vm->cancel();
    QVERIFY(finished());
    QCOMPARE(m_vm->aiResult(), std::optional(u"one "_s));
    QCOMPARE(m_vm->history().last().text(), u"one "_s);
    QVERIFY(!m_vm->error());
    QVERIFY(QTest::qWaitFor([this] { return m_server->openConnections == 0; }, 5000)); // the transfer was aborted
}

// Resetting mid-stream clears the answer, context and history once the run ends. No error is shown
// and no commandSent is sent, since the run never finished.
void TestViewModel::resetDropsTheRunningAnswer()
{
    QSignalSpy signals_(&m_analytics, &AnalyticsClient::signalSent);
    m_server->reply = openAIAnswer({u"one "_s, u"two "_s, u"three"_s}, 1000);
    m_server->reply.closeAfterBlocks = false;
    setContextText(u"abc"_s);
    m_vm->run();
    QVERIFY(QTest::qWaitFor([this] { return m_vm->aiResult() == u"one "_s; }, 5000));
    m_vm->reset();
    QVERIFY(m_vm->isThinking()); // until the backend reports
    QVERIFY(finished());
    QVERIFY(!m_vm->aiResult());
    QVERIFY(!m_vm->context());
    QVERIFY(m_vm->history().isEmpty());
    QVERIFY(!m_vm->error());
    QCOMPARE(signals_.size(), 0);
}

void TestViewModel::aNewerRunOwnsTheView()
{
    // The reply is chosen by request body: the old prompt gets a slow stream that is kept open,
    // and any other prompt gets a one-chunk answer.
    m_server->replyFor = [](const LoopbackServer::Request& request) {
        if (request.body.contains("old request")) {
            LoopbackServer::Reply slow = openAIAnswer({u"old "_s, u"old "_s, u"old"_s}, 400);
            slow.closeAfterBlocks = false;
            return slow;
        }
        return openAIAnswer({u"new answer"_s});
    };
    QSignalSpy signals_(&m_analytics, &AnalyticsClient::signalSent);
    m_command->setCommand(u"old request"_s);
    m_vm->run();
    QVERIFY(QTest::qWaitFor([this] { return m_vm->aiResult() == u"old "_s; }, 5000));
    m_command->setCommand(u"new request"_s);
    // Reselecting the stored command empties the history, so the newer run starts a fresh
    // conversation while the older one is still streaming.
    m_vm->setSelectedCommand(m_command);
    m_vm->run();
    QVERIFY(finished());
    QTest::qWait(1000); // the old stream had more to say
    QCOMPARE(m_vm->aiResult(), std::optional(u"new answer"_s));
    // Only the newer run lands. The history holds its request and answer, and there is a single
    // commandSent, since the superseded run reports nothing.
    QCOMPARE(m_vm->history().size(), 3);
    QCOMPARE(m_vm->history().at(1).text(), u"new request"_s);
    QCOMPARE(m_vm->history().at(2).text(), u"new answer"_s);
    QCOMPARE(signals_.size(), 1);
    QVERIFY(!m_vm->isThinking());
}

void TestViewModel::aRunWaitsForAKeyNotReadYet()
{
    // Waits until the environment's keychain has finished writing, so the key is in the shared
    // storage for the new keychain to read.
    QVERIFY(QTest::qWaitFor([this] { return m_env->keychain.pendingWrites() == 0; }, 10000));
    const QString account = u"openAIAPIKey"_s;
    // A central state over a keychain that has read nothing yet, as in the first run after a start:
    // the key is in the storage only.
    struct FirstRun
    {
        // Members are built in declaration order: the keychain first, then root on it, then the
        // view model on root, which this initialiser list relies on.
        explicit FirstRun(EngineEnvironment& env, Command* command)
            : keychain(env.keychain.service(), env.secrets), root(env.data, env.store, keychain), vm(root)
        {
            EngineEnvironment::settle();
            vm.setSelectedCommand(command);
            vm.setContext(ViewModel::Context{std::nullopt, u"abc"_s, {}}, false);
        }
        Keychain keychain;
        RootViewModel root;
        ViewModel vm;
    };

    {
        FirstRun first(*m_env, m_command);
        // The run waits for the key, a second one asked for meanwhile replaces it, and it starts
        // once the key has come.
        first.vm.run();
        // Neither run is thinking while the key loads, and in the end a single request goes out
        // carrying the key as a Bearer token.
        first.vm.run();
        QCOMPARE(first.keychain.status(account), Keychain::Status::loading);
        QVERIFY(!first.vm.isThinking());
        QVERIFY(QTest::qWaitFor([&] { return first.vm.aiResult() == u"Hello, world"_s; }, 10000));
        QVERIFY(QTest::qWaitFor([&] { return !first.vm.isThinking(); }, 10000));
        QVERIFY(!first.vm.apiKeyRequired());
        QCOMPARE(m_server->requests.size(), 1);
        QCOMPARE(m_server->requests.first().head.contains("Bearer sk-test"), true);
    }
    {
        // Stopped before the key came: that run never starts.
        FirstRun second(*m_env, m_command);
        second.vm.run();
        second.vm.cancel();
        // Once the key has loaded, 200 ms more give a wrongly started run time to appear; the
        // request count must stay at one.
        QVERIFY(QTest::qWaitFor([&] { return second.keychain.status(account) == Keychain::Status::loaded; }, 10000));
        QTest::qWait(200);
        QVERIFY(!second.vm.isThinking());
        QVERIFY(!second.vm.aiResult());
        QCOMPARE(m_server->requests.size(), 1);
    }
}

void TestViewModel::screenshotContext()
{
    QSignalSpy ended(m_vm.get(), &ViewModel::screenshotEnded);
    m_env->root->setScreenshotSource(nullptr);
    m_vm->useScreenshotAsContext(); // no way to take one: over at once
    QCOMPARE(ended.size(), 1);

    auto source = std::make_shared<FakeScreenshots>();
    m_env->root->setScreenshotSource(source);
    QSignalSpy activation(m_vm.get(), &ViewModel::activationRequested);
    QSignalSpy contextChanges(m_vm.get(), &ViewModel::contextChanged);

    // The fake has no result yet, so it answers with an empty one, and the screenshot ends with no
    // context change and no activation request.
    m_vm->useScreenshotAsContext(); // cancelled
    QVERIFY(ended.wait(2000));
    QCOMPARE(contextChanges.size(), 0);
    QCOMPARE(activation.size(), 0);

    QImage image(10, 10, QImage::Format_RGB32);
    image.fill(Qt::blue);
    // A real result sets the context to its text, asks for activation, and then ends the
    // screenshot. It also starts a run by itself, with the placeholder filled by the seen text.
    source->result = ScreenshotSource::Result{image, u"seen text"_s};
    m_vm->useScreenshotAsContext();
    QVERIFY(activation.wait(2000));
    QCOMPARE(ended.size(), 3); // right after the activation
    QCOMPARE(m_vm->context()->text, u"seen text"_s);
    QVERIFY(QTest::qWaitFor([this] { return !m_server->requests.isEmpty(); }, 5000));
    QVERIFY(finished());
    QCOMPARE(lastRequest().last(), u"user: Summarize: seen text"_s);
}

// Sizes are cut to whole pixels: a width of 0.9 becomes 0 and gives no data, as does a zero
// height, while 12.7 by 5.2 gives a 12 × 5 PNG.
void TestViewModel::resizedPNGData()
{
    QImage image(30, 30, QImage::Format_ARGB32);
    image.fill(Qt::green);
    QVERIFY(!ViewModel::resizedPNGData(image, 0.9, 10));
    QVERIFY(!ViewModel::resizedPNGData(image, 10, 0));
    const auto png = ViewModel::resizedPNGData(image, 12.7, 5.2);
    QVERIFY(png);
    QCOMPARE(QImage::fromData(*png, "PNG").size(), QSize(12, 5));
}

QTEST_GUILESS_MAIN(TestViewModel)
#include "tst_viewmodel.moc"
