/*
 * Fills a run panel's command menu with one action per command, each calling the caller's callback
 * through a guarded pointer.
 */
#include "panels/commandmenu.h"

#include "store/entities.h"
#include "themes/displaytext.h"
#include "themes/symbols.h"

#include <QAction>
#include <QMenu>
#include <QPointer>

void addCommandActions(QMenu& menu, const QList<Command*>& commands, const std::function<void(Command*)>& chosen)
{
    for (Command* command : commands) {
        // The guard becomes null if the command is destroyed before its action fires, so the
        // lambda never passes a dangling pointer to `chosen`.
        QPointer<Command> guard(command);
        QAction* action = menu.addAction(symbolIcon(command->icon().value_or(QString())),
                                         plainMenuText(command->title().value_or(QString())));
        action->setData(uuidText(command->identifier()).value_or(QString()));
        QObject::connect(action, &QAction::triggered, action, [guard, chosen] {
            if (guard)
                chosen(guard);
        });
    }
}
