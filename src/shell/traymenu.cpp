/*
 * Keeps the tray's QMenu in step with the command list. The constructor builds it once. After
 * that, a commandsChanged signal, or a change to any single command, starts a zero-interval
 * single-shot timer whose timeout calls rebuild(). Restarting a running single-shot timer does not
 * queue a second timeout, so a burst of changes in one event-loop turn costs one rebuild. Each
 * rebuild reconnects to the current commands, then clears and refills the menu.
 */
#include "shell/traymenu.h"

#include "app/rootviewmodel.h"
#include "platform/desktopstate.h"
#include "shell/contextmenu.h"
#include "store/entities.h"
#include "themes/displaytext.h"
#include "themes/symbols.h"

#include <QWidgetAction>

TrayMenu::TrayMenu(RootViewModel& root, Actions actions, QObject* parent)
    : QObject(parent), m_root(root), m_actions(std::move(actions)), m_menu(std::make_unique<QMenu>())
{
    m_menu->setObjectName(QStringLiteral("TrayMenu"));
    // With zero interval and single shot, the rebuild runs on the next event-loop turn, after the
    // change that asked for it has finished.
    m_rebuild.setSingleShot(true);
    m_rebuild.setInterval(0);
    connect(&m_rebuild, &QTimer::timeout, this, &TrayMenu::rebuild);
    connect(&m_root, &RootViewModel::commandsChanged, this, &TrayMenu::scheduleRebuild);
    // Built at once, so menu() never hands out an empty menu and the commands already present are
    // watched from the start.
    rebuild();
}

TrayMenu::~TrayMenu() = default;

void TrayMenu::scheduleRebuild()
{
    m_rebuild.start();
}

void TrayMenu::watchCommands()
{
    // Old connections are dropped first; otherwise each rebuild would add one more connection per
    // command and the list would keep growing.
    for (const QMetaObject::Connection& connection : std::as_const(m_commandConnections))
        disconnect(connection);
    m_commandConnections.clear();
    // A title, symbol or visibility changed in place shows at once too.
    for (Command* command : m_root.commands())
        m_commandConnections.append(connect(command, &StoredObject::changed, this, &TrayMenu::scheduleRebuild));
}

void TrayMenu::rebuild()
{
    watchCommands();
    QMenu& menu = *m_menu;
    menu.clear();
    // An empty action gives a disabled item. The item itself is the connection's context, so the
    // connection ends when clear() deletes the item.
    const auto add = [&menu](const QString& title, const QString& symbol, const std::function<void()>& action) {
        QAction* item = menu.addAction(symbolIcon(symbol), title);
        if (action)
            QObject::connect(item, &QAction::triggered, item, action);
        else
            item->setEnabled(false);
        return item;
    };
    add(tr("Copy text"), QStringLiteral("doc.on.clipboard"), m_actions.copyText);
    add(tr("Use screenshot as context"), QStringLiteral("camera.fill"), m_actions.useScreenshotAsContext);
    add(tr("Quick command"), QStringLiteral("rectangle.and.pencil.and.ellipsis"), m_actions.quickCommand);
    add(tr("New command"), QStringLiteral("plus.rectangle.fill"), m_actions.newCommand);
    add(tr("Standalone window"), QStringLiteral("macwindow.badge.plus"), m_actions.standaloneWindow);
    add(tr("Web mode"), QStringLiteral("globe.europe.africa.fill"), m_actions.webMode);
    menu.addSeparator();
    for (Command* command : m_root.visibleCommands()) {
        // The leading space sets command titles apart from the fixed items; a command without a
        // title shows only that space.
        const QString title = QStringLiteral(" ") + command->title().value_or(QString());
        QAction* item = menu.addAction(symbolIcon(command->icon().value_or(QString())), plainMenuText(title));
        // The QPointer makes a click on an item whose command was deleted in the meantime do
        // nothing.
        QPointer<Command> guarded(command);
        connect(item, &QAction::triggered, this, [this, guarded] {
            if (guarded && m_actions.runCommand)
                m_actions.runCommand(guarded.data());
        });
    }
    menu.addSeparator();
    // Always enabled, also while a check runs (the checker does not start a second one) and
    // without a feed (the check then says that none is set).
    add(tr("Check for Updates..."), QStringLiteral("arrow.down.app.fill"), m_actions.checkForUpdates);
    QMenu* tips = menu.addMenu(symbolIcon(QStringLiteral("lightbulb")), tr("Tips"));
    const QStringList texts = contextMenuTips(waylandSession());
    // Tips are numbered from 1, so three tips read "1. …", "2. …", "3. …". They carry no action.
    for (qsizetype i = 0; i < texts.size(); ++i) {
        tips->addAction(plainMenuText(QStringLiteral("%1. %2").arg(i + 1).arg(texts[i])));
    }
    add(tr("Settings"), QStringLiteral("gear"), m_actions.settings);
    add(tr("Quit"), QStringLiteral("door.left.hand.open"), m_actions.quit);
}
