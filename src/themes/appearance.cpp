#include "themes/appearance.h"

#include "app/rootviewmodel.h"
#include "themes/displaytext.h"
#include "themes/namedcolors.h"

#include <QApplication>
#include <QEvent>
#include <QPainter>
#include <QPointer>
#include <QProxyStyle>
#include <QStyle>
#include <QStyleFactory>
#include <QStyleOption>
#include <QWidget>

#include <algorithm>

namespace {

// Fusion draws the edges of check boxes, radio buttons, fields and frames a shade darker than
// the window, which on a dark window is no edge at all (an unticked box is a dark square and a
// ticked one a bare tick) and on a light one a faint line under 2:1. These edges are drawn
// between the window and its text instead, so every box and frame keeps an outline that reads.
class EdgedFusionStyle final : public QProxyStyle
{
public:
    EdgedFusionStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion")))
    {
        setObjectName(QStringLiteral("quorvelin"));
    }

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override
    {
        switch (element) {
        case PE_IndicatorCheckBox:
        case PE_IndicatorRadioButton:
        case PE_FrameLineEdit:
        case PE_Frame:
            if (option) {
                // Fusion reads only the common fields for these elements; its outline is the
                // window colour darkened by 140 %, so the window given here yields `edge`.
                QStyleOptionButton edged;
                edged.QStyleOption::operator=(*option);
                const QColor edge = AppearanceController::edgeColor(option->palette);
                for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
                    edged.palette.setColor(group, QPalette::Window, edge.lighter(140));
                QProxyStyle::drawPrimitive(element, &edged, painter, widget);
                return;
            }
            break;
        default:
            break;
        }
        QProxyStyle::drawPrimitive(element, option, painter, widget);
    }

    // Menus show an item's shortcut in Qt's short form ("Ctrl+1"); every other text of the
    // application writes keys as "Ctrl + 1".
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override
    {
        if (element == CE_MenuItem) {
            if (const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
                item && item->menuItemType == QStyleOptionMenuItem::Separator && item->text.isEmpty()) {
                // Fusion's separator is the window darkened, which a dark menu swallows and a
                // light one barely shows: the edge colour of boxes and fields instead.
                const QColor line = AppearanceController::edgeColor(item->palette);
                const int y = item->rect.center().y();
                painter->fillRect(QRect(item->rect.left() + 5, y, item->rect.width() - 10, 1), line);
                return;
            }
            if (const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option)) {
                QStyleOptionMenuItem spelled(*item);
                spelled.text = menuItemKeyText(item->text);
                spelled.reservedShortcutWidth += widening(*item, spelled);
                QProxyStyle::drawControl(element, &spelled, painter, widget);
                return;
            }
        }
        QProxyStyle::drawControl(element, option, painter, widget);
    }

    static int widening(const QStyleOptionMenuItem& item, const QStyleOptionMenuItem& spelled)
    {
        return std::max(0, item.fontMetrics.horizontalAdvance(spelled.text) -
                               item.fontMetrics.horizontalAdvance(item.text));
    }

    QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                           const QWidget* widget) const override
    {
        if (type == CT_MenuItem) {
            if (const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option)) {
                QStyleOptionMenuItem spelled(*item);
                spelled.text = menuItemKeyText(item->text);
                // The longer shortcut text widens the column Qt measured with the short one.
                return QProxyStyle::sizeFromContents(type, &spelled, size + QSize(widening(*item, spelled), 0), widget);
            }
        }
        return QProxyStyle::sizeFromContents(type, option, size, widget);
    }
};

void setGroups(QPalette& p, QPalette::ColorRole role, const QColor& normal, const QColor& disabled)
{
    p.setColor(QPalette::Active, role, normal);
    p.setColor(QPalette::Inactive, role, normal);
    p.setColor(QPalette::Disabled, role, disabled);
}

// Watches one widget for palette changes on behalf of followPalette().
class PaletteFollower final : public QObject
{
public:
    PaletteFollower(QWidget* widget, std::function<void()> apply) : QObject(widget), m_apply(std::move(apply))
    {
        widget->installEventFilter(this);
        run();
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == parent() && event->type() == QEvent::PaletteChange)
            run();
        return QObject::eventFilter(watched, event);
    }

private:
    void run()
    {
        if (m_running)
            return;
        m_running = true;
        m_apply();
        m_running = false;
    }

    std::function<void()> m_apply;
    bool m_running = false;
};

} // namespace

void followPalette(QWidget* widget, std::function<void()> apply)
{
    new PaletteFollower(widget, std::move(apply));
}

