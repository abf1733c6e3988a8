/*
 * Remembers one command by identifier, or by object when it has none, and finds it again in the
 * root's current list on each read. It also builds the command's label and ranks commands by a
 * fuzzy match of their titles.
 */
#include "panels/commandoffer.h"

#include "app/modelreferences.h"
#include "app/rootviewmodel.h"
#include "providers/fuzzymatch.h"
#include "store/entities.h"

#include <algorithm>
#include <utility>

CommandOffer::CommandOffer(const RootViewModel& root) : m_root(root)
{}

Command* CommandOffer::command() const
{
    if (!m_object && !m_identifier)
        return nullptr;
    // Resolved against the stored list as it is now: a deleted command is never offered.
    const QList<Command*> commands = m_root.commands();
    for (Command* command : commands) {
        // With an identifier, any stored object that carries it matches; only without one must it
        // be the very same object.
        if (m_identifier ? command->identifier() == m_identifier : command == m_object)
            return command;
    }
    return nullptr;
}

void CommandOffer::set(Command* command)
{
    m_object = command;
    m_identifier = command ? command->identifier() : std::nullopt;
}

QStringList CommandOffer::label(const CommandProtocol& command) const
{
    QStringList label{command.title().value_or(QString())};
    if (!command.usesDefaultModel())
        label.append(QStringLiteral("/") + modelLabel(command.model().value_or(QString()), m_root));
    return label;
}

QList<Command*> CommandOffer::rank(const QList<Command*>& commands, const QString& prompt)
{
    const QString query = prompt.toLower();
    QList<std::pair<Command*, int>> scored;
    for (Command* command : commands) {
        // A command without a title can never match and is left out of the result.
        if (!command->title())
            continue;
        if (const std::optional<int> score = fuzzyMatchScore(query, command->title()->toLower()))
            scored.append({command, *score});
    }
    // The sort is stable, so scores 5, 8, 5 give the second command first, then the first and
    // third in their stored order.
    std::stable_sort(scored.begin(), scored.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    QList<Command*> result;
    for (const auto& entry : std::as_const(scored))
        result.append(entry.first);
    return result;
}
