/*
 * Resolves "icon/<base>" names to SVG files built into the resources under :/themes/images.
 * namedImage returns either a QIcon that loads the SVG itself, and namedImageDrawnOnce returns
 * pixmaps rendered once at six fixed sizes. imagePath does the checks that both share.
 * namedImageNames lists the same directory, so every name it returns resolves.
 */
#include "themes/namedimages.h"

#include <QDir>
#include <QFile>
#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>

namespace {

std::optional<QString> imagePath(const QString& name)
{
    const QString prefix = QStringLiteral("icon/");
    if (!name.startsWith(prefix))
        return std::nullopt;
    // Every image of resources/themes/images is built in, under its file's name.
    const QString base = name.mid(prefix.size());
    // An empty base or one containing a slash is refused, so a name can reach neither a
    // subdirectory nor the directory itself.
    if (base.isEmpty() || base.contains(QLatin1Char('/')))
        return std::nullopt;
    const QString path = QStringLiteral(":/themes/images/") + base + QStringLiteral(".svg");
    // A name with no matching file is absent rather than an empty icon.
    if (!QFile::exists(path))
        return std::nullopt;
    return path;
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
    // An SVG that fails to parse is also absent.
    if (!renderer.isValid())
        return std::nullopt;
    QIcon icon;
    for (const int side : {16, 22, 24, 32, 48, 64}) {
        QPixmap pixmap(side, side);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        QSizeF box = renderer.defaultSize();
        // Example: a 24×12 default size at side 32 scales to 32×16, drawn at y = 8 so that it is
        // centred vertically.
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
    const QStringList files = QDir(QStringLiteral(":/themes/images")).entryList({QStringLiteral("*.svg")}, QDir::Files);
    for (const QString& file : files)
        names.append(QStringLiteral("icon/") + file.chopped(4));
    return names;
}
