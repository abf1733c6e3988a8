/*
 * Adapts the selection capture's screenshot future to the run engine's callback. A capture that
 * yields nothing reaches the handler as a default Result.
 */
#include "shell/capturescreenshotsource.h"

#include "platform/selectioncapture.h"

#include <QPointer>

void CaptureScreenshotSource::takeScreenshot(QObject* receiver, Handler done)
{
    m_capture.takeScreenshot(false).then(
        receiver, [done = std::move(done)](const std::optional<SelectionCapture::Screenshot>& shot) {
            Result result;
            if (shot) {
                result.image = shot->image;
                result.text = shot->text;
            }
            done(result);
        });
}
