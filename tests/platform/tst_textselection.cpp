#include "fixture.h"
#include "platform/accessibilityreader.h"
#include "platform/keyposter.h"
#include "platform/pasteboard.h"
#include "platform/textselection.h"
#include "support/mainthreadwatchdog.h"
#include "support/testsupport.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QKeyEvent>
#include <QPainter>
#include <QWindow>
#include <QtTest>

using namespace Qt::StringLiterals;

namespace {

const QString missing = QStringLiteral("<no answer>");

// A capture waits longer on a busy machine: each of its waits counts only the time the programs
// it waits for could run (up to TextSelection::maxCoreWaitFactor times as long). The default
// deadline only bounds a hang; the tests that bound the time of a capture pass theirs.
std::optional<QString> await(const QFuture<std::optional<QString>>& future, int timeoutMs = 30000)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!future.isFinished() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    if (!future.isFinished())
        return missing;
    return future.result();
}

QByteArray pngBytes()
{
    QImage image(32, 16, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QPainter(&image).fillRect(4, 4, 8, 8, Qt::yellow);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// A window of this program that copies what it shows when it gets the copy key, as the web-mode
// panel's page does.
class CopyingWindow : public QWindow
{
public:
    int copies = 0;

protected:
    void keyPressEvent(QKeyEvent* event) override
    {
        if (event->matches(QKeySequence::Copy)) {
            ++copies;
            QGuiApplication::clipboard()->setText(QStringLiteral("text of our own window"));
        }
    }
};

// Leaves the clipboard without any owner.
void emptyClipboard()
{
    QGuiApplication::clipboard()->setText(QStringLiteral("x"));
    QGuiApplication::clipboard()->clear();
    spin(50);
}

} // namespace

namespace QTest {
// What a capture answered, in a failure's message: a text, nothing, or no answer in time.
template <> char* toString(const std::optional<QString>& text)
{
    return text ? QTest::toString(*text) : qstrdup("nothing");
}
} // namespace QTest

class TextSelectionTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void roadsBeforeTheCopy_data();
    void roadsBeforeTheCopy();
    void copyRestoresEveryFormat_data();
    void copyRestoresEveryFormat();
    void lateCopyIsUndone();
    void nothingCopiedLeavesClipboard();
    void overlappingCapturesEachRestore();
    void passwordFieldIsNeverRead();
    void ownWindowIsNeverCopiedFrom_data();
    void ownWindowIsNeverCopiedFrom();
    void frozenApplicationDoesNotFreezeUs_data();
    void frozenApplicationDoesNotFreezeUs();
    void aSelectionOwnerThatNeverAnswersHoldsNothingUp_data();
    void aSelectionOwnerThatNeverAnswersHoldsNothingUp();

private:
    // The first capture after a selection answers from PRIMARY; the next one has to copy.
    void consumePrimarySelection();
    TextSelection& selection() { return *m_selection; }

    TemporaryHome m_home;
    std::unique_ptr<KeyPoster> m_keys;
    std::unique_ptr<SelectionOwnership> m_ownership;
    std::unique_ptr<AccessibilityReader> m_accessibility;
    std::unique_ptr<TextSelection> m_selection;
};

void TextSelectionTest::initTestCase()
{
    QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty(), "xdotool is needed");
    QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("xclip")).isEmpty(), "xclip is needed");
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
    // Made now, so that the selections are followed from the start.
    m_keys = std::make_unique<KeyPoster>();
    m_ownership = std::make_unique<SelectionOwnership>();
    m_accessibility = std::make_unique<AccessibilityReader>();
    m_selection = std::make_unique<TextSelection>(*m_keys, *m_ownership, *m_accessibility);
}

void TextSelectionTest::init()
{
    QVERIFY(xclipPut("before", QStringLiteral("UTF8_STRING")));
}

