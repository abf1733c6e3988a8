/*
 * Describes the built-in AI providers as one static table of rows, and adapts both them and the
 * stored custom providers to a common provider interface. Built-in providers read and write their
 * configuration through the central state by id, and keep keys in the keychain under each row's
 * account. Custom providers read and write a stored record and derive their account from its
 * identifier. Either kind builds a backend for one run from host, key and models. After save(),
 * both schedule a rebuild of the central provider and model lists on a later turn of the main
 * loop.
 */
#include "app/providerdescriptors.h"

#include "app/rootviewmodel.h"
#include "providers/aiinterface.h"
#include "providers/providerbackends.h"
#include "store/keychain.h"

#include <QTimer>

namespace {

// Rebuilds the central lists on a later turn of the main loop, after every field written
// before save() has landed.
void scheduleListRebuild(RootViewModel& root)
{
    // Passing root as context drops the queued call if root is destroyed before it fires;
    // providers are rebuilt before models.
    QTimer::singleShot(0, &root, [&root] {
        root.updateAIProviders();
        root.updateAllModels();
    });
}

} // namespace

QString modelReference(const QString& model, const AIProvider& provider)
{
    const QString prefix = provider.id() + QLatin1String("::");
    // A name already carrying the prefix is kept, so no prefix is ever doubled: with id "p", both
    // "m" and "p::m" give "p::m".
    return model.startsWith(prefix) ? model : prefix + model;
}

// ---- built-in providers

