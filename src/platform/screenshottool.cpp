/*
 * Builds the command line of a screenshot tool and runs it as a child process that writes its
 * picture to a fixed file in the cache folder, which capture() then decodes on a worker thread.
 * commandLine() picks the program, either the user's own or the first installed one of a fixed
 * list, and withFile() puts the output path into its arguments. capture() resolves a shared
 * promise with a picture or none, and calls the optional failed callback for every failure except
 * a slow nonzero exit, which it takes as the user's cancel. The output file is removed before the
 * tool runs and after each outcome.
 */
#include "platform/screenshottool.h"

#include "platform/platformlog.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QPromise>
#include <QStandardPaths>
#include <QtConcurrent>

#include <csignal>
#include <memory>
#include <sys/prctl.h>
#include <unistd.h>

namespace {

const QString filePlaceholder = QStringLiteral("%f");

// Replaces every argument equal to "%f" with the file, or appends the file when there is none;
// e.g. {"-s", "%f"} with /c/out.png gives {"-s", "/c/out.png"}, while {"-x"} gives {"-x",
// "/c/out.png"}.
QStringList withFile(QStringList arguments, const QString& file)
{
    bool placed = false;
    for (QString& argument : arguments) {
        if (argument == filePlaceholder) {
            argument = file;
            placed = true;
        }
    }
    if (!placed)
        arguments.append(file);
    return arguments;
}

} // namespace

QString ScreenshotTool::outputFilePath()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::CacheLocation))
        .filePath(QStringLiteral("quorvelin-output.png"));
}

std::optional<QStringList> ScreenshotTool::commandLine(const QString& outputFile, const QStringList& configured)
{
    // A configured program counts when it is found on PATH or is itself an executable file path;
    // when it is neither, the answer is none, with no fallback to the known tools.
    if (!configured.isEmpty() && !configured.first().isEmpty()) {
        if (QStandardPaths::findExecutable(configured.first()).isEmpty() &&
            !QFileInfo(configured.first()).isExecutable())
            return std::nullopt;
        return QStringList{configured.first()} + withFile(configured.mid(1), outputFile);
    }
    // Tried in this order; the first whose program is on PATH wins.
    const QList<QStringList> known{
        {QStringLiteral("gnome-screenshot"), QStringLiteral("-a"), QStringLiteral("-f"), filePlaceholder},
        {QStringLiteral("spectacle"), QStringLiteral("-b"), QStringLiteral("-n"), QStringLiteral("-r"),
         QStringLiteral("-o"), filePlaceholder},
        {QStringLiteral("flameshot"), QStringLiteral("gui"), QStringLiteral("-p"), filePlaceholder},
        {QStringLiteral("maim"), QStringLiteral("-s"), filePlaceholder},
        {QStringLiteral("scrot"), QStringLiteral("-s"), filePlaceholder},
    };
    for (const QStringList& tool : known) {
        if (!QStandardPaths::findExecutable(tool.first()).isEmpty())
            return QStringList{tool.first()} + withFile(tool.mid(1), outputFile);
    }
    return std::nullopt;
}

QFuture<std::optional<QImage>> ScreenshotTool::capture(const QStringList& configured,
                                                       std::function<void(const QString&)> failed)
{
    // Callers may pass no callback; fail() then does nothing.
    const auto fail = [failed](const QString& reason) {
        if (failed)
            failed(reason);
    };
    // Shared with the lambdas below, so the promise lives on after this call returns, until the
    // process reports back.
    auto promise = std::make_shared<QPromise<std::optional<QImage>>>();
    promise->start();
    QFuture<std::optional<QImage>> future = promise->future();
    const auto finish = [promise](std::optional<QImage> image) {
        promise->addResult(std::move(image));
        promise->finish();
    };

    const QString file = outputFilePath();
    // The cache folder may not exist yet on a first run.
    QDir().mkpath(QFileInfo(file).absolutePath());
    if (QFileInfo::exists(file) && !QFile::remove(file)) {
        // A picture that cannot be removed could be taken for the new one.
        qCWarning(lcCapture).noquote() << "Cannot remove the old screenshot file" << file;
        fail(QStringLiteral("The old screenshot file %1 cannot be removed.").arg(file));
        finish(std::nullopt);
        return future;
    }
    // None here means either a configured program that is missing or no known tool installed; the
    // message tells the two apart by whether a command was configured.
    const auto command = commandLine(file, configured);
    if (!command) {
        qCWarning(lcCapture) << "No screenshot tool found (gnome-screenshot, spectacle, flameshot, maim or scrot)";
        fail(configured.isEmpty() || configured.first().isEmpty()
                 ? QStringLiteral("No screenshot tool was found. Install gnome-screenshot, spectacle, flameshot, "
                                  "maim or scrot, or set a screenshot command in Quorvelin's settings.")
                 : QStringLiteral("The screenshot command \"%1\" set in Quorvelin's settings was not found.")
                       .arg(configured.first()));
        finish(std::nullopt);
        return future;
    }

    // Deleted below, once it has finished or failed to start.
    auto* process = new QProcess(QCoreApplication::instance());
    process->setProgram(command->first());
    process->setArguments(command->mid(1));
    // The tool's error output goes to this process's own; its standard output is discarded.
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process->setStandardOutputFile(QProcess::nullDevice());
    // An interactive tool left running would keep its hold on the pointer after the tray is gone
    // (killed, or crashed): the kernel ends it with its parent. Runs in the child before the tool.
    const pid_t tray = ::getpid();
    process->setChildProcessModifier([tray] {
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (::getppid() != tray) // the tray ended before the line above took effect
            ::_exit(127);
    });
    // Only a failed start ends the capture here; other errors are left to the finished() handler.
    QObject::connect(
        process, &QProcess::errorOccurred, process, [process, file, finish, fail](QProcess::ProcessError error) {
            if (error != QProcess::FailedToStart)
                return;
            fail(QStringLiteral("The screenshot tool \"%1\" could not be started.").arg(process->program()));
            QFile::remove(file);
            finish(std::nullopt);
            process->deleteLater();
        });
    // Copied into the handler, where its elapsed time still counts from the start of the tool.
    QElapsedTimer running;
    running.start();
    QObject::connect(process, &QProcess::finished, process,
                     [process, file, finish, fail, running](int exitCode, QProcess::ExitStatus status) {
                         process->deleteLater();
                         // Example: a tool that exits with code 1 after 200 ms is reported as a
                         // failure, while one that exits with code 1 after 3 s is taken as a
                         // cancel and only yields none; a crash is always reported.
                         if (status != QProcess::NormalExit || exitCode != 0) {
                             qCDebug(lcCapture) << "The screenshot tool ended without a picture, exit code" << exitCode;
                             // A cancel ends the tool with an error code too, but only once the user
                             // has seen it; a tool that gave up at once could not capture at all.
                             if (status != QProcess::NormalExit || running.elapsed() < quickFailureMs) {
                                 fail(QStringLiteral("The screenshot tool \"%1\" could not take a screenshot.")
                                          .arg(process->program()));
                             }
                             QFile::remove(file);
                             finish(std::nullopt);
                             return;
                         }
                         // Decoding a large picture is left to a worker thread.
                         QtConcurrent::run([file] {
                             QImage image(file);
                             QFile::remove(file);
                             return image;
                         }).then(QCoreApplication::instance(), [finish](const QImage& image) {
                             finish(image.isNull() ? std::nullopt : std::optional<QImage>(image));
                         });
                     });
    // The future is returned at once; only the handlers above finish it.
    process->start();
    return future;
}
