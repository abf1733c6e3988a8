/*
 * Builds the general settings form from SettingsForm helpers. The form runs top to bottom as a
 * column of two toggles, a divider, the appearance picker, a divider, the two shortcut rows, and a
 * note under them. Each toggle is bound to a getter, a setter and a change signal of
 * RootViewModel, so the setting and the box follow each other. setDesktopInputSeen can be called
 * at any time after construction; it updates both shortcut rows and the note together.
 */
#include "settings/generaltab.h"

#include "app/rootviewmodel.h"
#include "settings/appearancepicker.h"
#include "settings/settingsform.h"
#include "settings/shortcutrow.h"
#include "store/recordedshortcuts.h"
#include "themes/focusablewindow.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QLabel>
#include <QVBoxLayout>

GeneralTab::GeneralTab(RootViewModel& root, RecordedShortcuts& shortcuts, QWidget* parent) : QWidget(parent)
{
    QFormLayout* form = SettingsForm::makeForm(this);

    auto* toggles = new QWidget(this);
    auto* togglesLayout = new QVBoxLayout(toggles);
    // Zero margins keep the toggles lined up with the form's field column.
    togglesLayout->setContentsMargins(0, 0, 0, 0);
    m_hideDockIcon =
        SettingsForm::toggle(tr("Hide Dock Icon"), root, &RootViewModel::shouldHideDockIcon,
                             &RootViewModel::setShouldHideDockIcon, &RootViewModel::shouldHideDockIconChanged, toggles);
    m_hideDockIcon->setToolTip(tr("Keeps Quorvelin's windows out of the taskbar."));
    m_autoSave = SettingsForm::toggle(tr("Auto save Quick Commands"), root, &RootViewModel::autoSaveQuickCommand,
                                      &RootViewModel::setAutoSaveQuickCommand,
                                      &RootViewModel::autoSaveQuickCommandChanged, toggles);
    togglesLayout->addWidget(m_hideDockIcon);
    togglesLayout->addWidget(m_autoSave);
    // An empty label puts the column of boxes in the field column, with nothing in the label
    // column.
    form->addRow(QString(), toggles);

    SettingsForm::addDivider(form, this);

    auto* appearanceLabel = new QLabel(tr("Appearance"), this);
    // The 15-pixel right margin spaces the label away from the picker.
    appearanceLabel->setContentsMargins(0, 0, 15, 0);
    m_appearance = new AppearancePicker(root, this);
    form->addRow(appearanceLabel, m_appearance);

    SettingsForm::addDivider(form, this);

    m_quickCommand = ShortCutRow::forAction(root, shortcuts, RecordedShortcuts::quickCommand,
                                            ShortCutRow::quickCommandTrigger(), this);
    form->addRow(m_quickCommand->label(), m_quickCommand);
    m_contextMenu =
        ShortCutRow::forAction(root, shortcuts, RecordedShortcuts::selectToAI, ShortCutRow::contextMenuTrigger(), this);
    form->addRow(m_contextMenu->label(), m_contextMenu);
    // The note is sized to the context-menu row's hinted width so that it wraps under that row.
    m_desktopInputNote = SettingsForm::addNote(form, m_contextMenu->sizeHint().width(), this);

    // The taskbar follows the toggle at once, with this window still open.
    connect(&root, &RootViewModel::shouldHideDockIconChanged, this,
            [&root] { TaskbarPresence::applyToAllWindows(root.shouldHideDockIcon()); });
}

void GeneralTab::setDesktopInputSeen(bool seen)
{
    // When the keyboard is seen the reason is empty; otherwise both rows and the note receive the
    // same explanation.
    const QString why = seen ? QString()
                             : tr("This desktop session gives programs no view of the keyboard outside their own "
                                  "windows, so double presses work only in an X11 session.");
    for (ShortCutRow* row : {m_quickCommand, m_contextMenu})
        row->setOneKeyTriggerAvailable(seen, why);
    SettingsForm::setNote(m_desktopInputNote, why);
}
