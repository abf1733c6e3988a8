#pragma once

#include "store/datacontroller.h"
#include "store/sharedinstance.h"

#include <QString>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

class AnalyticsClient;
class KeyPoster;
class Keychain;
class SecretStorage;
class RecordedShortcuts;
class RootViewModel;
class ScreenshotSource;
class TextSelection;
class UpdateChecker;
class UserDefaults;
class UserDefaultsStore;
class ViewModel;

// The one owner of the program's long-lived objects. Made in main() right after the application
// object, it makes them in the order they depend on each other, registers each that has a
// shared() as the instance it returns, and destroys them in the reverse order when it goes, before
// the application object does. Layers above the core hand their own long-lived objects to make()
// so that they, too, go in reverse order of their making; whoever uses one is handed it.
class AppCore
{
public:
    // Where the core keeps its files, and which parts it makes. The defaults are the user's.
    struct Options
    {
        QString settingsFile;                   // empty: UserDefaults::defaultFilePath()
        QString storeFile;                      // empty: DataController::defaultStoreFilePath()
        QString keychainService;                // empty: Keychain::applicationServiceName()
        std::shared_ptr<SecretStorage> secrets; // empty: the desktop's Secret Service
        bool captureLayer = true;               // the selection, clipboard and key layer of the desktop
    };

    AppCore();
    ~AppCore();
    AppCore(const AppCore&) = delete;
    AppCore& operator=(const AppCore&) = delete;

    // Makes the settings, the keychain, the store, the central state, the run engine, the capture
    // layer, the usage signals' client and the update check. When the store cannot be opened nothing that needs it
    // is made and the error is returned; the objects made so far stay until the owner goes.
    std::optional<StoreError> start(const Options& options);
    std::optional<StoreError> start();

    // Makes an object owned (and, with a shared(), registered) like the core's own; it goes before
    // every object made earlier.
    template <typename T, typename... Args> T& make(Args&&... args)
    {
        auto owned = std::make_unique<Owned<T>>(std::forward<Args>(args)...);
        T& object = owned->object;
        m_owned.push_back(std::move(owned));
        return object;
    }

    // The parts, once start() has made them.
    [[nodiscard]] UserDefaults& userDefaults() const { return *m_defaults; }
    [[nodiscard]] UserDefaultsStore& defaultsStore() const { return *m_defaultsStore; }
    [[nodiscard]] Keychain& keychain() const { return *m_keychain; }
    [[nodiscard]] RecordedShortcuts& recordedShortcuts() const { return *m_shortcuts; }
    [[nodiscard]] DataController& dataController() const { return *m_data; }
    [[nodiscard]] RootViewModel& root() const { return *m_root; }
    [[nodiscard]] ViewModel& viewModel() const { return *m_viewModel; }
    [[nodiscard]] AnalyticsClient& analytics() const { return *m_analytics; }
    // The one update check of the program: its menu items and result windows follow it.
    [[nodiscard]] UpdateChecker& updateChecker() const { return *m_updates; }
    // The capture layer's selection and keys: only when the options asked for it.
    [[nodiscard]] TextSelection& selection() const { return *m_selection; }
    [[nodiscard]] KeyPoster& keys() const { return *m_keys; }

    // The screenshot road the run engine uses (handed to the central state), dropped again when
    // the owner goes. Only after start() has made the central state.
    void installScreenshotSource(std::shared_ptr<ScreenshotSource> source);

private:
    struct OwnedBase
    {
        virtual ~OwnedBase() = default;
    };
    // The registration of a class with a shared(); nothing for any other.
    template <typename T> struct Registration
    {
        explicit Registration(T& /*object*/) {}
    };
    template <typename T>
    requires requires { T::shared(); }
    struct Registration<T> : SharedInstance<T>
    {
        using SharedInstance<T>::SharedInstance;
    };
    // The registration goes before the object it names.
    template <typename T> struct Owned final : OwnedBase
    {
        template <typename... Args> explicit Owned(Args&&... args) : object(std::forward<Args>(args)...) {}
        T object;
        [[no_unique_address]] Registration<T> registration{object};
    };

    std::vector<std::unique_ptr<OwnedBase>> m_owned;
    UserDefaults* m_defaults = nullptr;
    UserDefaultsStore* m_defaultsStore = nullptr;
    Keychain* m_keychain = nullptr;
    RecordedShortcuts* m_shortcuts = nullptr;
    DataController* m_data = nullptr;
    RootViewModel* m_root = nullptr;
    ViewModel* m_viewModel = nullptr;
    AnalyticsClient* m_analytics = nullptr;
    UpdateChecker* m_updates = nullptr;
    TextSelection* m_selection = nullptr;
    KeyPoster* m_keys = nullptr;
};
