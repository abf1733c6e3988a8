#pragma once

#include "settings/listtab.h"

class Command;
class RecordedShortcuts;
class RootViewModel;

// The "Commands" page of the settings window: every stored command (hidden ones too) in the
// menus' order, with its "Show" box, icon, title and own model; adds, edits and deletes
// commands. Deleting a command also removes the shortcut recorded under its identifier.
class CommandsTab : public ListTab
{
    Q_OBJECT
public:
    // The role of the title column that holds the " /model" suffix (empty without own model).
    static constexpr int modelSuffixRole = Qt::UserRole + 1;

    CommandsTab(RootViewModel& root, RecordedShortcuts& shortcuts, QWidget* parent = nullptr);

    [[nodiscard]] Command* commandAt(int row) const;
    // The "Show" box of a row: stores the command's `show` at once.
    void setShow(Command* command, bool show);

protected:
    QDialog* makeEditor(StoredObject* object) override;
    std::optional<StoreError> deleteObjects(const QList<StoredObject*>& objects) override;
    [[nodiscard]] QString deleteFailedText() const override;

private:
    RecordedShortcuts& m_shortcuts;
};
