/*
 * Turns symbol names into tinted images and icons. SymbolTable is parsed once from an embedded
 * tab-separated resource and maps each name to an SVG file name. resourceFor resolves a name to a
 * resource path, with a fallback for unknown names. symbolImage renders through renderTinted and
 * keeps the results in a process-wide cache keyed by resource, colour, size and ratio. symbolIcon
 * wraps a name in SymbolIconEngine, which picks its colour from its ink and the current
 * application palette on every request, so existing icons follow a palette change without being
 * rebuilt.
 */
#include "themes/symbols.h"

#include <QCache>
#include <QFile>
#include <QGuiApplication>
#include <QIconEngine>
#include <QPainter>
#include <QPalette>
#include <QRandomGenerator>
#include <QSvgRenderer>

namespace {

QString symbolResource(const QString& icon)
{
    return QStringLiteral(":/themes/symbols/") + icon + QStringLiteral(".svg");
}

QImage renderTinted(const QString& resource, const QColor& color, const QSize& size, qreal dpr)
{
    // Device pixels are size times ratio: 16×16 at 1.5 gives 24×24. A zero side yields a null
    // image.
    const QSize pixels = (QSizeF(size) * dpr).toSize();
    if (pixels.isEmpty())
        return {};
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    // With the ratio set, the painter works in device-independent units, so the box and target
    // below are measured in `size` units.
    image.setDevicePixelRatio(dpr);
    // An empty resource comes only from an empty name; it still returns a transparent image of the
    // requested size.
    if (resource.isEmpty())
        return image;

    QSvgRenderer renderer(resource);
    // An SVG that fails to parse also leaves the image transparent.
    if (!renderer.isValid())
        return image;
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // Keep the icon's proportions, centred in the requested box.
    QSizeF box = renderer.defaultSize();
    box.scale(QSizeF(size), Qt::KeepAspectRatio);
    // Example: a 16×8 default size in a 32×32 box scales to 32×16 and is placed at (0, 8).
    const QRectF target(QPointF((size.width() - box.width()) / 2.0, (size.height() - box.height()) / 2.0), box);
    renderer.render(&painter, target);
    // The icons are single-colour shapes: the tint replaces their colour and keeps their coverage.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(QRectF(QPointF(0, 0), QSizeF(size)), color);
    return image;
}

QString resourceFor(const QString& name)
{
    if (name.isEmpty())
        return {};
    // An empty name stays empty, so it draws nothing; a name the table lacks gets the fallback
    // path.
    return SymbolTable::shared().resourcePath(name).value_or(SymbolTable::fallbackResourcePath());
}

// Where a symbol icon takes its colour from: a fixed colour, or a role of the application
// palette read on every paint (window text when none is given).
struct SymbolInk
{
    std::optional<QColor> color;
    QPalette::ColorRole role = QPalette::WindowText;
    qreal opacity = 1.0;
};

// Draws the symbol at whatever size the icon is asked for, in its ink.
class SymbolIconEngine final : public QIconEngine
{
public:
    SymbolIconEngine(QString name, SymbolInk ink) : m_name(std::move(name)), m_ink(std::move(ink)) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State) override
    {
        // Without a paint device the ratio defaults to 1.
        const qreal dpr = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        painter->drawImage(rect, symbolImage(m_name, colorFor(mode), rect.size(), dpr));
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State) override
    {
        // This path renders at a ratio of 1, because no scale is supplied.
        return QPixmap::fromImage(symbolImage(m_name, colorFor(mode), size));
    }

    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State, qreal scale) override
    {
        return QPixmap::fromImage(symbolImage(m_name, colorFor(mode), size, scale));
    }

    // A clone copies the name and the ink, so it keeps resolving colours from the palette at paint
    // time.
    QIconEngine* clone() const override { return new SymbolIconEngine(m_name, m_ink); }
    QString key() const override { return QStringLiteral("QuorvelinSymbol"); }
    QString iconName() override { return m_name; }
    bool isNull() override { return m_name.isEmpty(); }

private:
    QColor colorFor(QIcon::Mode mode) const
    {
        const QPalette palette = QGuiApplication::palette();
        const auto atOpacity = [this](QColor color) {
            color.setAlphaF(float(color.alphaF() * m_ink.opacity));
            return color;
        };
        switch (mode) {
        case QIcon::Disabled:
            if (m_ink.color) {
                QColor faded = *m_ink.color;
                // A fixed colour fades to 40% of its alpha and ignores the ink opacity. A palette
                // role instead takes the Disabled group's colour scaled by that opacity.
                faded.setAlphaF(faded.alphaF() * 0.4f);
                return faded;
            }
            return atOpacity(palette.color(QPalette::Disabled, m_ink.role));
        case QIcon::Selected:
            // Selected ignores the ink's role and opacity and uses HighlightedText unless a fixed
            // colour was given.
            return m_ink.color ? *m_ink.color : palette.color(QPalette::HighlightedText);
        case QIcon::Normal:
        case QIcon::Active:
            break;
        }
        // Normal and Active use the fixed colour as it is, or the role's colour scaled by the
        // opacity.
        return m_ink.color ? *m_ink.color : atOpacity(palette.color(m_ink.role));
    }

    QString m_name;
    SymbolInk m_ink;
};

} // namespace

