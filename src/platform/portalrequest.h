#pragma once

#include <QDBusMessage>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <chrono>

class QTimer;

// One call of a desktop portal method that answers through a Request object: the call returns the
// request's path at once, the answer comes later as that object's Response signal. The portal may
// never send it (its back end died or hangs, or the desktop has nobody to show the dialog), so every
// request has a deadline: past it the request counts as failed and the portal's request object is
// closed, so that a dialog it shows late goes away and nothing waits behind it any longer.
// Exactly one of answered() and failed() is emitted, on the thread that sent it; the object then
// deletes itself. Deleting it earlier drops the request silently.
class PortalRequest : public QObject
{
    Q_OBJECT
public:
    static constexpr QLatin1StringView portalService{"org.freedesktop.portal.Desktop"};
    static constexpr QLatin1StringView portalPath{"/org/freedesktop/portal/desktop"};

    enum class Failure {
        // The portal, or the interface or method asked for, is not on the bus.
        missing,
        // The portal answered the call with an error.
        refused,
        // No answer came by the deadline.
        noAnswer,
    };
    Q_ENUM(Failure)

    // The longest the desktop may take to answer a request. Some requests wait for the user (an
    // area to pick, shortcuts to confirm), so it is generous. Tests shorten it.
    static std::chrono::milliseconds answerWait();
    static void setAnswerWait(std::chrono::milliseconds wait);

    // Sends `call`, whose options carry `handleToken` as "handle_token", on the session bus.
    static PortalRequest* send(const QDBusMessage& call, const QString& handleToken, QObject* parent);

Q_SIGNALS:
    void answered(uint response, const QVariantMap& results);
    // `error` is the bus's error name where the portal answered with one.
    void failed(PortalRequest::Failure failure, const QString& error);

private Q_SLOTS:
    void onResponse(uint response, const QVariantMap& results);

private:
    explicit PortalRequest(QObject* parent);
    void start(const QDBusMessage& call, const QString& handleToken);
    void listen(const QString& path);
    void stopListening();
    void fail(Failure failure, const QString& error);
    void finish();

    QString m_requestPath;
    QTimer* m_deadline = nullptr;
    bool m_finished = false;
};
