#pragma once

#include "store/aiproviderconfiguration.h"
#include "store/datacontroller.h"

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <memory>
#include <optional>

class AIInterface;
class CustomProvider;
class RootViewModel;

// Describes one AI provider to the rest of the program: who it is, where it is reached, with
// which key, which models it offers and how to build a chat backend for one run. Descriptors
// keep nothing that changes: settings live in the central state, keys in the keychain, so
// two descriptors of one provider made at different times always agree.
class AIProvider
{
public:
    virtual ~AIProvider() = default;

    // Prefix of the provider's model references and part of its keychain account.
    [[nodiscard]] virtual QString id() const = 0;
    [[nodiscard]] virtual QString name() const = 0;
    virtual void setName(const QString& name) = 0;
    [[nodiscard]] virtual QString icon() const = 0;
    // The base URL in use: the configured one, else the default one.
    [[nodiscard]] virtual std::optional<QUrl> host() const = 0;
    virtual void setHost(const std::optional<QUrl>& host) = 0;
    [[nodiscard]] virtual std::optional<QUrl> defaultHost() const = 0;
    // From the keychain's memory cache: none when no key is stored (or it is not read yet).
    [[nodiscard]] virtual std::optional<QString> apiKey() const = 0;
    // Stores the key, or deletes it for none.
    virtual void setAPIKey(const std::optional<QString>& key) = 0;
    // The keychain account that holds the key; none when the provider keeps none there.
    [[nodiscard]] virtual std::optional<QString> keychainAccount() const = 0;
    [[nodiscard]] virtual bool isEnabled() const = 0;
    virtual void setEnabled(bool enabled) = 0;
    [[nodiscard]] virtual bool isAPIKeyRequired() const = 0;
    [[nodiscard]] virtual bool isHostEditable() const = 0;
    [[nodiscard]] virtual bool isNameEditable() const = 0;
    [[nodiscard]] virtual bool isModelListEditable() const = 0;
    // Model references: the built-in ones first, then those the user added.
    [[nodiscard]] virtual QStringList models() const = 0;
    // Stores the given models (as references) as the user's models.
    virtual void setModels(const QStringList& models) = 0;
    [[nodiscard]] virtual AIProviderConfiguration configuration() const = 0;
    // Only the models the user added.
    [[nodiscard]] QStringList configuredModels() const { return configuration().models; }
    // A fresh backend for one run; none when the provider cannot be used (no host, no key).
    [[nodiscard]] virtual std::unique_ptr<AIInterface> makeInterface() const = 0;
    // After an edit: makes it durable where needed (the error when the store refused it) and
    // rebuilds the central lists (later, on the main loop, so every field written before is seen).
    virtual std::optional<StoreError> save() = 0;

protected:
    AIProvider() = default;
    AIProvider(const AIProvider&) = default;
    AIProvider& operator=(const AIProvider&) = default;
};

// A provider reached through the OpenAI chat-completions API.
class OpenAICompatibleProvider : public AIProvider
{
public:
    // Requests go to <base path>/chat/completions without the "/v1" in between.
    [[nodiscard]] virtual bool removeVersionPath() const { return false; }
    [[nodiscard]] std::unique_ptr<AIInterface> makeInterface() const override;
};

// The model reference of a model for a provider: "<id>::<model>", unless the model already
// begins with that prefix.
[[nodiscard]] QString modelReference(const QString& model, const AIProvider& provider);

// What distinguishes one built-in provider from another.
struct BuiltInProviderTraits
{
    QString id;
    QString name;
    bool isModelListEditable = false;
    bool isAPIKeyRequired = true;
    bool isNameEditable = false;
    bool isHostEditable = false;
    QString defaultHost;
    QStringList defaultModels; // bare model names, vision entries already suffixed
    AIProviderConfiguration (RootViewModel::*configuration)() const = nullptr;
    void (RootViewModel::*setConfiguration)(const AIProviderConfiguration&) = nullptr;
    std::optional<QString> keychainAccount; // none: the key lives in the descriptor
};

