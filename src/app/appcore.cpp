/*
 * Makes the program's long-lived objects in dependency order through make(), which appends each to
 * m_owned, and keeps plain pointers to them for the accessors. start() opens the store before the
 * central state is made, wires the optional capture layer to the settings, and attaches the usage
 * signals' client. The destructor first detaches what the central state points at, then destroys
 * the owned objects newest first.
 */
#include "app/appcore.h"

#include "app/analytics.h"
#include "app/rootviewmodel.h"
#include "app/screenshotsource.h"
#include "app/updatechecker.h"
#include "app/viewmodel.h"
#include "platform/accessibilityreader.h"
#include "platform/keyposter.h"
#include "platform/pasteboard.h"
#include "platform/textselection.h"
#include "store/keychain.h"
#include "store/platformsettings.h"
#include "store/recordedshortcuts.h"
#include "store/userdefaults.h"
#include "store/userdefaultsstore.h"

AppCore::AppCore() = default;

AppCore::~AppCore()
{
    // The source may use the capture layer, and the usage signals' client goes before the
    // central state too.
    if (m_root) {
        m_root->setScreenshotSource(nullptr);
        // The client was made after the central state and so is destroyed first; the central
        // state's pointer to it is cleared while both still exist.
        m_root->setAnalytics(nullptr);
    }
    // Popping from the back destroys the newest object first, an order clear() does not promise.
    while (!m_owned.empty())
        m_owned.pop_back();
}

std::optional<StoreError> AppCore::start()
{
    return start(Options());
}

std::optional<StoreError> AppCore::start(const Options& options)
{
    // An empty option means the user's default, e.g. an empty storeFile opens
    // DataController::defaultStoreFilePath().
    auto orDefault = [](const QString& value, const QString& fallback) { return value.isEmpty() ? fallback : value; };

    m_defaults = &make<UserDefaults>(orDefault(options.settingsFile, UserDefaults::defaultFilePath()));
    m_defaultsStore = &make<UserDefaultsStore>(*m_defaults);
    m_shortcuts = &make<RecordedShortcuts>(*m_defaults);
    m_keychain =
        &make<Keychain>(orDefault(options.keychainService, Keychain::applicationServiceName()), options.secrets);

    m_data = &make<DataController>();
    // On an open failure the error is returned at once: the central state and everything after it
    // are never made, and their pointers stay null.
    if (auto error = m_data->open(orDefault(options.storeFile, DataController::defaultStoreFilePath())))
        return error;

    m_root = &make<RootViewModel>(*m_data, *m_defaultsStore, *m_keychain);
    m_viewModel = &make<ViewModel>(*m_root);

    if (options.captureLayer) {
        // The selection capture counts clipboard owners from the moment it exists.
        auto& ownership = make<SelectionOwnership>();
        auto& accessibility = make<AccessibilityReader>();
        auto& keys = make<KeyPoster>();
        auto& selection = make<TextSelection>(keys, ownership, accessibility);
        m_keys = &keys;
        m_selection = &selection;
        // The capture layer reads no settings itself: it is handed these, now and when they change.
        const auto handIn = [this, &keys, &selection] {
            keys.setTerminalClasses(m_defaultsStore->read(terminalWindowClassesKey));
            selection.setScreenshotCommand(m_defaultsStore->read(screenshotCommandKey));
        };
        handIn();
        QObject::connect(m_defaults, &UserDefaults::valueChanged, &selection, [handIn](const QString& key) {
            if (key == terminalWindowClassesKey.key || key == screenshotCommandKey.key)
                handIn();
        });
    }

    m_analytics = &make<AnalyticsClient>();
    m_analytics->initialize(AnalyticsClient::defaultAppIdentifier(), AnalyticsClient::configuredEndpoint(*m_defaults));
    m_root->setAnalytics(m_analytics);
    m_updates = &make<UpdateChecker>(UpdateChecker::configuredFeed(*m_defaults));
    return std::nullopt;
}

void AppCore::installScreenshotSource(std::shared_ptr<ScreenshotSource> source)
{
    m_root->setScreenshotSource(std::move(source));
}
