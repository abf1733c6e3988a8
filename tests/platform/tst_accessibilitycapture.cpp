// The accessibility road against real programs: mousepad (GTK 3) and the Qt fixture editor, read
// right after the context-menu shortcut's key grab, beside a frozen client of the accessibility
// bus, with the desktop's accessibility switched off at first, and many times in a row. The same
// program runs a second time offscreen, where no X server names the front window and the focus
// events alone tell it, as on Wayland.
#include "fixture.h"
#include "platform/accessibilityreader.h"
#include "platform/globalshortcuts.h"
#include "platform/textselection.h"
#include "support/testsupport.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QtTest>

#include <algorithm>
#include <csignal>

using namespace Qt::StringLiterals;

namespace {

using Outcome = AccessibilityReader::Outcome;
using Result = AccessibilityReader::Result;

const QString sentence = u"The quick brown fox jumps over the lazy dog"_s;

bool onX11()
{
    return QGuiApplication::platformName() == QLatin1String("xcb");
}

Result await(const QFuture<Result>& future, int timeoutMs = 5000)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!future.isFinished() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return future.isFinished() && future.resultCount() > 0 ? future.result() : Result{};
}

std::optional<QString> await(const QFuture<std::optional<QString>>& future, int timeoutMs = 5000)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!future.isFinished() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return future.isFinished() && future.resultCount() > 0 ? future.result() : std::nullopt;
}

// A read, asked again while it comes back without an answer. The reader gives up on a program that
// does not answer a call within a short deadline, so that a hung one cannot hold up a capture; on a
// busy machine the program in front can be kept from answering that long, and offscreen its focus
// event can come well after its window is up. Any other outcome is the read's.
Result answeredRead(AccessibilityReader& reader)
{
    QDeadlineTimer deadline(20000);
    Result result = await(reader.selectedText());
    while (result.outcome == Outcome::unavailable && !deadline.hasExpired())
        result = await(reader.selectedText());
    return result;
}

// The desktop's accessibility switch, which Qt programs look at when they start.
std::optional<bool> accessibilityEnabled()
{
    QDBusMessage get = QDBusMessage::createMethodCall(u"org.a11y.Bus"_s, u"/org/a11y/bus"_s,
                                                      u"org.freedesktop.DBus.Properties"_s, u"Get"_s);
    get << u"org.a11y.Status"_s << u"IsEnabled"_s;
    const QDBusMessage reply = QDBusConnection::sessionBus().call(get, QDBus::Block, 2000);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return std::nullopt;
    return reply.arguments().constFirst().value<QDBusVariant>().variant().toBool();
}

bool setAccessibilityEnabled(bool enabled)
{
    QDBusMessage set = QDBusMessage::createMethodCall(u"org.a11y.Bus"_s, u"/org/a11y/bus"_s,
                                                      u"org.freedesktop.DBus.Properties"_s, u"Set"_s);
    set << u"org.a11y.Status"_s << u"IsEnabled"_s << QVariant::fromValue(QDBusVariant(enabled));
    return QDBusConnection::sessionBus().call(set, QDBus::Block, 2000).type() == QDBusMessage::ReplyMessage;
}

// Selects the whole `text` of the program in front with the keys. Done once the program offers it
// as the PRIMARY selection, which it does as it handles the key, however late a busy machine lets
// it get there.
bool selectAll(const QString& text)
{
    if (runTool(u"xdotool"_s, {u"key"_s, u"--clearmodifiers"_s, u"ctrl+a"_s}).exitCode != 0)
        return false;
    return QTest::qWaitFor([&text] { return xclipGet(u"UTF8_STRING"_s, u"primary"_s).output == text.toUtf8(); }, 30000);
}

// The front program, holding the whole sentence selected: mousepad or the Qt fixture editor.
class FrontProgram
{
public:
    explicit FrontProgram(const QString& kind)
    {
        if (kind == QLatin1String("mousepad")) {
            m_mousepad = DesktopProgram::mousepad(sentence);
            m_ready = m_mousepad->isReady();
        } else {
            m_editor = std::make_unique<FixtureEditor>(FixtureEditor::Options{sentence, true, {}, {}});
            m_ready = m_editor->isReady();
        }
        m_ready = m_ready && selectAll(sentence);
    }

    [[nodiscard]] bool isReady() const { return m_ready; }

private:
    std::unique_ptr<DesktopProgram> m_mousepad;
    std::unique_ptr<FixtureEditor> m_editor;
    bool m_ready = false;
};

} // namespace

class AccessibilityCaptureTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void everyRoundUnderTheShortcutReadsTheSelection_data();
    void everyRoundUnderTheShortcutReadsTheSelection();
    void readsTheFocusedElement_data();
    void readsTheFocusedElement();
    void aProgramOffTheBusInFrontIsNotMistaken_data();
    void aProgramOffTheBusInFrontIsNotMistaken();
    void aHungProgramFocusedLastHidesNoOther();
    void qtProgramsStartedOnceItIsOnAreRead();
    void manyReadsInARow();
};

