/*
 * Tests the palette entries the run panels share (response, model and assistant entries, plus
 * running on clipboard text) against the fixture's fake server, clipboard, notifier and key
 * poster. Each test builds a fresh fixture and a view model over its root, with a stored
 * "Summarize" command selected, so a run sends one request whose answer is "Hello, world". The
 * copy entries only act once answer() has produced a result. Pasting is driven either by
 * hand-written PasteKeys callbacks or by PasteKeys::through over the fixture's keys. A copy the
 * desktop refuses shows up as a notifier message.
 */
#include "app/modelreferences.h"
#include "panelfixture.h"
#include "panels/paletteactions.h"

#include <QMimeData>
#include <QSignalSpy>
#include <QTest>

using namespace Qt::StringLiterals;

// The palette entries the run panels share, over the real run engine.
class TestPaletteActions : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Qt Test calls this before each test function, so no clipboard writes, requests or model
    // choices leak from one test into the next.
    void init();
    void cleanup();

    void responseEntries();
    void copyEntriesNeedAnAnswer();
    void copyAndPasteWaitsForTheFocusToLeave_data();
    void copyAndPasteWaitsForTheFocusToLeave();
    void copyAndPastePostsThePasteKeyOnceTheDesktopFocusLeaves();
    void copiesBeforeHidingAndTellsACopyTheDesktopRefused_data();
    void copiesBeforeHidingAndTellsACopyTheDesktopRefused();
    void copyAndPasteWhereNoKeyIsTypedTellsToPaste();
    void modelSymbols_data();
    void modelSymbols();
    void modelEntriesAndTheDefaultModel();
    void assistantEntries();
    void clipboardText();

private:
    // Runs the selected command on the text "abc" and waits until exactly one request has reached
    // the fake server and the run has finished with the answer "Hello, world".
    void answer();

    std::unique_ptr<PanelFixture> m_fx;
    std::unique_ptr<ViewModel> m_vm;
};

void TestPaletteActions::init()
{
    m_fx = std::make_unique<PanelFixture>();
    m_vm = std::make_unique<ViewModel>(*m_fx->env.root);
    // The "{selection}" placeholder is filled with the context text; clipboardText() checks this
    // as "user: Summarize: pasted".
    m_vm->setSelectedCommand(m_fx->storedCommand(u"Summarize"_s, u"Summarize: {selection}"_s));
}

void TestPaletteActions::cleanup()
{
    // The view model was built over the fixture's root, so it is destroyed before the fixture.
    m_vm.reset();
    m_fx.reset();
}

void TestPaletteActions::answer()
{
    // Passing true lets this context start a run; the wait below confirms it by counting the
    // server's requests.
    m_vm->setContext(ViewModel::Context{std::nullopt, u"abc"_s, {}}, true);
    QVERIFY(QTest::qWaitFor([this] { return m_fx->server.requests.size() == 1; }));
    QVERIFY(PanelFixture::finished(*m_vm));
    QCOMPARE(m_vm->aiResult(), std::optional(u"Hello, world"_s));
}

void TestPaletteActions::responseEntries()
{
    const QList<ActionsView::Action> actions = responseActions(*m_vm, m_fx->clipboard, PasteKeys{});
    QStringList rows;
    for (const ActionsView::Action& action : actions) {
        QVERIFY(!action.onlyVisibleOnSearch);
        // Each entry becomes "icon | title | hint", with "-" for an entry without a shortcut, so
        // the comparison checks order, icons and shortcuts at once.
        rows.append(action.iconName + u" | "_s + action.title + u" | "_s + action.shortcutHint.value_or(u"-"_s));
    }
    QCOMPARE(rows,
             (QStringList{u"arrow.clockwise | Regenerate response | Ctrl + R"_s,
                          u"doc.on.clipboard | Copy result | Ctrl + S"_s, u"stop.circle.fill | Stop generating | Esc"_s,
                          u"text.insert | Copy & Paste response | -"_s, u"eye.slash | Copy response and hide | -"_s}));

    // Pressed before any run, Stop must do nothing; otherwise answer() would not see exactly one
    // request.
    findAction(actions, u"Stop generating"_s)->action(); // no run: nothing
    answer();
    // Regenerate repeats the run, so the server's count goes from 1 to 2.
    findAction(actions, u"Regenerate response"_s)->action();
    QVERIFY(QTest::qWaitFor([this] { return m_fx->server.requests.size() == 2; }));
    QVERIFY(PanelFixture::finished(*m_vm));

    // With streams held, the answer stops after its first piece, "one ", which leaves the run open
    // for Stop; openConnections reaching 0 shows Stop closed the request.
    m_fx->holdStreams();
    findAction(actions, u"Regenerate response"_s)->action();
    QVERIFY(QTest::qWaitFor([this] { return m_vm->aiResult() == u"one "_s; }));
    findAction(actions, u"Stop generating"_s)->action();
    QVERIFY(QTest::qWaitFor([this] { return m_fx->server.openConnections == 0; }));
    QVERIFY(PanelFixture::finished(*m_vm));
}

