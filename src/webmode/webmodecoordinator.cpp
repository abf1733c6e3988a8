#include "webmode/webmodecoordinator.h"

#include "store/sharedinstance.h"

WebModeCoordinator& WebModeCoordinator::shared()
{
    return SharedInstance<WebModeCoordinator>::get();
}

void WebModeCoordinator::setSelectedText(const QString& text)
{
    const bool changed = m_selectedText != text;
    m_selectedText = text;
    ++m_captureSerial;
    if (changed)
        Q_EMIT selectedTextChanged();
    Q_EMIT textCaptured(text);
}