namespace {

QStringList openAIModels()
{
    const auto s = [](const char* text) { return QString::fromLatin1(text); };
    // Entries ending in "#vision" repeat a plain name, so isVisionModel reports the suffixed entry
    // as taking images and the plain one as not.
    const QString vision = QStringLiteral("#vision");
    return {s("gpt-4"),
            s("gpt-4-turbo"),
            s("gpt-4-turbo") + vision,
            s("gpt-4-turbo-2024-04-09"),
            s("gpt-4-turbo-2024-04-09") + vision,
            s("gpt-4-1106-preview"),
            s("gpt-4-0125-preview"),
            s("gpt-4-vision-preview") + vision,
            s("gpt-4-0613"),
            s("gpt-4-32k"),
            s("gpt-4-32k-0613"),
            s("gpt-4-turbo-preview"),
            s("gpt-3.5-turbo-1106"),
            s("gpt-3.5-turbo"),
            s("gpt-3.5-turbo-16k"),
            s("gpt-3.5-turbo-16k-0613"),
            s("gpt-3.5-turbo-0125")};
}

QStringList togetherAIModels()
{
    // The names are split at single spaces, so no name may contain a space, and a doubled space
    // would add an empty entry.
    return QString::fromLatin1(
               "zero-one-ai/Yi-34B-Chat allenai/OLMo-7B-Instruct allenai/OLMo-7B-Twin-2T allenai/OLMo-7B "
               "Austism/chronos-hermes-13b cognitivecomputations/dolphin-2.5-mixtral-8x7b databricks/dbrx-instruct "
               "deepseek-ai/deepseek-coder-33b-instruct deepseek-ai/deepseek-llm-67b-chat "
               "garage-bAInd/Platypus2-70B-instruct google/gemma-2b-it google/gemma-7b-it Gryphe/MythoMax-L2-13b "
               "lmsys/vicuna-13b-v1.5 lmsys/vicuna-7b-v1.5 codellama/CodeLlama-13b-Instruct-hf "
               "codellama/CodeLlama-34b-Instruct-hf codellama/CodeLlama-70b-Instruct-hf "
               "codellama/CodeLlama-7b-Instruct-hf meta-llama/Llama-2-70b-chat-hf meta-llama/Llama-2-13b-chat-hf "
               "meta-llama/Llama-2-7b-chat-hf meta-llama/Llama-3-8b-chat-hf meta-llama/Llama-3-70b-chat-hf "
               "microsoft/WizardLM-2-8x22B mistralai/Mistral-7B-Instruct-v0.1 mistralai/Mistral-7B-Instruct-v0.2 "
               "mistralai/Mixtral-8x7B-Instruct-v0.1 mistralai/Mixtral-8x22B-Instruct-v0.1 "
               "NousResearch/Nous-Capybara-7B-V1p9 NousResearch/Nous-Hermes-2-Mistral-7B-DPO "
               "NousResearch/Nous-Hermes-2-Mixtral-8x7B-DPO NousResearch/Nous-Hermes-2-Mixtral-8x7B-SFT "
               "NousResearch/Nous-Hermes-llama-2-7b NousResearch/Nous-Hermes-Llama2-13b "
               "NousResearch/Nous-Hermes-2-Yi-34B openchat/openchat-3.5-1210 Open-Orca/Mistral-7B-OpenOrca "
               "Qwen/Qwen1.5-0.5B-Chat Qwen/Qwen1.5-1.8B-Chat Qwen/Qwen1.5-4B-Chat Qwen/Qwen1.5-7B-Chat "
               "Qwen/Qwen1.5-14B-Chat Qwen/Qwen1.5-32B-Chat Qwen/Qwen1.5-72B-Chat snorkelai/Snorkel-Mistral-PairRM-DPO "
               "togethercomputer/alpaca-7b teknium/OpenHermes-2-Mistral-7B teknium/OpenHermes-2p5-Mistral-7B "
               "togethercomputer/Llama-2-7B-32K-Instruct togethercomputer/RedPajama-INCITE-Chat-3B-v1 "
               "togethercomputer/RedPajama-INCITE-7B-Chat togethercomputer/StripedHyena-Nous-7B "
               "Undi95/ReMM-SLERP-L2-13B Undi95/Toppy-M-7B WizardLM/WizardLM-13B-V1.2 "
               "upstage/SOLAR-10.7B-Instruct-v1.0")
        .split(QLatin1Char(' '));
}

QStringList openRouterModels()
{
    // Split the same way as the list above, with one space between names.
    return QString::fromLatin1(
               "nousresearch/nous-capybara-7b:free mistralai/mistral-7b-instruct:free openchat/openchat-7b:free "
               "gryphe/mythomist-7b:free undi95/toppy-m-7b:free openrouter/cinematika-7b:free google/gemma-7b-it:free "
               "koboldai/psyfighter-13b-2 intel/neural-chat-7b gryphe/mythomax-l2-13b pygmalionai/mythalion-13b "
               "xwin-lm/xwin-lm-70b alpindale/goliath-120b neversleep/noromaid-20b gryphe/mythomist-7b "
               "sophosympatheia/midnight-rose-70b sao10k/fimbulvetr-11b-v2 undi95/remm-slerp-l2-13b:extended "
               "gryphe/mythomax-l2-13b:extended meta-llama/llama-3-8b-instruct:extended mancer/weaver "
               "nousresearch/nous-capybara-7b meta-llama/codellama-34b-instruct codellama/codellama-70b-instruct "
               "phind/phind-codellama-34b teknium/openhermes-2-mistral-7b undi95/remm-slerp-l2-13b "
               "openrouter/cinematika-7b 01-ai/yi-34b-chat 01-ai/yi-34b 01-ai/yi-6b "
               "togethercomputer/stripedhyena-nous-7b togethercomputer/stripedhyena-hessian-7b mistralai/mixtral-8x7b "
               "nousresearch/nous-hermes-yi-34b nousresearch/nous-hermes-2-mixtral-8x7b-sft "
               "nousresearch/nous-hermes-2-mistral-7b-dpo meta-llama/llama-3-70b-instruct "
               "snowflake/snowflake-arctic-instruct mistralai/mixtral-8x7b-instruct:nitro "
               "open-orca/mistral-7b-openorca "
               "openai/gpt-3.5-turbo openai/gpt-3.5-turbo-0125 openai/gpt-3.5-turbo-16k openai/gpt-4-turbo "
               "openai/gpt-4-turbo-preview openai/gpt-4 openai/gpt-4-32k openai/gpt-4-vision-preview "
               "openai/gpt-3.5-turbo-instruct google/palm-2-chat-bison google/palm-2-codechat-bison "
               "google/palm-2-chat-bison-32k google/palm-2-codechat-bison-32k google/gemini-pro "
               "google/gemini-pro-vision "
               "google/gemini-pro-1.5 perplexity/pplx-70b-online perplexity/pplx-7b-online perplexity/pplx-7b-chat "
               "perplexity/pplx-70b-chat perplexity/sonar-small-chat perplexity/sonar-medium-chat "
               "perplexity/sonar-small-online perplexity/sonar-medium-online fireworks/firellava-13b "
               "anthropic/claude-3-opus anthropic/claude-3-sonnet anthropic/claude-3-haiku anthropic/claude-2 "
               "anthropic/claude-2.0 anthropic/claude-2.1 anthropic/claude-instant-1 anthropic/claude-3-opus:beta "
               "anthropic/claude-3-sonnet:beta anthropic/claude-3-haiku:beta anthropic/claude-2:beta "
               "anthropic/claude-2.0:beta anthropic/claude-2.1:beta anthropic/claude-instant-1:beta "
               "meta-llama/llama-2-13b-chat meta-llama/llama-2-70b-chat nousresearch/nous-hermes-llama2-13b "
               "nousresearch/nous-capybara-34b jondurbin/airoboros-l2-70b austism/chronos-hermes-13b "
               "cognitivecomputations/dolphin-mixtral-8x7b neversleep/noromaid-mixtral-8x7b-instruct "
               "nousresearch/nous-hermes-2-mixtral-8x7b-dpo rwkv/rwkv-5-world-3b recursal/rwkv-5-3b-ai-town "
               "recursal/eagle-7b google/gemma-7b-it databricks/dbrx-instruct meta-llama/llama-3-8b-instruct "
               "microsoft/wizardlm-2-8x22b microsoft/wizardlm-2-7b mistralai/mixtral-8x22b "
               "mistralai/mixtral-8x22b-instruct lynn/soliloquy-l3 huggingfaceh4/zephyr-7b-beta:free "
               "meta-llama/llama-2-70b-chat:nitro gryphe/mythomax-l2-13b:nitro mistralai/mistral-7b-instruct:nitro "
               "google/gemma-7b-it:nitro undi95/toppy-m-7b:nitro microsoft/wizardlm-2-8x22b:nitro "
               "meta-llama/llama-3-8b-instruct:nitro meta-llama/llama-3-70b-instruct:nitro haotian-liu/llava-13b "
               "nousresearch/nous-hermes-2-vision-7b mistralai/mistral-tiny mistralai/mistral-small "
               "mistralai/mistral-medium mistralai/mistral-large cohere/command cohere/command-r cohere/command-r-plus")
        .split(QLatin1Char(' '));
}
QString apiKeyAccount(const QString& id)
{
    // Account names are "api_key_" followed by the id, e.g. id "x" gives "api_key_x"; custom
    // providers use the same scheme through keychainAccountFor.
    return QStringLiteral("api_key_") + id;
}

// The settings entry of a provider, off until the user turns it on.
DefaultsKey<AIProviderConfiguration> settingsOff(const char* key)
{
    // The configuration is off, has no host override and no extra models, so the row's default
    // host and models apply until the user changes them.
    return {QString::fromLatin1(key), AIProviderConfiguration{false, std::nullopt, {}}};
}

QList<BuiltInProviderRow> makeBuiltInProviderRows()
{
    using Api = ProviderApi;
    const auto id = [](QLatin1StringView text) { return QString(text); };
    // Row order is the order builtInProviderRows() returns, and builtInProviderRow() returns the
    // first row with a matching id.
    QList<BuiltInProviderRow> rows;
    // This row gives its keychain account name directly instead of through apiKeyAccount. It is
    // the only row whose initial configuration is enabled.
    BuiltInProviderRow openAI{id(BuiltInProviderIds::openAI),
                              QStringLiteral("OpenAI"),
                              Api::openAI,
                              QStringLiteral("https://api.openai.com"),
                              openAIModels(),
                              QStringLiteral("openAIAPIKey"),
                              // The one provider on from the start.
                              {QStringLiteral("openAIConfiguration"), AIProviderConfiguration{true, std::nullopt, {}}}};
    // Editability flags are set on the local copy after the initializer, before it is appended.
    openAI.isHostEditable = true;
    rows.append(openAI);

    // This row has no keychain account, so its key lives only in the provider object. It ships no
    // models, lets the user edit the list and the host, and needs no key.
    BuiltInProviderRow ollama{id(BuiltInProviderIds::ollama),
                              QStringLiteral("Ollama"),
                              Api::ollama,
                              QStringLiteral("http://localhost:11434"),
                              {},
                              std::nullopt,
                              settingsOff("ollamaConfiguration")};
    ollama.isModelListEditable = true;
    ollama.isAPIKeyRequired = false;
    ollama.isHostEditable = true;
    rows.append(ollama);

    // Rows appended as plain initializers leave the editability and key-required flags at the row
    // type's defaults.
    rows.append({id(BuiltInProviderIds::groq),
                 QStringLiteral("Groq"),
                 Api::openAI,
                 QStringLiteral("https://api.groq.com/openai"),
                 {QStringLiteral("llama3-8b-8192"), QStringLiteral("llama3-70b-8192"),
                  QStringLiteral("mixtral-8x7b-32768"), QStringLiteral("gemma-7b-it")},
                 apiKeyAccount(QStringLiteral("groq")),
                 settingsOff("groqConfiguration")});

    BuiltInProviderRow anthropic{
        QStringLiteral("anthropic"),
        QStringLiteral("Anthropic"),
        Api::anthropic,
        QStringLiteral("https://api.anthropic.com"),
        {QStringLiteral("claude-instant-1.2"), QStringLiteral("claude-2.0"), QStringLiteral("claude-2.1"),
         QStringLiteral("claude-3-opus-20240229"), QStringLiteral("claude-3-opus-20240229#vision"),
         QStringLiteral("claude-3-sonnet-20240229"), QStringLiteral("claude-3-sonnet-20240229#vision"),
         QStringLiteral("claude-3-haiku-20240307"), QStringLiteral("claude-3-haiku-20240307#vision")},
        apiKeyAccount(QStringLiteral("anthropic")),
        settingsOff("anthropicConfiguration")};
    anthropic.isHostEditable = true;
    rows.append(anthropic);

    rows.append({QStringLiteral("togetherai"), QStringLiteral("TogetherAI"), Api::openAI,
                 QStringLiteral("https://api.together.xyz"), togetherAIModels(),
                 apiKeyAccount(QStringLiteral("togetherai")), settingsOff("togetherAIConfiguration")});
    rows.append({QStringLiteral("openrouter"), QStringLiteral("OpenRouter"), Api::openAI,
                 QStringLiteral("https://openrouter.ai/api"), openRouterModels(),
                 apiKeyAccount(QStringLiteral("openrouter")), settingsOff("openRouterConfiguration")});
    // This is the only row that uses the API kind without a version path.
    rows.append({QStringLiteral("perplexityai"),
                 QStringLiteral("PerplexityAI"),
                 Api::openAIWithoutVersionPath,
                 QStringLiteral("https://api.perplexity.ai"),
                 {QStringLiteral("llama-3-sonar-small-32k-chat"), QStringLiteral("llama-3-sonar-small-32k-online"),
                  QStringLiteral("llama-3-sonar-large-32k-chat"), QStringLiteral("llama-3-sonar-large-32k-online"),
                  QStringLiteral("llama-3-8b-instruct"), QStringLiteral("llama-3-70b-instruct"),
                  QStringLiteral("mixtral-8x7b-instruct")},
                 apiKeyAccount(QStringLiteral("perplexityai")),
                 settingsOff("perplexityAIConfiguration")});
    return rows;
}

// A backend for the OpenAI wire format; none without a host, or without a key the provider needs.
std::unique_ptr<AIInterface> openAICompatibleInterface(const AIProvider& provider, bool removeVersionPath)
{
    // No host means no backend. A missing key is tolerated only when the provider does not require
    // one, and is then passed on as an empty string.
    const std::optional<QUrl> url = provider.host();
    if (!url)
        return nullptr;
    const std::optional<QString> key = provider.apiKey();
    if (!key && provider.isAPIKeyRequired())
        return nullptr;
    return makeOpenAIBackend(*url, key.value_or(QString()), provider.models(), removeVersionPath);
}

} // namespace

