#pragma once

#include <QColor>
#include <QPalette>
#include <QString>
#include <QStringList>

#include <optional>

// Which variant of a named colour a palette calls for.
enum class ColorScheme { light, dark };

// Dark when the palette's window colour is dark, so the named colours follow whatever
// palette the appearance setting (or the desktop) put in place.
ColorScheme colorScheme(const QPalette& palette);

// The application's named colours ("color/whatsapp/user-bubble-background",
// "color/settingsBackgroundColor", ...) in their light or dark variant; absent for a name
// the application does not define.
std::optional<QColor> namedColor(const QString& name, ColorScheme scheme);

// Every defined name, in a stable order.
QStringList namedColorNames();
