#include "app/modelreferences.h"

#include "app/providers.h"
#include "app/rootviewmodel.h"
#include "providers/aiinterface.h"

const QString& visionModelSuffix()
{
    static const QString suffix = QStringLiteral("#vision");
    return suffix;
}

const QStringList& visionModelNames()
{
    static const QStringList names{QStringLiteral("llava")};
    return names;
}

std::shared_ptr<AIProvider> owningProvider(const QString& reference, const RootViewModel& root)
{
    for (const auto& provider : root.aiProviders()) {
        if (provider->models().contains(reference))
            return provider;
    }
    return nullptr;
}

QString modelDisplayName(const QString& reference, const RootViewModel& root)
{
    const auto owner = owningProvider(reference, root);
    if (!owner)
        return reference;
    const QString prefix = owner->id() + QLatin1String("::");
    return reference.startsWith(prefix) ? reference.mid(prefix.size()) : reference;
}

QString modelLabel(const QString& reference, const RootViewModel& root)
{
    const QString displayName = modelDisplayName(reference, root);
    if (root.enabledProviders().size() < 2)
        return displayName;
    const auto owner = owningProvider(reference, root);
    if (!owner)
        return displayName;
    return displayName + QChar(0x30FB) + owner->name();
}

std::unique_ptr<AIInterface> interfaceForModel(const QString& reference, const RootViewModel& root)
{
    const auto owner = owningProvider(reference, root);
    return owner ? owner->makeInterface() : nullptr;
}

void setModelHidden(bool hidden, const QString& reference, RootViewModel& root)
{
    QStringList list = root.hiddenModels();
    if (hidden)
        list.append(reference);
    else
        list.removeAll(reference);
    root.setHiddenModels(list);
}

bool isVisionModel(const QString& reference)
{
    QString name = reference.toLower();
    if (name.endsWith(visionModelSuffix()))
        name.chop(visionModelSuffix().size());
    if (const qsizetype separator = name.indexOf(QLatin1String("::")); separator >= 0)
        name = name.mid(separator + 2);
    return visionModelNames().contains(name) || reference.endsWith(visionModelSuffix());
}
