#include "shell/screenedgetrigger.h"

#include <QGuiApplication>
#include <QScreen>

#include <algorithm>

ScreenEdgeTrigger::ScreenEdgeTrigger(QObject* parent) : QObject(parent)
{
    m_rest.setSingleShot(true);
    m_rest.setInterval(restMs);
    m_screens = [] {
        QList<QRect> geometries;
        for (const QScreen* screen : QGuiApplication::screens())
            geometries.append(screen->geometry());
        return geometries;
    };
}

std::optional<ScreenEdgeTrigger::Edge> ScreenEdgeTrigger::edgeAt(QPoint globalPosition, const QList<QRect>& screens)
{
    // An edge another screen continues is no edge to push against: the pointer passes on.
    const auto onAnyScreen = [&screens](QPoint point) {
        return std::any_of(screens.cbegin(), screens.cend(), [point](const QRect& r) { return r.contains(point); });
    };
    for (const QRect& screen : screens) {
        if (!screen.contains(globalPosition))
            continue;
        if (globalPosition.x() - screen.x() <= edgeDistance && !onAnyScreen(QPoint(screen.x() - 1, globalPosition.y())))
            return Edge::left;
        if (screen.x() + screen.width() - globalPosition.x() <= edgeDistance &&
            !onAnyScreen(QPoint(screen.x() + screen.width(), globalPosition.y())))
            return Edge::right;
        return std::nullopt;
    }
    return std::nullopt;
}

void ScreenEdgeTrigger::pointerMoved(QPoint globalPosition, bool leftEnabled, bool rightEnabled)
{
    if (!leftEnabled && !rightEnabled)
        return;
    const std::optional<Edge> edge = edgeAt(globalPosition, m_screens());
    if (!edge || (*edge == Edge::left && !leftEnabled) || (*edge == Edge::right && !rightEnabled) || !isArmed())
        return;
    m_rest.start();
    Q_EMIT fired(*edge);
}
