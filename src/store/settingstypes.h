#pragma once

#include <QMetaType>
#include <QString>

#include <array>
#include <optional>

// The modifier key of a one-key trigger (a double press of that key).
enum class OneKeyTrigger { command, control, option, rightCommand, rightOption, rightControl };

// The colour scheme of the windows.
enum class Appearance { light, dark, automatic };

inline constexpr std::array<OneKeyTrigger, 6> allOneKeyTriggers{
    OneKeyTrigger::command,      OneKeyTrigger::control,     OneKeyTrigger::option,
    OneKeyTrigger::rightCommand, OneKeyTrigger::rightOption, OneKeyTrigger::rightControl};
inline constexpr std::array<Appearance, 3> allAppearances{Appearance::light, Appearance::dark, Appearance::automatic};

// The case names used in the stored JSON form ({"rightOption":{}}, {"auto":{}}).
QString caseName(OneKeyTrigger trigger);
QString caseName(Appearance appearance);

Q_DECLARE_METATYPE(std::optional<OneKeyTrigger>)
