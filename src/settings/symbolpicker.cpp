/*
 * Wraps the table's names in a list model, filters them through a case-insensitive proxy, and
 * shows them as an icon grid. Search text narrows the grid; clicking, activating or pressing
 * Return sends symbolChosen with the name. The dialog holds one picker, passes on the first choice
 * and accepts. SymbolField keeps the current name and opens at most one dialog at a time, since
 * its guarded pointer clears once the dialog deletes itself on close. The dialog's choice goes to
 * setSymbolName, which signals only a real change.
 */
#include "settings/symbolpicker.h"

#include "themes/symbols.h"

#include <QAbstractListModel>
#include <QDialogButtonBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QSortFilterProxyModel>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Filtering and choosing both read this role, so the search matches exactly the string that
// choosing emits.
constexpr int nameRole = Qt::UserRole;

// The table's names as a list of icons; the name itself is the tooltip and what the search reads.
class SymbolListModel final : public QAbstractListModel
{
public:
    SymbolListModel(QStringList names, QObject* parent) : QAbstractListModel(parent), m_names(std::move(names)) {}

    // The model is a flat list, so only the invisible root has rows.
    int rowCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : int(m_names.size()); }

    QVariant data(const QModelIndex& index, int role) const override
    {
        // Rows past the list's end give an empty value.
        if (!index.isValid() || index.row() >= m_names.size())
            return {};
        const QString& name = m_names.at(index.row());
        switch (role) {
        case Qt::DecorationRole:
            return symbolIcon(name);
        case Qt::AccessibleTextRole:
            return symbolSpokenName(name);
        case Qt::ToolTipRole:
        // Tooltip and name role fall through to the same name.
        case nameRole:
            return name;
        default:
            return {};
        }
    }

private:
    QStringList m_names;
};

} // namespace

SymbolPicker::SymbolPicker(const SymbolTable& table, QWidget* parent)
    : QWidget(parent), m_search(new QLineEdit(this)), m_grid(new QListView(this)),
      m_filter(new QSortFilterProxyModel(this))
{
    m_search->setPlaceholderText(tr("Search"));
    m_search->setClearButtonEnabled(true);
    m_search->setAccessibleName(tr("Search icons"));
    m_grid->setAccessibleName(tr("Icons"));

    // The source model is parented to the picker, so it lives as long as the grid that shows it.
    m_filter->setSourceModel(new SymbolListModel(table.names(), this));
    m_filter->setFilterRole(nameRole);
    // The text is matched as a plain substring without regard to case, so typing "ARROW" keeps
    // "arrow.triangle.2.circlepath".
    m_filter->setFilterCaseSensitivity(Qt::CaseInsensitive);

    m_grid->setModel(m_filter);
    m_grid->setViewMode(QListView::IconMode);
    m_grid->setMovement(QListView::Static);
    m_grid->setResizeMode(QListView::Adjust);
    m_grid->setWrapping(true);
    m_grid->setUniformItemSizes(true);
    m_grid->setIconSize(QSize(24, 24));
    // Uniform items on a fixed 44 by 40 grid keep every 24-pixel icon in its own cell and let the
    // view skip measuring each item.
    m_grid->setGridSize(QSize(44, 40));
    m_grid->setSelectionMode(QAbstractItemView::SingleSelection);
    m_grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_grid->setDragEnabled(false);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_search);
    layout->addWidget(m_grid, 1);

    connect(m_search, &QLineEdit::textChanged, m_filter, &QSortFilterProxyModel::setFilterFixedString);
    // An invalid index emits nothing, for example when Return is pressed while the filter leaves
    // no rows.
    auto choose = [this](const QModelIndex& index) {
        if (index.isValid())
            Q_EMIT symbolChosen(index.data(nameRole).toString());
    };
    connect(m_grid, &QListView::clicked, this, choose);
    // A double click can deliver clicked and then activated, so one choice may be emitted twice;
    // the dialog ignores the second one.
    connect(m_grid, &QListView::activated, this, choose);
    // Return in the search field takes the marked symbol, else the first one left.
    connect(m_search, &QLineEdit::returnPressed, this, [this, choose] {
        const QModelIndex current = m_grid->currentIndex();
        // The view's model is the proxy, so row 0 is the first name still shown.
        choose(current.isValid() ? current : m_filter->index(0, 0));
    });
}

