#pragma once

#include "store/terminalclasses.h"
#include "store/userdefaultsstore.h"

#include <QStringList>

// The settings the capture layer works with. It does not read them itself: whoever owns it reads
// these keys and hands the values in (KeyPoster::setTerminalClasses, TextSelection::setScreenshotCommand).

template <> struct DefaultsJson<QList<TerminalClass>>
{
    static QJsonValue encode(const QList<TerminalClass>& value) { return terminalClassesToJson(value); }
    static std::optional<QList<TerminalClass>> decode(const QJsonValue& value)
    {
        return terminalClassesFromJson(value);
    }
};

// The terminal emulators, where the copy key is never posted and the paste key is their own.
inline const DefaultsKey<QList<TerminalClass>> terminalWindowClassesKey{QStringLiteral("terminalWindowClasses"),
                                                                        defaultTerminalClasses()};

// A screenshot command of the user's own: the program and its arguments, where an argument "%f"
// stands for the output file (without one the file is added as the last argument). Empty: the
// first of the known tools that is installed.
inline const DefaultsKey<QStringList> screenshotCommandKey{QStringLiteral("screenshotCommand"), {}};
