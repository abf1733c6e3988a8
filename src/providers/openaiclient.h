#pragma once

#include "providers/aiinterface.h"
#include "providers/sseparser.h"
#include "providers/streamingsession.h"

#include <QJsonArray>
#include <QObject>
#include <QPointer>
#include <QStringDecoder>
#include <QUrl>

#include <functional>
#include <optional>

// The client of the OpenAI chat-completions API, as spoken by OpenAI and every compatible
// provider. One client serves one streamed request.
class OpenAI : public QObject
{
    Q_OBJECT

public:
    struct Configuration
    {
        QString token;                                 // sent as the bearer token
        std::optional<QString> organizationIdentifier; // never set by this program
        QString host;                                  // host name only
        std::optional<QString> path;                   // base path before the version path
        double timeoutInterval = 60;                   // seconds without data before the transfer fails
        QString scheme;
        std::optional<int> port;
        QString versionPath; // "/v1", or empty for providers that serve the API directly below the base

        bool operator==(const Configuration&) const = default;
    };

    // The members of a chat request this program sets; everything else is left out.
    struct ChatQuery
    {
        QJsonArray messages;
        QString model;
        std::optional<int> maxTokens;
        int n = 1;
        double temperature = 1;
        bool stream = true;

        [[nodiscard]] QByteArray toJson() const;
    };

    struct StreamHandlers
    {
        // One decoded chunk; return false to stop reading (the transfer is aborted and onEnd
        // follows with no error).
        std::function<bool(const ChatChunkChoices& choices)> onChunk;
        // Exactly once, unless abort() was called first.
        std::function<void(const std::optional<AIError>& error)> onEnd;
    };

    // Requests go through `client` (none: they end with an error saying there is none).
    OpenAI(const Configuration& configuration, Http::Client* client, QObject* parent = nullptr);

    [[nodiscard]] const Configuration& configuration() const { return m_configuration; }
    // The absolute URL of an endpoint such as "/chat/completions".
    [[nodiscard]] QUrl endpointURL(const QString& path) const;
    [[nodiscard]] Http::Request makeURLRequest(const QUrl& url) const;

    void streamChat(ChatQuery query, StreamHandlers handlers);
    // Stops the transfer at once; no handler runs afterwards.
    void abort();

private:
    bool handleBlock(QByteArrayView block);
    bool handleEvent(QByteArrayView data);
    void complete(const std::optional<AIError>& error);

    Configuration m_configuration;
    Http::Client* m_client;
    QPointer<StreamingSession> m_session;
    StreamHandlers m_handlers;
    SseParser m_parser;
    ChatChunkChoices m_choices;
    QStringDecoder m_printDecoder{QStringDecoder::Utf8};
    std::optional<AIError> m_streamError;
    bool m_sawResult = false;
    bool m_stopped = false;
};

// The client configuration for a provider's base URL; absent when the URL has no scheme or no
// host name. A base path of "/" (or several) counts as none.
[[nodiscard]] std::optional<OpenAI::Configuration> makeClientConfiguration(const QUrl& url, const QString& apiKey,
                                                                           bool removeVersionPath);
