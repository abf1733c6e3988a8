/*
 * Tests the AIProvider descriptors: the seven built-in ones (BuiltInAIProvider), each defined by a
 * fixed row of id, name, host, keychain account and settings key, and CustomAIProvider, which
 * wraps a stored CustomProvider object. Each descriptor reads and writes its configuration through
 * the central RootViewModel and its key through the Keychain. It makes an AIInterface backend only
 * when it has a host and, where one is required, a key. RootViewModel rebuilds its provider list
 * and the derived allModels, visibleModels and enabledProviders asynchronously after configuration
 * or store changes. Tests therefore call EngineEnvironment::settle() or wait for
 * aiProvidersChanged before checking them. Other tests follow a request to a LoopbackServer, the
 * deletion of a custom provider's key, and when keys are first read.
 */
#include "app/providerdescriptors.h"
#include "enginetestsupport.h"
#include "providers/aiinterface.h"
#include "providers/anthropicinterface.h"
#include "providers/ollamainterface.h"
#include "providers/openaiinterface.h"
#include "storetestsupport.h"

#include <QSignalSpy>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {
// A linear search of the central list. It returns null when no provider has that id, including
// before the first rebuild fills the list.
std::shared_ptr<AIProvider> providerWithId(RootViewModel& root, const QString& id)
{
    for (const auto& provider : root.aiProviders()) {
        if (provider->id() == id)
            return provider;
    }
    return nullptr;
}
} // namespace

// The seven built-in descriptors and the custom ones over a real store, settings file and
// Secret Service, and the central provider and model lists built from them.
class TestProviderDescriptors : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void builtInDescriptors_data();
    void builtInDescriptors();
    void modelListsKeepTheirExactEntries();
    void hostFallsBackToTheDefaultAndWritesBackWhole();
    void modelsAreDefaultsThenConfiguredReferences();
    void modelReference_data();
    void modelReference();
    void backendsNeedAHostAndARequiredKey();
    void requestPathsFollowTheDefaultHosts_data();
    void requestPathsFollowTheDefaultHosts();
    void ollamaKeyIsNeverStoredNorSent();
    void customProviderModels_data();
    void customProviderModels();
    void customProviderAnswersFromItsStoredObject();
    void customProviderWithoutIdentifierHasNoKeyAndNoBackend();
    void deletingACustomProviderDeletesItsKey();
    void listsAreEmptyUntilTheFirstRebuildThenFollowChanges();
    void visibleModelsAreDistinctSortedAndNotHidden();
    void customProvidersFollowTheBuiltInOnesByName();
    void keysAreReadWhenATriggerAsksNotAtStart();
};

void TestProviderDescriptors::builtInDescriptors_data()
{
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("modelListEditable");
    QTest::addColumn<bool>("keyRequired");
    QTest::addColumn<bool>("hostEditable");
    QTest::addColumn<QString>("defaultHost");
    QTest::addColumn<int>("compatibility"); // -1 own API, 0 OpenAI with "/v1", 1 without
    QTest::addColumn<QString>("account");
    QTest::addColumn<QString>("settingsKey");
    // Only ollama has no keychain account and an editable model list; groq, togetherai, openrouter
    // and perplexityai fix their host.
    QTest::newRow("OpenAI") << u"openai"_s << u"OpenAI"_s << false << true << true << u"https://api.openai.com"_s << 0
                            << u"openAIAPIKey"_s << u"openAIConfiguration"_s;
    QTest::newRow("Ollama") << u"ollama"_s << u"Ollama"_s << true << false << true << u"http://localhost:11434"_s << -1
                            << QString() << u"ollamaConfiguration"_s;
    QTest::newRow("Groq") << u"groq"_s << u"Groq"_s << false << true << false << u"https://api.groq.com/openai"_s << 0
                          << u"api_key_groq"_s << u"groqConfiguration"_s;
    QTest::newRow("Anthropic") << u"anthropic"_s << u"Anthropic"_s << false << true << true
                               << u"https://api.anthropic.com"_s << -1 << u"api_key_anthropic"_s
                               << u"anthropicConfiguration"_s;
    QTest::newRow("TogetherAI") << u"togetherai"_s << u"TogetherAI"_s << false << true << false
                                << u"https://api.together.xyz"_s << 0 << u"api_key_togetherai"_s
                                << u"togetherAIConfiguration"_s;
    QTest::newRow("OpenRouter") << u"openrouter"_s << u"OpenRouter"_s << false << true << false
                                << u"https://openrouter.ai/api"_s << 0 << u"api_key_openrouter"_s
                                << u"openRouterConfiguration"_s;
    QTest::newRow("PerplexityAI") << u"perplexityai"_s << u"PerplexityAI"_s << false << true << false
                                  << u"https://api.perplexity.ai"_s << 1 << u"api_key_perplexityai"_s
                                  << u"perplexityAIConfiguration"_s;
}

