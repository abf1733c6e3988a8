#include "settings/providerstab.h"

#include "app/modelreferences.h"
#include "app/providerdescriptors.h"
#include "app/rootviewmodel.h"
#include "settings/builtinprovidereditors.h"
#include "settings/edgefade.h"
#include "settings/providereditor.h"
#include "settings/providerlookup.h"
#include "settings/settingslog.h"
#include "store/entities.h"
#include "themes/appearance.h"
#include "themes/namedimages.h"
#include "themes/symbols.h"

#include <QAbstractTableModel>
#include <QCheckBox>
#include <QDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QTableView>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>

// The models of the enabled providers, one row per model reference.
class ModelsTableModel : public QAbstractTableModel
{
public:
    enum Column { show, kind, model, provider, columns };

    explicit ModelsTableModel(RootViewModel& root, QObject* parent) : QAbstractTableModel(parent), m_root(root)
    {
        m_references = root.allModels();
    }

    [[nodiscard]] QString reference(int row) const { return m_references.value(row); }
    [[nodiscard]] const QStringList& references() const { return m_references; }

    void reload()
    {
        beginResetModel();
        m_references = m_root.allModels();
        endResetModel();
    }
    void hiddenChanged()
    {
        if (!m_references.isEmpty())
            Q_EMIT dataChanged(index(0, show), index(rowCount() - 1, show), {Qt::CheckStateRole});
    }

    [[nodiscard]] int rowCount(const QModelIndex& parent = {}) const override
    {
        return parent.isValid() ? 0 : static_cast<int>(m_references.size());
    }
    [[nodiscard]] int columnCount(const QModelIndex& parent = {}) const override
    {
        return parent.isValid() ? 0 : Column::columns;
    }

    [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override
    {
        if (!index.isValid() || index.row() >= rowCount())
            return {};
        const QString& ref = m_references.at(index.row());
        switch (index.column()) {
        case show:
            if (role == Qt::CheckStateRole)
                return m_root.hiddenModels().contains(ref) ? Qt::Unchecked : Qt::Checked;
            if (role == Qt::AccessibleTextRole)
                return tr("Show %1").arg(modelDisplayName(ref, m_root));
            break;
        case kind:
            if (role == Qt::DecorationRole)
                return symbolIcon(ProvidersTab::kindSymbol(ref));
            if (role == Qt::ToolTipRole || role == Qt::AccessibleTextRole)
                return isVisionModel(ref) ? ProvidersTab::tr("Takes images") : ProvidersTab::tr("Text");
            break;
        case model:
            if (role == Qt::DisplayRole)
                return modelDisplayName(ref, m_root);
            break;
        case provider:
            if (role == Qt::DisplayRole) {
                const std::shared_ptr<AIProvider> owner = owningProvider(ref, m_root);
                return owner ? owner->name() : QStringLiteral("-");
            }
            break;
        default:
            break;
        }
        return {};
    }

    bool setData(const QModelIndex& index, const QVariant& value, int role) override
    {
        if (!index.isValid() || index.column() != show || role != Qt::CheckStateRole)
            return false;
        setModelHidden(value.toInt() == Qt::Unchecked, m_references.at(index.row()), m_root);
        return true;
    }

    [[nodiscard]] Qt::ItemFlags flags(const QModelIndex& index) const override
    {
        Qt::ItemFlags flags = QAbstractTableModel::flags(index);
        if (index.column() == show)
            flags |= Qt::ItemIsUserCheckable;
        return flags;
    }

    [[nodiscard]] QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
            return {};
        switch (section) {
        case show:
            return ProvidersTab::tr("Show");
        case kind:
            return ProvidersTab::tr("Kind");
        case model:
            return ProvidersTab::tr("Model");
        case provider:
            return ProvidersTab::tr("Provider");
        default:
            return {};
        }
    }

private:
    RootViewModel& m_root;
    QStringList m_references;
};

