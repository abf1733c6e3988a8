#pragma once

#include <QIcon>
#include <QString>
#include <QStringList>

#include <optional>

// The application's named images: "icon/" + a built-in provider's id ("icon/openai",
// "icon/perplexityai", ...) and "icon/quorvelin", the application's own icon, which custom
// providers show. Absent for any other name.
std::optional<QIcon> namedImage(const QString& name);

// The named image drawn once, at the sizes a tray or panel asks for (16 to 64 pixels square):
// an icon that keeps no SVG renderer and loads no icon engine, for an icon that is always shown.
std::optional<QIcon> namedImageDrawnOnce(const QString& name);

// Every defined name.
QStringList namedImageNames();
