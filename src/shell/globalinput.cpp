#include "shell/globalinput.h"

GlobalInput::GlobalInput(QObject* parent) : QObject(parent)
{
    m_clock.start();
}

Qt::KeyboardModifiers GlobalInput::currentModifiers() const
{
    if (m_query)
        return m_query();
    Qt::KeyboardModifiers modifiers;
    for (Modifier held : m_held) {
        switch (held) {
        case Modifier::leftControl:
        case Modifier::rightControl:
            modifiers |= Qt::ControlModifier;
            break;
        case Modifier::leftAlt:
        case Modifier::rightAlt:
            modifiers |= Qt::AltModifier;
            break;
        case Modifier::leftSuper:
        case Modifier::rightSuper:
            modifiers |= Qt::MetaModifier;
            break;
        case Modifier::leftShift:
        case Modifier::rightShift:
            modifiers |= Qt::ShiftModifier;
            break;
        }
    }
    return modifiers;
}

void GlobalInput::feedModifierPressed(Modifier modifier)
{
    const bool repeated = !m_held.insert(modifier).second;
    Q_EMIT modifierPressed(modifier, now(), repeated);
}

void GlobalInput::feedModifierReleased(Modifier modifier)
{
    m_held.erase(modifier);
    Q_EMIT modifierReleased(modifier, now());
}

void GlobalInput::feedKeyPressed()
{
    Q_EMIT keyPressed(now());
}

void GlobalInput::feedButtonPressed(Qt::MouseButton button, Qt::KeyboardModifiers modifiers)
{
    Q_EMIT buttonPressed(button, modifiers, now());
}

void GlobalInput::feedPointerMoved(QPoint globalPosition)
{
    Q_EMIT pointerMoved(globalPosition);
}
