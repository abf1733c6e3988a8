/*
 * Lists web-mode sites with a show checkbox, title and address, and refreshes whenever the root's
 * site list changes. Toggling a checkbox goes through setShow, which writes the flag and saves the
 * change. makeEditor opens an editor for a new site when given nothing, or for an existing site
 * still in the list. Deleting collects the selected sites and passes them to the root.
 */
#include "settings/webmodesitestab.h"

#include "app/rootviewmodel.h"
#include "settings/webmodesiteeditor.h"

#include <QHeaderView>
#include <QTableView>

namespace {

class WebModeSiteListModel final : public StoredListModel
{
public:
    // Column 0 is the show column; its check state is what the show handler toggles.
    explicit WebModeSiteListModel(QObject* parent) : StoredListModel({tr("Show"), tr("Title"), tr("URL")}, parent)
    {
        setShowColumn(0);
    }

    int columnCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : 3; }

    QVariant data(const QModelIndex& index, int role) const override
    {
        // A row that holds no web-mode site gives no data in any column.
        const auto* site = qobject_cast<const WebModeSite*>(objectAt(index.row()));
        if (!site)
            return {};
        switch (index.column()) {
        case 0:
            if (role == Qt::CheckStateRole)
                return showState(site->show());
            // The checkbox is announced by the site's title rather than by its state alone.
            if (role == Qt::AccessibleTextRole)
                return showName(site->title());
            break;
        case 1:
            if (role == Qt::DisplayRole || role == Qt::ToolTipRole)
                return site->title().value_or(QString());
            break;
        case 2:
            if (role == Qt::DisplayRole || role == Qt::ToolTipRole)
                return site->url() ? site->url()->toString() : QString();
            break;
        default:
            break;
        }
        return {};
    }
};

} // namespace

WebModeSitesTab::WebModeSitesTab(RootViewModel& root, QWidget* parent)
    : ListTab(root, new WebModeSiteListModel(nullptr), parent)
{
    table()->setAccessibleName(tr("Web-mode sites"));
    // The checkbox column keeps its 40-pixel width instead of resizing with the header.
    table()->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Fixed);
    table()->setColumnWidth(0, 40);
    table()->setColumnWidth(1, 180);

    listModel()->setShowHandler([this](StoredObject* object, bool show) {
        if (auto* site = qobject_cast<WebModeSite*>(object))
            setShow(site, show);
    });
    // Root's list is copied into the base type the tab stores. Calling refresh once right away
    // fills the table before any change signal arrives.
    auto refresh = [this] {
        const QList<WebModeSite*> sites = m_root.webModeSites();
        setObjects(QList<StoredObject*>(sites.cbegin(), sites.cend()));
    };
    connect(&m_root, &RootViewModel::webModeSitesChanged, this, refresh);
    refresh();
}

WebModeSite* WebModeSitesTab::siteAt(int row) const
{
    return qobject_cast<WebModeSite*>(listModel()->objectAt(row));
}

void WebModeSitesTab::setShow(WebModeSite* site, bool show)
{
    // A site no longer among the root's sites is not changed, but the pending show change is still
    // saved.
    if (site && m_root.webModeSites().contains(site))
        site->setShow(show);
    saveShowChange();
}

QDialog* WebModeSitesTab::makeEditor(StoredObject* object)
{
    // No object means adding a new site.
    if (!object)
        return new WebModeSiteEditor(m_root, WebModeSiteEditor::Mode::createNew(), this);
    auto* site = qobject_cast<WebModeSite*>(object);
    if (!site || !m_root.webModeSites().contains(site))
        return nullptr; // deleted meanwhile
    return new WebModeSiteEditor(m_root, WebModeSiteEditor::Mode::edit(site), this);
}

std::optional<StoreError> WebModeSitesTab::deleteObjects(const QList<StoredObject*>& objects)
{
    // The set drops duplicates, and objects that are not sites are skipped.
    QSet<const WebModeSite*> sites;
    for (StoredObject* object : objects) {
        if (const auto* site = qobject_cast<const WebModeSite*>(object))
            sites.insert(site);
    }
    return m_root.deleteWebModeSites(sites);
}

QString WebModeSitesTab::deleteFailedText() const
{
    return tr("The sites could not be deleted.");
}
