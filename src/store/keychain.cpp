/*
 * Keeps each account's key in memory, read from and written to a SecretStorage, which by default
 * runs QtKeychain jobs against the desktop's Secret Service. preload and readKey start reads whose
 * answers pass through finishRead, which fills the cache and calls back the queued waiters. setKey
 * changes the cache at once and starts a write; finishWrite then records what the service holds
 * or, on refusal, puts back the last known value. Each entry's generation is bumped by every
 * setKey and every rollback, so answers tied to an older generation are ignored. Every storage
 * request raises requestsInFlight before it is sent and lowers it as the last step of its answer.
 */
#include "store/keychain.h"

#include "store/sharedinstance.h"
#include "store/storelog.h"

#include <qt6keychain/keychain.h>

namespace {

// Jobs are deliberately not children of anything: one destroyed while the Secret Service is still
// answering would be called back after its death. Each deletes itself once finished, and its
// connection to the caller's context goes away with the context.
class SecretServiceStorage final : public SecretStorage
{
public:
    // NoError and EntryNotFound both count as an answer: a missing item is known, with no secret.
    // Only a ReadPasswordJob that succeeded supplies text. Every other error carries
    // describeFailure's text.
    void read(const QString& service, const QString& account, QObject* context, Done done) override
    {
        auto* job = new QKeychain::ReadPasswordJob(service);
        job->setKey(account);
        start(job, context, [done = std::move(done)](QKeychain::Job* finished) {
            Outcome outcome;
            outcome.known = finished->error() == QKeychain::NoError || finished->error() == QKeychain::EntryNotFound;
            if (auto* read = qobject_cast<QKeychain::ReadPasswordJob*>(finished);
                read && read->error() == QKeychain::NoError)
                outcome.secret = read->textData();
            if (!outcome.known)
                outcome.failure = Keychain::describeFailure(finished->error(), finished->errorString());
            done(outcome);
        });
    }

    // A value becomes a WritePasswordJob and none becomes a DeletePasswordJob. Only a delete
    // treats EntryNotFound as success, so removing a key that was never stored succeeds.
    void write(const QString& service, const QString& account, const std::optional<QString>& secret, QObject* context,
               Done done) override
    {
        QKeychain::Job* job = nullptr;
        if (secret) {
            auto* write = new QKeychain::WritePasswordJob(service);
            write->setTextData(*secret);
            job = write;
        } else {
            job = new QKeychain::DeletePasswordJob(service);
        }
        job->setKey(account);
        const bool deleting = !secret;
        start(job, context, [done = std::move(done), deleting](QKeychain::Job* finished) {
            Outcome outcome;
            outcome.known =
                finished->error() == QKeychain::NoError || (deleting && finished->error() == QKeychain::EntryNotFound);
            if (!outcome.known)
                outcome.failure = Keychain::describeFailure(finished->error(), finished->errorString());
            done(outcome);
        });
    }

private:
    // Auto-delete frees the job once it has finished. With insecure fallback off, QtKeychain never
    // keeps the key outside the keyring. The context is the receiver, so Qt drops the connection
    // when the context is destroyed and no answer reaches a dead caller.
    template <typename Finished> static void start(QKeychain::Job* job, QObject* context, Finished finished)
    {
        job->setAutoDelete(true);
        job->setInsecureFallback(false);
        QObject::connect(job, &QKeychain::Job::finished, context, std::move(finished));
        job->start();
    }
};

} // namespace

std::shared_ptr<SecretStorage> SecretStorage::secretService()
{
    return std::make_shared<SecretServiceStorage>();
}

// A null storage falls back to the Secret Service, so m_storage is never null.
Keychain::Keychain(QString service, std::shared_ptr<SecretStorage> storage, QObject* parent)
    : QObject(parent), m_service(std::move(service)),
      m_storage(storage ? std::move(storage) : SecretStorage::secretService())
{}

Keychain& Keychain::shared()
{
    return SharedInstance<Keychain>::get();
}

// operator[] creates an unknown entry for an account not seen yet. Only unknown entries start a
// read, so calling this again during a read or after it starts nothing.
void Keychain::preload(const QStringList& accounts)
{
    for (const QString& account : accounts) {
        Entry& entry = m_entries[account];
        if (entry.status != Status::unknown)
            continue;
        entry.status = Status::loading;
        // Captured so that an answer arriving after a setKey for this account cannot overwrite the
        // newer value.
        const quint64 generation = entry.generation;

        // The storage may answer before read() returns: counted first.
        countRequest(+1);
        m_storage->read(m_service, account, this, [this, account, generation](const SecretStorage::Outcome& read) {
            // A failed read leaves stored unset, so isKnown stays false. It still goes through
            // finishRead with no secret, so the entry ends loaded with no key and waiters get
            // none.
            if (!read.known)
                qCWarning(lcStore).noquote()
                    << QStringLiteral("Keychain read of %1 failed: %2").arg(account, read.failure);
            else if (m_entries[account].generation == generation)
                m_entries[account].stored = read.secret;
            finishRead(account, generation, read.secret);
            // Last: a read or write that this one led to is counted before, so the count does
            // not pass through none between them.
            countRequest(-1);
        });
    }
}

