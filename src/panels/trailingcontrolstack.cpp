/*
 * Builds and switches the stack of controls at the end of the prompt row. choose() turns the
 * panel's state into a page, and show() brings that page forward. For the command menu and the
 * offered-command pages, show() first relabels the controls after the offered command. The stack's
 * pages must be added in the order of the Page enum. The buttons are only built here; the view
 * connects their actions. On each page change, only the page shown keeps a horizontal size policy,
 * so the stack takes that page's width.
 */
#include "panels/trailingcontrolstack.h"

#include "panels/commandmenu.h"
#include "panels/commandoffer.h"
#include "panels/spinner.h"
#include "store/entities.h"
#include "themes/displaytext.h"
#include "themes/symbols.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Every page button is built the same way: flat, never taking the focus, and named for tooltips
// and screen readers by its title.
QToolButton* symbolButton(const QString& name, const QString& symbol, double scale, const QString& title,
                          QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setObjectName(name);
    button->setToolTip(title);
    button->setAccessibleName(title);
    button->setAutoRaise(true);
    button->setFocusPolicy(Qt::NoFocus);
    // The icon's side is 16 pixels times `scale`, truncated. For example, 1.5 gives 24, 1.75 gives
    // 28, and 0.8 gives 12 (from 12.8).
    const int side = int(16 * scale);
    button->setIconSize(QSize(side, side));
    button->setIcon(symbolIcon(symbol, QPalette::PlaceholderText));
    return button;
}

} // namespace

// The tests run in order, and each later test relies on the earlier ones having failed. For
// example, with an input, a typed prompt and an offer that is not exact, the command menu wins
// over the offered command's button. With the same state but an exact offer, the result is
// fuzzyCommand. With nothing typed and no input, it falls through to the screenshot.
TrailingControlStack::Page TrailingControlStack::choose(const State& state)
{
    if (state.thinking && !state.hasContent)
        return Page::spinner;
    // With an input, the menu shows whenever nothing is typed, or when what is typed only
    // approximately matches the offered command.
    if (state.hasInput && (!state.typed || (state.offered && !state.offeredExactly)))
        return Page::commandMenu;
    if (state.typed && !state.offered)
        return Page::submit;
    if (state.typed && state.offered)
        return Page::fuzzyCommand;
    return Page::screenshot;
}

// One page per Page, in its order.
TrailingControlStack::TrailingControlStack(QWidget* promptRow, QWidget* view) : QObject(view)
{
    // The stack belongs to the prompt row, while this object belongs to the view, so each is
    // destroyed with its own owner.
    m_stack = new QStackedWidget(promptRow);
    m_stack->setObjectName(QStringLiteral("trailingControl"));
    m_spinner = new Spinner(m_stack);
    m_spinner->setObjectName(QStringLiteral("spinner"));
    m_stack->addWidget(m_spinner);
    // The row has to be built before it is added here, because it creates m_menuRow, and its
    // controls are parented to that row.
    buildCommandMenuRow(view);
    m_stack->addWidget(m_menuRow);

    m_submitButton = symbolButton(QStringLiteral("submitButton"), QStringLiteral("arrow.up.square.fill"), 1.5,
                                  tr("Submit"), m_stack);
    m_stack->addWidget(m_submitButton);
    m_fuzzyButton = symbolButton(QStringLiteral("fuzzyCommandButton"), QStringLiteral("bolt.fill"), 1.5,
                                 tr("Run the offered command"), m_stack);
    m_stack->addWidget(m_fuzzyButton);
    m_screenshotButton = symbolButton(QStringLiteral("screenshotButton"), QStringLiteral("camera.fill"), 1.75,
                                      tr("Use screenshot as context"), m_stack);
    m_stack->addWidget(m_screenshotButton);
    // A stack is as wide as its widest page: after a long offered title, the one-icon pages would
    // sit mid-row. Only the page shown counts.
    connect(m_stack, &QStackedWidget::currentChanged, this, [this](int shown) {
        for (int page = 0; page < m_stack->count(); ++page) {
            QWidget* widget = m_stack->widget(page);
            QSizePolicy policy = widget->sizePolicy();
            policy.setHorizontalPolicy(page == shown ? QSizePolicy::Preferred : QSizePolicy::Ignored);
            widget->setSizePolicy(policy);
        }
        m_stack->updateGeometry();
    });
}

// The command menu's button over the offered command's model, and the button that clears the
// offer.
void TrailingControlStack::buildCommandMenuRow(QWidget* view)
{
    m_menuRow = new QWidget(m_stack);
    m_menuRow->setObjectName(QStringLiteral("commandMenuRow"));
    auto* menuLayout = new QHBoxLayout(m_menuRow);
    menuLayout->setContentsMargins(0, 0, 0, 0);
    auto* labels = new QVBoxLayout;
    labels->setSpacing(0);
    // This has to run after m_menuRow exists, because the button is parented to it. The labels
    // layout has no owner until it is added to the row's layout below.
    buildCommandMenuButton(view);
    labels->addWidget(m_menuButton, 0, Qt::AlignRight);
    buildOfferedModelLabel();
    labels->addWidget(m_offerModel, 0, Qt::AlignRight);
    menuLayout->addLayout(labels);
    m_clearOffer = symbolButton(QStringLiteral("clearOfferButton"), QStringLiteral("xmark.circle.fill"), 0.8,
                                tr("Clear"), m_menuRow);
    m_clearOffer->setAccessibleName(tr("Clear the offered command"));
    menuLayout->addWidget(m_clearOffer);
}

