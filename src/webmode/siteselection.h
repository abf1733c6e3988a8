#pragma once

#include "store/entities.h"

#include <QList>
#include <QString>

#include <optional>

// Which sites the web-mode panel shows and which of them is selected, apart from any view.
namespace SiteSelection {

// A site's identity in the panel: its identifier's text, or the empty text without one.
QString identity(const WebModeSite& site);

// The sites with `show` set, in the order given (the central state keeps them by title).
QList<WebModeSite*> shownSites(const QList<WebModeSite*>& sites);

// The first shown site whose identifier text equals the stored one; a site without an identifier
// matches only while nothing is stored.
WebModeSite* selectedSite(const QList<WebModeSite*>& shown, const std::optional<QString>& stored);

// What the stored selection must become so that it names a shown site: nothing to do (absent),
// or the new stored value, itself absent when the preference is to be removed.
std::optional<std::optional<QString>> repair(const QList<WebModeSite*>& shown, const std::optional<QString>& stored);

} // namespace SiteSelection
