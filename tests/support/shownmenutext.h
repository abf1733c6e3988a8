#pragma once

#include <QString>

// A menu item's or button's text as the person sees it: "&&" shows one "&", a single "&" only
// marks the next letter as the keyboard mnemonic and shows nothing.
inline QString shownMenuText(const QString& text)
{
    QString shown;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i) != QLatin1Char('&')) {
            shown.append(text.at(i));
        } else if (i + 1 < text.size() && text.at(i + 1) == QLatin1Char('&')) {
            shown.append(QLatin1Char('&'));
            ++i;
        }
    }
    return shown;
}
