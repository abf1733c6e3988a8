#include "themes/appearance.h"

#include "app/rootviewmodel.h"
#include "store/sharedinstance.h"
#include "themes/namedcolors.h"

#include <QApplication>
#include <QEvent>
#include <QStyle>
#include <QStyleFactory>

namespace {

void setGroups(QPalette& p, QPalette::ColorRole role, const QColor& normal, const QColor& disabled)
{
    p.setColor(QPalette::Active, role, normal);
    p.setColor(QPalette::Inactive, role, normal);
    p.setColor(QPalette::Disabled, role, disabled);
}

} // namespace

AppearanceController::AppearanceController(QObject* parent) : QObject(parent)
{}

AppearanceController& AppearanceController::shared()
{
    return SharedInstance<AppearanceController>::get();
}

QPalette AppearanceController::lightPalette()
{
    QPalette p;
    const QColor window = *namedColor(QStringLiteral("color/settingsBackgroundColor"), ColorScheme::light);
    const QColor text(0x1d, 0x1d, 0x1f);
    const QColor disabledText(0x9a, 0x9a, 0x9e);
    setGroups(p, QPalette::Window, window, window);
    setGroups(p, QPalette::WindowText, text, disabledText);
    setGroups(p, QPalette::Base, Qt::white, window);
    setGroups(p, QPalette::AlternateBase, QColor(0xf5, 0xf5, 0xf7), window);
    setGroups(p, QPalette::Text, text, disabledText);
    setGroups(p, QPalette::Button, QColor(0xf7, 0xf7, 0xf7), window);
    setGroups(p, QPalette::ButtonText, text, disabledText);
    setGroups(p, QPalette::BrightText, Qt::red, Qt::red);
    setGroups(p, QPalette::ToolTipBase, QColor(0xff, 0xff, 0xe1), QColor(0xff, 0xff, 0xe1));
    setGroups(p, QPalette::ToolTipText, text, disabledText);
    setGroups(p, QPalette::PlaceholderText, QColor(0x8e, 0x8e, 0x93), disabledText);
    setGroups(p, QPalette::Highlight, QColor(0x0a, 0x64, 0xd6), QColor(0xc8, 0xc8, 0xcc));
    setGroups(p, QPalette::HighlightedText, Qt::white, disabledText);
    setGroups(p, QPalette::Link, QColor(0x0a, 0x64, 0xd6), disabledText);
    setGroups(p, QPalette::LinkVisited, QColor(0x6b, 0x3f, 0xa0), disabledText);
    setGroups(p, QPalette::Light, Qt::white, Qt::white);
    setGroups(p, QPalette::Midlight, QColor(0xe3, 0xe3, 0xe3), QColor(0xe3, 0xe3, 0xe3));
    setGroups(p, QPalette::Mid, QColor(0xb8, 0xb8, 0xb8), QColor(0xb8, 0xb8, 0xb8));
    setGroups(p, QPalette::Dark, QColor(0x9f, 0x9f, 0x9f), QColor(0x9f, 0x9f, 0x9f));
    setGroups(p, QPalette::Shadow, QColor(0x76, 0x76, 0x76), QColor(0x76, 0x76, 0x76));
    return p;
}

