#pragma once

#include <QWidget>

class QCheckBox;
class QLabel;
class RecordedShortcuts;
class RootViewModel;
class ShortCutRow;

// The last tab of the settings window: the extra triggers the shell watches (a quick repeat of
// the quick-command shortcut, Ctrl+Shift+click, the pointer at a screen edge) and the shortcut
// rows of web mode, screenshot as context and copying a screenshot's text.
class AdvancedTab : public QWidget
{
    Q_OBJECT
public:
    AdvancedTab(RootViewModel& root, RecordedShortcuts& shortcuts, QWidget* parent = nullptr);

    [[nodiscard]] QCheckBox* repeatingQuickCommandToggle() const { return m_repeating; }
    [[nodiscard]] QCheckBox* cmdShiftClickToggle() const { return m_cmdShiftClick; }
    [[nodiscard]] QCheckBox* rightEdgeToggle() const { return m_rightEdge; }
    [[nodiscard]] QCheckBox* leftEdgeToggle() const { return m_leftEdge; }
    [[nodiscard]] ShortCutRow* webModeRow() const { return m_webMode; }
    [[nodiscard]] ShortCutRow* takeScreenshotRow() const { return m_takeScreenshot; }
    [[nodiscard]] ShortCutRow* copyTextRow() const { return m_copyText; }

    // Whether the program sees the keyboard and pointer outside its own windows, as the shell
    // found the desktop session (true until told). Where it does not, the Ctrl+Shift click and
    // screen-edge switches and the double-press menus show their settings but take no change, and
    // the note under them says why. The quick repeat of the shortcut needs no such view.
    void setDesktopInputSeen(bool seen);
    [[nodiscard]] QLabel* desktopInputNote() const { return m_desktopInputNote; }

private:
    QCheckBox* m_repeating = nullptr;
    QCheckBox* m_cmdShiftClick = nullptr;
    QCheckBox* m_rightEdge = nullptr;
    QCheckBox* m_leftEdge = nullptr;
    ShortCutRow* m_webMode = nullptr;
    ShortCutRow* m_takeScreenshot = nullptr;
    ShortCutRow* m_copyText = nullptr;
    QLabel* m_desktopInputNote = nullptr;
};