void TextSelectionTest::consumePrimarySelection()
{
    // The editor takes PRIMARY as it handles the select-all key, which on a busy machine can be a
    // while after the key arrived.
    QTRY_COMPARE(xclipGet(QStringLiteral("UTF8_STRING"), QStringLiteral("primary")).output, QByteArray("alpha beta"));
    QCOMPARE(await(selection().selectedText(false)), QStringLiteral("alpha beta"));
    QCOMPARE(selection().lastRoad(), TextSelection::Road::primarySelection);
}

void TextSelectionTest::roadsBeforeTheCopy_data()
{
    QTest::addColumn<bool>("accessible");
    QTest::addColumn<bool>("withPointer");
    QTest::addColumn<TextSelection::Road>("road");
    QTest::newRow("accessibility") << true << false << TextSelection::Road::accessibility;
    QTest::newRow("primary selection") << false << true << TextSelection::Road::primarySelection;
}

void TextSelectionTest::roadsBeforeTheCopy()
{
    QFETCH(bool, accessible);
    QFETCH(bool, withPointer);
    QFETCH(TextSelection::Road, road);
    FixtureEditor editor({QStringLiteral("  two words \t"), accessible, {}, {}});
    QVERIFY(editor.isReady());
    QVERIFY(withPointer ? editor.selectAllWithPointer() : editor.selectAllWithKeys());
    spin(50);
    const quint64 copiesBefore = (*m_ownership).changeCount(QClipboard::Clipboard);

    // The selection keeps its blanks; the clipboard is not touched at all.
    QCOMPARE(await(selection().selectedText(false)), QStringLiteral("  two words \t"));
    QCOMPARE(selection().lastRoad(), road);
    QCOMPARE((*m_ownership).changeCount(QClipboard::Clipboard), copiesBefore);
    QVERIFY(!editor.keys().contains(QStringLiteral("Ctrl+C")));
    QCOMPARE(xclipGet(QStringLiteral("UTF8_STRING")).output, QByteArray("before"));
}

void TextSelectionTest::copyRestoresEveryFormat_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<QByteArray>("content"); // empty: no owner at all
    QTest::newRow("text") << QStringLiteral("UTF8_STRING") << QByteArray("before");
    QTest::newRow("same text as the selection") << QStringLiteral("UTF8_STRING") << QByteArray("alpha beta");
    QTest::newRow("image") << QStringLiteral("image/png") << pngBytes();
    QTest::newRow("rich text") << QStringLiteral("text/html") << QByteArray("<b>bold</b> words");
    QTest::newRow("empty clipboard") << QString() << QByteArray();
}

void TextSelectionTest::copyRestoresEveryFormat()
{
    QFETCH(QString, target);
    QFETCH(QByteArray, content);
    FixtureEditor editor({QStringLiteral("alpha beta"), false, {}, {}});
    QVERIFY(editor.isReady());
    QVERIFY(editor.selectAllWithKeys());
    spin(50);
    consumePrimarySelection();
    if (content.isEmpty())
        emptyClipboard();
    else
        QVERIFY(xclipPut(content, target));

    QCOMPARE(await(selection().selectedText(false)), QStringLiteral("alpha beta"));
    QCOMPARE(selection().lastRoad(), TextSelection::Road::simulatedCopy);
    QVERIFY(editor.keys().contains(QStringLiteral("Ctrl+C")));

    if (content.isEmpty()) {
        QCOMPARE(xclipTargets(), QStringList());
    } else {
        QVERIFY2(xclipTargets().contains(target), qPrintable(xclipTargets().join(QLatin1Char(' '))));
        QCOMPARE(xclipGet(target).output, content);
    }
}

void TextSelectionTest::lateCopyIsUndone()
{
    // The editor answers the copy key only after the quick answer was given.
    FixtureEditor editor(
        {QStringLiteral("alpha beta"), false, {QStringLiteral("--copy-delay"), QStringLiteral("250")}, {}});
    QVERIFY(editor.isReady());
    QVERIFY(editor.selectAllWithKeys());
    spin(50);
    consumePrimarySelection();

    const quint64 copiesBefore = (*m_ownership).changeCount(QClipboard::Clipboard);
    QCOMPARE(await(selection().selectedText(true)), std::nullopt);
    QTRY_VERIFY((*m_ownership).changeCount(QClipboard::Clipboard) != copiesBefore);
    QTRY_VERIFY(!selection().isCapturing());
    QCOMPARE(xclipGet(QStringLiteral("UTF8_STRING")).output, QByteArray("before"));
}

