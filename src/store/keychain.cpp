#include "store/keychain.h"

#include "store/sharedinstance.h"
#include "store/storelog.h"

#include <qt6keychain/keychain.h>

// Jobs are deliberately not children of the keychain: one destroyed while the Secret Service is
// still answering would be called back after its death. Each deletes itself once finished, and
// its connection to the keychain goes away with the keychain.

Keychain::Keychain(QString service, QObject* parent) : QObject(parent), m_service(std::move(service))
{}

Keychain& Keychain::shared()
{
    return SharedInstance<Keychain>::get();
}

void Keychain::preload(const QStringList& accounts)
{
    for (const QString& account : accounts) {
        Entry& entry = m_entries[account];
        if (entry.status != Status::unknown)
            continue;
        entry.status = Status::loading;
        const quint64 generation = entry.generation;

        auto* job = new QKeychain::ReadPasswordJob(m_service);
        job->setAutoDelete(true);
        job->setInsecureFallback(false);
        job->setKey(account);
        connect(job, &QKeychain::Job::finished, this, [this, account, generation](QKeychain::Job* finished) {
            auto* read = qobject_cast<QKeychain::ReadPasswordJob*>(finished);
            std::optional<QString> key;
            if (read && read->error() == QKeychain::NoError)
                key = read->textData();
            else if (finished->error() != QKeychain::EntryNotFound)
                qCWarning(lcStore).noquote()
                    << QStringLiteral("Keychain read of %1 failed: %2").arg(account, finished->errorString());
            const bool known = finished->error() == QKeychain::NoError || finished->error() == QKeychain::EntryNotFound;
            if (known && m_entries[account].generation == generation)
                m_entries[account].stored = key;
            finishRead(account, generation, key);
        });
        job->start();
    }
}

void Keychain::finishRead(const QString& account, quint64 generation, std::optional<QString> key)
{
    Entry& entry = m_entries[account];
    if (entry.generation == generation && entry.status != Status::loaded) {
        entry.key = std::move(key);
        entry.status = Status::loaded;
    }
    const auto waiting = std::exchange(entry.waiting, {});
    const std::optional<QString> current = entry.key;
    Q_EMIT keyChanged(account);
    for (const auto& [context, done] : waiting) {
        if (context)
            done(current);
    }
}

Keychain::Status Keychain::status(const QString& account) const
{
    return m_entries.value(account).status;
}

std::optional<QString> Keychain::key(const QString& account) const
{
    return m_entries.value(account).key;
}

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

    // A job may finish inside start() (no Secret Service at all): nothing may follow it here.
    QKeychain::Job* job = nullptr;
    if (key) {
        auto* write = new QKeychain::WritePasswordJob(m_service);
        write->setTextData(*key);
        job = write;
    } else {
        job = new QKeychain::DeletePasswordJob(m_service);
    }
    job->setAutoDelete(true);
    job->setInsecureFallback(false);
    job->setKey(account);
    ++m_pendingWrites;
    connect(job, &QKeychain::Job::finished, this, [this, account, key, generation](QKeychain::Job* finished) {
        --m_pendingWrites;
        --m_entries[account].writing;
        const bool ok =
            finished->error() == QKeychain::NoError || (!key && finished->error() == QKeychain::EntryNotFound);
        QString reason;
        if (!ok) {
            qCWarning(lcStore) << "keychain write failed, error kind" << finished->error();
            reason = describeFailure(finished->error(), finished->errorString());
        }
        finishWrite(account, generation, key, ok);
        Q_EMIT writeFinished(account, ok, reason);
    });
    job->start();
}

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

QString Keychain::describeFailure(int keychainError, const QString& detail)
{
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
    return detail.isEmpty() ? tr("The keyring could not keep the key.")
                            : tr("The keyring could not keep the key: %1").arg(detail);
}
