/*
 * Keeps the app's settings and its sorted lists of stored objects, and derives the provider and
 * model lists from them. The constructor reads every setting once from the defaults store; each
 * setter then writes through to that store and emits its change signal only when the value really
 * changed. The command, assistant, site and custom provider lists mirror the data controller and
 * are re-sorted whenever it reports a change. Provider descriptors and the flat model list are
 * rebuilt later on the event loop, providers before models, after custom providers or a built-in
 * provider's configuration change. Keychain accounts of deleted custom providers are cleared as
 * part of that path.
 */
#include "app/rootviewmodel.h"

#include "app/modelreferences.h"
#include "app/providerdescriptors.h"
#include "providers/quickcommand.h"
#include "store/keychain.h"
#include "store/sharedinstance.h"

#include <QTextStream>

#include <algorithm>

namespace {

// Absent titles sort first, then plain text order.
bool titleLess(const std::optional<QString>& a, const std::optional<QString>& b)
{
    // When either title is absent, a sorts first only if a is absent and b is present; two absent
    // titles compare equal, so the stable sorts keep their incoming order.
    if (!a || !b)
        return !a && b;
    return QString::compare(*a, *b, Qt::CaseSensitive) < 0;
}

QList<Command*> sortedCommands(QList<Command*> list)
{
    // Higher userOrder comes first, so an order of 2 precedes 0, which precedes -1; equal orders
    // fall back to the title, and full ties keep the data controller's order.
    std::stable_sort(list.begin(), list.end(), [](const Command* a, const Command* b) {
        if (a->userOrder() != b->userOrder())
            return a->userOrder() > b->userOrder();
        return titleLess(a->title(), b->title());
    });
    return list;
}

template <typename T> QList<T*> sortedByTitle(QList<T*> list)
{
    std::stable_sort(list.begin(), list.end(),
                     [](const T* a, const T* b) { return titleLess(a->title(), b->title()); });
    return list;
}

// Custom providers sort by their raw name, with unnamed ones first.
QList<CustomProvider*> sortedByName(QList<CustomProvider*> list)
{
    std::stable_sort(list.begin(), list.end(), [](const CustomProvider* a, const CustomProvider* b) {
        return titleLess(a->rawName(), b->rawName());
    });
    return list;
}

// Lists compare element by element as pointers, so a re-sort that yields the same objects in the
// same order reports no change and emits no signal.
template <typename T> bool replaceList(QList<T*>& field, const QList<T*>& value)
{
    if (field == value)
        return false;
    field = value;
    return true;
}

} // namespace

RootViewModel::RootViewModel(DataController& data, UserDefaultsStore& defaults, Keychain& keychain, QObject* parent)
    : QObject(parent), m_data(data), m_defaults(defaults), m_keychain(keychain)
{
    using K = DefaultsKeys;
    m_shouldHideDockIcon = defaults.read(K::shouldHideDockIcon);
    m_autoSaveQuickCommand = defaults.read(K::autoSaveQuickCommand);
    m_cmdShiftClickToShowContextMenu = defaults.read(K::cmdShiftClickToShowContextMenu);
    m_repeatingQuickCommandShortcutToOpenWebMode = defaults.read(K::repeatingQuickCommandShortcutToOpenWebMode);
    m_contextMenuOneKeyTrigger = defaults.read(K::contextMenuOneKeyTrigger);
    m_quickCommandOneKeyTrigger = defaults.read(K::quickCommandOneKeyTrigger);
    m_takeScreenshotOneKeyTrigger = defaults.read(K::takeScreenshotOneKeyTrigger);
    m_copyTextOneKeyTrigger = defaults.read(K::copyTextOneKeyTrigger);
    m_openWebModeOneKeyTrigger = defaults.read(K::openWebModeOneKeyTrigger);
    // With no stored selection, the built-in default model reference is used, but it is not
    // written back until setSelectedModel changes it.
    m_selectedModel = defaults.read(K::selectedModel).value_or(defaultSelectedModel);
    m_appearance = defaults.read(K::appearance);
    // Every built-in row gets an entry here, so the configuration map holds exactly the built-in
    // ids, never a custom provider's.
    for (const BuiltInProviderRow& row : builtInProviderRows())
        m_providerConfigurations.insert(row.id, defaults.read(row.settings));
    m_mouseOnLeftScreenEdgeToShowQuickCommand = defaults.read(K::mouseOnLeftScreenEdgeToShowQuickCommand);
    m_mouseOnRightScreenEdgeToShowQuickCommand = defaults.read(K::mouseOnRightScreenEdgeToShowQuickCommand);
    m_defaultVisionScale = defaults.read(K::defaultVisionScale);
    m_hiddenModels = defaults.read(K::hiddenModels);

    connect(&m_data, &DataController::contentChanged, this, &RootViewModel::refreshLists);
    // The initial load passes all four entity flags, so every list is filled before
    // watchProviderLists reads m_customProviders.
    refreshLists(DataController::Entity::Command | DataController::Entity::Assistant |
                 DataController::Entity::CustomProvider | DataController::Entity::WebModeSite);
    // This must follow refreshLists: it seeds the remembered keychain accounts from the custom
    // provider list just loaded.
    watchProviderLists();
}