void TestPaletteActions::copyEntriesNeedAnAnswer()
{
    // A shown window lets the test see whether an entry hid the windows.
    QWidget window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const QList<ActionsView::Action> actions = responseActions(*m_vm, m_fx->clipboard, PasteKeys{});
    // Without an answer, all three copy entries must neither write to the clipboard nor hide the
    // window.
    for (const QString& title : {u"Copy result"_s, u"Copy & Paste response"_s, u"Copy response and hide"_s})
        findAction(actions, title)->action();
    QVERIFY(m_fx->clipboard.writes.isEmpty());
    QVERIFY(window.isVisible());

    answer();
    findAction(actions, u"Copy result"_s)->action();
    QCOMPARE(m_fx->clipboard.writes, QStringList{u"Hello, world"_s});
    QVERIFY(window.isVisible());
    // The second write shows that copy-and-hide copies again, and the window is hidden only by
    // this entry.
    findAction(actions, u"Copy response and hide"_s)->action();
    QCOMPARE(m_fx->clipboard.writes, (QStringList{u"Hello, world"_s, u"Hello, world"_s}));
    QVERIFY(!window.isVisible());
}

void TestPaletteActions::copyAndPasteWaitsForTheFocusToLeave_data()
{
    QTest::addColumn<int>("oursForMs"); // how long the focus stays in our windows after hiding
    QTest::addColumn<bool>("pasted");
    // With waitMs at 400 below, 0 and 150 ms fall inside the wait, while 100000 ms outlasts it and
    // the paste is dropped.
    QTest::newRow("focus leaves at once") << 0 << true;
    QTest::newRow("focus leaves a little later") << 150 << true;
    QTest::newRow("focus never leaves: no paste") << 100000 << false;
}

void TestPaletteActions::copyAndPasteWaitsForTheFocusToLeave()
{
    QFETCH(int, oursForMs);
    QFETCH(bool, pasted);
    answer();
    QWidget window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    QElapsedTimer sinceHidden;
    int pastes = 0;
    std::optional<QString> clipboardAtPaste;
    qint64 pastedAfter = -1;
    PasteKeys keys;
    keys.waitMs = 400;
    // The clock starts on the first focus check after hiding, so oursForMs counts from the moment
    // the entry begins to wait.
    keys.focusIsOurs = [&] {
        if (!sinceHidden.isValid())
            sinceHidden.start();
        return sinceHidden.elapsed() < oursForMs;
    };
    keys.postPaste = [&] {
        ++pastes;
        pastedAfter = sinceHidden.elapsed();
        // The clipboard is read at paste time to prove the copy came before the paste key.
        clipboardAtPaste = m_fx->clipboard.readText();
    };
    findAction(responseActions(*m_vm, m_fx->clipboard, keys), u"Copy & Paste response"_s)->action();
    QVERIFY(!window.isVisible());
    QCOMPARE(m_fx->clipboard.readText(), std::optional(u"Hello, world"_s));
    QCOMPARE(pastes, 0); // never in the same turn as the hiding
    // 700 ms leaves room past the 400 ms wait, so a late paste in the dropped case would still be
    // counted.
    QTest::qWait(700);
    QCOMPARE(pastes, pasted ? 1 : 0);
    if (pasted) {
        // A paste earlier than oursForMs would mean the key was posted while the focus was still
        // ours.
        QVERIFY(pastedAfter >= oursForMs);
        QCOMPARE(clipboardAtPaste, std::optional(u"Hello, world"_s));
    }
}

void TestPaletteActions::copyAndPastePostsThePasteKeyOnceTheDesktopFocusLeaves()
{
    answer();
    // No window of ours is Qt's focus window: the desktop alone says where the focus is, and at
    // first it is in a window of ours.
    QVERIFY(!QGuiApplication::focusWindow());
    // Here the focus is known only through the fixture's keys, and they first report it in our
    // window.
    m_fx->keys.ownWindowFocused = true;
    PasteKeys keys = PasteKeys::through(m_fx->keys);
    keys.waitMs = 2000;
    findAction(responseActions(*m_vm, m_fx->clipboard, keys), u"Copy & Paste response"_s)->action();
    // For 200 ms the focus stays ours, so no paste key may be logged yet.
    QTest::qWait(200);
    QVERIFY(m_fx->keys.log.isEmpty());

    // Once the desktop reports the focus elsewhere, the paste key must follow within the 2000 ms
    // wait.
    m_fx->keys.ownWindowFocused = false;
    QTRY_COMPARE(m_fx->keys.log, QStringList{u"paste key"_s});
    QCOMPARE(m_fx->clipboard.writes, QStringList{u"Hello, world"_s});
}