const QList<BuiltInProviderRow>& builtInProviderRows()
{
    // Built once on first use and kept for the program's life, so BuiltInAIProvider may hold a
    // pointer to a row.
    static const QList<BuiltInProviderRow> rows = makeBuiltInProviderRows();
    return rows;
}

const BuiltInProviderRow* builtInProviderRow(QAnyStringView id)
{
    for (const BuiltInProviderRow& row : builtInProviderRows()) {
        if (row.id == id)
            return &row;
    }
    return nullptr;
}

QStringList builtInKeychainAccounts()
{
    QStringList accounts;
    for (const BuiltInProviderRow& row : builtInProviderRows()) {
        // Rows without an account, such as the one keyed in memory, contribute nothing.
        if (row.keychainAccount)
            accounts.append(*row.keychainAccount);
    }
    return accounts;
}

BuiltInAIProvider::BuiltInAIProvider(RootViewModel& root, const BuiltInProviderRow& row)
    : m_root(&root), m_row(&row), m_name(row.name)
{}

// The id must name a built-in row, since the row found for it is used directly.
BuiltInAIProvider::BuiltInAIProvider(RootViewModel& root, QAnyStringView id)
    : BuiltInAIProvider(root, *builtInProviderRow(id))
{}

AIProviderConfiguration BuiltInAIProvider::configuration() const
{
    // The configuration lives in the central state under the row's id. Every setter below reads it
    // whole, changes one field and writes it back.
    return m_root->providerConfiguration(m_row->id);
}

