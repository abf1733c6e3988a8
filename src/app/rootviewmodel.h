#pragma once

#include "store/aiproviderconfiguration.h"
#include "store/datacontroller.h"
#include "store/entities.h"
#include "store/settingstypes.h"
#include "store/userdefaultsstore.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QStringList>

#include <memory>
#include <optional>
#include <utility>

class AIProvider;
class AnalyticsClient;
class Keychain;
class QuickCommand;
class ScreenshotSource;

// The shared central state: the stored lists (kept in their sort orders as the store changes)
// and every setting (loaded at start, written back on every change).
class RootViewModel : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QList<Command*> commands READ commands NOTIFY commandsChanged)
    Q_PROPERTY(QList<Assistant*> assistants READ assistants NOTIFY assistantsChanged)
    Q_PROPERTY(QList<WebModeSite*> webModeSites READ webModeSites NOTIFY webModeSitesChanged)
    Q_PROPERTY(QList<CustomProvider*> customProviders READ customProviders NOTIFY customProvidersChanged)

    Q_PROPERTY(
        bool shouldHideDockIcon READ shouldHideDockIcon WRITE setShouldHideDockIcon NOTIFY shouldHideDockIconChanged)
    Q_PROPERTY(bool autoSaveQuickCommand READ autoSaveQuickCommand WRITE setAutoSaveQuickCommand NOTIFY
                   autoSaveQuickCommandChanged)
    Q_PROPERTY(bool cmdShiftClickToShowContextMenu READ cmdShiftClickToShowContextMenu WRITE
                   setCmdShiftClickToShowContextMenu NOTIFY cmdShiftClickToShowContextMenuChanged)
    Q_PROPERTY(
        bool repeatingQuickCommandShortcutToOpenWebMode READ repeatingQuickCommandShortcutToOpenWebMode WRITE
            setRepeatingQuickCommandShortcutToOpenWebMode NOTIFY repeatingQuickCommandShortcutToOpenWebModeChanged)
    Q_PROPERTY(std::optional<OneKeyTrigger> contextMenuOneKeyTrigger READ contextMenuOneKeyTrigger WRITE
                   setContextMenuOneKeyTrigger NOTIFY contextMenuOneKeyTriggerChanged)
    Q_PROPERTY(std::optional<OneKeyTrigger> quickCommandOneKeyTrigger READ quickCommandOneKeyTrigger WRITE
                   setQuickCommandOneKeyTrigger NOTIFY quickCommandOneKeyTriggerChanged)
    Q_PROPERTY(std::optional<OneKeyTrigger> takeScreenshotOneKeyTrigger READ takeScreenshotOneKeyTrigger WRITE
                   setTakeScreenshotOneKeyTrigger NOTIFY takeScreenshotOneKeyTriggerChanged)
    Q_PROPERTY(std::optional<OneKeyTrigger> copyTextOneKeyTrigger READ copyTextOneKeyTrigger WRITE
                   setCopyTextOneKeyTrigger NOTIFY copyTextOneKeyTriggerChanged)
    Q_PROPERTY(std::optional<OneKeyTrigger> openWebModeOneKeyTrigger READ openWebModeOneKeyTrigger WRITE
                   setOpenWebModeOneKeyTrigger NOTIFY openWebModeOneKeyTriggerChanged)
    Q_PROPERTY(QString selectedModel READ selectedModel WRITE setSelectedModel NOTIFY selectedModelChanged)
    Q_PROPERTY(Appearance appearance READ appearance WRITE setAppearance NOTIFY appearanceChanged)
    Q_PROPERTY(bool mouseOnLeftScreenEdgeToShowQuickCommand READ mouseOnLeftScreenEdgeToShowQuickCommand WRITE
                   setMouseOnLeftScreenEdgeToShowQuickCommand NOTIFY mouseOnLeftScreenEdgeToShowQuickCommandChanged)
    Q_PROPERTY(bool mouseOnRightScreenEdgeToShowQuickCommand READ mouseOnRightScreenEdgeToShowQuickCommand WRITE
                   setMouseOnRightScreenEdgeToShowQuickCommand NOTIFY mouseOnRightScreenEdgeToShowQuickCommandChanged)
    Q_PROPERTY(
        float defaultVisionScale READ defaultVisionScale WRITE setDefaultVisionScale NOTIFY defaultVisionScaleChanged)
    Q_PROPERTY(QStringList allModels READ allModels NOTIFY allModelsChanged)
    Q_PROPERTY(QStringList hiddenModels READ hiddenModels WRITE setHiddenModels NOTIFY hiddenModelsChanged)

