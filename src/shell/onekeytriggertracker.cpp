/*
 * Maps modifier keys to one-key triggers and spots a double press of one of them. modifierPressed
 * keeps the time of the last lone press of each trigger in m_flagTimes. It fires when the next
 * press of the same key falls inside the interval window. Anything that breaks the pair clears
 * every kept time through interrupt, and lastPress reads what is kept.
 */
#include "shell/onekeytriggertracker.h"

std::optional<OneKeyTrigger> OneKeyTriggerTracker::triggerFor(GlobalInput::Modifier key)
{
    switch (key) {
    case GlobalInput::Modifier::leftControl:
        return OneKeyTrigger::command;
    case GlobalInput::Modifier::rightControl:
        return OneKeyTrigger::rightCommand;
    case GlobalInput::Modifier::leftAlt:
        return OneKeyTrigger::option;
    case GlobalInput::Modifier::rightAlt:
        return OneKeyTrigger::rightOption;
    case GlobalInput::Modifier::leftSuper:
        return OneKeyTrigger::control;
    case GlobalInput::Modifier::rightSuper:
        return OneKeyTrigger::rightControl;
    case GlobalInput::Modifier::leftShift:
    case GlobalInput::Modifier::rightShift:
        return std::nullopt;
    }
    return std::nullopt;
}

std::optional<OneKeyTrigger> OneKeyTriggerTracker::modifierPressed(GlobalInput::Modifier key, qint64 timeMs,
                                                                   const std::set<GlobalInput::Modifier>& held)
{
    const std::optional<OneKeyTrigger> trigger = triggerFor(key);
    // The key must be the only one down: right Ctrl held while left Ctrl goes down gives two keys
    // and interrupts.
    const bool alone = held.size() == 1 && *held.begin() == key;
    if (!trigger || !alone) {
        interrupt();
        return std::nullopt;
    }
    // Another modifier key pressed between two presses breaks the pair.
    for (auto it = m_flagTimes.begin(); it != m_flagTimes.end();) {
        if (it->first != *trigger)
            it = m_flagTimes.erase(it);
        else
            ++it;
    }
    if (const auto found = m_flagTimes.find(*trigger); found != m_flagTimes.end()) {
        const qint64 elapsed = timeMs - found->second;
        // First press at 1000, second at 1200: 200 ms fires and 1000 is kept, so a third at 1300
        // (300 ms) fires again; one at 1400 does not.
        if (elapsed > minIntervalMs && elapsed < maxIntervalMs)
            return trigger;
    }
    // A press that was too soon or too late becomes the first of a new pair.
    m_flagTimes[*trigger] = timeMs;
    return std::nullopt;
}

std::optional<qint64> OneKeyTriggerTracker::lastPress(OneKeyTrigger trigger) const
{
    if (const auto found = m_flagTimes.find(trigger); found != m_flagTimes.end())
        return found->second;
    return std::nullopt;
}
