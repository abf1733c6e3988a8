/*
 * Holds one constant record per Theme, with its stored name, menu name and content insets, and
 * derives every conversion from it. record indexes the table by the enum's numeric value, so the
 * rows must stay in declaration order. themeFromRawValue and themeFromJson search the table by
 * stored name instead. bubbleMargins turns the side-relative insets into left and right margins.
 */
#include "themes/theme.h"

namespace {

struct ThemeRecord
{
    Theme theme;
    const char* raw;
    const char* display;
    // The insets are listed in the struct's order: top, leading, bottom, trailing.
    ContentInsets insets;
};

// In case order, so that a theme's position indexes this table.
constexpr std::array<ThemeRecord, 10> records{{
    {Theme::whatsapp, "whatsapp", "WhatsApp", {15, 20, 15, 13}},
    {Theme::chatgpt, "chatgpt", "ChatGPT", {0, 0, 0, 0}},
    {Theme::imessage, "imessage", "iMessage", {13, 17, 13, 13}},
    {Theme::viber, "viber", "Viber", {13, 13, 13, 13}},
    {Theme::signal, "signal", "Signal", {13, 13, 13, 13}},
    {Theme::line, "line", "Line", {13, 18, 13, 15}},
    {Theme::kakao, "kakao", "Kakao", {13, 18, 13, 15}},
    {Theme::wechat, "wechat", "Wechat", {13, 17, 13, 13}},
    {Theme::messenger, "messenger", "Facebook Messenger", {13, 13, 13, 13}},
    {Theme::zalo, "zalo", "Zalo", {13, 13, 13, 13}},
}};

const ThemeRecord& record(Theme theme)
{
    // at() throws std::out_of_range for a value beyond the ten rows.
    return records.at(static_cast<std::size_t>(theme));
}

} // namespace

QString rawValue(Theme theme)
{
    return QString::fromLatin1(record(theme).raw);
}

std::optional<Theme> themeFromRawValue(const QString& raw)
{
    for (const ThemeRecord& r : records) {
        // The comparison is case-sensitive, so "WhatsApp" decodes to no theme.
        if (raw == QLatin1String(r.raw))
            return r.theme;
    }
    return std::nullopt;
}

QString displayName(Theme theme)
{
    return QString::fromLatin1(record(theme).display);
}

QJsonValue toJson(Theme theme)
{
    return rawValue(theme);
}

std::optional<Theme> themeFromJson(const QJsonValue& value)
{
    // A non-string value, null included, decodes to no theme.
    if (!value.isString())
        return std::nullopt;
    return themeFromRawValue(value.toString());
}

ContentInsets contentInsets(Theme theme)
{
    return record(theme).insets;
}

QMarginsF bubbleMargins(Theme theme, ChatBubbleDirection direction)
{
    const ContentInsets i = contentInsets(theme);
    // QMarginsF takes left, top, right, bottom. With {15, 20, 15, 13}, a left bubble gets margins
    // 20, 15, 13, 15 and a right bubble gets 13, 15, 20, 15.
    if (direction == ChatBubbleDirection::left)
        return {i.leading, i.top, i.trailing, i.bottom};
    return {i.trailing, i.top, i.leading, i.bottom};
}
