/*
 * Builds the assistant dialog and carries the typed icon, title and prompt into the store. Each
 * field's change signal reruns canSave(), so Save is enabled only while all three are non-blank.
 * save() creates the assistant with a fresh identifier in new mode, or writes to the edited one,
 * then saves the store. A store error shows in m_error and keeps the dialog open; success emits
 * saved() and then accepts.
 */
#include "settings/assistanteditor.h"

#include "app/rootviewmodel.h"
#include "settings/editorsupport.h"
#include "settings/prompteditor.h"
#include "settings/settingslog.h"
#include "settings/symbolpicker.h"
#include "themes/symbols.h"

#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

// Delegates with the application's shared symbol table.
AssistantEditor::AssistantEditor(RootViewModel& root, Mode mode, QWidget* parent)
    : AssistantEditor(root, std::move(mode), SymbolTable::shared(), parent)
{}

AssistantEditor::AssistantEditor(RootViewModel& root, Mode mode, const SymbolTable& symbols, QWidget* parent)
    : QDialog(parent), m_root(root), m_mode(std::move(mode)), m_icon(new SymbolField(symbols, this)),
      m_title(new QLineEdit(this)), m_prompt(new PromptEditor(this)), m_error(makeEditorErrorLabel(this))
{
    setWindowTitle(m_mode.isNew() ? tr("New Assistant") : tr("Edit Assistant"));
    // A fixed size: the dialog cannot be resized.
    setFixedSize(500, 400);

    m_title->setPlaceholderText(tr("Title"));

    auto* form = new QFormLayout;
    form->addRow(tr("Icon"), m_icon);
    form->addRow(tr("Title"), m_title);
    form->addRow(tr("Prompt"), m_prompt);
    // The label belongs to the outline around the text field: the field carries the name.
    m_prompt->textEdit()->setAccessibleName(tr("Prompt"));
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);

    const EditorButtons buttons = makeEditorButtons(this);
    m_cancel = buttons.cancel;
    m_save = buttons.save;

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form, 1);
    layout->addWidget(m_error);
    layout->addSpacing(6);
    layout->addLayout(buttons.row);

    connect(m_icon, &SymbolField::symbolNameChanged, this, &AssistantEditor::updateSaveButton);
    connect(m_title, &QLineEdit::textChanged, this, &AssistantEditor::updateSaveButton);
    connect(m_prompt, &PromptEditor::textChanged, this, &AssistantEditor::updateSaveButton);
    connect(m_save, &QPushButton::clicked, this, &AssistantEditor::save);

    // The fields are loaded once, when the editor is made: a window that shows again (after
    // the symbol picker closed, say) keeps what was typed.
    reload();
    // Set last, after reload, so the title field has focus when the dialog opens.
    m_title->setFocus();
}

void AssistantEditor::reload()
{
    // A new assistant gets a random icon; title and prompt stay empty.
    if (m_mode.isNew()) {
        m_icon->randomize();
    } else if (const Assistant* assistant = m_mode.object()) {
        m_icon->setSymbolName(assistant->icon().value_or(QString()));
        m_title->setText(assistant->title().value_or(QString()));
        // A missing icon or title becomes empty text, while a missing prompt leaves the editor's
        // text untouched.
        if (const std::optional<QString> prompt = assistant->prompt())
            m_prompt->setText(*prompt);
    }
    // Hiding the error and recomputing Save lets reload() run again after edits.
    m_error->hide();
    updateSaveButton();
}

bool AssistantEditor::canSave() const
{
    // All three are needed; any blank field keeps Save disabled.
    return !isBlank(m_icon->symbolName()) && !isBlank(m_title->text()) && !isBlank(m_prompt->text());
}

void AssistantEditor::updateSaveButton()
{
    m_save->setEnabled(canSave());
}

bool AssistantEditor::save()
{
    // Guards a direct call to save() that bypasses the disabled button.
    if (!canSave())
        return false;
    DataController& store = m_root.dataController();
    Assistant* assistant = m_mode.object();
    if (m_mode.isNew()) {
        assistant = store.createAssistant();
        // A fresh UUID is given only when the assistant is created here; an edited one keeps its
        // identifier.
        assistant->setIdentifier(QUuid::createUuid());
    } else if (!assistant) {
        // An assistant deleted while its editor was open is not created again; the dialog stays
        // open.
        showEditorError(m_error, tr("This assistant is no longer stored."), StoreError{});
        return false;
    }
    // Stored as typed: the trimming above only decides whether there is anything to store.
    assistant->setIcon(m_icon->symbolName());
    assistant->setTitle(m_title->text());
    assistant->setPrompt(m_prompt->text());
    if (const std::optional<StoreError> error = store.save()) {
        qCWarning(lcSettings) << "an assistant could not be saved";
        showEditorError(m_error, tr("The assistant could not be saved:"), *error);
        return false;
    }
    m_error->hide();
    // Emitted before accept(), so listeners receive the assistant while the dialog is still open.
    Q_EMIT saved(assistant);
    accept();
    return true;
}
