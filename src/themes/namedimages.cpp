#include "themes/namedimages.h"

#include <QFile>
#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>

namespace {

constexpr const char* imageNames[] = {"openai",     "ollama",     "groq",         "anthropic",
                                      "togetherai", "openrouter", "perplexityai", "quorvelin"};

std::optional<QString> imagePath(const QString& name)
{
    const QString prefix = QStringLiteral("icon/");
    if (!name.startsWith(prefix))
        return std::nullopt;
    const QString base = name.mid(prefix.size());
    for (const char* known : imageNames) {
        if (base == QLatin1String(known)) {
            const QString path = QStringLiteral(":/themes/images/") + base + QStringLiteral(".svg");
            if (!QFile::exists(path))
                return std::nullopt;
            return path;
        }
    }
    return std::nullopt;
}

} // namespace

std::optional<QIcon> namedImage(const QString& name)
{
    const std::optional<QString> path = imagePath(name);
    return path ? std::optional(QIcon(*path)) : std::nullopt;
}

std::optional<QIcon> namedImageDrawnOnce(const QString& name)
{
    const std::optional<QString> path = imagePath(name);
    if (!path)
        return std::nullopt;
    QSvgRenderer renderer(*path);
    if (!renderer.isValid())
        return std::nullopt;
    QIcon icon;
    for (const int side : {16, 22, 24, 32, 48, 64}) {
        QPixmap pixmap(side, side);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        QSizeF box = renderer.defaultSize();
        box.scale(side, side, Qt::KeepAspectRatio);
        renderer.render(&painter, QRectF(QPointF((side - box.width()) / 2, (side - box.height()) / 2), box));
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

QStringList namedImageNames()
{
    QStringList names;
    for (const char* known : imageNames)
        names.append(QStringLiteral("icon/") + QLatin1String(known));
    return names;
}
