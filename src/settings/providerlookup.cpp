/*
 * Finds the provider with the id first in the provider list, then among the stored custom
 * providers, wrapping a match in a new CustomAIProvider; an empty id or no match gives null.
 */
#include "settings/providerlookup.h"

#include "app/providerdescriptors.h"
#include "app/rootviewmodel.h"
#include "store/entities.h"

std::shared_ptr<AIProvider> findProvider(RootViewModel& root, const QString& id)
{
    if (id.isEmpty())
        return nullptr;
    for (const std::shared_ptr<AIProvider>& provider : root.aiProviders()) {
        if (provider->id() == id)
            return provider;
    }
    for (CustomProvider* stored : root.dataController().customProviders()) {
        if (stored->identityText() == id)
            return std::make_shared<CustomAIProvider>(root, stored);
    }
    return nullptr;
}
