#pragma once

#include <QJsonValue>
#include <QMarginsF>
#include <QMetaType>
#include <QString>

#include <array>
#include <optional>

// The look of a conversation: each case draws bubbles like one well-known messenger.
// The declaration order is the order in which the theme menu lists them.
enum class Theme { whatsapp, chatgpt, imessage, viber, signal, line, kakao, wechat, messenger, zalo };

// The side of a bubble: the answer sits on the left, the user's request on the right.
enum class ChatBubbleDirection { left, right };

inline constexpr std::array<Theme, 10> allThemes{Theme::whatsapp,  Theme::chatgpt, Theme::imessage, Theme::viber,
                                                 Theme::signal,    Theme::line,    Theme::kakao,    Theme::wechat,
                                                 Theme::messenger, Theme::zalo};

// The theme stored in preferences when none (or an unknown one) is stored.
inline constexpr Theme defaultTheme = Theme::whatsapp;

// The stored form: the case name ("whatsapp", "imessage", ...).
QString rawValue(Theme theme);
// Exactly the ten case names, compared case-sensitively; anything else is no theme.
std::optional<Theme> themeFromRawValue(const QString& raw);
// The name shown in the theme menu ("WhatsApp", "Facebook Messenger", ...).
QString displayName(Theme theme);

// A theme is coded as its raw value; a value that names no theme does not decode.
QJsonValue toJson(Theme theme);
std::optional<Theme> themeFromJson(const QJsonValue& value);

// The inner spacing of a bubble's content, in points: `leading` lies on the bubble's own
// side (where the tails are drawn), `trailing` on the other.
struct ContentInsets
{
    qreal top = 0;
    qreal leading = 0;
    qreal bottom = 0;
    qreal trailing = 0;

    friend bool operator==(const ContentInsets&, const ContentInsets&) = default;
};

ContentInsets contentInsets(Theme theme);

// The insets laid out on screen: a left bubble keeps `leading` on its left edge, a right
// bubble mirrors them so that the wider inset stays beside its tail.
QMarginsF bubbleMargins(Theme theme, ChatBubbleDirection direction);

Q_DECLARE_METATYPE(Theme)
Q_DECLARE_METATYPE(ChatBubbleDirection)
