#pragma once

#include "store/entities.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>

class RootViewModel;

// The stored command the quick-command panel offers for its typed prompt. It is held by its
// identity in the stored list and looked up afresh on each read, so that a command edited in the
// settings stays offered and a deleted one is never offered.
class CommandOffer
{
public:
    // `root` outlives the offer.
    explicit CommandOffer(const RootViewModel& root);

    // The offered command as the stored list holds it now; none once it has gone.
    [[nodiscard]] Command* command() const;
    void set(Command* command);

    // Its title, and "/" with its model's label when it names a model of its own.
    [[nodiscard]] QStringList label(const CommandProtocol& command) const;

    // Commands whose lower-cased title holds the lower-cased prompt's characters in order, best
    // score first; equal scores keep the stored order.
    [[nodiscard]] static QList<Command*> rank(const QList<Command*>& commands, const QString& prompt);

private:
    const RootViewModel& m_root;
    std::optional<QUuid> m_identifier;
    QPointer<Command> m_object;
};
