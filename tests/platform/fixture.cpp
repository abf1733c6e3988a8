/*
 * Drives X11 desktop programs from tests. Free helpers run the xclip and xdotool command-line
 * tools, and classes start, wait for and stop helper processes: an editor that reports lines on
 * stdout, a frozen selection owner, a clipboard owner, a CopyQ server, an xterm running bash, and
 * desktop programs such as mousepad. Raw xcb clients grab keys or the whole server. Most
 * constructors wait under a deadline for a "ready " line, a file or a window, and most destructors
 * terminate first and kill if the process outlives a grace period. Waits alternate event dispatch
 * with short blocking waits, so the main thread keeps serving events while tools run.
 */
#include "fixture.h"

#include "platform/x11keymap.h"
#include "support/testsupport.h"

#include <QBuffer>
#include <QColor>
#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QProcessEnvironment>
#include <QTemporaryFile>
#include <QTest>
#include <QThread>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <xcb/xcb.h>

// Waits ms milliseconds, dispatching events in slices of up to 5 ms with 1 ms sleeps between them,
// so the main thread never stalls for long; a zero ms deadline is already expired and returns at
// once.
void spin(int ms)
{
    QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
}

// Runs program to completion and returns its exit code and stdout, with stderr discarded. A
// default-constructed ToolResult comes back if it fails to start within 5 s or outlives timeoutMs.
ToolResult runTool(const QString& program, const QStringList& arguments, const QByteArray& input, int timeoutMs)
{
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start();
    // Started with events going on (the tests watch how long the main thread stands still, and on
    // a busy machine a program can take a while to start).
    const QDeadlineTimer startDeadline(5000);
    while (process.state() == QProcess::Starting && !startDeadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        process.waitForStarted(1);
    }
    // Still Starting here means the 5 s start deadline ran out.
    if (process.state() == QProcess::Starting || process.error() == QProcess::FailedToStart)
        return {};
    // A null array writes nothing and leaves stdin open, while an empty non-null array closes
    // stdin at once, so a tool that reads stdin sees end of file.
    if (!input.isNull()) {
        process.write(input);
        process.closeWriteChannel();
    }
    QDeadlineTimer deadline(timeoutMs);
    while (process.state() != QProcess::NotRunning && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        process.waitForFinished(1);
    }
    // Past the deadline the tool is killed and reported like one that never started.
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished(1000);
        return {};
    }
    ToolResult result;
    // A crash maps to -1, so callers that test exitCode == 0 treat it as a failure.
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.output = process.readAllStandardOutput();
    return result;
}

// Puts data on the selection under a single target type through xclip -i. Returns true only if the
// same bytes can be read back before one 5 s deadline, which covers both xclip's exit and the
// readback.
bool xclipPut(const QByteArray& data, const QString& target, const QString& selection)
{
    // xclip keeps serving the data from a background child until another program takes over.
    QProcess process;
    process.setProgram(QStringLiteral("xclip"));
    process.setArguments({QStringLiteral("-selection"), selection, QStringLiteral("-t"), target, QStringLiteral("-i")});
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start();
    if (!process.waitForStarted(5000))
        return false;
    process.write(data);
    process.closeWriteChannel();
    QDeadlineTimer deadline(5000);
    while (process.state() != QProcess::NotRunning && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        process.waitForFinished(1);
    }
    // The foreground xclip must exit 0 within the deadline.
    if (process.state() != QProcess::NotRunning || process.exitCode() != 0)
        return false;
    // xclip's foreground process may end before its background child owns the selection: wait
    // until the child answers with the data (a busy machine can hold it back for a long while).
    while (xclipGet(target, selection).output != data && !deadline.hasExpired())
        spin(10);
    // Let this process see the new owner before the test goes on.
    spin(50);
    // The result is checked after the 50 ms settle, so a readback that matched only in the last
    // moments still counts as failure.
    return !deadline.hasExpired();
}

// Reads the selection converted to target, using runTool's default timeout. The output is empty
// when xclip fails or times out.
ToolResult xclipGet(const QString& target, const QString& selection)
{
    return runTool(QStringLiteral("xclip"),
                   {QStringLiteral("-selection"), selection, QStringLiteral("-t"), target, QStringLiteral("-o")});
}

