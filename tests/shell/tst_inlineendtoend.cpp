// Inline insertion as a person uses it, in the programs people use: text selected in a GTK 3 text
// view, in the Qt fixture editor, in xterm (a bash prompt) or in a textarea of a Qt WebEngine page,
// and in programs nobody here wrote: Chromium (a page whose paste handler reads the clipboard, a
// contenteditable), lxterminal, LibreOffice Writer, gnome-text-editor (GTK 4) and FeatherPad (Qt);
// the menu at the pointer; a command chosen with Shift (replace) or Alt (insert after) held, by a
// click on its item or with Return, the key let go of at once, a moment later or only at the end;
// the answer streamed from a loopback server. Another program owns the clipboard with a picture,
// a text in two forms, rich text and a private type, and gets exactly those back, byte for byte; a
// program that copies during the insertion keeps its copy; CopyQ, running, keeps only the user's
// entry.
#include "endtoendsupport.h"
#include "frontprograms.h"
#include "notificationrecorder.h"
#include "platform/selectionownership.h"
#include "platform/x11pastetransaction.h"
#include "shellxserver.h"

#include <QApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QMenu>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

enum class Editor {
    gtk,
    qt,
    xterm,
    web,
    chromiumPasteHandler,
    chromiumEditable,
    lxterminal,
    writer,
    gnomeTextEditor,
    featherPad
};
enum class Choice { click, returnKey };

const QString selectedLine = QStringLiteral("alpha beta");
const QStringList answerWords{QStringLiteral("The"),   QStringLiteral(" quick"), QStringLiteral(" brown"),
                              QStringLiteral(" fox"),  QStringLiteral(" jumps"), QStringLiteral(" over"),
                              QStringLiteral(" the"),  QStringLiteral(" lazy"),  QStringLiteral(" dog"),
                              QStringLiteral(" once"), QStringLiteral(" more.")};
const QByteArray ownerText = "text held before the run";
const QString secondLine = QStringLiteral("Second line"); // in Writer, a paragraph after the selected one

// How long the end of an insertion is waited for: a bound on a hang, nothing more. An insertion
// goes as fast as the program in front fetches its pieces, which a busy machine slows down; a
// piece the program does not fetch in time ends the insertion early, and the document tells.
constexpr int insertionHangMs = 120000;

bool isTerminal(Editor editor)
{
    return editor == Editor::xterm || editor == Editor::lxterminal;
}

// The program a row needs when it is not installed.
std::optional<QString> missingProgram(Editor editor)
{
    switch (editor) {
    case Editor::chromiumPasteHandler:
    case Editor::chromiumEditable:
        return ChromiumPage::installed() ? std::nullopt : std::optional<QString>(QStringLiteral("chromium"));
    case Editor::lxterminal:
        return RawTerminal::installed(RawTerminal::Program::lxterminal)
                   ? std::nullopt
                   : std::optional<QString>(QStringLiteral("lxterminal"));
    case Editor::writer:
        return DesktopEditor::installed(DesktopEditor::Program::writer)
                   ? std::nullopt
                   : std::optional<QString>(QStringLiteral("libreoffice-writer"));
    case Editor::gnomeTextEditor:
        return DesktopEditor::installed(DesktopEditor::Program::gnomeTextEditor)
                   ? std::nullopt
                   : std::optional<QString>(QStringLiteral("gnome-text-editor"));
    case Editor::featherPad:
        return DesktopEditor::installed(DesktopEditor::Program::featherPad)
                   ? std::nullopt
                   : std::optional<QString>(QStringLiteral("featherpad"));
    default:
        return std::nullopt;
    }
}