QPalette AppearanceController::darkPalette()
{
    QPalette p;
    const QColor window = *namedColor(QStringLiteral("color/settingsBackgroundColor"), ColorScheme::dark);
    const QColor text(0xec, 0xec, 0xee);
    const QColor disabledText(0x7a, 0x7a, 0x7e);
    setGroups(p, QPalette::Window, window, window);
    setGroups(p, QPalette::WindowText, text, disabledText);
    setGroups(p, QPalette::Base, QColor(0x1e, 0x1e, 0x1e), window);
    setGroups(p, QPalette::AlternateBase, QColor(0x32, 0x32, 0x34), window);
    setGroups(p, QPalette::Text, text, disabledText);
    setGroups(p, QPalette::Button, QColor(0x3a, 0x3a, 0x3c), window);
    setGroups(p, QPalette::ButtonText, text, disabledText);
    setGroups(p, QPalette::BrightText, QColor(0xff, 0x6b, 0x6b), QColor(0xff, 0x6b, 0x6b));
    setGroups(p, QPalette::ToolTipBase, QColor(0x3a, 0x3a, 0x3c), QColor(0x3a, 0x3a, 0x3c));
    setGroups(p, QPalette::ToolTipText, text, disabledText);
    setGroups(p, QPalette::PlaceholderText, QColor(0x8e, 0x8e, 0x93), disabledText);
    setGroups(p, QPalette::Highlight, QColor(0x2f, 0x7c, 0xf6), QColor(0x4a, 0x4a, 0x4c));
    setGroups(p, QPalette::HighlightedText, Qt::white, disabledText);
    setGroups(p, QPalette::Link, QColor(0x5a, 0xa9, 0xff), disabledText);
    setGroups(p, QPalette::LinkVisited, QColor(0xb4, 0x8e, 0xf0), disabledText);
    setGroups(p, QPalette::Light, QColor(0x4a, 0x4a, 0x4c), QColor(0x4a, 0x4a, 0x4c));
    setGroups(p, QPalette::Midlight, QColor(0x3f, 0x3f, 0x41), QColor(0x3f, 0x3f, 0x41));
    setGroups(p, QPalette::Mid, QColor(0x2a, 0x2a, 0x2c), QColor(0x2a, 0x2a, 0x2c));
    setGroups(p, QPalette::Dark, QColor(0x1a, 0x1a, 0x1a), QColor(0x1a, 0x1a, 0x1a));
    setGroups(p, QPalette::Shadow, QColor(0x0a, 0x0a, 0x0a), QColor(0x0a, 0x0a, 0x0a));
    return p;
}

void AppearanceController::apply(Appearance appearance)
{
    const bool appearanceChangedNow = !m_applied || appearance != m_appearance;
    m_appearance = appearance;
    m_applied = true;
    if (!m_filterInstalled && qApp) {
        // The desktop announces a new colour scheme as a theme change of the application.
        qApp->installEventFilter(this);
        m_filterInstalled = true;
    }
    applyPalette();
    if (appearanceChangedNow)
        Q_EMIT appearanceChanged(appearance);
}

void AppearanceController::follow(RootViewModel& model)
{
    disconnect(m_modelConnection);
    m_modelConnection =
        connect(&model, &RootViewModel::appearanceChanged, this, [this, &model] { apply(model.appearance()); });
    apply(model.appearance());
}

void AppearanceController::applyPalette()
{
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return;
    const QString fusion = QStringLiteral("Fusion");
    if (QApplication::style()->name().compare(fusion, Qt::CaseInsensitive) != 0)
        QApplication::setStyle(QStyleFactory::create(fusion));

    switch (m_appearance) {
    case Appearance::light:
        QApplication::setPalette(lightPalette());
        break;
    case Appearance::dark:
        QApplication::setPalette(darkPalette());
        break;
    case Appearance::automatic:
        // A palette that sets no role resolves entirely against the platform's own palette
        // (the style's where the platform has none), and keeps following it.
        QApplication::setPalette(QPalette());
        break;
    }

    const bool dark = colorScheme(QApplication::palette()) == ColorScheme::dark;
    if (dark != m_dark) {
        m_dark = dark;
        Q_EMIT darkChanged(dark);
    }
}

bool AppearanceController::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == qApp && m_applied && m_appearance == Appearance::automatic &&
        (event->type() == QEvent::ThemeChange || event->type() == QEvent::ApplicationPaletteChange)) {
        const bool dark = colorScheme(QApplication::palette()) == ColorScheme::dark;
        if (dark != m_dark) {
            m_dark = dark;
            Q_EMIT darkChanged(dark);
        }
    }
    return QObject::eventFilter(watched, event);
}