// Asks the owner for its TARGETS list, which xclip prints one atom name per line. Returns an empty
// list on any failure.
QStringList xclipTargets(const QString& selection)
{
    const ToolResult result = xclipGet(QStringLiteral("TARGETS"), selection);
    if (result.exitCode != 0)
        return {};
    return QString::fromUtf8(result.output).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// Starts the editor under the xcb platform. program holds the executable followed by its own
// arguments, and an empty list falls back to the built-in fixture editor. It then waits up to 60 s
// for its "ready <window id>" line. If the process fails to start or dies, the constructor returns
// with m_windowId empty.
FixtureEditor::FixtureEditor(const Options& options, const QStringList& program)
    : m_process(std::make_unique<QProcess>()), m_text(options.text)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    if (options.accessible) {
        environment.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
    } else {
        environment.remove(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"));
        // An accessibility bus it cannot reach keeps it off the session's, whatever the desktop's
        // accessibility switch says.
        environment.insert(QStringLiteral("AT_SPI_BUS_ADDRESS"), QStringLiteral("unix:path=/nonexistent"));
    }
    // Entries are "NAME=value" split at the first '=', so "A=b=c" sets A to "b=c".
    for (const QString& entry : options.environment) {
        const qsizetype equals = entry.indexOf(QLatin1Char('='));
        environment.insert(entry.left(equals), entry.mid(equals + 1));
    }
    m_process->setProcessEnvironment(environment);
    // The child's stderr passes through to the test's, while stdout stays captured for the line
    // protocol.
    m_process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // The arguments go in this order: the program's own, then options.arguments, then --text.
    QStringList arguments = program.mid(1) + options.arguments;
    // A null text leaves out --text, while an empty non-null text passes an empty argument.
    if (!options.text.isNull())
        arguments << QStringLiteral("--text") << options.text;
    m_process->start(program.isEmpty() ? QStringLiteral(QUORVELIN_FIXTURE_EDITOR) : program.first(), arguments);
    if (!m_process->waitForStarted(5000))
        return;
    // A cap only: a web engine takes a while to start on a busy machine.
    QDeadlineTimer deadline(60000);
    // The loop also stops early if the editor exits before announcing a window.
    while (m_windowId.isEmpty() && !deadline.hasExpired() && m_process->state() == QProcess::Running) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        m_process->waitForReadyRead(5);
        readLines();
    }
}

// Sends SIGTERM with a 3 s grace period, then kills.
FixtureEditor::~FixtureEditor()
{
    if (m_process->state() != QProcess::NotRunning) {
        m_process->terminate();
        if (!m_process->waitForFinished(3000)) {
            m_process->kill();
            m_process->waitForFinished(1000);
        }
    }
}

// Appends new stdout to m_buffer and consumes only complete lines, leaving a partial trailing line
// for the next call. The first "ready " line sets the window id and is not stored. For example,
// "ready 42\nkey a" sets the id to "42" and keeps "key a" buffered.
void FixtureEditor::readLines()
{
    m_buffer += m_process->readAllStandardOutput();
    qsizetype end = -1;
    while ((end = m_buffer.indexOf('\n')) >= 0) {
        const QString line = QString::fromUtf8(m_buffer.left(end));
        m_buffer.remove(0, end + 1);
        if (m_windowId.isEmpty() && line.startsWith(QStringLiteral("ready ")))
            m_windowId = line.mid(6);
        else
            m_lines.append(line);
    }
}

// Returns every line since the start. Nothing is ever removed from m_lines, so results only grow.
QStringList FixtureEditor::lines()
{
    QCoreApplication::processEvents();
    readLines();
    return m_lines;
}

// Keys are the "key " lines with that prefix stripped. Like lines(), the list only grows, which
// the ctrl+a counting in selectAllWithKeys relies on.
QStringList FixtureEditor::keys()
{
    QStringList keys;
    for (const QString& line : lines()) {
        if (line.startsWith(QStringLiteral("key ")))
            keys.append(line.mid(4));
    }
    return keys;
}

// Matches whole lines exactly. The final check after the deadline lets a line that arrived in the
// last slice count.
bool FixtureEditor::waitForLine(const QString& line, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        if (lines().contains(line))
            return true;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        m_process->waitForReadyRead(5);
    }
    return lines().contains(line);
}

// Coordinates are relative to the editor's window, so this needs the window id from the ready
// line. It succeeds once PRIMARY holds exactly the editor's starting text.
bool FixtureEditor::selectAllWithPointer()
{
    // The field spans the window's width at the top; drag from its far right to its far left.
    const QString id = m_windowId;
    const auto xdotool = [](const QStringList& arguments) {
        return runTool(QStringLiteral("xdotool"), arguments).exitCode == 0;
    };
    // Each xdotool step runs only if the previous one exited 0.
    const bool dragged = xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), id, QStringLiteral("580"),
                                  QStringLiteral("25")}) &&
                         xdotool({QStringLiteral("mousedown"), QStringLiteral("1")}) &&
                         xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), id, QStringLiteral("3"),
                                  QStringLiteral("25")}) &&
                         xdotool({QStringLiteral("mouseup"), QStringLiteral("1")});
    if (!dragged)
        return false;
    // Done once the editor made the selection (it offers it as PRIMARY): on a busy machine it may
    // get to the drag a while after the pointer moved.
    const QByteArray text = m_text.toUtf8();
    QDeadlineTimer deadline(10000);
    while (xclipGet(QStringLiteral("UTF8_STRING"), QStringLiteral("primary")).output != text) {
        if (deadline.hasExpired())
            return false;
        spin(20);
    }
    return true;
}

