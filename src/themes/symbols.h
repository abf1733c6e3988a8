#pragma once

#include <QColor>
#include <QHash>
#include <QIcon>
#include <QImage>
#include <QPalette>
#include <QSize>
#include <QString>
#include <QStringList>

#include <optional>

// Symbols are named as the stored commands and assistants name them ("bolt.fill",
// "questionmark.square.fill", ...) and drawn from our own table of those names onto the
// Bootstrap icons embedded in the application, in the colour of the surrounding text.
class SymbolTable
{
public:
    // The table embedded in the application.
    static const SymbolTable& shared();

    // Parses "name<TAB>icon" lines; '#' starts a comment line.
    static SymbolTable fromText(const QString& text);

    [[nodiscard]] bool contains(const QString& name) const { return m_icons.contains(name); }
    // The embedded SVG drawn for `name`, if the table knows the name.
    [[nodiscard]] std::optional<QString> resourcePath(const QString& name) const;
    // Every name, in table order: what the symbol picker offers and the random icon draws from.
    [[nodiscard]] const QStringList& names() const { return m_names; }
    // One name drawn uniformly from names(); the empty string when the table is empty.
    [[nodiscard]] QString randomName() const;

    // What an unknown name draws: a dotted square, so that a typo shows instead of vanishing.
    static QString fallbackResourcePath();

private:
    QStringList m_names;
    QHash<QString, QString> m_icons;
};

// The symbol `name` drawn in `color`, `size` device-independent pixels large at `devicePixelRatio`.
// The empty name draws nothing (a transparent image); a name the table lacks draws the fallback.
QImage symbolImage(const QString& name, const QColor& color, const QSize& size, qreal devicePixelRatio = 1.0);

// An icon of the symbol that draws in the application palette's text colours at paint time
// (window text; the disabled variant when disabled; highlighted text when selected), so it
// follows an appearance switch.
QIcon symbolIcon(const QString& name);
// An icon of the symbol in a fixed colour.
QIcon symbolIcon(const QString& name, const QColor& color);
// An icon of the symbol in one colour of the application palette, looked up at paint time (at
// `opacity`), so a secondary symbol follows an appearance switch too.
QIcon symbolIcon(const QString& name, QPalette::ColorRole role, qreal opacity = 1.0);

// What a screen reader says for the symbol `name`: its words, without the style suffixes
// and shapes ("checkmark.circle.fill" reads "checkmark", "doc.on.doc" reads "doc on doc").
QString symbolSpokenName(const QString& name);