public:
    RootViewModel(DataController& data, UserDefaultsStore& defaults, Keychain& keychain, QObject* parent = nullptr);

    // The process-wide instance over the shared store, settings and keychain.
    static RootViewModel& shared();

    [[nodiscard]] DataController& dataController() const { return m_data; }
    [[nodiscard]] UserDefaultsStore& defaultsStore() const { return m_defaults; }
    [[nodiscard]] Keychain& keychain() const { return m_keychain; }
    // Where the runs' interactive screenshots come from; none until the owner hands one in.
    [[nodiscard]] std::shared_ptr<ScreenshotSource> screenshotSource() const { return m_screenshots; }
    void setScreenshotSource(std::shared_ptr<ScreenshotSource> source) { m_screenshots = std::move(source); }
    // Where the runs are reported ("commandSent"); none until the owner hands one in, and then
    // nothing is reported.
    [[nodiscard]] AnalyticsClient* analytics() const { return m_analytics; }
    void setAnalytics(AnalyticsClient* client) { m_analytics = client; }

    // Stored lists, in their sort orders.
    [[nodiscard]] QList<Command*> commands() const { return m_commands; }
    [[nodiscard]] QList<Assistant*> assistants() const { return m_assistants; }
    [[nodiscard]] QList<WebModeSite*> webModeSites() const { return m_webModeSites; }
    [[nodiscard]] QList<CustomProvider*> customProviders() const { return m_customProviders; }
    [[nodiscard]] QList<Command*> visibleCommands() const;

    // The remembered command, else the first command; none without commands.
    [[nodiscard]] Command* lastUsedCommand() const;
    void setLastUsedCommand(const Command* command);

    // Each deletes the listed objects that are in its list and saves, also when none matched.
    std::optional<StoreError> deleteCommands(const QSet<const Command*>& commands);
    std::optional<StoreError> deleteAssistants(const QSet<const Assistant*>& assistants);
    std::optional<StoreError> deleteWebModeSites(const QSet<const WebModeSite*>& sites);

    // Stores a typed prompt as a hidden command; none when the store refused it.
    Command* saveQuickCommand(const QuickCommand& quickCommand);

    // Settings.
    [[nodiscard]] bool shouldHideDockIcon() const { return m_shouldHideDockIcon; }
    [[nodiscard]] bool autoSaveQuickCommand() const { return m_autoSaveQuickCommand; }
    [[nodiscard]] bool cmdShiftClickToShowContextMenu() const { return m_cmdShiftClickToShowContextMenu; }
    [[nodiscard]] bool repeatingQuickCommandShortcutToOpenWebMode() const
    {
        return m_repeatingQuickCommandShortcutToOpenWebMode;
    }
    [[nodiscard]] std::optional<OneKeyTrigger> contextMenuOneKeyTrigger() const { return m_contextMenuOneKeyTrigger; }
    [[nodiscard]] std::optional<OneKeyTrigger> quickCommandOneKeyTrigger() const { return m_quickCommandOneKeyTrigger; }
    [[nodiscard]] std::optional<OneKeyTrigger> takeScreenshotOneKeyTrigger() const
    {
        return m_takeScreenshotOneKeyTrigger;
    }
    [[nodiscard]] std::optional<OneKeyTrigger> copyTextOneKeyTrigger() const { return m_copyTextOneKeyTrigger; }
    [[nodiscard]] std::optional<OneKeyTrigger> openWebModeOneKeyTrigger() const { return m_openWebModeOneKeyTrigger; }
    [[nodiscard]] QString selectedModel() const { return m_selectedModel; }
    [[nodiscard]] Appearance appearance() const { return m_appearance; }
    // The settings of a built-in provider (by its row's id); its row's default for one never set.
    [[nodiscard]] AIProviderConfiguration providerConfiguration(const QString& providerId) const;
    [[nodiscard]] bool mouseOnLeftScreenEdgeToShowQuickCommand() const
    {
        return m_mouseOnLeftScreenEdgeToShowQuickCommand;
    }
    [[nodiscard]] bool mouseOnRightScreenEdgeToShowQuickCommand() const
    {
        return m_mouseOnRightScreenEdgeToShowQuickCommand;
    }
    [[nodiscard]] float defaultVisionScale() const { return m_defaultVisionScale; }
    [[nodiscard]] QStringList hiddenModels() const { return m_hiddenModels; }
    // Model references of the enabled providers (rebuilt by the provider lists).
    [[nodiscard]] QStringList allModels() const { return m_allModels; }

    // Provider descriptors: the built-in ones (in their table's order), then one per custom provider in list
    // order. Rebuilt whole on every change; empty until the first rebuild has run on the main
    // loop after construction.
    [[nodiscard]] QList<std::shared_ptr<AIProvider>> aiProviders() const { return m_aiProviders; }
    [[nodiscard]] QList<std::shared_ptr<AIProvider>> enabledProviders() const;
    // The distinct models of allModels that are not hidden, in plain text order.
    [[nodiscard]] QStringList visibleModels() const;
    // Fresh descriptors of the stored custom providers, in list order.
    [[nodiscard]] QList<std::shared_ptr<AIProvider>> customAIProviders();
    // Each schedules one rebuild on the main loop and returns at once; a rebuild reads the state
    // as it is when it runs.
    void updateAIProviders();
    void updateAllModels();

    // Starts reading the keys of the enabled providers, and of the default model's provider, that
    // the keychain has not read yet. Keys are read when first needed, not at start (reading one
    // loads the Secret Service's client libraries and their threads for good): a trigger calls
    // this as it fires, so that the key arrives while the selection is captured, and a run whose
    // key is still on its way waits for it (ViewModel::run).
    void readProviderKeys();

    // Rewrites models of commands (and the selected model) that name a built-in OpenAI model by
    // its bare name into model references. Saves only when a command changed.
    std::optional<StoreError> migrateProviderEncoding();

    void setShouldHideDockIcon(bool value);
    void setAutoSaveQuickCommand(bool value);
    void setCmdShiftClickToShowContextMenu(bool value);
    void setRepeatingQuickCommandShortcutToOpenWebMode(bool value);
    void setContextMenuOneKeyTrigger(std::optional<OneKeyTrigger> value);
    void setQuickCommandOneKeyTrigger(std::optional<OneKeyTrigger> value);
    void setTakeScreenshotOneKeyTrigger(std::optional<OneKeyTrigger> value);
    void setCopyTextOneKeyTrigger(std::optional<OneKeyTrigger> value);
    void setOpenWebModeOneKeyTrigger(std::optional<OneKeyTrigger> value);
    void setSelectedModel(const QString& value);
    void setAppearance(Appearance value);
    // Writes a built-in provider's settings to its entry in the settings file.
    void setProviderConfiguration(const QString& providerId, const AIProviderConfiguration& value);
    void setMouseOnLeftScreenEdgeToShowQuickCommand(bool value);
    void setMouseOnRightScreenEdgeToShowQuickCommand(bool value);
    void setDefaultVisionScale(float value);
    // Keeps the list as given; stores each entry once.
    void setHiddenModels(const QStringList& value);

