/*
 * Builds the shell's context menu from four parts: the usage tips, a widget that lists them, a
 * QMenu subclass with type-ahead search, and the factory that fills the menu. The factory adds
 * fixed items and then one item per command, and wires every item to the caller's actions through
 * the receiver. It also registers the command items as the menu's first choices, so typed text
 * reaches them before "Copy" or "Quick command". The typing state lives in the menu: the typed
 * string, the first choices, and a single-shot timer that clears the string after a pause.
 */
#include "shell/contextmenu.h"

#include "platform/desktopstate.h"
#include "store/entities.h"
#include "themes/displaytext.h"
#include "themes/symbols.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QVBoxLayout>
#include <QWidgetAction>

QStringList contextMenuTips(bool onWayland)
{
    // Only the typing tip applies on Wayland; in the full list it is the third.
    if (onWayland)
        return {QObject::tr("Type the name of the command to jump directly to its row.")};
    return {QObject::tr("Hold the Alt key while selecting a command to insert the result immediately after the "
                        "selected text."),
            QObject::tr("Hold the Shift key while selecting a command to replace the selected text with the result."),
            QObject::tr("Type the name of the command to jump directly to its row."),
            QObject::tr("Ctrl + Shift then left click on the selected text to show the context menu.")};
}

ContextMenuHintView::ContextMenuHintView(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("ContextMenuHintView"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(5, 5, 5, 5);
    const QStringList tips = contextMenuTips(waylandSession());
    // Each tip is numbered from 1, and each tip after the first gets a sunken line above it.
    for (qsizetype i = 0; i < tips.size(); ++i) {
        if (i > 0) {
            auto* divider = new QFrame(this);
            divider->setFrameShape(QFrame::HLine);
            divider->setFrameShadow(QFrame::Sunken);
            layout->addWidget(divider);
        }
        auto* row = new QHBoxLayout;
        auto* number = new QLabel(QStringLiteral("%1.").arg(i + 1), this);
        number->setAlignment(Qt::AlignTop | Qt::AlignLeft);
        // The number is drawn at 60% of the text colour's opacity so the tip itself stands out.
        QPalette dim = number->palette();
        QColor color = dim.color(QPalette::WindowText);
        color.setAlphaF(0.6F);
        dim.setColor(QPalette::WindowText, color);
        number->setPalette(dim);
        auto* tip = new QLabel(tips[i], this);
        tip->setTextFormat(Qt::PlainText);
        tip->setWordWrap(true);
        row->addWidget(number, 0, Qt::AlignTop);
        row->addWidget(tip, 1);
        layout->addLayout(row);
    }
    // With a fixed width, word wrap puts long tips on more lines instead of widening the menu.
    setFixedWidth(300);
}

namespace {

// A title as the menu shows it: "&&" stands for "&", a lone "&" marks the mnemonic.
QString shownTitle(const QString& text)
{
    // Example: "Save && &Close" gives "Save & Close". The doubled ampersand keeps one, the lone
    // one before C is dropped, and a trailing lone "&" is dropped too.
    QString shown;
    shown.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i) != QLatin1Char('&'))
            shown.append(text.at(i));
        else if (i + 1 < text.size() && text.at(i + 1) == QLatin1Char('&'))
            shown.append(text.at(++i));
    }
    return shown.trimmed();
}

} // namespace

TypeAheadMenu::TypeAheadMenu(QWidget* parent) : QMenu(parent), m_typingPause(new QTimer(this))
{
    // Each key restarts the timer, so the text clears one typingPause after the last key, not the
    // first.
    m_typingPause->setSingleShot(true);
    m_typingPause->setInterval(typingPause);
    connect(m_typingPause, &QTimer::timeout, this, [this] { m_typed.clear(); });
}

void TypeAheadMenu::setFirstChoices(const QList<QAction*>& actions)
{
    // Items are held as QPointers, so an item deleted later reads as null and firstMatch skips it.
    m_firstChoices.clear();
    for (QAction* action : actions)
        m_firstChoices.append(action);
}

QAction* TypeAheadMenu::firstMatch() const
{
    // Case folding on both sides makes "SUM" match "Summarize". An empty string would match every
    // item, but highlightTypedText never asks with one.
    const QString wanted = m_typed.toCaseFolded();
    const auto matches = [&wanted](const QAction* action) {
        return action && action->isVisible() && action->isEnabled() && !action->isSeparator() && !action->menu() &&
               shownTitle(action->text()).toCaseFolded().startsWith(wanted);
    };
    // First choices win. The menu's own order comes next; it lists the first choices again, but
    // they have already failed.
    for (const QPointer<QAction>& action : m_firstChoices) {
        if (matches(action.data()))
            return action.data();
    }
    for (QAction* action : actions()) {
        if (matches(action))
            return action;
    }
    return nullptr;
}