void TextSelectionTest::nothingCopiedLeavesClipboard()
{
    FixtureEditor editor({QStringLiteral("alpha beta"), false, {QStringLiteral("--ignore-copy")}, {}});
    QVERIFY(editor.isReady());
    QVERIFY(editor.selectAllWithKeys());
    consumePrimarySelection();

    QElapsedTimer timer;
    timer.start();
    QCOMPARE(await(selection().selectedText(false)), std::nullopt);
    // Ten polls a tenth of a second apart, the first at once.
    QVERIFY2(timer.elapsed() >= 850, qPrintable(QString::number(timer.elapsed())));
    QTRY_VERIFY(!selection().isCapturing());
    QVERIFY(!isOwnX11Window(X11SelectionConnection().owner(X11Selection::clipboard))); // still xclip's, untouched
    QCOMPARE(xclipGet(QStringLiteral("UTF8_STRING")).output, QByteArray("before"));
}

void TextSelectionTest::overlappingCapturesEachRestore()
{
    // The editor copies by itself (a little late), so its text field does not renew PRIMARY on the
    // copy key and both captures have to copy.
    FixtureEditor editor(
        {QStringLiteral("alpha beta"), false, {QStringLiteral("--copy-delay"), QStringLiteral("30")}, {}});
    QVERIFY(editor.isReady());
    QVERIFY(editor.selectAllWithKeys());
    spin(50);
    consumePrimarySelection();

    QSignalSpy capturing(&selection(), &TextSelection::capturingChanged);
    const auto first = selection().selectedText(false);
    const auto second = selection().selectedText(false);
    QCOMPARE(await(first), QStringLiteral("alpha beta"));
    QCOMPARE(await(second), QStringLiteral("alpha beta"));
    QCOMPARE(editor.keys().count(QStringLiteral("Ctrl+C")), 2);
    // One busy spell for the two of them.
    QTRY_COMPARE(capturing.count(), 2);
    QCOMPARE(capturing.at(0).first().toBool(), true);
    QCOMPARE(capturing.at(1).first().toBool(), false);
    QCOMPARE(xclipGet(QStringLiteral("UTF8_STRING")).output, QByteArray("before"));
}

void TextSelectionTest::passwordFieldIsNeverRead()
{
    FixtureEditor editor({QStringLiteral("secret"), true, {QStringLiteral("--password")}, {}});
    QVERIFY(editor.isReady());
    QVERIFY(editor.selectAllWithKeys());
    spin(50);

    QCOMPARE(await(selection().selectedText(false)), std::nullopt);
    QVERIFY(!editor.keys().contains(QStringLiteral("Ctrl+C")));
    QCOMPARE(xclipGet(QStringLiteral("UTF8_STRING")).output, QByteArray("before"));
}

void TextSelectionTest::ownWindowIsNeverCopiedFrom_data()
{
    QTest::addColumn<bool>("shortWait");
    QTest::newRow("short wait") << true;
    QTest::newRow("polling") << false;
}

void TextSelectionTest::ownWindowIsNeverCopiedFrom()
{
    // A window of ours has the focus (the web-mode panel comes to the front while its capture
    // runs): the copy key would copy from it, and its copy could not be told from the restore.
    QFETCH(bool, shortWait);
    CopyingWindow window;
    window.resize(200, 100);
    window.show();
    window.requestActivate();
    QTRY_VERIFY(window.isActive());

    QCOMPARE(await(selection().selectedText(shortWait)), std::nullopt);
    QTRY_VERIFY(!selection().isCapturing());
    spin(100);
    QCOMPARE(window.copies, 0);
    QCOMPARE(xclipGet(QStringLiteral("UTF8_STRING")).output, QByteArray("before"));
}