void AccessibilityCaptureTest::initTestCase()
{
    QVERIFY2(!QStandardPaths::findExecutable(u"mousepad"_s).isEmpty(), "mousepad is needed");
    QVERIFY2(!QStandardPaths::findExecutable(u"xdotool"_s).isEmpty(), "xdotool is needed");
    QVERIFY2(accessibilityEnabled().has_value(), "the test session's accessibility bus is needed");
}

void AccessibilityCaptureTest::everyRoundUnderTheShortcutReadsTheSelection_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("mousepad") << u"mousepad"_s;
    QTest::newRow("Qt editor") << u"Qt editor"_s;
}

void AccessibilityCaptureTest::everyRoundUnderTheShortcutReadsTheSelection()
{
    // The shortcut's key grab takes the keyboard focus from the front program until its key is
    // released, when the capture starts; GTK reports the focus lost meanwhile and back a moment
    // later. No round may miss the selection for that.
    if (!onX11())
        QSKIP("key grabs are X11's");
    QFETCH(QString, kind);
    FrontProgram front(kind);
    QVERIFY(front.isReady());
    const std::unique_ptr<GlobalShortcuts> shortcuts = GlobalShortcuts::create();
    QCOMPARE(shortcuts->setShortcut(u"selectToAI"_s, QKeySequence(u"Ctrl+Alt+M"_s)), std::nullopt);
    TextSelection& selection = TextSelection::shared();

    // (How long a round takes is bench_capture's to tell.)
    const MainThreadWatchdog watchdog;
    for (int round = 0; round < 10; ++round) {
        std::optional<QFuture<std::optional<QString>>> capture;
        const auto connection = connect(shortcuts.get(), &GlobalShortcuts::activated, this,
                                        [&] { capture = selection.selectedText(false); });
        QVERIFY(runTool(u"xdotool"_s, {u"key"_s, u"ctrl+alt+m"_s}).exitCode == 0);
        QTRY_VERIFY(capture.has_value());
        disconnect(connection);
        QCOMPARE(await(*capture), sentence);
        QCOMPARE(selection.lastRoad(), TextSelection::Road::accessibility);
        QTRY_VERIFY(!selection.isCapturing());
    }
    // The reads run beside the main thread, which does little at a time (CPU time, whatever else
    // the machine runs).
    QVERIFY2(watchdog.longestBusyMs() < 100, qPrintable(QString::number(watchdog.longestBusyMs())));
}

void AccessibilityCaptureTest::readsTheFocusedElement_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("focusSeen");    // the reader was there before the program took the focus
    QTest::addColumn<bool>("frozenClient"); // another client of the bus never answers
    for (const QString& kind : {u"mousepad"_s, u"Qt editor"_s}) {
        for (const bool frozenClient : {false, true}) {
            const char* beside = frozenClient ? ", beside a frozen client" : "";
            QTest::addRow("%s, focus seen%s", qPrintable(kind), beside) << kind << true << frozenClient;
            QTest::addRow("%s, focus searched%s", qPrintable(kind), beside) << kind << false << frozenClient;
        }
    }
}

void AccessibilityCaptureTest::readsTheFocusedElement()
{
    // A program that took the focus before Quorvelin started is searched for it; a client that does
    // not answer holds up neither.
    QFETCH(QString, kind);
    QFETCH(bool, focusSeen);
    QFETCH(bool, frozenClient);
    std::optional<FrozenClient> frozen;
    if (frozenClient) {
        frozen.emplace();
        QVERIFY(frozen->isStopped());
    }
    FrontProgram front(kind);
    QVERIFY(front.isReady());
    std::optional<AccessibilityReader> fresh;
    if (!focusSeen)
        fresh.emplace();
    AccessibilityReader& reader = focusSeen ? AccessibilityReader::shared() : *fresh;
    // (How long the read takes is bench_capture's to tell.)
    const MainThreadWatchdog watchdog;
    const Result result = answeredRead(reader);
    QCOMPARE(result.outcome, Outcome::selection);
    QCOMPARE(result.text, sentence);
    QVERIFY2(watchdog.longestBusyMs() < 100, qPrintable(QString::number(watchdog.longestBusyMs())));
}

void AccessibilityCaptureTest::aProgramOffTheBusInFrontIsNotMistaken_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("mousepad") << u"mousepad"_s;
    QTest::newRow("Qt editor") << u"Qt editor"_s;
}

