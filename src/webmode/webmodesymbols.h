#pragma once

#include <QColor>
#include <QIcon>
#include <QString>

// The symbols of the panel's toolbar by their names ("arrow.clockwise", "circle", "circle.fill"),
// drawn in the given colour; an unknown name gives a visible placeholder.
QIcon webModeSymbol(const QString& name, const QColor& color, int size = 12);
