// The paste transaction against real programs on an X server of the test's own: a GTK 3 text view
// and the Qt fixture editor take the pastes, another program owns the clipboard with a picture, a
// text in two forms, rich text and a private type (or owns it and never answers); CopyQ keeps a
// history of the clipboard. (xterm: see tst_terminal; the whole road from the menu:
// tst_inlineendtoend.)
#include "fixture.h"
#include "platform/keyposter.h"
#include "platform/rawinputmonitor.h"
#include "platform/x11pastetransaction.h"
#include "support/testsupport.h"

#include <QDirIterator>
#include <QFileInfo>
#include <QMimeData>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

const QByteArray ownerText = "text held before the paste";
const QString selectedLine = u"alpha beta"_s;

enum class Editor { gtk, qt };

// The editor with all of "alpha beta" selected and the keyboard focus. A busy GTK view takes a
// while for each paste.
std::unique_ptr<FixtureEditor> editorWithSelection(Editor kind, bool busy = false)
{
    const FixtureEditor::Options options{
        selectedLine, false, busy ? QStringList{u"--busy-ms"_s, u"150"_s} : QStringList(), {}};
    auto editor = kind == Editor::gtk ? std::make_unique<FixtureEditor>(options, gtkTextViewProgram())
                                      : std::make_unique<FixtureEditor>(options);
    if (!editor->isReady() || (kind == Editor::qt && !editor->selectAllWithKeys()))
        return nullptr;
    spin(100);
    (void)editor->lines(); // what it said so far is no paste
    editor->clearLines();
    return editor;
}

// The field's text now, by the editor's "text" lines.
QString documentOf(FixtureEditor& editor)
{
    QString text = selectedLine;
    for (const QString& line : editor.lines()) {
        if (line.startsWith(u"text "_s))
            text = line.mid(5);
    }
    return text;
}

qsizetype pastedLength(const QSignalSpy& pasted)
{
    qsizetype length = 0;
    for (const QList<QVariant>& signal : pasted)
        length += signal.first().value<qsizetype>();
    return length;
}

// The moment another program copies during an insertion.
enum class CopyMoment { whileNoPieceWaits, beforeTheNextPiece, beforeItsPasteKey, afterItsPasteKey };

// When another program copies after the program in front took the answer's last piece.
enum class LateCopy { beforeTheEnd, whileHandedBack };

// What stands where the clipboard is kept while an insertion holds it.
enum class Planted { linkToUsersFile, linkToWhereNoFileIs, namedPipe, linkAsTheFolder };

// Every entry below the folder whose path (from `root`) starts with `prefix`, as lstat sees it: its
// type and mode, and a file's bytes or a link's target. Links are not followed.
QStringList treeOf(const QString& root, const QString& prefix)
{
    QStringList entries;
    QDirIterator it(root, QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString name = path.mid(root.size());
        if (!name.startsWith(prefix))
            continue;
        struct stat status
        {
        };
        if (::lstat(QFile::encodeName(path).constData(), &status) != 0)
            continue;
        QString entry = name + u' ' + QString::number(status.st_mode, 8);
        if (S_ISLNK(status.st_mode)) {
            entry += u" -> "_s + QFile::symLinkTarget(path);
        } else if (S_ISREG(status.st_mode)) {
            QFile file(path);
            entry += u' ' + QString::fromLatin1(file.open(QIODevice::ReadOnly) ? file.readAll().toHex() : "?");
        }
        entries << entry;
    }
    entries.sort();
    return entries;
}

} // namespace

Q_DECLARE_METATYPE(Editor)
Q_DECLARE_METATYPE(CopyMoment)
Q_DECLARE_METATYPE(LateCopy)
Q_DECLARE_METATYPE(Planted)

class PasteTransactionTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void piecesGoInWholeAndInOrderAndTheClipboardComesBack_data();
    void piecesGoInWholeAndInOrderAndTheClipboardComesBack();
    void aPasteNotFetchedFailsAndTheSavedClipboardNeverLands();
    void aClipboardOwnerThatNeverAnswersHoldsNothingUp();
    void aClipboardTakenMeanwhileIsLeftAlone_data();
    void aClipboardTakenMeanwhileIsLeftAlone();
    void aCopyDuringTheInsertionStopsItThere_data();
    void aCopyDuringTheInsertionStopsItThere();
    void aClipboardManagerKeepsOnlyTheUsersEntry();
    void aCrashLeavesTheClipboardToTheNextStart_data();
    void aCrashLeavesTheClipboardToTheNextStart();
    void whatIsPlantedWhereTheClipboardIsKeptIsLeftAlone_data();
    void whatIsPlantedWhereTheClipboardIsKeptIsLeftAlone();

private:
    TemporaryHome m_home;
    std::unique_ptr<KeyPoster> m_keys;
};

void PasteTransactionTest::initTestCase()
{
    QVERIFY2(QFile::exists(gtkTextViewProgram().first()), "python3 with GTK 3 (python3-gi) is needed");
    QCOMPARE(QGuiApplication::platformName(), u"xcb"_s);
    m_keys = std::make_unique<KeyPoster>();
    QVERIFY(m_keys->isAvailable());
}

void PasteTransactionTest::piecesGoInWholeAndInOrderAndTheClipboardComesBack_data()
{
    QTest::addColumn<Editor>("editor");
    QTest::addColumn<bool>("clipboardManager");
    // GTK asks for its own rich-text form first, which we refuse: that is not the paste yet.
    QTest::newRow("GTK") << Editor::gtk << false;
    QTest::newRow("Qt") << Editor::qt << false;
    // A clipboard manager reads the text of every new owner: that is not the paste either, however
    // long the program takes to paste.
    QTest::newRow("GTK busy when pasting, a clipboard manager running") << Editor::gtk << true;
    QTest::newRow("Qt, a clipboard manager running") << Editor::qt << true;
}

void PasteTransactionTest::piecesGoInWholeAndInOrderAndTheClipboardComesBack()
{
    QFETCH(Editor, editor);
    QFETCH(bool, clipboardManager);
    std::unique_ptr<FixtureEditor> manager;
    if (clipboardManager) {
        manager = std::make_unique<FixtureEditor>(
            FixtureEditor::Options{QString(), false, {u"--watch-clipboard"_s}, {}}, gtkTextViewProgram());
        QVERIFY(manager->isReady());
    }
    const auto front = editorWithSelection(editor, clipboardManager && editor == Editor::gtk);
    QVERIFY(front);
    ClipboardOwner owner(ownerText);
    QVERIFY(owner.isReady());
    if (manager)
        QVERIFY(manager->waitForLine(u"clipboard "_s + QString::fromUtf8(ownerText)));

    ClipboardPasteTransaction paste(*m_keys);
    QCOMPARE(paste.pasteKey(), PasteKey::ctrlV);
    QSignalSpy pasted(&paste, &PasteTransaction::pasted);
    QSignalSpy failed(&paste, &PasteTransaction::failed);
    QSignalSpy finished(&paste, &PasteTransaction::finished);
    // Faster than any program fetches them: they gather while a paste is on its way.
    const QStringList pieces{u"The"_s, u" quick"_s, u" brown"_s, u" fox"_s, u" jumps."_s};
    for (const QString& piece : pieces) {
        paste.paste(piece);
        spin(3);
    }
    paste.finish();
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 10000);
    QCOMPARE(failed.count(), 0);
    QCOMPARE(pastedLength(pasted), pieces.join(QString()).size());
    spin(200);
    QCOMPARE(documentOf(*front), pieces.join(QString()));
    for (const QString& key : front->keys())
        QVERIFY2(key.compare(u"ctrl+v"_s, Qt::CaseInsensitive) == 0, qPrintable(front->keys().join(u' ')));
    QVERIFY(owner.contentIsBack());
    if (manager) // it did read our pieces
        QVERIFY2(manager->lines().size() > 2, qPrintable(manager->lines().join(u" | "_s)));
}

