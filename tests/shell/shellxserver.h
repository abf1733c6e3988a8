#pragma once

#include <QByteArray>
#include <QStringList>

#include <sys/types.h>

// An X server of the test's own (Xvfb, with the screens asked for) with a window manager on it
// when one is installed, which DISPLAY points at while the process runs. The keyboard, pointer,
// focus and selections are the test's alone. Start it before the application object.
class ShellXServer
{
public:
    // Each entry is one "-screen" geometry ("1280x800x24"), one X screen each.
    explicit ShellXServer(const QStringList& screens = {QStringLiteral("1280x800x24")});
    ~ShellXServer();
    ShellXServer(const ShellXServer&) = delete;
    ShellXServer& operator=(const ShellXServer&) = delete;

    [[nodiscard]] bool isRunning() const { return m_server > 0; }
    [[nodiscard]] bool hasWindowManager() const { return m_windowManager > 0; }

    static bool windowManagerInstalled();

private:
    pid_t m_server = -1;
    pid_t m_windowManager = -1;
};

// The main() of a test that drives the program on an X server of its own (the test includes
// QApplication and QTest); the arguments after the test's class are the X server's.
#define QUORVELIN_SHELL_TEST_MAIN(TestObject, ...)                                                                     \
    int main(int argc, char* argv[])                                                                                   \
    {                                                                                                                  \
        ShellXServer server{__VA_ARGS__};                                                                              \
        if (!server.isRunning())                                                                                       \
            return 1;                                                                                                  \
        QApplication application(argc, argv);                                                                          \
        QApplication::setQuitOnLastWindowClosed(false);                                                                \
        TestObject test;                                                                                               \
        QTEST_SET_MAIN_SOURCE_PATH                                                                                     \
        return QTest::qExec(&test, argc, argv);                                                                        \
    }
