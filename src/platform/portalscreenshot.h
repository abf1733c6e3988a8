#pragma once

#include <QFuture>
#include <QImage>
#include <QString>

#include <optional>

// An interactive screenshot through the desktop's Screenshot portal, for Wayland, where no program
// may read the screen itself: the desktop lets the user pick the area and saves the picture, and
// answers with its file. The file was made for this request only, so it is removed once read.
// Everything is asynchronous: the main thread waits for neither the desktop nor the decoding. A
// desktop that does not answer by PortalRequest's deadline makes the capture fail, with a reason.
class PortalScreenshot
{
public:
    static constexpr QLatin1StringView screenshotInterface{"org.freedesktop.portal.Screenshot"};

    struct Outcome
    {
        std::optional<QImage> image;
        // Why there is no picture when that is not the user's own choice (a cancel has neither).
        std::optional<QString> failure;
    };

    // Finishes on the calling thread's event loop.
    static QFuture<Outcome> capture();
};
