#pragma once

#include "providers/aipayload.h"

#include <QMetaType>
#include <QObject>
#include <QPointer>
#include <QStringList>

#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>

// Why a backend cannot even start (send) or check (checkAPIStatus).
enum class AIInterfaceError { clientInitError, missingModel };

[[nodiscard]] QString description(AIInterfaceError error);

// Any failure of a send or a check, with a text fit to show the user.
class AIError
{
public:
    enum class Kind {
        interface,      // one of AIInterfaceError, see interfaceError()
        server,         // the server sent an error message (in the stream or as the reply body)
        http,           // a non-2xx reply without a readable message: "HTTP <status>: <start of body>"
        network,        // transport failure: refused, reset, DNS, TLS...
        timeout,        // nothing arrived for longer than the backend's transfer timeout
        unknownContent, // bytes that are not UTF-8 text
        undecodable,    // an event that is neither a result nor an error message
        noAnswer,       // the reply ended without any result and without an error
    };

    AIError(AIInterfaceError error);
    AIError(Kind kind, const QString& message, std::optional<int> httpStatus = std::nullopt);

    [[nodiscard]] Kind kind() const { return m_kind; }
    [[nodiscard]] std::optional<AIInterfaceError> interfaceError() const { return m_interfaceError; }
    // The HTTP status of the reply, when the failure came with one.
    [[nodiscard]] std::optional<int> httpStatus() const { return m_httpStatus; }
    [[nodiscard]] QString description() const { return m_message; }

    bool operator==(const AIError&) const = default;

private:
    Kind m_kind;
    std::optional<AIInterfaceError> m_interfaceError;
    QString m_message;
    std::optional<int> m_httpStatus;
};

// One update of a streamed answer. Every update names the send it belongs to.
//
//   chunk:   delta present (may be empty), accumulated = all text so far, no error, finished false
//   end:     no delta, accumulated = all text so far (absent or empty when none came, per
//            backend), no error, finished true. A cancelled stream ends this way too.
//   failure: no delta, error present, finished true; accumulated holds the text that came
//            before the failure, absent when none came.
struct AIStreamUpdate
{
    quint64 sendId = 0;
    std::optional<QString> delta;
    std::optional<QString> accumulated;
    std::optional<AIError> error;
    bool finished = false;
};

// What send() started: the id its updates will carry, or why nothing started.
struct AISendResult
{
    std::optional<quint64> sendId;
    std::optional<AIError> error;

    explicit operator bool() const { return sendId.has_value(); }
};

// The outcome of checkAPIStatus(): an error, or whether a non-empty answer came back.
struct AIStatusCheck
{
    std::optional<AIError> error;
    bool answered = false;
};

// A chat backend: streams one answer at a time from one provider.
//
// Use (main thread only):
//
//     auto result = backend->send(payloads, configuration, this, [this](const AIStreamUpdate& u) {
//         if (u.sendId != m_currentSend)   // a superseded run: ignore it
//             return;
//         ...
//     });
//     if (!result) show(result.error->description());
//     else m_currentSend = *result.sendId;
//
// - A send that returns an id gets zero or more chunk updates, then exactly one final update
//   (finished true); nothing follows it. Updates arrive on the main thread, in order, and never
//   from inside send() or cancel(): the caller can store the id first.
// - A new send cancels the running one; the old send still gets its final update (an end with
//   the text so far), possibly after the new one started. Compare sendId to tell them apart.
// - cancel() aborts the transfer at once (the provider stops generating); the final update is an
//   end carrying the text received so far.
// - Updates go to the handler only while `receiver` lives (always, when it is null). Destroying
//   the backend aborts its streams without further updates; from inside a handler, destroy it
//   with deleteLater().
// - Every update is also emitted as updated(), for observers that do not own the run.
class AIInterface : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool streaming READ isStreaming NOTIFY streamingChanged)
    Q_PROPERTY(QStringList models READ models CONSTANT)