void PasteTransactionTest::aPasteNotFetchedFailsAndTheSavedClipboardNeverLands()
{
    const auto front = editorWithSelection(Editor::gtk);
    QVERIFY(front);
    ClipboardOwner owner(ownerText);
    QVERIFY(owner.isReady());
    // The program in front hangs: it gets the paste key but reads it only when it wakes up.
    const QString pid = QString::number(front->processId());
    QCOMPARE(runTool(u"kill"_s, {u"-STOP"_s, pid}).exitCode, 0);
    auto resume = qScopeGuard([&pid] { runTool(u"kill"_s, {u"-CONT"_s, pid}); });

    ClipboardPasteTransaction paste(*m_keys);
    QSignalSpy failed(&paste, &PasteTransaction::failed);
    QSignalSpy finished(&paste, &PasteTransaction::finished);
    QString stall;
    {
        const MainThreadWatchdog watchdog;
        paste.paste(u"the answer"_s);
        paste.paste(u" and more"_s);
        paste.finish();
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, ClipboardPasteTransaction::fetchTimeoutMs + 3000);
        // A wait on the hung program would last until the paste is given up.
        stall = watchdog.stall(100, ClipboardPasteTransaction::fetchTimeoutMs);
    }
    QCOMPARE(failed.count(), 1);
    QCOMPARE(failed.first().first().value<PasteTransaction::Failure>(), PasteTransaction::Failure::notFetched);
    QVERIFY2(stall.isEmpty(), qPrintable(stall));
    QVERIFY(owner.contentIsBack());

    // It wakes up and asks for the paste of its key, long given up: it is refused, not handed the
    // clipboard of before.
    resume.dismiss();
    QCOMPARE(runTool(u"kill"_s, {u"-CONT"_s, pid}).exitCode, 0);
    spin(1500);
    QVERIFY2(!documentOf(*front).contains(QString::fromUtf8(ownerText)), qPrintable(documentOf(*front)));
    QVERIFY(!documentOf(*front).contains(u"answer"_s));
    QVERIFY(owner.contentIsBack());
}

void PasteTransactionTest::aClipboardOwnerThatNeverAnswersHoldsNothingUp()
{
    const auto front = editorWithSelection(Editor::qt);
    QVERIFY(front);
    FrozenOwner frozen(u"clipboard"_s);
    QVERIFY(frozen.isReady());
    QVERIFY(frozen.waitUntilItTook());
    QCOMPARE(runTool(u"xdotool"_s, {u"windowfocus"_s, u"--sync"_s, front->windowId()}).exitCode, 0);

    const MainThreadWatchdog watchdog;
    ClipboardPasteTransaction paste(*m_keys);
    QSignalSpy failed(&paste, &PasteTransaction::failed);
    QSignalSpy finished(&paste, &PasteTransaction::finished);
    paste.paste(u"the answer"_s);
    paste.finish();
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, ClipboardPasteTransaction::ownerWaitMs + 5000);
    QCOMPARE(failed.count(), 0);
    QVERIFY2(front->waitForLine(u"text the answer"_s), qPrintable(front->lines().join(u" | "_s)));
    // A wait on the frozen owner would last until it is taken for frozen.
    const QString stall = watchdog.stall(100, ClipboardPasteTransaction::ownerWaitMs);
    QVERIFY2(stall.isEmpty(), qPrintable(stall));
    // What the frozen program held could not be read, so it cannot come back: the answer stays.
    QCOMPARE(xclipGet(u"UTF8_STRING"_s).output, QByteArray("the answer"));
}

void PasteTransactionTest::aClipboardTakenMeanwhileIsLeftAlone_data()
{
    QTest::addColumn<LateCopy>("moment");
    // More of the answer may still come; none is waiting.
    QTest::newRow("before the answer's end") << LateCopy::beforeTheEnd;
    // The answer is over and the clipboard on its way back: the copy comes first.
    QTest::newRow("while the clipboard is handed back") << LateCopy::whileHandedBack;
}

