/*
 * Carries the site list between the processes as compact JSON and keeps web mode's mirror of the
 * tray's sites and preferences. toJson writes one object per site in list order. fromJson reads
 * the JSON back into plain records, or gives none for anything that is not an array of objects.
 * replaceSites turns those records into site objects and reuses the ones it already has.
 * Preferences live in a text hash, and both setters go through store(), which changes and signals
 * nothing for an equal value; only setPreference raises preferenceWritten for the tray.
 */
#include "webmode/webmodemodel.h"

#include "store/entities.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

// None is written as JSON null, so every key is present in each object.
QJsonValue optionalText(const std::optional<QString>& text)
{
    return text ? QJsonValue(*text) : QJsonValue(QJsonValue::Null);
}

// Null, a missing key or a value of any other type all read back as none.
std::optional<QString> textOf(const QJsonValue& value)
{
    return value.isString() ? std::optional<QString>(value.toString()) : std::nullopt;
}

} // namespace

namespace WebModeSiteList {

QByteArray toJson(const QList<WebModeSite*>& sites)
{
    QJsonArray list;
    for (const WebModeSite* site : sites) {
        if (!site)
            continue;
        // The order goes as text because a JSON number is a double, which cannot hold every qint64
        // exactly.
        list.append(
            QJsonObject{{QStringLiteral("identifier"), optionalText(uuidText(site->identifier()))},
                        {QStringLiteral("title"), optionalText(site->title())},
                        {QStringLiteral("url"),
                         optionalText(site->url() ? std::optional<QString>(site->url()->toString(QUrl::FullyEncoded))
                                                  : std::nullopt)},
                        {QStringLiteral("show"), site->show()},
                        {QStringLiteral("userOrder"), QString::number(site->userOrder())}});
    }
    return QJsonDocument(list).toJson(QJsonDocument::Compact);
}

std::optional<QList<Record>> fromJson(const QByteArray& json)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !document.isArray())
        return std::nullopt;
    QList<Record> records;
    for (const QJsonValue& item : document.array()) {
        // One bad element rejects the whole list, so no partial list is returned.
        if (!item.isObject())
            return std::nullopt;
        const QJsonObject object = item.toObject();
        Record record;
        record.identifier = textOf(object.value(QStringLiteral("identifier")));
        record.title = textOf(object.value(QStringLiteral("title")));
        record.url = textOf(object.value(QStringLiteral("url")));
        // A missing or non-boolean show counts as shown.
        record.show = object.value(QStringLiteral("show")).toBool(true);
        // A missing or unreadable order becomes 0; "42" gives 42.
        record.userOrder = object.value(QStringLiteral("userOrder")).toString().toLongLong();
        records.append(record);
    }
    return records;
}

} // namespace WebModeSiteList

std::optional<QString> MirroredWebModeModel::preference(const QString& key) const
{
    const auto it = m_preferences.constFind(key);
    if (it == m_preferences.cend())
        return std::nullopt;
    return *it;
}

bool MirroredWebModeModel::store(const QString& key, const std::optional<QString>& value)
{
    // Optionals compare by presence and value, so removing an absent key or storing the text
    // already held is no change and returns false.
    if (preference(key) == value)
        return false;
    if (value)
        m_preferences.insert(key, *value);
    else
        m_preferences.remove(key);
    return true;
}

void MirroredWebModeModel::setPreference(const QString& key, const std::optional<QString>& value)
{
    if (!store(key, value))
        return;
    Q_EMIT preferenceWritten(key, value);
    Q_EMIT preferenceChanged(key);
}

void MirroredWebModeModel::applyPreference(const QString& key, const std::optional<QString>& value)
{
    if (store(key, value))
        Q_EMIT preferenceChanged(key);
}

void MirroredWebModeModel::replaceSites(const QList<WebModeSiteList::Record>& records)
{
    // Sites are known again by their identifier; those without one, by their order among themselves.
    QHash<QString, WebModeSite*> kept;
    QList<WebModeSite*> unnamed;
    for (WebModeSite* site : std::as_const(m_sites)) {
        if (const auto identifier = uuidText(site->identifier()))
            kept.insert(*identifier, site);
        else
            unnamed.append(site);
    }
    QList<WebModeSite*> sites;
    for (const WebModeSiteList::Record& record : records) {
        WebModeSite* site = nullptr;
        // A duplicate identifier finds no site the second time, since take() removed it, and so
        // gets a new one.
        if (record.identifier)
            site = kept.take(*record.identifier);
        else if (!unnamed.isEmpty())
            site = unnamed.takeFirst();
        if (!site)
            site = WebModeSite::createDetached(this);
        // Text that QUuid cannot parse gives a null identifier, which the site keeps as none.
        const QUuid identifier = record.identifier ? QUuid::fromString(*record.identifier) : QUuid();
        site->setIdentifier(identifier.isNull() ? std::nullopt : std::optional<QUuid>(identifier));
        site->setTitle(record.title);
        site->setUrl(record.url ? std::optional<QUrl>(QUrl(*record.url)) : std::nullopt);
        site->setShow(record.show);
        site->setUserOrder(record.userOrder);
        sites.append(site);
    }
    const QList<WebModeSite*> previous = std::exchange(m_sites, sites);
    // Only a change of the pointer list is signalled; edits of a reused site reach the panel
    // through that site's changed().
    if (previous != m_sites)
        Q_EMIT webModeSitesChanged();
    // The panel holds sites only through the list and guarded pointers.
    for (WebModeSite* site : previous) {
        // Sites that were not reused are deleted later, not at once, so pointers taken in the
        // current event stay valid.
        if (!m_sites.contains(site))
            site->deleteLater();
    }
}
