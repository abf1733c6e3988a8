/*
 * Gives tests a private set of XDG data, config and cache folders inside a temporary directory,
 * pointing the environment at them for the object's lifetime and restoring it afterwards. Also
 * starts an Xvfb server that picks its own free display and reports the number back through a
 * pipe.
 */
#include "support/testsupport.h"

#include <QDir>

#include <csignal>
#include <cstdio>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {
// Same order as the folders array in the constructor, so index i pairs each variable with its
// folder and its saved value.
constexpr const char* variables[3] = {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"};
}

TemporaryHome::TemporaryHome()
{
    const QString folders[3] = {dataHome(), configHome(), cacheHome()};
    for (int i = 0; i < 3; ++i) {
        m_saved[i] = qgetenv(variables[i]);
        QDir().mkpath(folders[i]);
        qputenv(variables[i], folders[i].toLocal8Bit());
    }
}

TemporaryHome::~TemporaryHome()
{
    for (int i = 0; i < 3; ++i) {
        // A variable that was empty before is unset rather than set back to empty, so both cases
        // end unset.
        if (m_saved[i].isEmpty())
            qunsetenv(variables[i]);
        else
            qputenv(variables[i], m_saved[i]);
    }
}

QString TemporaryHome::dataHome() const
{
    return m_dir.filePath(QStringLiteral("data"));
}

QString TemporaryHome::configHome() const
{
    return m_dir.filePath(QStringLiteral("config"));
}

QString TemporaryHome::cacheHome() const
{
    return m_dir.filePath(QStringLiteral("cache"));
}

QString buildDirectory()
{
    return qEnvironmentVariable("QUORVELIN_BINARY_DIR");
}

pid_t startXvfb(const std::vector<std::string>& screenArguments, std::string& displayNumber)
{
    int fds[2];
    if (pipe(fds) != 0)
        return -1;
    // With -displayfd, Xvfb writes its chosen display number to fds[1].
    std::vector<std::string> arguments{"Xvfb", "-displayfd", std::to_string(fds[1]), "-nolisten", "tcp"};
    arguments.insert(arguments.end(), screenArguments.begin(), screenArguments.end());
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        prctl(PR_SET_PDEATHSIG, SIGTERM); // never outlives a crashed test
        std::vector<char*> argv;
        for (const std::string& argument : arguments)
            argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    // The parent drops its write end, so a child that dies before writing gives end-of-file here
    // instead of a hang.
    close(fds[1]);
    if (pid < 0) {
        close(fds[0]);
        return -1;
    }
    // Xvfb writes its display number and a line break once it accepts connections.
    std::string number;
    char c = 0;
    while (read(fds[0], &c, 1) == 1 && c != '\n')
        number += c;
    close(fds[0]);
    // An empty number means Xvfb exited or failed to exec, so the child is killed and reaped.
    if (number.empty()) {
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
        std::fprintf(stderr, "Xvfb did not start\n");
        return -1;
    }
    displayNumber = number;
    return pid;
}