RootViewModel& RootViewModel::shared()
{
    return SharedInstance<RootViewModel>::get();
}

void RootViewModel::refreshLists(DataController::Entities entities)
{
    // An entity is re-read only when its flag is set, and its signal fires only when the sorted
    // result differs.
    if (entities.testFlag(DataController::Entity::Command) &&
        replaceList(m_commands, sortedCommands(m_data.commands())))
        Q_EMIT commandsChanged();
    if (entities.testFlag(DataController::Entity::Assistant) &&
        replaceList(m_assistants, sortedByTitle(m_data.assistants())))
        Q_EMIT assistantsChanged();
    if (entities.testFlag(DataController::Entity::WebModeSite) &&
        replaceList(m_webModeSites, sortedByTitle(m_data.webModeSites())))
        Q_EMIT webModeSitesChanged();
    if (entities.testFlag(DataController::Entity::CustomProvider) &&
        replaceList(m_customProviders, sortedByName(m_data.customProviders())))
        Q_EMIT customProvidersChanged();
}

QList<Command*> RootViewModel::visibleCommands() const
{
    QList<Command*> visible;
    std::copy_if(m_commands.cbegin(), m_commands.cend(), std::back_inserter(visible),
                 [](const Command* c) { return c->show(); });
    return visible;
}

Command* RootViewModel::lastUsedCommand() const
{
    const std::optional<QString> stored = m_defaults.read(DefaultsKeys::lastUsedCommandID);
    for (Command* command : m_commands) {
        // The stored id is compared as text. When nothing is stored or no command matches, the
        // first command in sort order is returned, or null on an empty list.
        if (uuidText(command->identifier()) == stored)
            return command;
    }
    return m_commands.isEmpty() ? nullptr : m_commands.first();
}

void RootViewModel::setLastUsedCommand(const Command* command)
{
    // A null command clears the stored id.
    m_defaults.write(command ? uuidText(command->identifier()) : std::nullopt, DefaultsKeys::lastUsedCommandID);
}

namespace {
template <typename T>
std::optional<StoreError> deleteMatching(DataController& data, const QList<T*>& list, const QSet<const T*>& wanted)
{
    // Only objects that are in the given list are removed; pointers in the set that are not in it
    // are ignored. One save covers every removal, and its error, if any, is returned.
    for (T* object : list) {
        if (wanted.contains(object))
            data.remove(object);
    }
    return data.save();
}
} // namespace

std::optional<StoreError> RootViewModel::deleteCommands(const QSet<const Command*>& commands)
{
    return deleteMatching(m_data, m_commands, commands);
}

std::optional<StoreError> RootViewModel::deleteAssistants(const QSet<const Assistant*>& assistants)
{
    return deleteMatching(m_data, m_assistants, assistants);
}

std::optional<StoreError> RootViewModel::deleteWebModeSites(const QSet<const WebModeSite*>& sites)
{
    return deleteMatching(m_data, m_webModeSites, sites);
}

