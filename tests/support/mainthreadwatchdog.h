#pragma once

#include <QElapsedTimer>
#include <QTimer>

// Measures the longest time the main thread did not turn, while it lives.
class MainThreadWatchdog
{
public:
    MainThreadWatchdog()
    {
        m_ticker.setInterval(10);
        QObject::connect(&m_ticker, &QTimer::timeout, &m_ticker,
                         [this] { m_longestGap = qMax(m_longestGap, m_sinceTick.restart()); });
        m_sinceTick.start();
        m_ticker.start();
    }
    [[nodiscard]] qint64 longestGapMs() const { return qMax(m_longestGap, m_sinceTick.elapsed()); }

private:
    QTimer m_ticker;
    QElapsedTimer m_sinceTick;
    qint64 m_longestGap = 0;
};
