#pragma once

#include <QFuture>
#include <QFutureWatcher>
#include <QObject>

#include <utility>

// Calls `done` with the future's result on `context`'s thread once the future has finished
// (not when it was cancelled). The watcher is connected before it is given the future, so a
// future that finishes meanwhile is never missed; it goes with `context`.
template <typename T, typename Done> void whenReady(QObject* context, const QFuture<T>& future, Done done)
{
    auto* watcher = new QFutureWatcher<T>(context);
    QObject::connect(watcher, &QFutureWatcherBase::finished, context, [watcher, done = std::move(done)] {
        watcher->deleteLater();
        if (!watcher->isCanceled() && watcher->future().resultCount() > 0)
            done(watcher->result());
    });
    watcher->setFuture(future);
}