void TestProviderDescriptors::builtInDescriptors()
{
    QFETCH(QString, id);
    QFETCH(QString, name);
    QFETCH(bool, modelListEditable);
    QFETCH(bool, keyRequired);
    QFETCH(bool, hostEditable);
    QFETCH(QString, defaultHost);
    QFETCH(int, compatibility);
    QFETCH(QString, account);
    QFETCH(QString, settingsKey);

    EngineEnvironment env;
    const auto provider = providerWithId(*env.root, id);
    QVERIFY(provider);
    QCOMPARE(provider->name(), name);
    // Icons are named after the id, for example icon/groq.
    QCOMPARE(provider->icon(), u"icon/"_s + id);
    QCOMPARE(provider->isModelListEditable(), modelListEditable);
    QCOMPARE(provider->isAPIKeyRequired(), keyRequired);
    QCOMPARE(provider->isHostEditable(), hostEditable);
    QVERIFY(!provider->isNameEditable());
    QCOMPARE(provider->defaultHost(), std::optional(QUrl(defaultHost)));
    QCOMPARE(provider->host(), provider->defaultHost());
    // A provider whose list the user cannot edit offers its own models, each once.
    const QStringList models = provider->models();
    // Providers with an editable list ship no defaults, so the list is empty exactly when it is
    // editable.
    QCOMPARE(models.isEmpty(), modelListEditable);
    QCOMPARE(QSet<QString>(models.cbegin(), models.cend()).size(), models.size());
    // Every default is a full reference of the form id::model.
    for (const QString& model : provider->models())
        QVERIFY2(model.startsWith(id + u"::"_s), qPrintable(model));
    QCOMPARE(provider->keychainAccount(), account.isEmpty() ? std::nullopt : std::optional(account));
    // A key is set first so that providers that require one can make a backend at all.
    provider->setAPIKey(u"key"_s);
    const std::unique_ptr<AIInterface> backend = provider->makeInterface();
    const auto* compatible = dynamic_cast<const OpenAIInterface*>(backend.get());
    // The row marked 1, perplexityai, is the only one expected to drop the version path.
    QCOMPARE(compatible != nullptr, compatibility >= 0);
    if (compatible)
        QCOMPARE(compatible->removeVersionPath(), compatibility == 1);
    else
        QVERIFY(dynamic_cast<const AnthropicInterface*>(backend.get()) ||
                dynamic_cast<const OllamaInterface*>(backend.get()));
    QCOMPARE(provider->isEnabled(), id == u"openai"_s);

    // Its settings keep the entry they always had in the settings file.
    provider->setEnabled(!provider->isEnabled());
    // Flipping the enabled flag forces a write, so the record read back under the row's settings
    // key must equal the in-memory configuration.
    const DefaultsKey<AIProviderConfiguration> entry{settingsKey, {}};
    QCOMPARE(env.store.read(entry), provider->configuration());
}

