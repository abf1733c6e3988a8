/*
 * Base for AI providers that stream answers. send() registers a Stream under a fresh id, asks the
 * subclass to start it through startStream(), and makes it the current stream, finishing and
 * aborting the one before. Subclasses report through reportText, reportEnd and reportFailure;
 * finish() removes the stream so each id ends with exactly one final update. Updates produced
 * while inside send() or cancel(), or while earlier ones are still queued, go through m_pending
 * and a queued flush. This keeps their order, and no handler runs before send() has returned the
 * id.
 */
#include "providers/aiinterface.h"

#include <QTimer>

QString description(AIInterfaceError error)
{
    switch (error) {
    case AIInterfaceError::clientInitError:
        return QStringLiteral("The API Please check if the host or API key is missing. is missing.");
    case AIInterfaceError::missingModel:
        return QStringLiteral("The request failed to send because a model was not provided.");
    }
    return {};
}

AIError::AIError(AIInterfaceError error)
    : m_kind(Kind::interface), m_interfaceError(error), m_message(::description(error))
{}

AIError::AIError(Kind kind, const QString& message, std::optional<int> httpStatus)
    : m_kind(kind), m_message(message), m_httpStatus(httpStatus)
{}

AIInterface::AIInterface(const QStringList& models, EmptyAnswer emptyAnswer, std::chrono::milliseconds transferTimeout,
                         QObject* parent)
    : QObject(parent), m_models(models), m_emptyAnswer(emptyAnswer), m_transferTimeout(transferTimeout)
{}

AIInterface::~AIInterface()
{
    // Subclasses abort their transfers in their own destructors; whatever still reports after
    // this point finds no live stream and is dropped.
    m_streams.clear();
    m_pending.clear();
}

// Example: "server::model-x#vision" drops the 7-character "#vision" suffix, then everything up to
// the first "::", leaving "model-x".
QString AIInterface::modelNameOfReference(const QString& reference)
{
    QString name = reference;
    if (name.endsWith(QLatin1String("#vision")))
        name.chop(7);
    const qsizetype separator = name.indexOf(QLatin1String("::"));
    if (separator >= 0)
        name = name.mid(separator + 2);
    return name;
}

AISendResult AIInterface::send(const QList<AIPayload>& payloads, const AIQueryConfiguration& configuration,
                               QObject* receiver, UpdateHandler handler)
{
    // Raised for the whole call, so updates that startStream() reports synchronously are queued
    // rather than handled before the caller knows the id.
    ++m_callDepth;
    const quint64 id = m_nextSendId++;
    auto stream = std::make_shared<Stream>();
    stream->receiver = receiver;
    stream->hasReceiver = receiver != nullptr;
    stream->handler = std::move(handler);
    m_streams.emplace(id, stream);

    std::optional<AIError> error = startStream(id, payloads, configuration);
    if (error) {
        // Nothing started: no updates for this id, and the running stream goes on.
        m_streams.erase(id);
        // Updates already queued for the failed id are dropped along with it.
        std::erase_if(m_pending, [id](const auto& entry) { return entry.first.sendId == id; });
        --m_callDepth;
        return {std::nullopt, error};
    }
    if (m_current) {
        const quint64 previous = *m_current;
        // The previous stream gets its final update without an error before the subclass aborts
        // it, so its handler sees an ordinary end.
        finish(previous, std::nullopt);
        abortStream(previous);
    }
    // A stream that startStream() already ended synchronously is no longer live and does not
    // become current.
    setCurrent(isLive(id) ? std::optional<quint64>(id) : std::nullopt);
    --m_callDepth;
    return {id, std::nullopt};
}

void AIInterface::cancel()
{
    if (!m_current)
        return;
    ++m_callDepth;
    const quint64 id = *m_current;
    // Final update first, then the abort: whatever the aborted transfer still reports is late.
    finish(id, std::nullopt);
    abortStream(id);
    --m_callDepth;
}