// Compares the count of ctrl+a entries in the cumulative key log before and after the press,
// ignoring case. Only a rise proves the editor handled this press and not an earlier one. Returns
// false if xdotool fails or no new entry appears within 10 s.
bool FixtureEditor::selectAllWithKeys()
{
    // Done once the editor has the key: on a busy machine it may take a while to get there, and a
    // capture started before would find the selection of before.
    const auto keysSeen = [this] {
        const QStringList seen = keys();
        return std::count_if(seen.cbegin(), seen.cend(), [](const QString& key) {
            return key.compare(QStringLiteral("ctrl+a"), Qt::CaseInsensitive) == 0;
        });
    };
    const auto before = keysSeen();
    // With --clearmodifiers, xdotool releases modifiers the user holds so the chord arrives as
    // plain ctrl+a.
    if (runTool(QStringLiteral("xdotool"),
                {QStringLiteral("key"), QStringLiteral("--clearmodifiers"), QStringLiteral("ctrl+a")})
            .exitCode != 0)
        return false;
    QDeadlineTimer deadline(10000);
    while (keysSeen() == before && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        m_process->waitForReadyRead(5);
    }
    return keysSeen() > before;
}

// Starts the frozen-owner helper with mode as its only argument and waits up to 10 s for "ready
// <id>\n" anywhere in its stdout. All output stays in m_output, where waitUntilItTook later looks
// for "took ".
FrozenOwner::FrozenOwner(const QString& mode) : m_process(std::make_unique<QProcess>())
{
    m_process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process->start(QStringLiteral(QUORVELIN_FROZEN_OWNER), {mode});
    if (!m_process->waitForStarted(5000))
        return;
    QDeadlineTimer deadline(10000);
    while (!deadline.hasExpired() && m_process->state() == QProcess::Running) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        m_process->waitForReadyRead(5);
        m_output += m_process->readAllStandardOutput();
        const qsizetype start = m_output.indexOf("ready ");
        const qsizetype end = start < 0 ? -1 : m_output.indexOf('\n', start);
        // If "ready " is missing, start and end are both -1 and the test fails. It passes only
        // when a newline follows the marker.
        if (end > start) {
            // The id is the bytes between the 6-character marker and the newline. For "x\nready
            // 7\n", start is 2 and end is 9, giving mid(8, 1) = "7".
            m_windowId = QString::fromLatin1(m_output.mid(start + 6, end - start - 6));
            return;
        }
    }
}

// The helper is killed outright, without a terminate first.
FrozenOwner::~FrozenOwner()
{
    if (m_process->state() != QProcess::NotRunning) {
        m_process->kill();
        m_process->waitForFinished(3000);
    }
}

// With --sync, xdotool waits until the focus actually moved.
bool FrozenOwner::focus()
{
    return runTool(QStringLiteral("xdotool"), {QStringLiteral("windowfocus"), QStringLiteral("--sync"), m_windowId})
               .exitCode == 0;
}

// Looks in the whole accumulated output. Once "took " is seen it stays in m_output, so later calls
// return true at once.
bool FrozenOwner::waitUntilItTook(int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!m_output.contains("took ") && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        m_process->waitForReadyRead(5);
        m_output += m_process->readAllStandardOutput();
    }
    return m_output.contains("took ");
}

// Same shape as FixtureEditor's program list: the interpreter first, then the script as its first
// argument.
QStringList gtkTextViewProgram()
{
    // Debian's own Python, where python3-gi is installed (not one a version manager put first).
    return {QStringLiteral("/usr/bin/python3"), QStringLiteral(QUORVELIN_GTK_TEXT_VIEW)};
}

// If no PNG is given, it encodes a 16x8 blue picture with one red pixel. It writes the PNG into
// m_dir and starts the owner helper with that file and the text. m_ready records whether "ready "
// appeared within 5 s. Failing to encode or write the file returns before the helper starts.
ClipboardOwner::ClipboardOwner(const QByteArray& text, QByteArray png) : m_png(std::move(png)), m_text(text)
{
    if (m_png.isEmpty()) {
        QImage picture(16, 8, QImage::Format_RGB32);
        picture.fill(QColor(20, 120, 220));
        picture.setPixelColor(3, 4, Qt::red);
        QBuffer buffer(&m_png);
        if (!buffer.open(QIODevice::WriteOnly) || !picture.save(&buffer, "PNG"))
            return;
    }
    const QString pngFile = m_dir.filePath(QStringLiteral("picture.png"));
    QFile file(pngFile);
    if (!file.open(QIODevice::WriteOnly) || file.write(m_png) != m_png.size())
        return;
    file.close();
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start(QStringLiteral(QUORVELIN_CLIPBOARD_OWNER), {pngFile, QString::fromUtf8(text)});
    QByteArray output;
    QDeadlineTimer deadline(5000);
    // This wait does not dispatch events, and only the spin below does.
    while (!output.contains("ready ") && !deadline.hasExpired() && m_process.state() != QProcess::NotRunning) {
        m_process.waitForReadyRead(5);
        output += m_process.readAllStandardOutput();
    }
    m_ready = output.contains("ready ");
    spin(50); // this program hears of the new owner
}

