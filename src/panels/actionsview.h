#pragma once

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class QScrollArea;
class RootViewModel;
class RunPanelFlags;

namespace panels_detail {
class ActionsList;
}

// The keyboard-driven palette of a run panel: named actions above a search field. Typing
// filters them by fuzzy match, Up and Down move the highlight, Return runs the highlighted
// one, Escape clears the search or closes the palette. The palette never knows what an action
// does; the panel hands in the list.
class ActionsView : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(QString query READ query WRITE setQuery NOTIFY queryChanged)
    Q_PROPERTY(int focusedIndex READ focusedIndex WRITE setFocusedIndex NOTIFY focusedIndexChanged)
public:
    // One entry. The title is the row's identity and what the search matches.
    struct Action
    {
        QString iconName;
        QString title;
        std::optional<QString> shortcutHint; // a label only: the keys are bound by the panel
        bool onlyVisibleOnSearch = false;
        std::function<void()> action;
        // Asked each time the row is drawn or chosen; none means always enabled. A disabled
        // row is greyed out and choosing it does nothing.
        std::function<bool()> isEnabled = {};

        [[nodiscard]] bool enabled() const { return !isEnabled || isEnabled(); }
    };

    static constexpr int paletteWidth = 300;
    static constexpr int rowHeight = 25;
    static constexpr int maxListHeight = 200;

    explicit ActionsView(QWidget* parent = nullptr);
    ~ActionsView() override;

    void setActions(const QList<Action>& actions);
    [[nodiscard]] const QList<Action>& actions() const { return m_actions; }

    [[nodiscard]] QString query() const;
    void setQuery(const QString& query);
    // The highlighted row of filteredActions(); -1 after Down on an empty result.
    [[nodiscard]] int focusedIndex() const { return m_focusedIndex; }
    void setFocusedIndex(int index);

    // With a blank search: the entries that are not search-only, by title. Otherwise every
    // entry whose title matches, best match first. Computed afresh on every call.
    [[nodiscard]] QList<Action> filteredActions() const;
    // Runs the highlighted entry and asks to be dismissed; nothing when the highlight lies
    // outside the list or on a disabled entry.
    void performFocusedAction();

    // The keys of the palette.
    void handleEscape();
    void moveDown();
    void moveUp();

    // Height of the list area: 25 points a row plus 10, at most 200.
    [[nodiscard]] int listHeight() const;
    [[nodiscard]] bool showsNoResult() const;
    [[nodiscard]] QLineEdit* searchField() const { return m_search; }
    // An empty search, the first row highlighted and the keyboard focus in the search field.
    void startOver();

Q_SIGNALS:
    void dismissRequested();
    void queryChanged(const QString& query);
    void focusedIndexChanged(int index);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    [[nodiscard]] QList<qsizetype> filteredIndexes() const;
    void refresh();
    // Lists the rows for the current search with the row at `highlighted` highlighted.
    void showRows(int highlighted);
    void moveHighlight(int index);
    // The title of the highlighted row as listed; none when the highlight is off the list.
    [[nodiscard]] std::optional<QString> highlightedTitle() const;
    // Tells a screen reader which row is highlighted.
    void announceHighlight();

    QList<Action> m_actions;
    int m_focusedIndex = 0;
    QLineEdit* m_search = nullptr;
    QScrollArea* m_scroll = nullptr;
    panels_detail::ActionsList* m_list = nullptr;
    QLabel* m_noResult = nullptr;
};

// Lays the palette over a panel's content while the panel's dismissActionsPane flag is false:
// a transparent layer over the whole content whose click closes the palette (the controls
// beneath get none), and the palette, 300 points wide, 10 from the right edge and 40 from the
// bottom. The palette takes the colours of the appearance setting.
class ActionsViewModifier : public QWidget
{
    Q_OBJECT
public:
    ActionsViewModifier(QWidget* host, RootViewModel& root, RunPanelFlags& flags);

    void setActions(const QList<ActionsView::Action>& actions);
    [[nodiscard]] ActionsView* actionsView() const { return m_view; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    void follow(bool dismissed);
    void applyAppearance();
    void place();

    RootViewModel& m_root;
    RunPanelFlags& m_flags;
    QPointer<QWidget> m_host;
    ActionsView* m_view = nullptr;
};
