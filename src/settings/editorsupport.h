#pragma once

#include <QString>

class QLabel;
class QMessageBox;
class QPushButton;
class QWidget;
struct StoreError;

// True when `text` holds nothing but white space and line breaks.
[[nodiscard]] bool isBlank(const QString& text);

// The line of an editor that says why its last save failed; hidden until then.
QLabel* makeEditorErrorLabel(QWidget* parent);
void showEditorError(QLabel* label, const QString& what, const StoreError& error);

// "Cancel" and "Save" at the trailing end of an editor, neither taking Return: the prompt
// fields need it for new lines.
struct EditorButtons
{
    QPushButton* cancel;
    QPushButton* save;
};
EditorButtons makeEditorButtons(QWidget* parent);

// An alert titled "Error" with one "Dismiss" button, window-modal over `parent`'s window, for a
// change the store refused outside an editor (a checkbox, a delete).
QMessageBox* openStoreErrorAlert(QWidget* parent, const QString& what, const StoreError& error);