void AIInterface::checkAPIStatus(QObject* receiver, StatusHandler handler)
{
    QPointer<QObject> guard(receiver);
    const bool hasReceiver = receiver != nullptr;
    // Results are posted with a zero timer, so the handler never runs inside checkAPIStatus(). It
    // is skipped when a receiver was given and has since been destroyed.
    auto later = [this, guard, hasReceiver, handler](const AIStatusCheck& check) {
        QTimer::singleShot(0, this, [guard, hasReceiver, handler, check] {
            if (!hasReceiver || guard)
                handler(check);
        });
    };
    if (m_models.isEmpty()) {
        later({AIError(AIInterfaceError::missingModel), false});
        return;
    }
    const AIQueryConfiguration configuration{modelNameOfReference(m_models.first()), std::nullopt, 0.7};
    const QList<AIPayload> payloads{
        AIPayload::make(AIPayload::Role::user, AIPayload::Message::fromText(QStringLiteral("Hello")))};
    // Goes through send(), so a status check also ends whatever stream is current.
    const AISendResult result = send(payloads, configuration, receiver, [handler](const AIStreamUpdate& update) {
        if (update.error)
            handler({update.error, false});
        else if (update.finished)
            handler({std::nullopt, update.accumulated.has_value() && !update.accumulated->isEmpty()});
    });
    if (!result)
        later({result.error, false});
}

bool AIInterface::isLive(quint64 sendId) const
{
    return m_streams.find(sendId) != m_streams.end();
}

void AIInterface::reportText(quint64 sendId, const QString& delta)
{
    const auto found = m_streams.find(sendId);
    if (found == m_streams.end())
        return;
    const std::shared_ptr<Stream>& stream = found->second;
    // accumulated stays empty until the first delta, so nullopt at the end means no text ever
    // arrived.
    if (stream->accumulated)
        stream->accumulated->append(delta);
    else
        stream->accumulated = delta;
    deliver({sendId, delta, stream->accumulated, std::nullopt, false}, stream);
}

void AIInterface::reportEnd(quint64 sendId)
{
    finish(sendId, std::nullopt);
}

void AIInterface::reportFailure(quint64 sendId, const AIError& error)
{
    finish(sendId, error);
}

void AIInterface::finish(quint64 sendId, std::optional<AIError> error)
{
    const auto found = m_streams.find(sendId);
    if (found == m_streams.end())
        return;
    // The shared_ptr copy keeps the stream alive for deliver() after the map entry is erased.
    // Erasing first makes any later report for this id a no-op.
    std::shared_ptr<Stream> stream = found->second;
    m_streams.erase(found);
    if (m_current == sendId)
        setCurrent(std::nullopt);

    AIStreamUpdate update{sendId, std::nullopt, stream->accumulated, std::move(error), true};
    // In emptyText mode a clean end without text reports an empty string instead of no text.
    if (!update.error && !update.accumulated && m_emptyAnswer == EmptyAnswer::emptyText)
        update.accumulated = QString();
    deliver(std::move(update), stream);
}

void AIInterface::setCurrent(std::optional<quint64> sendId)
{
    const bool was = m_current.has_value();
    m_current = sendId;
    if (was != m_current.has_value())
        Q_EMIT streamingChanged();
}

void AIInterface::deliver(AIStreamUpdate update, const std::shared_ptr<Stream>& stream)
{
    // Queues when inside send() or cancel(), or behind updates still waiting, so a direct dispatch
    // never overtakes an earlier update.
    if (m_callDepth > 0 || !m_pending.empty()) {
        m_pending.emplace_back(std::move(update), stream);
        if (!m_flushScheduled) {
            m_flushScheduled = true;
            // At most one flush is scheduled at a time; it runs from the event loop after the
            // current call returns.
            QMetaObject::invokeMethod(this, &AIInterface::flushPending, Qt::QueuedConnection);
        }
        return;
    }
    dispatch(update, *stream);
}

void AIInterface::flushPending()
{
    while (!m_pending.empty()) {
        // Popped before dispatch, so a handler that causes new updates appends them behind the
        // rest.
        const auto entry = std::move(m_pending.front());
        m_pending.pop_front();
        dispatch(entry.first, *entry.second);
    }
    m_flushScheduled = false;
}

void AIInterface::dispatch(const AIStreamUpdate& update, const Stream& stream)
{
    // The handler is skipped once a given receiver has been destroyed; the updated signal is
    // emitted regardless.
    if (stream.handler && (!stream.hasReceiver || stream.receiver))
        stream.handler(update);
    Q_EMIT updated(update);
}
