#pragma once

#include <QString>
#include <QVariantMap>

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

    // The longest token or startup id taken. Real ones are a few dozen characters; the token goes to
    // the compositor inside one Wayland message, which holds at most 4096 bytes with its header and
    // the surface, and a longer one ends the program's connection to the compositor, and with it the
    // program.
    static constexpr qsizetype maxLength = 4000;

    [[nodiscard]] bool isEmpty() const { return xdgActivationToken.isEmpty() && startupId.isEmpty(); }
    // Whether `value` can be a token or startup id: not empty, at most maxLength characters, all of
    // them printable ASCII.
    [[nodiscard]] static bool isPlausible(const QString& value);
    // The same with what cannot be a real token or startup id left out (each said in the log). Every
    // token from outside the process passes through here before it is used.
    [[nodiscard]] ActivationToken plausible() const;
    // As a start hands it to the running program over the session bus: the keys "activation-token"
    // and "desktop-startup-id", each there when set.
    [[nodiscard]] QVariantMap toPlatformData() const;
    // Read back from such a map, from any caller: only text that can be real is taken.
    [[nodiscard]] static ActivationToken fromPlatformData(const QVariantMap& platformData);
    // What this process was started with, less what cannot be real.
    static ActivationToken fromEnvironment();
    // Takes a token or startup id that cannot be real out of this process's environment, where Qt
    // would hand it to the window system with the first window's activation (and the programs this
    // one starts would inherit it). Before the application object is made.
    static void dropImplausibleFromEnvironment();
};

// The X server time of the user's action a startup id names, if it names one.
[[nodiscard]] std::optional<quint32> startupTimestamp(const QString& startupId);

// Asks the window system to give the shown window the focus with the right the token carries: on
// Wayland the token goes to the compositor with the request, on X11 the time of the user's action
// (the window manager weighs it against the time of the user's last action elsewhere). A token
// is good for one request. Without a fitting token this is QWindow::requestActivate(). The token
// has passed ActivationToken::plausible() where it came into the process.
void activateWithToken(QWindow& window, const ActivationToken& token);
