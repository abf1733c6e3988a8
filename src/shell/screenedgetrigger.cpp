/*
 * Detects the pointer pushed against an outer left or right screen edge and emits fired once, then
 * rests for restMs on a single-shot timer that isArmed reads. Screen geometries come from a
 * replaceable function; the default reads the application's screens afresh on each call. Screen
 * additions, removals and geometry changes are passed on as screensChanged. edgeAt and outerEdges
 * are static functions of a rectangle list, so pointerMoved and the const outerEdges overload pass
 * in the geometries current at the call.
 */
#include "shell/screenedgetrigger.h"

#include <QGuiApplication>
#include <QScreen>

#include <algorithm>

ScreenEdgeTrigger::ScreenEdgeTrigger(QObject* parent) : QObject(parent)
{
    // Single-shot, so the rest ends by itself restMs after the last firing and isArmed turns true
    // again with no further call.
    m_rest.setSingleShot(true);
    m_rest.setInterval(restMs);
    // The default reads the screens on every call, so there is no cached list to invalidate when
    // screens change.
    m_screens = [] {
        QList<QRect> geometries;
        for (const QScreen* screen : QGuiApplication::screens())
            geometries.append(screen->geometry());
        return geometries;
    };
    // Without an application object only the default function is set and no screen signals are
    // followed.
    if (qGuiApp) {
        for (QScreen* screen : QGuiApplication::screens())
            followScreen(screen);
        // A new screen is followed for later geometry changes and also announced at once, since
        // its arrival alone can move outer edges.
        connect(qGuiApp, &QGuiApplication::screenAdded, this, [this](QScreen* screen) {
            followScreen(screen);
            Q_EMIT screensChanged();
        });
        // A removed screen is only announced, so listeners re-read outerEdges.
        connect(qGuiApp, &QGuiApplication::screenRemoved, this, &ScreenEdgeTrigger::screensChanged);
    }
}

void ScreenEdgeTrigger::followScreen(QScreen* screen)
{
    connect(screen, &QScreen::geometryChanged, this, &ScreenEdgeTrigger::screensChanged);
}

void ScreenEdgeTrigger::setScreens(std::function<QList<QRect>()> screens)
{
    // The connections made to real screens stay in place, so screensChanged still fires on desktop
    // changes after a custom function is set.
    m_screens = std::move(screens);
    Q_EMIT screensChanged();
}

QList<QLine> ScreenEdgeTrigger::outerEdges(const QList<QRect>& screens, bool left, bool right)
{
    QList<QLine> edges;
    // The rows of `screen`'s side at column `x` outside it that no other screen covers.
    const auto addOuterStretches = [&screens, &edges](const QRect& screen, int outside, int lineX) {
        QList<std::pair<int, int>> covered;
        for (const QRect& other : screens) {
            // Collects the rows where another screen holds the column just outside, clipped to
            // this screen's rows. For example, with this screen on rows 0..1079 and a neighbour
            // covering rows 200..599 at that column, two lines result: rows 0..199 and 600..1079.
            if (other.left() <= outside && outside <= other.right() && other.bottom() >= screen.top() &&
                other.top() <= screen.bottom())
                covered.append({std::max(other.top(), screen.top()), std::min(other.bottom(), screen.bottom())});
        }
        // Sorting by top lets one pass find the gaps between covered intervals.
        std::sort(covered.begin(), covered.end());
        int from = screen.top();
        for (const auto& [top, bottom] : std::as_const(covered)) {
            if (top > from)
                edges.append(QLine(lineX, from, lineX, top - 1));
            // Taking the maximum keeps a nested interval from moving the cursor back: after
            // (100,500), a following (200,300) leaves from at 501.
            from = std::max(from, bottom + 1);
        }
        if (from <= screen.bottom())
            edges.append(QLine(lineX, from, lineX, screen.bottom()));
    };
    for (const QRect& screen : screens) {
        // The left side looks at column left-1 and draws its line at column left, while the right
        // side looks at and draws at right+1, matching the header's rule that x is the column to
        // the right of the line.
        if (left)
            addOuterStretches(screen, screen.left() - 1, screen.left());
        if (right)
            addOuterStretches(screen, screen.right() + 1, screen.right() + 1);
    }
    return edges;
}

std::optional<ScreenEdgeTrigger::Edge> ScreenEdgeTrigger::edgeAt(QPoint globalPosition, const QList<QRect>& screens)
{
    // An edge another screen continues is no edge to push against: the pointer passes on.
    const auto onAnyScreen = [&screens](QPoint point) {
        return std::any_of(screens.cbegin(), screens.cend(), [point](const QRect& r) { return r.contains(point); });
    };
    // The first screen in the list that contains the position decides; any later overlapping
    // screen is not consulted.
    for (const QRect& screen : screens) {
        if (!screen.contains(globalPosition))
            continue;
        // For a screen at x 0 and 1920 wide, the left test holds for x 0..3; the right test needs
        // 1920 - x <= 3, which within the screen means x 1917..1919.
        if (globalPosition.x() - screen.x() <= edgeDistance && !onAnyScreen(QPoint(screen.x() - 1, globalPosition.y())))
            return Edge::left;
        if (screen.x() + screen.width() - globalPosition.x() <= edgeDistance &&
            !onAnyScreen(QPoint(screen.x() + screen.width(), globalPosition.y())))
            return Edge::right;
        return std::nullopt;
    }
    // The position lies on no screen.
    return std::nullopt;
}

void ScreenEdgeTrigger::pointerMoved(QPoint globalPosition, bool leftEnabled, bool rightEnabled)
{
    // Returns early when both edges are disabled, before the screens function is called.
    if (!leftEnabled && !rightEnabled)
        return;
    const std::optional<Edge> edge = edgeAt(globalPosition, m_screens());
    // isArmed is tested last; while resting, movements neither fire nor restart the timer, so the
    // rest is counted from the firing and not from the latest movement.
    if (!edge || (*edge == Edge::left && !leftEnabled) || (*edge == Edge::right && !rightEnabled) || !isArmed())
        return;
    // The rest starts before the signal, so a handler that checks isArmed or moves the pointer
    // again already sees the trigger resting.
    m_rest.start();
    Q_EMIT fired(*edge);
}
