// Capture and paste against a real terminal emulator: xterm running an interactive bash whose trap
// notes every SIGINT, the signal that a copy key turned into ^C would send.
#include "fixture.h"
#include "platform/accessibilityreader.h"
#include "platform/keyposter.h"
#include "platform/pasteboard.h"
#include "platform/textselection.h"
#include "support/testsupport.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QtTest>

using namespace Qt::StringLiterals;

namespace {

const QString missing = u"<no answer>"_s;

std::optional<QString> await(const QFuture<std::optional<QString>>& future, int timeoutMs = 5000)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!future.isFinished() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    if (!future.isFinished())
        return missing;
    return future.result();
}

bool xdotool(const QStringList& arguments)
{
    return runTool(u"xdotool"_s, arguments).exitCode == 0;
}

QByteArray fileContent(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// xterm with bash at a prompt, "alpha beta" on its first line.
class Xterm
{
public:
    explicit Xterm(const QTemporaryDir& dir)
        : m_trapFile(dir.filePath(u"sigint"_s)), m_readyFile(dir.filePath(u"ready"_s))
    {
        const QString rc = dir.filePath(u"bashrc"_s);
        QFile script(rc);
        if (!script.open(QIODevice::WriteOnly))
            return;
        script.write("PS1='$ '\n"
                     "trap 'echo INT >> \"$TRAP_FILE\"' INT\n"
                     "printf 'alpha beta\\n'\n"
                     ": > \"$READY_FILE\"\n");
        script.close();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"TRAP_FILE"_s, m_trapFile);
        environment.insert(u"READY_FILE"_s, m_readyFile);
        m_process.setProcessEnvironment(environment);
        m_process.setProcessChannelMode(QProcess::ForwardedChannels);
        // The core font "fixed" (6x13) and a 2-pixel border place the text where the pointer goes.
        m_process.start(u"xterm"_s, {u"-fn"_s, u"fixed"_s, u"-geometry"_s, u"80x10+0+0"_s, u"-T"_s, title, u"-e"_s,
                                     u"bash"_s, u"--noprofile"_s, u"--rcfile"_s, rc, u"-i"_s});
        if (!m_process.waitForStarted(5000))
            return;
        QDeadlineTimer deadline(20000);
        while (!QFile::exists(m_readyFile) && !deadline.hasExpired())
            spin(20);
        const ToolResult search = runTool(u"xdotool"_s, {u"search"_s, u"--sync"_s, u"--name"_s, title});
        m_windowId = QString::fromLatin1(search.output).split(u'\n', Qt::SkipEmptyParts).value(0);
    }
    ~Xterm()
    {
        m_process.terminate();
        if (!m_process.waitForFinished(3000)) {
            m_process.kill();
            m_process.waitForFinished(1000);
        }
    }
    Xterm(const Xterm&) = delete;
    Xterm& operator=(const Xterm&) = delete;

    [[nodiscard]] bool isReady() const { return QFile::exists(m_readyFile) && !m_windowId.isEmpty(); }
    [[nodiscard]] int interrupts() const { return int(fileContent(m_trapFile).count("INT")); }

    bool focus() { return xdotool({u"windowfocus"_s, u"--sync"_s, m_windowId}); }

    // Double-clicks the word in the given character cell, as a user selects a word.
    bool selectWordAt(int column, int row)
    {
        const QString x = QString::number(2 + 6 * column + 3);
        const QString y = QString::number(2 + 13 * row + 6);
        return xdotool({u"mousemove"_s, u"--window"_s, m_windowId, x, y}) &&
               xdotool({u"click"_s, u"--repeat"_s, u"2"_s, u"--delay"_s, u"80"_s, u"1"_s});
    }

private:
    static inline const QString title = u"quorvelin-test-terminal"_s;
    QProcess m_process;
    QString m_trapFile;
    QString m_readyFile;
    QString m_windowId;
};

} // namespace

class TerminalTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void captureInXtermReadsItsSelectionAndNeverInterrupts();
    void pasteIntoXtermTypesTheAnswerAtThePrompt();

private:
    TemporaryHome m_home;
    std::unique_ptr<KeyPoster> m_keys;
    std::unique_ptr<AccessibilityReader> m_accessibility;
};

void TerminalTest::initTestCase()
{
    QVERIFY2(!QStandardPaths::findExecutable(u"xterm"_s).isEmpty(), "xterm is needed");
    QVERIFY2(!QStandardPaths::findExecutable(u"xdotool"_s).isEmpty(), "xdotool is needed");
    QCOMPARE(QGuiApplication::platformName(), u"xcb"_s);
    m_keys = std::make_unique<KeyPoster>();
    m_accessibility = std::make_unique<AccessibilityReader>();
}

void TerminalTest::captureInXtermReadsItsSelectionAndNeverInterrupts()
{
    QTemporaryDir dir;
    Xterm xterm(dir);
    QVERIFY(xterm.isReady());
    QVERIFY(xterm.focus());
    QVERIFY(xterm.selectWordAt(2, 0));
    spin(300);

    // The capture layer starts after the selection was made: it is no news to it.
    SelectionOwnership ownership;
    TextSelection selection(*m_keys, ownership, *m_accessibility);
    QVERIFY(m_keys->focusedWindowIsTerminal());
    QCOMPARE(m_keys->pasteKeyForFocusedWindow(), PasteKey::shiftInsert);

    // The same selection, twice: both times the text, never a copy key.
    QSignalSpy injecting(m_keys.get(), &KeyPoster::injectingChanged);
    QCOMPARE(await(selection.selectedText(false)), std::optional<QString>(u"alpha"_s));
    QCOMPARE(selection.lastRoad(), TextSelection::Road::primarySelection);
    QCOMPARE(await(selection.selectedText(true)), std::optional<QString>(u"alpha"_s));
    // Another program's PRIMARY is not the terminal's selection: no text, and still no copy key.
    QVERIFY(xclipPut("from elsewhere", u"UTF8_STRING"_s, u"primary"_s));
    QVERIFY(xterm.focus());
    QCOMPARE(await(selection.selectedText(false)), std::nullopt);
    QTRY_VERIFY(!selection.isCapturing());
    spin(300);
    QCOMPARE(injecting.count(), 0);
    QCOMPARE(xterm.interrupts(), 0);

    // The trap does note an interrupt: a ^C would not have gone unseen.
    QVERIFY(xdotool({u"key"_s, u"ctrl+c"_s}));
    QTRY_COMPARE(xterm.interrupts(), 1);
}

void TerminalTest::pasteIntoXtermTypesTheAnswerAtThePrompt()
{
    QTemporaryDir dir;
    Xterm xterm(dir);
    QVERIFY(xterm.isReady());
    QVERIFY(xterm.focus());
    const QString output = dir.filePath(u"pasted"_s);
    QVERIFY(xclipPut("an older selection", u"UTF8_STRING"_s, u"primary"_s));

    bool posted = false;
    m_keys->pasteTextOnMainQueue(u"printf '%s\\n' pasted-answer > '"_s + output + u"'"_s,
                                 [&posted](bool ok) { posted = ok; });
    QTRY_VERIFY(posted);
    spin(300); // xterm asks this program for the text and types it at the prompt
    QVERIFY(!QFile::exists(output));
    QVERIFY(xdotool({u"key"_s, u"Return"_s}));
    QTRY_COMPARE(fileContent(output), QByteArray("pasted-answer\n"));
    QCOMPARE(xterm.interrupts(), 0);
}

QUORVELIN_PRIVATE_X_TEST_MAIN(TerminalTest)
#include "tst_terminal.moc"