ClipboardOwner::~ClipboardOwner()
{
    // The process is killed regardless of its state.
    m_process.kill();
    m_process.waitForFinished(3000);
}

// Keeps CopyQ's config and data under configHome, so its client calls in run() reach this server
// only. Ready requires three things: the server answers "count" within 20 s, the clipboard monitor
// records a probe within 30 s, and the history is emptied again within 5 s.
CopyQ::CopyQ(const QString& configHome)
{
    m_environment = QProcessEnvironment::systemEnvironment();
    m_environment.insert(QStringLiteral("XDG_CONFIG_HOME"), configHome);
    m_environment.insert(QStringLiteral("XDG_DATA_HOME"), configHome + QStringLiteral("/data"));
    // Its own views need no accessibility: Qt 5's bridge would wait on the bus for every event.
    m_environment.insert(QStringLiteral("QT_ACCESSIBILITY"), QStringLiteral("0"));
    m_server.setProcessEnvironment(m_environment);
    m_server.setStandardOutputFile(QProcess::nullDevice());
    m_server.setStandardErrorFile(QProcess::nullDevice());
    m_server.start(QStringLiteral("copyq"), {QStringLiteral("--start-server")});
    m_ready = m_server.waitForStarted(5000) &&
              QTest::qWaitFor([this] { return run({QStringLiteral("count")}).has_value(); }, 20000);
    if (!m_ready)
        return;
    // Its server answers before its clipboard monitor (a process of its own) runs, and the monitor
    // takes what is on the clipboard when it starts as seen, not as a change: a copy made before
    // would never be recorded. Once a copy shows in the history, the monitor is watching; the
    // history starts empty again. Each probe differs: it takes a copy of the same text for none.
    const QString probe = QStringLiteral("copyq-monitor-probe ");
    int probes = 0;
    QElapsedTimer sincePut;
    m_ready = QTest::qWaitFor(
                  [&] {
                      const QStringList items = history();
                      if (std::any_of(items.cbegin(), items.cend(),
                                      [&probe](const QString& item) { return item.startsWith(probe); }))
                          return true;
                      // The invalid timer on the first pass puts a probe at once, and after that a
                      // new numbered probe goes out every second, giving "copyq-monitor-probe 1",
                      // then "…2", and so on.
                      if (!sincePut.isValid() || sincePut.hasExpired(1000)) {
                          (void)xclipPut((probe + QString::number(++probes)).toUtf8(), QStringLiteral("UTF8_STRING"));
                          sincePut.start();
                      }
                      return false;
                  },
                  30000) &&
              QTest::qWaitFor(
                  [this] {
                      // Removing index 0 count times works because each removal moves the rest up.
                      // A failed count reads as "0" and removes nothing, and the check is repeated
                      // until the history reads empty.
                      const int count = run({QStringLiteral("count")}).value_or("0").trimmed().toInt();
                      for (int i = 0; i < count; ++i)
                          (void)run({QStringLiteral("remove"), QStringLiteral("0")});
                      return history().isEmpty();
                  },
                  5000);
}

// Asks the server to exit through a client call and kills it if it is still running after 5 s.
CopyQ::~CopyQ()
{
    (void)run({QStringLiteral("exit")});
    if (!m_server.waitForFinished(5000))
        m_server.kill();
    m_server.waitForFinished(3000);
}

// Uses one client process for the count plus one per item. An item whose read fails shows as "?".
QStringList CopyQ::history() const
{
    QStringList items;
    // A failed count becomes "0", giving an empty list.
    const int count = run({QStringLiteral("count")}).value_or("0").trimmed().toInt();
    for (int i = 0; i < count; ++i)
        items.append(QString::fromUtf8(run({QStringLiteral("read"), QString::number(i)}).value_or("?")));
    return items;
}

// Runs one copyq client with the server's environment. Returns nullopt on a 10 s timeout, a crash
// or a nonzero exit, and otherwise its stdout.
std::optional<QByteArray> CopyQ::run(const QStringList& arguments) const
{
    QProcess client;
    client.setProcessEnvironment(m_environment);
    client.setStandardErrorFile(QProcess::nullDevice());
    client.start(QStringLiteral("copyq"), arguments);
    if (!client.waitForFinished(10000) || client.exitStatus() != QProcess::NormalExit || client.exitCode() != 0)
        return std::nullopt;
    return client.readAllStandardOutput();
}