// The program in front took the answer's last piece, then the user copies something before the
// insertion is over: the whole answer is in, so nothing failed, and that copy is what the clipboard
// keeps.
void PasteTransactionTest::aClipboardTakenMeanwhileIsLeftAlone()
{
    QFETCH(LateCopy, moment);
    const auto front = editorWithSelection(Editor::qt);
    QVERIFY(front);
    ClipboardOwner owner(ownerText);
    QVERIFY(owner.isReady());

    ClipboardPasteTransaction paste(*m_keys);
    QSignalSpy pasted(&paste, &PasteTransaction::pasted);
    QSignalSpy failed(&paste, &PasteTransaction::failed);
    QSignalSpy finished(&paste, &PasteTransaction::finished);
    paste.paste(u"the answer"_s);
    QTRY_COMPARE_WITH_TIMEOUT(pasted.count(), 1, hangMs);
    std::optional<HoldingCopier> copier;
    if (moment == LateCopy::beforeTheEnd) {
        QVERIFY(xclipPut("copied meanwhile", u"UTF8_STRING"_s));
        // The transaction has heard of the copy before it hears of the end.
        QTRY_VERIFY_WITH_TIMEOUT(!QGuiApplication::clipboard()->ownsClipboard(), hangMs);
        QCoreApplication::sendPostedEvents(&paste, QEvent::MetaCall);
        paste.finish();
    } else {
        copier.emplace();
        QVERIFY(copier->hold());
        paste.finish(); // the server takes its hand-back in after the copy
        QVERIFY(copier->copyAndLetGo());
    }
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, hangMs);
    QCOMPARE(failed.count(), 0);
    QCOMPARE(pastedLength(pasted), u"the answer"_s.size());
    if (copier)
        QVERIFY(copier->ownsClipboard());
    else
        QCOMPARE(xclipGet(u"UTF8_STRING"_s).output, QByteArray("copied meanwhile"));
    QVERIFY2(front->waitForLine(u"text the answer"_s, hangMs), qPrintable(front->lines().join(u" | "_s)));
    QCOMPARE(documentOf(*front), u"the answer"_s);
    QCOMPARE(front->keys().size(), 1);
}

void PasteTransactionTest::aCopyDuringTheInsertionStopsItThere_data()
{
    QTest::addColumn<CopyMoment>("moment");
    // The piece before was fetched, the next has not come yet: it will not go.
    QTest::newRow("before the next piece comes") << CopyMoment::whileNoPieceWaits;
    QTest::newRow("before the next piece is written") << CopyMoment::beforeTheNextPiece;
    // The piece is on the clipboard, its paste key waits its turn: the key would fetch the copy.
    QTest::newRow("after the piece is written, before its paste key") << CopyMoment::beforeItsPasteKey;
    // The key is on its way to the program, which reads the clipboard only when it gets to it, from
    // the copy's owner then. A key once sent cannot be taken back.
    QTest::newRow("after its paste key, before the program read the clipboard") << CopyMoment::afterItsPasteKey;
}

