/*
 * A tool button that chooses the view model's assistant through a popup menu rebuilt on each
 * opening: an add entry, a Default entry that clears the choice, and one entry per assistant of
 * the root view model. Its label (symbol, colour, title, tooltip, accessible name) is redone when
 * the chosen assistant or the assistant list changes, when followPalette calls back, and when the
 * chosen assistant's stored data changes. Adding goes out as addNewAssistantRequested with
 * editorPresented set; the caller reports back through assistantCreated and editorClosed.
 */
#include "panels/assistantpickermenu.h"

#include "app/rootviewmodel.h"
#include "app/viewmodel.h"
#include "panels/panelstyle.h"
#include "store/entities.h"
#include "themes/appearance.h"
#include "themes/displaytext.h"
#include "themes/symbols.h"

#include <QGuiApplication>
#include <QMenu>

AssistantPickerMenu::AssistantPickerMenu(RootViewModel& rootViewModel, ViewModel& viewModel, QWidget* parent)
    : QToolButton(parent), m_root(rootViewModel), m_viewModel(viewModel)
{
    setObjectName(QStringLiteral("assistantPicker"));
    setAutoRaise(true);
    setPopupMode(QToolButton::InstantPopup);
    setFocusPolicy(Qt::NoFocus);
    setFont(PanelStyle::footnote(font()));

    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("assistantPickerMenu"));
    setMenu(menu);
    // Rebuilding on aboutToShow keeps the entries in step with the assistant list without tracking
    // its changes while the menu is closed.
    connect(menu, &QMenu::aboutToShow, this, &AssistantPickerMenu::rebuildMenu);

    connect(&m_viewModel, &ViewModel::assistantChanged, this, &AssistantPickerMenu::refreshLabel);
    connect(&m_root, &RootViewModel::assistantsChanged, this, &AssistantPickerMenu::refreshLabel);
    followPalette(this, [this] { refreshLabel(); });
}

QString AssistantPickerMenu::addSymbol()
{
    return QStringLiteral("person.fill.badge.plus");
}

QString AssistantPickerMenu::defaultSymbol()
{
    return QStringLiteral("brain.head.profile.fill");
}

QString AssistantPickerMenu::unnamedSymbol()
{
    return QStringLiteral("person.fill.questionmark");
}

QList<QAction*> AssistantPickerMenu::entries()
{
    // Rebuilt first so the entries match the current list even if the menu was never opened; the
    // returned actions belong to the menu and may be deleted by the next rebuild.
    rebuildMenu();
    return menu()->actions();
}

void AssistantPickerMenu::presentEditorToCreateNew()
{
    setEditorPresented(true);
    Q_EMIT addNewAssistantRequested();
}

void AssistantPickerMenu::assistantCreated(Assistant* assistant)
{
    // A null assistant leaves the current choice as it was.
    if (assistant)
        m_viewModel.setAssistant(assistant);
}

void AssistantPickerMenu::editorClosed()
{
    setEditorPresented(false);
}

void AssistantPickerMenu::setEditorPresented(bool value)
{
    // Emits only on a real change, so a second request while the editor is open emits no
    // editorPresentedChanged, though addNewAssistantRequested is still emitted.
    if (m_editorPresented == value)
        return;
    m_editorPresented = value;
    Q_EMIT editorPresentedChanged(value);
}

void AssistantPickerMenu::rebuildMenu()
{
    QMenu* list = menu();
    // Without clearing, every opening would append another copy of all entries.
    list->clear();
    connect(list->addAction(symbolIcon(addSymbol()), tr("Add new Assistant")), &QAction::triggered, this,
            &AssistantPickerMenu::presentEditorToCreateNew);
    list->addSeparator();
    connect(list->addAction(symbolIcon(defaultSymbol()), tr("Default")), &QAction::triggered, this,
            [this] { m_viewModel.setAssistant(nullptr); });
    list->addSeparator();
    for (Assistant* assistant : m_root.assistants()) {
        QAction* entry = list->addAction(symbolIcon(assistant->icon().value_or(unnamedSymbol())),
                                         plainMenuText(assistant->title().value_or(QString())));
        // Held weakly: an assistant deleted while the menu is open is simply not chosen.
        const QPointer<Assistant> held(assistant);
        connect(entry, &QAction::triggered, this, [this, held] {
            if (held)
                m_viewModel.setAssistant(held.data());
        });
    }
}

QSize AssistantPickerMenu::sizeHint() const
{
    // The content stays centred, so the added width is an equal inset on either side.
    return QToolButton::sizeHint() + QSize(2 * m_sideInset, 0);
}

void AssistantPickerMenu::refreshLabel()
{
    Assistant* assistant = m_viewModel.assistant();
    // The label follows edits of the chosen assistant's title and symbol too.
    if (m_watched != assistant) {
        // Drops the link to the previously chosen assistant so its later edits no longer redraw
        // this label.
        if (m_watched)
            disconnect(m_watched, nullptr, this, nullptr);
        m_watched = assistant;
        if (assistant)
            connect(assistant, &StoredObject::changed, this, &AssistantPickerMenu::refreshLabel);
    }

    const bool chosen = assistant != nullptr;
    const std::optional<QString> title = chosen ? assistant->title() : std::nullopt;
    // An assistant with an empty title counts as untitled and shows only its symbol.
    const bool titled = title && !title->isEmpty();
    // From the palette around the button (its own holds the colour chosen last time).
    const QPalette around = parentWidget() ? parentWidget()->palette() : QGuiApplication::palette();
    const QColor color = chosen ? PanelStyle::accent(around) : PanelStyle::secondary(around);

    QPalette own = palette();
    own.setColor(QPalette::ButtonText, color);
    own.setColor(QPalette::WindowText, color);
    setPalette(own);
    setIcon(symbolIcon(chosen ? assistant->icon().value_or(defaultSymbol()) : defaultSymbol(), color));
    // For example, a chosen but untitled assistant gets an inset of 10, so the frame below is 64
    // by 32 and sizeHint adds 20; with Default it stays 44 by 32.
    m_sideInset = chosen ? 10 : 0;
    if (titled) {
        setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        // One line, cut rather than wrapped or grown without end.
        setText(plainMenuText(fontMetrics().elidedText(*title, Qt::ElideRight, maximumTitleWidth)));
        // Undoes the fixed size an earlier icon-only label set; otherwise a title would stay
        // squeezed into that frame.
        setMinimumSize(0, 0);
        setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    } else {
        // The symbol alone, in the 44 by 32 frame of the panels' icon buttons (plus the insets).
        setToolButtonStyle(Qt::ToolButtonIconOnly);
        setText(QString());
        setFixedSize(44 + 2 * m_sideInset, 32);
    }
    setToolTip(titled ? *title : tr("Assistant"));
    setAccessibleName(titled ? tr("Assistant: %1").arg(*title) : tr("Assistant"));
    updateGeometry();
}
