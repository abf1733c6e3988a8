#pragma once

#include <QString>

#include <optional>

class QWindow;

// What the desktop hands a program it starts so that the window it shows may come to the front
// past the desktop's focus-stealing prevention. A second start passes on what it was given to
// the running instance, whose window is the one that shows.
struct ActivationToken
{
    // xdg-activation (Wayland): the environment's XDG_ACTIVATION_TOKEN.
    QString xdgActivationToken;
    // Startup notification (X11): the environment's DESKTOP_STARTUP_ID, which ends in
    // "_TIME<server time of the user's action>".
    QString startupId;

    [[nodiscard]] bool isEmpty() const { return xdgActivationToken.isEmpty() && startupId.isEmpty(); }
    // What this process was started with.
    static ActivationToken fromEnvironment();
};

// The X server time of the user's action a startup id names, if it names one.
[[nodiscard]] std::optional<quint32> startupTimestamp(const QString& startupId);

// Asks the window system to give the shown window the focus with the right the token carries: on
// Wayland the token goes to the compositor with the request, on X11 the time of the user's action
// (the window manager weighs it against the time of the user's last action elsewhere). A token
// is good for one request. Without a fitting token this is QWindow::requestActivate().
void activateWithToken(QWindow& window, const ActivationToken& token);
