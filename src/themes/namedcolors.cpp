/*
 * Maps the application's colour names to a light and a dark variant held in one constant table,
 * and picks the variant from a palette. colorScheme classes a palette by its Window colour's
 * lightness. namedColor scans the table for an exact name and returns the variant for that scheme.
 * namedColorNames lists the names in table order. Nothing is shared beyond the constant table, so
 * calls can come in any order.
 */
#include "themes/namedcolors.h"

#include <array>

namespace {

// One table row: the name and its two colours as ARGB values with the alpha in the top byte, which
// QColor::fromRgba keeps.
struct NamedColor
{
    const char* name;
    QRgb light;
    QRgb dark;
};

// Request bubbles take each messenger's own colours; answers share one neutral bubble in
// every theme. The settings background matches the window colour of our palettes, so its
// edge fades blend into the window.
constexpr std::array<NamedColor, 24> colors{{
    {"color/whatsapp/user-bubble-background", 0xffd9fdd3, 0xff005c4b},
    {"color/whatsapp/user-text", 0xff111b21, 0xffe9edef},
    {"color/whatsapp/ai-bubble-background", 0xffffffff, 0xff202c33},
    {"color/whatsapp/ai-text", 0xff111b21, 0xffe9edef},
    {"color/chatgpt/user-text", 0xff0d0d0d, 0xffececec},
    {"color/imessage/user-bubble-background", 0xff0b84fe, 0xff0a84ff},
    {"color/imessage/user-text", 0xffffffff, 0xffffffff},
    {"color/viber/user-bubble-background", 0xffe6e0ff, 0xff4b3b9a},
    {"color/viber/user-text", 0xff1f1b2e, 0xfff2efff},
    {"color/signal/user-bubble-background", 0xff2c6bed, 0xff2c6bed},
    {"color/signal/user-text", 0xffffffff, 0xffffffff},
    {"color/line/user-bubble-background", 0xff85e249, 0xff41c253},
    {"color/line/user-text", 0xff1a1a1a, 0xff0b1f0f},
    {"color/kakao/user-bubble-background", 0xfffee500, 0xfffee500},
    {"color/kakao/user-text", 0xff191919, 0xff191919},
    {"color/wechat/user-bubble-background", 0xff95ec69, 0xff3eb575},
    {"color/wechat/user-text", 0xff191919, 0xff0f1a12},
    {"color/messenger/user-bubble-background", 0xff0084ff, 0xff0a7cff},
    {"color/messenger/user-text", 0xffffffff, 0xffffffff},
    {"color/zalo/user-bubble-background", 0xffe5efff, 0xff1f3b63},
    {"color/zalo/user-text", 0xff081b3a, 0xffe6eeff},
    {"color/settingsBackgroundColor", 0xffefefef, 0xff2b2b2b},
    {"color/textEditorTopGradient", 0xffc2c2c7, 0xff5a5a5f},
    {"color/textEditorBottomGradient", 0xffe4e4e8, 0xff3a3a3d},
}};

} // namespace

ColorScheme colorScheme(const QPalette& palette)
{
    // QColor lightness runs from 0 to 255, so a window colour of lightness 127 or less counts as
    // dark and 128 or more as light; a lightness of 100 selects the dark column.
    return palette.color(QPalette::Window).lightness() < 128 ? ColorScheme::dark : ColorScheme::light;
}

std::optional<QColor> namedColor(const QString& name, ColorScheme scheme)
{
    // A linear scan over the 24 rows; the first row whose name matches wins.
    for (const NamedColor& c : colors) {
        // The match is exact and case-sensitive, so "Color/whatsapp/user-text" finds nothing.
        if (name == QLatin1String(c.name))
            return QColor::fromRgba(scheme == ColorScheme::dark ? c.dark : c.light);
    }
    // An unknown name gives no colour, which leaves each caller to choose its own fallback.
    return std::nullopt;
}

QStringList namedColorNames()
{
    QStringList names;
    // Table order never changes, so repeated calls list the names identically.
    for (const NamedColor& c : colors)
        names.append(QString::fromLatin1(c.name));
    return names;
}
