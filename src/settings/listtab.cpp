/*
 * Holds guarded pointers to stored objects and redraws an object's row whenever it changes. A tick
 * in the show column is passed to a handler set by the subclass. ListTab takes ownership of the
 * subclass's model and builds the table and bottom bar around it. Buttons, row activation and the
 * context menu all lead to openEditor and deleteTargets, which call the subclass's makeEditor,
 * deleteObjects and deleteFailedText. The model's two reset signals let the tab record the
 * selection as objects before a new list and reselect those objects afterwards. Only one editor is
 * open at a time, held in m_editor.
 */
#include "settings/listtab.h"

#include "app/rootviewmodel.h"
#include "settings/editorsupport.h"
#include "settings/settingslog.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QMenu>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>

StoredListModel::StoredListModel(QStringList headers, QObject* parent)
    : QAbstractTableModel(parent), m_headers(std::move(headers))
{}

void StoredListModel::setObjects(const QList<StoredObject*>& objects)
{
    // Views are told a reset has begun before the old objects go, which also lets ListTab record
    // the selection first.
    beginResetModel();
    // Objects dropped from the list must no longer trigger redraws here, and guarded pointers that
    // have become null are skipped.
    for (const QPointer<StoredObject>& object : std::as_const(m_objects)) {
        if (object)
            disconnect(object, nullptr, this, nullptr);
    }
    m_objects.clear();
    for (StoredObject* object : objects) {
        m_objects.append(object);
        // Fields change in place (an edit, a reload after a refused save) without the list
        // itself changing: redraw the object's row.
        connect(object, &StoredObject::changed, this, [this, object] {
            const int row = rowOf(object);
            if (row >= 0)
                Q_EMIT dataChanged(index(row, 0), index(row, columnCount() - 1));
        });
    }
    endResetModel();
}

StoredObject* StoredListModel::objectAt(int row) const
{
    // A row out of range gives null, and so does an object that has since been deleted, through
    // the guarded pointer.
    if (row < 0 || row >= m_objects.size())
        return nullptr;
    return m_objects.at(row);
}

int StoredListModel::rowOf(const StoredObject* object) const
{
    // A linear search that returns the first matching row, or -1 when the object is not in the
    // list.
    for (int row = 0; row < m_objects.size(); ++row) {
        if (m_objects.at(row) == object)
            return row;
    }
    return -1;
}

int StoredListModel::rowCount(const QModelIndex& parent) const
{
    // Only the root has rows, because this is a flat table.
    return parent.isValid() ? 0 : int(m_objects.size());
}

QVariant StoredListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // Only horizontal display headers come from the list; everything else falls back to the base
    // class.
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < m_headers.size())
        return m_headers.at(section);
    return QAbstractTableModel::headerData(section, orientation, role);
}

QString StoredListModel::showName(const std::optional<QString>& title)
{
    // A missing title leaves the placeholder filled with nothing.
    return tr("Show %1").arg(title.value_or(QString()));
}

Qt::ItemFlags StoredListModel::flags(const QModelIndex& index) const
{
    Qt::ItemFlags flags = QAbstractTableModel::flags(index);
    // The show column starts at -1, so no column is checkable until the subclass sets one.
    if (index.isValid() && index.column() == m_showColumn)
        flags |= Qt::ItemIsUserCheckable;
    return flags;
}

bool StoredListModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    // Only check-state changes in the show column are accepted, and only when a handler is set.
    if (!index.isValid() || index.column() != m_showColumn || role != Qt::CheckStateRole || !m_showHandler)
        return false;
    StoredObject* object = objectAt(index.row());
    if (!object)
        return false;
    // Nothing is stored here: partially checked counts as unchecked, the handler receives the
    // boolean, and true is reported.
    m_showHandler(object, value.value<Qt::CheckState>() == Qt::Checked);
    return true;
}

ListTab::ListTab(RootViewModel& root, StoredListModel* model, QWidget* parent)
    : QWidget(parent), m_root(root), m_model(model), m_table(new QTableView(this)),
      m_editButton(new QPushButton(tr("Edit"), this)), m_addButton(new QPushButton(tr("+"), this)),
      m_removeButton(new QPushButton(tr("-"), this))
{
    // Reparenting makes the tab the model's owner.
    m_model->setParent(this);
    m_table->setModel(m_model);
    // Selection works on whole rows, Ctrl and Shift extend it, and no cell can be edited in place.
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Tab moves on to "Edit", "+" and "-"; the arrow keys move within the table.
    m_table->setTabKeyNavigation(false);
    // The custom policy is what makes customContextMenuRequested fire.
    m_table->setContextMenuPolicy(Qt::CustomContextMenu);
    m_table->setShowGrid(false);
    m_table->setWordWrap(false);
    m_table->verticalHeader()->hide();
    m_table->horizontalHeader()->setStretchLastSection(true);
    m_table->horizontalHeader()->setHighlightSections(false);
    // With unclickable headers there is no sorting, so rows stay in the list's order.
    m_table->horizontalHeader()->setSectionsClickable(false);
    m_table->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);

    m_addButton->setAccessibleName(tr("Add"));
    m_removeButton->setAccessibleName(tr("Delete"));
    for (QPushButton* button : {m_editButton, m_addButton, m_removeButton})
        button->setAutoDefault(false);
    for (QPushButton* button : {m_addButton, m_removeButton})
        button->setFixedWidth(qMax(32, button->fontMetrics().height() * 2));

    auto* bar = new QHBoxLayout;
    bar->addWidget(m_editButton);
    bar->addStretch(1);
    bar->addWidget(m_addButton);
    bar->addWidget(m_removeButton);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_table, 1);
    layout->addLayout(bar);

    connect(m_editButton, &QPushButton::clicked, this, &ListTab::editSelection);
    // A null object asks makeEditor for an editor that creates a new object.
    connect(m_addButton, &QPushButton::clicked, this, [this] { openEditor(nullptr); });
    connect(m_removeButton, &QPushButton::clicked, this, &ListTab::deleteSelection);
    connect(m_table, &QTableView::activated, this, [this](const QModelIndex& index) {
        if (StoredObject* object = m_model->objectAt(index.row()))
            openEditor(object);
    });
    connect(m_table, &QTableView::customContextMenuRequested, this, [this](const QPoint& pos) {
        // No menu is shown for empty space, and viewport coordinates are mapped to global ones for
        // the popup.
        if (QMenu* menu = makeContextMenu(pos))
            menu->popup(m_table->viewport()->mapToGlobal(pos));
    });

    // The selection belongs to the objects, not to row numbers: keep it across a new list.
    connect(m_model, &QAbstractItemModel::modelAboutToBeReset, this, [this] {
        // Before the reset the rows still map to the old objects; guarded pointers drop any that
        // are deleted in between.
        m_keptSelection.clear();
        for (StoredObject* object : selectedObjects())
            m_keptSelection.append(object);
    });
    connect(m_model, &QAbstractItemModel::modelReset, this, [this] {
        QItemSelection selection;
        for (const QPointer<StoredObject>& object : std::as_const(m_keptSelection)) {
            // Objects missing from the new list are skipped. An object that was at row 3 and is
            // now at row 1 has row 1 selected.
            const int row = m_model->rowOf(object);
            if (row >= 0)
                selection.select(m_model->index(row, 0), m_model->index(row, m_model->columnCount() - 1));
        }
        m_keptSelection.clear();
        // ClearAndSelect replaces whatever selection the reset left behind.
        m_table->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
    });
}