// Waiters are released even when the generation is stale. In that case they get the value setKey
// already put into the cache, not the outdated answer.
void Keychain::finishRead(const QString& account, quint64 generation, std::optional<QString> key)
{
    Entry& entry = m_entries[account];
    if (entry.generation == generation && entry.status != Status::loaded) {
        entry.key = std::move(key);
        entry.status = Status::loaded;
    }
    // Taken out before the callbacks run, so a callback that touches this account cannot change
    // the list being walked. The key is copied because a callback that inserts into m_entries may
    // invalidate `entry`.
    const auto waiting = std::exchange(entry.waiting, {});
    const std::optional<QString> current = entry.key;
    Q_EMIT keyChanged(account);
    for (const auto& [context, done] : waiting) {
        // The QPointer is null once the waiter's context is destroyed, and that callback is
        // skipped.
        if (context)
            done(current);
    }
}

Keychain::Status Keychain::status(const QString& account) const
{
    // value() does not insert, so an account never seen reports unknown with no key.
    return m_entries.value(account).status;
}

std::optional<QString> Keychain::key(const QString& account) const
{
    return m_entries.value(account).key;
}

// A loaded key is answered synchronously, before this returns. Otherwise the waiter is queued, and
// preload either starts the read or joins one already running.
void Keychain::readKey(const QString& account, QObject* context, std::function<void(std::optional<QString>)> done)
{
    Entry& entry = m_entries[account];
    if (entry.status == Status::loaded) {
        done(entry.key);
        return;
    }
    entry.waiting.append({QPointer<QObject>(context), std::move(done)});
    preload({account});
}

void Keychain::setKey(const QString& account, const std::optional<QString>& key)
{
    Entry& entry = m_entries[account];
    // Bumping the generation makes a read still under way ignore its answer. finishRead also finds
    // the status already loaded and keeps this key.
    ++entry.generation;
    entry.key = key;
    const bool wasLoading = entry.status == Status::loading;
    entry.status = Status::loaded;
    ++entry.writing;
    const quint64 generation = entry.generation;

    // Callers waiting for a read still under way get the value just written.
    const auto waiting = wasLoading ? std::exchange(entry.waiting, {}) : decltype(entry.waiting){};
    Q_EMIT keyChanged(account);
    for (const auto& [context, done] : waiting) {
        if (context)
            done(key);
    }

    // The storage may answer before write() returns (no Secret Service at all): nothing may
    // follow it here.
    ++m_pendingWrites;
    countRequest(+1);
    m_storage->write(m_service, account, key, this,
                     [this, account, key, generation](const SecretStorage::Outcome& written) {
                         --m_pendingWrites;
                         --m_entries[account].writing;
                         if (!written.known)
                             qCWarning(lcStore).noquote() << "keychain write failed:" << written.failure;
                         // finishWrite runs before writeFinished, so listeners already see a cache
                         // that was rolled back.
                         finishWrite(account, generation, key, written.known);
                         Q_EMIT writeFinished(account, written.known, written.failure);
                         countRequest(-1);
                     });
}

// A success records what the service now holds, whatever the generation. A failure rolls back only
// if no later setKey happened. Example: setKey("a") makes generation 1, setKey("b") makes 2; if
// "a" is then refused, 1 ≠ 2 and "b" stays.
void Keychain::finishWrite(const QString& account, quint64 generation, const std::optional<QString>& key,
                           bool succeeded)
{
    Entry& entry = m_entries[account];
    if (succeeded) {
        entry.stored = key;
        return;
    }
    if (entry.generation != generation)
        return; // a later write decides what the cache holds
    // The Secret Service kept what it had: so does the cache.
    ++entry.generation;
    // stored may hold "none": the service was seen to hold no item, and the key becomes none but
    // loaded. With nothing known at all, the entry returns to unknown and is read again.
    if (entry.stored) {
        entry.key = *entry.stored;
        entry.status = Status::loaded;
    } else {
        entry.key.reset();
        entry.status = Status::unknown;
    }
    Q_EMIT keyChanged(account);
    if (entry.status == Status::unknown)
        preload({account});
}

void Keychain::countRequest(int change)
{
    m_requestsInFlight += change;
    // Emitted on every change, including a rise followed at once by a fall.
    Q_EMIT requestsInFlightChanged(m_requestsInFlight);
}

QString Keychain::describeFailure(int keychainError, const QString& detail)
{
    // Known codes get fixed texts. The remaining codes fall through to an inspection of the detail
    // text.
    switch (static_cast<QKeychain::Error>(keychainError)) {
    case QKeychain::NoBackendAvailable:
        return tr("No keyring is running (such as GNOME Keyring or KWallet), so the key cannot be kept. Start "
                  "the desktop's keyring and try again.");
    case QKeychain::AccessDeniedByUser:
        return tr("Access to the keyring was refused.");
    case QKeychain::AccessDenied:
        return tr("The keyring is locked or refused access. Unlock it and try again.");
    case QKeychain::NotImplemented:
        return tr("The keyring on this desktop cannot keep keys.");
    case QKeychain::NoError:
    case QKeychain::EntryNotFound:
    case QKeychain::CouldNotDeleteEntry:
    case QKeychain::OtherError:
        break;
    }
    // No session bus, or nothing on it that serves secrets.
    for (const char* unreachable : {"Could not connect", "org.freedesktop.secrets", "ServiceUnknown",
                                    "was not provided by any", "Cannot autolaunch"}) {
        if (detail.contains(QLatin1String(unreachable)))
            return describeFailure(QKeychain::NoBackendAvailable, QString());
    }
    // The generic text gets the detail appended only when there is one.
    return detail.isEmpty() ? tr("The keyring could not keep the key.")
                            : tr("The keyring could not keep the key: %1").arg(detail);
}
