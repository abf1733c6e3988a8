#include "themes/messageview.h"

#include "themes/namedcolors.h"
#include "themes/themepreference.h"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>

#include <cmath>

namespace {

QString requestColorName(Theme theme, const char* suffix)
{
    return QStringLiteral("color/") + rawValue(theme) + QLatin1Char('/') + QLatin1String(suffix);
}

// A colour the catalogue lacks falls back to the palette, so the text stays readable.
QColor colorOr(const QString& name, const QPalette& palette, QPalette::ColorRole fallback)
{
    return namedColor(name, colorScheme(palette)).value_or(palette.color(fallback));
}

} // namespace

MessageView::MessageView(ChatBubbleDirection direction, QWidget* content, QWidget* parent)
    : MessageView(std::nullopt, &ThemePreference::shared(), direction, content, parent)
{}

MessageView::MessageView(ThemePreference& preference, ChatBubbleDirection direction, QWidget* content, QWidget* parent)
    : MessageView(std::nullopt, &preference, direction, content, parent)
{}

MessageView::MessageView(Theme theme, ChatBubbleDirection direction, QWidget* content, QWidget* parent)
    : MessageView(theme, nullptr, direction, content, parent)
{}

MessageView::MessageView(std::optional<Theme> theme, ThemePreference* preference, ChatBubbleDirection direction,
                         QWidget* content, QWidget* parent)
    : QWidget(parent), m_preference(preference), m_direction(direction), m_content(content)
{
    m_layout = new QHBoxLayout(this);
    m_layout->setSpacing(0);
    if (content) {
        // The bubble is the background: the content must not paint over it.
        content->setAutoFillBackground(false);
        m_layout->addWidget(content);
    }
    if (preference) {
        m_preferenceConnection =
            connect(preference, &ThemePreference::themeChanged, this, [this](Theme t) { applyTheme(t); });
        m_theme = preference->theme();
    } else {
        m_theme = theme.value_or(defaultTheme);
    }
    applyTheme(m_theme);
}

void MessageView::setTheme(Theme theme)
{
    if (m_preference) {
        disconnect(m_preferenceConnection);
        m_preference.clear();
        Q_EMIT followsThemePreferenceChanged();
    }
    applyTheme(theme);
}

void MessageView::applyTheme(Theme theme)
{
    const bool changed = theme != m_theme;
    m_theme = theme;
    const QMarginsF m = bubbleMargins(theme, m_direction);
    // Insets are whole points in every theme; rounding only guards the conversion.
    m_layout->setContentsMargins(qRound(m.left()), qRound(m.top()), qRound(m.right()), qRound(m.bottom()));
    applyLook();
    update();
    if (changed)
        Q_EMIT themeChanged(theme);
}

std::unique_ptr<BubbleShape> MessageView::bubbleShape() const
{
    return makeBubbleShape(m_theme, m_direction);
}

QColor MessageView::backgroundColor(Theme theme, ChatBubbleDirection direction, const QPalette& palette)
{
    if (theme == Theme::chatgpt)
        return Qt::transparent;
    const QString name = direction == ChatBubbleDirection::right
                             ? requestColorName(theme, "user-bubble-background")
                             : QStringLiteral("color/whatsapp/ai-bubble-background");
    return colorOr(name, palette, QPalette::Base);
}

QColor MessageView::foregroundColor(Theme theme, ChatBubbleDirection direction, const QPalette& palette)
{
    const QString name = direction == ChatBubbleDirection::right ? requestColorName(theme, "user-text")
                                                                 : QStringLiteral("color/whatsapp/ai-text");
    return colorOr(name, palette, QPalette::Text);
}

QColor MessageView::backgroundColor() const
{
    return backgroundColor(m_theme, m_direction, surroundingPalette());
}

QColor MessageView::foregroundColor() const
{
    return foregroundColor(m_theme, m_direction, surroundingPalette());
}

QPalette MessageView::surroundingPalette() const
{
    // A window or container that set a palette of its own decides; otherwise the application
    // palette does, read directly: the palettes widgets resolved from it lag behind a switch
    // of the appearance until the change has reached them.
    for (const QWidget* w = parentWidget(); w; w = w->parentWidget()) {
        if (w->testAttribute(Qt::WA_SetPalette))
            return parentWidget()->palette();
    }
    return QApplication::palette(this);
}

void MessageView::paintBubble(QPainter& painter, const QRectF& rect, Theme theme, ChatBubbleDirection direction,
                              const QColor& fill)
{
    if (fill.alpha() == 0)
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawPath(makeBubbleShape(theme, direction)->path(rect));
    painter.restore();
}

QFont MessageView::calloutFont(const QFont& body)
{
    // The callout style sits one step below body text (12 against 13 points on the desktop
    // this look comes from); keep that ratio for whatever body size the desktop uses.
    QFont font = body;
    if (body.pointSizeF() > 0)
        font.setPointSizeF(std::round(body.pointSizeF() * 12.0 / 13.0 * 2.0) / 2.0);
    else if (body.pixelSize() > 0)
        font.setPixelSize(qRound(body.pixelSize() * 12.0 / 13.0));
    return font;
}

void MessageView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    paintBubble(painter, QRectF(rect()), m_theme, m_direction, backgroundColor());
}

bool MessageView::event(QEvent* event)
{
    const bool result = QWidget::event(event);
    // Sent to windows only; a bubble inside a window hears of it as a palette change.
    if (event->type() == QEvent::ApplicationPaletteChange || event->type() == QEvent::ApplicationFontChange)
        applyLook();
    return result;
}

void MessageView::changeEvent(QEvent* event)
{
    switch (event->type()) {
    case QEvent::PaletteChange:
    case QEvent::FontChange:
    case QEvent::ParentChange:
        // The window's palette or font changed (appearance switched, moved to another window):
        // pick the matching colour variant and font size again.
        applyLook();
        break;
    default:
        break;
    }
    QWidget::changeEvent(event);
}

void MessageView::applyLook()
{
    if (m_applyingLook)
        return;
    m_applyingLook = true;

    // Only the text roles and the content's base are ours; every other role stays inherited
    // from the window, which is what tells the light from the dark variant.
    const QPalette inherited = surroundingPalette();
    const QColor text = foregroundColor(m_theme, m_direction, inherited);
    QPalette own;
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText, QPalette::BrightText})
        own.setColor(role, text);
    own.setColor(QPalette::Base, Qt::transparent);
    const QPalette resolved = own.resolve(inherited);
    if (palette() != resolved || palette().resolveMask() != own.resolveMask())
        setPalette(own);

    const QFont body = parentWidget() ? parentWidget()->font() : QApplication::font();
    const QFont callout = calloutFont(body);
    if (font() != callout)
        setFont(callout);

    m_applyingLook = false;
    update();
}
