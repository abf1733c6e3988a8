#include "platform/portalscreenshot.h"

#include "platform/platformlog.h"
#include "platform/portalrequest.h"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QFile>
#include <QPromise>
#include <QUrl>
#include <QVariantMap>
#include <QtConcurrent>

#include <memory>

namespace {

// One Screenshot call and its answer; it deletes itself once it has answered.
class ScreenshotRequest : public QObject
{
public:
    using Promise = QPromise<PortalScreenshot::Outcome>;

    explicit ScreenshotRequest(std::shared_ptr<Promise> promise)
        : QObject(QCoreApplication::instance()), m_promise(std::move(promise))
    {}

    void start()
    {
        static int counter = 0;
        const QString token = QStringLiteral("quorvelin_screenshot%1").arg(++counter);
        QDBusMessage call = QDBusMessage::createMethodCall(
            QString(PortalRequest::portalService), QString(PortalRequest::portalPath),
            QString(PortalScreenshot::screenshotInterface), QStringLiteral("Screenshot"));
        call << QString()
             << QVariantMap{{QStringLiteral("handle_token"), token},
                            {QStringLiteral("interactive"), true},
                            {QStringLiteral("modal"), true}};
        PortalRequest* request = PortalRequest::send(call, token, this);
        connect(request, &PortalRequest::answered, this, &ScreenshotRequest::onResponse);
        connect(request, &PortalRequest::failed, this, [this](PortalRequest::Failure failure, const QString& error) {
            switch (failure) {
            case PortalRequest::Failure::missing:
                qCWarning(lcCapture) << "No screenshot portal:" << error;
                finish({std::nullopt, QStringLiteral("This desktop offers no screenshot portal. Set a screenshot "
                                                     "command in Quorvelin's settings.")});
                break;
            case PortalRequest::Failure::refused:
                qCWarning(lcCapture) << "The screenshot portal refused the call:" << error;
                finish({std::nullopt, QStringLiteral("The desktop's screenshot portal failed (%1).").arg(error)});
                break;
            case PortalRequest::Failure::noAnswer:
                finish({std::nullopt,
                        QStringLiteral("The desktop did not answer the screenshot request. Try again, or set a "
                                       "screenshot command in Quorvelin's settings.")});
                break;
            }
        });
    }

private:
    void onResponse(uint response, const QVariantMap& results)
    {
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

    void finish(PortalScreenshot::Outcome outcome)
    {
        if (m_finished)
            return;
        m_finished = true;
        m_promise->addResult(std::move(outcome));
        m_promise->finish();
        deleteLater();
    }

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
