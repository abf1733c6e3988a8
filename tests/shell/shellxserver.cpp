/*
 * Starts the test's Xvfb server and, when openbox is installed, a window manager on it, then
 * points DISPLAY at the server. Both process ids are kept at file scope so an atexit handler can
 * stop them when the test process exits.
 */
#include "shellxserver.h"

#include "support/testsupport.h"

#include <QStandardPaths>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

pid_t serverPid = -1;
pid_t windowManagerPid = -1;

void stopAll()
{
    // Stops the window manager before the server it runs on; each is waited for and reset, so a
    // second call does nothing.
    for (pid_t* pid : {&windowManagerPid, &serverPid}) {
        if (*pid > 0) {
            kill(*pid, SIGTERM);
            waitpid(*pid, nullptr, 0);
            *pid = -1;
        }
    }
}

pid_t spawn(const std::vector<std::string>& arguments)
{
    // The parent, or a failed fork with -1, returns here; only the child goes on to exec.
    const pid_t pid = fork();
    if (pid != 0)
        return pid;
    prctl(PR_SET_PDEATHSIG, SIGTERM); // never outlives a crashed test
    std::vector<char*> argv;
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    // The child's output is discarded so it stays out of the test log.
    std::freopen("/dev/null", "w", stdout);
    std::freopen("/dev/null", "w", stderr);
    execvp(argv[0], argv.data());
    // Reached only when exec fails; _exit keeps the child from running inherited atexit handlers
    // such as stopAll.
    _exit(127);
}

} // namespace

bool ShellXServer::windowManagerInstalled()
{
    return !QStandardPaths::findExecutable(QStringLiteral("openbox")).isEmpty();
}

ShellXServer::ShellXServer(const QStringList& screens)
{
    std::vector<std::string> screenArguments;
    for (qsizetype i = 0; i < screens.size(); ++i) {
        screenArguments.push_back("-screen");
        screenArguments.push_back(std::to_string(i));
        screenArguments.push_back(screens[i].toStdString());
    }
    std::string number;
    // Fills number with the display number the server took, used for DISPLAY below.
    const pid_t pid = startXvfb(screenArguments, number);
    if (pid < 0)
        return;
    m_server = serverPid = pid;
    std::atexit(stopAll);
    setenv("DISPLAY", (":" + number).c_str(), 1);
    if (windowManagerInstalled()) {
        m_windowManager = windowManagerPid = spawn({"openbox", "--sm-disable"});
        // The window manager is started after stopAll is registered, so it is stopped on exit too.
        usleep(400 * 1000); // it takes the screen over before the first window maps
    }
}

ShellXServer::~ShellXServer() = default;
