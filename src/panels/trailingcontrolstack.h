#pragma once

#include <QObject>

class CommandOffer;
class QLabel;
class QMenu;
class QStackedWidget;
class QToolButton;
class QWidget;

// The control at the end of the quick-command panel's prompt row: a spinner while a run waits
// with nothing to show, the command menu (or the offered command's title over its model), the
// submit button, the offered command's button, or the screenshot button.
class TrailingControlStack : public QObject
{
    Q_OBJECT
public:
    // The pages, in their order in the stack.
    enum class Page { spinner, commandMenu, submit, fuzzyCommand, screenshot };

    // What the page follows.
    struct State
    {
        bool thinking = false;
        // The panel shows a conversation (or an input) rather than its empty state.
        bool hasContent = false;
        bool hasInput = false;
        // The prompt is not empty.
        bool typed = false;
        bool offered = false;
        // The offered command's title is the prompt.
        bool offeredExactly = false;
    };
    [[nodiscard]] static Page choose(const State& state);

    // The stack is a child of `promptRow`; the command menu and this object are children of
    // `view`. The buttons do nothing until the view connects them.
    TrailingControlStack(QWidget* promptRow, QWidget* view);

    [[nodiscard]] QStackedWidget* stack() const { return m_stack; }
    [[nodiscard]] QMenu* commandMenu() const { return m_commandMenu; }
    [[nodiscard]] QToolButton* submitButton() const { return m_submitButton; }
    [[nodiscard]] QToolButton* fuzzyButton() const { return m_fuzzyButton; }
    [[nodiscard]] QToolButton* screenshotButton() const { return m_screenshotButton; }
    [[nodiscard]] QToolButton* clearOfferButton() const { return m_clearOffer; }

    // Shows `page`, labelled after the offered command.
    void show(Page page, const CommandOffer& offer, bool typed, bool thinking);

private:
    void buildCommandMenuRow(QWidget* view);
    void buildCommandMenuButton(QWidget* view);
    void buildOfferedModelLabel();
    void showCommandMenu(const CommandOffer& offer, bool typed, bool thinking);

    QStackedWidget* m_stack = nullptr;
    QWidget* m_spinner = nullptr;
    QWidget* m_menuRow = nullptr;
    QToolButton* m_menuButton = nullptr;
    QLabel* m_offerModel = nullptr;
    QToolButton* m_clearOffer = nullptr;
    QMenu* m_commandMenu = nullptr;
    QToolButton* m_submitButton = nullptr;
    QToolButton* m_fuzzyButton = nullptr;
    QToolButton* m_screenshotButton = nullptr;
};
