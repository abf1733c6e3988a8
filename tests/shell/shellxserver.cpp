#include "shellxserver.h"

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
    for (pid_t* pid : {&windowManagerPid, &serverPid}) {
        if (*pid > 0) {
            kill(*pid, SIGTERM);
            waitpid(*pid, nullptr, 0);
            *pid = -1;
        }
    }
}

pid_t spawn(const std::vector<std::string>& arguments, int keepFd = -1)
{
    const pid_t pid = fork();
    if (pid != 0)
        return pid;
    prctl(PR_SET_PDEATHSIG, SIGTERM); // never outlives a crashed test
    std::vector<char*> argv;
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    if (keepFd < 0) {
        std::freopen("/dev/null", "w", stdout);
        std::freopen("/dev/null", "w", stderr);
    }
    execvp(argv[0], argv.data());
    _exit(127);
}

} // namespace

bool ShellXServer::windowManagerInstalled()
{
    return !QStandardPaths::findExecutable(QStringLiteral("openbox")).isEmpty();
}

ShellXServer::ShellXServer(const QStringList& screens)
{
    int fds[2];
    if (pipe(fds) != 0)
        return;
    std::vector<std::string> arguments{"Xvfb", "-displayfd", std::to_string(fds[1]), "-nolisten", "tcp"};
    for (qsizetype i = 0; i < screens.size(); ++i) {
        arguments.push_back("-screen");
        arguments.push_back(std::to_string(i));
        arguments.push_back(screens[i].toStdString());
    }
    const pid_t pid = spawn(arguments, fds[1]);
    close(fds[1]);
    if (pid < 0) {
        close(fds[0]);
        return;
    }
    std::string number;
    char c = 0;
    while (read(fds[0], &c, 1) == 1 && c != '\n')
        number += c;
    close(fds[0]);
    if (number.empty()) {
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
        std::fprintf(stderr, "Xvfb did not start\n");
        return;
    }
    m_server = serverPid = pid;
    std::atexit(stopAll);
    setenv("DISPLAY", (":" + number).c_str(), 1);
    if (windowManagerInstalled()) {
        m_windowManager = windowManagerPid = spawn({"openbox", "--sm-disable"});
        usleep(400 * 1000); // it takes the screen over before the first window maps
    }
}

ShellXServer::~ShellXServer() = default;
