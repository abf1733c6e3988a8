/*
 * Holds the two properties the shell and panel share: the input signals only on a real change, the
 * focus pulse on every write.
 */
#include "panels/quickcommandcoordinator.h"

void QuickCommandCoordinator::setInput(const std::optional<ViewModel::Context>& input)
{
    // Two empty optionals count as the same; otherwise both must hold equal contexts.
    const bool same = input.has_value() == m_input.has_value() && (!input || *input == *m_input);
    m_input = input;
    if (!same)
        Q_EMIT inputChanged();
}

void QuickCommandCoordinator::setMovePointerToTextField(bool value)
{
    m_movePointerToTextField = value;
    Q_EMIT movePointerToTextFieldChanged(value);
}
