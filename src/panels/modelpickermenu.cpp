/*
 * A tool button whose drop-down lists the root view model's visible models and whose text, icon,
 * tooltip and accessible name follow this panel's current model. The menu is cleared and rebuilt
 * each time it is about to show, with the current model's row checked. Window-wide shortcuts pick
 * a model by position (Ctrl+1 to Ctrl+9) or step through the list (Ctrl+Up, Ctrl+Down). Picking by
 * row or digit goes through select(), which sets both the run's model and the root's selected
 * model, while stepping sets only the run's model. The label is refreshed whenever the model, the
 * model lists or the providers change.
 */
#include "panels/modelpickermenu.h"

#include "app/modelreferences.h"
#include "app/rootviewmodel.h"
#include "app/viewmodel.h"
#include "panels/panelstyle.h"
#include "themes/displaytext.h"
#include "themes/symbols.h"

#include <QMenu>
#include <QShortcut>

ModelPickerMenu::ModelPickerMenu(RootViewModel& rootViewModel, ViewModel& viewModel, QWidget* parent)
    : QToolButton(parent), m_root(rootViewModel), m_viewModel(viewModel)
{
    setObjectName(QStringLiteral("modelPicker"));
    setAutoRaise(true);
    setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    // InstantPopup makes a click open the menu at once; the button has no separate action of its
    // own.
    setPopupMode(QToolButton::InstantPopup);
    // With NoFocus, clicking the button leaves the keyboard focus where it was.
    setFocusPolicy(Qt::NoFocus);
    setFont(PanelStyle::footnote(font()));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);

    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("modelPickerMenu"));
    setMenu(menu);
    connect(menu, &QMenu::aboutToShow, this, &ModelPickerMenu::rebuildMenu);

    // The keys work while the menu is closed, anywhere in the panel's window.
    for (int digit = 1; digit <= 9; ++digit) {
        // Qt's digit key codes are consecutive, so Key_0 + digit is the key for 1 to 9; digit 1
        // selects position 0.
        auto* shortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key(Qt::Key_0 + digit)), this);
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, [this, digit] { selectPosition(digit - 1); });
    }
    auto* previous = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Up), this);
    previous->setObjectName(QStringLiteral("Previous model"));
    previous->setContext(Qt::WindowShortcut);
    connect(previous, &QShortcut::activated, this, &ModelPickerMenu::selectPreviousModel);
    auto* next = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Down), this);
    next->setObjectName(QStringLiteral("Next model"));
    next->setContext(Qt::WindowShortcut);
    connect(next, &QShortcut::activated, this, &ModelPickerMenu::selectNextModel);

    connect(&m_viewModel, &ViewModel::modelChanged, this, &ModelPickerMenu::refreshLabel);
    connect(&m_root, &RootViewModel::allModelsChanged, this, &ModelPickerMenu::refreshLabel);
    connect(&m_root, &RootViewModel::hiddenModelsChanged, this, &ModelPickerMenu::refreshLabel);
    // The label names the owner once two providers are enabled.
    connect(&m_root, &RootViewModel::aiProvidersChanged, this, &ModelPickerMenu::refreshLabel);
    refreshLabel();
}

QStringList ModelPickerMenu::models() const
{
    return m_root.visibleModels();
}

QString ModelPickerMenu::displayText(const QString& reference, const RootViewModel& root)
{
    return modelLabel(reference, root).toUpper();
}

QString ModelPickerMenu::symbolName(const QString& reference)
{
    return isVisionModel(reference) ? QStringLiteral("photo") : QStringLiteral("text.alignleft");
}

void ModelPickerMenu::select(const QString& reference)
{
    m_viewModel.setModel(reference);
    m_root.setSelectedModel(reference);
}

void ModelPickerMenu::selectPosition(int position)
{
    // The list is read afresh, so a digit past its end does nothing: with five models, Ctrl+9 asks
    // for position 8 and is ignored.
    const QStringList list = models();
    if (position >= 0 && position < list.size())
        select(list.at(position));
}

void ModelPickerMenu::selectPreviousModel()
{
    const QStringList list = models();
    if (list.isEmpty())
        return;
    // indexOf gives -1 for a model that is not listed, so `at <= 0` sends both the first entry and
    // an unlisted model to the first: with [a, b, c], a stays a, x goes to a, and c goes to b.
    const qsizetype at = list.indexOf(m_viewModel.model());
    m_viewModel.setModel(at <= 0 ? list.first() : list.at(at - 1));
}

void ModelPickerMenu::selectNextModel()
{
    const QStringList list = models();
    if (list.isEmpty())
        return;
    const qsizetype at = list.indexOf(m_viewModel.model());
    // This mirrors the step up: -1 or the last index yields the last entry, so with [a, b, c], c
    // stays c, x goes to c, and a goes to b.
    m_viewModel.setModel(at < 0 || at == list.size() - 1 ? list.last() : list.at(at + 1));
}

void ModelPickerMenu::refreshLabel()
{
    // The current model shows even when it is not listed (hidden, or its provider disabled).
    const QString reference = m_viewModel.model();
    // The tooltip and the accessible name use the label as it is; only the button text goes
    // through plainMenuText.
    const QString label = displayText(reference, m_root);
    setText(plainMenuText(label));
    setIcon(symbolIcon(symbolName(reference)));
    setToolTip(label);
    setAccessibleName(tr("Model: %1").arg(label));
}

void ModelPickerMenu::rebuildMenu()
{
    QMenu* list = menu();
    // QMenu::clear deletes the rows the menu owns, and with them the connections made for them on
    // the last build.
    list->clear();
    const QStringList references = models();
    for (qsizetype i = 0; i < references.size(); ++i) {
        const QString reference = references.at(i);
        QAction* row =
            list->addAction(symbolIcon(symbolName(reference)), plainMenuText(displayText(reference, m_root)));
        row->setData(reference);
        row->setCheckable(true);
        row->setChecked(reference == m_viewModel.model());
        // Row i gets Ctrl+(i+1), the same key that the window shortcut maps to selectPosition(i).
        if (i < 9) {
            // Shown in the row and taken while the menu is open; the window's own shortcuts
            // above serve while it is closed, so the two never compete.
            row->setShortcut(QKeySequence(Qt::CTRL | Qt::Key(Qt::Key_1 + int(i))));
            row->setShortcutContext(Qt::WidgetShortcut);
        }
        // The reference is captured by value, so a row selects the model it was built for even if
        // the list changes before the click.
        connect(row, &QAction::triggered, this, [this, reference] { select(reference); });
    }
}
