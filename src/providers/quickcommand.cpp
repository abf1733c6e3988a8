/*
 * QuickCommand's setters all go through one helper that stores a new value and emits the matching
 * change signal only when the value differs from the current one.
 */
#include "providers/quickcommand.h"

namespace {
// Equality is tested with ==, so for the optional strings nullopt and an empty string count as
// different values and each switch between them emits.
template <typename T, typename Signal> void update(QuickCommand* self, T& field, const T& value, Signal signal)
{
    if (field == value)
        return;
    field = value;
    // Emitting after the assignment lets connected slots read the new value through the getter.
    Q_EMIT(self->*signal)();
}
} // namespace

// The command stands in only when no title is given at all; an empty title string is kept as the
// title.
QuickCommand::QuickCommand(const std::optional<QString>& title, const std::optional<QString>& command,
                           const std::optional<QString>& model, QObject* parent)
    : QObject(parent), m_command(command), m_model(model), m_title(title ? title : command)
{}

void QuickCommand::setCommand(const std::optional<QString>& value)
{
    update(this, m_command, value, &QuickCommand::commandChanged);
}

void QuickCommand::setModel(const std::optional<QString>& value)
{
    update(this, m_model, value, &QuickCommand::modelChanged);
}

void QuickCommand::setCreativity(double value)
{
    update(this, m_creativity, value, &QuickCommand::creativityChanged);
}

void QuickCommand::setIcon(const std::optional<QString>& value)
{
    update(this, m_icon, value, &QuickCommand::iconChanged);
}

void QuickCommand::setTitle(const std::optional<QString>& value)
{
    update(this, m_title, value, &QuickCommand::titleChanged);
}