void TestProviderDescriptors::modelListsKeepTheirExactEntries()
{
    EngineEnvironment env;
    const QStringList openAI = providerWithId(*env.root, u"openai"_s)->models();
    QCOMPARE(openAI.first(), u"openai::gpt-4"_s);
    // Vision-capable models carry the #vision suffix in the list itself, and the bare name without
    // it is not listed as well.
    QCOMPARE(openAI.at(7), u"openai::gpt-4-vision-preview#vision"_s);
    QVERIFY(!openAI.contains(u"openai::gpt-4-vision-preview"_s));
    QCOMPARE(openAI.last(), u"openai::gpt-3.5-turbo-0125"_s);
    QCOMPARE(openAI.filter(u"#vision"_s).size(), 3);

    const QStringList anthropic = providerWithId(*env.root, u"anthropic"_s)->models();
    QCOMPARE(anthropic.at(4), u"anthropic::claude-3-opus-20240229#vision"_s);
    QCOMPARE(anthropic.last(), u"anthropic::claude-3-haiku-20240307#vision"_s);

    const QStringList openRouter = providerWithId(*env.root, u"openrouter"_s)->models();
    QCOMPARE(openRouter.first(), u"openrouter::nousresearch/nous-capybara-7b:free"_s);
    QCOMPARE(openRouter.last(), u"openrouter::cohere/command-r-plus"_s);
    QVERIFY(openRouter.contains(u"openrouter::anthropic/claude-3-opus:beta"_s));
    // Counted as distinct entries: 118. Later tests add this count to the 17 openai models.
    QCOMPARE(QSet<QString>(openRouter.cbegin(), openRouter.cend()).size(), 118);

    const QStringList together = providerWithId(*env.root, u"togetherai"_s)->models();
    QCOMPARE(together.first(), u"togetherai::zero-one-ai/Yi-34B-Chat"_s);
    QCOMPARE(together.last(), u"togetherai::upstage/SOLAR-10.7B-Instruct-v1.0"_s);
    QCOMPARE(providerWithId(*env.root, u"groq"_s)->models().last(), u"groq::gemma-7b-it"_s);
    QCOMPARE(providerWithId(*env.root, u"perplexityai"_s)->models().last(), u"perplexityai::mixtral-8x7b-instruct"_s);
}

void TestProviderDescriptors::hostFallsBackToTheDefaultAndWritesBackWhole()
{
    EngineEnvironment env;
    const auto groq = providerWithId(*env.root, u"groq"_s);
    // setModels, setHost and setEnabled each write the whole configuration record; the later
    // writes must keep the models set first.
    groq->setModels({u"extra"_s});
    groq->setHost(QUrl(u"https://gateway.example/openai"_s));
    groq->setEnabled(true);
    QCOMPARE(env.root->providerConfiguration(QStringLiteral("groq")).host,
             std::optional(QUrl(u"https://gateway.example/openai"_s)));
    QCOMPARE(env.root->providerConfiguration(QStringLiteral("groq")).models,
             QStringList{u"groq::extra"_s}); // untouched by the later writes
    QVERIFY(env.root->providerConfiguration(QStringLiteral("groq")).isEnabled);
    // The settings file holds it: a fresh read sees the same record.
    QCOMPARE(env.store.read(builtInProviderRow(u"groq")->settings),
             env.root->providerConfiguration(QStringLiteral("groq")));

    // Clearing the host stores no host, while host() falls back to the default.
    groq->setHost(std::nullopt);
    QCOMPARE(groq->host(), groq->defaultHost());
    QVERIFY(!env.root->providerConfiguration(QStringLiteral("groq")).host);
}

void TestProviderDescriptors::modelsAreDefaultsThenConfiguredReferences()
{
    EngineEnvironment env;
    const auto groq = providerWithId(*env.root, u"groq"_s);
    // Bare names get the groq:: prefix and prefixed ones are kept. The four defaults come first
    // and the three configured entries after them, giving 7.
    groq->setModels({u"mine"_s, u"groq::already"_s, u"gemma-7b-it"_s});
    QCOMPARE(groq->configuredModels(), (QStringList{u"groq::mine"_s, u"groq::already"_s, u"groq::gemma-7b-it"_s}));
    const QStringList models = groq->models();
    QCOMPARE(models.size(), 7);
    QCOMPARE(models.mid(4), groq->configuredModels());
    QCOMPARE(models.count(u"groq::gemma-7b-it"_s), 2); // a user copy of a default is listed twice
}

