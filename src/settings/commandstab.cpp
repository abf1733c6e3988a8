/*
 * Shows the stored commands in three columns: a show check box, the icon, and the title with its
 * model. CommandListModel reads each row's Command from StoredListModel and answers per column and
 * role. TitleDelegate paints the title column as the title followed by a smaller model suffix,
 * which it reads through modelSuffixRole. CommandsTab refills the rows from
 * RootViewModel::commands on each commandsChanged. It redraws the title column when providers or
 * models change, because the suffix label depends on them. Deleting removes the commands through
 * the root, then clears the shortcut recorded under each deleted command's identifier.
 */
#include "settings/commandstab.h"

#include "app/modelreferences.h"
#include "app/rootviewmodel.h"
#include "settings/commandeditor.h"
#include "settings/settingslog.h"
#include "store/recordedshortcuts.h"
#include "themes/symbols.h"

#include <QApplication>
#include <QHeaderView>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QTableView>

namespace {

class CommandListModel final : public StoredListModel
{
public:
    CommandListModel(RootViewModel& root, QObject* parent)
        : StoredListModel({tr("Show"), tr("Icon"), tr("Title")}, parent), m_root(root)
    {
        // Column 0 carries the check box that the show handler set in CommandsTab acts on.
        setShowColumn(0);
    }

    // A flat table: child indexes have no columns.
    int columnCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : 3; }

    QVariant data(const QModelIndex& index, int role) const override
    {
        // A row whose object is not a Command yields an empty value for every role.
        const auto* command = qobject_cast<const Command*>(objectAt(index.row()));
        if (!command)
            return {};
        switch (index.column()) {
        case 0:
            if (role == Qt::CheckStateRole)
                return showState(command->show());
            if (role == Qt::AccessibleTextRole)
                return showName(command->title());
            break;
        case 1:
            // A command without an icon asks for the icon of an empty name.
            if (role == Qt::DecorationRole)
                return symbolIcon(command->icon().value_or(QString()));
            if (role == Qt::ToolTipRole || role == Qt::AccessibleTextRole)
                return command->icon().value_or(QString());
            break;
        case 2:
            if (role == Qt::DisplayRole)
                return command->title().value_or(QString());
            // The suffix comes separately for the delegate. Tooltip and accessible text get title
            // and suffix as one string.
            if (role == CommandsTab::modelSuffixRole)
                return suffix(*command);
            if (role == Qt::ToolTipRole || role == Qt::AccessibleTextRole)
                return command->title().value_or(QString()) + suffix(*command);
            break;
        default:
            break;
        }
        return {};
    }

    // The labels name the owning provider once several are enabled: redraw when that changes.
    void refreshLabels()
    {
        // With no rows, the last row would be -1 and the range invalid.
        if (rowCount() > 0)
            Q_EMIT dataChanged(index(0, 2), index(rowCount() - 1, 2));
    }

private:
    QString suffix(const Command& command) const
    {
        // A command with no model, or an empty one, gets no suffix. Otherwise the suffix is " /"
        // followed by the model's label.
        const QString model = command.model().value_or(QString());
        if (model.isEmpty())
            return {};
        return QStringLiteral(" /") + modelLabel(model, m_root);
    }

    RootViewModel& m_root;
};

// The title, then its model suffix smaller and in the secondary colour.
class TitleDelegate final : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const QString suffix = index.data(CommandsTab::modelSuffixRole).toString();
        // Without a suffix the standard painting is enough.
        if (suffix.isEmpty()) {
            QStyledItemDelegate::paint(painter, option, index);
            return;
        }
        QStyleOptionViewItem opt(option);
        initStyleOption(&opt, index);
        const QString title = opt.text;
        // The style draws background, selection and focus, but not the title; that is drawn below.
        opt.text.clear();
        const QWidget* widget = opt.widget;
        QStyle* style = widget ? widget->style() : QApplication::style();
        style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);

        // The text is inset by the focus frame margin plus one pixel on each side.
        const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
        QRect textRect =
            style->subElementRect(QStyle::SE_ItemViewItemText, &opt, widget).adjusted(margin, 0, -margin, 0);
        // The colour group follows the item's state: disabled first, else active, else inactive.
        const QPalette::ColorGroup group = !(opt.state & QStyle::State_Enabled) ? QPalette::Disabled
                                           : (opt.state & QStyle::State_Active) ? QPalette::Active
                                                                                : QPalette::Inactive;
        const bool selected = opt.state & QStyle::State_Selected;
        const QColor text = opt.palette.color(group, selected ? QPalette::HighlightedText : QPalette::Text);

        painter->save();
        painter->setClipRect(textRect);
        const QFontMetrics titleMetrics(opt.font);
        // The title is elided to the full width, so a long title takes the room and the suffix
        // gets what is left.
        const QString shownTitle = titleMetrics.elidedText(title, Qt::ElideRight, textRect.width());
        painter->setFont(opt.font);
        painter->setPen(text);
        painter->drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shownTitle);

        QFont footnote = opt.font;
        footnote.setPointSizeF(opt.font.pointSizeF() * 0.85);
        // The suffix starts where the drawn title ends. For a text rect at left 10 with width 200
        // (right 209) and a title 150 pixels wide, the rest starts at 160 and is 209 - 10 - 150 =
        // 49 wide.
        const QRect rest(textRect.left() + titleMetrics.horizontalAdvance(shownTitle), textRect.top(),
                         textRect.right() - textRect.left() - titleMetrics.horizontalAdvance(shownTitle),
                         textRect.height());
        // A title that fills the row leaves no suffix.
        if (rest.width() > 0) {
            painter->setFont(footnote);
            // On a selected row the suffix takes the highlighted text colour, so it stays readable
            // on the highlight.
            painter->setPen(selected ? text : opt.palette.color(group, QPalette::PlaceholderText));
            painter->drawText(rest, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                              QFontMetrics(footnote).elidedText(suffix, Qt::ElideRight, rest.width()));
        }
        painter->restore();
    }
};

} // namespace

