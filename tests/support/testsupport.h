#pragma once

#include "support/mainthreadwatchdog.h"

#include <QElapsedTimer>
#include <QString>
#include <QTemporaryDir>
#include <QTimer>

#include <memory>
#include <string>
#include <sys/types.h>
#include <vector>

// How long a test waits for another program, the X server or the desktop to do what it asked: a
// bound on a hang only, never a measure of speed. A busy machine may take any time short of it.
inline constexpr int hangMs = 60000;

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
