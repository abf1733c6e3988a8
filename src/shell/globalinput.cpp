/*
 * Turns raw desktop input into signals stamped by a monotonic clock started at construction, and
 * keeps the set of held modifier keys. Presses and releases update the set. A press of a key not
 * yet held first drops held keys that the installed query reports as up. currentModifiers()
 * prefers that query and folds the held set into Qt flags only when no query is installed.
 */
#include "shell/globalinput.h"

#include "shell/shelllog.h"

GlobalInput::GlobalInput(QObject* parent) : QObject(parent)
{
    m_clock.start();
}

namespace {
Qt::KeyboardModifier qtModifier(GlobalInput::Modifier modifier);
}

Qt::KeyboardModifiers GlobalInput::currentModifiers() const
{
    // With a query installed, the held set is ignored here even where it disagrees.
    if (m_query)
        return m_query();
    Qt::KeyboardModifiers modifiers;
    for (Modifier held : m_held)
        modifiers |= qtModifier(held);
    return modifiers;
}

namespace {

// Left and right keys of a kind map to the same Qt flag, so in reconcile a held left Control stays
// while only the right one is down.
Qt::KeyboardModifier qtModifier(GlobalInput::Modifier modifier)
{
    switch (modifier) {
    case GlobalInput::Modifier::leftControl:
    case GlobalInput::Modifier::rightControl:
        return Qt::ControlModifier;
    case GlobalInput::Modifier::leftAlt:
    case GlobalInput::Modifier::rightAlt:
        return Qt::AltModifier;
    case GlobalInput::Modifier::leftSuper:
    case GlobalInput::Modifier::rightSuper:
        return Qt::MetaModifier;
    case GlobalInput::Modifier::leftShift:
    case GlobalInput::Modifier::rightShift:
        return Qt::ShiftModifier;
    }
    return Qt::NoModifier;
}

} // namespace

void GlobalInput::reconcile(std::optional<Modifier> keep)
{
    // A release can go unseen (while Quorvelin posts keys, or under another program's grab): the
    // server's word on what is down now settles it.
    if (!m_query || m_held.empty())
        return;
    const Qt::KeyboardModifiers down = m_query();
    for (auto it = m_held.begin(); it != m_held.end();) {
        // Example: held {leftShift, rightAlt} and the query reports only Shift, so rightAlt is
        // erased and leftShift stays.
        if (*it != keep && !down.testFlag(qtModifier(*it)))
            it = m_held.erase(it);
        else
            ++it;
    }
}

void GlobalInput::feedModifierPressed(Modifier modifier)
{
    if (!m_held.contains(modifier))
        reconcile(modifier);
    // insert's second member is false when the key was already in the set, which marks a keyboard
    // auto-repeat.
    const bool repeated = !m_held.insert(modifier).second;
    qCDebug(lcShell) << "modifier pressed" << modifier << "held" << m_held.size() << (repeated ? "repeated" : "");
    Q_EMIT modifierPressed(modifier, now(), repeated);
}

void GlobalInput::feedModifierReleased(Modifier modifier)
{
    m_held.erase(modifier);
    qCDebug(lcShell) << "modifier released" << modifier << "held" << m_held.size();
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

void GlobalInput::setPointerWatch(const QList<QLine>& edges)
{
    // Setting the same edges again emits nothing.
    if (m_pointerWatch == edges)
        return;
    m_pointerWatch = edges;
    Q_EMIT pointerWatchChanged(edges);
}

void GlobalInput::feedPointerMoved(QPoint globalPosition)
{
    Q_EMIT pointerMoved(globalPosition);
}

void GlobalInput::setClickChordWanted(bool wanted)
{
    if (m_clickChordWanted == wanted)
        return;
    m_clickChordWanted = wanted;
    Q_EMIT clickChordWantedChanged(wanted);
}

void GlobalInput::feedClickChordTaken(bool taken)
{
    m_clickChordTaken = taken;
}

void GlobalInput::feedChordClicked()
{
    Q_EMIT chordClicked(now());
}