void BuiltInAIProvider::writeBack(const AIProviderConfiguration& configuration)
{
    m_root->setProviderConfiguration(m_row->id, configuration);
}

std::optional<QUrl> BuiltInAIProvider::host() const
{
    const AIProviderConfiguration current = configuration();
    // A user-set host overrides the row's default; without one, the default is parsed on each
    // call.
    return current.host ? current.host : defaultHost();
}

void BuiltInAIProvider::setHost(const std::optional<QUrl>& host)
{
    AIProviderConfiguration current = configuration();
    current.host = host;
    writeBack(current);
}

std::optional<QUrl> BuiltInAIProvider::defaultHost() const
{
    const QUrl url(m_row->defaultHost, QUrl::StrictMode);
    // Strict parsing plus the scheme and host checks turn a malformed default into no host, which
    // makes makeInterface return null.
    if (!url.isValid() || url.scheme().isEmpty() || url.host().isEmpty())
        return std::nullopt;
    return url;
}

std::optional<QString> BuiltInAIProvider::apiKey() const
{
    // Rows without an account keep the key in m_ownKey, which is not stored and is lost when this
    // object goes.
    if (!m_row->keychainAccount)
        return m_ownKey;
    return m_root->keychain().key(*m_row->keychainAccount);
}

void BuiltInAIProvider::setAPIKey(const std::optional<QString>& key)
{
    if (!m_row->keychainAccount) {
        m_ownKey = key;
        return;
    }
    m_root->keychain().setKey(*m_row->keychainAccount, key);
}

