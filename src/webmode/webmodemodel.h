#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

#include <optional>

class WebModeSite;

// What the web-mode panel shows and keeps: the sites, in display order, and the panel's
// preferences (the selected site, the panel's size), which are texts. In the tray process the
// store and the settings file hold them (StoreWebModeModel); in web mode's own process a mirror of
// the tray's holds them (MirroredWebModeModel).
class WebModeModel : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    [[nodiscard]] virtual QList<WebModeSite*> webModeSites() const = 0;
    [[nodiscard]] virtual std::optional<QString> preference(const QString& key) const = 0;
    // None removes the preference.
    virtual void setPreference(const QString& key, const std::optional<QString>& value) = 0;

Q_SIGNALS:
    // The list changed (sites added, removed or reordered). A site's own edits come as its
    // changed() signal.
    void webModeSitesChanged();
    void preferenceChanged(const QString& key);
};

// The site list as it travels between the processes: a JSON array of the sites' identifier,
// title, address, show flag and order, in display order.
namespace WebModeSiteList {
QByteArray toJson(const QList<WebModeSite*>& sites);
struct Record
{
    std::optional<QString> identifier;
    std::optional<QString> title;
    std::optional<QString> url;
    bool show = true;
    qint64 userOrder = 0;
};
// None when the text is not such a list.
std::optional<QList<Record>> fromJson(const QByteArray& json);
} // namespace WebModeSiteList

// Web mode's own process: the tray's sites and preferences as the tray last sent them. A
// preference the panel sets is kept here and told to the tray (preferenceWritten), which stores it.
class MirroredWebModeModel : public WebModeModel
{
    Q_OBJECT
public:
    using WebModeModel::WebModeModel;

    [[nodiscard]] QList<WebModeSite*> webModeSites() const override { return m_sites; }
    [[nodiscard]] std::optional<QString> preference(const QString& key) const override;
    void setPreference(const QString& key, const std::optional<QString>& value) override;

    // The tray's list: sites of the same identity are updated in place (the panel keeps their
    // pages), the others made or dropped.
    void replaceSites(const QList<WebModeSiteList::Record>& records);
    // The tray's value of a preference; not told back to the tray.
    void applyPreference(const QString& key, const std::optional<QString>& value);

Q_SIGNALS:
    void preferenceWritten(const QString& key, const std::optional<QString>& value);

private:
    bool store(const QString& key, const std::optional<QString>& value);

    QList<WebModeSite*> m_sites;
    QHash<QString, QString> m_preferences;
};
