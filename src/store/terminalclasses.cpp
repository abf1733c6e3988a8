/*
 * Builds the default list of terminal emulators and converts such lists to and from JSON.
 * terminalClassesToJson writes each entry as an object with its class and the name of its paste
 * key. terminalClassesFromJson reads those objects back, and also bare class names, which take
 * their paste key from defaultTerminalClasses through a case-insensitive lookup. One item of any
 * other shape turns the whole result into std::nullopt rather than a shorter list.
 */
#include "store/terminalclasses.h"

#include <QJsonArray>
#include <QJsonObject>

namespace {

const QString windowClassKey = QStringLiteral("windowClass");
const QString pasteKeyKey = QStringLiteral("pasteKey");

// Any key other than shiftInsert is written as "ctrlShiftV"; both names are the ones
// pasteKeyFromName accepts, so a written list reads back unchanged.
QString pasteKeyName(TerminalPasteKey key)
{
    return key == TerminalPasteKey::shiftInsert ? QStringLiteral("shiftInsert") : QStringLiteral("ctrlShiftV");
}

// The match is exact and case-sensitive. A missing "pasteKey" reads as an empty string, so it
// gives std::nullopt here and rejects the whole list.
std::optional<TerminalPasteKey> pasteKeyFromName(const QString& name)
{
    if (name == QLatin1String("ctrlShiftV"))
        return TerminalPasteKey::ctrlShiftV;
    if (name == QLatin1String("shiftInsert"))
        return TerminalPasteKey::shiftInsert;
    return std::nullopt;
}

// The default list is rebuilt on every call and the first case-insensitive match wins. For
// example, "XTerm" finds "xterm" and gives shiftInsert, while an unknown name such as "myterm"
// falls back to ctrlShiftV.
TerminalPasteKey defaultPasteKeyFor(const QString& windowClass)
{
    for (const TerminalClass& known : defaultTerminalClasses()) {
        if (known.windowClass.compare(windowClass, Qt::CaseInsensitive) == 0)
            return known.pasteKey;
    }
    return TerminalPasteKey::ctrlShiftV;
}

} // namespace

QList<TerminalClass> defaultTerminalClasses()
{
    QList<TerminalClass> terminals;
    // These emulators paste the clipboard with Ctrl+Shift+V.
    for (const char* name : {"gnome-terminal-server",
                             "gnome-terminal",
                             "kgx",
                             "org.gnome.Console",
                             "org.gnome.Ptyxis",
                             "konsole",
                             "yakuake",
                             "xfce4-terminal",
                             "mate-terminal",
                             "lxterminal",
                             "qterminal",
                             "terminator",
                             "tilix",
                             "guake",
                             "tilda",
                             "kitty",
                             "alacritty",
                             "org.wezfurlong.wezterm",
                             "foot",
                             "terminology",
                             "sakura",
                             "cool-retro-term",
                             "deepin-terminal",
                             "io.elementary.terminal",
                             "com.raggesilver.BlackBox"})
        terminals.append({QString::fromLatin1(name), TerminalPasteKey::ctrlShiftV});
    // The xterm family gets Shift+Insert. Its names differ from those above, so the order of the
    // two groups never changes a lookup.
    for (const char* name : {"xterm", "uxterm", "urxvt", "rxvt", "st-256color"})
        terminals.append({QString::fromLatin1(name), TerminalPasteKey::shiftInsert});
    return terminals;
}

QJsonValue terminalClassesToJson(const QList<TerminalClass>& terminals)
{
    QJsonArray array;
    for (const TerminalClass& terminal : terminals)
        array.append(
            QJsonObject{{windowClassKey, terminal.windowClass}, {pasteKeyKey, pasteKeyName(terminal.pasteKey)}});
    return array;
}

std::optional<QList<TerminalClass>> terminalClassesFromJson(const QJsonValue& value)
{
    // Anything but an array, including null or a missing value, is no list; an empty array gives
    // an empty list.
    if (!value.isArray())
        return std::nullopt;
    QList<TerminalClass> terminals;
    for (const QJsonValue& item : value.toArray()) {
        // A bare name is the older stored form.
        if (item.isString()) {
            const QString name = item.toString();
            terminals.append({name, defaultPasteKeyFor(name)});
            continue;
        }
        // A number, Boolean, null or nested array rejects the whole list.
        if (!item.isObject())
            return std::nullopt;
        const QJsonObject object = item.toObject();
        const QJsonValue windowClass = object.value(windowClassKey);
        const auto pasteKey = pasteKeyFromName(object.value(pasteKeyKey).toString());
        // Both fields are required: a string class and a known paste-key name.
        if (!windowClass.isString() || !pasteKey)
            return std::nullopt;
        terminals.append({windowClass.toString(), *pasteKey});
    }
    return terminals;
}