void BuiltInAIProvider::setEnabled(bool enabled)
{
    AIProviderConfiguration current = configuration();
    current.isEnabled = enabled;
    writeBack(current);
}

QStringList BuiltInAIProvider::models() const
{
    QStringList list;
    // Defaults always come first and setModels cannot remove them; the user's configured models,
    // stored already prefixed, follow.
    for (const QString& name : m_row->defaultModels)
        list.append(modelReference(name, *this));
    list.append(configuration().models);
    return list;
}

void BuiltInAIProvider::setModels(const QStringList& models)
{
    AIProviderConfiguration current = configuration();
    // Only the user's part is replaced, and each model gets the provider prefix, e.g. "m" becomes
    // "<id>::m".
    current.models.clear();
    for (const QString& model : models)
        current.models.append(modelReference(model, *this));
    writeBack(current);
}

std::unique_ptr<AIInterface> BuiltInAIProvider::makeInterface() const
{
    switch (m_row->api) {
    case ProviderApi::openAI:
        // Both kinds of this wire format share one builder and differ only in whether the version
        // path is removed.
        return openAICompatibleInterface(*this, false);
    case ProviderApi::openAIWithoutVersionPath:
        return openAICompatibleInterface(*this, true);
    case ProviderApi::ollama: {
        const std::optional<QUrl> url = host();
        // For this kind, a missing host is the only reason no backend is made.
        if (!url)
            return nullptr;
        // The descriptor's own key is never handed on: a local server takes none.
        return makeOllamaBackend(*url, models());
    }
    case ProviderApi::anthropic: {
        const std::optional<QUrl> url = host();
        const std::optional<QString> key = apiKey();
        // This kind requires a key regardless of the row's key-required flag.
        if (!url || !key)
            return nullptr;
        return makeAnthropicBackend(*url, *key, models());
    }
    }
    return nullptr;
}

