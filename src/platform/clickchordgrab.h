#pragma once

#include <QAbstractNativeEventFilter>
#include <QList>
#include <QObject>

#include <cstdint>

struct xcb_connection_t;

// The Ctrl+Shift click of the left button, taken for Quorvelin alone while it is grabbed: a passive
// button grab on the root window, made on the application's own X connection, one for each state
// of Num Lock and checked with a round trip. The program under the pointer never sees such a
// click, so it cannot move its caret or selection before the selection is read. Exactly Ctrl and
// Shift: with Caps Lock or another modifier held the click is not grabbed and goes where it goes.
// Not available on Wayland (isAvailable() false, nothing is grabbed).
class ClickChordGrab : public QObject, public QAbstractNativeEventFilter
{
    Q_OBJECT
public:
    explicit ClickChordGrab(QObject* parent = nullptr);
    ~ClickChordGrab() override;
    ClickChordGrab(const ClickChordGrab&) = delete;
    ClickChordGrab& operator=(const ClickChordGrab&) = delete;

    [[nodiscard]] bool isAvailable() const { return m_connection != nullptr; }
    [[nodiscard]] bool isGrabbed() const { return !m_states.isEmpty(); }

    // Takes the chord (true) or gives it back (false); the result says whether it is held now. A
    // chord another program holds already is refused, and nothing of it is kept.
    bool setGrabbed(bool grabbed);

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

Q_SIGNALS:
    // The grabbed click was let go: the pointer is free again (the grab lasts while the button is
    // down). Its press went to nobody but us.
    void clicked();

private:
    void ungrab();

    xcb_connection_t* m_connection = nullptr;
    std::uint32_t m_root = 0;
    // The modifier states grabbed: Ctrl+Shift with each state of Num Lock.
    QList<std::uint16_t> m_states;
    // A grabbed press whose release has not come yet.
    bool m_pressed = false;
};
