#pragma once

#include "themes/theme.h"

#include <QObject>

class UserDefaults;

// The "theme" preference of the conversation views, kept in the user defaults as the theme's
// raw value. Every view reads it from here, so a change redraws every bubble on screen,
// whichever window made it.
class ThemePreference : public QObject
{
    Q_OBJECT
    Q_PROPERTY(Theme theme READ theme WRITE setTheme NOTIFY themeChanged)
public:
    explicit ThemePreference(UserDefaults& defaults, QObject* parent = nullptr);

    // The one over the application's settings file.
    static ThemePreference& shared();

    // The defaults key, "theme".
    static QString key();

    // The stored theme; nothing stored, a value of another type or a string that names no
    // theme reads as the default theme.
    [[nodiscard]] Theme theme() const { return m_theme; }
    void setTheme(Theme theme);

Q_SIGNALS:
    void themeChanged(Theme theme);

private:
    void reload();

    UserDefaults& m_defaults;
    Theme m_theme = defaultTheme;
};