void PasteTransactionTest::aCopyDuringTheInsertionStopsItThere()
{
    QFETCH(CopyMoment, moment);
    const auto front = editorWithSelection(Editor::qt);
    QVERIFY(front);
    ClipboardOwner owner(ownerText);
    QVERIFY(owner.isReady());

    ClipboardPasteTransaction paste(*m_keys);
    QSignalSpy pasted(&paste, &PasteTransaction::pasted);
    QSignalSpy failed(&paste, &PasteTransaction::failed);
    QSignalSpy finished(&paste, &PasteTransaction::finished);
    paste.paste(u"the answer"_s);
    QTRY_COMPARE_WITH_TIMEOUT(pasted.count(), 1, hangMs);

    // A third program copies: while the next piece waits (its owner is ready before this returns),
    // as soon as that piece is on the clipboard, before its paste key goes out, or once the key went
    // out to the program, which is kept from reading it until the copy is made.
    std::optional<ClipboardOwner> third;
    QMetaObject::Connection written;
    const QString pid = QString::number(front->processId());
    bool stopped = false;
    const auto resume = qScopeGuard([&] {
        if (stopped)
            runTool(u"kill"_s, {u"-CONT"_s, pid});
    });
    std::optional<RawInputMonitor> keys;
    if (moment == CopyMoment::afterItsPasteKey) {
        keys.emplace();
        QVERIFY(keys->isAvailable());
        QCOMPARE(runTool(u"kill"_s, {u"-STOP"_s, pid}).exitCode, 0);
        stopped = true;
        // The X server took the paste key (any key but a modifier): now the copy.
        connect(&*keys, &RawInputMonitor::keyPressed, this, [&] {
            if (!third)
                QMetaObject::invokeMethod(
                    this, [&third] { third.emplace("copied meanwhile"); }, Qt::QueuedConnection);
        });
        paste.paste(u" and more"_s);
        QTRY_VERIFY_WITH_TIMEOUT(third && third->isReady(), hangMs);
        QCOMPARE(runTool(u"kill"_s, {u"-CONT"_s, pid}).exitCode, 0);
        stopped = false;
    } else if (moment == CopyMoment::beforeItsPasteKey) {
        written = connect(QGuiApplication::clipboard(), &QClipboard::changed, this, [&](QClipboard::Mode mode) {
            if (mode != QClipboard::Clipboard || third)
                return;
            QMetaObject::invokeMethod(
                this, [&third] { third.emplace("copied meanwhile"); }, Qt::QueuedConnection);
            disconnect(written);
        });
        paste.paste(u" and more"_s);
    } else if (moment == CopyMoment::whileNoPieceWaits) {
        third.emplace("copied meanwhile");
        QTRY_VERIFY_WITH_TIMEOUT(!QGuiApplication::clipboard()->ownsClipboard(), hangMs);
        QCoreApplication::sendPostedEvents(&paste, QEvent::MetaCall);
        paste.paste(u" and more"_s);
    } else {
        paste.paste(u" and more"_s);
        third.emplace("copied meanwhile");
    }
    paste.paste(u" and the rest"_s);
    paste.finish();
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, hangMs);
    QVERIFY(third && third->isReady());
    QCOMPARE(failed.count(), 1);
    QCOMPARE(failed.first().first().value<PasteTransaction::Failure>(), PasteTransaction::Failure::clipboardTakenOver);
    QCOMPARE(pasted.count(), 1);
    if (moment == CopyMoment::afterItsPasteKey) {
        // It reads the clipboard as it handles its paste key, before the next key: once it typed
        // that one, it is done with the paste.
        QCOMPARE(runTool(u"xdotool"_s, {u"key"_s, u"x"_s}).exitCode, 0);
        QTRY_VERIFY_WITH_TIMEOUT(documentOf(*front).endsWith(u'x'), hangMs);
    }
    spin(500);
    // Only the piece pasted before, and the copy stays where the user put it. A key already sent
    // fetches the copy, unless its owner refuses a request older than its copy (as Qt's clipboard
    // does, and this owner): the program's paste goes by the time of its key or of a later event.
    const QString document = documentOf(*front);
    if (moment == CopyMoment::afterItsPasteKey) {
        QVERIFY2(document == u"the answerx"_s || document == u"the answercopied meanwhilex"_s, qPrintable(document));
        QCOMPARE(front->keys().size(), 3);
    } else {
        QCOMPARE(document, u"the answer"_s);
        QCOMPARE(front->keys().size(), 1);
    }
    QVERIFY(third->contentIsBack());
}

void PasteTransactionTest::aClipboardManagerKeepsOnlyTheUsersEntry()
{
    QVERIFY2(!QStandardPaths::findExecutable(u"copyq"_s).isEmpty(), "copyq is needed");
    CopyQ manager(m_home.configHome() + u"/copyq-test"_s);
    QVERIFY(manager.isReady());
    const auto front = editorWithSelection(Editor::gtk);
    QVERIFY(front);
    ClipboardOwner owner(ownerText);
    QVERIFY(owner.isReady());
    QTRY_COMPARE_WITH_TIMEOUT(manager.history(), QStringList{QString::fromUtf8(ownerText)}, 10000);

    ClipboardPasteTransaction paste(*m_keys);
    QSignalSpy pasted(&paste, &PasteTransaction::pasted);
    QSignalSpy finished(&paste, &PasteTransaction::finished);
    // Each piece stays on the clipboard until it was fetched: long enough for the manager to read it.
    const QStringList pieces{u"The"_s, u" quick"_s, u" brown"_s, u" fox."_s};
    for (const QString& piece : pieces) {
        paste.paste(piece);
        QTRY_COMPARE_WITH_TIMEOUT(pasted.count(), int(&piece - pieces.data()) + 1, 5000);
    }
    paste.finish();
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 5000);
    QVERIFY(owner.contentIsBack());

    // A copy of the user's after it: once the manager has it, it has handled everything before.
    QVERIFY(xclipPut("copied after", u"UTF8_STRING"_s));
    QTRY_COMPARE_WITH_TIMEOUT(manager.history().value(0), u"copied after"_s, 10000);
    const QStringList history = manager.history();
    QVERIFY2(history == (QStringList{u"copied after"_s, QString::fromUtf8(ownerText)}),
             qPrintable(history.join(u" | "_s)));
}

