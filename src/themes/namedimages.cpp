#include "themes/namedimages.h"

#include <QFile>

namespace {

constexpr const char* imageNames[] = {"openai",     "ollama",     "groq",         "anthropic",
                                      "togetherai", "openrouter", "perplexityai", "quorvelin"};

} // namespace

std::optional<QIcon> namedImage(const QString& name)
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
            return QIcon(path);
        }
    }
    return std::nullopt;
}

QStringList namedImageNames()
{
    QStringList names;
    for (const char* known : imageNames)
        names.append(QStringLiteral("icon/") + QLatin1String(known));
    return names;
}