QString pastingProgram()
{
    return QStringLiteral(QUORVELIN_PASTING_PROGRAM);
}

bool ClipboardOwner::contentIsBack() const
{
    // These are the five targets the owner helper is expected to offer. HTML wraps the text in
    // <b>, and the private target prefixes four fixed bytes.
    const QList<std::pair<QString, QByteArray>> content{
        {QStringLiteral("image/png"), m_png},
        {QStringLiteral("UTF8_STRING"), m_text},
        {QStringLiteral("text/plain;charset=utf-8"), m_text},
        {QStringLiteral("text/html"), "<b>" + m_text + "</b>"},
        {QStringLiteral("application/x-clipboard-owner-private"), QByteArray("\x00\x01\xfe\xff", 4) + m_text}};
    // TARGETS and TIMESTAMP are expected in addition to the content targets.
    QStringList expectedTargets{QStringLiteral("TARGETS"), QStringLiteral("TIMESTAMP")};
    for (const auto& [target, bytes] : content)
        expectedTargets.append(target);
    QStringList targets = xclipTargets();
    // Both lists are sorted so the owner's order does not matter.
    targets.sort();
    expectedTargets.sort();
    bool back = true;
    if (targets != expectedTargets) {
        qWarning() << "clipboard targets" << targets << "expected" << expectedTargets;
        back = false;
    }
    // Every target is checked even after a mismatch, so each difference gets logged, limited to
    // its first 40 bytes.
    for (const auto& [target, bytes] : content) {
        const QByteArray now = xclipGet(target).output;
        if (now != bytes) {
            qWarning() << "clipboard" << target << "holds" << now.left(40) << "expected" << bytes.left(40);
            back = false;
        }
    }
    return back;
}

void ClipboardOwner::quit()
{
    // Kills the helper and waits for it, the same as the destructor does.
    m_process.kill();
    m_process.waitForFinished(3000);
}

namespace {

// Used as the xterm's title so xdotool can find its window by name.
const QString xtermTitle = QStringLiteral("quorvelin-test-terminal");

// Returns the file's bytes, or an empty array if the file cannot be opened.
QByteArray fileContent(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// Writes a bashrc and runs it in an interactive bash inside an 80x10 xterm at the screen origin.
// The rc sets the prompt to "$ ", makes SIGINT append "INT" to the trap file, binds Ctrl-X Ctrl-L
// to write the current readline buffer to the line file, and prints "alpha beta". It creates the
// ready file last. The three paths reach bash through environment variables.
Xterm::Xterm(const QString& directory)
    : m_process(std::make_unique<QProcess>()), m_trapFile(directory + QStringLiteral("/sigint")),
      m_readyFile(directory + QStringLiteral("/ready")), m_lineFile(directory + QStringLiteral("/line"))
{
    const QString rc = directory + QStringLiteral("/bashrc");
    QFile script(rc);
    if (!script.open(QIODevice::WriteOnly))
        return;
    // The ready file is touched last, so its existence means the trap and binding are set and the
    // text is printed.
    script.write("PS1='$ '\n"
                 "trap 'echo INT >> \"$TRAP_FILE\"' INT\n"
                 "bind -x '\"\\C-x\\C-l\": printf \"%s\" \"$READLINE_LINE\" > \"$LINE_FILE\"'\n"
                 "printf 'alpha beta\\n'\n"
                 ": > \"$READY_FILE\"\n");
    script.close();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("TRAP_FILE"), m_trapFile);
    environment.insert(QStringLiteral("READY_FILE"), m_readyFile);
    environment.insert(QStringLiteral("LINE_FILE"), m_lineFile);
    m_process->setProcessEnvironment(environment);
    m_process->setProcessChannelMode(QProcess::ForwardedChannels);
    // The core font "fixed" (6x13) and a 2-pixel border place the text where the pointer goes.
    m_process->start(QStringLiteral("xterm"),
                     {QStringLiteral("-fn"), QStringLiteral("fixed"), QStringLiteral("-geometry"),
                      QStringLiteral("80x10+0+0"), QStringLiteral("-T"), xtermTitle, QStringLiteral("-e"),
                      QStringLiteral("bash"), QStringLiteral("--noprofile"), QStringLiteral("--rcfile"), rc,
                      QStringLiteral("-i")});
    if (!m_process->waitForStarted(5000))
        return;
    QDeadlineTimer deadline(20000);
    // The window search runs even if the ready file never appeared, and isReady checks both.
    while (!QFile::exists(m_readyFile) && !deadline.hasExpired())
        spin(20);
    const ToolResult search = runTool(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--sync"),
                                                                  QStringLiteral("--name"), xtermTitle});
    // Takes the first window found. It stays empty if the search found none or failed.
    m_windowId = QString::fromLatin1(search.output).split(QLatin1Char('\n'), Qt::SkipEmptyParts).value(0);
}

