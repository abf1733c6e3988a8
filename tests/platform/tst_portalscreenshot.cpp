#include "platform/portalrequest.h"
#include "platform/portalscreenshot.h"
#include "portalstandin.h"
#include "support/awaitfuture.h"
#include "support/mainthreadwatchdog.h"

#include <QDBusArgument>
#include <QFile>
#include <QTemporaryDir>
#include <QUrl>
#include <QtTest>

namespace {

// The desktop's Screenshot portal: it answers every request, after `delayMs`, with `response` and,
// when given, the file `uri`; the first `unanswered` requests get no answer at all.
class FakeScreenshotPortal : public PortalStandIn
{
public:
    FakeScreenshotPortal() : PortalStandIn(QStringLiteral("screenshot-portal")) {}

    uint response = 0;
    QString uri;
    int delayMs = 20;
    int unanswered = 0;
    int requests = 0;
    QVariantMap options;        // of the last request
    QStringList closedRequests; // the request objects the caller closed
    QStringList unansweredPaths;

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        if (message.interface() == QLatin1String("org.freedesktop.portal.Request") &&
            message.member() == QLatin1String("Close")) {
            closedRequests.append(message.path());
            connection.send(message.createReply());
            return true;
        }
        if (message.interface() != PortalScreenshot::screenshotInterface ||
            message.member() != QLatin1String("Screenshot"))
            return false;
        ++requests;
        options = qdbus_cast<QVariantMap>(message.arguments().at(1));
        if (requests <= unanswered) {
            const QString request = QStringLiteral("%1/request/%2/%3")
                                        .arg(QString(path), senderElement(message),
                                             options.value(QStringLiteral("handle_token")).toString());
            connection.send(message.createReply(QVariant::fromValue(QDBusObjectPath(request))));
            unansweredPaths.append(request);
            return true;
        }
        QVariantMap results;
        if (!uri.isEmpty())
            results.insert(QStringLiteral("uri"), uri);
        answerThroughRequest(message, connection, options, response, results, delayMs);
        return true;
    }
};

} // namespace

class PortalScreenshotTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void withoutPortalItIsTold();
    void answers_data();
    void answers();
    void anUnansweredRequestEndsAndTheNextGoesOut();

private:
    QTemporaryDir m_dir;
};

void PortalScreenshotTest::initTestCase()
{
    QVERIFY2(QDBusConnection::sessionBus().isConnected(), "these tests run inside scripts/test-session.sh");
    QVERIFY(m_dir.isValid());
}

void PortalScreenshotTest::withoutPortalItIsTold()
{
    const PortalScreenshot::Outcome outcome = awaitFuture(PortalScreenshot::capture());
    QVERIFY(!outcome.image);
    QVERIFY(outcome.failure);
    QVERIFY2(outcome.failure->contains(QStringLiteral("screenshot")), qPrintable(*outcome.failure));
}

void PortalScreenshotTest::answers_data()
{
    QTest::addColumn<uint>("response");
    QTest::addColumn<QString>("file"); // written as a picture before the answer, "garbage" as text
    QTest::addColumn<bool>("expectImage");
    QTest::addColumn<bool>("expectFailure");
    QTest::newRow("picture") << 0U << QStringLiteral("picture") << true << false;
    QTest::newRow("cancelled by the user") << 1U << QString() << false << false;
    QTest::newRow("failed") << 2U << QString() << false << true;
    QTest::newRow("success without a file") << 0U << QString() << false << true;
    QTest::newRow("file that is no picture") << 0U << QStringLiteral("garbage") << false << true;
}

void PortalScreenshotTest::answers()
{
    QFETCH(uint, response);
    QFETCH(QString, file);
    QFETCH(bool, expectImage);
    QFETCH(bool, expectFailure);

    FakeScreenshotPortal portal;
    portal.response = response;
    // The user takes a second to pick the area; the main thread goes on meanwhile.
    portal.delayMs = 1000;
    const QString path = m_dir.filePath(QStringLiteral("Screenshot_1.png"));
    if (file == QLatin1String("picture")) {
        QImage image(320, 200, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        QVERIFY(image.save(path));
    } else if (file == QLatin1String("garbage")) {
        QFile garbage(path);
        QVERIFY(garbage.open(QIODevice::WriteOnly));
        garbage.write("not a picture");
    }
    if (!file.isEmpty())
        portal.uri = QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded);

    const MainThreadWatchdog watchdog;
    const PortalScreenshot::Outcome outcome = awaitFuture(PortalScreenshot::capture());
    QVERIFY2(watchdog.longestGapMs() < 250, qPrintable(QString::number(watchdog.longestGapMs())));
    QCOMPARE(portal.options.value(QStringLiteral("interactive")).toBool(), true);
    QCOMPARE(outcome.image.has_value(), expectImage);
    if (outcome.image)
        QCOMPARE(outcome.image->size(), QSize(320, 200));
    QCOMPARE(outcome.failure.has_value(), expectFailure);
    // The desktop saved the picture for this request only: it does not stay behind.
    QVERIFY(!QFile::exists(path));
}

void PortalScreenshotTest::anUnansweredRequestEndsAndTheNextGoesOut()
{
    // A desktop whose back end hangs: the request object is made, its answer never comes.
    FakeScreenshotPortal portal;
    portal.unanswered = 1;
    const QString path = m_dir.filePath(QStringLiteral("Screenshot_2.png"));
    QImage image(64, 48, QImage::Format_RGB32);
    image.fill(Qt::darkRed);
    QVERIFY(image.save(path));
    portal.uri = QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded);

    const std::chrono::milliseconds usualWait = PortalRequest::answerWait();
    PortalRequest::setAnswerWait(std::chrono::milliseconds(400));
    QFuture<PortalScreenshot::Outcome> first = PortalScreenshot::capture();
    QTRY_COMPARE(portal.requests, 1);
    // The request under way keeps the deadline it started with; the next has all the time it needs.
    PortalRequest::setAnswerWait(usualWait);
    const PortalScreenshot::Outcome unanswered = awaitFuture(first);
    QVERIFY(!unanswered.image);
    QVERIFY(unanswered.failure);
    QVERIFY2(unanswered.failure->contains(QStringLiteral("did not answer")), qPrintable(*unanswered.failure));
    // The portal is told to drop it, so that a dialog it shows late goes away.
    QTRY_COMPARE(portal.closedRequests, portal.unansweredPaths);

    const PortalScreenshot::Outcome next = awaitFuture(PortalScreenshot::capture());
    QCOMPARE(portal.requests, 2);
    QVERIFY(next.image);
    QCOMPARE(next.image->size(), QSize(64, 48));
    QVERIFY(!next.failure);
}

QTEST_GUILESS_MAIN(PortalScreenshotTest)
#include "tst_portalscreenshot.moc"
