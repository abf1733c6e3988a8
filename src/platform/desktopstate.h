#pragma once

#include <QGuiApplication>
#include <QtCore/qnamespace.h>

// Small questions about the desktop at this moment that Qt does not ask. Each answers sensibly in
// a session that offers no way to ask.

// Whether the program is a Wayland client (Qt's platform "wayland", "wayland-egl"...).
[[nodiscard]] inline bool waylandSession()
{
    return QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

// Whether a compositing manager runs, so that a translucent window shows what lies behind it.
// A Wayland compositor always does.
[[nodiscard]] bool compositorActive();

// The keyboard's modifiers at this moment, Caps Lock included (Qt's modifiers have no Caps Lock).
struct KeyboardState
{
    Qt::KeyboardModifiers modifiers;
    bool capsLock = false;
};
// Where the display server cannot be asked, the modifiers are Qt's and Caps Lock reads as off.
[[nodiscard]] KeyboardState currentKeyboardState();
