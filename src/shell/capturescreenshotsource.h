#pragma once

#include "app/screenshotsource.h"

// The run engine's screenshots, taken with the desktop's interactive screenshot tool and read
// by text recognition.
class CaptureScreenshotSource : public ScreenshotSource
{
public:
    void takeScreenshot(QObject* receiver, Handler done) override;
};
