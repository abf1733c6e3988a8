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
// when given, the file `uri`.
class FakeScreenshotPortal : public PortalStandIn
{
public:
    FakeScreenshotPortal() : PortalStandIn(QStringLiteral("screenshot-portal")) {}

    uint response = 0;
    QString uri;
    int delayMs = 20;
    QVariantMap options; // of the last request

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        if (message.interface() != PortalScreenshot::screenshotInterface ||
            message.member() != QLatin1String("Screenshot"))
            return false;
        options = qdbus_cast<QVariantMap>(message.arguments().at(1));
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

QTEST_GUILESS_MAIN(PortalScreenshotTest)
#include "tst_portalscreenshot.moc"
