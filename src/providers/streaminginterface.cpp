/*
 * StreamingInterface runs each send as a StreamingSession and keeps a map from send id to its
 * transfer object and that object's abort function. startSession creates and tracks the session,
 * then wires the decoder's feed and settle callbacks into the session's block and completion
 * handlers. endStream reports the outcome and then releases the entry; abortStream aborts the
 * transfer before releasing it. Release schedules the transfer object for deletion.
 */
#include "providers/streaminginterface.h"

#include "providers/streamingsession.h"

StreamingInterface::StreamingInterface(const QUrl& host, const QString& apiKey, const QStringList& models,
                                       EmptyAnswer emptyAnswer, std::chrono::milliseconds transferTimeout,
                                       QObject* parent)
    : AIInterface(models, emptyAnswer, transferTimeout, parent), m_host(host), m_apiKey(apiKey)
{}

// Aborts each transfer still held, using the abort function stored with it.
StreamingInterface::~StreamingInterface()
{
    for (auto& [id, transfer] : m_transfers) {
        if (transfer.object)
            transfer.abort(transfer.object);
    }
}

Http::Client* StreamingInterface::httpClient()
{
    // Created on the first send and then shared by every session of this interface.
    if (!m_client)
        m_client = Http::Client::make();
    return m_client.get();
}

void StreamingInterface::startSession(quint64 sendId, const Http::Request& request, const QByteArray& body,
                                      Decoding decoding)
{
    // The session is parented to this interface, so Qt deletes any session not yet released along
    // with the interface.
    auto* session = new StreamingSession(httpClient(), request, body, transferTimeout(), this);
    track(sendId, session);

    // The session's handlers run only while it lives, so they may use it.
    auto onComplete = [this, sendId, session, settle = std::move(decoding.settle)](std::optional<AIError> error) {
        endStream(sendId, settle(std::move(error), session->bodyStart()));
    };
    session->start({[this, sendId, feed = std::move(decoding.feed), onComplete](QByteArrayView block) {
                        if (feed(block))
                            return true;
                        // feed asked to stop, so the send is settled as a normal end unless it has
                        // already ended or been aborted; false is then passed back to the session.
                        if (isLive(sendId))
                            onComplete(std::nullopt);
                        return false;
                    },
                    onComplete});
}

void StreamingInterface::endStream(quint64 sendId, const std::optional<AIError>& error)
{
    if (error)
        reportFailure(sendId, *error);
    else
        reportEnd(sendId);
    release(sendId);
}

void StreamingInterface::abortStream(quint64 sendId)
{
    const auto found = m_transfers.find(sendId);
    if (found != m_transfers.end() && found->second.object)
        found->second.abort(found->second.object);
    release(sendId);
}

void StreamingInterface::keep(quint64 sendId, QObject* transfer, void (*abort)(QObject* object))
{
    m_transfers.emplace(sendId, Transfer{transfer, abort});
}

// Uses deleteLater because release can run inside the session's own completion handler, through
// endStream; an unknown or already released id does nothing.
void StreamingInterface::release(quint64 sendId)
{
    const auto found = m_transfers.find(sendId);
    if (found == m_transfers.end())
        return;
    if (found->second.object)
        found->second.object->deleteLater();
    m_transfers.erase(found);
}