AppearanceController::AppearanceController(QObject* parent) : QObject(parent)
{}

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
    // Hints and captions are text: 5.5:1 on the window and 6:1 on fields, so small sizes read.
    setGroups(p, QPalette::PlaceholderText, QColor(0x5f, 0x5f, 0x64), disabledText);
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
    setGroups(p, QPalette::PlaceholderText, QColor(0xa0, 0xa0, 0xa5), disabledText);
    // Deep enough for white text on it (4.6:1), light enough to stand out from the window (3:1).
    setGroups(p, QPalette::Highlight, QColor(0x2e, 0x6f, 0xe4), QColor(0x4a, 0x4a, 0x4c));
    setGroups(p, QPalette::HighlightedText, Qt::white, disabledText);
    setGroups(p, QPalette::Link, QColor(0x5a, 0xa9, 0xff), disabledText);
    setGroups(p, QPalette::LinkVisited, QColor(0xb4, 0x8e, 0xf0), disabledText);
    // Lighter than the window, as the light palette's are darker than it: dividers drawn in Mid
    // and bevels drawn in Light show on the dark window too.
    setGroups(p, QPalette::Light, QColor(0x62, 0x62, 0x66), QColor(0x62, 0x62, 0x66));
    setGroups(p, QPalette::Midlight, QColor(0x4e, 0x4e, 0x52), QColor(0x4e, 0x4e, 0x52));
    setGroups(p, QPalette::Mid, QColor(0x58, 0x58, 0x5c), QColor(0x58, 0x58, 0x5c));
    setGroups(p, QPalette::Dark, QColor(0x1a, 0x1a, 0x1a), QColor(0x1a, 0x1a, 0x1a));
    setGroups(p, QPalette::Shadow, QColor(0x0a, 0x0a, 0x0a), QColor(0x0a, 0x0a, 0x0a));
    return p;
}

QColor AppearanceController::edgeColor(const QPalette& palette)
{
    // Part of the way from the window to its text: at least 3:1 against the window and the
    // fields of both our palettes (a light window needs the larger step).
    const QColor window = palette.color(QPalette::Window);
    const QColor text = palette.color(QPalette::WindowText);
    const int part = colorScheme(palette) == ColorScheme::dark ? 2 : 3;
    const int whole = 5;
    const auto mix = [part, whole](int from, int to) { return from + (to - from) * part / whole; };
    return QColor(mix(window.red(), text.red()), mix(window.green(), text.green()), mix(window.blue(), text.blue()));
}

bool AppearanceController::isApplicationStyle(const QStyle* style)
{
    return style && style->objectName() == QLatin1String("quorvelin");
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
    if (!isApplicationStyle(QApplication::style()))
        QApplication::setStyle(new EdgedFusionStyle);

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

    // After the widgets have taken the new palette, which reaches them through posted events.
    QMetaObject::invokeMethod(this, &AppearanceController::refreshStyledWidgets, Qt::QueuedConnection);

    const bool dark = colorScheme(QApplication::palette()) == ColorScheme::dark;
    if (dark != m_dark) {
        m_dark = dark;
        Q_EMIT darkChanged(dark);
    }
}

void AppearanceController::refreshStyledWidgets()
{
    // A widget with a style sheet keeps the palette it had when the sheet was applied: a new
    // application palette never reaches it, so its text stays in the colours of the appearance
    // before. Each is given its palette anew (the roles it set itself stay), from the windows
    // down so that every one resolves against a parent already done, and its sheet is applied
    // again over that.
    QList<QPair<int, QPointer<QWidget>>> styled;
    for (QWidget* widget : QApplication::allWidgets()) {
        if (widget->styleSheet().isEmpty())
            continue;
        int depth = 0;
        for (const QWidget* up = widget->parentWidget(); up; up = up->parentWidget())
            ++depth;
        styled.append({depth, widget});
    }
    std::stable_sort(styled.begin(), styled.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [depth, widget] : std::as_const(styled)) {
        if (!widget)
            continue;
        const QString sheet = widget->styleSheet();
        widget->setStyleSheet(QString());
        widget->setPalette(widget->palette());
        // Colours derived from the palette (followPalette) are derived again; the roles the
        // sheet put back may leave nothing else to tell the widget that the palette changed.
        QEvent changed(QEvent::PaletteChange);
        QCoreApplication::sendEvent(widget, &changed);
        if (widget && widget->styleSheet().isEmpty())
            widget->setStyleSheet(sheet);
    }
}

bool AppearanceController::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == qApp && m_applied && m_appearance == Appearance::automatic &&
        (event->type() == QEvent::ThemeChange || event->type() == QEvent::ApplicationPaletteChange)) {
        const bool dark = colorScheme(QApplication::palette()) == ColorScheme::dark;
        if (dark != m_dark) {
            m_dark = dark;
            // The desktop switched: styled widgets catch up as after a switch of the setting.
            QMetaObject::invokeMethod(this, &AppearanceController::refreshStyledWidgets, Qt::QueuedConnection);
            Q_EMIT darkChanged(dark);
        }
    }
    return QObject::eventFilter(watched, event);
}
