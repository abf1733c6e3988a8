/*
 * Tests text recognition on images drawn here: the raw results of TextReconition::text, the
 * cleaned ones of TextSelection::recognizeText, concurrent calls, and where the recognition helper
 * is looked for. Each asynchronous result is awaited by spinning the event loop under a deadline.
 * The helper tests change QUORVELIN_OCR_HELPER and put back its earlier value before comparing, so
 * a failed comparison cannot leave it changed for later tests. The engine's libraries are checked
 * to stay out of this process's memory map.
 */
#include "platform/textrecognition.h"
#include "platform/textselection.h"

#include <QFont>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>

namespace {

// Height is 130 pixels per line plus a 60-pixel margin, with room for one line when the list is
// empty: two lines give 900 by 320, none 900 by 190. Baselines fall at 100, 230 and so on, 60
// pixels in, in 56-pixel black text.
QImage linesImage(const QStringList& lines, QImage::Format format = QImage::Format_RGB32,
                  const QColor& background = Qt::white)
{
    QImage image(900, 130 * int(qMax<qsizetype>(lines.size(), 1)) + 60, format);
    image.fill(background);
    QPainter painter(&image);
    painter.setPen(Qt::black);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(56);
    painter.setFont(font);
    for (qsizetype i = 0; i < lines.size(); ++i)
        painter.drawText(60, 100 + 130 * int(i), lines[i]);
    return image;
}

template <typename T> T awaitResult(QFuture<T> future)
{
    // A recognition that never finishes fails here instead of hanging the test.
    QDeadlineTimer deadline(60000);
    // Ten-millisecond slices of event processing let queued results reach the future; qFatal ends
    // the whole run, not only this test function.
    while (!future.isFinished() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    if (!future.isFinished())
        qFatal("recognition did not finish");
    return future.result();
}

} // namespace

class TextRecognitionTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void recognise_data();
    void recognise();
    void everyCallFinishesExactlyOnce();
    void theEngineNeverLoadsIntoThisProcess();
    void withoutItsHelperThereIsNoText();
    void theHelperIsLookedForOnlyWhereTheProgramLives_data();
    void theHelperIsLookedForOnlyWhereTheProgramLives();

private:
    // Gives a folder outside the build tree; its gone subfolder is never created.
    QTemporaryDir m_elsewhere;
};

void TextRecognitionTest::recognise_data()
{
    QTest::addColumn<QImage>("image");
    QTest::addColumn<QString>("language");
    // For a blank image the two columns differ: raw is an empty text, while the selection layer
    // turns that into no result.
    QTest::addColumn<std::optional<QString>>("raw");     // TextReconition::text
    QTest::addColumn<std::optional<QString>>("trimmed"); // TextSelection::recognizeText
    const QImage twoLines = linesImage({QStringLiteral("line one"), QStringLiteral("line two")});
    // Two lines come back joined by a comma and a space, identically from both layers.
    QTest::newRow("two lines") << twoLines << QStringLiteral("eng")
                               << std::optional<QString>(QStringLiteral("line one, line two"))
                               << std::optional<QString>(QStringLiteral("line one, line two"));
    // A picture with an alpha channel, as dropped PNGs often are: black text on nothing.
    const QList<QPair<const char*, QImage::Format>> alphaFormats{
        {"ARGB32", QImage::Format_ARGB32}, {"premultiplied ARGB32", QImage::Format_ARGB32_Premultiplied}};
    for (const auto& [name, format] : alphaFormats) {
        QTest::addRow("two lines on a transparent background, %s", name)
            << linesImage({QStringLiteral("line one"), QStringLiteral("line two")}, format, Qt::transparent)
            << QStringLiteral("eng") << std::optional<QString>(QStringLiteral("line one, line two"))
            << std::optional<QString>(QStringLiteral("line one, line two"));
    }
    // A blank page is recognised as an empty text, while a null image or language data that cannot
    // be found gives no result at all.
    QTest::newRow("blank image") << linesImage({}) << QStringLiteral("eng") << std::optional<QString>(QString())
                                 << std::optional<QString>();
    QTest::newRow("no image") << QImage() << QStringLiteral("eng") << std::optional<QString>()
                              << std::optional<QString>();
    QTest::newRow("missing language data")
        << twoLines << QStringLiteral("zzz") << std::optional<QString>() << std::optional<QString>();
}

