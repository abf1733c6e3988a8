#pragma once

#include "webmode/webmodemodel.h"

#include <QPointer>

class RootViewModel;
class UserDefaults;

// The tray's side of the web-mode model: the sites of the central state and the preferences of
// the settings file.
class StoreWebModeModel : public WebModeModel
{
    Q_OBJECT
public:
    StoreWebModeModel(RootViewModel& root, UserDefaults& defaults, QObject* parent = nullptr);

    [[nodiscard]] QList<WebModeSite*> webModeSites() const override;
    [[nodiscard]] std::optional<QString> preference(const QString& key) const override;
    void setPreference(const QString& key, const std::optional<QString>& value) override;

Q_SIGNALS:
    // The list or one of its sites changed: what a copy of the list must follow.
    void sitesEdited();

private:
    void watchSites();

    RootViewModel& m_root;
    UserDefaults& m_defaults;
    QList<QPointer<WebModeSite>> m_watched;
};