Command* RootViewModel::saveQuickCommand(const QuickCommand& quickCommand)
{
    // Held as a QPointer because a failed save may delete the new object, as the return below
    // relies on.
    QPointer<Command> command = m_data.createCommand();
    command->setIdentifier(QUuid::createUuid());
    command->setShow(false);
    command->setIcon(QStringLiteral("questionmark.square.fill"));
    command->setTitle(quickCommand.title().value_or(QString()));
    command->setCommand(quickCommand.command());
    command->setModel(std::nullopt);
    command->setCreativity(quickCommand.creativity());
    // With show false the command stays out of visibleCommands, and order -1 sorts it after
    // commands with order 0 or more.
    command->setUserOrder(-1);
    command->setPasteInline(false);
    if (m_data.save())
        return nullptr; // the failed save dropped the new command again
    return command.data();
}

template <typename T>
void RootViewModel::assign(T& field, const T& value, const DefaultsKey<T>& key, void (RootViewModel::*changed)())
{
    // Equal values return early, so the store is not written and no signal is sent.
    if (field == value)
        return;
    field = value;
    m_defaults.write(field, key);
    Q_EMIT(this->*changed)();
}

// clang-format off
void RootViewModel::setShouldHideDockIcon(bool value) { assign(m_shouldHideDockIcon, value, DefaultsKeys::shouldHideDockIcon, &RootViewModel::shouldHideDockIconChanged); }
void RootViewModel::setAutoSaveQuickCommand(bool value) { assign(m_autoSaveQuickCommand, value, DefaultsKeys::autoSaveQuickCommand, &RootViewModel::autoSaveQuickCommandChanged); }
void RootViewModel::setCmdShiftClickToShowContextMenu(bool value) { assign(m_cmdShiftClickToShowContextMenu, value, DefaultsKeys::cmdShiftClickToShowContextMenu, &RootViewModel::cmdShiftClickToShowContextMenuChanged); }
void RootViewModel::setRepeatingQuickCommandShortcutToOpenWebMode(bool value) { assign(m_repeatingQuickCommandShortcutToOpenWebMode, value, DefaultsKeys::repeatingQuickCommandShortcutToOpenWebMode, &RootViewModel::repeatingQuickCommandShortcutToOpenWebModeChanged); }
void RootViewModel::setContextMenuOneKeyTrigger(std::optional<OneKeyTrigger> value) { assign(m_contextMenuOneKeyTrigger, value, DefaultsKeys::contextMenuOneKeyTrigger, &RootViewModel::contextMenuOneKeyTriggerChanged); }
void RootViewModel::setQuickCommandOneKeyTrigger(std::optional<OneKeyTrigger> value) { assign(m_quickCommandOneKeyTrigger, value, DefaultsKeys::quickCommandOneKeyTrigger, &RootViewModel::quickCommandOneKeyTriggerChanged); }
void RootViewModel::setTakeScreenshotOneKeyTrigger(std::optional<OneKeyTrigger> value) { assign(m_takeScreenshotOneKeyTrigger, value, DefaultsKeys::takeScreenshotOneKeyTrigger, &RootViewModel::takeScreenshotOneKeyTriggerChanged); }
void RootViewModel::setCopyTextOneKeyTrigger(std::optional<OneKeyTrigger> value) { assign(m_copyTextOneKeyTrigger, value, DefaultsKeys::copyTextOneKeyTrigger, &RootViewModel::copyTextOneKeyTriggerChanged); }
void RootViewModel::setOpenWebModeOneKeyTrigger(std::optional<OneKeyTrigger> value) { assign(m_openWebModeOneKeyTrigger, value, DefaultsKeys::openWebModeOneKeyTrigger, &RootViewModel::openWebModeOneKeyTriggerChanged); }
void RootViewModel::setAppearance(Appearance value) { assign(m_appearance, value, DefaultsKeys::appearance, &RootViewModel::appearanceChanged); }
void RootViewModel::setMouseOnLeftScreenEdgeToShowQuickCommand(bool value) { assign(m_mouseOnLeftScreenEdgeToShowQuickCommand, value, DefaultsKeys::mouseOnLeftScreenEdgeToShowQuickCommand, &RootViewModel::mouseOnLeftScreenEdgeToShowQuickCommandChanged); }
void RootViewModel::setMouseOnRightScreenEdgeToShowQuickCommand(bool value) { assign(m_mouseOnRightScreenEdgeToShowQuickCommand, value, DefaultsKeys::mouseOnRightScreenEdgeToShowQuickCommand, &RootViewModel::mouseOnRightScreenEdgeToShowQuickCommandChanged); }
void RootViewModel::setDefaultVisionScale(float value) { assign(m_defaultVisionScale, value, DefaultsKeys::defaultVisionScale, &RootViewModel::defaultVisionScaleChanged); }
// clang-format on

