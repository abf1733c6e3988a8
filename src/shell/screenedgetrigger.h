#pragma once

#include <QLine>
#include <QList>
#include <QObject>
#include <QPoint>
#include <QRect>
#include <QTimer>

#include <functional>

class QScreen;
#include <optional>

// Pushing the pointer against the left or right edge of the screen it is on (an outer edge: where
// another screen continues, the pointer passes on instead). After firing it rests for a second,
// however often the pointer moves along the edge.
class ScreenEdgeTrigger : public QObject
{
    Q_OBJECT
public:
    enum class Edge { left, right };
    static constexpr int edgeDistance = 3;
    static constexpr int restMs = 1000;

    explicit ScreenEdgeTrigger(QObject* parent = nullptr);

    // The edge of its own screen the position is at, if any; none off every screen.
    static std::optional<Edge> edgeAt(QPoint globalPosition, const QList<QRect>& screens);

    // The stretches of the screens' left and/or right sides where no other screen continues, as
    // vertical lines between pixel columns (x the column on the right of the line, rows y1 to y2
    // included): what the pointer can be pushed against.
    static QList<QLine> outerEdges(const QList<QRect>& screens, bool left, bool right);
    [[nodiscard]] QList<QLine> outerEdges(bool left, bool right) const { return outerEdges(m_screens(), left, right); }

    // The screens' geometries (default: every screen of the application, followed as screens
    // come, go and change).
    void setScreens(std::function<QList<QRect>()> screens);

    [[nodiscard]] bool isArmed() const { return !m_rest.isActive(); }

    // Fires (once, then rests) when the position is at an enabled edge.
    void pointerMoved(QPoint globalPosition, bool leftEnabled, bool rightEnabled);

Q_SIGNALS:
    void fired(ScreenEdgeTrigger::Edge edge);
    // The screens changed: their outer edges may have moved.
    void screensChanged();

private:
    void followScreen(QScreen* screen);

    std::function<QList<QRect>()> m_screens;
    QTimer m_rest;
};