namespace {

constexpr int stripMaximumWidth = 350;
constexpr int providerIconSize = 32;

// A table with a thin line inside its bounds, in the secondary colour at 0.3 opacity.
class OutlinedTableView : public QTableView
{
public:
    explicit OutlinedTableView(QWidget* parent) : QTableView(parent)
    {
        // Tab moves on to the next control; the arrow keys move within the table.
        setTabKeyNavigation(false);
    }

protected:
    void paintEvent(QPaintEvent* event) override
    {
        QTableView::paintEvent(event);
        QPainter painter(viewport());
        QColor line = palette().color(QPalette::PlaceholderText);
        line.setAlphaF(0.3F);
        painter.setPen(QPen(line, 1));
        painter.drawRect(viewport()->rect().adjusted(0, 0, -1, -1));
    }
};

} // namespace

QString ProvidersTab::kindSymbol(const QString& reference)
{
    return isVisionModel(reference) ? QStringLiteral("photo") : QStringLiteral("text.alignleft");
}

ProvidersTab::ProvidersTab(RootViewModel& root, bool showAddButton, QWidget* parent)
    : QWidget(parent), m_root(root), m_showAddButton(showAddButton)
{
    setMinimumSize(400, 300);
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(15);

    auto* stripRow = new QHBoxLayout;
    stripRow->addStretch();
    // Where the cells do not all fit, arrows at either end say that the strip goes on and page
    // it by one cell, as a tab bar's do; each shows only while there is more on its side.
    const auto makePager = [this](const QString& name, const QString& symbol, int direction) {
        auto* pager = new QToolButton(this);
        pager->setObjectName(name);
        pager->setAutoRaise(true);
        pager->setFocusPolicy(Qt::NoFocus);
        pager->setIcon(symbolIcon(symbol));
        pager->setToolTip(direction < 0 ? tr("Earlier providers") : tr("More providers"));
        pager->setAccessibleName(pager->toolTip());
        connect(pager, &QToolButton::clicked, this, [this, direction] {
            QScrollBar* bar = m_strip->horizontalScrollBar();
            bar->setValue(bar->value() + direction * m_cellStep);
        });
        return pager;
    };
    m_earlierPager = makePager(QStringLiteral("earlierProviders"), QStringLiteral("chevron.left"), -1);
    stripRow->addWidget(m_earlierPager, 0, Qt::AlignVCenter);
    m_strip = new QScrollArea(this);
    m_strip->setObjectName(QStringLiteral("providerStrip"));
    m_strip->setFrameShape(QFrame::NoFrame);
    m_strip->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_strip->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_strip->setWidgetResizable(true);
    m_strip->setMaximumWidth(stripMaximumWidth);
    m_strip->viewport()->setAutoFillBackground(false);
    m_strip->viewport()->installEventFilter(this);
    // Its cells take the focus, the strip itself none (it scrolls to the focused cell).
    m_strip->setFocusPolicy(Qt::NoFocus);
    m_strip->setAccessibleName(tr("Providers"));
    m_cells = new QWidget(m_strip);
    m_cells->setAutoFillBackground(false);
    m_cellsLayout = new QHBoxLayout(m_cells);
    m_cellsLayout->setContentsMargins(10, 0, 10, 0);
    m_strip->setWidget(m_cells);
    addLeadingGradient(m_strip);
    addTrailingGradient(m_strip);
    stripRow->addWidget(m_strip, 0, Qt::AlignVCenter);
    m_morePager = makePager(QStringLiteral("moreProviders"), QStringLiteral("chevron.right"), 1);
    stripRow->addWidget(m_morePager, 0, Qt::AlignVCenter);
    connect(m_strip->horizontalScrollBar(), &QScrollBar::valueChanged, this, &ProvidersTab::updatePagers);
    connect(m_strip->horizontalScrollBar(), &QScrollBar::rangeChanged, this, &ProvidersTab::updatePagers);

    m_addButton = new QToolButton(this);
    m_addButton->setObjectName(QStringLiteral("addProvider"));
    m_addButton->setIcon(symbolIcon(QStringLiteral("plus.circle")));
    m_addButton->setAutoRaise(true);
    m_addButton->setToolTip(tr("Add an OpenAI compatible provider"));
    m_addButton->setAccessibleName(tr("Add Provider"));
    m_addButton->setVisible(showAddButton);
    connect(m_addButton, &QToolButton::clicked, this, &ProvidersTab::addProvider);
    auto* addBox = new QVBoxLayout;
    addBox->setContentsMargins(0, 0, 0, 25);
    addBox->addWidget(m_addButton);
    stripRow->addLayout(addBox);
    stripRow->addStretch();
    layout->addLayout(stripRow);

    m_table = new OutlinedTableView(this);
    m_table->setObjectName(QStringLiteral("modelsTable"));
    m_table->setAccessibleName(tr("Models"));
    m_model = new ModelsTableModel(root, this);
    m_table->setModel(m_model);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->verticalHeader()->hide();
    m_table->setShowGrid(false);
    m_table->setWordWrap(false);
    QHeaderView* header = m_table->horizontalHeader();
    header->setSectionResizeMode(ModelsTableModel::model, QHeaderView::Stretch);
    header->setSectionResizeMode(ModelsTableModel::show, QHeaderView::Fixed);
    header->setSectionResizeMode(ModelsTableModel::kind, QHeaderView::Fixed);
    header->setSectionResizeMode(ModelsTableModel::provider, QHeaderView::Fixed);
    header->resizeSection(ModelsTableModel::show, 40);
    header->resizeSection(ModelsTableModel::kind, 40);
    header->resizeSection(ModelsTableModel::provider, 100);
    m_table->installEventFilter(this);
    m_table->viewport()->installEventFilter(this);
    layout->addWidget(m_table, 1);

    connect(&m_root, &RootViewModel::aiProvidersChanged, this, [this] {
        rebuildStrip();
        const QSet<QString> selected = selectedModels();
        m_model->reload(); // owner names may have changed
        selectModels(selected);
        fitModelColumn();
    });
    connect(&m_root, &RootViewModel::allModelsChanged, this, [this] {
        const QSet<QString> selected = selectedModels();
        m_model->reload();
        selectModels(selected);
        fitModelColumn();
    });
    connect(&m_root, &RootViewModel::hiddenModelsChanged, this, [this] { m_model->hiddenChanged(); });
    rebuildStrip();
}

