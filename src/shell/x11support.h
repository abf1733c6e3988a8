#pragma once

#include <QAbstractNativeEventFilter>
#include <QObject>

// Small questions to the X server that Qt does not ask. Each answers sensibly without X.

// A compositing manager owns the _NET_WM_CM_Sn selection of the default screen.
bool x11CompositorActive();

// The keyboard's modifiers at this moment, Caps Lock included (Qt's modifiers have no Caps Lock).
struct KeyboardState
{
    Qt::KeyboardModifiers modifiers;
    bool capsLock = false;
};
KeyboardState currentKeyboardState();

// Tells when another program fetched the content of the clipboard this process owns: the paste
// that was posted has been served.
class ClipboardServeWatcher : public QObject, public QAbstractNativeEventFilter
{
    Q_OBJECT
public:
    explicit ClipboardServeWatcher(QObject* parent = nullptr);
    ~ClipboardServeWatcher() override;

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

Q_SIGNALS:
    // After the request has been answered.
    void served();

private:
    quint32 m_clipboardAtom = 0;
    quint32 m_targetsAtom = 0;
    quint32 m_timestampAtom = 0;
};
