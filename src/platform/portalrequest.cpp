#include "platform/portalrequest.h"

#include "platform/platformlog.h"

#include <QDBusConnection>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QTimer>

namespace {

const QString requestInterface = QStringLiteral("org.freedesktop.portal.Request");

std::chrono::milliseconds requestAnswerWait{std::chrono::minutes(2)};

} // namespace

std::chrono::milliseconds PortalRequest::answerWait()
{
    return requestAnswerWait;
}

void PortalRequest::setAnswerWait(std::chrono::milliseconds wait)
{
    requestAnswerWait = wait;
}

PortalRequest::PortalRequest(QObject* parent) : QObject(parent)
{}

PortalRequest* PortalRequest::send(const QDBusMessage& call, const QString& handleToken, QObject* parent)
{
    auto* request = new PortalRequest(parent);
    // Told after the caller connected to it, even when it fails at once.
    QMetaObject::invokeMethod(
        request, [request, call, handleToken] { request->start(call, handleToken); }, Qt::QueuedConnection);
    return request;
}

void PortalRequest::start(const QDBusMessage& call, const QString& handleToken)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        fail(Failure::missing, QStringLiteral("org.freedesktop.DBus.Error.Disconnected"));
        return;
    }
    m_deadline = new QTimer(this);
    m_deadline->setSingleShot(true);
    m_deadline->setInterval(answerWait());
    connect(m_deadline, &QTimer::timeout, this, [this] {
        qCWarning(lcCapture) << "The desktop portal did not answer" << m_requestPath << "within"
                             << m_deadline->interval() << "ms";
        // The portal forgets the request; a dialog it still shows goes away.
        if (!m_requestPath.isEmpty()) {
            QDBusConnection::sessionBus().call(QDBusMessage::createMethodCall(QString(portalService), m_requestPath,
                                                                              requestInterface,
                                                                              QStringLiteral("Close")),
                                               QDBus::NoBlock);
        }
        fail(Failure::noAnswer, QString());
    });
    m_deadline->start();

    // The portal names the request object after our bus name and the token; listening before the
    // call means a quick answer cannot be missed.
    QString sender = bus.baseService().mid(1);
    sender.replace(QLatin1Char('.'), QLatin1Char('_'));
    listen(QStringLiteral("%1/request/%2/%3").arg(QString(portalPath), sender, handleToken));

    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, int(answerWait().count())), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* pending) {
        pending->deleteLater();
        const QDBusPendingReply<QDBusObjectPath> reply = *pending;
        if (reply.isError()) {
            const QString name = reply.error().name();
            const bool missing = name == QLatin1String("org.freedesktop.DBus.Error.ServiceUnknown") ||
                                 name == QLatin1String("org.freedesktop.DBus.Error.UnknownMethod") ||
                                 name == QLatin1String("org.freedesktop.DBus.Error.UnknownInterface") ||
                                 name == QLatin1String("org.freedesktop.DBus.Error.UnknownObject");
            if (name == QLatin1String("org.freedesktop.DBus.Error.NoReply"))
                fail(Failure::noAnswer, name);
            else
                fail(missing ? Failure::missing : Failure::refused, name);
            return;
        }
        // Older portals choose the request path themselves.
        if (reply.value().path() != m_requestPath)
            listen(reply.value().path());
    });
}

void PortalRequest::listen(const QString& path)
{
    stopListening();
    m_requestPath = path;
    QDBusConnection::sessionBus().connect(QString(portalService), m_requestPath, requestInterface,
                                          QStringLiteral("Response"), this, SLOT(onResponse(uint, QVariantMap)));
}

void PortalRequest::stopListening()
{
    if (m_requestPath.isEmpty())
        return;
    QDBusConnection::sessionBus().disconnect(QString(portalService), m_requestPath, requestInterface,
                                             QStringLiteral("Response"), this, SLOT(onResponse(uint, QVariantMap)));
}

void PortalRequest::onResponse(uint response, const QVariantMap& results)
{
    if (m_finished)
        return;
    finish();
    Q_EMIT answered(response, results);
}

void PortalRequest::fail(Failure failure, const QString& error)
{
    if (m_finished)
        return;
    finish();
    Q_EMIT failed(failure, error);
}

void PortalRequest::finish()
{
    m_finished = true;
    stopListening();
    if (m_deadline)
        m_deadline->stop();
    deleteLater();
}