QStringList ProvidersTab::stripOrder() const
{
    QStringList order;
    for (int i = 0; i < m_cellsLayout->count(); ++i) {
        if (QWidget* widget = m_cellsLayout->itemAt(i)->widget())
            order.append(widget->objectName());
    }
    return order;
}

QWidget* ProvidersTab::cell(const QString& providerId) const
{
    for (int i = 0; i < m_cellsLayout->count(); ++i) {
        QWidget* widget = m_cellsLayout->itemAt(i)->widget();
        if (widget && widget->objectName() == providerId)
            return widget;
    }
    return nullptr;
}

void ProvidersTab::rebuildStrip()
{
    // The control that had the focus is given it again in the new cell of the same provider, so
    // that toggling a check box from the keyboard leaves the focus where the user left it.
    // The window's focus is looked at, not only the application's: a sheet may be in front.
    QString focusedProvider;
    QString focusedControl;
    QWidget* focused = window()->focusWidget();
    for (QWidget* widget = focused; widget && widget != m_cells; widget = widget->parentWidget()) {
        if (widget->parentWidget() == m_cells) {
            focusedProvider = widget->objectName();
            focusedControl = focused->objectName();
            // Cleared first: hiding a cell that holds the focus would pass it along the strip and
            // scroll the strip with it.
            focused->clearFocus();
        }
    }
    while (QLayoutItem* item = m_cellsLayout->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            // Out of sight at once: deleted later, it would otherwise be drawn under the new cells.
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
    QList<std::shared_ptr<AIProvider>> ordered;
    const QList<std::shared_ptr<AIProvider>> providers = m_root.aiProviders();
    for (bool enabled : {true, false}) {
        for (const std::shared_ptr<AIProvider>& provider : providers) {
            if (provider->isEnabled() == enabled && !provider->id().isEmpty())
                ordered.append(provider);
        }
    }
    for (const std::shared_ptr<AIProvider>& provider : ordered) {
        const QString id = provider->id();
        auto* cell = new QWidget(m_cells);
        cell->setObjectName(id);
        auto* column = new QVBoxLayout(cell);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(2);

        auto* edit = new QToolButton(cell);
        edit->setObjectName(QStringLiteral("edit"));
        edit->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        edit->setIconSize(QSize(providerIconSize, providerIconSize));
        edit->setIcon(namedImage(provider->icon()).value_or(QIcon()));
        edit->setText(provider->name());
        edit->setToolTip(tr("Edit %1").arg(provider->name()));
        QFont footnote = edit->font();
        footnote.setPointSizeF(footnote.pointSizeF() * 0.85);
        edit->setFont(footnote);
        // The name in a secondary colour of the button's own text, mixed on its face so that it
        // keeps 4.5:1 there; taken from the cell's palette, so it follows an appearance switch.
        followPalette(edit, [edit, cell] {
            const QPalette around = cell->palette();
            const QColor text = around.color(QPalette::ButtonText);
            const QColor face = around.color(QPalette::Button);
            const auto mix = [](int from, int to) { return from + (to - from) / 5; };
            QPalette own = edit->palette();
            own.setColor(QPalette::ButtonText, QColor(mix(text.red(), face.red()), mix(text.green(), face.green()),
                                                      mix(text.blue(), face.blue())));
            edit->setPalette(own);
        });
        edit->setContentsMargins(5, 5, 5, 5);
        connect(edit, &QToolButton::clicked, this, [this, id] { editProvider(id); });
        column->addWidget(edit, 0, Qt::AlignHCenter);

        auto* enabled = new QCheckBox(cell);
        enabled->setObjectName(QStringLiteral("enabled"));
        enabled->setChecked(provider->isEnabled());
        enabled->setAccessibleName(tr("%1 enabled").arg(provider->name()));
        enabled->setContentsMargins(5, 0, 0, 0);
        connect(enabled, &QCheckBox::toggled, this, [this, id](bool on) { setProviderEnabled(id, on); });
        column->addWidget(enabled, 0, Qt::AlignHCenter);

        m_cellsLayout->addWidget(cell);
        // A child made while its parent is on screen stays hidden until shown, and a layout leaves
        // hidden widgets out of its size: shown here, the cells count in the height set below.
        cell->show();
    }
    // One width for every cell, the widest name's, so that the strip reads as a row of equals;
    // the strip shows whole cells only, at most as many as its widest allows.
    int widest = 0;
    const int count = m_cellsLayout->count();
    for (int i = 0; i < count; ++i)
        widest = std::max(widest, m_cellsLayout->itemAt(i)->widget()->sizeHint().width());
    for (int i = 0; i < count; ++i)
        m_cellsLayout->itemAt(i)->widget()->setFixedWidth(widest);
    const QMargins margins = m_cellsLayout->contentsMargins();
    const int spacing = std::max(0, m_cellsLayout->spacing());
    m_cellStep = widest + spacing;
    const int all = margins.left() + margins.right() + count * m_cellStep - spacing;
    // Where not every cell fits, the arrows take their room from the strip's.
    const int arrows = all > stripMaximumWidth ? 2 * (m_morePager->sizeHint().width() + spacing) : 0;
    const int room = stripMaximumWidth - arrows - margins.left() - margins.right() + spacing;
    const int shown = std::clamp(m_cellStep > 0 ? room / m_cellStep : 0, 1, std::max(1, count));
    m_strip->setMaximumWidth(margins.left() + margins.right() + shown * m_cellStep - spacing);
    // As high as a cell, however little room the sheet leaves: a cell is never cut across.
    int tallest = 0;
    for (int i = 0; i < count; ++i)
        tallest = std::max(tallest, m_cellsLayout->itemAt(i)->widget()->sizeHint().height());
    m_strip->setFixedHeight(margins.top() + tallest + margins.bottom());
    // Cells made now would come last in the window's tab chain: Tab follows the screen instead,
    // the strip from left to right, then the add button and the table.
    QWidget* previous = m_strip;
    for (int i = 0; i < m_cellsLayout->count(); ++i) {
        QWidget* cell = m_cellsLayout->itemAt(i)->widget();
        for (auto* control : {cell->findChild<QWidget*>(QStringLiteral("edit")),
                              cell->findChild<QWidget*>(QStringLiteral("enabled"))}) {
            QWidget::setTabOrder(previous, control);
            previous = control;
        }
    }
    QWidget::setTabOrder(previous, m_addButton);
    QWidget::setTabOrder(m_addButton, m_table);
    updatePagers();
    if (QWidget* again = focusedProvider.isEmpty() ? nullptr : cell(focusedProvider)) {
        if (auto* control = again->findChild<QWidget*>(focusedControl)) {
            control->setFocus(Qt::OtherFocusReason);
            // Once the new cells have their places: the cell may have moved to the other group.
            QTimer::singleShot(0, this, [this, cellOf = QPointer<QWidget>(again)] {
                if (cellOf)
                    scrollToCell(m_cellsLayout->indexOf(cellOf));
            });
        }
    }
}

void ProvidersTab::scrollToCell(int index)
{
    if (index < 0 || m_cellStep <= 0)
        return;
    // By whole cells, as the arrows page, so that no cell is left cut at either end.
    const QMargins margins = m_cellsLayout->contentsMargins();
    const int spacing = std::max(0, m_cellsLayout->spacing());
    const int room = m_strip->viewport()->width() - margins.left() - margins.right() + spacing;
    const int shown = std::max(1, room / m_cellStep);
    QScrollBar* bar = m_strip->horizontalScrollBar();
    const int first = (bar->value() + m_cellStep - 1) / m_cellStep;
    if (index < first)
        bar->setValue(index * m_cellStep);
    else if (index >= first + shown)
        bar->setValue((index - shown + 1) * m_cellStep);
}

void ProvidersTab::updatePagers()
{
    const QScrollBar* bar = m_strip->horizontalScrollBar();
    const bool scrolls = bar->maximum() > 0;
    m_earlierPager->setVisible(scrolls);
    m_morePager->setVisible(scrolls);
    m_earlierPager->setEnabled(bar->value() > bar->minimum());
    m_morePager->setEnabled(bar->value() < bar->maximum());
}

void ProvidersTab::fitModelColumn()
{
    // The model column takes the room the fixed columns leave; where a name needs more (a narrow
    // sheet, a long custom name) it takes the name's width and the table scrolls sideways, so
    // that no name is cut.
    QHeaderView* header = m_table->horizontalHeader();
    int fixed = 0;
    for (int column = 0; column < ModelsTableModel::columns; ++column) {
        if (column != ModelsTableModel::model)
            fixed += header->sectionSize(column);
    }
    const int room = m_table->viewport()->width() - fixed;
    // A name and the margins a cell keeps on either side of its text.
    const int margin = m_table->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, m_table) + 1;
    int needed = header->sectionSizeHint(ModelsTableModel::model);
    for (int row = 0; row < m_model->rowCount(); ++row) {
        const QString name = m_model->index(row, ModelsTableModel::model).data().toString();
        needed = std::max(needed, m_table->fontMetrics().horizontalAdvance(name) + 2 * margin);
    }
    if (needed > room) {
        header->setSectionResizeMode(ModelsTableModel::model, QHeaderView::Fixed);
        header->resizeSection(ModelsTableModel::model, needed);
    } else {
        header->setSectionResizeMode(ModelsTableModel::model, QHeaderView::Stretch);
    }
}

