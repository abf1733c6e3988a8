#pragma once

#include "providers/aiinterface.h"
#include "providers/httpclient.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QPointer>
#include <QUrl>

#include <functional>
#include <map>
#include <memory>
#include <optional>

// What the HTTP chat backends share: the provider's host and key, one HTTP client, the
// transfer of every running send, aborting and letting go of those transfers, and the final
// report of a stream that ended on its own. A backend builds its request and decodes its reply;
// everything else happens here.
//
// A transfer is any QObject with an abort() that stops it at once without calling back
// (StreamingSession, OpenAI). Destroying the backend aborts the transfers still running.
class StreamingInterface : public AIInterface
{
    Q_OBJECT

public:
    ~StreamingInterface() override;

    [[nodiscard]] QUrl host() const { return m_host; }

protected:
    StreamingInterface(const QUrl& host, const QString& apiKey, const QStringList& models, EmptyAnswer emptyAnswer,
                       std::chrono::milliseconds transferTimeout, QObject* parent);

    [[nodiscard]] const QString& apiKey() const { return m_apiKey; }

    // What the decoding of one reply keeps from block to block: the splitter of its body, the
    // error that stopped it, whether any answer came and whether the answer's end marker came.
    template <typename Splitter> struct DecodingState
    {
        Splitter splitter;
        std::optional<AIError> error;
        bool sawAnswer = false;
        bool ended = false;
    };

    // How a backend reads the reply body of one send started with startSession().
    struct Decoding
    {
        // Decodes one received block and reports its text; false stops the transfer. Stopping
        // while the send is still live (a decoding error, say) ends the stream at once through
        // settle, with no error from the transfer.
        std::function<bool(QByteArrayView block)> feed;
        // Runs once, when the reply ended or feed stopped a live send: the error the stream ends
        // with, or none for a normal end. `error` is the transfer's own (HTTP, network,
        // timeout); `bodyStart` holds the first bytes of the body.
        std::function<std::optional<AIError>(std::optional<AIError> error, QByteArrayView bodyStart)> settle;
    };

    // Posts `body` with `request` as a StreamingSession for `sendId`, decodes its reply with
    // `decoding` and reports the end of the stream.
    void startSession(quint64 sendId, const Http::Request& request, const QByteArray& body, Decoding decoding);

    // Keeps `transfer` as the one of `sendId`, for abortStream and the destructor.
    template <typename Transfer> void track(quint64 sendId, Transfer* transfer)
    {
        keep(sendId, transfer, [](QObject* object) { static_cast<Transfer*>(object)->abort(); });
    }

    // The final report of a stream that ended on its own, a failure when `error` is present and
    // an end otherwise; then its transfer is let go.
    void endStream(quint64 sendId, const std::optional<AIError>& error);

    // Made on first use, owned by this backend; none when the network module cannot be loaded.
    [[nodiscard]] Http::Client* httpClient();

    void abortStream(quint64 sendId) final;

private:
    struct Transfer
    {
        QPointer<QObject> object;
        void (*abort)(QObject* object) = nullptr;
    };

    void keep(quint64 sendId, QObject* transfer, void (*abort)(QObject* object));
    void release(quint64 sendId);

    QUrl m_host;
    QString m_apiKey;
    std::unique_ptr<Http::Client> m_client;
    std::map<quint64, Transfer> m_transfers;
};
