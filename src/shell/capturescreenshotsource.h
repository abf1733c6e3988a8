#pragma once

#include "app/screenshotsource.h"

class SelectionCapture;

// The run engine's screenshots, taken with the desktop's interactive screenshot tool and read
// by text recognition.
class CaptureScreenshotSource : public ScreenshotSource
{
public:
    explicit CaptureScreenshotSource(SelectionCapture& capture) : m_capture(capture) {}
    void takeScreenshot(QObject* receiver, Handler done) override;

private:
    SelectionCapture& m_capture;
};