void TestPaletteActions::copiesBeforeHidingAndTellsACopyTheDesktopRefused_data()
{
    QTest::addColumn<QString>("title");
    // "taken" is whether the desktop accepts the copy; a refused copy-and-paste must not paste,
    // since the clipboard does not hold the answer.
    QTest::addColumn<bool>("taken");
    QTest::addColumn<bool>("pastes");
    QTest::newRow("copy and hide") << u"Copy response and hide"_s << true << false;
    QTest::newRow("copy and hide, refused") << u"Copy response and hide"_s << false << false;
    QTest::newRow("copy and paste") << u"Copy & Paste response"_s << true << true;
    QTest::newRow("copy and paste, refused: nothing pasted") << u"Copy & Paste response"_s << false << false;
}

void TestPaletteActions::copiesBeforeHidingAndTellsACopyTheDesktopRefused()
{
    QFETCH(QString, title);
    QFETCH(bool, taken);
    QFETCH(bool, pastes);
    answer();
    // Earlier text on the clipboard makes a refused copy visible: it stays "copied before".
    m_fx->clipboard.setText(u"copied before"_s);
    m_fx->clipboard.desktopTakesCopies = taken;
    QWidget window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    int pasted = 0;
    PasteKeys keys;
    keys.focusIsOurs = [] { return false; };
    keys.postPaste = [&pasted] { ++pasted; };
    // The desktop's tell is passed so that a refused copy can be reported through the notifier.
    findAction(responseActions(*m_vm, m_fx->clipboard, keys, m_fx->desktop.tell), title)->action();
    // A compositor ignores the copy of a program without the keyboard focus: the copy goes first.
    QCOMPARE(m_fx->clipboard.windowsShownAtWrite, QList<int>{1});
    QVERIFY(!window.isVisible());
    // In the copy-and-hide rows with the copy taken, the message count is already 0, so the 100 ms
    // wait below is what catches a late paste or message.
    if (pastes)
        QTRY_COMPARE(pasted, 1);
    else
        QTRY_COMPARE(m_fx->notifier.messages.size(), taken ? 0 : 1);
    QTest::qWait(100);
    QCOMPARE(pasted, pastes ? 1 : 0);
    QCOMPARE(m_fx->clipboard.readText(), std::optional(taken ? u"Hello, world"_s : u"copied before"_s));
    if (taken) {
        QVERIFY(m_fx->notifier.messages.isEmpty());
    } else {
        QCOMPARE(m_fx->notifier.messages.size(), 1);
        // The message points the user to the "Copy result" entry as another way to copy.
        QVERIFY(m_fx->notifier.messages.first().startsWith(u"The answer is not on the clipboard: "_s));
        QVERIFY(m_fx->notifier.messages.first().contains(u"Copy result"_s));
    }
}

void TestPaletteActions::copyAndPasteWhereNoKeyIsTypedTellsToPaste()
{
    answer();
    // The desktop lets no program post keys to another, so the entry must fall back to telling the
    // user to paste.
    m_fx->keys.postsKeys = false;
    findAction(responseActions(*m_vm, m_fx->clipboard, PasteKeys::through(m_fx->keys), m_fx->desktop.tell),
               u"Copy & Paste response"_s)
        ->action();
    QTRY_COMPARE(m_fx->notifier.messages.size(), 1);
    QCOMPARE(m_fx->notifier.messages.first(),
             u"The answer is on the clipboard: This desktop lets no program type into another: paste it with "
             "Ctrl+V."_s);
    QCOMPARE(m_fx->clipboard.readText(), std::optional(u"Hello, world"_s));
    QTest::qWait(100);
    // The key log stays empty: with no keys allowed, the entry must not try to post one.
    QVERIFY(m_fx->keys.log.isEmpty());
}

void TestPaletteActions::modelSymbols_data()
{
    QTest::addColumn<QString>("reference");
    QTest::addColumn<QString>("symbol");
    // The name is matched regardless of case and without a provider prefix, and a lower-case
    // "#vision" suffix marks any name; an upper-case suffix on an unlisted name does not, so that
    // name keeps the text symbol.
    QTest::newRow("llava in capitals") << u"ollama::LLaVA"_s << u"photo"_s;
    QTest::newRow("the vision suffix") << u"openai::gpt-4#vision"_s << u"photo"_s;
    QTest::newRow("suffix in capitals, listed name") << u"ollama::llava#VISION"_s << u"photo"_s;
    QTest::newRow("suffix in capitals, other name") << u"openai::gpt-4#VISION"_s << u"text.alignleft"_s;
    QTest::newRow("no provider prefix") << u"LLAVA"_s << u"photo"_s;
    QTest::newRow("plain text model") << u"openai::gpt-4"_s << u"text.alignleft"_s;
}

