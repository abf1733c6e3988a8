#pragma once

#include <QIcon>
#include <QString>
#include <QStringList>

#include <optional>

// The application's named images: "icon/" + a built-in provider's id ("icon/openai",
// "icon/perplexityai", ...) and "icon/quorvelin", the application's own icon, which custom
// providers show. Absent for any other name.
std::optional<QIcon> namedImage(const QString& name);

// Every defined name.
QStringList namedImageNames();
