#pragma once

#include "editorsupport.h"
#include "store/entities.h"

#include <QDialog>
#include <QPointer>

class PromptEditor;
class QLabel;
class QLineEdit;
class QPushButton;
class RootViewModel;
class SymbolField;
class SymbolTable;

// Creates an assistant or edits one: its icon, title and prompt. Nothing is written before
// "Save"; a save the store refuses is shown in the editor, which stays open with what was typed.
// Open it with open() (window-modal over its parent's window); it deletes itself only when the
// caller sets Qt::WA_DeleteOnClose.
class AssistantEditor : public QDialog
{
    Q_OBJECT
public:
    using Mode = EditorMode<Assistant>;

    AssistantEditor(RootViewModel& root, Mode mode, QWidget* parent = nullptr);
    // With another symbol table than the application's (the random icon and the picker use it).
    AssistantEditor(RootViewModel& root, Mode mode, const SymbolTable& symbols, QWidget* parent);

    [[nodiscard]] const Mode& mode() const { return m_mode; }
    // Fills the fields from the mode again: the assistant's values, or a random icon for a new one.
    void reload();
    // Writes the fields; on success emits saved() and closes, else shows why and stays open.
    bool save();
    [[nodiscard]] bool canSave() const;

    [[nodiscard]] SymbolField* symbolField() const { return m_icon; }
    [[nodiscard]] QLineEdit* titleField() const { return m_title; }
    [[nodiscard]] PromptEditor* promptEditor() const { return m_prompt; }
    [[nodiscard]] QPushButton* saveButton() const { return m_save; }
    [[nodiscard]] QPushButton* cancelButton() const { return m_cancel; }
    [[nodiscard]] QLabel* errorLabel() const { return m_error; }

Q_SIGNALS:
    // After a save the store accepted; the assistant picker selects it.
    void saved(Assistant* assistant);

private:
    void updateSaveButton();

    RootViewModel& m_root;
    Mode m_mode;
    SymbolField* m_icon;
    QLineEdit* m_title;
    PromptEditor* m_prompt;
    QLabel* m_error;
    QPushButton* m_cancel;
    QPushButton* m_save;
};