void TrailingControlStack::buildCommandMenuButton(QWidget* view)
{
    m_commandMenu = new QMenu(view);
    m_commandMenu->setObjectName(QStringLiteral("commandMenu"));
    m_menuButton = new QToolButton(m_menuRow);
    m_menuButton->setObjectName(QStringLiteral("commandMenuButton"));
    m_menuButton->setAutoRaise(true);
    m_menuButton->setFocusPolicy(Qt::NoFocus);
    m_menuButton->setPopupMode(QToolButton::InstantPopup);
    m_menuButton->setMenu(m_commandMenu);
    // Named before it is first shown too: a screen reader lists the hidden pages' controls.
    m_menuButton->setAccessibleName(tr("Commands"));
    // Hides the arrow that an instant-popup button draws, so the button shows only its ellipsis or
    // the offered title.
    m_menuButton->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; width: 0px; }"));
}

void TrailingControlStack::buildOfferedModelLabel()
{
    m_offerModel = new QLabel(m_menuRow);
    m_offerModel->setObjectName(QStringLiteral("offeredModel"));
    QFont footnote = m_offerModel->font();
    // The model line is set in smaller italics, at 85% of the inherited size. For example, 13
    // points becomes 11.05.
    footnote.setPointSizeF(footnote.pointSizeF() * 0.85);
    footnote.setItalic(true);
    m_offerModel->setFont(footnote);
    m_offerModel->setForegroundRole(QPalette::PlaceholderText);
    m_offerModel->setAccessibleName(tr("Model of the offered command"));
}

void TrailingControlStack::show(Page page, const CommandOffer& offer, bool typed, bool thinking)
{
    const Command* offered = offer.command();
    switch (page) {
    case Page::spinner:
        m_stack->setCurrentWidget(m_spinner);
        break;
    case Page::commandMenu:
        m_stack->setCurrentWidget(m_menuRow);
        showCommandMenu(offer, typed, thinking);
        break;
    case Page::submit:
        m_stack->setCurrentWidget(m_submitButton);
        break;
    case Page::fuzzyCommand:
        // Without an offered command, or when that command has no icon, the bolt symbol is used,
        // and the tooltip and the accessible title are left empty.
        m_fuzzyButton->setIcon(symbolIcon(offered && offered->icon() ? *offered->icon() : QStringLiteral("bolt.fill"),
                                          QPalette::PlaceholderText));
        m_fuzzyButton->setToolTip(offered ? offered->title().value_or(QString()) : QString());
        m_fuzzyButton->setAccessibleName(tr("Run %1").arg(offered ? offered->title().value_or(QString()) : QString()));
        m_stack->setCurrentWidget(m_fuzzyButton);
        break;
    case Page::screenshot:
        m_stack->setCurrentWidget(m_screenshotButton);
        break;
    }
}

void TrailingControlStack::showCommandMenu(const CommandOffer& offer, bool typed, bool thinking)
{
    const Command* offered = offer.command();
    // The offered title replaces the ellipsis only while a command is offered, something is typed
    // and no run is thinking.
    const bool offering = offered && typed && !thinking;
    if (offering) {
        const QStringList label = offer.label(*offered);
        m_menuButton->setToolButtonStyle(Qt::ToolButtonTextOnly);
        m_menuButton->setText(plainMenuText(label.first()));
        m_menuButton->setAccessibleName(tr("Commands, offered: %1").arg(label.first()));
        m_menuButton->setIcon(QIcon());
        // The second part of the label is the model line. value(1) gives an empty string when the
        // label has one part, and the line is then hidden below.
        m_offerModel->setText(label.value(1));
        // Read without the slash that sets it apart on screen.
        QString model = label.value(1);
        if (model.startsWith(u'/'))
            model.remove(0, 1);
        m_offerModel->setAccessibleName(tr("Model of the offered command: %1").arg(model));
        m_offerModel->setVisible(label.size() > 1);
    } else {
        m_menuButton->setToolButtonStyle(Qt::ToolButtonIconOnly);
        m_menuButton->setText(QString());
        // The ellipsis form clears any offered title left from before and sets the icon size that
        // the icon-only style draws with.
        m_menuButton->setIconSize(QSize(22, 22));
        m_menuButton->setIcon(symbolIcon(QStringLiteral("ellipsis"), QPalette::PlaceholderText));
        m_menuButton->setAccessibleName(tr("Commands"));
        m_offerModel->setVisible(false);
    }
    // While an answer streams the menu has no label to open it by.
    m_menuButton->setVisible(offering || !thinking);
    // Clearing an offer makes sense only while an offer is shown, so the clear button follows the
    // same test.
    m_clearOffer->setVisible(offering);
}
