#pragma once

#include <QElapsedTimer>
#include <QLine>
#include <QList>
#include <QObject>
#include <QPoint>

#include <functional>
#include <optional>
#include <set>

// What the user does with keyboard and pointer anywhere on the desktop, as the triggers see it.
// The raw input monitor of the desktop feeds it; events Quorvelin injects never reach it. It
// remembers which modifier keys are physically held, from the presses and releases it saw.
class GlobalInput : public QObject
{
    Q_OBJECT
public:
    enum class Modifier { leftControl, rightControl, leftAlt, rightAlt, leftSuper, rightSuper, leftShift, rightShift };
    Q_ENUM(Modifier)

    explicit GlobalInput(QObject* parent = nullptr);

    // Milliseconds on a monotonic clock, the time base of the signals.
    [[nodiscard]] qint64 now() const { return m_clock.elapsed(); }

    [[nodiscard]] const std::set<Modifier>& heldModifiers() const { return m_held; }
    // Forgets held keys the X server says are up (all but `keep`), where it can be asked.
    void reconcile(std::optional<Modifier> keep = std::nullopt);
    [[nodiscard]] bool anyModifierHeld() const { return !m_held.empty(); }

    // The modifiers the X server reports as down now (Ctrl, Shift, Alt, Meta), from the
    // desktop layer; the held set as a fallback.
    [[nodiscard]] Qt::KeyboardModifiers currentModifiers() const;
    void setModifierQuery(std::function<Qt::KeyboardModifiers()> query) { m_query = std::move(query); }

    // Where the pointer is watched: the stretches of screen edge (vertical lines between pixel
    // columns, x the column on the right, rows y1 to y2 included) whose pushes reach
    // pointerMoved(). Nothing else of the pointer's motion is reported; no edge, no motion.
    void setPointerWatch(const QList<QLine>& edges);
    [[nodiscard]] const QList<QLine>& pointerWatch() const { return m_pointerWatch; }

    // Whether the Ctrl+Shift click of the left button is to be taken from the programs under the
    // pointer (its trigger is on). Where the desktop layer takes it, such a click comes as
    // chordClicked() alone; buttonPressed() still tells of it, but it reached nobody else.
    void setClickChordWanted(bool wanted);
    [[nodiscard]] bool isClickChordWanted() const { return m_clickChordWanted; }
    [[nodiscard]] bool isClickChordTaken() const { return m_clickChordTaken; }

public Q_SLOTS:
    void feedModifierPressed(GlobalInput::Modifier modifier);
    void feedModifierReleased(GlobalInput::Modifier modifier);
    void feedKeyPressed();
    void feedButtonPressed(Qt::MouseButton button, Qt::KeyboardModifiers modifiers);
    void feedPointerMoved(QPoint globalPosition);
    void feedClickChordTaken(bool taken);
    void feedChordClicked();

Q_SIGNALS:
    // repeated: the key was already held (keyboard auto-repeat).
    void modifierPressed(GlobalInput::Modifier modifier, qint64 timeMs, bool repeated);
    void modifierReleased(GlobalInput::Modifier modifier, qint64 timeMs);
    void keyPressed(qint64 timeMs);
    void buttonPressed(Qt::MouseButton button, Qt::KeyboardModifiers modifiers, qint64 timeMs);
    void pointerMoved(QPoint globalPosition);
    void pointerWatchChanged(const QList<QLine>& edges);
    void clickChordWantedChanged(bool wanted);
    // A Ctrl+Shift click taken from the desktop was let go (the pointer is free again).
    void chordClicked(qint64 timeMs);

private:
    QElapsedTimer m_clock;
    std::set<Modifier> m_held;
    std::function<Qt::KeyboardModifiers()> m_query;
    QList<QLine> m_pointerWatch;
    bool m_clickChordWanted = false;
    bool m_clickChordTaken = false;
};
