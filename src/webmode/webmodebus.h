#pragma once

#include <QLatin1StringView>

// Where web mode's own process is found on the session bus (see com.morvendal.quorvelin.WebMode.xml).
namespace WebModeBus {
inline constexpr QLatin1StringView serviceName{"com.morvendal.quorvelin.WebMode"};
inline constexpr QLatin1StringView objectPath{"/com/morvendal/quorvelin/WebMode"};
inline constexpr QLatin1StringView interfaceName{"com.morvendal.quorvelin.WebMode"};
// The preference that carries the appearance setting ("light", "dark" or "auto") to the panel.
inline constexpr QLatin1StringView appearanceKey{"appearance"};
// The argument that names the tray's own connection: the only caller web mode answers.
inline constexpr QLatin1StringView trayArgument{"--tray"};
// What web mode's process exits with when the bus or its name is not to be had.
inline constexpr int busUnavailableExitCode = 3;
} // namespace WebModeBus
