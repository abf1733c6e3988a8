#pragma once

#include "support/mainthreadwatchdog.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QThread>

#include <functional>

// Times every event the main thread handles, outermost only: the sum is the main thread's busy
// time, the largest one its longest stall. Both in the thread's CPU time (the machine may be
// shared, and time spent waiting for a core is not the program's work) and on the wall clock.
class TimedApplication : public QApplication
{
public:
    using QApplication::QApplication;

    bool notify(QObject* receiver, QEvent* event) override
    {
        // Other threads go through here too: only the main thread is measured.
        if (QThread::currentThread() != thread())
            return QApplication::notify(receiver, event);
        if (m_depth++ > 0) {
            const bool handled = QApplication::notify(receiver, event);
            --m_depth;
            return handled;
        }
        QElapsedTimer wall;
        wall.start();
        const qint64 cpuBefore = threadCpuNs();
        const int rendersBefore = renders ? renders() : 0;
        const QEvent::Type type = event->type();
        const char* className = receiver->metaObject()->className();
        const bool handled = QApplication::notify(receiver, event);
        const qint64 cpu = threadCpuNs() - cpuBefore;
        const qint64 wallNs = wall.nsecsElapsed();
        --m_depth;
        busyNs += cpu;
        if (measuring && type == QEvent::UpdateRequest) {
            paintNs += cpu;
            ++paints;
        }
        const bool render = renders && renders() != rendersBefore;
        if (measuring && cpu > longestNs) {
            longestNs = cpu;
            longestWhat = QString::fromLatin1(className) + QStringLiteral(" event ") + QString::number(int(type)) +
                          (render ? QStringLiteral(", a render") : QString());
        }
        if (measuring)
            longestWallNs = std::max(longestWallNs, wallNs);
        if (render) {
            renderNs += cpu;
            longestRenderNs = std::max(longestRenderNs, cpu);
        }
        return handled;
    }

    // Forgets what was measured so far.
    void resetMeasures()
    {
        busyNs = longestNs = longestWallNs = paintNs = renderNs = longestRenderNs = 0;
        paints = 0;
        longestWhat.clear();
    }

    std::function<int()> renders;
    bool measuring = false;
    qint64 busyNs = 0;
    qint64 longestNs = 0;
    qint64 longestWallNs = 0;
    QString longestWhat;
    qint64 paintNs = 0;
    int paints = 0;
    qint64 renderNs = 0;
    qint64 longestRenderNs = 0;

private:
    int m_depth = 0;
};