void ProvidersTab::setProviderEnabled(const QString& providerId, bool enabled)
{
    const std::shared_ptr<AIProvider> provider = findProvider(m_root, providerId);
    if (!provider || provider->isEnabled() == enabled)
        return;
    provider->setEnabled(enabled);
    if (dynamic_cast<CustomAIProvider*>(provider.get())) {
        // A refused save puts back what the file holds, and the strip follows it.
        if (const std::optional<StoreError> failure = m_root.dataController().save()) {
            qCWarning(lcSettings) << "enabling a provider could not be saved to the store";
            showError(tr("The provider could not be saved: %1").arg(failure->text));
        }
    } else if (const std::optional<QString> failure = m_root.defaultsStore().userDefaults().lastWriteError()) {
        showError(tr("The setting could not be saved: %1").arg(*failure));
    }
    provider->save();
}

ProviderEditor* ProvidersTab::makeEditor(RootViewModel& root, const QString& providerId, QWidget* parent)
{
    if (!findProvider(root, providerId))
        return nullptr;
    if (providerId == BuiltInProviderIds::openAI)
        return new OpenAIProviderEditor(root, parent);
    if (providerId == BuiltInProviderIds::ollama)
        return new OllamaProviderEditor(root, parent);
    if (providerId == BuiltInProviderIds::groq)
        return new GroqProviderEditor(root, parent);
    return new ProviderEditor(root, ProviderEditor::Mode::edit(providerId), &ProviderHints::genericKey,
                              &ProviderHints::unknownModels, parent);
}

