/*
 * Lists the stored assistants in a two-column table of icon and title, on top of ListTab. The
 * model reads each row's Assistant through objectAt. The tab reloads the whole list from
 * RootViewModel whenever assistantsChanged fires. makeEditor opens an AssistantEditor for a new or
 * an existing assistant, and deleteObjects passes the chosen ones to
 * RootViewModel::deleteAssistants.
 */
#include "settings/assistantstab.h"

#include "app/rootviewmodel.h"
#include "settings/assistanteditor.h"
#include "themes/symbols.h"

#include <QHeaderView>
#include <QTableView>

namespace {

class AssistantListModel final : public StoredListModel
{
public:
    explicit AssistantListModel(QObject* parent) : StoredListModel({tr("Icon"), tr("Title")}, parent) {}

    // A flat list: child indexes have no columns.
    int columnCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : 2; }

    QVariant data(const QModelIndex& index, int role) const override
    {
        // A row whose object is not an Assistant gives no data in any role.
        const auto* assistant = qobject_cast<const Assistant*>(objectAt(index.row()));
        if (!assistant)
            return {};
        if (index.column() == 0) {
            if (role == Qt::DecorationRole)
                return symbolIcon(assistant->icon().value_or(QString()));
            // The icon column shows no text, so its symbol name serves as the tooltip and the
            // screen-reader text.
            if (role == Qt::ToolTipRole || role == Qt::AccessibleTextRole)
                return assistant->icon().value_or(QString());
        } else if (index.column() == 1 && (role == Qt::DisplayRole || role == Qt::ToolTipRole)) {
            return assistant->title().value_or(QString());
        }
        return {};
    }
};

} // namespace

AssistantsTab::AssistantsTab(RootViewModel& root, QWidget* parent)
    : ListTab(root, new AssistantListModel(nullptr), parent)
{
    table()->setAccessibleName(tr("Assistants"));
    // A fixed 30-pixel icon column; the title column takes the rest.
    table()->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Fixed);
    table()->setColumnWidth(0, 30);
    table()->setIconSize(QSize(16, 16));

    auto refresh = [this] {
        const QList<Assistant*> assistants = m_root.assistants();
        // Converted to the base pointer type that setObjects takes.
        setObjects(QList<StoredObject*>(assistants.cbegin(), assistants.cend()));
    };
    connect(&m_root, &RootViewModel::assistantsChanged, this, refresh);
    // Filled once at construction; after that only assistantsChanged refreshes the list.
    refresh();
}

Assistant* AssistantsTab::assistantAt(int row) const
{
    return qobject_cast<Assistant*>(listModel()->objectAt(row));
}

QDialog* AssistantsTab::makeEditor(StoredObject* object)
{
    // No object means a new assistant.
    if (!object)
        return new AssistantEditor(m_root, AssistantEditor::Mode::createNew(), this);
    auto* assistant = qobject_cast<Assistant*>(object);
    // Checking the current list rejects a pointer that is no longer among the stored assistants.
    if (!assistant || !m_root.assistants().contains(assistant))
        return nullptr; // deleted meanwhile
    return new AssistantEditor(m_root, AssistantEditor::Mode::edit(assistant), this);
}

std::optional<StoreError> AssistantsTab::deleteObjects(const QList<StoredObject*>& objects)
{
    // A set: duplicates in the selection collapse, and objects that are not assistants are
    // skipped.
    QSet<const Assistant*> assistants;
    for (StoredObject* object : objects) {
        if (const auto* assistant = qobject_cast<const Assistant*>(object))
            assistants.insert(assistant);
    }
    return m_root.deleteAssistants(assistants);
}

QString AssistantsTab::deleteFailedText() const
{
    return tr("The assistants could not be deleted.");
}