void AccessibilityCaptureTest::aProgramOffTheBusInFrontIsNotMistaken()
{
    // The program that had the focus keeps its selection, but the user went on to one that tells
    // the accessibility bus nothing.
    QFETCH(QString, kind);
    FrontProgram earlier(kind);
    QVERIFY(earlier.isReady());
    QCOMPARE(answeredRead(AccessibilityReader::shared()).outcome, Outcome::selection);
    FixtureEditor silent({u"not on the bus"_s, false, {}, {}});
    QVERIFY(silent.isReady());
    QVERIFY(selectAll(u"not on the bus"_s));
    spin(200); // the earlier program tells that its window is no longer active

    const Result result = await(AccessibilityReader::shared().selectedText());
    QCOMPARE(result.outcome, Outcome::unavailable);
    QCOMPARE(result.text, std::nullopt);
}

void AccessibilityCaptureTest::aHungProgramFocusedLastHidesNoOther()
{
    // The last focus event came from a program that hung right after: it never tells that its
    // window was left, and the program the user works in may never have told of its focus (a Qt
    // program that takes the focus before it joins the bus sends none). The one in front is found.
    FrontProgram front(u"Qt editor"_s);
    QVERIFY(front.isReady());
    AccessibilityReader reader;
    // The first read searches (the editor's focus came before this reader); the second one's calls
    // go after the reader's subscription to the focus events on the same connection.
    QCOMPARE(answeredRead(reader).text, sentence);
    QCOMPARE(answeredRead(reader).text, sentence);

    QProcess hung;
    hung.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // Debian's own Python, where python3-gi is installed (not one a version manager put first).
    hung.start(u"/usr/bin/python3"_s,
               {qEnvironmentVariable("QUORVELIN_SOURCE_DIR") + u"/tests/platform/hungfocus.py"_s});
    const auto end = qScopeGuard([&hung] {
        hung.kill();
        hung.waitForFinished(5000);
    });
    QVERIFY(hung.waitForStarted(5000));
    QByteArray said;
    QTRY_VERIFY2_WITH_TIMEOUT((said += hung.readAllStandardOutput()).contains("ready"),
                              qPrintable(QString::fromUtf8(said) + u" state "_s + QString::number(hung.state())),
                              20000);
    // Its focus event reached the reader's connection before the answers to this read's calls, so
    // it is noted once this read is done, whatever the read found.
    (void)await(reader.selectedText());

    const Result result = answeredRead(reader);
    QCOMPARE(result.outcome, Outcome::selection);
    QCOMPARE(result.text, sentence);
}

void AccessibilityCaptureTest::qtProgramsStartedOnceItIsOnAreRead()
{
    // Qt programs look at the desktop's accessibility switch when they start, and join the bus
    // only when it is on.
    QVERIFY(setAccessibilityEnabled(false));
    const auto restore = qScopeGuard([] { setAccessibilityEnabled(true); });
    QCOMPARE(accessibilityEnabled(), false);
    // The editor as a person starts it, without forcing its accessibility either way (no bus
    // address of its own).
    const FixtureEditor::Options asStarted{sentence, false, {}, {u"AT_SPI_BUS_ADDRESS="_s}};
    {
        FixtureEditor before(asStarted);
        QVERIFY(before.isReady());
        QVERIFY(selectAll(sentence));
        QVERIFY(!joinedAccessibilityBus(before.processId()));
        QCOMPARE(await(AccessibilityReader::shared().selectedText()).outcome, Outcome::unavailable);
    }

    AccessibilityReader reader; // as Quorvelin starts
    QTRY_COMPARE(accessibilityEnabled(), true);
    FixtureEditor editor(asStarted);
    QVERIFY(editor.isReady());
    QVERIFY(selectAll(sentence));
    QTRY_VERIFY(joinedAccessibilityBus(editor.processId()));
    const Result result = answeredRead(reader);
    QCOMPARE(result.outcome, Outcome::selection);
    QCOMPARE(result.text, sentence);
}

void AccessibilityCaptureTest::manyReadsInARow()
{
    // Reads one after another while the main thread is busy, from readers old and new, against
    // programs that come and go: every read answers (asked again where the machine kept the program
    // from answering in time), and nothing of the bus's traffic is handled
    // on the main thread at the same time as on a reader's.
    QTimer busy;
    busy.setInterval(0);
    connect(&busy, &QTimer::timeout, &busy, [] { QThread::usleep(500); });
    busy.start();
    for (int program = 0; program < 4; ++program) {
        FrontProgram front(program % 2 ? u"Qt editor"_s : u"mousepad"_s);
        QVERIFY(front.isReady());
        AccessibilityReader fresh;
        for (int read = 0; read < 50; ++read) {
            AccessibilityReader& reader = read % 2 ? fresh : AccessibilityReader::shared();
            const Result result = answeredRead(reader);
            QCOMPARE(result.outcome, Outcome::selection);
            QCOMPARE(result.text, sentence);
        }
    }
}

QUORVELIN_PRIVATE_X_TEST_MAIN(AccessibilityCaptureTest)
#include "tst_accessibilitycapture.moc"