void TextSelectionTest::frozenApplicationDoesNotFreezeUs_data()
{
    QTest::addColumn<bool>("accessible");
    QTest::addColumn<bool>("ownsPrimary");
    QTest::addColumn<bool>("ownsClipboard");
    QTest::newRow("accessibility calls time out") << true << false << false;
    // It selected text (so it owns PRIMARY) before it froze: asking it for that text must not
    // hold up the main thread either.
    QTest::newRow("owner of the PRIMARY selection") << false << true << false;
    // It copied before it froze: the clipboard cannot be saved, so the copy road must not start
    // (the clipboard could not be put back) nor wait for it.
    QTest::newRow("owner of the clipboard") << false << false << true;
}

void TextSelectionTest::frozenApplicationDoesNotFreezeUs()
{
    QFETCH(bool, accessible);
    QFETCH(bool, ownsPrimary);
    QFETCH(bool, ownsClipboard);
    FixtureEditor editor({QStringLiteral("alpha beta"), accessible, {}, {}});
    QVERIFY(editor.isReady());
    if (ownsPrimary || ownsClipboard) {
        QVERIFY(editor.selectAllWithKeys());
        spin(50);
    }
    if (ownsClipboard) {
        consumePrimarySelection();
        const quint64 copiesBefore = (*m_ownership).changeCount(QClipboard::Clipboard);
        QCOMPARE(runTool(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("ctrl+c")}).exitCode, 0);
        QTRY_VERIFY((*m_ownership).changeCount(QClipboard::Clipboard) != copiesBefore);
        QCOMPARE(xclipGet(QStringLiteral("UTF8_STRING")).output, QByteArray("alpha beta"));
        QVERIFY(editor.waitForLine(QStringLiteral("key Ctrl+C")));
        editor.clearLines();
    }
    const QString pid = QString::number(editor.processId());
    QCOMPARE(runTool(QStringLiteral("kill"), {QStringLiteral("-STOP"), pid}).exitCode, 0);
    const auto resume = qScopeGuard([&pid] { runTool(QStringLiteral("kill"), {QStringLiteral("-CONT"), pid}); });

    // The main thread keeps turning while the calls to the frozen editor time out.
    QElapsedTimer elapsed;
    elapsed.start();
    // A wait on the frozen editor would last a whole request's wait.
    QString stall;
    {
        const MainThreadWatchdog watchdog;
        QCOMPARE(await(selection().selectedText(true), 10000), std::nullopt);
        stall = watchdog.stall(100, TextSelection::selectionRequestWaitMs);
    }
    QVERIFY2(stall.isEmpty(), qPrintable(stall));
    QVERIFY2(elapsed.elapsed() < 2000, qPrintable(QString::number(elapsed.elapsed())));
    QTRY_VERIFY(!selection().isCapturing());
    if (ownsClipboard) {
        runTool(QStringLiteral("kill"), {QStringLiteral("-CONT"), pid});
        QCOMPARE(xclipGet(QStringLiteral("UTF8_STRING")).output, QByteArray("alpha beta"));
        QVERIFY(!editor.keys().contains(QStringLiteral("Ctrl+C")));
        return;
    }
    QCOMPARE(xclipGet(QStringLiteral("UTF8_STRING")).output, QByteArray("before"));
}

void TextSelectionTest::aSelectionOwnerThatNeverAnswersHoldsNothingUp_data()
{
    QTest::addColumn<QString>("mode");         // of the frozen owner
    QTest::addColumn<QString>("ownedFirst");   // what this program owned right before: "", "clipboard", "primary"
    QTest::addColumn<bool>("focusFrozen");     // the frozen owner is the front application
    QTest::addColumn<bool>("copyKeyExpected"); // a copy is the way the frozen owner got the selection
    QTest::newRow("clipboard taken before the capture") << u"clipboard"_s << QString() << false << false;
    QTest::newRow("primary taken before the capture") << u"primary"_s << QString() << true << false;
    QTest::newRow("clipboard and primary taken by the copy, during the capture")
        << u"selections-on-copy"_s << QString() << true << true;
    QTest::newRow("clipboard taken right after we owned it") << u"clipboard"_s << u"clipboard"_s << false << false;
    QTest::newRow("primary taken right after we owned it") << u"primary"_s << u"primary"_s << true << false;
}

