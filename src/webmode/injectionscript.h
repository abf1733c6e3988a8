#pragma once

#include <QString>

#include <optional>

// The text that goes between the question the user types above it and the captured text.
inline const QLatin1String injectionSeparator("\n\n-----\n\n");

// A JavaScript string literal whose value is exactly `text`, code unit for code unit. Everything
// outside printable ASCII is written as \uXXXX, so line terminators (U+2028 and U+2029 too),
// quotes, backticks and "${" can neither end the literal nor be read as anything but text.
QString javascriptStringLiteral(const QString& text);

// The script run in a site's page. With a text, it puts the separator and the text into the first
// visible field the user can type into, as plain text, and puts the caret at its start; without
// one it only focuses that field. It evaluates to "ok", or to "error: " followed by what went
// wrong, a page without such a field included.
QString injectionScript(const std::optional<QString>& text);
