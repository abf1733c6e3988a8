#include "shell/capturescreenshotsource.h"

#include "platform/textselection.h"

#include <QPointer>

void CaptureScreenshotSource::takeScreenshot(QObject* receiver, Handler done)
{
    m_selection.takeScreenshot(false).then(
        receiver, [done = std::move(done)](const std::optional<TextSelection::Screenshot>& shot) {
            Result result;
            if (shot) {
                result.image = shot->image;
                result.text = shot->text;
            }
            done(result);
        });
}
