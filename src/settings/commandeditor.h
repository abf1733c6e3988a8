#pragma once

#include "editorsupport.h"
#include "store/entities.h"
#include "themes/focusablewindow.h"

#include <QDialog>
#include <QPointer>
#include <QString>
#include <QUuid>

#include <optional>

class PromptEditor;
class QCheckBox;
class QComboBox;
class QFormLayout;
class QLabel;
class QLayout;
class QLineEdit;
class QPushButton;
class QSlider;
class RecordedShortcuts;
class RootViewModel;
class ShortcutRecorder;
class SymbolField;
class SymbolTable;

// Creates a command or edits one: icon, title, prompt template, model, creativity, whether its
// answer is pasted inline, and its own global shortcut. Nothing but the shortcut is written
// before "Save": the shortcut is recorded into RecordedShortcuts at once under the command's
// identifier (for a new command, the identifier it receives on "Save"); "Cancel" on a new
// command removes it again. A save the store refuses is shown in the editor, which stays open
// with what was typed. Open it with open() over a parent, or show() it as a window of its own;
// it comes to the front when shown.
class CommandEditor : public QDialog, public FocusableWindow
{
    Q_OBJECT
public:
    using Mode = EditorMode<Command>;

    CommandEditor(RootViewModel& root, RecordedShortcuts& shortcuts, Mode mode, QWidget* parent = nullptr);
    // With another symbol table than the application's (the random icon and the picker use it).
    CommandEditor(RootViewModel& root, RecordedShortcuts& shortcuts, Mode mode, const SymbolTable& symbols,
                  QWidget* parent);
    ~CommandEditor() override;

    [[nodiscard]] const Mode& mode() const { return m_mode; }
    // The shortcut name: the edited command's identifier, or the one a new command receives.
    [[nodiscard]] QString identifier() const;
    // The model the command gets on "Save": none follows the default model at run time.
    [[nodiscard]] std::optional<QString> model() const { return m_model; }
    [[nodiscard]] double creativity() const { return m_creativity; }

    // Fills the fields from the mode again: the command's values, or a random icon for a new one.
    void reload();
    // Writes the fields; on success emits saved() and closes, else shows why and stays open.
    bool save();
    [[nodiscard]] bool canSave() const;

    [[nodiscard]] SymbolField* symbolField() const { return m_icon; }
    [[nodiscard]] QLineEdit* titleField() const { return m_title; }
    [[nodiscard]] PromptEditor* promptEditor() const { return m_prompt; }
    [[nodiscard]] QComboBox* modelPicker() const { return m_modelPicker; }
    [[nodiscard]] QCheckBox* automaticToggle() const { return m_automatic; }
    [[nodiscard]] QSlider* creativitySlider() const { return m_creativitySlider; }
    [[nodiscard]] QLabel* creativityLabel() const { return m_creativityLabel; }
    [[nodiscard]] QCheckBox* pasteInlineToggle() const { return m_pasteInline; }
    // None for an edited command without an identifier: there is no name to record under.
    [[nodiscard]] ShortcutRecorder* shortcutRecorder() const { return m_recorder; }
    [[nodiscard]] QPushButton* saveButton() const { return m_save; }
    [[nodiscard]] QPushButton* cancelButton() const { return m_cancel; }
    [[nodiscard]] QLabel* errorLabel() const { return m_error; }

    QWidget* focusableView() override { return this; }

Q_SIGNALS:
    void saved(Command* command);

public Q_SLOTS:
    void done(int result) override;

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // The constructor's parts.
    QFormLayout* buildForm();
    QWidget* buildCommandField();
    QLayout* buildModelRow();
    void setUpCreativity();
    QLayout* buildShortcutRow();
    QLayout* buildButtons();
    void wireSignals();

    void forgetUnsavedShortcut();
    void paintSecondary();
    void automaticChanged(bool automatic);
    void fillModelPicker();
    void showCreativity();
    void updateSaveButton();

    RootViewModel& m_root;
    RecordedShortcuts& m_shortcuts;
    Mode m_mode;
    const QUuid m_newIdentifier;
    QPointer<Command> m_created; // a new command once the store took it
    std::optional<QString> m_model;
    double m_creativity;
    bool m_loading = false;

    SymbolField* m_icon;
    QLineEdit* m_title;
    PromptEditor* m_prompt;
    QComboBox* m_modelPicker;
    QCheckBox* m_automatic;
    QSlider* m_creativitySlider;
    QLabel* m_creativityLabel;
    QCheckBox* m_pasteInline;
    ShortcutRecorder* m_recorder = nullptr;
    QLabel* m_error;
    QPushButton* m_cancel;
    QPushButton* m_save;
};
