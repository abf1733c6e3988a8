#pragma once

#include <QAbstractTableModel>
#include <QDialog>
#include <QList>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QMenu;
class QPushButton;
class QTableView;
class RootViewModel;
class StoredObject;
struct StoreError;

// Rows over one of the central state's stored lists, in that list's order. A row stands for its
// object: the model follows each object's changes, and the selection sticks to the objects
// across a new list.
class StoredListModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    void setObjects(const QList<StoredObject*>& objects);
    [[nodiscard]] StoredObject* objectAt(int row) const;
    [[nodiscard]] int rowOf(const StoredObject* object) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    // Called when the user ticks or unticks the "Show" box of a row.
    void setShowHandler(std::function<void(StoredObject*, bool)> handler) { m_showHandler = std::move(handler); }

protected:
    StoredListModel(QStringList headers, QObject* parent);
    // Column `showColumn` is a checkbox over the object's `show`.
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    void setShowColumn(int column) { m_showColumn = column; }
    QVariant showState(bool shown) const { return shown ? Qt::Checked : Qt::Unchecked; }
    // What a screen reader says for a row's "Show" box: "Show Summarize".
    static QString showName(const std::optional<QString>& title);

private:
    QStringList m_headers;
    QList<QPointer<StoredObject>> m_objects;
    int m_showColumn = -1;
    std::function<void(StoredObject*, bool)> m_showHandler;
};

// The common shape of the assistants, commands and web-mode sites tabs: a table with multiple
// selection, a context menu with "Edit" (one row) and "Delete" (one or more), a bottom bar with
// "Edit", "+" and "-", and the editors as window-modal dialogs over the settings window.
// Nothing asks for confirmation; a change the store refuses is shown in an alert and the table
// shows what the file holds.
class ListTab : public QWidget
{
    Q_OBJECT
public:
    [[nodiscard]] QTableView* table() const { return m_table; }
    [[nodiscard]] QPushButton* editButton() const { return m_editButton; }
    [[nodiscard]] QPushButton* addButton() const { return m_addButton; }
    [[nodiscard]] QPushButton* removeButton() const { return m_removeButton; }
    [[nodiscard]] StoredListModel* listModel() const { return m_model; }
    // The editor open over the tab, if any.
    [[nodiscard]] QDialog* currentEditor() const { return m_editor; }

    // The selected objects, top to bottom.
    [[nodiscard]] QList<StoredObject*> selectedObjects() const;
    // The context menu for a click at `pos` (table viewport coordinates): for the clicked row,
    // or for the whole selection when the clicked row is part of it. None on empty space.
    [[nodiscard]] QMenu* makeContextMenu(const QPoint& pos);

    // The bar's actions.
    void editSelection();
    void deleteSelection();

protected:
    ListTab(RootViewModel& root, StoredListModel* model, QWidget* parent);

    // The editor for `object`, or for a new object when it is none.
    virtual QDialog* makeEditor(StoredObject* object) = 0;
    virtual std::optional<StoreError> deleteObjects(const QList<StoredObject*>& objects) = 0;
    [[nodiscard]] virtual QString deleteFailedText() const = 0;

    // Refreshes the rows from the central state's list.
    void setObjects(const QList<StoredObject*>& objects);
    // Saves the store after a "Show" box changed; a refusal is shown and the rows follow the file.
    void saveShowChange();
    void openEditor(StoredObject* object);

    RootViewModel& m_root;

private:
    void deleteTargets(const QList<StoredObject*>& objects);
    [[nodiscard]] QList<StoredObject*> targetsAt(const QPoint& pos) const;

    StoredListModel* m_model;
    QTableView* m_table;
    QPushButton* m_editButton;
    QPushButton* m_addButton;
    QPushButton* m_removeButton;
    QPointer<QDialog> m_editor;
    QList<QPointer<StoredObject>> m_keptSelection;
};
