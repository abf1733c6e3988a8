#pragma once

#include "store/secretstorage.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

// API keys in the desktop's Secret Service (never in a plain-text file), one item per account
// under the application's service name. Reads are asynchronous; once read, a key is kept in
// memory so that a run can use it without waiting. Keys are never printed or logged.
class Keychain : public QObject
{
    Q_OBJECT
    // Reads and writes sent to the Secret Service and not answered yet. While one is, a window of
    // the keyring's own may be up (KWallet's first-use window, a prompt to unlock a wallet): the
    // focus it takes was not taken by the user.
    Q_PROPERTY(int requestsInFlight READ requestsInFlight NOTIFY requestsInFlightChanged)
public:
    enum class Status { unknown, loading, loaded };

    static QString applicationServiceName() { return QStringLiteral("com.morvendal.quorvelin"); }

    // Without storage, the keys live in the desktop's Secret Service.
    explicit Keychain(QString service, std::shared_ptr<SecretStorage> storage = nullptr, QObject* parent = nullptr);
    static Keychain& shared();

    [[nodiscard]] QString service() const { return m_service; }
    [[nodiscard]] std::shared_ptr<SecretStorage> storage() const { return m_storage; }

    // Starts reading the keys of these accounts; accounts already read or being read are skipped.
    void preload(const QStringList& accounts);
    [[nodiscard]] Status status(const QString& account) const;
    // The key as last read or written; none when no key is stored or it is not read yet.
    [[nodiscard]] std::optional<QString> key(const QString& account) const;
    // Calls back on this thread once the account's key is known: at once when it already is.
    void readKey(const QString& account, QObject* context, std::function<void(std::optional<QString>)> done);

    // Stores the key (creating or replacing the item), or deletes the item for none. The cached
    // value changes at once; the write itself finishes later (writeFinished). A write the Secret
    // Service refuses puts back what it still holds, so the cache never keeps a key that a
    // restart would not find.
    void setKey(const QString& account, const std::optional<QString>& key);
    [[nodiscard]] int pendingWrites() const { return m_pendingWrites; }
    [[nodiscard]] int requestsInFlight() const { return m_requestsInFlight; }
    // Whether the Secret Service's answer for the account is known here: read from it, or
    // written to it successfully. A read still under way or one that failed is not.
    [[nodiscard]] bool isKnown(const QString& account) const { return m_entries.value(account).stored.has_value(); }
    // Whether a write of the account is still under way.
    [[nodiscard]] bool isWriting(const QString& account) const { return m_entries.value(account).writing > 0; }

    // Why the Secret Service refused a read or write, in words fit for the user.
    static QString describeFailure(int keychainError, const QString& detail);

Q_SIGNALS:
    void keyChanged(const QString& account);
    // `error` is empty on success, else describeFailure's text.
    void writeFinished(const QString& account, bool succeeded, const QString& error);
    void requestsInFlightChanged(int count);

private:
    struct Entry
    {
        Status status = Status::unknown;
        std::optional<QString> key;
        quint64 generation = 0; // bumped by every write, so an older read cannot undo it
        // What the Secret Service was last seen to hold (read or written there); none known
        // before the first read or successful write.
        std::optional<std::optional<QString>> stored;
        int writing = 0;
        QList<std::pair<QPointer<QObject>, std::function<void(std::optional<QString>)>>> waiting;
    };
    void finishRead(const QString& account, quint64 generation, std::optional<QString> key);
    void finishWrite(const QString& account, quint64 generation, const std::optional<QString>& key, bool succeeded);
    void countRequest(int change);

    QString m_service;
    std::shared_ptr<SecretStorage> m_storage;
    QHash<QString, Entry> m_entries;
    int m_pendingWrites = 0;
    int m_requestsInFlight = 0;
};
