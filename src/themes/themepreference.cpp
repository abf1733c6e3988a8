#include "themes/themepreference.h"

#include "store/sharedinstance.h"
#include "store/userdefaults.h"

ThemePreference::ThemePreference(UserDefaults& defaults, QObject* parent) : QObject(parent), m_defaults(defaults)
{
    reload();
    // Another preference object over the same defaults (or a test) may write the key.
    connect(&m_defaults, &UserDefaults::valueChanged, this, [this](const QString& changed) {
        if (changed == key())
            reload();
    });
}

ThemePreference& ThemePreference::shared()
{
    return SharedInstance<ThemePreference>::get();
}

QString ThemePreference::key()
{
    return QStringLiteral("theme");
}

void ThemePreference::setTheme(Theme theme)
{
    m_defaults.setObject(key(), rawValue(theme));
    // The write notifies reload(); when the value was already stored there is nothing to do.
    reload();
}

void ThemePreference::reload()
{
    const QVariant stored = m_defaults.object(key());
    std::optional<Theme> theme;
    if (stored.metaType().id() == QMetaType::QString)
        theme = themeFromRawValue(stored.toString());
    const Theme value = theme.value_or(defaultTheme);
    if (value == m_theme)
        return;
    m_theme = value;
    Q_EMIT themeChanged(m_theme);
}