void TypeAheadMenu::highlightTypedText()
{
    // Restarted on every key that changes the text, Backspace included.
    m_typingPause->start();
    // No match leaves the highlight where it is, as list views do.
    if (QAction* match = m_typed.isEmpty() ? nullptr : firstMatch())
        setActiveAction(match);
}

void TypeAheadMenu::keyPressEvent(QKeyEvent* event)
{
    // Alt held while choosing picks "insert after": it must not close the menu, as it would.
    if (event->key() == Qt::Key_Alt) {
        event->accept();
        return;
    }
    // Backspace with nothing typed has non-printable text, so it reaches QMenu below.
    if (event->key() == Qt::Key_Backspace && event->modifiers() == Qt::NoModifier && !m_typed.isEmpty()) {
        // A trailing surrogate pair is dropped whole, so one Backspace removes a character outside
        // the Basic Multilingual Plane.
        m_typed.chop(m_typed.size() > 1 && m_typed.back().isLowSurrogate() ? 2 : 1);
        highlightTypedText();
        event->accept();
        return;
    }
    const QString text = event->text();
    // Shift and keypad are allowed, so capitals and keypad digits are typed; Ctrl or Alt
    // combinations go to QMenu.
    const bool printable = !text.isEmpty() && text.at(0).isPrint() &&
                           (event->modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier)) == Qt::NoModifier;
    // A space of its own chooses the highlighted item; within typed text it is part of a title.
    if (!printable || (text == QStringLiteral(" ") && m_typed.isEmpty())) {
        QMenu::keyPressEvent(event);
        return;
    }
    // Example: "s" then "u" within a second makes "su". After a longer pause the timer has cleared
    // the text, so "u" alone is searched.
    m_typed += text;
    highlightTypedText();
    event->accept();
}

TypeAheadMenu* buildContextMenu(const QList<Command*>& commands, const ContextMenuActions& actions, QObject* receiver,
                                QWidget* parent)
{
    // With no parent, the caller owns the returned menu.
    auto* menu = new TypeAheadMenu(parent);
    menu->setObjectName(QStringLiteral("ContextMenu"));
    menu->setToolTipsVisible(true);
    QAction* copy = menu->addAction(symbolIcon(QStringLiteral("doc.on.clipboard")), QObject::tr("Copy"));
    QObject::connect(copy, &QAction::triggered, receiver, actions.copy);
    QAction* quick =
        menu->addAction(symbolIcon(QStringLiteral("rectangle.and.pencil.and.ellipsis")), QObject::tr("Quick command"));
    QObject::connect(quick, &QAction::triggered, receiver, actions.quickCommand);
    QMenu* tips = menu->addMenu(symbolIcon(QStringLiteral("lightbulb")), QObject::tr("Tips"));
    // The action belongs to the Tips submenu, and setDefaultWidget gives the action ownership of
    // the hint widget.
    auto* hint = new QWidgetAction(tips);
    hint->setDefaultWidget(new ContextMenuHintView);
    // A screen reader meets the menu's items, not the widget drawn in this one: the item's text
    // carries the tips.
    QStringList numbered;
    const QStringList texts = contextMenuTips(waylandSession());
    for (qsizetype i = 0; i < texts.size(); ++i)
        numbered.append(QStringLiteral("%1. %2").arg(i + 1).arg(texts[i]));
    hint->setText(plainMenuText(numbered.join(QLatin1Char(' '))));
    tips->addAction(hint);
    menu->addSeparator();
    QList<QAction*> commandItems;
    for (Command* command : commands) {
        // A command without an icon or title gets an empty string in its place.
        QAction* item = menu->addAction(symbolIcon(command->icon().value_or(QString())),
                                        plainMenuText(command->title().value_or(QString())));
        // The QPointer lets `run` see null when the command was deleted while the menu was open.
        QObject::connect(item, &QAction::triggered, receiver,
                         [run = actions.run, guarded = QPointer<Command>(command)] { run(guarded); });
        commandItems.append(item);
    }
    // Typing a command's name reaches it even where "Copy" or "Quick command" starts alike.
    menu->setFirstChoices(commandItems);
    return menu;
}