Xterm::~Xterm()
{
    // Terminates unconditionally, with a 3 s grace period before a kill.
    m_process->terminate();
    if (!m_process->waitForFinished(3000)) {
        m_process->kill();
        m_process->waitForFinished(1000);
    }
}

bool Xterm::isReady() const
{
    return QFile::exists(m_readyFile) && !m_windowId.isEmpty();
}

// Counts each SIGINT bash trapped. A missing trap file counts as 0.
int Xterm::interrupts() const
{
    return int(fileContent(m_trapFile).count("INT"));
}

bool Xterm::focus()
{
    return runTool(QStringLiteral("xdotool"), {QStringLiteral("windowfocus"), QStringLiteral("--sync"), m_windowId})
               .exitCode == 0;
}

// Converts a character cell to window pixels: a 2-pixel border plus 6×13 cells, aiming at the
// cell's middle. For column 6 and row 1, x = 2 + 36 + 3 = 41 and y = 2 + 13 + 6 = 21. A double
// click 80 ms apart then selects the word there.
bool Xterm::selectWordAt(int column, int row)
{
    const QString x = QString::number(2 + 6 * column + 3);
    const QString y = QString::number(2 + 13 * row + 6);
    return runTool(QStringLiteral("xdotool"),
                   {QStringLiteral("mousemove"), QStringLiteral("--window"), m_windowId, x, y})
                   .exitCode == 0 &&
           runTool(QStringLiteral("xdotool"), {QStringLiteral("click"), QStringLiteral("--repeat"), QStringLiteral("2"),
                                               QStringLiteral("--delay"), QStringLiteral("80"), QStringLiteral("1")})
                   .exitCode == 0;
}

std::optional<QString> Xterm::promptLine()
{
    // The old file is removed first, so a file that exists afterwards must come from this key
    // press.
    QFile::remove(m_lineFile);
    if (runTool(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("--clearmodifiers"),
                                            QStringLiteral("ctrl+x"), QStringLiteral("ctrl+l")})
            .exitCode != 0)
        return std::nullopt;
    // Returns nullopt if the key chord could not be sent or no file appears within 5 s.
    QDeadlineTimer deadline(5000);
    while (!QFile::exists(m_lineFile) && !deadline.hasExpired())
        spin(20);
    spin(50); // written to its end
    if (!QFile::exists(m_lineFile))
        return std::nullopt;
    return QString::fromUtf8(fileContent(m_lineFile));
}

// Writes text to a temporary file that outlives the QTemporaryFile, because auto-remove is off,
// and passes its path as the last argument. Environment entries override the inherited ones. The
// constructor then finds the process's first visible window by pid, waits up to 40 s, and focuses
// it. m_windowId is cleared if focusing fails. The destructor deletes the file.
DesktopProgram::DesktopProgram(const QString& program, const QStringList& arguments, const QString& text,
                               const QStringList& environment)
    : m_process(std::make_unique<QProcess>())
{
    QTemporaryFile file(QDir::tempPath() + QStringLiteral("/quorvelin-text-XXXXXX.txt"));
    file.setAutoRemove(false);
    if (!file.open())
        return;
    file.write(text.toUtf8());
    file.close();
    m_file = file.fileName();
    QProcessEnvironment processEnvironment = QProcessEnvironment::systemEnvironment();
    for (const QString& entry : environment) {
        const qsizetype equals = entry.indexOf(QLatin1Char('='));
        processEnvironment.insert(entry.left(equals), entry.mid(equals + 1));
    }
    m_process->setProcessEnvironment(processEnvironment);
    m_process->setStandardOutputFile(QProcess::nullDevice());
    m_process->setStandardErrorFile(QProcess::nullDevice());
    m_process->start(program, QStringList(arguments) << m_file);
    if (!m_process->waitForStarted(5000))
        return;
    // Longer than a D-Bus call's default timeout: a GTK program waits that long at most for a
    // desktop portal that is slow to start.
    const ToolResult search =
        runTool(QStringLiteral("xdotool"),
                {QStringLiteral("search"), QStringLiteral("--sync"), QStringLiteral("--onlyvisible"),
                 QStringLiteral("--pid"), QString::number(m_process->processId())},
                {}, 40000);
    const QList<QByteArray> windows = search.output.split('\n');
    // A failed search leaves m_windowId empty.
    if (search.exitCode != 0 || windows.isEmpty())
        return;
    m_windowId = QString::fromLatin1(windows.first().trimmed());
    if (!focus())
        m_windowId.clear();
    spin(300); // the program takes the focus in
}