void TestProviderDescriptors::modelReference_data()
{
    QTest::addColumn<QString>("model");
    QTest::addColumn<QString>("reference");
    // modelReference adds the provider id unless the name already starts with that exact id and
    // ::. Another provider's prefix counts as part of the name, and an empty model gives openai::
    // alone.
    QTest::newRow("bare") << u"gpt-4"_s << u"openai::gpt-4"_s;
    QTest::newRow("own prefix") << u"openai::gpt-4"_s << u"openai::gpt-4"_s;
    QTest::newRow("other prefix") << u"groq::x"_s << u"openai::groq::x"_s;
    QTest::newRow("vendor path") << u"a/b:free"_s << u"openai::a/b:free"_s;
    QTest::newRow("empty") << QString() << u"openai::"_s;
}

void TestProviderDescriptors::modelReference()
{
    QFETCH(QString, model);
    QFETCH(QString, reference);
    EngineEnvironment env;
    QCOMPARE(::modelReference(model, BuiltInAIProvider(*env.root, u"openai")), reference);
}

void TestProviderDescriptors::backendsNeedAHostAndARequiredKey()
{
    EngineEnvironment env;
    // Clears the keys so that the first makeInterface calls find none.
    env.setKey(u"openAIAPIKey"_s, std::nullopt);
    env.setKey(u"api_key_anthropic"_s, std::nullopt);
    env.setKey(u"api_key_perplexityai"_s, std::nullopt);
    BuiltInAIProvider openAI(*env.root, u"openai");
    BuiltInAIProvider anthropic(*env.root, u"anthropic");
    BuiltInAIProvider perplexity(*env.root, u"perplexityai");
    // openai and anthropic require a key, so neither makes a backend yet.
    QVERIFY(!openAI.makeInterface());
    QVERIFY(!anthropic.makeInterface());

    openAI.setAPIKey(u"sk-test"_s);
    anthropic.setAPIKey(u"sk-ant"_s);
    perplexity.setAPIKey(u"pplx"_s);

    const auto openAIBackend = openAI.makeInterface();
    auto* openAIInterface = dynamic_cast<OpenAIInterface*>(openAIBackend.get());
    QVERIFY(openAIInterface);
    // With no host configured, the backend uses the default host.
    QCOMPARE(openAIInterface->host(), QUrl(u"https://api.openai.com"_s));
    QVERIFY(!openAIInterface->removeVersionPath());
    QCOMPARE(openAIInterface->models(), openAI.models());

    const auto perplexityBackend = perplexity.makeInterface();
    // perplexityai is the OpenAI-compatible provider that drops the /v1 path.
    QVERIFY(dynamic_cast<OpenAIInterface*>(perplexityBackend.get())->removeVersionPath());

    anthropic.setHost(QUrl(u"https://anthropic-gateway.example"_s));
    const auto anthropicBackend = anthropic.makeInterface();
    QVERIFY(dynamic_cast<AnthropicInterface*>(anthropicBackend.get()));

    // Writing no key deletes it, and the backend goes with it.
    openAI.setAPIKey(std::nullopt);
    // Asked through a new descriptor, so the missing key is not a value cached in openAI.
    QVERIFY(!BuiltInAIProvider(*env.root, u"openai").apiKey());
    QVERIFY(!openAI.makeInterface());
}

void TestProviderDescriptors::requestPathsFollowTheDefaultHosts_data()
{
    QTest::addColumn<QString>("id");
    QTest::addColumn<QByteArray>("requestLine");
    // The expected path is the default host's path plus /v1/chat/completions, without /v1 for
    // perplexityai. For example, groq's /openai gives /openai/v1/chat/completions.
    QTest::newRow("OpenAI") << u"openai"_s << QByteArray("POST /v1/chat/completions ");
    QTest::newRow("Groq") << u"groq"_s << QByteArray("POST /openai/v1/chat/completions ");
    QTest::newRow("TogetherAI") << u"togetherai"_s << QByteArray("POST /v1/chat/completions ");
    QTest::newRow("OpenRouter") << u"openrouter"_s << QByteArray("POST /api/v1/chat/completions ");
    QTest::newRow("PerplexityAI") << u"perplexityai"_s << QByteArray("POST /chat/completions ");
}