// One of the programs the answer goes into, with "alpha beta" selected in it (in xterm: the word
// "alpha" of its output, the prompt empty).
class FrontApplication
{
public:
    // Chromium keeps its profile below `home`.
    explicit FrontApplication(Editor editor, const QString& home = QString()) : m_editor(editor)
    {
        const FixtureEditor::Options options{selectedLine, true, {}, {}};
        switch (editor) {
        case Editor::gtk:
            m_window = std::make_unique<FixtureEditor>(options, gtkTextViewProgram());
            break;
        case Editor::qt:
            m_window = std::make_unique<FixtureEditor>(options);
            break;
        case Editor::web:
            m_window = std::make_unique<FixtureEditor>(options, QStringList{QStringLiteral(QUORVELIN_WEB_TEXTAREA)});
            break;
        case Editor::xterm:
            m_terminal = std::make_unique<Xterm>(m_dir.path());
            break;
        case Editor::chromiumPasteHandler:
        case Editor::chromiumEditable:
            m_page = std::make_unique<ChromiumPage>(editor == Editor::chromiumEditable
                                                        ? ChromiumPage::Field::contentEditable
                                                        : ChromiumPage::Field::textareaWithPasteHandler,
                                                    selectedLine, home.isEmpty() ? m_dir.path() : home);
            break;
        case Editor::lxterminal:
            m_raw = std::make_unique<RawTerminal>(RawTerminal::Program::lxterminal, m_dir.path());
            break;
        case Editor::writer:
            m_desktop =
                std::make_unique<DesktopEditor>(DesktopEditor::Program::writer, QStringList{selectedLine, secondLine});
            break;
        case Editor::gnomeTextEditor:
            m_desktop =
                std::make_unique<DesktopEditor>(DesktopEditor::Program::gnomeTextEditor, QStringList{selectedLine});
            break;
        case Editor::featherPad:
            m_desktop = std::make_unique<DesktopEditor>(DesktopEditor::Program::featherPad, QStringList{selectedLine});
            break;
        }
    }

    // Ready, focused, the text selected.
    bool prepare()
    {
        if (m_terminal)
            return m_terminal->isReady() && m_terminal->focus() && m_terminal->selectWordAt(2, 0);
        if (m_page)
            return m_page->prepare();
        if (m_raw)
            return m_raw->isReady() && m_raw->prepare();
        if (m_desktop)
            return m_desktop->isReady() && m_desktop->prepare();
        if (!m_window->isReady())
            return false;
        return m_editor != Editor::qt || m_window->selectAllWithKeys();
    }

    [[nodiscard]] QString expected(InlineInsertionController::Mode mode, const QString& answer) const
    {
        if (isTerminal(m_editor)) // the answer goes to the prompt: a terminal has no selection to replace
            return mode == InlineInsertionController::Mode::insertAfter ? QStringLiteral(" > ") + answer : answer;
        const QString text = mode == InlineInsertionController::Mode::insertAfter
                                 ? selectedLine + QStringLiteral(" > ") + answer
                                 : answer;
        return m_editor == Editor::writer ? text + QLatin1Char('\n') + secondLine : text;
    }

    // The text of the field (or of the prompt) now. In the desktop editors it is copied: read it
    // only once the clipboard was checked.
    std::optional<QString> document()
    {
        if (m_terminal)
            return m_terminal->promptLine();
        if (m_page)
            return m_page->text();
        if (m_raw)
            return QString::fromUtf8(m_raw->received());
        if (m_desktop)
            return m_desktop->copiedText();
        QString text = selectedLine;
        for (const QString& line : m_window->lines()) {
            if (line.startsWith(QStringLiteral("text ")))
                text = line.mid(5);
        }
        return text;
    }

    bool waitForDocument(const QString& expected, int timeoutMs)
    {
        QDeadlineTimer deadline(timeoutMs);
        while (!deadline.hasExpired()) {
            if (document() == expected)
                return true;
            spin(m_terminal || m_desktop ? 200 : 20);
        }
        return document() == expected;
    }

