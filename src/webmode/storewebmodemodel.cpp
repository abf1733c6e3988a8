/*
 * Adapts the central state's sites and the user defaults to the web-mode model. Preference reads
 * and writes go straight to the defaults, and each defaults change is forwarded as
 * preferenceChanged. Each site of the current list is watched, so an edit of the list or of any
 * single site emits sitesEdited.
 */
#include "webmode/storewebmodemodel.h"

#include "app/rootviewmodel.h"
#include "store/userdefaults.h"

StoreWebModeModel::StoreWebModeModel(RootViewModel& root, UserDefaults& defaults, QObject* parent)
    : WebModeModel(parent), m_root(root), m_defaults(defaults)
{
    connect(&m_root, &RootViewModel::webModeSitesChanged, this, [this] {
        // Rewatched before the signals, so listeners reading the new list already follow its
        // sites.
        watchSites();
        Q_EMIT webModeSitesChanged();
        Q_EMIT sitesEdited();
    });
    connect(&m_defaults, &UserDefaults::valueChanged, this, &WebModeModel::preferenceChanged);
    watchSites();
}

QList<WebModeSite*> StoreWebModeModel::webModeSites() const
{
    return m_root.webModeSites();
}

std::optional<QString> StoreWebModeModel::preference(const QString& key) const
{
    const QVariant value = m_defaults.object(key);
    if (value.typeId() != QMetaType::QString)
        return std::nullopt;
    return value.toString();
}

void StoreWebModeModel::setPreference(const QString& key, const std::optional<QString>& value)
{
    if (value)
        m_defaults.setObject(key, *value);
    else
        m_defaults.removeObject(key);
}

void StoreWebModeModel::watchSites()
{
    // Sites already destroyed are skipped by the guarded pointers; live ones are disconnected so
    // none stays connected twice.
    for (const QPointer<WebModeSite>& site : std::as_const(m_watched)) {
        if (site)
            disconnect(site.data(), &WebModeSite::changed, this, &StoreWebModeModel::sitesEdited);
    }
    m_watched.clear();
    for (WebModeSite* site : m_root.webModeSites()) {
        connect(site, &WebModeSite::changed, this, &StoreWebModeModel::sitesEdited);
        m_watched.append(site);
    }
}