void ProvidersTab::editProvider(const QString& providerId)
{
    ProviderEditor* providerEditor = makeEditor(m_root, providerId, nullptr);
    if (!providerEditor) {
        qCInfo(lcSettings) << "no provider to edit under the chosen id";
        return;
    }
    m_providerToEdit = providerId;
    const std::shared_ptr<AIProvider> provider = findProvider(m_root, providerId);
    openSheet(providerEditor, provider ? provider->name() : QString());
}

void ProvidersTab::addProvider()
{
    m_addingProvider = true;
    openSheet(new ProviderEditor(m_root, ProviderEditor::Mode::newProvider(), {}, {}, nullptr), tr("New Provider"));
}

ProviderEditor* ProvidersTab::editor() const
{
    return m_sheet ? m_sheet->findChild<ProviderEditor*>() : nullptr;
}

void ProvidersTab::openSheet(ProviderEditor* providerEditor, const QString& title)
{
    if (m_sheet)
        m_sheet->close();
    auto* dialog = new QDialog(this);
    dialog->setObjectName(QStringLiteral("providerSheet"));
    dialog->setWindowTitle(title);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    auto* layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(0, 0, 0, 0);
    providerEditor->setParent(dialog);
    layout->addWidget(providerEditor);
    connect(providerEditor, &ProviderEditor::dismissRequested, dialog, &QDialog::accept);
    connect(dialog, &QDialog::finished, this, [this, dialog] {
        if (m_sheet == dialog) {
            m_providerToEdit.reset();
            m_addingProvider = false;
        }
    });
    m_sheet = dialog;
    // Tall enough for the wrapped hints at the sheet's width: a size from the size hints alone
    // gives a two-line hint the height of one.
    dialog->adjustSize();
    dialog->setMinimumHeight(dialog->height());
    dialog->open();
}