    void clearKeys()
    {
        if (!m_window)
            return;
        (void)m_window->lines(); // what it printed so far, read before it is forgotten
        m_window->clearLines();
    }
    // The keys the program got (none known for the terminals, the desktop editors and the Qt page).
    [[nodiscard]] QStringList keys()
    {
        if (m_page) {
            // The capture's copy key came first (the page tells its keys a moment late).
            QStringList keys = m_page->keys();
            while (!keys.isEmpty() && keys.constFirst() == QStringLiteral("Ctrl+c"))
                keys.removeFirst();
            return keys;
        }
        return m_window && m_editor != Editor::web ? m_window->keys() : QStringList();
    }
    [[nodiscard]] int interrupts() const { return m_terminal ? m_terminal->interrupts() : 0; }

private:
    Editor m_editor;
    QTemporaryDir m_dir;
    std::unique_ptr<FixtureEditor> m_window;
    std::unique_ptr<Xterm> m_terminal;
    std::unique_ptr<ChromiumPage> m_page;
    std::unique_ptr<RawTerminal> m_raw;
    std::unique_ptr<DesktopEditor> m_desktop;
};

// The program in front with its selection, then another program owning the clipboard with a
// picture and a text, as a person's desktop has them when they pick an answer.
bool prepareBesideAnOwner(FrontApplication& front, std::optional<ClipboardOwner>& owner)
{
    if (!front.prepare())
        return false;
    owner.emplace(ownerText);
    if (!owner->isReady())
        return false;
    spin(200);
    return true;
}

// Whether some client of the accessibility bus listens to its events (Quorvelin's accessibility
// reader does): a Qt program then holds back each key press until the registry answered for it.
bool someoneListensToAccessibilityEvents()
{
    const QDBusMessage reply = callAccessibilityRegistry(u"/org/a11y/atspi/registry"_s, u"org.a11y.atspi.Registry"_s,
                                                         u"GetRegisteredEvents"_s);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return false;
    const auto listeners = reply.arguments().constFirst().value<QDBusArgument>();
    listeners.beginArray();
    const bool any = !listeners.atEnd();
    listeners.endArray();
    return any;
}

QAction* commandAction(QMenu* menu)
{
    for (QAction* action : menu->actions()) {
        if (action->text() == QStringLiteral("Answer"))
            return action;
    }
    return nullptr;
}

} // namespace

Q_DECLARE_METATYPE(Editor)
Q_DECLARE_METATYPE(Choice)

class InlineEndToEndTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<ShellUnderTest> app;

    static void keyPostingRows()
    {
        QTest::addColumn<Editor>("editor");
        QTest::newRow("GTK") << Editor::gtk;
        QTest::newRow("Qt") << Editor::qt;
        QTest::newRow("WebEngine") << Editor::web;
    }

    // Points at the command in the menu and clicks it with `modifier` pressed, and left pressed.
    static void clickCommandWith(QMenu* menu, QAction* action, const QString& modifier)
    {
        const QPoint target = menu->mapToGlobal(menu->actionGeometry(action).center());
        xdotool({QStringLiteral("mousemove"), QString::number(target.x()), QString::number(target.y())});
        // The menu marks the item under the pointer once it has seen the pointer arrive; where it
        // never does, the click below still lands on the item.
        (void)QTest::qWaitFor([menu, action] { return menu->activeAction() == action; }, 2000);
        xdotool({QStringLiteral("keydown"), modifier, QStringLiteral("click"), QStringLiteral("1")});
    }

    QMenu* openMenu(QPoint pointer)
    {
        xdotool({QStringLiteral("mousemove"), QString::number(pointer.x()), QString::number(pointer.y())});
        QSignalSpy shown(&app->delegate().runs(), &ContextMenuRuns::contextMenuShown);
        app->delegate().triggers().handleSelectToAIShortcut();
        // A cap only: the capture before the menu asks the front program, which a busy machine slows.
        if (!QTest::qWaitFor([&] { return !shown.isEmpty(); }, 30000))
            return nullptr;
        auto* menu = shown.first().first().value<QMenu*>();
        if (!QTest::qWaitFor([menu] { return menu->isVisible(); }, 3000))
            return nullptr;
        return menu;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(QFile::exists(QStringLiteral("/usr/bin/python3")), "python3 with GTK 3 (python3-gi) is needed");
        QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("xterm")).isEmpty(), "xterm is needed");
        app = std::make_unique<ShellUnderTest>();
        QVERIFY(app->startIdle());
    }

    void cleanupTestCase() { app.reset(); }

    void cleanup()
    {
        xdotool({QStringLiteral("keyup"), QStringLiteral("shift"), QStringLiteral("alt")});
        if (QMenu* menu = app->delegate().runs().openContextMenu())
            menu->close();
        if (QuickCommandPanel* panel = app->delegate().quickCommandPanel())
            panel->hide();
        QTest::qWait(100);
    }

    // Keys posted into a Qt program while it holds back every key press for the accessibility
    // registry (Quorvelin listens to AT-SPI events, so it always does) take effect once each.
    void theCopyKeyCopiesOnce_data() { keyPostingRows(); }
    void theCopyKeyCopiesOnce()
    {
        QFETCH(Editor, editor);
        QTRY_VERIFY(someoneListensToAccessibilityEvents());
        FrontApplication front(editor);
        std::optional<ClipboardOwner> owner;
        QVERIFY(prepareBesideAnOwner(front, owner));

        const SelectionOwnership& ownership = SelectionOwnership::shared();
        const quint64 changesBefore = ownership.changeCount(QClipboard::Clipboard);
        std::optional<bool> posted;
        KeyPoster::shared().postCopy([&posted](bool ok) { posted = ok; });
        QTRY_COMPARE(posted, std::optional<bool>(true));
        QTRY_COMPARE(xclipGet(u"UTF8_STRING"_s).output, selectedLine.toUtf8());
        spin(300);
        QCOMPARE(ownership.changeCount(QClipboard::Clipboard), changesBefore + 1);
    }

    void everyPasteLandsOnce_data()
    {
        keyPostingRows();
        // Chromium asks for the forms on offer after its last read of the text; a paste whose owner
        // changes before that is dropped.
        QTest::newRow("Chromium page reading the clipboard") << Editor::chromiumPasteHandler;
    }
    void everyPasteLandsOnce()
    {
        QFETCH(Editor, editor);
        if (const auto missing = missingProgram(editor))
            QSKIP(qPrintable(*missing + QStringLiteral(" is not installed")));
        QTRY_VERIFY(someoneListensToAccessibilityEvents());
        FrontApplication front(editor);
        std::optional<ClipboardOwner> owner;
        QVERIFY(prepareBesideAnOwner(front, owner));

        const int pastes = 12;
        ClipboardPasteTransaction paste(KeyPoster::shared());
        QSignalSpy pasted(&paste, &PasteTransaction::pasted);
        QSignalSpy finished(&paste, &PasteTransaction::finished);
        QString expected;
        for (int i = 1; i <= pastes; ++i) {
            const QString piece = u"<%1>"_s.arg(i);
            expected += piece;
            paste.paste(piece);
            QTRY_COMPARE(pasted.count(), i); // a paste of its own
        }
        paste.finish();
        QTRY_COMPARE(finished.count(), 1);
        QVERIFY2(front.waitForDocument(expected, 5000), qPrintable(front.document().value_or(u"?"_s)));
        spin(300);
        QCOMPARE(front.document(), std::optional<QString>(expected));
        QVERIFY(owner->contentIsBack());
    }

    void theAnswerLandsInPlaceAndTheClipboardComesBack_data()
    {
        QTest::addColumn<Editor>("editor");
        QTest::addColumn<QString>("modifier");
        QTest::addColumn<Choice>("choice");
        QTest::addColumn<int>("releaseMs"); // when the choice key is let go of; -1: once the run is over
        QTest::addColumn<int>("pauseMs");
        QTest::addColumn<bool>("oneChunk");

        // The runs people reported: GTK, Shift, a click, every kind of stream and hold.
        QTest::newRow("GTK, Shift, click, released, words 15 ms apart")
            << Editor::gtk << "shift" << Choice::click << 0 << 15 << false;
        QTest::newRow("GTK, Shift, click, held, words 15 ms apart")
            << Editor::gtk << "shift" << Choice::click << -1 << 15 << false;
        QTest::newRow("GTK, Shift, click, released, one chunk")
            << Editor::gtk << "shift" << Choice::click << 0 << 0 << true;
        QTest::newRow("GTK, Alt, Return, released, words 200 ms apart")
            << Editor::gtk << "alt" << Choice::returnKey << 0 << 200 << false;
        QTest::newRow("GTK, Alt, click, held, one chunk") << Editor::gtk << "alt" << Choice::click << -1 << 0 << true;
        QTest::newRow("Qt, Shift, Return, released, words 15 ms apart")
            << Editor::qt << "shift" << Choice::returnKey << 0 << 15 << false;
        QTest::newRow("Qt, Alt, click, held, words 200 ms apart")
            << Editor::qt << "alt" << Choice::click << -1 << 200 << false;
        QTest::newRow("xterm, Shift, click, released, words 15 ms apart")
            << Editor::xterm << "shift" << Choice::click << 0 << 15 << false;
        QTest::newRow("xterm, Alt, Return, held, one chunk")
            << Editor::xterm << "alt" << Choice::returnKey << -1 << 0 << true;
        QTest::newRow("xterm, Alt, click, released, words 200 ms apart")
            << Editor::xterm << "alt" << Choice::click << 0 << 200 << false;
        QTest::newRow("WebEngine, Shift, Return, released, words 15 ms apart")
            << Editor::web << "shift" << Choice::returnKey << 0 << 15 << false;
        QTest::newRow("WebEngine, Alt, click, held, words 200 ms apart")
            << Editor::web << "alt" << Choice::click << -1 << 200 << false;
        QTest::newRow("WebEngine, Shift, click, released, one chunk")
            << Editor::web << "shift" << Choice::click << 0 << 0 << true;
        // Chromium reads a paste in rounds (a paste handler's getData, then its own reads), rounds
        // the next piece must not overtake.
        QTest::newRow("Chromium page reading the clipboard, Shift, click, released, words 15 ms apart")
            << Editor::chromiumPasteHandler << "shift" << Choice::click << 0 << 15 << false;
        QTest::newRow("Chromium page reading the clipboard, Shift, Return, released at 300 ms, words 15 ms apart")
            << Editor::chromiumPasteHandler << "shift" << Choice::returnKey << 300 << 15 << false;
        QTest::newRow("Chromium contenteditable, Alt, click, released, words 15 ms apart")
            << Editor::chromiumEditable << "alt" << Choice::click << 0 << 15 << false;
        // The user lets go of Shift while the paste keys go out: Ctrl+Shift+V (lxterminal) and
        // Shift+Insert (xterm) must stay what they are.
        QTest::newRow("lxterminal, Shift, click, released at 150 ms, words 15 ms apart")
            << Editor::lxterminal << "shift" << Choice::click << 150 << 15 << false;
        QTest::newRow("lxterminal, Shift, click, released at 300 ms, words 15 ms apart")
            << Editor::lxterminal << "shift" << Choice::click << 300 << 15 << false;
        QTest::newRow("xterm, Shift, click, released at 150 ms, words 15 ms apart")
            << Editor::xterm << "shift" << Choice::click << 150 << 15 << false;
        QTest::newRow("xterm, Shift, Return, released at 300 ms, words 15 ms apart")
            << Editor::xterm << "shift" << Choice::returnKey << 300 << 15 << false;
        // Writer moves Right over a selection one place past its end, and goes by the list of forms
        // it read from the other program's clipboard a moment before (it asks us for its picture).
        QTest::newRow("Writer, Alt, click, released, words 15 ms apart")
            << Editor::writer << "alt" << Choice::click << 0 << 15 << false;
        QTest::newRow("gnome-text-editor (GTK 4), Shift, click, released, words 15 ms apart")
            << Editor::gnomeTextEditor << "shift" << Choice::click << 0 << 15 << false;
        QTest::newRow("FeatherPad (Qt 5), Alt, Return, released, words 15 ms apart")
            << Editor::featherPad << "alt" << Choice::returnKey << 0 << 15 << false;
    }

    void theAnswerLandsInPlaceAndTheClipboardComesBack()
    {
        QFETCH(Editor, editor);
        QFETCH(QString, modifier);
        QFETCH(Choice, choice);
        QFETCH(int, releaseMs);
        QFETCH(int, pauseMs);
        QFETCH(bool, oneChunk);
        if (const auto missing = missingProgram(editor))
            QSKIP(qPrintable(*missing + QStringLiteral(" is not installed")));
        const auto mode = modifier == QLatin1String("shift") ? InlineInsertionController::Mode::replacing
                                                             : InlineInsertionController::Mode::insertAfter;
        const QString answer = answerWords.join(QString());
        app->server.enqueue(streamOf(oneChunk ? QStringList{answer} : answerWords, pauseMs));

        FrontApplication front(editor, app->home.configHome());
        std::optional<ClipboardOwner> owner;
        QVERIFY(prepareBesideAnOwner(front, owner));

        QMenu* menu = openMenu(isTerminal(editor) ? QCursor::pos() : QPoint(400, 400));
        QVERIFY(menu);
        QAction* action = commandAction(menu);
        QVERIFY(action);
        front.clearKeys();
        QSignalSpy finished(&app->shell->inlineInsertion(), &InlineInsertionController::finished);
        const MainThreadWatchdog watchdog;
        if (choice == Choice::click) {
            clickCommandWith(menu, action, modifier);
        } else {
            xdotool({QStringLiteral("type"), QStringLiteral("An")});
            spin(50);
            xdotool({QStringLiteral("keydown"), modifier, QStringLiteral("key"), QStringLiteral("Return")});
        }
        if (releaseMs >= 0) {
            spin(releaseMs);
            xdotool({QStringLiteral("keyup"), modifier});
        }

        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, insertionHangMs);
        // The main thread did little at a time (the menu and this test's own tools share it and
        // take a little), and never waited on another program: that takes the half second or more
        // of a deadline.
        const QString stall = watchdog.stall(150, 500);
        if (releaseMs < 0)
            xdotool({QStringLiteral("keyup"), modifier});
        // The other program's clipboard is back, in every format it offered (checked first: the
        // desktop editors' text is read by copying it).
        QVERIFY(owner->contentIsBack());
        // (The terminal is asked for its line only now: the keys that ask would cancel the run.)
        const QString expected = front.expected(mode, answer);
        QVERIFY2(front.waitForDocument(expected, insertionHangMs),
                 qPrintable(front.document().value_or(QStringLiteral("?"))));
        spin(300);

        // Exactly the answer, nothing typed twice or besides it, no interrupt in the terminal.
        QCOMPARE(front.document(), std::optional<QString>(expected));
        const QStringList allowedKeys{QStringLiteral("Ctrl+V"), QStringLiteral("ctrl+v"), QStringLiteral("Ctrl+v")};
        for (const QString& key : front.keys())
            QVERIFY2(allowedKeys.contains(key), qPrintable(front.keys().join(QLatin1Char(' '))));
        QCOMPARE(front.interrupts(), 0);
        QVERIFY(!app->delegate().quickCommandPanel() || !app->delegate().quickCommandPanel()->isVisible());
        QVERIFY2(stall.isEmpty(), qPrintable(stall));
    }

    // CopyQ keeps a history of the clipboard: the pieces of the answer pass through it without an
    // entry, and the user's clipboard put back is the entry it had already.
    void aClipboardManagerKeepsOnlyTheUsersEntry()
    {
        QVERIFY2(!QStandardPaths::findExecutable(u"copyq"_s).isEmpty(), "copyq is needed");
        CopyQ manager(app->home.configHome() + u"/copyq-test"_s);
        QVERIFY(manager.isReady());
        const QString answer = answerWords.join(QString());
        // Words far enough apart that each piece stands on the clipboard for the manager to see.
        app->server.enqueue(streamOf(answerWords, 100));
        FrontApplication front(Editor::gtk);
        std::optional<ClipboardOwner> owner;
        QVERIFY(prepareBesideAnOwner(front, owner));
        QTRY_COMPARE_WITH_TIMEOUT(manager.history(), QStringList{QString::fromUtf8(ownerText)}, 10000);

        QMenu* menu = openMenu(QPoint(400, 400));
        QVERIFY(menu);
        QAction* action = commandAction(menu);
        QVERIFY(action);
        QSignalSpy finished(&app->shell->inlineInsertion(), &InlineInsertionController::finished);
        clickCommandWith(menu, action, QStringLiteral("shift"));
        xdotool({QStringLiteral("keyup"), QStringLiteral("shift")});
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, insertionHangMs);
        QVERIFY2(front.waitForDocument(answer, 5000), qPrintable(front.document().value_or(u"?"_s)));
        QVERIFY(owner->contentIsBack());

        // A copy of the user's after it: once the manager has it, it has handled everything before.
        QVERIFY(xclipPut("copied after", u"UTF8_STRING"_s));
        QTRY_COMPARE_WITH_TIMEOUT(manager.history().value(0), u"copied after"_s, 10000);
        const QStringList history = manager.history();
        QVERIFY2(history == (QStringList{u"copied after"_s, QString::fromUtf8(ownerText)}),
                 qPrintable(history.join(u" | "_s)));
    }

    void aCopyDuringTheInsertionStopsItAndStays_data()
    {
        QTest::addColumn<Editor>("editor");
        QTest::newRow("GTK") << Editor::gtk;
        QTest::newRow("Qt") << Editor::qt;
    }

    // Another program copies while the answer streams in: no piece goes over its copy, nothing of
    // the answer comes after it, and the user is told why the answer stopped. A paste key that had
    // gone out before the copy is answered by the copy's owner: then the copy is the last piece.
    void aCopyDuringTheInsertionStopsItAndStays()
    {
        QFETCH(Editor, editor);
        NotificationRecorder notifications;
        QVERIFY(notifications.registerOnBus());
        const QString answer = answerWords.join(QString());
        app->server.enqueue(streamOf(answerWords, 200));

        FrontApplication front(editor);
        std::optional<ClipboardOwner> owner;
        QVERIFY(prepareBesideAnOwner(front, owner));
        QMenu* menu = openMenu(QPoint(400, 400));
        QVERIFY(menu);
        QAction* action = commandAction(menu);
        QVERIFY(action);
        QSignalSpy finished(&app->shell->inlineInsertion(), &InlineInsertionController::finished);
        clickCommandWith(menu, action, QStringLiteral("shift"));
        xdotool({QStringLiteral("keyup"), QStringLiteral("shift")});

        // The first words are in: the third program copies.
        QTRY_VERIFY_WITH_TIMEOUT(front.document().value_or(QString()).startsWith(u"The quick"_s), 10000);
        const QString copied = u"copied during the insertion"_s;
        std::optional<ClipboardOwner> third;
        third.emplace(copied.toUtf8());
        QVERIFY(third->isReady());

        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, insertionHangMs);
        spin(500);
        const QString document = front.document().value_or(u"?"_s);
        const QString inserted = document.endsWith(copied) ? document.chopped(copied.size()) : document;
        QVERIFY2(answer.startsWith(inserted) && inserted.size() < answer.size(), qPrintable(document));
        QVERIFY(third->contentIsBack());
        // Told once, with what the last piece may be; the tray may tell other things meanwhile (that
        // no tray shows its icon).
        const auto toldOfTheCopy = [&notifications] {
            return std::count_if(notifications.shown.cbegin(), notifications.shown.cend(), [](const QString& each) {
                return each.contains(u"copied"_s) && each.contains(u"last piece inserted may be that copy"_s);
            });
        };
        QTRY_COMPARE(toldOfTheCopy(), 1);
        spin(300);
        QVERIFY2(toldOfTheCopy() == 1, qPrintable(notifications.shown.join(u'\n')));
    }
};

QUORVELIN_SHELL_TEST_MAIN(InlineEndToEndTest)

#include "tst_inlineendtoend.moc"
