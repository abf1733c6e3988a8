#pragma once

#include <QKeySequence>
#include <QString>

// Texts of the application's own making around the user's: keys and menu titles.

// Keys as every text of the application shows them, in the desktop's words joined by " + ":
// "Ctrl + R", "Ctrl + Shift + K", "Super + 1". Command is Ctrl, Option Alt and Control Super.
QString keyText(const QKeySequence& keys);
// The same for `combination` alone.
QString keyText(QKeyCombination combination);

// A menu item's text with its shortcut part (after the tab that Qt puts before it) in that form.
QString menuItemKeyText(const QString& itemText);

// A title of the user's (a command, an assistant, a model) as a menu item or button shows it:
// "Pros & Cons" stays so instead of underlining " C" as a keyboard mnemonic.
QString plainMenuText(QString title);
