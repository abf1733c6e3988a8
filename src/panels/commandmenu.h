#pragma once

#include <QList>

#include <functional>

class Command;
class QMenu;

// Adds one action per command to a run panel's command menu: its icon and title, and its
// identifier as the action's data. Choosing one calls `chosen` with the command, unless the
// command was deleted while the menu was open.
void addCommandActions(QMenu& menu, const QList<Command*>& commands, const std::function<void(Command*)>& chosen);
