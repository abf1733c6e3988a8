#pragma once

#include "app/viewmodel.h"
#include "store/entities.h" // completes the types viewmodel.h holds by QPointer

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QWidget>

#include <optional>

class QGridLayout;
class QToolButton;
class QVBoxLayout;

// The standalone run window while its run has neither answer nor context: an invitation to
// drop text or an image on the window. It takes no drops itself; the window does.
class NoInputEmptyView : public QWidget
{
    Q_OBJECT
public:
    explicit NoInputEmptyView(QWidget* parent = nullptr);

    static QString text();     // "Drop text / image"
    static QString helpText(); // the tooltip
};

// One row of the quick-command panel's empty state: a key in an outlined box, then its title.
class ShortcutView : public QWidget
{
    Q_OBJECT
public:
    ShortcutView(const QString& shortcut, const QString& title, QWidget* parent = nullptr);

    [[nodiscard]] QString shortcut() const { return m_shortcut; }
    [[nodiscard]] QString title() const { return m_title; }

private:
    QString m_shortcut;
    QString m_title;
};

// The quick-command panel while it has no input: the panel's keyboard shortcuts in two
// columns and a "Send feedback" button. A click anywhere else starts an empty context.
class QuickCommandEmptyView : public QWidget
{
    Q_OBJECT
public:
    // What the empty state reads of a palette entry.
    struct ActionRow
    {
        QString title;
        std::optional<QString> shortcutHint;
        friend bool operator==(const ActionRow&, const ActionRow&) = default;
    };

    explicit QuickCommandEmptyView(QWidget* parent = nullptr);

    // The panel's palette entries; the rows follow them at once.
    void setActions(const QList<ActionRow>& actions);
    // Any entry type with `title` and `shortcutHint` (the palette's own entries).
    template <typename Action> void setActions(const QList<Action>& actions)
    {
        QList<ActionRow> rows;
        rows.reserve(actions.size());
        for (const Action& action : actions)
            rows.append({action.title, action.shortcutHint});
        setActions(rows);
    }

    // "Actions" (Ctrl + L) and "Pin window" (Ctrl + P), then every entry that has a shortcut hint.
    [[nodiscard]] static QList<ActionRow> shortcutActions(const QList<ActionRow>& actions);
    // The titles shown in each column: the first holds half the rows, rounded down.
    [[nodiscard]] QList<QStringList> columns() const;

    // The mail that "Send feedback" opens.
    [[nodiscard]] static QUrl feedbackUrl();
    [[nodiscard]] QToolButton* feedbackButton() const { return m_feedback; }

public Q_SLOTS:
    // Asks for an empty context (no identifier, empty text, no image).
    void startContext();
    void sendFeedback();

Q_SIGNALS:
    // The panel should take `context` as its input.
    void contextStarted(const ViewModel::Context& context);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void rebuildRows();

    QList<ActionRow> m_actions;
    QWidget* m_columns = nullptr;
    QList<QVBoxLayout*> m_columnLayouts;
    QToolButton* m_feedback = nullptr;
    bool m_pressed = false;
};