// A stopped process does not act on SIGTERM until it is continued, so the SIGCONT lets the
// terminate take effect within its grace period.
DesktopProgram::~DesktopProgram()
{
    if (m_process->state() != QProcess::NotRunning) {
        ::kill(static_cast<pid_t>(m_process->processId()), SIGCONT); // in case a test stopped it
        m_process->terminate();
        if (!m_process->waitForFinished(3000)) {
            m_process->kill();
            m_process->waitForFinished(1000);
        }
    }
    // Only the file written by the constructor is removed.
    if (!m_file.isEmpty())
        QFile::remove(m_file);
}

// The accessibility address is looked up on the test's own session bus before the child is cut off
// from it. If that lookup fails, the variable is set empty.
std::unique_ptr<DesktopProgram> DesktopProgram::mousepad(const QString& text)
{
    // Without a session bus: a GTK application there starts the desktop portal, which would then
    // hold the portal's name for the rest of the test session. It is told the accessibility bus.
    return std::make_unique<DesktopProgram>(
        QStringLiteral("mousepad"), QStringList{QStringLiteral("--disable-server")}, text,
        QStringList{QStringLiteral("GSETTINGS_BACKEND=memory"), QStringLiteral("DBUS_SESSION_BUS_ADDRESS=disabled:"),
                    QStringLiteral("AT_SPI_BUS_ADDRESS=") + accessibilityBusAddress()});
}

// Asks the session bus's org.a11y.Bus service for the accessibility bus address, blocking for up
// to 2 s. Returns an empty string on an error reply or a reply with no arguments.
QString accessibilityBusAddress()
{
    const QDBusMessage reply = QDBusConnection::sessionBus().call(
        QDBusMessage::createMethodCall(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                                       QStringLiteral("org.a11y.Bus"), QStringLiteral("GetAddress")),
        QDBus::Block, 2000);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return {};
    return reply.arguments().constFirst().toString();
}

// Qt returns the existing connection when one named "test-accessibility-bus" is already open, so
// repeated calls share a single connection. Each call to the registry blocks for up to 2 s.
QDBusMessage callAccessibilityRegistry(const QString& path, const QString& interface, const QString& method)
{
    const QDBusConnection bus =
        QDBusConnection::connectToBus(accessibilityBusAddress(), QStringLiteral("test-accessibility-bus"));
    return bus.call(QDBusMessage::createMethodCall(QStringLiteral("org.a11y.atspi.Registry"), path, interface, method),
                    QDBus::Block, 2000);
}

// Lists the registry root's children, each a (bus name, object path) structure, and reports
// whether any bus name belongs to processId.
bool joinedAccessibilityBus(qint64 processId)
{
    const QDBusMessage applications =
        callAccessibilityRegistry(QStringLiteral("/org/a11y/atspi/accessible/root"),
                                  QStringLiteral("org.a11y.atspi.Accessible"), QStringLiteral("GetChildren"));
    if (applications.type() != QDBusMessage::ReplyMessage || applications.arguments().isEmpty())
        return false;
    // The reply's first argument is the array of structures, which is read in order with begin/end
    // calls around each one.
    const auto list = applications.arguments().constFirst().value<QDBusArgument>();
    list.beginArray();
    QStringList names;
    while (!list.atEnd()) {
        QString name;
        QDBusObjectPath path;
        list.beginStructure();
        list >> name >> path;
        list.endStructure();
        names.append(name);
    }
    list.endArray();
    const QDBusConnection bus =
        QDBusConnection::connectToBus(accessibilityBusAddress(), QStringLiteral("test-accessibility-bus"));
    return std::any_of(names.cbegin(), names.cend(), [&bus, processId](const QString& name) {
        // A failed pid lookup yields 0, which matches no real process id.
        return bus.interface()->servicePid(name).value() == processId;
    });
}

// Starts a FixtureEditor from the options {"frozen", true}. m_stopped is true only if the editor
// announced its window and joined the accessibility bus within qWaitFor's default timeout, and
// SIGSTOP then succeeded.
FrozenClient::FrozenClient() : m_editor({QStringLiteral("frozen"), true, {}, {}})
{
    const qint64 process = m_editor.processId();
    m_stopped = m_editor.isReady() && QTest::qWaitFor([process] { return joinedAccessibilityBus(process); }) &&
                ::kill(static_cast<pid_t>(process), SIGSTOP) == 0;
}

// The body runs before m_editor's destructor, so the editor is continued before it is terminated.
FrozenClient::~FrozenClient()
{
    ::kill(static_cast<pid_t>(m_editor.processId()), SIGCONT);
}

bool DesktopProgram::focus()
{
    // With --sync, xdotool waits until the focus actually moved, and the result is true only on
    // exit code 0.
    return runTool(QStringLiteral("xdotool"), {QStringLiteral("windowfocus"), QStringLiteral("--sync"), m_windowId})
               .exitCode == 0;
}

