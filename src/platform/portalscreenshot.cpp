#include "platform/portalscreenshot.h"

#include "platform/platformlog.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QFile>
#include <QPromise>
#include <QUrl>
#include <QVariantMap>
#include <QtConcurrent>

#include <memory>

namespace {

const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString requestInterface = QStringLiteral("org.freedesktop.portal.Request");

// One Screenshot call and its Response; it deletes itself once it has answered.
class ScreenshotRequest : public QObject
{
    Q_OBJECT
public:
    using Promise = QPromise<PortalScreenshot::Outcome>;

    explicit ScreenshotRequest(std::shared_ptr<Promise> promise)
        : QObject(QCoreApplication::instance()), m_promise(std::move(promise))
    {}

    void start()
    {
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (!bus.isConnected()) {
            finish({std::nullopt, QStringLiteral("There is no session bus to reach the desktop's screenshot portal.")});
            return;
        }
        static int counter = 0;
        const QString token = QStringLiteral("quorvelin_screenshot%1").arg(++counter);
        // The portal names the request object after our bus name and the token; listening before
        // the call means a quick answer cannot be missed.
        QString sender = bus.baseService().mid(1);
        sender.replace(QLatin1Char('.'), QLatin1Char('_'));
        listen(QStringLiteral("%1/request/%2/%3").arg(portalPath, sender, token));

        QDBusMessage call = QDBusMessage::createMethodCall(
            portalService, portalPath, QString(PortalScreenshot::screenshotInterface), QStringLiteral("Screenshot"));
        call << QString()
             << QVariantMap{{QStringLiteral("handle_token"), token},
                            {QStringLiteral("interactive"), true},
                            {QStringLiteral("modal"), true}};
        auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 30000), this);
        connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* pending) {
            pending->deleteLater();
            const QDBusPendingReply<QDBusObjectPath> reply = *pending;
            if (reply.isError()) {
                const QString name = reply.error().name();
                qCWarning(lcCapture) << "The screenshot portal refused the call:" << name;
                const bool missing = name == QLatin1String("org.freedesktop.DBus.Error.ServiceUnknown") ||
                                     name == QLatin1String("org.freedesktop.DBus.Error.UnknownMethod") ||
                                     name == QLatin1String("org.freedesktop.DBus.Error.UnknownInterface");
                finish({std::nullopt,
                        missing ? QStringLiteral("This desktop offers no screenshot portal. Set a screenshot command "
                                                 "in Quorvelin's settings.")
                                : QStringLiteral("The desktop's screenshot portal failed (%1).").arg(name)});
                return;
            }
            // Older portals choose the request path themselves.
            if (reply.value().path() != m_requestPath)
                listen(reply.value().path());
        });
    }

public Q_SLOTS:
    void onResponse(uint response, const QVariantMap& results)
    {
        stopListening();
        if (response == 1) {
            qCDebug(lcCapture) << "The screenshot was cancelled";
            finish({});
            return;
        }
        const QUrl uri(results.value(QStringLiteral("uri")).toString());
        if (response != 0 || !uri.isLocalFile()) {
            qCWarning(lcCapture) << "The screenshot portal answered" << response << "without a picture";
            finish({std::nullopt, QStringLiteral("The desktop could not take the screenshot.")});
            return;
        }
        // Decoding a large picture is left to a worker thread.
        QtConcurrent::run([file = uri.toLocalFile()] {
            QImage image(file);
            QFile::remove(file);
            return image;
        }).then(this, [this](const QImage& image) {
            if (image.isNull())
                finish({std::nullopt, QStringLiteral("The desktop's screenshot could not be read.")});
            else
                finish({image, std::nullopt});
        });
    }

private:
    void listen(const QString& path)
    {
        stopListening();
        m_requestPath = path;
        QDBusConnection::sessionBus().connect(portalService, m_requestPath, requestInterface,
                                              QStringLiteral("Response"), this, SLOT(onResponse(uint, QVariantMap)));
    }

    void stopListening()
    {
        if (m_requestPath.isEmpty())
            return;
        QDBusConnection::sessionBus().disconnect(portalService, m_requestPath, requestInterface,
                                                 QStringLiteral("Response"), this, SLOT(onResponse(uint, QVariantMap)));
        m_requestPath.clear();
    }

    void finish(PortalScreenshot::Outcome outcome)
    {
        if (m_finished)
            return;
        m_finished = true;
        stopListening();
        m_promise->addResult(std::move(outcome));
        m_promise->finish();
        deleteLater();
    }

    QString m_requestPath;
    std::shared_ptr<Promise> m_promise;
    bool m_finished = false;
};

} // namespace

QFuture<PortalScreenshot::Outcome> PortalScreenshot::capture()
{
    auto promise = std::make_shared<ScreenshotRequest::Promise>();
    promise->start();
    QFuture<Outcome> future = promise->future();
    (new ScreenshotRequest(promise))->start();
    return future;
}

#include "portalscreenshot.moc"
