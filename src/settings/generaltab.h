#pragma once

#include <QWidget>

class AppearancePicker;
class QCheckBox;
class QLabel;
class RecordedShortcuts;
class RootViewModel;
class ShortCutRow;

// The first tab of the settings window: hiding the taskbar entries ("Hide Dock Icon"), saving
// typed quick commands, the appearance, and the shortcut rows of the quick-command panel and the
// context menu. Every control writes its setting at once.
class GeneralTab : public QWidget
{
    Q_OBJECT
public:
    GeneralTab(RootViewModel& root, RecordedShortcuts& shortcuts, QWidget* parent = nullptr);

    [[nodiscard]] QCheckBox* hideDockIconToggle() const { return m_hideDockIcon; }
    [[nodiscard]] QCheckBox* autoSaveQuickCommandToggle() const { return m_autoSave; }
    [[nodiscard]] AppearancePicker* appearancePicker() const { return m_appearance; }
    [[nodiscard]] ShortCutRow* quickCommandRow() const { return m_quickCommand; }
    [[nodiscard]] ShortCutRow* contextMenuRow() const { return m_contextMenu; }

    // Whether the program sees the keyboard outside its own windows, as the shell found the
    // desktop session (true until told). Where it does not, the double-press menus show their
    // settings but take no choice, and the note under them says why.
    void setDesktopInputSeen(bool seen);
    [[nodiscard]] QLabel* desktopInputNote() const { return m_desktopInputNote; }

private:
    QCheckBox* m_hideDockIcon = nullptr;
    QCheckBox* m_autoSave = nullptr;
    AppearancePicker* m_appearance = nullptr;
    ShortCutRow* m_quickCommand = nullptr;
    ShortCutRow* m_contextMenu = nullptr;
    QLabel* m_desktopInputNote = nullptr;
};
