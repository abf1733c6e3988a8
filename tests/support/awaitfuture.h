#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFuture>

// The result of a future, the event loop running meanwhile; a future that does not finish in time
// ends the test run (it would otherwise hang).
template <typename T> T awaitFuture(QFuture<T> future, int timeoutMs = 90000)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!future.isFinished() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    if (!future.isFinished())
        qFatal("a future did not finish in time");
    return future.result();
}
