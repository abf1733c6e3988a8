#pragma once

#include "shell/globalinput.h"
#include "store/settingstypes.h"

#include <map>
#include <optional>
#include <set>

// Recognises a one-key trigger: one modifier key pressed twice in quick succession, with nothing
// else between the presses. Any other key, a mouse button, another modifier held with it or
// pressed in between starts afresh, so typing Ctrl+C then Ctrl+V is never a double press.
class OneKeyTriggerTracker
{
public:
    // The second press must follow the first by strictly more than min and less than max.
    static constexpr qint64 minIntervalMs = 50;
    static constexpr qint64 maxIntervalMs = 350;

    // The trigger a modifier key stands for (Command is Ctrl, Option is Alt, Control is Super);
    // none for Shift.
    static std::optional<OneKeyTrigger> triggerFor(GlobalInput::Modifier key);

    // A modifier key went down at timeMs while the keys in `held` (this one included) are down.
    // Returns the trigger whose double press this completes. The first press of a pair keeps its
    // time when it fires, so a third press within the window of the first fires again.
    std::optional<OneKeyTrigger> modifierPressed(GlobalInput::Modifier key, qint64 timeMs,
                                                 const std::set<GlobalInput::Modifier>& held);
    // A non-modifier key or a mouse button: no press before it pairs with one after it.
    void interrupt() { m_flagTimes.clear(); }

    [[nodiscard]] std::optional<qint64> lastPress(OneKeyTrigger trigger) const;

private:
    std::map<OneKeyTrigger, qint64> m_flagTimes;
};
