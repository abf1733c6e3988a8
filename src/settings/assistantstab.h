#pragma once

#include "settings/listtab.h"

class Assistant;
class RootViewModel;

// The "Assistants" page of the settings window: every stored assistant by title, with its icon;
// adds, edits and deletes them.
class AssistantsTab : public ListTab
{
    Q_OBJECT
public:
    explicit AssistantsTab(RootViewModel& root, QWidget* parent = nullptr);

    // The assistant of a table row.
    [[nodiscard]] Assistant* assistantAt(int row) const;

protected:
    QDialog* makeEditor(StoredObject* object) override;
    std::optional<StoreError> deleteObjects(const QList<StoredObject*>& objects) override;
    [[nodiscard]] QString deleteFailedText() const override;
};
