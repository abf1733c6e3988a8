#pragma once

#include "store/settingstypes.h"

#include <QFrame>
#include <QIcon>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <optional>

class QComboBox;
class QLabel;
class QToolButton;
class RecordedShortcuts;
class RootViewModel;
class ShortcutRecorder;

// One settings row for a global action: a recorded shortcut, or a double press of one modifier
// key (a one-key trigger), or both. The label (name and an info button whose popover holds the
// description) goes into the form's leading column, the row itself into its trailing column:
//
//     form->addRow(row->label(), row);
class ShortCutRow : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(bool descriptionShown READ isDescriptionShown NOTIFY descriptionShownChanged)

public:
    // One of the one-key-trigger settings of the central state.
    struct TriggerSetting
    {
        std::optional<OneKeyTrigger> (RootViewModel::*get)() const;
        void (RootViewModel::*set)(std::optional<OneKeyTrigger>);
        void (RootViewModel::*changed)();
    };
    static TriggerSetting quickCommandTrigger();
    static TriggerSetting contextMenuTrigger();
    static TriggerSetting openWebModeTrigger();
    static TriggerSetting takeScreenshotTrigger();
    static TriggerSetting copyTextTrigger();

    ShortCutRow(RootViewModel& root, RecordedShortcuts& shortcuts, const QString& shortcutName, TriggerSetting trigger,
                const QString& name, const QString& description, QWidget* parent = nullptr);
    // The row of a named action (namedActions()), with its label and explanation.
    static ShortCutRow* forAction(RootViewModel& root, RecordedShortcuts& shortcuts, const QString& actionName,
                                  TriggerSetting trigger, QWidget* parent);

    [[nodiscard]] QString shortcutName() const { return m_shortcutName; }
    [[nodiscard]] QString name() const { return m_name; }
    [[nodiscard]] QString description() const { return m_description; }
    // The leading-column part: the name and the info button.
    [[nodiscard]] QWidget* label() const { return m_label; }
    [[nodiscard]] ShortcutRecorder* recorder() const { return m_recorder; }
    [[nodiscard]] QComboBox* triggerMenu() const { return m_triggerMenu; }

    [[nodiscard]] std::optional<OneKeyTrigger> oneKeyTrigger() const;
    // Writes the trigger setting (persisted at once by the central state).
    void setOneKeyTrigger(std::optional<OneKeyTrigger> trigger);
    // Where the desktop session cannot tell a double press (nothing outside our own windows
    // reaches the program), the menu shows its setting but takes no choice; `reason` says why to
    // whoever points at it. The stored trigger stays for the sessions that can.
    void setOneKeyTriggerAvailable(bool available, const QString& reason = {});
    [[nodiscard]] bool isOneKeyTriggerAvailable() const;

    // The menu's words for a trigger: "Left Ctrl / Double press", "Right Alt / Double press"...
    static QString triggerText(OneKeyTrigger trigger);
    // The name of the trigger's key cap: "keycap.ctrl", "keycap.alt" or "keycap.super".
    static QString triggerSymbol(OneKeyTrigger trigger);
    // The key cap drawn beside the entry: the key's name on a cap, as Linux desktops show keys.
    static QIcon triggerIcon(OneKeyTrigger trigger);
    // The entry for no trigger.
    static QString noTriggerText() { return QStringLiteral("---"); }

    [[nodiscard]] bool isDescriptionShown() const;
    void showDescription();
    [[nodiscard]] QFrame* descriptionPopover() const { return m_popover; }

Q_SIGNALS:
    void descriptionShownChanged(bool shown);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refreshTrigger();

    RootViewModel& m_root;
    TriggerSetting m_trigger;
    QString m_shortcutName;
    QString m_name;
    QString m_description;
    QPointer<QWidget> m_label;
    QToolButton* m_infoButton = nullptr;
    ShortcutRecorder* m_recorder = nullptr;
    QComboBox* m_triggerMenu = nullptr;
    QLabel* m_orLabel = nullptr;
    QPointer<QFrame> m_popover;
};
