// Capture and paste against a real terminal emulator: xterm running an interactive bash whose trap
// notes every SIGINT, the signal that a copy key turned into ^C would send (see Xterm in fixture.h).
#include "fixture.h"
#include "platform/accessibilityreader.h"
#include "platform/keyposter.h"
#include "platform/pasteboard.h"
#include "platform/textselection.h"
#include "platform/x11pastetransaction.h"
#include "support/testsupport.h"

#include <QGuiApplication>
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

} // namespace

class TerminalTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void captureInXtermReadsItsSelectionAndNeverInterrupts();
    void pasteIntoXtermTypesTheAnswerAtThePromptAndGivesTheSelectionsBack();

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
    Xterm xterm(dir.path());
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

void TerminalTest::pasteIntoXtermTypesTheAnswerAtThePromptAndGivesTheSelectionsBack()
{
    QTemporaryDir dir;
    Xterm xterm(dir.path());
    QVERIFY(xterm.isReady());
    QVERIFY(xterm.focus());
    QVERIFY(xterm.selectWordAt(2, 0)); // "alpha" on PRIMARY, xterm's
    QVERIFY(xclipPut("the clipboard before", u"UTF8_STRING"_s));
    QVERIFY(xterm.focus());

    // xterm pastes PRIMARY with Shift+Insert: the pieces go there and on the clipboard.
    ClipboardPasteTransaction paste(*m_keys);
    QCOMPARE(paste.pasteKey(), PasteKey::shiftInsert);
    QSignalSpy pasted(&paste, &PasteTransaction::pasted);
    QSignalSpy finished(&paste, &PasteTransaction::finished);
    const QStringList pieces{u"echo one"_s, u" two"_s, u" three"_s};
    for (const QString& piece : pieces) {
        paste.paste(piece);
        spin(30);
    }
    paste.finish();
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 10000);
    QVERIFY(!pasted.isEmpty());
    QCOMPARE(xterm.promptLine(), std::optional<QString>(pieces.join(QString())));
    QCOMPARE(xterm.interrupts(), 0);
    // Both selections hold what they held before.
    QCOMPARE(xclipGet(u"UTF8_STRING"_s, u"primary"_s).output, QByteArray("alpha"));
    QCOMPARE(xclipGet(u"UTF8_STRING"_s).output, QByteArray("the clipboard before"));
}

QUORVELIN_PRIVATE_X_TEST_MAIN(TerminalTest)
#include "tst_terminal.moc"