// An unsorted proxy keeps source order, so the list follows the table.
QStringList SymbolPicker::shownNames() const
{
    QStringList names;
    for (int row = 0; row < m_filter->rowCount(); ++row)
        names << m_filter->index(row, 0).data(nameRole).toString();
    return names;
}

// Only visible rows are searched; a name filtered out or not in the table leaves the current index
// as it is.
void SymbolPicker::setCurrentName(const QString& name)
{
    for (int row = 0; row < m_filter->rowCount(); ++row) {
        const QModelIndex index = m_filter->index(row, 0);
        if (index.data(nameRole).toString() == name) {
            m_grid->setCurrentIndex(index);
            m_grid->scrollTo(index);
            return;
        }
    }
}

SymbolPickerDialog::SymbolPickerDialog(const SymbolTable& table, const QString& current, QWidget* parent)
    : QDialog(parent), m_picker(new SymbolPicker(table, this))
{
    setWindowTitle(tr("Symbols"));
    setWindowModality(Qt::WindowModal);
    // Deletion on close clears SymbolField's guarded pointer, which lets the next click open a new
    // picker.
    setAttribute(Qt::WA_DeleteOnClose);
    resize(420, 360);
    // This runs before any search text is typed, so every name is shown and can be found.
    m_picker->setCurrentName(current);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Cancel, this);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_picker, 1);
    layout->addWidget(buttons);

    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(m_picker, &SymbolPicker::symbolChosen, this, [this](const QString& name) {
        // After the first choice the dialog is accepted and hidden, so a repeated emission from
        // the same double click returns here.
        if (result() == QDialog::Accepted && !isVisible())
            return; // a double click chooses once
        Q_EMIT symbolChosen(name);
        accept();
    });
    // Typing filters at once without first clicking the field.
    m_picker->searchField()->setFocus();
}

SymbolField::SymbolField(QWidget* parent) : SymbolField(SymbolTable::shared(), parent)
{}

// The table is held by reference and must outlive the field.
SymbolField::SymbolField(const SymbolTable& table, QWidget* parent)
    : QWidget(parent), m_table(table), m_symbolButton(new QToolButton(this)), m_randomButton(new QToolButton(this))
{
    m_symbolButton->setAutoRaise(true);
    m_symbolButton->setFixedSize(44, 32);
    m_symbolButton->setIconSize(QSize(22, 22));
    m_symbolButton->setToolTip(tr("Choose an icon"));
    m_symbolButton->setAccessibleName(tr("Icon"));

    m_randomButton->setAutoRaise(true);
    m_randomButton->setIconSize(QSize(16, 16));
    m_randomButton->setToolTip(tr("Random icon"));
    m_randomButton->setAccessibleName(tr("Random icon"));
    paintRandomButton();
    m_symbolButton->setIcon(symbolIcon(m_name));

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_symbolButton);
    layout->addWidget(m_randomButton);
    layout->addStretch(1);

    connect(m_symbolButton, &QToolButton::clicked, this, &SymbolField::openPicker);
    connect(m_randomButton, &QToolButton::clicked, this, &SymbolField::randomize);
}

void SymbolField::setSymbolName(const QString& name)
{
    // Setting the same name again changes nothing and emits no signal.
    if (name == m_name)
        return;
    m_name = name;
    m_symbolButton->setIcon(symbolIcon(name));
    m_symbolButton->setToolTip(name.isEmpty() ? tr("Choose an icon") : name);
    Q_EMIT symbolNameChanged(name);
}

void SymbolField::paintRandomButton()
{
    // Secondary text colour, taken again whenever the appearance changes the palette.
    m_randomButton->setIcon(
        symbolIcon(QStringLiteral("arrow.triangle.2.circlepath"), palette().color(QPalette::PlaceholderText)));
}

void SymbolField::changeEvent(QEvent* event)
{
    // The new palette must be read first, so the button is repainted before the base class handles
    // the event.
    if (event->type() == QEvent::PaletteChange)
        paintRandomButton();
    QWidget::changeEvent(event);
}

void SymbolField::randomize()
{
    // This goes through setSymbolName, so drawing the current name again emits nothing.
    setSymbolName(m_table.randomName());
}

void SymbolField::openPicker()
{
    // While a picker is open, another click does nothing.
    if (m_dialog)
        return;
    m_dialog = new SymbolPickerDialog(m_table, m_name, this);
    connect(m_dialog, &SymbolPickerDialog::symbolChosen, this, &SymbolField::setSymbolName);
    // Opening returns at once; the choice arrives later through the connected signal.
    m_dialog->open();
}