AIProviderConfiguration RootViewModel::providerConfiguration(const QString& providerId) const
{
    // The stored configuration wins; otherwise a built-in id gets its row's default, and any other
    // id gets an empty configuration.
    if (const auto found = m_providerConfigurations.constFind(providerId); found != m_providerConfigurations.cend())
        return *found;
    const BuiltInProviderRow* row = builtInProviderRow(providerId);
    return row ? row->settings.defaultValue : AIProviderConfiguration{};
}

void RootViewModel::setProviderConfiguration(const QString& providerId, const AIProviderConfiguration& value)
{
    const BuiltInProviderRow* row = builtInProviderRow(providerId);
    // Ids without a built-in row are ignored, since there is no settings key to write them to.
    if (!row || m_providerConfigurations.value(providerId) == value)
        return;
    m_providerConfigurations.insert(providerId, value);
    m_defaults.write(value, row->settings);
    Q_EMIT providerConfigurationChanged(providerId);
}

void RootViewModel::setSelectedModel(const QString& value)
{
    if (m_selectedModel == value)
        return;
    m_selectedModel = value;
    // Written as an optional so the same key can also be absent, which the constructor's value_or
    // handles.
    m_defaults.write(std::optional<QString>(m_selectedModel), DefaultsKeys::selectedModel);
    Q_EMIT selectedModelChanged();
}

void RootViewModel::setHiddenModels(const QStringList& value)
{
    if (m_hiddenModels == value)
        return;
    m_hiddenModels = value;
    // Memory keeps the list as given, duplicates included, and the change test above compares
    // against that; only the stored copy is de-duplicated.
    QStringList distinct = value;
    distinct.removeDuplicates();
    m_defaults.write(distinct, DefaultsKeys::hiddenModels);
    Q_EMIT hiddenModelsChanged();
}

void RootViewModel::setAllModels(const QStringList& models)
{
    // This list is derived and is never persisted; it only notifies listeners.
    if (m_allModels == models)
        return;
    m_allModels = models;
    Q_EMIT allModelsChanged();
}

// ---- provider and model lists

void RootViewModel::readProviderKeys()
{
    QStringList accounts;
    const auto add = [&accounts](const std::shared_ptr<AIProvider>& provider) {
        // owningProvider may yield null, for example for a reference no provider claims; such
        // entries add nothing.
        const std::optional<QString> account = provider ? provider->keychainAccount() : std::nullopt;
        if (account && !accounts.contains(*account))
            accounts.append(*account);
    };
    for (const std::shared_ptr<AIProvider>& provider : enabledProviders())
        add(provider);
    // The provider of the selected model is included even when it is disabled, so its key is
    // cached too. Duplicate accounts are skipped before the single preload call.
    add(owningProvider(m_selectedModel, *this));
    m_keychain.preload(accounts);
}

void RootViewModel::watchProviderLists()
{
    // Providers with an empty identity have no keychain account and are left out, here and in
    // followCustomProviderKeys.
    for (const CustomProvider* provider : m_customProviders) {
        if (!provider->identityText().isEmpty())
            m_customProviderAccounts.append(CustomAIProvider::keychainAccountFor(provider->identityText()));
    }

    // Keys are reconciled at once, while both rebuilds are queued. Providers are queued before
    // models, so the model rebuild runs on the new descriptors.
    connect(this, &RootViewModel::customProvidersChanged, this, [this] {
        followCustomProviderKeys();
        updateAIProviders();
        updateAllModels();
    });
    // A configuration change only needs the model list: descriptors read their settings from this
    // object when asked, so they never go stale.
    connect(this, &RootViewModel::providerConfigurationChanged, this, &RootViewModel::updateAllModels);

    // Both rebuilds are queued, so m_aiProviders and m_allModels stay empty until the event loop
    // runs once after construction.
    updateAIProviders();
    updateAllModels();
}

