#pragma once

#include "themes/bubbleshape.h"
#include "themes/theme.h"

#include <QColor>
#include <QPointer>
#include <QWidget>

#include <memory>

class QHBoxLayout;
class ThemePreference;

// One message of a conversation drawn as a chat bubble: the content widget, spaced by the
// theme's insets, in the callout font and the theme's text colour, on the theme's bubble
// colour, inside the theme's outline for the bubble's side. The outline is painted
// antialiased; the content keeps a transparent background, so what shows around it is the
// bubble. There is no border and no shadow.
class MessageView : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(Theme theme READ theme WRITE setTheme NOTIFY themeChanged)
    Q_PROPERTY(bool followsThemePreference READ followsThemePreference NOTIFY followsThemePreferenceChanged)
public:
    // A bubble that follows the "theme" preference (ThemePreference::shared()), so that a
    // change of it redraws every bubble on screen.
    MessageView(ChatBubbleDirection direction, QWidget* content, QWidget* parent = nullptr);
    // A bubble that follows `preference` instead.
    MessageView(ThemePreference& preference, ChatBubbleDirection direction, QWidget* content,
                QWidget* parent = nullptr);
    // A bubble with a fixed theme (previews, galleries).
    MessageView(Theme theme, ChatBubbleDirection direction, QWidget* content, QWidget* parent = nullptr);

    [[nodiscard]] Theme theme() const { return m_theme; }
    // Fixes the theme: the bubble stops following the preference.
    void setTheme(Theme theme);
    [[nodiscard]] bool followsThemePreference() const { return !m_preference.isNull(); }

    [[nodiscard]] ChatBubbleDirection direction() const { return m_direction; }
    [[nodiscard]] QWidget* content() const { return m_content; }

    // The outline of this bubble's theme and side.
    [[nodiscard]] std::unique_ptr<BubbleShape> bubbleShape() const;
    // The fill and the text colour, in the variant of the palette this bubble sits in.
    [[nodiscard]] QColor backgroundColor() const;
    [[nodiscard]] QColor foregroundColor() const;

    static QColor backgroundColor(Theme theme, ChatBubbleDirection direction, const QPalette& palette);
    static QColor foregroundColor(Theme theme, ChatBubbleDirection direction, const QPalette& palette);

    // Paints the bubble of `theme` and `direction` filling `rect` (the outline filled with
    // `fill`, antialiased, non-zero winding rule). The painter's state is kept.
    static void paintBubble(QPainter& painter, const QRectF& rect, Theme theme, ChatBubbleDirection direction,
                            const QColor& fill);

    // The system's "callout" text style: one step below the body text.
    static QFont calloutFont(const QFont& body);

Q_SIGNALS:
    void themeChanged(Theme theme);
    void followsThemePreferenceChanged();

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    MessageView(std::optional<Theme> theme, ThemePreference* preference, ChatBubbleDirection direction,
                QWidget* content, QWidget* parent);
    void applyTheme(Theme theme);
    void applyLook();
    [[nodiscard]] QPalette surroundingPalette() const;

    QPointer<ThemePreference> m_preference;
    QMetaObject::Connection m_preferenceConnection;
    Theme m_theme = defaultTheme;
    ChatBubbleDirection m_direction;
    QPointer<QWidget> m_content;
    QHBoxLayout* m_layout = nullptr;
    bool m_applyingLook = false;
};