void TextRecognitionTest::recognise()
{
    QFETCH(QImage, image);
    QFETCH(QString, language);
    QFETCH(std::optional<QString>, raw);
    QFETCH(std::optional<QString>, trimmed);
    QCOMPARE(awaitResult(TextReconition::text(image, language)), raw);
    // recognizeText takes no language, so it is checked only on the English rows.
    if (language == QStringLiteral("eng"))
        QCOMPARE(awaitResult(TextSelection::recognizeText(image)), trimmed);
}

void TextRecognitionTest::everyCallFinishesExactlyOnce()
{
    // Several at once, on worker threads, each with its own engine; failures among them.
    const QImage text = linesImage({QStringLiteral("line one")});
    QList<QFuture<std::optional<QString>>> futures;
    // Alternates good and failing calls, so futures at even indexes expect the text and odd ones
    // nothing; each must carry exactly one result.
    for (int i = 0; i < 4; ++i) {
        futures.append(TextReconition::text(text));
        futures.append(TextReconition::text(text, QStringLiteral("zzz")));
    }
    for (qsizetype i = 0; i < futures.size(); ++i) {
        const auto result = awaitResult(futures[i]);
        QCOMPARE(futures[i].resultCount(), 1);
        QCOMPARE(result, i % 2 == 0 ? std::optional<QString>(QStringLiteral("line one")) : std::nullopt);
    }
}

void TextRecognitionTest::theEngineNeverLoadsIntoThisProcess()
{
    const auto engineMapped = [] {
        QFile maps(QStringLiteral("/proc/self/maps"));
        if (!maps.open(QIODevice::ReadOnly))
            qFatal("no /proc/self/maps");
        const QByteArray text = maps.readAll();
        // Looks for the engine's library names among the mapped files, both before and after a
        // recognition that succeeds.
        return text.contains("libtesseract") || text.contains("liblept");
    };
    QVERIFY(!engineMapped());
    QCOMPARE(awaitResult(TextReconition::text(linesImage({QStringLiteral("line one")}))),
             std::optional<QString>(QStringLiteral("line one")));
    QVERIFY(!engineMapped());
}

void TextRecognitionTest::withoutItsHelperThereIsNoText()
{
    const QByteArray saved = qgetenv("QUORVELIN_OCR_HELPER");
    qputenv("QUORVELIN_OCR_HELPER", "/nonexistent/quorvelin-ocr");
    // The test fails if this warning never appears.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("Text recognition is not available")));
    const auto result = awaitResult(TextReconition::text(linesImage({QStringLiteral("line one")})));
    // An empty saved value is treated as if the variable had been unset.
    if (saved.isEmpty())
        qunsetenv("QUORVELIN_OCR_HELPER");
    else
        qputenv("QUORVELIN_OCR_HELPER", saved);
    QCOMPARE(result, std::nullopt);
}

// An installed program (anywhere outside the build tree) looks only beside itself and in its
// libexec folder, never in the build tree.
void TextRecognitionTest::theHelperIsLookedForOnlyWhereTheProgramLives_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<bool>("inBuildTree");
    QTest::newRow("a test in the build tree") << QCoreApplication::applicationDirPath() << true;
    QTest::newRow("an installed program") << m_elsewhere.path() << false;
    QTest::newRow("a folder that is gone") << m_elsewhere.filePath(QStringLiteral("gone")) << false;
}

void TextRecognitionTest::theHelperIsLookedForOnlyWhereTheProgramLives()
{
    QFETCH(QString, folder);
    QFETCH(bool, inBuildTree);
    const QByteArray saved = qgetenv("QUORVELIN_OCR_HELPER");
    // Unset so the candidates come only from the folder given.
    qunsetenv("QUORVELIN_OCR_HELPER");
    const QStringList candidates = TextReconition::helperCandidates(folder);
    if (!saved.isEmpty())
        qputenv("QUORVELIN_OCR_HELPER", saved);
    QVERIFY(!candidates.isEmpty());
    QCOMPARE(candidates.first(), QDir(folder).filePath(QStringLiteral("quorvelin-ocr")));
    // Beside the program and its libexec folder, both under the folder that holds it.
    const QString around = QFileInfo(folder).absolutePath() + u'/';
    const auto outside = std::count_if(candidates.cbegin(), candidates.cend(),
                                       [&around](const QString& each) { return !each.startsWith(around); });
    // From the build tree exactly one candidate lies elsewhere, and there the last candidate must
    // also be an executable file.
    QCOMPARE(outside, inBuildTree ? 1 : 0);
    if (inBuildTree)
        QVERIFY2(QFileInfo(candidates.last()).isExecutable(), qPrintable(candidates.last()));
}

QTEST_MAIN(TextRecognitionTest)
#include "tst_textrecognition.moc"
