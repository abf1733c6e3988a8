#pragma once

#include <QString>

#include <memory>

class AIProvider;
class RootViewModel;

// The provider of an id as the central state has it now. A custom provider saved a moment ago,
// before the provider list is rebuilt, is found in the store. None when there is no such provider.
[[nodiscard]] std::shared_ptr<AIProvider> findProvider(RootViewModel& root, const QString& id);