void TestPaletteActions::modelSymbols()
{
    QFETCH(QString, reference);
    QFETCH(QString, symbol);
    // The title is built from modelLabel, and the entry appears only when searching and has no
    // shortcut.
    const ActionsView::Action action = modelAction(reference, *m_vm, *m_fx->env.root, ModelChoiceScope::thisRunOnly);
    QCOMPARE(action.iconName, symbol);
    QCOMPARE(action.title, u"Model: "_s + modelLabel(reference, *m_fx->env.root));
    QVERIFY(action.onlyVisibleOnSearch);
    QVERIFY(!action.shortcutHint);
}

void TestPaletteActions::modelEntriesAndTheDefaultModel()
{
    RootViewModel& root = *m_fx->env.root;
    const QString defaultModel = root.selectedModel();
    const QStringList references{u"openai::gpt-4"_s, u"openai::gpt-4o"_s};
    // There is one entry per reference, in the given order.
    const QList<ActionsView::Action> window = modelActions(references, *m_vm, root, ModelChoiceScope::thisRunOnly);
    QCOMPARE(window.size(), 2);
    QVERIFY(window.first().title.contains(u"gpt-4"_s));
    // With thisRunOnly, picking a model changes only this view model, not the root's default.
    window.at(1).action();
    QCOMPARE(m_vm->model(), u"openai::gpt-4o"_s);
    QCOMPARE(root.selectedModel(), defaultModel); // a standalone window's own choice

    // With alsoDefault, the same pick also becomes the root's selected model.
    modelActions(references, *m_vm, root, ModelChoiceScope::alsoDefault).first().action();
    QCOMPARE(m_vm->model(), u"openai::gpt-4"_s);
    QCOMPARE(root.selectedModel(), u"openai::gpt-4"_s); // the quick-command panel's: later runs too
}

void TestPaletteActions::assistantEntries()
{
    Assistant* poet = m_fx->env.data.createAssistant();
    poet->setTitle(u"Poet"_s);
    poet->setIcon(u"pencil"_s);
    const ActionsView::Action action = assistantAction(poet, *m_vm);
    QCOMPARE(action.title, u"Assistant: Poet"_s);
    QCOMPARE(action.iconName, u"pencil"_s);
    QVERIFY(action.onlyVisibleOnSearch);
    // Running the entry selects that assistant on the view model.
    action.action();
    QCOMPARE(m_vm->assistant(), poet);
    Assistant* untitled = m_fx->env.data.createAssistant();
    // An assistant with no title or icon gives the bare "Assistant: " prefix and an empty icon
    // name.
    QCOMPARE(assistantAction(untitled, *m_vm).title, u"Assistant: "_s);
    QCOMPARE(assistantAction(untitled, *m_vm).iconName, QString());
}

void TestPaletteActions::clipboardText()
{
    auto image = std::make_unique<QMimeData>();
    image->setImageData(QImage(4, 4, QImage::Format_ARGB32));
    m_fx->clipboard.setMimeData(std::move(image));
    // A clipboard holding only an image yields no text, so nothing is returned and no context is
    // set, even with run set to true.
    QVERIFY(!runWithClipboardText(*m_vm, m_fx->clipboard, true));
    QTest::qWait(50);
    QVERIFY(!m_vm->context());

    m_fx->clipboard.setText(u"pasted"_s);
    // With false, the clipboard text becomes the context but no request is sent; the server's
    // count stays 0.
    QCOMPARE(runWithClipboardText(*m_vm, m_fx->clipboard, false)->text, u"pasted"_s);
    QTRY_COMPARE(m_vm->context().value_or(ViewModel::Context{}).text, u"pasted"_s);
    QTest::qWait(50);
    QCOMPARE(m_fx->server.requests.size(), 0);
    // With true, the same text starts a run, and the prompt is the command with "pasted" filled
    // in.
    QVERIFY(runWithClipboardText(*m_vm, m_fx->clipboard, true));
    QVERIFY(QTest::qWaitFor([this] { return m_fx->server.requests.size() == 1; }));
    QVERIFY(PanelFixture::finished(*m_vm));
    QCOMPARE(m_fx->lastMessages().last(), u"user: Summarize: pasted"_s);
}

QTEST_MAIN(TestPaletteActions)
#include "tst_paletteactions.moc"
