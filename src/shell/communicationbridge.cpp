#include "shell/communicationbridge.h"

#include "store/sharedinstance.h"

CommunicationBridge::CommunicationBridge(QObject* parent) : QObject(parent)
{}

CommunicationBridge& CommunicationBridge::shared()
{
    return SharedInstance<CommunicationBridge>::get();
}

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