CommandsTab::CommandsTab(RootViewModel& root, RecordedShortcuts& shortcuts, QWidget* parent)
    : ListTab(root, new CommandListModel(root, nullptr), parent), m_shortcuts(shortcuts)
{
    table()->setAccessibleName(tr("Commands"));
    table()->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Fixed);
    table()->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Fixed);
    table()->setColumnWidth(0, 40);
    table()->setColumnWidth(1, 30);
    table()->setIconSize(QSize(16, 16));
    table()->setItemDelegateForColumn(2, new TitleDelegate(table()));

    // Toggling a row's check box ends in setShow.
    listModel()->setShowHandler([this](StoredObject* object, bool show) {
        if (auto* command = qobject_cast<Command*>(object))
            setShow(command, show);
    });
    auto refresh = [this] {
        const QList<Command*> commands = m_root.commands();
        setObjects(QList<StoredObject*>(commands.cbegin(), commands.cend()));
    };
    connect(&m_root, &RootViewModel::commandsChanged, this, refresh);
    // listModel() is the CommandListModel handed to ListTab above, hence the static_cast.
    auto* model = static_cast<CommandListModel*>(listModel());
    connect(&m_root, &RootViewModel::aiProvidersChanged, model, &CommandListModel::refreshLabels);
    connect(&m_root, &RootViewModel::allModelsChanged, model, &CommandListModel::refreshLabels);
    // Fills the rows once now. Later fills follow commandsChanged.
    refresh();
}

Command* CommandsTab::commandAt(int row) const
{
    return qobject_cast<Command*>(listModel()->objectAt(row));
}

void CommandsTab::setShow(Command* command, bool show)
{
    // A command no longer in the root's list is left alone, but saveShowChange runs either way.
    if (command && m_root.commands().contains(command))
        command->setShow(show);
    saveShowChange();
}

QDialog* CommandsTab::makeEditor(StoredObject* object)
{
    if (!object)
        return new CommandEditor(m_root, m_shortcuts, CommandEditor::Mode::createNew(), this);
    auto* command = qobject_cast<Command*>(object);
    // Returns no editor for an object that is no longer among the commands.
    if (!command || !m_root.commands().contains(command))
        return nullptr; // deleted meanwhile
    return new CommandEditor(m_root, m_shortcuts, CommandEditor::Mode::edit(command), this);
}

std::optional<StoreError> CommandsTab::deleteObjects(const QList<StoredObject*>& objects)
{
    // The set drops duplicates. A command without an identifier text adds no shortcut name.
    QSet<const Command*> commands;
    QStringList names;
    for (StoredObject* object : objects) {
        if (const auto* command = qobject_cast<const Command*>(object)) {
            commands.insert(command);
            if (const std::optional<QString> name = uuidText(command->identifier()))
                names.append(*name);
        }
    }
    // If the store refuses, its error is returned and every shortcut is kept.
    if (std::optional<StoreError> error = m_root.deleteCommands(commands))
        return error;
    // A shortcut under the name of a command that is gone would run nothing.
    for (const QString& name : std::as_const(names)) {
        // A shortcut that cannot be removed is only logged: the deletion still counts as done.
        if (!m_shortcuts.setShortcut(name, std::nullopt))
            qCWarning(lcSettings) << "the shortcut of a deleted command could not be removed from the settings file";
    }
    return std::nullopt;
}

QString CommandsTab::deleteFailedText() const
{
    return tr("The commands could not be deleted.");
}