Q_SIGNALS:
    void commandsChanged();
    void assistantsChanged();
    void webModeSitesChanged();
    void customProvidersChanged();
    void shouldHideDockIconChanged();
    void autoSaveQuickCommandChanged();
    void cmdShiftClickToShowContextMenuChanged();
    void repeatingQuickCommandShortcutToOpenWebModeChanged();
    void contextMenuOneKeyTriggerChanged();
    void quickCommandOneKeyTriggerChanged();
    void takeScreenshotOneKeyTriggerChanged();
    void copyTextOneKeyTriggerChanged();
    void openWebModeOneKeyTriggerChanged();
    void selectedModelChanged();
    void appearanceChanged();
    void providerConfigurationChanged(const QString& providerId);
    void mouseOnLeftScreenEdgeToShowQuickCommandChanged();
    void mouseOnRightScreenEdgeToShowQuickCommandChanged();
    void defaultVisionScaleChanged();
    void hiddenModelsChanged();
    void allModelsChanged();
    void aiProvidersChanged();

protected:
    void setAllModels(const QStringList& models);

private:
    template <typename T>
    void assign(T& field, const T& value, const DefaultsKey<T>& key, void (RootViewModel::*changed)());
    void refreshLists(DataController::Entities entities);
    void watchProviderLists();
    void rebuildAIProviders();
    void rebuildAllModels();
    void followCustomProviderKeys();

    DataController& m_data;
    UserDefaultsStore& m_defaults;
    Keychain& m_keychain;
    std::shared_ptr<ScreenshotSource> m_screenshots;
    AnalyticsClient* m_analytics = nullptr;

    QList<Command*> m_commands;
    QList<Assistant*> m_assistants;
    QList<WebModeSite*> m_webModeSites;
    QList<CustomProvider*> m_customProviders;

    bool m_shouldHideDockIcon = false;
    bool m_autoSaveQuickCommand = false;
    bool m_cmdShiftClickToShowContextMenu = true;
    bool m_repeatingQuickCommandShortcutToOpenWebMode = true;
    std::optional<OneKeyTrigger> m_contextMenuOneKeyTrigger;
    std::optional<OneKeyTrigger> m_quickCommandOneKeyTrigger;
    std::optional<OneKeyTrigger> m_takeScreenshotOneKeyTrigger;
    std::optional<OneKeyTrigger> m_copyTextOneKeyTrigger;
    std::optional<OneKeyTrigger> m_openWebModeOneKeyTrigger;
    QString m_selectedModel;
    Appearance m_appearance = Appearance::dark;
    QHash<QString, AIProviderConfiguration> m_providerConfigurations; // by built-in provider id
    bool m_mouseOnLeftScreenEdgeToShowQuickCommand = false;
    bool m_mouseOnRightScreenEdgeToShowQuickCommand = false;
    float m_defaultVisionScale = 1.0F;
    QStringList m_hiddenModels;
    QStringList m_allModels;
    QList<std::shared_ptr<AIProvider>> m_aiProviders;
    QStringList m_customProviderAccounts; // keychain accounts of the custom providers last seen
};