std::optional<StoreError> BuiltInAIProvider::save()
{
    // Setters have already written through to the central state, so saving only schedules the list
    // rebuild and never reports an error.
    scheduleListRebuild(*m_root);
    return std::nullopt;
}

// ---- custom providers

CustomAIProvider::CustomAIProvider(RootViewModel& root, CustomProvider* stored) : m_root(&root), m_stored(stored)
{}

// Static, so an account name can be derived for an identifier without a provider object.
QString CustomAIProvider::keychainAccountFor(const QString& identifier)
{
    return apiKeyAccount(identifier);
}

QString CustomAIProvider::id() const
{
    // Every accessor tolerates a null record; the id is then empty, so no keychain account exists.
    return m_stored ? m_stored->identityText() : QString();
}

QString CustomAIProvider::name() const
{
    // A record without a stored name shows as "Unknown".
    return m_stored && m_stored->rawName() ? *m_stored->rawName() : QStringLiteral("Unknown");
}

void CustomAIProvider::setName(const QString& name)
{
    if (m_stored)
        m_stored->setRawName(name);
}

std::optional<QUrl> CustomAIProvider::host() const
{
    return m_stored ? m_stored->host() : std::nullopt;
}

void CustomAIProvider::setHost(const std::optional<QUrl>& host)
{
    if (m_stored)
        m_stored->setHost(host);
}

std::optional<QString> CustomAIProvider::keychainAccount() const
{
    // Without an identifier there is no account of its own: sharing "api_key_" with every other
    // such provider would hand one provider's key to another.
    const QString identifier = id();
    if (identifier.isEmpty())
        return std::nullopt;
    return keychainAccountFor(identifier);
}

std::optional<QString> CustomAIProvider::apiKey() const
{
    const std::optional<QString> account = keychainAccount();
    // Without an account no key is read, so a provider lacking an identifier never sees another
    // provider's key.
    return account ? m_root->keychain().key(*account) : std::nullopt;
}

void CustomAIProvider::setAPIKey(const std::optional<QString>& key)
{
    // Without an account the key is dropped rather than stored.
    if (const std::optional<QString> account = keychainAccount())
        m_root->keychain().setKey(*account, key);
}

bool CustomAIProvider::isEnabled() const
{
    // A missing record counts as disabled.
    return m_stored && m_stored->isEnabled();
}

void CustomAIProvider::setEnabled(bool enabled)
{
    if (m_stored)
        m_stored->setIsEnabled(enabled);
}

QStringList CustomAIProvider::models() const
{
    // A missing record or missing model text gives an empty list.
    if (!m_stored || !m_stored->rawModels())
        return {};
    QStringList list;
    // The stored text is one comma-separated string: "a, ,b" yields a and b, with spaces trimmed
    // and blanks dropped.
    for (const QString& piece : m_stored->rawModels()->split(QLatin1Char(','))) {
        const QString model = piece.trimmed();
        if (!model.isEmpty())
            list.append(model);
    }
    return list;
}

void CustomAIProvider::setModels(const QStringList& models)
{
    if (!m_stored)
        return;
    QStringList references;
    for (const QString& model : models)
        references.append(modelReference(model, *this));
    // Written back joined with ", " after prefixing, so models ["m"] for id "p" are stored as
    // "p::m".
    m_stored->setRawModels(references.join(QLatin1String(", ")));
}

AIProviderConfiguration CustomAIProvider::configuration() const
{
    // Built from the record's own fields rather than from the central configuration that built-in
    // providers use.
    return {isEnabled(), host(), models()};
}

std::unique_ptr<AIInterface> CustomAIProvider::makeInterface() const
{
    // Without an identifier there is no account and so no backend, whatever the key requirement.
    if (!keychainAccount())
        return nullptr;
    return openAICompatibleInterface(*this, false);
}

std::optional<StoreError> CustomAIProvider::save()
{
    // A refused save is rolled back by the store and the lists follow the file; the editor learns
    // why.
    std::optional<StoreError> error = m_root->dataController().save();
    // Only root is captured, so the queued rebuild, scheduled whether or not the save succeeded,
    // does not depend on this provider object still existing when it fires.
    RootViewModel* root = m_root;
    QTimer::singleShot(0, root, [root] {
        root->updateAIProviders();
        root->updateAllModels();
    });
    return error;
}
