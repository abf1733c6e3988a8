#pragma once

#include <QList>
#include <QMenu>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <functional>

class Command;

// The usage tips shown in the context menu and the tray menu. On Wayland the answer is never typed
// into another program and clicks in other programs are not seen: the tips of Alt, Shift and the
// Ctrl+Shift click are left out there.
QStringList contextMenuTips(bool onWayland);

// The tips as a numbered list, for a menu.
class ContextMenuHintView : public QWidget
{
    Q_OBJECT
public:
    explicit ContextMenuHintView(QWidget* parent = nullptr);
};

// A menu in which typing moves the highlight to the first item whose title starts with what was
// typed (whatever the case). The typed text grows with each key, loses its last character with
// Backspace and starts afresh after a pause in typing. The first choices (the commands) are matched
// before the other items; an item with a submenu never is: open, its submenu would take the keys
// that follow, and the arrow keys reach it.
class TypeAheadMenu : public QMenu
{
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds typingPause{1000};

    explicit TypeAheadMenu(QWidget* parent = nullptr);
    // Items matched before all others, in the menu's order.
    void setFirstChoices(const QList<QAction*>& actions);
    [[nodiscard]] QString typedText() const { return m_typed; }
    // Ends the typed text when it times out.
    [[nodiscard]] QTimer* typingPauseTimer() const { return m_typingPause; }

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    [[nodiscard]] QAction* firstMatch() const;
    void highlightTypedText();

    QString m_typed;
    QList<QPointer<QAction>> m_firstChoices;
    QTimer* m_typingPause = nullptr;
};

// What the context menu's items do.
struct ContextMenuActions
{
    std::function<void()> copy;
    std::function<void()> quickCommand;
    // The command may have been deleted since the menu was built.
    std::function<void(const QPointer<Command>&)> run;
};

// The context menu: "Copy", "Quick command", "Tips", a separator, then one item per command with
// its title and symbol. The actions are called in the thread of `receiver` and only while it lives.
TypeAheadMenu* buildContextMenu(const QList<Command*>& commands, const ContextMenuActions& actions, QObject* receiver,
                                QWidget* parent = nullptr);
