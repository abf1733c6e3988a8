#pragma once

#include <QImage>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

// Where the run engine gets an interactive screenshot with its recognised text. The program's
// owner hands the real one (screenshot tool + text recognition) to the central state
// (RootViewModel::setScreenshotSource); the engine only asks.
class ScreenshotSource
{
public:
    struct Result
    {
        std::optional<QImage> image; // none when the user cancelled or the file was unreadable
        QString text;                // the recognised text; empty when none was found
    };
    using Handler = std::function<void(const Result&)>;

    virtual ~ScreenshotSource() = default;

    // Lets the user pick an area of the screen and calls `done` once, later, on the main thread,
    // while `receiver` lives: with the picture, or without one when the user cancelled or none
    // could be taken. Our own windows are not moved here: a window that asks steps aside itself
    // first, so that the user can pick what lies under it, and comes back once this is over.
    virtual void takeScreenshot(QObject* receiver, Handler done) = 0;

protected:
    ScreenshotSource() = default;
    ScreenshotSource(const ScreenshotSource&) = default;
    ScreenshotSource& operator=(const ScreenshotSource&) = default;
};
