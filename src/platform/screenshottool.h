#pragma once

#include <QFuture>
#include <QImage>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// Runs the interactive screenshot tool as a child process (an argument list, never a shell line)
// and loads the picture it wrote to "quorvelin-output.png" in the user's cache folder. The file is
// removed before the tool starts and after it was read, on every path, so a cancelled capture can
// never return an earlier picture.
class ScreenshotTool
{
public:
    // A tool that ends without a picture sooner than this after its start failed.
    static constexpr int quickFailureMs = 500;

    static QString outputFilePath();

    // The command line that would run now, or none when no tool is installed. `configured` is the
    // user's own command (the program and its arguments, where an argument "%f" stands for the
    // output file, else the file is added last); empty: the first known tool that is installed.
    static std::optional<QStringList> commandLine(const QString& outputFile, const QStringList& configured = {});

    // The picture the user took, or none when cancelled, failed or no tool exists. Finishes on the
    // calling thread's event loop; the tool is awaited without blocking it. `failed` hears why
    // there is none when that was not the user's cancel: no tool, one that could not run, or one
    // that ended without a picture sooner than anybody could have picked an area.
    static QFuture<std::optional<QImage>> capture(const QStringList& configured = {},
                                                  std::function<void(const QString&)> failed = {});
};