void PasteTransactionTest::aCrashLeavesTheClipboardToTheNextStart_data()
{
    QTest::addColumn<bool>("copiedSince");
    QTest::newRow("the clipboard left without an owner") << false;
    QTest::newRow("the user copied something since") << true;
}

void PasteTransactionTest::aCrashLeavesTheClipboardToTheNextStart()
{
    QFETCH(bool, copiedSince);
    const auto front = editorWithSelection(Editor::qt);
    QVERIFY(front);
    ClipboardOwner owner(ownerText);
    QVERIFY(owner.isReady());

    // Another process pastes (this one cannot be killed and go on) and dies mid-insertion.
    QProcess program;
    program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    program.start(pastingProgram(), {u"the answer"_s, u" and more"_s, u" and the rest"_s});
    QByteArray said;
    QVERIFY(QTest::qWaitFor(
        [&] {
            said += program.readAllStandardOutput();
            return said.contains("pasted 1");
        },
        10000));
    program.kill(); // SIGKILL: nothing of its own is put back
    QVERIFY(program.waitForFinished(5000));
    // The program the content came from has been closed since: only the kept copy remains.
    owner.quit();
    QTRY_VERIFY(xclipTargets().isEmpty());

    const QString folder = ClipboardKeeper::folder();
    const QString kept = folder + u"/clipboard"_s;
    QVERIFY(QFile::exists(kept));
    // The user's own alone can read it.
    QCOMPARE(QFileInfo(folder).permissions(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                                  QFileDevice::ReadUser | QFileDevice::WriteUser |
                                                  QFileDevice::ExeUser);
    QCOMPARE(QFileInfo(kept).permissions(),
             QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser | QFileDevice::WriteUser);
    if (copiedSince)
        QVERIFY(xclipPut("copied since", u"UTF8_STRING"_s));

    // The next start of the program: once it has looked, the kept copy is gone.
    QProcess tray;
    tray.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    tray.setStandardOutputFile(QProcess::nullDevice());
    tray.start(QStringLiteral(QUORVELIN_EXECUTABLE), {});
    auto stopTray = qScopeGuard([&tray] {
        tray.terminate();
        if (!tray.waitForFinished(10000))
            tray.kill();
    });
    QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(kept) || tray.state() == QProcess::NotRunning, 30000);
    QCOMPARE(tray.state(), QProcess::Running);
    if (copiedSince)
        QCOMPARE(xclipGet(u"UTF8_STRING"_s).output, QByteArray("copied since"));
    else
        QVERIFY(owner.contentIsBack());
    // And it ends cleanly, whatever it serves.
    stopTray.dismiss();
    tray.terminate();
    QVERIFY(tray.waitForFinished(10000));
    QCOMPARE(tray.exitStatus(), QProcess::NormalExit);
    QCOMPARE(tray.exitCode(), 0);
}

void PasteTransactionTest::whatIsPlantedWhereTheClipboardIsKeptIsLeftAlone_data()
{
    QTest::addColumn<Planted>("planted");
    // The file holds what a crashed run would have kept: followed, it would be put back.
    QTest::newRow("a link to a file of the user's") << Planted::linkToUsersFile;
    QTest::newRow("a link to where no file is") << Planted::linkToWhereNoFileIs;
    // Opened for reading, a pipe would wait for a writer that never comes.
    QTest::newRow("a named pipe") << Planted::namedPipe;
    QTest::newRow("a link in the folder's place, to a folder of the user's") << Planted::linkAsTheFolder;
}

