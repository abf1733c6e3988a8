/*
 * Each write bumps the capture count and emits textCaptured; selectedTextChanged only on
 * difference.
 */
#include "webmode/webmodecoordinator.h"

void WebModeCoordinator::setSelectedText(const QString& text)
{
    const bool changed = m_selectedText != text;
    m_selectedText = text;
    ++m_captureSerial;
    if (changed)
        Q_EMIT selectedTextChanged();
    Q_EMIT textCaptured(text);
}
