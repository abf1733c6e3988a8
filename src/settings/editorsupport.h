#pragma once

#include <QPointer>
#include <QString>

class QDialog;
class QHBoxLayout;
class QLabel;
class QMessageBox;
class QPushButton;
class QWidget;
struct StoreError;

// What an editor works on: an existing object, or a new one it makes on "Save". The object is
// watched: once the store deletes it, object() gives none, though the editor is still not new.
template <class T> class EditorMode
{
public:
    static EditorMode edit(T* object) { return EditorMode(object); }
    static EditorMode createNew() { return EditorMode(nullptr); }
    [[nodiscard]] bool isNew() const { return m_isNew; }
    [[nodiscard]] T* object() const { return m_object; }

private:
    explicit EditorMode(T* object) : m_object(object), m_isNew(object == nullptr) {}
    QPointer<T> m_object;
    bool m_isNew;
};

// True when `text` holds nothing but white space and line breaks.
[[nodiscard]] bool isBlank(const QString& text);

// The line of an editor that says why its last save failed; hidden until then.
QLabel* makeEditorErrorLabel(QWidget* parent);
void showEditorError(QLabel* label, const QString& what, const StoreError& error);

// "Cancel" and "Save" at the trailing end of an editor's row, neither taking Return: the prompt
// fields need it for new lines. "Cancel" rejects the dialog; what "Save" does is the editor's. The
// row is for the editor to add to its layout.
struct EditorButtons
{
    QPushButton* cancel;
    QPushButton* save;
    QHBoxLayout* row;
};
EditorButtons makeEditorButtons(QDialog* dialog);

// An alert titled "Error" with one "Dismiss" button, window-modal over `parent`'s window, for a
// change the store refused outside an editor (a checkbox, a delete).
QMessageBox* openStoreErrorAlert(QWidget* parent, const QString& what, const StoreError& error);
