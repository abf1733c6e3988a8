#include "store/keychain.h"

#include "store/sharedinstance.h"

#include <QTextStream>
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
                QTextStream(stdout) << "Keychain read of " << account << " failed: " << finished->errorString()
                                    << Qt::endl;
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
    connect(job, &QKeychain::Job::finished, this, [this, account, deleting = !key](QKeychain::Job* finished) {
        --m_pendingWrites;
        const bool ok =
            finished->error() == QKeychain::NoError || (deleting && finished->error() == QKeychain::EntryNotFound);
        if (!ok)
            QTextStream(stdout) << "Keychain write of " << account << " failed: " << finished->errorString()
                                << Qt::endl;
        Q_EMIT writeFinished(account, ok, ok ? QString() : finished->errorString());
    });
    job->start();

    // Callers waiting for a read still under way get the value just written.
    const auto waiting = wasLoading ? std::exchange(entry.waiting, {}) : decltype(entry.waiting){};
    Q_EMIT keyChanged(account);
    for (const auto& [context, done] : waiting) {
        if (context)
            done(key);
    }
}
