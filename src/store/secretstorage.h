#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

// Where the keychain keeps its items: the desktop's Secret Service in the program. Tests whose
// subject is something else hand in storage of their own, so that tests running side by side
// never share (or delete) each other's keys and nothing reaches the person's keyring.
class SecretStorage
{
public:
    struct Outcome
    {
        // False when the storage could not answer (no keyring, locked, refused).
        bool known = false;
        // A read's item; none when there is no item.
        std::optional<QString> secret;
        // Why the storage could not answer, in words fit for the user.
        QString failure;
    };
    using Done = std::function<void(const Outcome&)>;

    virtual ~SecretStorage() = default;

    // Each answers through `done` on this thread, possibly before returning, and not at all when
    // `context` is gone by then.
    virtual void read(const QString& service, const QString& account, QObject* context, Done done) = 0;
    // Creates or replaces the item, or deletes it for none (deleting a missing item succeeds).
    virtual void write(const QString& service, const QString& account, const std::optional<QString>& secret,
                       QObject* context, Done done) = 0;

    // The desktop's Secret Service.
    static std::shared_ptr<SecretStorage> secretService();

protected:
    SecretStorage() = default;
    SecretStorage(const SecretStorage&) = default;
    SecretStorage& operator=(const SecretStorage&) = default;
};
