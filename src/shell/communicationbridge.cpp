/*
 * Turns each window request into a fresh UUID in the matching property and emits that property's
 * change signal.
 */
#include "shell/communicationbridge.h"

CommunicationBridge::CommunicationBridge(QObject* parent) : QObject(parent)
{}

void CommunicationBridge::notify(Value value)
{
    switch (value) {
    case Value::showWebMode:
        m_showWebModeValue = QUuid::createUuid();
        Q_EMIT showWebModeValueChanged();
        break;
    case Value::showStandaloneWindow:
        m_showStandaloneWindowValue = QUuid::createUuid();
        Q_EMIT showStandaloneWindowValueChanged();
        break;
    }
}
