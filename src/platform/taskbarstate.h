#pragma once

#include <QtGui/qwindowdefs.h>

// Whether one of our top-level windows stays out of the desktop's taskbar and pager. Not every
// session lets a program say so; where none does, nothing changes and no window skips the taskbar.

// Whether this session lets a program keep its windows out of the taskbar at all.
[[nodiscard]] bool canSkipTaskbar();

// Keeps the native window out of the taskbar and the pager (skip) or lets it back in. A mapped
// window's state belongs to the window manager, which is asked to change it; before the window is
// mapped the state is written for the window manager to find. Returns whether the change went out.
bool setSkipsTaskbar(WId window, bool mapped, bool skip);

// Whether the native window's state asks to stay out of the taskbar. For a mapped window the window
// manager answers for it, so this may lag behind setSkipsTaskbar().
[[nodiscard]] bool skipsTaskbar(WId window);