namespace {

// Kept at file scope because the atexit handler takes no arguments.
pid_t privateServerPid = -1;

// Runs after the destructors of the static objects made later (which may still talk to the server).
void stopPrivateServer()
{
    // Resetting to -1 makes a second call do nothing.
    if (privateServerPid > 0) {
        kill(privateServerPid, SIGTERM);
        waitpid(privateServerPid, nullptr, 0);
        privateServerPid = -1;
    }
}

} // namespace

// Starts an Xvfb server through startXvfb and points DISPLAY at it. Only connections opened after
// this use the new server. The server is stopped at process exit by stopPrivateServer, not by the
// destructor.
PrivateXServer::PrivateXServer()
{
    std::string number;
    const pid_t pid = startXvfb({"-screen", "0", "1280x800x24"}, number);
    if (pid < 0)
        return;
    m_pid = pid;
    privateServerPid = pid;
    std::atexit(stopPrivateServer);
    setenv("DISPLAY", (":" + number).c_str(), 1);
}

PrivateXServer::~PrivateXServer() = default;

// Opens its own connection to the display named in DISPLAY, so its key grabs belong to a different
// client from the code under test. It uses the first screen's root.
OtherKeyClient::OtherKeyClient() : m_connection(xcb_connect(nullptr, nullptr))
{
    m_root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
}

OtherKeyClient::~OtherKeyClient()
{
    xcb_disconnect(m_connection);
}

// Grabs the key for keysym on the root window under each modifier state in states, using checked
// requests. An error reply, such as when another client already holds that grab, makes the result
// false, but the remaining states are still tried. A keysym absent from the keymap returns false,
// and an empty states list returns true without grabbing.
bool OtherKeyClient::grab(std::uint32_t keysym, const QList<std::uint16_t>& states)
{
    const std::optional<X11Keymap::Key> key = X11Keymap::read(m_connection).keyFor(keysym);
    if (!key)
        return false;
    bool granted = true;
    for (const std::uint16_t state : states) {
        const xcb_void_cookie_t cookie = xcb_grab_key_checked(m_connection, 0, m_root, state, key->keycode,
                                                              XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
        if (xcb_generic_error_t* error = xcb_request_check(m_connection, cookie)) {
            granted = false;
            std::free(error);
        }
    }
    return granted;
}

void OtherKeyClient::ungrabAll()
{
    // Releases every key grab under any modifiers on the root window.
    xcb_ungrab_key(m_connection, XCB_GRAB_ANY, m_root, XCB_MOD_MASK_ANY);
    // The input-focus round trip ensures the server has handled the ungrab before this returns.
    std::free(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
}

// Creates a 1×1 input-only window to act as a selection owner and interns the CLIPBOARD atom. If
// the connection or the intern fails, hold() refuses to run.
HoldingCopier::HoldingCopier() : m_connection(xcb_connect(nullptr, nullptr))
{
    if (xcb_connection_has_error(m_connection))
        return;
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data;
    m_window = xcb_generate_id(m_connection);
    xcb_create_window(m_connection, XCB_COPY_FROM_PARENT, m_window, screen->root, 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
    const char name[] = "CLIPBOARD";
    if (xcb_intern_atom_reply_t* atom =
            xcb_intern_atom_reply(m_connection, xcb_intern_atom(m_connection, 0, sizeof name - 1, name), nullptr)) {
        m_clipboard = atom->atom;
        std::free(atom);
    }
}

HoldingCopier::~HoldingCopier()
{
    xcb_disconnect(m_connection);
}

// Grabs the server, so other clients' requests wait until copyAndLetGo ungrabs. Returns true once
// the round trip confirms the grab.
bool HoldingCopier::hold()
{
    if (xcb_connection_has_error(m_connection) || m_clipboard == XCB_NONE)
        return false;
    xcb_grab_server(m_connection);
    // Once this is answered, the server serves this client alone.
    xcb_get_input_focus_reply_t* reply =
        xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr);
    const bool held = reply != nullptr;
    std::free(reply);
    return held;
}

// Claims CLIPBOARD while still holding the grab and only then ungrabs. The first thing other
// clients see after the release is therefore this window as owner. The result comes from a fresh
// owner query.
bool HoldingCopier::copyAndLetGo()
{
    xcb_set_selection_owner(m_connection, m_window, m_clipboard, XCB_CURRENT_TIME);
    xcb_ungrab_server(m_connection);
    return ownsClipboard();
}

// Returns false if the query gets no reply or another window owns the selection.
bool HoldingCopier::ownsClipboard() const
{
    xcb_get_selection_owner_reply_t* reply =
        xcb_get_selection_owner_reply(m_connection, xcb_get_selection_owner(m_connection, m_clipboard), nullptr);
    const bool owns = reply && reply->owner == m_window;
    std::free(reply);
    return owns;
}
