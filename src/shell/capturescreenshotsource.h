#pragma once

#include "app/screenshotsource.h"

class TextSelection;

// The run engine's screenshots, taken with the desktop's interactive screenshot tool and read
// by text recognition.
class CaptureScreenshotSource : public ScreenshotSource
{
public:
    explicit CaptureScreenshotSource(TextSelection& selection) : m_selection(selection) {}
    void takeScreenshot(QObject* receiver, Handler done) override;

private:
    TextSelection& m_selection;
};
