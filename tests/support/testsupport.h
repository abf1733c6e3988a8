#pragma once

#include <QElapsedTimer>
#include <QString>
#include <QTemporaryDir>
#include <QTimer>

#include <memory>
#include <string>
#include <sys/types.h>
#include <vector>

// A throwaway home for one test: the XDG data, config and cache folders point into a fresh
// temporary directory for as long as the object lives, so nothing of another test is seen.
class TemporaryHome
{
public:
    TemporaryHome();
    ~TemporaryHome();
    TemporaryHome(const TemporaryHome&) = delete;
    TemporaryHome& operator=(const TemporaryHome&) = delete;

    [[nodiscard]] QString path() const { return m_dir.path(); }
    [[nodiscard]] QString dataHome() const;
    [[nodiscard]] QString configHome() const;
    [[nodiscard]] QString cacheHome() const;

private:
    QTemporaryDir m_dir;
    QByteArray m_saved[3];
};

// Where the built executables are (the build tree's root).
QString buildDirectory();

// Starts an Xvfb of the test's own with `screenArguments` (say {"-screen", "0", "1280x800x24"}),
// which ends with the test process even when it crashes, and waits until it accepts
// connections. Gives its process id and display number ("7"), or -1 when it did not start.
pid_t startXvfb(const std::vector<std::string>& screenArguments, std::string& displayNumber);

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
