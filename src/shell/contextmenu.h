#pragma once

#include <QElapsedTimer>
#include <QList>
#include <QMenu>
#include <QPointer>
#include <QStringList>
#include <QWidget>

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

// A menu in which typing the first letters of an item's title moves to that item.
class TypeAheadMenu : public QMenu
{
    Q_OBJECT
public:
    static constexpr int typingPauseMs = 1000;

    explicit TypeAheadMenu(QWidget* parent = nullptr);
    [[nodiscard]] QString typedText() const { return m_typed; }

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    QString m_typed;
    QElapsedTimer m_sinceLastKey;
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
