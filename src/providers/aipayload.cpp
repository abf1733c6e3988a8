/*
 * Maps payload roles to the lowercase names that APIs and logs use, formats one diagnostic line
 * per payload, and finds the text of the first system message in a list.
 */
#include "providers/aipayload.h"

QString roleName(AIPayload::Role role)
{
    switch (role) {
    case AIPayload::Role::user:
        return QStringLiteral("user");
    case AIPayload::Role::assistant:
        return QStringLiteral("assistant");
    case AIPayload::Role::system:
        return QStringLiteral("system");
    }
    // Reached only for a value outside the three enumerators; it is then named "user".
    return QStringLiteral("user");
}

QString AIPayload::debugDescription() const
{
    // Images are user data of arbitrary size: the log gets their size only.
    if (message.image)
        return QStringLiteral("%1: [image, %2 bytes] %3")
            .arg(roleName(role))
            .arg(message.image->size())
            .arg(message.text);
    return QStringLiteral("%1: %2").arg(roleName(role), message.text);
}

std::optional<QString> systemPrompt(const QList<AIPayload>& payloads)
{
    // Only the first system message counts; any later ones are skipped here.
    for (const AIPayload& payload : payloads) {
        if (payload.role == AIPayload::Role::system)
            return payload.message.text;
    }
    return std::nullopt;
}
