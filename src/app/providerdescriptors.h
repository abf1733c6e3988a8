#pragma once

#include "store/aiproviderconfiguration.h"
#include "store/datacontroller.h"
#include "store/userdefaultsstore.h"

#include <QAnyStringView>
#include <QList>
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

// The model reference of a model for a provider: "<id>::<model>", unless the model already
// begins with that prefix.
[[nodiscard]] QString modelReference(const QString& model, const AIProvider& provider);

// The ids of the built-in providers that code names on its own (a settings form, a migration).
namespace BuiltInProviderIds {
inline constexpr QLatin1StringView openAI{"openai"};
inline constexpr QLatin1StringView ollama{"ollama"};
inline constexpr QLatin1StringView groq{"groq"};
} // namespace BuiltInProviderIds

// The wire format a built-in provider's runs speak.
enum class ProviderApi {
    openAI,                   // OpenAI chat completions below "<host>/v1"
    openAIWithoutVersionPath, // OpenAI chat completions directly below the host
    ollama,
    anthropic,
};

// One built-in provider. The table of them (builtInProviderRows) is all the program knows of
// them: adding a row (and its icon, "icon/<id>") adds a provider to the lists, the settings and
// the pickers; a form of its own in the settings is optional.
struct BuiltInProviderRow
{
    QString id; // prefix of its model references, and its icon's name
    QString name;
    ProviderApi api = ProviderApi::openAI;
    QString defaultHost;
    QStringList defaultModels;                     // bare model names, vision entries already suffixed
    std::optional<QString> keychainAccount;        // none: the key lives in the descriptor
    DefaultsKey<AIProviderConfiguration> settings; // its entry in the settings file, with its default
    bool isModelListEditable = false;
    bool isAPIKeyRequired = true;
    bool isHostEditable = false;
};

// Every built-in provider, in the order the provider lists show them.
[[nodiscard]] const QList<BuiltInProviderRow>& builtInProviderRows();
// The row of a built-in provider; null for any other id.
[[nodiscard]] const BuiltInProviderRow* builtInProviderRow(QAnyStringView id);

// A built-in provider's descriptor: settings from its slot of the central state, written back
// whole; models = defaults as references + configured ones.
class BuiltInAIProvider final : public AIProvider
{
public:
    // `row` is one of builtInProviderRows().
    BuiltInAIProvider(RootViewModel& root, const BuiltInProviderRow& row);
    // The descriptor of the built-in provider with this id, which must be one.
    BuiltInAIProvider(RootViewModel& root, QAnyStringView id);

    [[nodiscard]] QString id() const override { return m_row->id; }
    [[nodiscard]] QString name() const override { return m_name; }
    void setName(const QString& name) override { m_name = name; }
    [[nodiscard]] QString icon() const override { return QStringLiteral("icon/") + m_row->id; }
    [[nodiscard]] std::optional<QUrl> host() const override;
    void setHost(const std::optional<QUrl>& host) override;
    [[nodiscard]] std::optional<QUrl> defaultHost() const override;
    [[nodiscard]] std::optional<QString> apiKey() const override;
    void setAPIKey(const std::optional<QString>& key) override;
    [[nodiscard]] std::optional<QString> keychainAccount() const override { return m_row->keychainAccount; }
    [[nodiscard]] bool isEnabled() const override { return configuration().isEnabled; }
    void setEnabled(bool enabled) override;
    [[nodiscard]] bool isAPIKeyRequired() const override { return m_row->isAPIKeyRequired; }
    [[nodiscard]] bool isHostEditable() const override { return m_row->isHostEditable; }
    [[nodiscard]] bool isNameEditable() const override { return false; }
    [[nodiscard]] bool isModelListEditable() const override { return m_row->isModelListEditable; }
    [[nodiscard]] QStringList models() const override;
    void setModels(const QStringList& models) override;
    [[nodiscard]] AIProviderConfiguration configuration() const override;
    [[nodiscard]] std::unique_ptr<AIInterface> makeInterface() const override;
    std::optional<StoreError> save() override;

    [[nodiscard]] QStringList defaultModels() const { return m_row->defaultModels; }
    [[nodiscard]] RootViewModel& root() const { return *m_root; }

private:
    void writeBack(const AIProviderConfiguration& configuration);

    RootViewModel* m_root;
    const BuiltInProviderRow* m_row;
    QString m_name;
    std::optional<QString> m_ownKey; // for a provider without keychain account
};

// A provider the user added: the stored object seen through the provider interface. It is
// held weakly, so a deleted row leaves a descriptor that answers like an empty one.
class CustomAIProvider : public AIProvider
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
