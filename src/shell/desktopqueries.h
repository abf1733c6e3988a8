#pragma once

#include "platform/desktopstate.h"

#include <QPoint>

#include <functional>

// What the triggers and the context menu read from the desktop at the moment of a press: the
// keyboard's modifiers and where the pointer is. Tests put in their own.
struct DesktopQueries
{
    std::function<KeyboardState()> keyboardState;
    std::function<QPoint()> pointer;
};
