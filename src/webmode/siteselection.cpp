/*
 * Filters a site list down to the shown sites, finds the site a stored identifier text names, and
 * works out what the stored selection must become; repair() uses selectedSite(), so both follow
 * one matching rule.
 */
#include "webmode/siteselection.h"

namespace SiteSelection {

QString identity(const WebModeSite& site)
{
    return uuidText(site.identifier()).value_or(QString());
}

QList<WebModeSite*> shownSites(const QList<WebModeSite*>& sites)
{
    QList<WebModeSite*> shown;
    for (WebModeSite* site : sites) {
        if (site && site->show())
            shown.append(site);
    }
    return shown;
}

WebModeSite* selectedSite(const QList<WebModeSite*>& shown, const std::optional<QString>& stored)
{
    for (WebModeSite* site : shown) {
        const std::optional<QString> id = uuidText(site->identifier());
        if (id ? id == stored : !stored)
            return site;
    }
    return nullptr;
}

std::optional<std::optional<QString>> repair(const QList<WebModeSite*>& shown, const std::optional<QString>& stored)
{
    if (selectedSite(shown, stored))
        return std::nullopt;
    if (shown.isEmpty())
        return stored ? std::optional<std::optional<QString>>(std::optional<QString>()) : std::nullopt;
    return uuidText(shown.first()->identifier());
}

} // namespace SiteSelection
