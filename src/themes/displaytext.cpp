/*
 * Builds display strings for shortcuts and menu titles. Modifiers come first in a fixed order
 * (Ctrl, Alt, Shift, Super), then the key in native text. For example, Ctrl+Shift+K gives "Ctrl +
 * Shift + K".
 */
#include "themes/displaytext.h"

#include <QStringList>

QString keyText(QKeyCombination combination)
{
    QStringList parts;
    const Qt::KeyboardModifiers modifiers = combination.keyboardModifiers();
    if (modifiers & Qt::ControlModifier)
        parts.append(QStringLiteral("Ctrl"));
    if (modifiers & Qt::AltModifier)
        parts.append(QStringLiteral("Alt"));
    if (modifiers & Qt::ShiftModifier)
        parts.append(QStringLiteral("Shift"));
    if (modifiers & Qt::MetaModifier)
        parts.append(QStringLiteral("Super"));
    // A combination of modifiers alone yields only the modifier names.
    if (combination.key() != Qt::Key_unknown && combination.key() != Qt::Key(0))
        parts.append(QKeySequence(combination.key()).toString(QKeySequence::NativeText));
    return parts.join(QStringLiteral(" + "));
}

QString keyText(const QKeySequence& keys)
{
    QStringList chords;
    // Each chord is formatted separately, so "Ctrl+K, Ctrl+S" becomes "Ctrl + K, Ctrl + S".
    for (int i = 0; i < keys.count(); ++i)
        chords.append(keyText(keys[i]));
    return chords.join(QStringLiteral(", "));
}

QString menuItemKeyText(const QString& itemText)
{
    const qsizetype tab = itemText.indexOf(QLatin1Char('\t'));
    if (tab < 0)
        return itemText;
    const QKeySequence keys = QKeySequence::fromString(itemText.mid(tab + 1), QKeySequence::NativeText);
    // Text after the tab that does not parse as a shortcut leaves the item unchanged.
    if (keys.isEmpty())
        return itemText;
    return itemText.left(tab + 1) + keyText(keys);
}

QString plainMenuText(QString title)
{
    return title.replace(QLatin1Char('&'), QStringLiteral("&&"));
}