void RootViewModel::followCustomProviderKeys()
{
    QStringList accounts;
    for (const CustomProvider* provider : m_customProviders) {
        if (!provider->identityText().isEmpty())
            accounts.append(CustomAIProvider::keychainAccountFor(provider->identityText()));
    }
    // A deleted provider takes its key with it; nothing else would ever remove it.
    for (const QString& account : std::as_const(m_customProviderAccounts)) {
        // Any account remembered from the last pass but missing now belongs to a removed or
        // re-identified provider and is deleted.
        if (!accounts.contains(account))
            m_keychain.setKey(account, std::nullopt);
    }
    m_customProviderAccounts = accounts;
}

void RootViewModel::updateAIProviders()
{
    // Queued calls run after the current code returns to the event loop, so every field written
    // before is seen. Each call queues its own rebuild; calls are not merged.
    QMetaObject::invokeMethod(this, &RootViewModel::rebuildAIProviders, Qt::QueuedConnection);
}

void RootViewModel::updateAllModels()
{
    QMetaObject::invokeMethod(this, &RootViewModel::rebuildAllModels, Qt::QueuedConnection);
}

void RootViewModel::rebuildAIProviders()
{
    // Fresh descriptors are made on every rebuild: built-in ones in row order, then custom ones in
    // name order. The signal is sent even when nothing differs.
    QList<std::shared_ptr<AIProvider>> providers;
    for (const BuiltInProviderRow& row : builtInProviderRows())
        providers.append(std::make_shared<BuiltInAIProvider>(*this, row));
    providers.append(customAIProviders());
    m_aiProviders = providers;
    Q_EMIT aiProvidersChanged();
}

void RootViewModel::rebuildAllModels()
{
    QStringList models;
    // Model lists of enabled providers are joined in provider order. For example, a built-in
    // provider with two defaults and one added model contributes three references, and duplicates
    // across providers are kept.
    for (const auto& provider : enabledProviders())
        models.append(provider->models());
    setAllModels(models);
}

QList<std::shared_ptr<AIProvider>> RootViewModel::enabledProviders() const
{
    QList<std::shared_ptr<AIProvider>> enabled;
    std::copy_if(m_aiProviders.cbegin(), m_aiProviders.cend(), std::back_inserter(enabled),
                 [](const std::shared_ptr<AIProvider>& provider) { return provider->isEnabled(); });
    return enabled;
}

QStringList RootViewModel::visibleModels() const
{
    QStringList visible;
    for (const QString& model : m_allModels) {
        // Hidden entries match whole references only. The result is de-duplicated and then sorted
        // in plain text order, so provider order is lost.
        if (!m_hiddenModels.contains(model))
            visible.append(model);
    }
    visible.removeDuplicates();
    std::sort(visible.begin(), visible.end());
    return visible;
}

QList<std::shared_ptr<AIProvider>> RootViewModel::customAIProviders()
{
    QList<std::shared_ptr<AIProvider>> providers;
    for (CustomProvider* provider : m_customProviders)
        providers.append(std::make_shared<CustomAIProvider>(*this, provider));
    return providers;
}

std::optional<StoreError> RootViewModel::migrateProviderEncoding()
{
    // The constructor taking an id requires a built-in id, which the openAI constant always is.
    const BuiltInAIProvider openAI(*this, BuiltInProviderIds::openAI);
    const QString prefix = openAI.id() + QLatin1String("::");
    const QStringList names = openAI.defaultModels();

    // A selection equal to a bare openAI default name, say "m", becomes "openai::m".
    if (names.contains(m_selectedModel))
        setSelectedModel(prefix + m_selectedModel);

    bool changed = false;
    for (Command* command : std::as_const(m_commands)) {
        const std::optional<QString> model = command->model();
        if (!model || !names.contains(*model))
            continue;
        // The prefix test leaves already-prefixed names alone, yet such a match still counts as a
        // change and leads to a save.
        if (!model->startsWith(prefix))
            command->setModel(prefix + *model);
        changed = true;
    }
    // When no command matched, nothing is saved and no error is returned.
    if (!changed)
        return std::nullopt;
    return m_data.save();
}