void TestProviderDescriptors::requestPathsFollowTheDefaultHosts()
{
    QFETCH(QString, id);
    QFETCH(QByteArray, requestLine);
    EngineEnvironment env;
    LoopbackServer server;
    // The reply is one streamed chunk followed by the [DONE] marker, which ends the stream.
    server.reply.blocks = {openAIChunk(u"ok"_s), "data: [DONE]\n\n"};
    const auto provider = providerWithId(*env.root, id);
    // The default host's path, served from the loopback address.
    QUrl host = server.url();
    // Keeps the default host's path but points at the loopback server, so only the request path is
    // under test.
    host.setPath(provider->defaultHost()->path());
    provider->setHost(host);
    // A per-provider key lets the Authorization header show which descriptor sent the request.
    env.setKey(*provider->keychainAccount(), u"key-"_s + id);

    const auto backend = provider->makeInterface();
    QVERIFY(backend);
    bool finished = false;
    // send reports whether the request started; the callback latches finished once an update says
    // so.
    QVERIFY(backend->send({AIPayload::make(AIPayload::Role::user, AIPayload::Message::fromText(u"hi"_s))},
                          AIQueryConfiguration{u"m"_s, std::nullopt, 0.7}, this,
                          [&finished](const AIStreamUpdate& update) { finished = finished || update.finished; }));
    QVERIFY(QTest::qWaitFor([&finished] { return finished; }, 10000));
    QCOMPARE(server.requests.size(), 1);
    const QByteArray head = server.requests.first().head;
    QVERIFY2(head.startsWith(requestLine), head.constData());
    // The header name is accepted in either letter case.
    QVERIFY(head.contains("\r\nAuthorization: Bearer key-" + id.toUtf8() + "\r\n") ||
            head.contains("\r\nauthorization: Bearer key-" + id.toUtf8() + "\r\n"));
}

void TestProviderDescriptors::ollamaKeyIsNeverStoredNorSent()
{
    EngineEnvironment env;
    const auto ollama = providerWithId(*env.root, u"ollama"_s);
    QVERIFY(ollama->models().isEmpty());
    // ollama has no keychain account, so the key set here lives only in this descriptor object.
    ollama->setAPIKey(u"local-key"_s);
    QCOMPARE(ollama->apiKey(), std::optional(u"local-key"_s));
    const auto backend = ollama->makeInterface();
    QVERIFY(dynamic_cast<OllamaInterface*>(backend.get()));

    // The rebuild replaces every descriptor with a fresh one.
    env.root->updateAIProviders();
    EngineEnvironment::settle();
    QVERIFY(!providerWithId(*env.root, u"ollama"_s)->apiKey()); // lost with the rebuilt descriptor
}

void TestProviderDescriptors::customProviderModels_data()
{
    QTest::addColumn<std::optional<QString>>("rawModels");
    QTest::addColumn<QStringList>("models");
    QTest::newRow("absent") << std::optional<QString>() << QStringList();
    QTest::newRow("empty") << std::optional(QString()) << QStringList();
    // Pieces are split on commas and trimmed of whitespace, including line breaks and tabs; empty
    // pieces drop out, but duplicates stay.
    QTest::newRow("blanks and empty pieces") << std::optional(u" a ,b,,c "_s) << QStringList{u"a"_s, u"b"_s, u"c"_s};
    QTest::newRow("line breaks and duplicates")
        << std::optional(u"x,\n x\t, y"_s) << QStringList{u"x"_s, u"x"_s, u"y"_s};
}

void TestProviderDescriptors::customProviderModels()
{
    QFETCH(std::optional<QString>, rawModels);
    QFETCH(QStringList, models);
    EngineEnvironment env;
    CustomProvider* stored = env.data.createCustomProvider();
    stored->setRawModels(rawModels);
    // models() returns the stored pieces as they are, adding no prefix.
    QCOMPARE(CustomAIProvider(*env.root, stored).models(), models);
}

