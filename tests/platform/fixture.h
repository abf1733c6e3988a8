#pragma once

#include "capturelayer.h"
#include "support/mainthreadwatchdog.h"

#include <QByteArray>
#include <QDBusMessage>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdint>
#include <memory>
#include <optional>
#include <sys/types.h>

struct xcb_connection_t;

// The fixture editor (a separate process with one text field) and the X tools the tests drive it
// with. Another editor program that speaks the same lines (ready, key, text) can stand in for it. Everything waits with
// the event loop running: the clipboard this process owns must keep being served to the other programs while a test
// waits for them.
class FixtureEditor
{
public:
    struct Options
    {
        QString text;
        bool accessible = true;
        QStringList arguments;
        QStringList environment; // VAR=value
    };
    // `program`: another editor's command and its first arguments, given --text T after them (the
    // Qt fixture editor when empty).
    explicit FixtureEditor(const Options& options, const QStringList& program = {});
    ~FixtureEditor();
    FixtureEditor(const FixtureEditor&) = delete;
    FixtureEditor& operator=(const FixtureEditor&) = delete;

    [[nodiscard]] bool isReady() const { return !m_windowId.isEmpty(); }
    [[nodiscard]] QString windowId() const { return m_windowId; }
    [[nodiscard]] qint64 processId() const { return m_process->processId(); }
    // The lines the editor printed so far (after "ready").
    [[nodiscard]] QStringList lines();
    void clearLines() { m_lines.clear(); }
    bool waitForLine(const QString& line, int timeoutMs = 5000);
    // Its "key ..." lines only.
    [[nodiscard]] QStringList keys();

    // Selects the whole field with the pointer, as a user would (sets the PRIMARY selection), and
    // waits for the editor to offer it.
    bool selectAllWithPointer();
    // Selects the whole field with Ctrl+A (leaves PRIMARY alone in most toolkits).
    bool selectAllWithKeys();

private:
    void readLines();

    std::unique_ptr<QProcess> m_process;
    QString m_text; // as it started
    QString m_windowId;
    QStringList m_lines;
    QByteArray m_buffer;
};

// The command of the GTK 3 program with one text view (gtktextview.py), for FixtureEditor.
QStringList gtkTextViewProgram();

// The program that pastes through the paste transaction until it is killed (pastingprogram.cpp).
QString pastingProgram();

// Another program that owns the clipboard, offering a PNG picture (image/png), a text (UTF8_STRING
// and text/plain;charset=utf-8), rich text (text/html) and a private binary type, as a picture
// editor or a browser does (see clipboardowner.cpp). Killed when the object goes.
class ClipboardOwner
{
public:
    // A small picture of its own when png is empty.
    explicit ClipboardOwner(const QByteArray& text, QByteArray png = {});
    ~ClipboardOwner();
    ClipboardOwner(const ClipboardOwner&) = delete;
    ClipboardOwner& operator=(const ClipboardOwner&) = delete;

    [[nodiscard]] bool isReady() const { return m_ready; }
    // Whether the clipboard, whoever owns it now, offers exactly the targets this program offered,
    // each with its bytes. Says what differs in the test's log.
    [[nodiscard]] bool contentIsBack() const;
    // Ends the program: what it offered lives on only where another program kept it.
    void quit();

private:
    QTemporaryDir m_dir;
    QProcess m_process;
    QByteArray m_png;
    QByteArray m_text;
    bool m_ready = false;
};

// CopyQ, the clipboard manager, with a history of its own in `configHome` (a folder of the test's
// home), driven by its command line as a person's scripts drive it. Ended when the object goes.
class CopyQ
{
public:
    explicit CopyQ(const QString& configHome);
    ~CopyQ();
    CopyQ(const CopyQ&) = delete;
    CopyQ& operator=(const CopyQ&) = delete;

    [[nodiscard]] bool isReady() const { return m_ready; }
    // The texts of its history, newest first.
    [[nodiscard]] QStringList history() const;

private:
    [[nodiscard]] std::optional<QByteArray> run(const QStringList& arguments) const;

    QProcessEnvironment m_environment;
    QProcess m_server;
    bool m_ready = false;
};

// xterm running an interactive bash at a prompt, "alpha beta" printed on its first line. A trap of
// the shell notes every SIGINT, the signal a copy key turned into ^C would send; Ctrl+X Ctrl+L
// writes the prompt's line as it stands to a file, which promptLine() reads.
class Xterm
{
public:
    // Its files go into `directory`, which must outlive it.
    explicit Xterm(const QString& directory);
    ~Xterm();
    Xterm(const Xterm&) = delete;
    Xterm& operator=(const Xterm&) = delete;

    [[nodiscard]] bool isReady() const;
    [[nodiscard]] QString windowId() const { return m_windowId; }
    [[nodiscard]] int interrupts() const;
    bool focus();
    // Double-clicks the word in the given character cell, as a user selects a word.
    bool selectWordAt(int column, int row);
    // What is typed at the prompt; none when the shell did not tell in time.
    std::optional<QString> promptLine();

private:
    std::unique_ptr<QProcess> m_process;
    QString m_trapFile;
    QString m_readyFile;
    QString m_lineFile;
    QString m_windowId;
};

// A program of the test's own that owns a selection and never answers for it, as a frozen program
// does (see frozenowner.cpp for its modes). Killed when the object goes.
class FrozenOwner
{
public:
    explicit FrozenOwner(const QString& mode);
    ~FrozenOwner();
    FrozenOwner(const FrozenOwner&) = delete;
    FrozenOwner& operator=(const FrozenOwner&) = delete;