void ListTab::setObjects(const QList<StoredObject*>& objects)
{
    m_model->setObjects(objects);
}

QList<StoredObject*> ListTab::selectedObjects() const
{
    QList<int> rows;
    // selectedRows lists fully selected rows in the order they were selected, and sorting turns
    // that into top-to-bottom order.
    for (const QModelIndex& index : m_table->selectionModel()->selectedRows())
        rows.append(index.row());
    std::sort(rows.begin(), rows.end());
    QList<StoredObject*> objects;
    for (int row : std::as_const(rows)) {
        if (StoredObject* object = m_model->objectAt(row))
            objects.append(object);
    }
    return objects;
}

QList<StoredObject*> ListTab::targetsAt(const QPoint& pos) const
{
    const QModelIndex index = m_table->indexAt(pos);
    if (!index.isValid())
        return {};
    // Right-clicking a selected row acts on the whole selection; an unselected row is acted on
    // alone, and the selection is left untouched.
    if (m_table->selectionModel()->isRowSelected(index.row(), QModelIndex()))
        return selectedObjects();
    if (StoredObject* object = m_model->objectAt(index.row()))
        return {object};
    return {};
}

QMenu* ListTab::makeContextMenu(const QPoint& pos)
{
    const QList<StoredObject*> targets = targetsAt(pos);
    if (targets.isEmpty())
        return nullptr;
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    if (targets.size() == 1) {
        // A guarded pointer, because the object may be deleted before the action is triggered.
        QPointer<StoredObject> target = targets.first();
        connect(menu->addAction(tr("Edit")), &QAction::triggered, this, [this, target] {
            if (target)
                openEditor(target);
        });
    }
    // Objects deleted while the menu is open are dropped, and an empty list makes deleteTargets do
    // nothing.
    QList<QPointer<StoredObject>> kept(targets.cbegin(), targets.cend());
    connect(menu->addAction(tr("Delete")), &QAction::triggered, this, [this, kept] {
        QList<StoredObject*> objects;
        for (const QPointer<StoredObject>& object : kept) {
            if (object)
                objects.append(object);
        }
        deleteTargets(objects);
    });
    return menu;
}

void ListTab::editSelection()
{
    const QList<StoredObject*> selected = selectedObjects();
    // Only the topmost selected object is edited.
    if (!selected.isEmpty())
        openEditor(selected.first());
}

void ListTab::deleteSelection()
{
    deleteTargets(selectedObjects());
}

void ListTab::deleteTargets(const QList<StoredObject*>& objects)
{
    // With nothing selected the store is never called.
    if (objects.isEmpty())
        return;
    // The alert does not block; the subclass's text goes first and the store's own words follow
    // it.
    if (const std::optional<StoreError> error = deleteObjects(objects)) {
        qCWarning(lcSettings) << "a delete was refused by the store";
        openStoreErrorAlert(this, deleteFailedText(), *error);
    }
}

void ListTab::saveShowChange()
{
    // The data controller saves the whole store, not only the object whose box changed.
    if (const std::optional<StoreError> error = m_root.dataController().save()) {
        qCWarning(lcSettings) << "a Show change was refused by the store";
        openStoreErrorAlert(this, tr("The change could not be saved."), *error);
    }
}

void ListTab::openEditor(StoredObject* object)
{
    if (m_editor)
        return; // one editor at a time; it is window-modal anyway
    // The subclass may return no editor, and in that case nothing opens.
    QDialog* editor = makeEditor(object);
    if (!editor)
        return;
    // The editor deletes itself on close, and the guarded m_editor then reads as null.
    editor->setAttribute(Qt::WA_DeleteOnClose);
    editor->setWindowModality(Qt::WindowModal);
    m_editor = editor;
    connect(editor, &QDialog::finished, this, [this, editor] {
        // The comparison keeps a finishing editor from clearing a different one that is already
        // recorded.
        if (m_editor == editor)
            m_editor = nullptr;
    });
    // Calling open() returns at once and leaves the dialog window-modal.
    editor->open();
}