void TestProviderDescriptors::customProviderAnswersFromItsStoredObject()
{
    EngineEnvironment env;
    CustomProvider* stored = env.data.createCustomProvider();
    const QUuid identifier = QUuid::createUuid();
    stored->setIdentifier(identifier);
    CustomAIProvider provider(*env.root, stored);
    // A custom provider's id is the text of its identifier, and its name is Unknown when no name
    // is stored.
    QCOMPARE(provider.id(), uuidText(identifier));
    QCOMPARE(provider.name(), u"Unknown"_s);
    QVERIFY(!provider.defaultHost());

    provider.setModels({u"bare"_s, provider.id() + u"::prefixed"_s});
    // setModels prefixes bare names with the id and joins the entries with a comma and a space,
    // the form that models() splits again.
    QCOMPARE(*stored->rawModels(), provider.id() + u"::bare, "_s + provider.id() + u"::prefixed"_s);
    QCOMPARE(provider.models(), (QStringList{provider.id() + u"::bare"_s, provider.id() + u"::prefixed"_s}));

    // A key but no host: no backend.
    env.setKey(*provider.keychainAccount(), u"custom-key"_s);
    // The account is api_key_ followed by the identifier text.
    QCOMPARE(*provider.keychainAccount(), u"api_key_"_s + uuidText(identifier));
    // Custom providers have no default host, so a key alone is not enough.
    QVERIFY(!provider.makeInterface());
    provider.setHost(QUrl(u"https://llm.example/api"_s));
    const auto backend = provider.makeInterface();
    auto* openAI = dynamic_cast<OpenAIInterface*>(backend.get());
    QVERIFY(openAI);
    // Custom backends speak the OpenAI protocol and keep /v1.
    QVERIFY(!openAI->removeVersionPath());
    // The configuration is enabled, with the host just set and the current model list.
    QCOMPARE(provider.configuration(),
             (AIProviderConfiguration{true, QUrl(u"https://llm.example/api"_s), provider.models()}));

    // Edits reach the file through save(), and the lists follow.
    provider.setName(u"Gateway"_s);
    QSignalSpy rebuilt(env.root.get(), &RootViewModel::aiProvidersChanged);
    // save writes the stored object to the file, and the provider list is then rebuilt, which
    // aiProvidersChanged signals.
    provider.save();
    QVERIFY(rebuilt.wait(2000));
    QCOMPARE(env.root->customProviders().size(), 1);
    QCOMPARE(env.root->aiProviders().last()->name(), u"Gateway"_s);
    QVERIFY(!env.data.hasChanges());

    // A store that refuses the edit: the editor learns why, and the provider is what the file holds.
    QVERIFY(runOnFile(env.data.filePath(), {u"CREATE TRIGGER refuse BEFORE UPDATE ON CustomProvider "
                                            u"BEGIN SELECT RAISE(ABORT, 'refused by test'); END"_s}));
    provider.setName(u"Renamed"_s);
    // The trigger added through a separate connection aborts any UPDATE of CustomProvider. save
    // returns that store error, with the database's message inside its text.
    const std::optional<StoreError> error = provider.save();
    QVERIFY(error);
    QVERIFY2(error->text.contains(u"refused by test"_s), qPrintable(error->text));
    // The stored object keeps the last saved name, Gateway, rather than the refused edit.
    QCOMPARE(env.root->customProviders().first()->rawName(), std::optional<QString>(u"Gateway"_s));
}

void TestProviderDescriptors::customProviderWithoutIdentifierHasNoKeyAndNoBackend()
{
    EngineEnvironment env;
    CustomProvider* stored = env.data.createCustomProvider();
    stored->setHost(QUrl(u"https://llm.example"_s));
    CustomAIProvider provider(*env.root, stored);
    // Without an identifier the id is empty, so there is no keychain account and the key is
    // neither kept nor written under the bare api_key_ account.
    QCOMPARE(provider.id(), QString());
    QVERIFY(!provider.keychainAccount());
    provider.setAPIKey(u"would be shared"_s);
    QVERIFY(!provider.apiKey());
    QVERIFY(!env.keychain.key(u"api_key_"_s));
    QVERIFY(!provider.makeInterface());
    provider.setModels({u"m"_s});
    // The empty id still prefixes, so m becomes ::m.
    QCOMPARE(provider.models(), QStringList{u"::m"_s});
}

