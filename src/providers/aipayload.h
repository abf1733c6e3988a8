#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

// One message of a conversation, as the run engine hands it to a chat backend.
struct AIPayload
{
    enum class Role { user, assistant, system };

    // Plain text, or text together with the bytes of one image (the run engine puts PNG data
    // there). A backend that cannot send images uses the text alone.
    struct Message
    {
        QString text;
        std::optional<QByteArray> image;

        [[nodiscard]] static Message fromText(const QString& text) { return {text, std::nullopt}; }
        [[nodiscard]] static Message fromImage(const QString& text, const QByteArray& image) { return {text, image}; }
        [[nodiscard]] bool isImage() const { return image.has_value(); }
        bool operator==(const Message&) const = default;
    };

    QUuid identifier;
    Role role = Role::user;
    Message message;

    // Each message built gets an identity of its own.
    [[nodiscard]] static AIPayload make(Role role, const Message& message)
    {
        return {QUuid::createUuid(), role, message};
    }
    [[nodiscard]] const QString& text() const { return message.text; }

    // One line for diagnostics: the role and the text; an image shows as its byte count,
    // never its data.
    [[nodiscard]] QString debugDescription() const;
};

[[nodiscard]] QString roleName(AIPayload::Role role);

// The text of the first system message, absent when there is none. Backends whose API takes
// the instruction apart from the messages send this one.
[[nodiscard]] std::optional<QString> systemPrompt(const QList<AIPayload>& payloads);

// The settings of one request.
struct AIQueryConfiguration
{
    // The model as the provider's API knows it: no "provider::" prefix, no "#vision" suffix.
    QString model;
    // Absent leaves the answer length to the backend.
    std::optional<int> maxTokens;
    // The command's creativity.
    double temperature = 0.7;

    bool operator==(const AIQueryConfiguration&) const = default;
};
