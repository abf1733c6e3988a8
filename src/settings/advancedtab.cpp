/*
 * Builds the advanced settings page as one form: a column of four switches, a divider, three
 * shortcut rows and a note below them. SettingsForm::toggle ties each checkbox to a RootViewModel
 * getter, setter and change signal, so the page keeps no copy of these settings.
 * setDesktopInputSeen later disables the switches and one-key triggers that depend on seeing input
 * outside the program's windows, and puts the reason in their tooltips and the note. The repeat
 * switch is left out of that, as is the dock icon setting, which is applied to every window
 * whenever it changes.
 */
#include "settings/advancedtab.h"

#include "app/rootviewmodel.h"
#include "settings/settingsform.h"
#include "settings/shortcutrow.h"
#include "store/recordedshortcuts.h"
#include "themes/focusablewindow.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QLabel>
#include <QVBoxLayout>

AdvancedTab::AdvancedTab(RootViewModel& root, RecordedShortcuts& shortcuts, QWidget* parent) : QWidget(parent)
{
    QFormLayout* form = SettingsForm::makeForm(this);

    // The switches share one row with an empty label, stacked in their own vertical layout, so
    // they sit under the field column with no caption beside each.
    auto* toggles = new QWidget(this);
    auto* togglesLayout = new QVBoxLayout(toggles);
    // Zero margins keep the stacked switches aligned with the fields of the rows below.
    togglesLayout->setContentsMargins(0, 0, 0, 0);
    m_repeating = SettingsForm::toggle(tr("Repeating Quick Command Shortcut to toggle Web Mode"), root,
                                       &RootViewModel::repeatingQuickCommandShortcutToOpenWebMode,
                                       &RootViewModel::setRepeatingQuickCommandShortcutToOpenWebMode,
                                       &RootViewModel::repeatingQuickCommandShortcutToOpenWebModeChanged, toggles);
    // Command is Ctrl here; the setting keeps its name.
    m_cmdShiftClick = SettingsForm::toggle(tr("Ctrl + Shift + Click to show Context Menu"), root,
                                           &RootViewModel::cmdShiftClickToShowContextMenu,
                                           &RootViewModel::setCmdShiftClickToShowContextMenu,
                                           &RootViewModel::cmdShiftClickToShowContextMenuChanged, toggles);
    m_rightEdge = SettingsForm::toggle(tr("Mouse on right screen edge to show Command Window"), root,
                                       &RootViewModel::mouseOnRightScreenEdgeToShowQuickCommand,
                                       &RootViewModel::setMouseOnRightScreenEdgeToShowQuickCommand,
                                       &RootViewModel::mouseOnRightScreenEdgeToShowQuickCommandChanged, toggles);
    m_leftEdge = SettingsForm::toggle(tr("Mouse on left screen edge to show Command Window"), root,
                                      &RootViewModel::mouseOnLeftScreenEdgeToShowQuickCommand,
                                      &RootViewModel::setMouseOnLeftScreenEdgeToShowQuickCommand,
                                      &RootViewModel::mouseOnLeftScreenEdgeToShowQuickCommandChanged, toggles);
    // The order of this list is the order on screen, top to bottom.
    for (QCheckBox* each : {m_repeating, m_cmdShiftClick, m_rightEdge, m_leftEdge})
        togglesLayout->addWidget(each);
    form->addRow(QString(), toggles);

    SettingsForm::addDivider(form, this);

    // Each shortcut row brings its own label, which becomes the form's caption for that row.
    m_webMode =
        ShortCutRow::forAction(root, shortcuts, RecordedShortcuts::webMode, ShortCutRow::openWebModeTrigger(), this);
    form->addRow(m_webMode->label(), m_webMode);
    m_takeScreenshot = ShortCutRow::forAction(root, shortcuts, RecordedShortcuts::takeScreenshot,
                                              ShortCutRow::takeScreenshotTrigger(), this);
    form->addRow(m_takeScreenshot->label(), m_takeScreenshot);
    m_copyText =
        ShortCutRow::forAction(root, shortcuts, RecordedShortcuts::selectToCopy, ShortCutRow::copyTextTrigger(), this);
    form->addRow(m_copyText->label(), m_copyText);
    // The copy-text row's hinted width is taken after the row is made and passed to addNote for
    // the note.
    m_desktopInputNote = SettingsForm::addNote(form, m_copyText->sizeHint().width(), this);

    // Runs only on a change of the setting; nothing here applies it when the page is built.
    connect(&root, &RootViewModel::shouldHideDockIconChanged, this,
            [&root] { TaskbarPresence::applyToAllWindows(root.shouldHideDockIcon()); });
}

void AdvancedTab::setDesktopInputSeen(bool seen)
{
    // Empty when input is seen, so a later call with true clears the tooltips and the note again.
    const QString why =
        seen ? QString()
             : tr("This desktop session gives programs no view of the keyboard and pointer outside their own "
                  "windows, so Ctrl + Shift + Click, the screen edges and double presses work only in an X11 session.");
    // m_repeating is left out: the quick repeat of the shortcut needs no view of input outside the
    // program.
    for (QCheckBox* each : {m_cmdShiftClick, m_rightEdge, m_leftEdge}) {
        each->setEnabled(seen);
        each->setToolTip(why);
    }
    // Only the one-key trigger of each row gets the flag and the reason; the rest of the row is
    // left as it is.
    for (ShortCutRow* row : {m_webMode, m_takeScreenshot, m_copyText})
        row->setOneKeyTriggerAvailable(seen, why);
    SettingsForm::setNote(m_desktopInputNote, why);
}