QSet<QString> ProvidersTab::selectedModels() const
{
    QSet<QString> selected;
    for (const QModelIndex& index : m_table->selectionModel()->selectedRows())
        selected.insert(m_model->reference(index.row()));
    return selected;
}

void ProvidersTab::selectModels(const QSet<QString>& references)
{
    QItemSelection selection;
    for (int row = 0; row < m_model->rowCount(); ++row) {
        if (references.contains(m_model->reference(row)))
            selection.select(m_model->index(row, 0), m_model->index(row, ModelsTableModel::columns - 1));
    }
    m_table->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
}

void ProvidersTab::toggleHiddenForSelection()
{
    // In table order, so the hidden list grows the way the user sees the rows.
    QList<int> rows;
    for (const QModelIndex& index : m_table->selectionModel()->selectedRows())
        rows.append(index.row());
    std::sort(rows.begin(), rows.end());
    QStringList references;
    for (int row : rows)
        references.append(m_model->reference(row));
    references.removeDuplicates();
    for (const QString& reference : std::as_const(references))
        setModelHidden(!m_root.hiddenModels().contains(reference), reference, m_root);
}

void ProvidersTab::showError(const QString& text)
{
    if (m_message)
        m_message->close();
    auto* alert = new QMessageBox(QMessageBox::Warning, tr("Error"), text, QMessageBox::NoButton, this);
    alert->setTextFormat(Qt::PlainText);
    alert->addButton(tr("Dismiss"), QMessageBox::RejectRole);
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->setWindowModality(Qt::WindowModal);
    m_message = alert;
    alert->open();
}

bool ProvidersTab::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_table && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Space && key->modifiers() == Qt::NoModifier) {
            toggleHiddenForSelection();
            return true;
        }
    }
    if (m_table && watched == m_table->viewport() && event->type() == QEvent::Resize)
        fitModelColumn();
    if (watched == m_strip->viewport() && event->type() == QEvent::Wheel) {
        // The strip only scrolls sideways: a plain wheel turn moves it too.
        const auto* wheel = static_cast<QWheelEvent*>(event);
        const QPoint delta = wheel->angleDelta();
        const int steps = delta.x() != 0 ? delta.x() : delta.y();
        QScrollBar* bar = m_strip->horizontalScrollBar();
        bar->setValue(bar->value() - steps / 2);
        return true;
    }
    return QWidget::eventFilter(watched, event);
}
