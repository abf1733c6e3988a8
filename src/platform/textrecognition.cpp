/*
 * Finds the text-recognition helper executable and runs it once per call, on a thread-pool thread
 * when called through text(). recognize() flattens the image to opaque RGB888, writes a one-line
 * header and the raw rows to the helper's standard input, and reads its standard output as UTF-8
 * text. One deadline covers both the start and the whole run; a helper that overruns is killed,
 * and any failure gives none.
 */
#include "platform/textrecognition.h"

#include "platform/platformlog.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QPainter>
#include <QProcess>
#include <QtConcurrent>

namespace {

const QString helperName = QStringLiteral("quorvelin-ocr");

std::optional<QString> findHelper()
{
    // The first executable candidate wins; later ones are not tried.
    for (const QString& candidate : TextReconition::helperCandidates(QCoreApplication::applicationDirPath())) {
        if (QFileInfo(candidate).isExecutable())
            return candidate;
    }
    return std::nullopt;
}

} // namespace

QStringList TextReconition::helperCandidates(const QString& programFolder)
{
    const QString fromEnvironment = qEnvironmentVariable("QUORVELIN_OCR_HELPER");
    // When set, the variable is the only candidate: a path that is not executable means no helper
    // at all, not a fallback.
    if (!fromEnvironment.isEmpty())
        return {fromEnvironment};
    const QDir folder(programFolder);
    // E.g. for /usr/bin: the helper in /usr/bin itself, then the one under /usr/libexec.
    QStringList candidates{folder.filePath(helperName),
                           QDir::cleanPath(folder.filePath(QStringLiteral("../libexec/quorvelin/") + helperName))};
#if defined(QUORVELIN_OCR_BUILD_PATH) && defined(QUORVELIN_BUILD_TREE)
    const QString buildTree = QDir(QStringLiteral(QUORVELIN_BUILD_TREE)).canonicalPath();
    const QString program = folder.canonicalPath();
    // Both paths get a trailing slash, so a program in /src/build2 is not taken to lie in
    // /src/build; empty canonical paths, from folders that do not exist, never match.
    if (!buildTree.isEmpty() && !program.isEmpty() && (program + u'/').startsWith(buildTree + u'/'))
        candidates.append(QStringLiteral(QUORVELIN_OCR_BUILD_PATH));
#endif
    return candidates;
}

QFuture<std::optional<QString>> TextReconition::text(const QImage& image, const QString& language)
{
    return QtConcurrent::run([image, language] { return recognize(image, language); });
}

std::optional<QString> TextReconition::recognize(const QImage& image, const QString& language)
{
    if (image.isNull())
        return std::nullopt;
    // Dropping the alpha channel would leave the colour of the transparent pixels, mostly black:
    // dark text on a transparent background would vanish. It is put on white paper first.
    QImage opaque = image;
    if (image.hasAlphaChannel()) {
        opaque = QImage(image.size(), QImage::Format_RGB32);
        opaque.fill(Qt::white);
        QPainter painter(&opaque);
        painter.drawImage(0, 0, image);
    }
    const QImage pixels = opaque.convertToFormat(QImage::Format_RGB888);
    if (pixels.isNull())
        return std::nullopt;

    const std::optional<QString> helper = findHelper();
    if (!helper) {
        qCWarning(lcCapture) << "Text recognition is not available:" << helperName << "was not found";
        return std::nullopt;
    }
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // One recognition per helper, several helpers at once: Tesseract's own threads would only
    // compete with each other.
    if (!environment.contains(QStringLiteral("OMP_THREAD_LIMIT")))
        environment.insert(QStringLiteral("OMP_THREAD_LIMIT"), QStringLiteral("1"));
    process.setProcessEnvironment(environment);
    // The engine's remarks are no business of the user's.
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start(*helper, {language});
    // The same deadline bounds both the start and the whole run, so a slow start leaves less time
    // for recognition.
    QDeadlineTimer deadline(deadlineMs);
    if (!process.waitForStarted(static_cast<int>(deadline.remainingTime()))) {
        qCWarning(lcCapture) << "Text recognition could not start:" << process.errorString();
        return std::nullopt;
    }
    // RGB888 rows take three bytes per pixel and are padded to four bytes, so the width alone
    // cannot give the row length: a 10×5 image sends "RGB888 10 5 32" and a newline, then 160
    // bytes.
    const QByteArray header = QByteArrayLiteral("RGB888 ") + QByteArray::number(pixels.width()) + ' ' +
                              QByteArray::number(pixels.height()) + ' ' + QByteArray::number(pixels.bytesPerLine()) +
                              '\n';
    process.write(header);
    process.write(reinterpret_cast<const char*>(pixels.constBits()), pixels.sizeInBytes());
    // Closing its input tells the helper the picture is complete.
    process.closeWriteChannel();
    QByteArray answer;
    // Waits in slices of at most a second, gathering output as it arrives, until the helper ends
    // or the deadline passes.
    while (process.state() != QProcess::NotRunning && !deadline.hasExpired()) {
        process.waitForFinished(static_cast<int>(std::min<qint64>(deadline.remainingTime(), 1000)));
        answer += process.readAllStandardOutput();
    }
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished();
        qCWarning(lcCapture) << "Text recognition took longer than" << deadlineMs / 1000 << "s and was stopped";
        return std::nullopt;
    }
    // Output written just before the exit may not yet have been read in the loop.
    answer += process.readAllStandardOutput();
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return std::nullopt;
    // A helper that succeeded with no output gives an empty text, not none.
    return QString::fromUtf8(answer);
}
