#pragma once

#include <QtCore/qnamespace.h>

// Small questions to the X server that Qt does not ask. Each answers sensibly without X.

// A compositing manager owns the _NET_WM_CM_Sn selection of the default screen.
bool x11CompositorActive();

// The keyboard's modifiers at this moment, Caps Lock included (Qt's modifiers have no Caps Lock).
struct KeyboardState
{
    Qt::KeyboardModifiers modifiers;
    bool capsLock = false;
};
KeyboardState currentKeyboardState();