// Something other than the file it makes itself stands where the program keeps the clipboard: the
// paste goes on and gives the clipboard back, and neither the paste nor the next start's look for
// what a crashed run left writes, reads, removes or changes the mode of it or of what it points to.
void PasteTransactionTest::whatIsPlantedWhereTheClipboardIsKeptIsLeftAlone()
{
    QFETCH(Planted, planted);
    // A runtime folder of this test's own: other tests of the session paste meanwhile.
    QTemporaryDir runtime;
    QTemporaryDir users;
    QVERIFY(runtime.isValid() && users.isValid());
    const QByteArray runtimeBefore = qgetenv("XDG_RUNTIME_DIR");
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
    const auto restoreRuntime = qScopeGuard([&runtimeBefore] {
        if (runtimeBefore.isEmpty())
            qunsetenv("XDG_RUNTIME_DIR");
        else
            qputenv("XDG_RUNTIME_DIR", runtimeBefore);
    });

    const QString folder = runtime.filePath(u"quorvelin"_s);
    QMimeData kept;
    kept.setText(u"kept by a crashed run"_s);
    const QByteArray keptBytes = ClipboardSnapshot::fromMimeData(&kept, QClipboard::Clipboard).serialized();
    const auto usersFile = [&keptBytes](const QString& path) {
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write(keptBytes) == keptBytes.size() &&
               file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                                   QFileDevice::ReadOther);
    };
    if (planted != Planted::linkAsTheFolder)
        QVERIFY(QDir().mkdir(folder) && ::chmod(QFile::encodeName(folder).constData(), 0700) == 0);
    switch (planted) {
    case Planted::linkToUsersFile:
        QVERIFY(usersFile(users.filePath(u"notes"_s)));
        QVERIFY(QFile::link(users.filePath(u"notes"_s), folder + u"/clipboard"_s));
        break;
    case Planted::linkToWhereNoFileIs:
        QVERIFY(QFile::link(users.filePath(u"notes"_s), folder + u"/clipboard"_s));
        break;
    case Planted::namedPipe:
        QCOMPARE(::mkfifo(QFile::encodeName(folder + u"/clipboard"_s).constData(), 0600), 0);
        break;
    case Planted::linkAsTheFolder:
        QVERIFY(::chmod(QFile::encodeName(users.path()).constData(), 0755) == 0);
        QVERIFY(usersFile(users.filePath(u"clipboard"_s)));
        QVERIFY(QFile::link(users.path(), folder));
        break;
    }
    // The user's folder's own mode too: it is the one a followed link to the folder would get.
    const auto now = [&] {
        return treeOf(runtime.path(), u"/quorvelin"_s) + treeOf(users.path(), QString())
               << u"the user's folder "_s + QString::number(QFileInfo(users.path()).permissions(), 16);
    };
    const QStringList before = now();

    const auto front = editorWithSelection(Editor::qt);
    QVERIFY(front);
    ClipboardOwner owner(ownerText);
    QVERIFY(owner.isReady());
    {
        ClipboardPasteTransaction paste(*m_keys);
        QSignalSpy failed(&paste, &PasteTransaction::failed);
        QSignalSpy finished(&paste, &PasteTransaction::finished);
        paste.paste(u"the answer"_s);
        paste.finish();
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, hangMs);
        QCOMPARE(failed.count(), 0);
    }
    QVERIFY2(front->waitForLine(u"text the answer"_s), qPrintable(front->lines().join(u" | "_s)));
    QVERIFY(owner.contentIsBack());
    QCOMPARE(now(), before);

    // The next start looks for what a crashed run kept: with nobody owning the clipboard, a kept copy
    // would be put back.
    owner.quit();
    ClipboardOwner other("copied since");
    QVERIFY(other.isReady());
    other.quit();
    QTRY_VERIFY(xclipTargets().isEmpty());
    const QFuture<void> restored = ClipboardKeeper::restoreLeftBehind();
    QTRY_VERIFY_WITH_TIMEOUT(restored.isFinished(), hangMs);
    QCOMPARE(xclipTargets(), QStringList());
    QCOMPARE(now(), before);
}

QUORVELIN_PRIVATE_X_TEST_MAIN(PasteTransactionTest)
#include "tst_pastetransaction.moc"