void TextSelectionTest::aSelectionOwnerThatNeverAnswersHoldsNothingUp()
{
    QFETCH(QString, mode);
    QFETCH(QString, ownedFirst);
    QFETCH(bool, focusFrozen);
    QFETCH(bool, copyKeyExpected);
    // The editor holds a selection made with the keys, whose PRIMARY was taken already: without the
    // frozen owner, the capture would copy from it.
    FixtureEditor editor({QStringLiteral("alpha beta"), false, {}, {}});
    QVERIFY(editor.isReady());
    QVERIFY(editor.selectAllWithKeys());
    spin(50);
    consumePrimarySelection();
    editor.clearLines();
    if (ownedFirst == QLatin1String("clipboard"))
        writePasteboardText(QStringLiteral("ours"));
    else if (ownedFirst == QLatin1String("primary"))
        writePasteboardText(QStringLiteral("ours"), QClipboard::Selection);

    QSignalSpy injecting(m_keys.get(), &KeyPoster::injectingChanged);
    const quint64 clipboardChanges = m_ownership->changeCount(QClipboard::Clipboard);
    const MainThreadWatchdog watchdog;
    FrozenOwner frozen(mode);
    QVERIFY(frozen.isReady());
    if (mode != QLatin1String("selections-on-copy")) {
        QVERIFY(frozen.waitUntilItTook());
        // The new owner is noticed without asking it anything.
        if (mode == QLatin1String("clipboard"))
            QTRY_COMPARE(m_ownership->changeCount(QClipboard::Clipboard), clipboardChanges + 1);
    }
    if (focusFrozen)
        QVERIFY(frozen.focus());

    QElapsedTimer elapsed;
    elapsed.start();
    QCOMPARE(await(selection().selectedText(false), 5000), std::nullopt);
    const qint64 captureMs = elapsed.elapsed();
    QTRY_VERIFY(!selection().isCapturing());
    // A wait on the frozen owner would last a whole request's wait.
    const QString stall = watchdog.stall(100, TextSelection::selectionRequestWaitMs);
    QVERIFY2(stall.isEmpty(), qPrintable(stall));
    QVERIFY2(captureMs < 2000, qPrintable(QString::number(captureMs)));
    QCOMPARE(injecting.count(QList<QVariant>{true}) > 0, copyKeyExpected);
    QVERIFY(!editor.keys().contains(QStringLiteral("Ctrl+C")));
    if (copyKeyExpected) {
        // The copy landed on a program that never hands it over: the clipboard is put back.
        QVERIFY(frozen.waitUntilItTook());
        QCOMPARE(xclipGet(QStringLiteral("UTF8_STRING")).output, QByteArray("before"));
        // It took PRIMARY during that capture as well: the next one finds the front application
        // holding it without an answer, and posts no key into it.
        injecting.clear();
        elapsed.restart();
        QCOMPARE(await(selection().selectedText(false), 5000), std::nullopt);
        QVERIFY2(elapsed.elapsed() < 2000, qPrintable(QString::number(elapsed.elapsed())));
        QTRY_VERIFY(!selection().isCapturing());
        QCOMPARE(injecting.count(QList<QVariant>{true}), 0);
        const QString secondStall = watchdog.stall(100, TextSelection::selectionRequestWaitMs);
        QVERIFY2(secondStall.isEmpty(), qPrintable(secondStall));
    }
}

QUORVELIN_PRIVATE_X_TEST_MAIN(TextSelectionTest)
#include "tst_textselection.moc"