const SymbolTable& SymbolTable::shared()
{
    // A function-local static is built once, and its initialisation is thread-safe. If the
    // resource cannot be opened the table is empty, so every non-empty name draws the fallback.
    static const SymbolTable table = [] {
        QFile file(QStringLiteral(":/themes/symbols.tsv"));
        if (!file.open(QIODevice::ReadOnly))
            return SymbolTable{};
        return fromText(QString::fromUtf8(file.readAll()));
    }();
    return table;
}

SymbolTable SymbolTable::fromText(const QString& text)
{
    SymbolTable table;
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (const QString& raw : lines) {
        const QString line = raw.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        // SkipEmptyParts treats a run of tabs as one separator. A line with other than two fields
        // is dropped, and for a repeated name the first line wins.
        const QStringList fields = line.split(QLatin1Char('\t'), Qt::SkipEmptyParts);
        if (fields.size() != 2 || table.m_icons.contains(fields.at(0)))
            continue;
        // m_names keeps file order for names() and randomName(), while m_icons serves the lookups.
        table.m_names.append(fields.at(0));
        table.m_icons.insert(fields.at(0), fields.at(1));
    }
    return table;
}

std::optional<QString> SymbolTable::resourcePath(const QString& name) const
{
    const auto it = m_icons.constFind(name);
    if (it == m_icons.constEnd())
        return std::nullopt;
    return symbolResource(*it);
}

QString SymbolTable::randomName() const
{
    if (m_names.isEmpty())
        return {};
    // bounded(n) returns a value from 0 to n-1, so the index stays in range.
    return m_names.at(
        static_cast<qsizetype>(QRandomGenerator::global()->bounded(static_cast<quint32>(m_names.size()))));
}

QString SymbolTable::fallbackResourcePath()
{
    return symbolResource(QStringLiteral("dash-square-dotted"));
}

QImage symbolImage(const QString& name, const QColor& color, const QSize& size, qreal devicePixelRatio)
{
    // Lists and menus repaint the same few symbols over and over: keep the recent renderings.
    static QCache<QString, QImage> cache(8 * 1024 * 1024);
    const QString resource = resourceFor(name);
    // Keying by resource lets aliases of one SVG share entries; opaque black at 16×16 and ratio 2
    // ends in "|ff000000|16x16@2".
    const QString key = resource + QLatin1Char('|') + QString::number(color.rgba(), 16) + QLatin1Char('|') +
                        QString::number(size.width()) + QLatin1Char('x') + QString::number(size.height()) +
                        QLatin1Char('@') + QString::number(devicePixelRatio);
    if (const QImage* cached = cache.object(key))
        return *cached;
    QImage image = renderTinted(resource, color, size, devicePixelRatio);
    // The cache owns a copy. The cost is at least 1, so empty images are counted too.
    cache.insert(key, new QImage(image), qMax<qsizetype>(1, image.sizeInBytes()));
    return image;
}

QString symbolSpokenName(const QString& name)
{
    QStringList words = name.split(QLatin1Char('.'), Qt::SkipEmptyParts);
    // How a symbol is drawn is no part of what it means.
    static const QStringList styles{QStringLiteral("fill"), QStringLiteral("square"), QStringLiteral("circle")};
    // At least one word is kept: "checkmark.circle.fill" drops "fill" and then "circle", but
    // "circle" alone stays.
    while (words.size() > 1 && styles.contains(words.constLast()))
        words.removeLast();
    return words.join(QLatin1Char(' '));
}

QIcon symbolIcon(const QString& name)
{
    // The default ink draws in WindowText at full opacity.
    return QIcon(new SymbolIconEngine(name, SymbolInk{}));
}

QIcon symbolIcon(const QString& name, const QColor& color)
{
    return QIcon(new SymbolIconEngine(name, SymbolInk{color}));
}

QIcon symbolIcon(const QString& name, QPalette::ColorRole role, qreal opacity)
{
    return QIcon(new SymbolIconEngine(name, SymbolInk{std::nullopt, role, opacity}));
}
