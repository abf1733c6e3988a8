#pragma once

#include <QProcess>
#include <QString>

class TrayWatcher;

// What /proc tells of a running process, all its threads together.
struct ProcessFigures
{
    qint64 rssKiB = 0;
    qint64 pssKiB = 0;
    qint64 anonymousKiB = 0; // heap, stacks and other memory of its own, whatever else runs
    int threads = 0;
    qint64 cpuNanoseconds = 0;  // time on a CPU, user and system
    qint64 contextSwitches = 0; // voluntary and forced
};
ProcessFigures processFigures(qint64 pid);

// A tray program started as the desktop starts it (in the current home and session), its output
// thrown away, ended with SIGTERM when the object goes.
class TrayProcess
{
public:
    // `environment`: variables set for this program and its second starts (QT_QPA_PLATFORM...).
    TrayProcess(TrayWatcher& watcher, const QString& program,
                const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment());
    ~TrayProcess();
    TrayProcess(const TrayProcess&) = delete;
    TrayProcess& operator=(const TrayProcess&) = delete;

    [[nodiscard]] qint64 pid() const { return m_process.processId(); }
    // Milliseconds from the start to the icon's registration; negative when it did not come.
    double waitForIcon(int timeoutMs = 30000);
    // Lets the event loop run until `milliseconds` after the start.
    void waitUntil(int milliseconds) const;
    // Closes the quick-command panel the program shows at its start, as a person would with its
    // shortcut (a second start with "--action quickCommand").
    bool closeLaunchPanel() const;

private:
    TrayWatcher& m_watcher;
    QString m_program;
    QProcessEnvironment m_environment;
    QProcess m_process;
    qint64 m_startedAt = 0;
};
