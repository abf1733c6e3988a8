#pragma once

#include "app/rootviewmodel.h"
#include "store/datacontroller.h"
#include "store/keychain.h"
#include "store/userdefaults.h"
#include "store/userdefaultsstore.h"
#include "support/inmemorysecrets.h"
#include "support/testsupport.h"

#include <memory>
#include <optional>

// One start of the program's core inside a temporary home: the store file, the settings file,
// a keychain over the given key storage and the central state over them. Building a second one
// over the same home and storage is a restart.
struct CoreFixture
{
    explicit CoreFixture(const TemporaryHome& home, std::shared_ptr<SecretStorage> secrets = InMemorySecrets::make())
        : defaults(home.configHome() + QStringLiteral("/quorvelin/settings.json")), store(defaults),
          keychain(QStringLiteral("com.morvendal.quorvelin.test"), std::move(secrets))
    {
        error = data.open(home.dataHome() + QStringLiteral("/quorvelin/private.sqlite"));
        root = std::make_unique<RootViewModel>(data, store, keychain);
    }

    DataController data;
    UserDefaults defaults;
    UserDefaultsStore store;
    Keychain keychain;
    std::optional<StoreError> error;
    std::unique_ptr<RootViewModel> root;
};
