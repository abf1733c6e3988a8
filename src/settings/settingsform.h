#pragma once

#include <QString>

class QCheckBox;
class QFormLayout;
class QLabel;
class QWidget;
class RootViewModel;

// Pieces the settings tabs share.
namespace SettingsForm {

// A checkbox bound both ways to a Boolean setting of the central state: checking writes (and so
// persists) the setting, a change made elsewhere shows at once.
QCheckBox* toggle(const QString& text, RootViewModel& root, bool (RootViewModel::*get)() const,
                  void (RootViewModel::*set)(bool), void (RootViewModel::*changed)(), QWidget* parent);

// A horizontal line across both columns with 10 pixels of space above and below.
void addDivider(QFormLayout* form, QWidget* parent);

// A message line in the form's trailing column, `width` wide, that says why some controls of the
// tab do not work here; hidden while it has no text (setNote()).
QLabel* addNote(QFormLayout* form, int width, QWidget* parent);
// Shows `text` in the note, wrapped; an empty text hides it with its row.
void setNote(QLabel* note, const QString& text);

// A two-column form in a tab: the default margins and 5 more pixels at the bottom.
QFormLayout* makeForm(QWidget* tab);

} // namespace SettingsForm
