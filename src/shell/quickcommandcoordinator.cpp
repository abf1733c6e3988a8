/*
 * Holds the panel view's input and focus pulse, and shared() hands out the SharedInstance one.
 */
#include "shell/quickcommandcoordinator.h"

#include "store/sharedinstance.h"

QuickCommandCoordinator::QuickCommandCoordinator(QObject* parent) : QObject(parent)
{}

QuickCommandCoordinator& QuickCommandCoordinator::shared()
{
    return SharedInstance<QuickCommandCoordinator>::get();
}

void QuickCommandCoordinator::setInput(const std::optional<ViewModel::Context>& input)
{
    m_input = input;
    // Emitted even for an unchanged value, so each write reaches the view.
    Q_EMIT inputChanged();
}

void QuickCommandCoordinator::setMovePointerToTextField(bool value)
{
    m_movePointerToTextField = value;
    Q_EMIT movePointerToTextFieldChanged();
}