void TestProviderDescriptors::deletingACustomProviderDeletesItsKey()
{
    EngineEnvironment env;
    CustomProvider* stored = env.data.createCustomProvider();
    stored->setIdentifier(QUuid::createUuid());
    stored->setRawName(u"Doomed"_s);
    QVERIFY(!env.data.save());
    const QString account = CustomAIProvider::keychainAccountFor(stored->identityText());
    env.setKey(account, u"secret"_s);
    // Keychain writes are asynchronous, so the test waits until none are pending before the
    // delete.
    QVERIFY(QTest::qWaitFor([&] { return env.keychain.pendingWrites() == 0; }, 10000));

    // Removing the stored provider and saving also deletes its key.
    env.data.remove(stored);
    QVERIFY(!env.data.save());
    QVERIFY(!env.keychain.key(account));
    QVERIFY(QTest::qWaitFor([&] { return env.keychain.pendingWrites() == 0; }, 10000));

    // Another process (a fresh keychain handle) no longer finds it.
    Keychain fresh(env.keychain.service(), env.secrets);
    // The outer optional records whether the callback ran; the inner one holds the key and is
    // empty when none was found.
    std::optional<std::optional<QString>> read;
    fresh.readKey(account, this, [&read](std::optional<QString> key) { read = key; });
    QVERIFY(QTest::qWaitFor([&] { return read.has_value(); }, 10000));
    QVERIFY(!read->has_value());
}

void TestProviderDescriptors::listsAreEmptyUntilTheFirstRebuildThenFollowChanges()
{
    EngineEnvironment env;
    // A second RootViewModel built here has empty lists until its deferred first rebuild, which
    // settle() lets run.
    RootViewModel root(env.data, env.store, env.keychain);
    QVERIFY(root.aiProviders().isEmpty());
    QVERIFY(root.allModels().isEmpty());
    EngineEnvironment::settle();
    QCOMPARE(root.aiProviders().size(), 7);
    // Only openai is enabled, so allModels is exactly its 17 defaults.
    QCOMPARE(root.allModels(), BuiltInAIProvider(root, u"openai").models());
    QCOMPARE(root.enabledProviders().size(), 1);

    // Enabling a provider through its configuration extends the models, without another call.
    AIProviderConfiguration openRouter = root.providerConfiguration(QStringLiteral("openrouter"));
    openRouter.isEnabled = true;
    root.setProviderConfiguration(QStringLiteral("openrouter"), openRouter);
    EngineEnvironment::settle();
    // The 17 openai models plus openrouter's 118.
    QCOMPARE(root.allModels().size(), 17 + 118);
    QCOMPARE(root.allModels().last(), u"openrouter::cohere/command-r-plus"_s);

    QSignalSpy providersRebuilt(&root, &RootViewModel::aiProvidersChanged);
    // Each save triggers one rebuild even when nothing changed, and the model list keeps its size.
    BuiltInAIProvider(root, u"openai").save();
    BuiltInAIProvider(root, u"openai").save();
    EngineEnvironment::settle();
    QCOMPARE(providersRebuilt.size(), 2);
    QCOMPARE(root.allModels().size(), 17 + 118);
}

void TestProviderDescriptors::visibleModelsAreDistinctSortedAndNotHidden()
{
    EngineEnvironment env;
    AIProviderConfiguration ollama = env.root->providerConfiguration(QStringLiteral("ollama"));
    ollama.isEnabled = true;
    ollama.models = {u"openai::gpt-4"_s, u"ollama::zz"_s, u"ollama::aa"_s};
    env.root->setProviderConfiguration(QStringLiteral("ollama"), ollama);
    // allModels keeps repeats across providers and hidden models, while visibleModels removes both
    // and sorts the rest.
    env.root->setHiddenModels({u"openai::gpt-3.5-turbo"_s});
    EngineEnvironment::settle();

    const QStringList all = env.root->allModels();
    QCOMPARE(all.count(u"openai::gpt-4"_s), 2);
    QVERIFY(all.contains(u"openai::gpt-3.5-turbo"_s));
    const QStringList visible = env.root->visibleModels();
    QCOMPARE(visible.count(u"openai::gpt-4"_s), 1);
    QVERIFY(!visible.contains(u"openai::gpt-3.5-turbo"_s));
    // 17 openai models plus the two new ollama ones, minus the hidden one; the repeated gpt-4 is
    // counted once.
    QCOMPARE(visible.size(), 17 + 2 - 1);
    QVERIFY(std::is_sorted(visible.cbegin(), visible.cend()));
    // Sorted as text, ollama::aa comes before every openai:: entry.
    QCOMPARE(visible.first(), u"ollama::aa"_s);
}