    [[nodiscard]] bool isReady() const { return !m_windowId.isEmpty(); }
    [[nodiscard]] QString windowId() const { return m_windowId; }
    // Gives its window the keyboard focus.
    bool focus();
    // Waits for its "took ..." line: it owns the selection from then on.
    bool waitUntilItTook(int timeoutMs = 5000);

private:
    std::unique_ptr<QProcess> m_process;
    QString m_windowId;
    QByteArray m_output;
};

// A real desktop program (mousepad, say) showing a file of the given text, with the keyboard
// focus. Terminated when the object goes.
class DesktopProgram
{
public:
    // The text is written to a file in the temporary folder, whose path ends the arguments.
    DesktopProgram(const QString& program, const QStringList& arguments, const QString& text,
                   const QStringList& environment = {});
    ~DesktopProgram();
    DesktopProgram(const DesktopProgram&) = delete;
    DesktopProgram& operator=(const DesktopProgram&) = delete;

    // mousepad on its own (not handing the file to a mousepad of another test), its settings in memory.
    static std::unique_ptr<DesktopProgram> mousepad(const QString& text);

    [[nodiscard]] bool isReady() const { return !m_windowId.isEmpty(); }
    [[nodiscard]] QString windowId() const { return m_windowId; }
    [[nodiscard]] qint64 processId() const { return m_process->processId(); }
    // Gives its window the keyboard focus.
    bool focus();

private:
    std::unique_ptr<QProcess> m_process;
    QString m_file;
    QString m_windowId;
};

// Another X client, as another program holding a key combination would be. Its grabs go when
// the object goes.
class OtherKeyClient
{
public:
    OtherKeyClient();
    ~OtherKeyClient();
    OtherKeyClient(const OtherKeyClient&) = delete;
    OtherKeyClient& operator=(const OtherKeyClient&) = delete;

    // Grabs the key of the X symbol with each of the modifier states (X modifier masks); false
    // when any grab was refused.
    bool grab(std::uint32_t keysym, const QList<std::uint16_t>& states);
    void ungrabAll();

private:
    xcb_connection_t* m_connection = nullptr;
    std::uint32_t m_root = 0;
};

// Another X client that copies while it holds the X server: the requests other clients send
// meanwhile are done only after the copy, and they hear of the copy first. Its copy stays on the
// clipboard until another program takes it or the object goes (its hold goes with it too).
class HoldingCopier
{
public:
    HoldingCopier();
    ~HoldingCopier();
    HoldingCopier(const HoldingCopier&) = delete;
    HoldingCopier& operator=(const HoldingCopier&) = delete;

    // Holds the server; true once the hold is in force.
    bool hold();
    // Takes the clipboard, then lets go of the server; true when it took it.
    bool copyAndLetGo();
    [[nodiscard]] bool ownsClipboard() const;

private:
    xcb_connection_t* m_connection = nullptr;
    std::uint32_t m_window = 0;
    std::uint32_t m_clipboard = 0;
};

// The session's accessibility bus, as its launcher gives it.
QString accessibilityBusAddress();
// The answer of the accessibility registry (org.a11y.atspi.Registry) to a call without arguments.
QDBusMessage callAccessibilityRegistry(const QString& path, const QString& interface, const QString& method);
// Whether the process has joined the accessibility bus: the registry lists it among its applications.
bool joinedAccessibilityBus(qint64 processId);

// A client of the accessibility bus that never answers: the fixture editor, stopped once it has
// joined the bus. It goes on again when the object goes.
class FrozenClient
{
public:
    FrozenClient();
    ~FrozenClient();
    FrozenClient(const FrozenClient&) = delete;
    FrozenClient& operator=(const FrozenClient&) = delete;

    [[nodiscard]] bool isStopped() const { return m_stopped; }

private:
    FixtureEditor m_editor;
    bool m_stopped = false;
};

struct ToolResult
{
    int exitCode = -1;
    QByteArray output;
};
// Runs a program to its end (at most timeoutMs) while events keep being processed.
ToolResult runTool(const QString& program, const QStringList& arguments, const QByteArray& input = {},
                   int timeoutMs = 10000);
// Processes events for a while.
void spin(int ms);

// Clipboard helpers over xclip, as another program sees the clipboard.
bool xclipPut(const QByteArray& data, const QString& target, const QString& selection = QStringLiteral("clipboard"));
ToolResult xclipGet(const QString& target, const QString& selection = QStringLiteral("clipboard"));
QStringList xclipTargets(const QString& selection = QStringLiteral("clipboard"));

// An X server of the test's own (Xvfb), which DISPLAY points at while the object lives. The keyboard,
// pointer, focus and selections of an X server are shared by all its clients: tests that hold keys
// down, drag the pointer and own the clipboard must not meet those of other tests running at the
// same time. Start it before the application object connects to the display; it stops when the
// process exits, after the last static object that may still use it.
class PrivateXServer
{
public:
    PrivateXServer();
    ~PrivateXServer();
    PrivateXServer(const PrivateXServer&) = delete;
    PrivateXServer& operator=(const PrivateXServer&) = delete;

    [[nodiscard]] bool isRunning() const { return m_pid > 0; }

private:
    pid_t m_pid = -1;
};

// QTEST_MAIN on a private X server, with the capture layer made over the test's home.
#define QUORVELIN_PRIVATE_X_TEST_MAIN(TestObject)                                                                      \
    int main(int argc, char* argv[])                                                                                   \
    {                                                                                                                  \
        PrivateXServer server;                                                                                         \
        if (!server.isRunning())                                                                                       \
            return 1;                                                                                                  \
        QGuiApplication app(argc, argv);                                                                               \
        TestObject test;                                                                                               \
        CaptureLayer layer;                                                                                            \
        QTEST_SET_MAIN_SOURCE_PATH                                                                                     \
        return QTest::qExec(&test, argc, argv);                                                                        \
    }
