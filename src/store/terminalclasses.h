#pragma once

#include <QJsonValue>
#include <QList>
#include <QString>

#include <optional>

// How a terminal emulator pastes. Most take Ctrl+Shift+V and paste the clipboard. The xterm family
// (xterm, uxterm, rxvt-unicode, st) has no such key by default: there Ctrl+Shift+V reaches the
// program as a control character, and Shift+Insert pastes the PRIMARY selection instead.
enum class TerminalPasteKey { ctrlShiftV, shiftInsert };

// One terminal emulator, known by either part of its windows' WM_CLASS (compared without case).
struct TerminalClass
{
    QString windowClass;
    TerminalPasteKey pasteKey = TerminalPasteKey::ctrlShiftV;

    friend bool operator==(const TerminalClass&, const TerminalClass&) = default;
};

// The common terminal emulators of Linux desktops.
QList<TerminalClass> defaultTerminalClasses();

// JSON form: an array of {"windowClass": "xterm", "pasteKey": "shiftInsert"} ("ctrlShiftV" or
// "shiftInsert"). An array of plain class names, as older settings stored it, reads too: each name
// gets the paste key the default list gives it, else Ctrl+Shift+V. Anything else is no list.
QJsonValue terminalClassesToJson(const QList<TerminalClass>& terminals);
std::optional<QList<TerminalClass>> terminalClassesFromJson(const QJsonValue& value);
