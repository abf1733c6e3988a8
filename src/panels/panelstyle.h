#pragma once

#include <QColor>
#include <QFont>
#include <QPalette>

class QWidget;

// The few text styles and colours the run panels share, derived from the palette and font in
// effect so that they follow the appearance setting.
namespace PanelStyle {

// Text of lesser weight: hints, captions, the context row.
QColor secondary(const QPalette& palette, qreal opacity = 1.0);
// The palette `widget` takes from around it: its parent's, or the application's for a window.
// Colours derived from it stay right after an appearance switch, when the widget's own palette
// still holds what an earlier derivation (or its style sheet) put there.
QPalette surrounding(const QWidget* widget);
// The colour that marks a choice in effect (a chosen assistant).
QColor accent(const QPalette& palette);
// Captions under and beside controls: two steps below the body text.
QFont footnote(const QFont& body);

} // namespace PanelStyle
