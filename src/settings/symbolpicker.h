#pragma once

#include <QDialog>
#include <QPointer>
#include <QString>
#include <QWidget>

class QLineEdit;
class QListView;
class QSortFilterProxyModel;
class QToolButton;
class SymbolTable;

// A searchable grid of every symbol the symbol table knows, each drawn in the text colour.
// Typing narrows the grid to the names that contain the typed text; clicking a symbol (or
// Return on it) chooses it.
class SymbolPicker : public QWidget
{
    Q_OBJECT
public:
    explicit SymbolPicker(const SymbolTable& table, QWidget* parent = nullptr);

    [[nodiscard]] QLineEdit* searchField() const { return m_search; }
    [[nodiscard]] QListView* grid() const { return m_grid; }
    // The names the grid shows now, in table order.
    [[nodiscard]] QStringList shownNames() const;
    // Marks `name` as the current symbol (and scrolls to it) when the grid shows it.
    void setCurrentName(const QString& name);

Q_SIGNALS:
    void symbolChosen(const QString& name);

private:
    QLineEdit* m_search;
    QListView* m_grid;
    QSortFilterProxyModel* m_filter;
};

// The picker in a window-modal dialog over its parent's window; it closes once a symbol is chosen.
class SymbolPickerDialog : public QDialog
{
    Q_OBJECT
public:
    SymbolPickerDialog(const SymbolTable& table, const QString& current, QWidget* parent);

    [[nodiscard]] SymbolPicker* picker() const { return m_picker; }

Q_SIGNALS:
    void symbolChosen(const QString& name);

private:
    SymbolPicker* m_picker;
};

// The "Icon" row of the command and assistant editors: the current symbol as a button that
// opens the picker, and a button that draws a random symbol from the table.
class SymbolField : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(QString symbolName READ symbolName WRITE setSymbolName NOTIFY symbolNameChanged)
public:
    explicit SymbolField(QWidget* parent = nullptr);
    SymbolField(const SymbolTable& table, QWidget* parent);

    [[nodiscard]] QString symbolName() const { return m_name; }
    void setSymbolName(const QString& name);
    // Replaces the symbol by one drawn at random from the table (empty when the table is).
    void randomize();
    // Opens the picker over this field's window; it is the open picker until it closes.
    void openPicker();
    [[nodiscard]] SymbolPickerDialog* openPickerDialog() const { return m_dialog; }

    [[nodiscard]] QToolButton* symbolButton() const { return m_symbolButton; }
    [[nodiscard]] QToolButton* randomButton() const { return m_randomButton; }

Q_SIGNALS:
    void symbolNameChanged(const QString& name);

protected:
    void changeEvent(QEvent* event) override;

private:
    void paintRandomButton();

    const SymbolTable& m_table;
    QString m_name;
    QToolButton* m_symbolButton;
    QToolButton* m_randomButton;
    QPointer<SymbolPickerDialog> m_dialog;
};
