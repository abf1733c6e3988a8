#pragma once

#include <QString>

class QCheckBox;
class QFormLayout;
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

// A two-column form in a tab: the default margins and 5 more pixels at the bottom.
QFormLayout* makeForm(QWidget* tab);

} // namespace SettingsForm
