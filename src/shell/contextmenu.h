#pragma once

#include <QElapsedTimer>
#include <QMenu>
#include <QStringList>
#include <QWidget>

// The usage tips shown in the context menu and the tray menu.
QStringList contextMenuTips();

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