public:
    using UpdateHandler = std::function<void(const AIStreamUpdate&)>;
    using StatusHandler = std::function<void(const AIStatusCheck&)>;

    ~AIInterface() override;

    // The model references of the provider that built this backend, built-in ones first.
    [[nodiscard]] QStringList models() const { return m_models; }

    AISendResult send(const QList<AIPayload>& payloads, const AIQueryConfiguration& configuration, QObject* receiver,
                      UpdateHandler handler);
    // Stops the running stream, if any; harmless when there is none or when called twice.
    void cancel();

    // Sends "Hello" to the first model of models() and reports whether a non-empty answer came
    // back. Fails with missingModel, without a request, when there are no models. The handler
    // is called exactly once, later, on the main thread, while `receiver` lives.
    void checkAPIStatus(QObject* receiver, StatusHandler handler);

    // The send whose stream runs now, if any.
    [[nodiscard]] std::optional<quint64> currentSendId() const { return m_current; }
    [[nodiscard]] bool isStreaming() const { return m_current.has_value(); }

    // How long a transfer may go without receiving anything before it fails with a timeout.
    [[nodiscard]] std::chrono::milliseconds transferTimeout() const { return m_transferTimeout; }
    void setTransferTimeout(std::chrono::milliseconds timeout) { m_transferTimeout = timeout; }

    // The model name to send for a model reference: "#vision" removed once, then everything
    // after the first "::".
    [[nodiscard]] static QString modelNameOfReference(const QString& reference);

Q_SIGNALS:
    void updated(const AIStreamUpdate& update);
    void streamingChanged();

protected:
    // How an answer with no text ends: accumulated absent, or the empty text.
    enum class EmptyAnswer { absent, emptyText };

    AIInterface(const QStringList& models, EmptyAnswer emptyAnswer, std::chrono::milliseconds transferTimeout,
                QObject* parent);

    // Backends implement these two. startStream builds and starts the request of `sendId` and
    // reports through reportText/reportEnd/reportFailure; it returns an error only when nothing
    // was started (the running stream is then left alone). abortStream stops the transfer of
    // `sendId` at once and reports nothing: the base delivers the end update.
    virtual std::optional<AIError> startStream(quint64 sendId, const QList<AIPayload>& payloads,
                                               const AIQueryConfiguration& configuration) = 0;
    virtual void abortStream(quint64 sendId) = 0;

    // Reports of a running stream. Reports of a send that already had its final update are
    // dropped, so a backend need not track cancellation itself.
    void reportText(quint64 sendId, const QString& delta);
    void reportEnd(quint64 sendId);
    void reportFailure(quint64 sendId, const AIError& error);
    // False once the final update of `sendId` was delivered or is on its way.
    [[nodiscard]] bool isLive(quint64 sendId) const;

private:
    struct Stream
    {
        QPointer<QObject> receiver;
        bool hasReceiver = false;
        UpdateHandler handler;
        std::optional<QString> accumulated;
    };

    void deliver(AIStreamUpdate update, const std::shared_ptr<Stream>& stream);
    void dispatch(const AIStreamUpdate& update, const Stream& stream);
    void flushPending();
    void finish(quint64 sendId, std::optional<AIError> error);
    void setCurrent(std::optional<quint64> sendId);

    QStringList m_models;
    EmptyAnswer m_emptyAnswer;
    std::chrono::milliseconds m_transferTimeout;
    std::map<quint64, std::shared_ptr<Stream>> m_streams;
    std::optional<quint64> m_current;
    quint64 m_nextSendId = 1;
    // Updates raised inside send() or cancel() wait here for the event loop, behind any
    // earlier ones, so the caller never sees a handler run before it got its id back.
    std::deque<std::pair<AIStreamUpdate, std::shared_ptr<Stream>>> m_pending;
    int m_callDepth = 0;
    bool m_flushScheduled = false;
};

Q_DECLARE_METATYPE(AIStreamUpdate)
