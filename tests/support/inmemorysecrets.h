#pragma once

#include "store/secretstorage.h"

#include <QHash>
#include <QTimer>

#include <memory>

// Keys kept in this test's memory instead of the Secret Service. Each answer comes on a later turn
// of the event loop, in the order asked, as the Secret Service's do, so code that forgets to wait
// for a read still fails here. A refusal makes reads or writes fail as a locked keyring would.
class InMemorySecrets final : public SecretStorage
{
public:
    static std::shared_ptr<InMemorySecrets> make() { return std::make_shared<InMemorySecrets>(); }

    [[nodiscard]] std::optional<QString> item(const QString& service, const QString& account) const
    {
        const auto found = m_items.constFind(itemName(service, account));
        return found == m_items.cend() ? std::nullopt : std::optional(*found);
    }

    std::optional<QString> readRefusal;
    std::optional<QString> writeRefusal;

    void read(const QString& service, const QString& account, QObject* context, Done done) override
    {
        QTimer::singleShot(0, context, [this, name = itemName(service, account), done = std::move(done)] {
            Outcome outcome = refused(readRefusal);
            if (outcome.known) {
                const auto found = m_items.constFind(name);
                if (found != m_items.cend())
                    outcome.secret = *found;
            }
            done(outcome);
        });
    }

    void write(const QString& service, const QString& account, const std::optional<QString>& secret, QObject* context,
               Done done) override
    {
        QTimer::singleShot(0, context, [this, name = itemName(service, account), secret, done = std::move(done)] {
            const Outcome outcome = refused(writeRefusal);
            if (outcome.known && secret)
                m_items.insert(name, *secret);
            else if (outcome.known)
                m_items.remove(name);
            done(outcome);
        });
    }

private:
    static QString itemName(const QString& service, const QString& account) { return service + u'\n' + account; }

    [[nodiscard]] static Outcome refused(const std::optional<QString>& refusal)
    {
        Outcome outcome;
        outcome.known = !refusal;
        outcome.failure = refusal.value_or(QString());
        return outcome;
    }

    QHash<QString, QString> m_items;
};