// The behaviour the built-in providers share: settings from their configuration slot of the
// central state, written back whole; models = defaults as references + configured ones.
template <typename Base> class BuiltInProvider : public Base
{
public:
    [[nodiscard]] QString id() const override { return m_traits.id; }
    [[nodiscard]] QString name() const override { return m_name; }
    void setName(const QString& name) override { m_name = name; }
    [[nodiscard]] QString icon() const override { return QStringLiteral("icon/") + m_traits.id; }
    [[nodiscard]] std::optional<QUrl> host() const override;
    void setHost(const std::optional<QUrl>& host) override;
    [[nodiscard]] std::optional<QUrl> defaultHost() const override;
    [[nodiscard]] std::optional<QString> apiKey() const override;
    void setAPIKey(const std::optional<QString>& key) override;
    [[nodiscard]] std::optional<QString> keychainAccount() const override { return m_traits.keychainAccount; }
    [[nodiscard]] bool isEnabled() const override { return configuration().isEnabled; }
    void setEnabled(bool enabled) override;
    [[nodiscard]] bool isAPIKeyRequired() const override { return m_traits.isAPIKeyRequired; }
    [[nodiscard]] bool isHostEditable() const override { return m_traits.isHostEditable; }
    [[nodiscard]] bool isNameEditable() const override { return m_traits.isNameEditable; }
    [[nodiscard]] bool isModelListEditable() const override { return m_traits.isModelListEditable; }
    [[nodiscard]] QStringList models() const override;
    void setModels(const QStringList& models) override;
    [[nodiscard]] AIProviderConfiguration configuration() const override;
    std::optional<StoreError> save() override;

    [[nodiscard]] QStringList defaultModels() const { return m_traits.defaultModels; }
    [[nodiscard]] RootViewModel& root() const { return *m_root; }

protected:
    BuiltInProvider(RootViewModel& root, BuiltInProviderTraits traits);

private:
    void writeBack(const AIProviderConfiguration& configuration);

    RootViewModel* m_root;
    BuiltInProviderTraits m_traits;
    QString m_name;
    std::optional<QString> m_ownKey; // for a provider without keychain account
};

extern template class BuiltInProvider<AIProvider>;
extern template class BuiltInProvider<OpenAICompatibleProvider>;

class OpenAIProvider : public BuiltInProvider<OpenAICompatibleProvider>
{
public:
    static const QString& providerId();
    static QStringList defaultModelNames();
    explicit OpenAIProvider(RootViewModel& root);
};

class OllamaProvider : public BuiltInProvider<AIProvider>
{
public:
    static const QString& providerId();
    explicit OllamaProvider(RootViewModel& root);
    [[nodiscard]] std::unique_ptr<AIInterface> makeInterface() const override;
};

class GroqProvider : public BuiltInProvider<OpenAICompatibleProvider>
{
public:
    static const QString& providerId();
    explicit GroqProvider(RootViewModel& root);
};

class AnthropicProvider : public BuiltInProvider<AIProvider>
{
public:
    static const QString& providerId();
    explicit AnthropicProvider(RootViewModel& root);
    [[nodiscard]] std::unique_ptr<AIInterface> makeInterface() const override;
};

class TogetherAIProvider : public BuiltInProvider<OpenAICompatibleProvider>
{
public:
    static const QString& providerId();
    explicit TogetherAIProvider(RootViewModel& root);
};

class OpenRouterProvider : public BuiltInProvider<OpenAICompatibleProvider>
{
public:
    static const QString& providerId();
    explicit OpenRouterProvider(RootViewModel& root);
};

class PerplexityAIProvider : public BuiltInProvider<OpenAICompatibleProvider>
{
public:
    static const QString& providerId();
    explicit PerplexityAIProvider(RootViewModel& root);
    [[nodiscard]] bool removeVersionPath() const override { return true; }
};

// A provider the user added: the stored object seen through the provider interface. It is
// held weakly, so a deleted row leaves a descriptor that answers like an empty one.
class CustomAIProvider : public OpenAICompatibleProvider
{
public:
    CustomAIProvider(RootViewModel& root, CustomProvider* stored);

    // The identifier's text, or the empty text without one.
    [[nodiscard]] QString id() const override;
    [[nodiscard]] QString name() const override;
    void setName(const QString& name) override;
    [[nodiscard]] QString icon() const override { return QStringLiteral("icon/quorvelin"); }
    [[nodiscard]] std::optional<QUrl> host() const override;
    void setHost(const std::optional<QUrl>& host) override;
    [[nodiscard]] std::optional<QUrl> defaultHost() const override { return std::nullopt; }
    [[nodiscard]] std::optional<QString> apiKey() const override;
    void setAPIKey(const std::optional<QString>& key) override;
    [[nodiscard]] std::optional<QString> keychainAccount() const override;
    [[nodiscard]] bool isEnabled() const override;
    void setEnabled(bool enabled) override;
    [[nodiscard]] bool isAPIKeyRequired() const override { return true; }
    [[nodiscard]] bool isHostEditable() const override { return true; }
    [[nodiscard]] bool isNameEditable() const override { return true; }
    [[nodiscard]] bool isModelListEditable() const override { return true; }
    [[nodiscard]] QStringList models() const override;
    void setModels(const QStringList& models) override;
    [[nodiscard]] AIProviderConfiguration configuration() const override;
    [[nodiscard]] std::unique_ptr<AIInterface> makeInterface() const override;
    std::optional<StoreError> save() override;

    [[nodiscard]] CustomProvider* stored() const { return m_stored.data(); }

    // The keychain account of a custom provider with this identifier text.
    static QString keychainAccountFor(const QString& identifier);

private:
    RootViewModel* m_root;
    QPointer<CustomProvider> m_stored;
};

// The keychain accounts of the built-in providers that keep a key there.
[[nodiscard]] QStringList builtInKeychainAccounts();
