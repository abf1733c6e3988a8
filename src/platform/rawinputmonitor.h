#pragma once

#include <QElapsedTimer>
#include <QHash>
#include <QLine>
#include <QList>
#include <QObject>
#include <QPoint>
#include <QSet>

#include <cstdint>
#include <memory>

struct xcb_connection_t;

// Every key press and button press of the desktop, whichever program it goes to, as XInput2 raw
// events selected on the root window: it observes without grabbing, so the events still reach
// their programs. Feeds the modifier double press, the Ctrl+Shift click and the cancel of inline
// insertion. Of the pointer's motion it reports only pushes against the screen edges it is asked
// to watch (the screen-edge triggers), told by the X server's pointer barriers: moving the
// pointer anywhere else wakes nothing here. Not available on Wayland (isAvailable() false,
// nothing is emitted); tests of the logic above it may emit the signals themselves.
class RawInputMonitor : public QObject
{
    Q_OBJECT
public:
    enum class ModifierKey {
        leftControl,
        rightControl,
        leftAlt,
        rightAlt, // also AltGr
        leftSuper,
        rightSuper,
        leftShift,
        rightShift
    };
    Q_ENUM(ModifierKey)

    explicit RawInputMonitor(QObject* parent = nullptr);
    ~RawInputMonitor() override;
    RawInputMonitor(const RawInputMonitor&) = delete;
    RawInputMonitor& operator=(const RawInputMonitor&) = delete;

    [[nodiscard]] virtual bool isAvailable() const { return m_connection != nullptr; }
    // The modifiers held at this moment, as the server knows them (a round trip).
    [[nodiscard]] virtual Qt::KeyboardModifiers currentModifiers() const;
    // Whether Caps Lock is on at this moment (a round trip).
    [[nodiscard]] virtual bool isCapsLockOn() const;
    [[nodiscard]] bool isSuppressed() const { return m_suppressed; }

    // The stretches of screen edge whose pushes are reported (pointerPushedAtEdge), replacing
    // those watched before; none watches nothing. Each is a vertical line between two pixel
    // columns, x being the column on its right, from y1 to y2, in the coordinates of
    // QScreen::geometry(). Meant for the outer edges of the screens: the barrier that notices a
    // push there holds the pointer where the screen would stop it anyway.
    void watchEdges(const QList<QLine>& edges);
    [[nodiscard]] const QList<QLine>& watchedEdges() const { return m_edges; }
    // Whether this X server tells of pushes against an edge (XFixes 5 pointer barriers).
    [[nodiscard]] bool canWatchEdges() const { return m_barriersAvailable; }

public Q_SLOTS:
    // While true nothing is emitted: bound to the key poster's "injecting", so that the keys
    // Quorvelin posts never count as the user's. The injected events reach this program a little
    // after the injection ended; for a short while after, events of the server's test devices
    // (where injected events come from) are still dropped, the user's real ones are not.
    void setSuppressed(bool suppressed);

Q_SIGNALS:
    void modifierPressed(RawInputMonitor::ModifierKey key);
    void modifierReleased(RawInputMonitor::ModifierKey key);
    // Any key besides the eight modifiers above (Caps Lock included); autorepeat is not repeated.
    void keyPressed();
    // Any button but the scroll wheel, with the modifier keys held down when it was pressed.
    void buttonPressed(Qt::MouseButton button, Qt::KeyboardModifiers modifiers);
    // The pointer pushed against a watched edge, where it stands, in the coordinates of
    // QScreen::geometry(); repeated while the push goes on.
    void pointerPushedAtEdge(QPoint globalPosition);

private:
    class EventFilter;
    friend class EventFilter;

    bool handle(const void* event);
    bool drops(std::uint16_t sourceDevice) const;
    void refreshKeyboard();
    [[nodiscard]] std::uint16_t pointerState() const;
    [[nodiscard]] Qt::KeyboardModifiers modifiersOf(std::uint16_t state) const;
    [[nodiscard]] Qt::KeyboardModifiers heldModifiers() const;
    bool selectEvents(bool barrierEvents);
    void removeBarriers();

    xcb_connection_t* m_connection = nullptr;
    std::uint32_t m_root = 0;
    std::uint8_t m_inputOpcode = 0;
    std::unique_ptr<EventFilter> m_filter;

    // From the keyboard and pointer maps, read again now and then.
    QElapsedTimer m_keyboardAge;
    QHash<std::uint8_t, ModifierKey> m_modifierKeys;
    std::uint16_t m_altMask = 0x08;
    std::uint16_t m_superMask = 0x40;
    QList<std::uint8_t> m_buttonMap;
    QSet<std::uint16_t> m_testDevices;
    // Keys down now, by the raw events seen (suppressed ones included).
    QSet<std::uint8_t> m_keysDown;

    bool m_suppressed = false;
    QElapsedTimer m_sinceSuppressed;

    bool m_barriersAvailable = false;
    QList<QLine> m_edges;
    QList<std::uint32_t> m_barriers;
};