void TestProviderDescriptors::customProvidersFollowTheBuiltInOnesByName()
{
    EngineEnvironment env;
    // Created in Zeta, Alpha order to show that the list sorts by name, not by creation.
    for (const QString& name : {u"Zeta"_s, u"Alpha"_s}) {
        CustomProvider* stored = env.data.createCustomProvider();
        stored->setIdentifier(QUuid::createUuid());
        stored->setRawName(name);
        // The raw models are lower-case bare names, so each custom provider contributes one model.
        stored->setRawModels(name.toLower());
    }
    QVERIFY(!env.data.save());
    EngineEnvironment::settle();
    const auto providers = env.root->aiProviders();
    QCOMPARE(providers.size(), 9);
    const QStringList order{providers.at(0)->id(), providers.at(1)->id(), providers.at(2)->id(), providers.at(3)->id(),
                            providers.at(4)->id(), providers.at(5)->id(), providers.at(6)->id()};
    QCOMPARE(order, (QStringList{u"openai"_s, u"ollama"_s, u"groq"_s, u"anthropic"_s, u"togetherai"_s, u"openrouter"_s,
                                 u"perplexityai"_s}));
    QCOMPARE(providers.at(7)->name(), u"Alpha"_s);
    QCOMPARE(providers.at(8)->name(), u"Zeta"_s);
    // Custom providers start enabled, so their models join the list after the built-in ones.
    QCOMPARE(env.root->allModels().mid(17), (QStringList{u"alpha"_s, u"zeta"_s}));
}

void TestProviderDescriptors::keysAreReadWhenATriggerAsksNotAtStart()
{
    EngineEnvironment env;
    // A central state over a keychain that has read nothing, as the program makes it at start.
    Keychain keychain(env.keychain.service(), env.secrets);
    RootViewModel root(env.data, env.store, keychain);
    EngineEnvironment::settle();
    // Building the central state and letting it rebuild asks for none of the built-in accounts.
    for (const QString& account : builtInKeychainAccounts())
        QVERIFY2(keychain.status(account) == Keychain::Status::unknown, qPrintable(account));

    // The enabled providers' keys, and the default model's provider's even while it is disabled.
    AIProviderConfiguration groq = root.providerConfiguration(QStringLiteral("groq"));
    groq.isEnabled = true;
    root.setProviderConfiguration(QStringLiteral("groq"), groq);
    CustomProvider* stored = env.data.createCustomProvider();
    stored->setIdentifier(QUuid::createUuid());
    stored->setRawModels(u"m"_s);
    QVERIFY(!env.data.save());
    EngineEnvironment::settle();
    // Selecting an anthropic model makes anthropic's key needed, although anthropic stays
    // disabled.
    root.setSelectedModel(BuiltInAIProvider(root, u"anthropic").models().first());
    // Reads start for the enabled providers (openai, groq and the custom one) and for the selected
    // model's provider; the other accounts stay unknown.
    root.readProviderKeys();
    const QString custom = CustomAIProvider::keychainAccountFor(stored->identityText());
    for (const QString& account : {u"openAIAPIKey"_s, u"api_key_groq"_s, u"api_key_anthropic"_s, custom})
        QVERIFY2(keychain.status(account) != Keychain::Status::unknown, qPrintable(account));
    for (const QString& account : {u"api_key_togetherai"_s, u"api_key_openrouter"_s, u"api_key_perplexityai"_s})
        QVERIFY2(keychain.status(account) == Keychain::Status::unknown, qPrintable(account));
    // The reads finish asynchronously, and each requested account must reach loaded.
    QVERIFY(QTest::qWaitFor(
        [&] {
            return keychain.status(u"openAIAPIKey"_s) == Keychain::Status::loaded &&
                   keychain.status(custom) == Keychain::Status::loaded &&
                   keychain.status(u"api_key_groq"_s) == Keychain::Status::loaded &&
                   keychain.status(u"api_key_anthropic"_s) == Keychain::Status::loaded;
        },
        10000));
}

QTEST_GUILESS_MAIN(TestProviderDescriptors)
#include "tst_providerdescriptors.moc"
