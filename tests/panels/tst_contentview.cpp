/*
 * Exercises ContentView inside a bare top-level QWidget, backed by a PanelFixture whose loopback
 * server answers runs. Each test calls open() to build a fresh host window, then drives the view
 * through its view model, actions list, command menu, drops and key clicks. It then checks the
 * window title, whether the conversation shows, the server's requests and its open connections.
 * init() stores three commands before any view exists. cleanup() destroys the window before the
 * fixture, so the view never outlives the environment it was built on.
 */
#include "app/modelreferences.h"
#include "panelfixture.h"
#include "panels/contentview.h"
#include "panels/dropcontext.h"
#include "panels/footerview.h"
#include "panels/panelsheets.h"
#include "panels/responseview.h"
#include "support/imageink.h"
#include "support/shownmenutext.h"
#include "themes/appearance.h"

#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

// The standalone run window's content hosted in a bare window, over the real run engine.
class TestContentView : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();

    void showsTheConversationOnceThereIsSomething();
    void anEmptyInitialInputStillRuns();
    void commandMenu();
    void withoutACommand();
    void escapeClosesThePaletteThenStopsTheStream();
    void clearStopsTheStream();
    void closingTheWindowStopsTheStream();
    void paletteModelsChangeOnlyThisWindow();
    void sheets();
    void dropsRunAtOnce();
    void textAndSymbolsContrastInBothAppearances();

private:
    // Builds a new host window around a ContentView and returns the view. Because each call
    // replaces m_window, a test works with one view at a time. A std::nullopt input is not the
    // same as an empty QString: anEmptyInitialInputStillRuns expects the empty string to start a
    // run.
    ContentView* open(std::shared_ptr<ViewModel> viewModel = nullptr, Command* command = nullptr,
                      std::optional<QString> input = std::nullopt);

    // Created in init() and reset in cleanup(), so every test function gets its own environment,
    // stored commands and loopback server.
    std::unique_ptr<PanelFixture> m_fx;
    // Owns the top-level host. The ContentView is parented to it, so resetting this pointer
    // destroys the view as well.
    std::unique_ptr<QWidget> m_window;
    // Guarded pointers to commands the fixture stores; QPointer reads null once the fixture
    // deletes the underlying object.
    QPointer<Command> m_summarize;
    QPointer<Command> m_hidden;
    QPointer<Command> m_plain;
};

void TestContentView::init()
{
    m_fx = std::make_unique<PanelFixture>();
    // The boolean argument is true for m_summarize and m_plain. commandMenu() expects both of
    // these to appear in the visible list.
    m_summarize = m_fx->storedCommand(u"Summarize"_s, u"Summarize: {selection}"_s, {}, true, 3);
    // Stored with false; commandMenu() checks that "Hidden" never shows up among the menu titles.
    m_hidden = m_fx->storedCommand(u"Hidden"_s, u"Hidden: {selection}"_s, {}, false, 2);
    // This template has no {selection} placeholder. commandMenu() expects the context to be
    // appended after the template text rather than substituted into it.
    m_plain = m_fx->storedCommand(u"Plain"_s, u"Say hello"_s, {}, true, 1);
}

void TestContentView::cleanup()
{
    // The window goes first because the view inside it was built on the fixture's root, sheets and
    // desktop, which must still exist while the view is destroyed.
    m_window.reset();
    m_fx.reset();
}

ContentView* TestContentView::open(std::shared_ptr<ViewModel> viewModel, Command* command, std::optional<QString> input)
{
    // Assigning here destroys any earlier host window, and with it the earlier view.
    m_window = std::make_unique<QWidget>();
    auto* layout = new QVBoxLayout(m_window.get());
    // With zero margins the view fills the window, so the window's minimum width reflects the
    // view's own minimum, as showsTheConversationOnceThereIsSomething checks.
    layout->setContentsMargins(0, 0, 0, 0);
    auto* view = new ContentView(*m_fx->env.root, m_fx->sheets, m_fx->desktop, std::move(viewModel), command,
                                 std::move(input), m_window.get());
    layout->addWidget(view);
    view->setPasteKeys(PasteKeys{});
    m_window->resize(600, 500);
    m_window->show();
    // Tests that check focus or send key clicks need an active window. A failure here only warns,
    // so those later checks report the problem themselves.
    if (!QTest::qWaitForWindowActive(m_window.get()))
        qWarning("window did not become active");
    return view;
}

void TestContentView::showsTheConversationOnceThereIsSomething()
{
    // A command but no context: the conversation stays hidden and the window takes the command's
    // title.
    ContentView* view = open(nullptr, m_summarize);
    QVERIFY(!view->showsConversation());
    QVERIFY(m_window->minimumWidth() >= ContentView::minimumWindowWidth);
    QCOMPARE(m_window->windowTitle(), u"Summarize"_s);
    // The second argument false sets the context without starting a run. Tests that pass true then
    // wait for a server request.
    view->viewModel().setContext(ViewModel::Context{std::nullopt, u"abc"_s, {}}, false);
    QVERIFY(view->showsConversation()); // a context alone already shows it
    view->clear();
    QVERIFY(!view->showsConversation());
}

void TestContentView::anEmptyInitialInputStillRuns()
{
    // An empty QString still counts as initial input. The view runs m_plain at once, and the
    // request carries only the template text.
    ContentView* view = open(nullptr, m_plain, QString());
    QVERIFY(QTest::qWaitFor([this] { return m_fx->server.requests.size() == 1; }));
    QVERIFY(PanelFixture::finished(view->viewModel()));
    QCOMPARE(m_fx->lastMessages().last(), u"user: Say hello"_s);
    // The fallback is non-empty, so this comparison passes only when a context exists and its text
    // is empty; a missing context would yield "x".
    QCOMPARE(view->viewModel().context().value_or(ViewModel::Context{std::nullopt, u"x"_s, {}}).text, QString());
    QVERIFY(view->showsConversation());
}

void TestContentView::commandMenu()
{
    ContentView* view = open(nullptr, m_summarize);
    // Passing true runs Summarize on "abc", which leaves one history entry to be emptied later by
    // the menu.
    view->viewModel().setContext(ViewModel::Context{std::nullopt, u"abc"_s, {}}, true);
    QVERIFY(QTest::qWaitFor([this] { return m_fx->server.requests.size() == 1; }));
    QVERIFY(PanelFixture::finished(view->viewModel()));
    QVERIFY(!view->viewModel().history().isEmpty());

    // The menu is expected to fill its actions in response to aboutToShow. Emitting the signal
    // directly avoids opening a popup.
    Q_EMIT view->commandMenu()->aboutToShow();
    QStringList titles;
    for (QAction* action : view->commandMenu()->actions())
        titles.append(shownMenuText(action->text())); // "Pros & Cons" among them
    QStringList expected;
    // Expected rows are the root's visible commands in order, with an empty string for any command
    // without a title.
    for (const Command* command : m_fx->env.root->visibleCommands())
        expected.append(command->title().value_or(QString()));
    expected.append(QString()); // the closing divider
    QCOMPARE(titles, expected);
    QVERIFY(!titles.contains(u"Hidden"_s));

    // The index from titles maps back to actions() because the titles list was built in the same
    // order as the menu's actions.
    view->commandMenu()->actions().at(titles.indexOf(u"Plain"_s))->trigger(); // selects, empties, runs at once
    QCOMPARE(view->viewModel().selectedCommand(), m_plain.data());
    QVERIFY(view->viewModel().history().isEmpty());
    QCOMPARE(m_window->windowTitle(), u"Plain"_s);
    QVERIFY(QTest::qWaitFor([this] { return m_fx->server.requests.size() == 2; }));
    QVERIFY(PanelFixture::finished(view->viewModel()));
    // The context "abc" from the earlier run carries over into the prompt of the newly chosen
    // command.
    QCOMPARE(m_fx->lastMessages().last(), u"user: Say hello. My context is bellow:\nabc"_s);
}

void TestContentView::withoutACommand()
{
    // Opened without a command, so the window title stays empty.
    ContentView* view = open();
    QCOMPARE(m_window->windowTitle(), QString());
    // The menu shows the visible fallback symbol, never an empty label.
    const QImage label = view->commandMenuButton()->icon().pixmap(QSize(16, 16)).toImage();
    // Renders the button icon at 16x16 and scans it row by row, stopping at the first pixel with
    // non-zero alpha.
    bool drawn = false;
    for (int y = 0; y < label.height() && !drawn; ++y) {
        for (int x = 0; x < label.width() && !drawn; ++x)
            drawn = qAlpha(label.pixel(x, y)) > 0;
    }
    QVERIFY(drawn);
    const ActionsView::Action* edit = findAction(view->actions(), u"Edit command"_s);
    QVERIFY(edit);
    // With no command selected, "Edit command" is disabled, and invoking it anyway must open no
    // sheet.
    QVERIFY(!edit->enabled());
    edit->action();
    QVERIFY(!view->commandEditorSheet());
    // Selecting a command enables the edit action, and the run it starts must end before the test
    // returns.
    view->runCommand(m_summarize);
    QVERIFY(edit->enabled());
    QVERIFY(PanelFixture::finished(view->viewModel()));
}

void TestContentView::escapeClosesThePaletteThenStopsTheStream()
{
    ContentView* view = open(nullptr, m_summarize);
    // With streams held, the answer stops after its first chunk "one " and the connection stays
    // open, so the run is still thinking.
    m_fx->holdStreams();
    view->viewModel().setContext(ViewModel::Context{std::nullopt, u"abc"_s, {}}, true);
    QVERIFY(QTest::qWaitFor([view] { return view->viewModel().aiResult() == u"one "_s; }));
    // Opening the palette is expected to move focus into its search field, where the first Escape
    // is sent.
    view->flags().setDismissActionsPane(false);
    QTRY_COMPARE(QApplication::focusWidget(), view->actionsPalette()->actionsView()->searchField());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    QVERIFY(view->flags().dismissActionsPane());
    QTest::qWait(100);
    QVERIFY(view->viewModel().isThinking());
    // The first Escape only dismissed the palette: 100 ms later the run is still thinking and its
    // single connection is still open.
    QCOMPARE(m_fx->server.openConnections, 1);
    // From the context editor too.
    view->responseView()->setContextInputFocused(true);
    QTRY_COMPARE(QApplication::focusWidget(), view->responseView()->contextEditor());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    // The second Escape, sent from the context editor with no palette open, stops the stream; the
    // server then sees no open connection.
    QVERIFY(QTest::qWaitFor([this] { return m_fx->server.openConnections == 0; }));
    QVERIFY(PanelFixture::finished(view->viewModel()));
    QVERIFY(m_window->isVisible()); // Escape never closes the window
}

void TestContentView::clearStopsTheStream()
{
    ContentView* view = open(nullptr, m_summarize);
    // A three-chunk reply. The test waits for the first chunk before acting, so Clear arrives
    // while the stream is still running.
    m_fx->server.reply = openAIAnswer({u"one "_s, u"two "_s, u"three"_s}, 300, true);
    view->viewModel().setContext(ViewModel::Context{std::nullopt, u"abc"_s, {}}, true);
    QVERIFY(QTest::qWaitFor([view] { return view->viewModel().aiResult() == u"one "_s; }));
    findAction(view->actions(), u"Clear"_s)->action();
    QVERIFY(!view->showsConversation());
    QVERIFY(QTest::qWaitFor([this] { return m_fx->server.openConnections == 0; }));
    QVERIFY(PanelFixture::finished(view->viewModel()));
    // Gives any late chunk time to arrive. None of them may restore a result or a history entry
    // after Clear.
    QTest::qWait(700);
    QVERIFY(!view->viewModel().aiResult());
    QVERIFY(view->viewModel().history().isEmpty());
    QVERIFY(!view->showsConversation());
}

void TestContentView::closingTheWindowStopsTheStream()
{
    ContentView* view = open(nullptr, m_summarize);
    // Held weakly so the test can tell when the engine is destroyed without keeping it alive
    // itself.
    std::weak_ptr<ViewModel> engine = view->sharedViewModel();
    m_fx->server.reply = openAIAnswer({u"one "_s, u"two "_s, u"three"_s}, 300, true);
    view->viewModel().setContext(ViewModel::Context{std::nullopt, u"abc"_s, {}}, true);
    QVERIFY(QTest::qWaitFor([view] { return view->viewModel().aiResult() == u"one "_s; }));
    const qsizetype entries = view->viewModel().history().size();
    // Closing the window must cancel the stream, even though the ContentView object still exists
    // until m_window is reset.
    m_window->close();
    QVERIFY(QTest::qWaitFor([this] { return m_fx->server.openConnections == 0; }));
    QVERIFY(PanelFixture::finished(view->viewModel()));
    QCOMPARE(view->viewModel().aiResult(), std::optional(u"one "_s)); // nothing streamed on
    // Closing may add at most one history entry beyond the count taken mid-stream.
    QVERIFY(view->viewModel().history().size() <= entries + 1);
    m_window.reset(); // the window goes, and its engine with it
    QVERIFY(engine.expired());
}

void TestContentView::paletteModelsChangeOnlyThisWindow()
{
    ContentView* view = open(nullptr, m_summarize);
    // The root's default model, recorded so the test can confirm that picking a model in the
    // palette leaves it unchanged.
    const QString defaultModel = m_fx->env.root->selectedModel();
    const QStringList models = m_fx->env.root->visibleModels();
    QVERIFY(models.size() >= 2);
    QStringList modelRows;
    // The palette is expected to list exactly one "Model: " row for each visible model.
    for (const ActionsView::Action& action : view->actions()) {
        if (action.title.startsWith(u"Model: "_s))
            modelRows.append(action.title);
    }
    QCOMPARE(modelRows.size(), models.size());
    // Chooses a model other than the default so the change is observable. With models {a, b}: a
    // default of a gives b, a default of b gives a, and a default of c gives a.
    const QString other = models.first() == defaultModel ? models.at(1) : models.first();
    for (const ActionsView::Action& action : view->actions()) {
        // Row titles are built from modelLabel of the model id, not from the raw id.
        if (action.title == u"Model: "_s + modelLabel(other, *m_fx->env.root))
            action.action();
    }
    QCOMPARE(view->viewModel().model(), other);
    QCOMPARE(m_fx->env.root->selectedModel(), defaultModel);
}

void TestContentView::sheets()
{
    // Without a factory: an empty placeholder, and only that.
    ContentView* view = open(nullptr, m_summarize);
    // m_fx->sheets.commandEditor is still unset, so the sheet must hold only the
    // "sheetPlaceholder" widget.
    view->editCommand();
    QPointer<QDialog> sheet = view->commandEditorSheet();
    QVERIFY(sheet);
    QVERIFY(sheet->isVisible());
    QVERIFY(sheet->findChild<QWidget*>(u"sheetPlaceholder"_s));
    // Rejecting the dialog must also delete it, which the QPointer sees as null.
    sheet->reject();
    QTRY_VERIFY(!sheet);

    // With one: the editor of the selected command, which ends the sheet by closing itself.
    Command* edited = nullptr;
    QPointer<QPushButton> done;
    // The factory records which command it was given. It builds an editor whose Save button closes
    // the editor's top-level window, which is the sheet dialog.
    m_fx->sheets.commandEditor = [&](Command* command, QWidget* parent) {
        edited = command;
        auto* editor = new QWidget(parent);
        done = new QPushButton(u"Save"_s, editor);
        QObject::connect(done, &QPushButton::clicked, editor, [editor] { editor->window()->close(); });
        return editor;
    };
    view->editCommand();
    sheet = view->commandEditorSheet();
    QVERIFY(sheet);
    QCOMPARE(edited, m_summarize.data());
    QVERIFY(!sheet->findChild<QWidget*>(u"sheetPlaceholder"_s));
    // Closing from inside the editor ends the sheet just as rejecting the dialog did.
    done->click();
    QTRY_VERIFY(!sheet);

    // The providers sheet comes with a run that lacks a usable provider; closing it, by any
    // means, clears the flag.
    int closes = 0;
    // The page counts its own destruction, so the test can check that the sheet's content is
    // destroyed exactly once.
    m_fx->sheets.providersTab = [&](QWidget* parent) {
        auto* page = new QLineEdit(parent);
        QObject::connect(page, &QObject::destroyed, [&closes] { ++closes; });
        return page;
    };
    // A model whose provider prefix is unknown makes the next run require an API key, and that is
    // what brings up the providers sheet.
    m_fx->env.root->setSelectedModel(u"nobody::model"_s);
    view->viewModel().setSelectedCommand(m_plain);
    view->viewModel().setContext(ViewModel::Context{std::nullopt, u"abc"_s, {}}, true);
    QTRY_VERIFY(view->viewModel().apiKeyRequired());
    sheet = view->providersSheet();
    QVERIFY(sheet);
    QVERIFY(sheet->findChild<QLineEdit*>());
    sheet->findChild<QLineEdit*>()->close(); // the page closes itself
    // Closing the page clears apiKeyRequired, and then the sheet itself goes away.
    QTRY_VERIFY(!view->viewModel().apiKeyRequired());
    QTRY_VERIFY(!sheet);
    QCOMPARE(closes, 1);
}

void TestContentView::dropsRunAtOnce()
{
    ContentView* view = open(nullptr, m_summarize);
    int recognised = 0;
    // A recognizer stub that counts its calls and returns a ready future with no text. The text
    // drop below must never call it.
    view->setTextRecognizer([&recognised](const QImage&) {
        ++recognised;
        return QtFuture::makeReadyFuture(std::optional<QString>());
    });
    // Nothing usable: the drop changes nothing.
    DroppedContent unusable;
    // Bytes that are not an image: the drop must leave the context, the conversation and the
    // server untouched.
    unusable.item = DropItem::fromData(QByteArray("not an image"));
    view->handleDrop(unusable);
    // A fixed wait, because the expected outcome is that nothing happens.
    QTest::qWait(300);
    QVERIFY(!view->viewModel().context());
    QVERIFY(!view->showsConversation());
    QCOMPARE(m_fx->server.requests.size(), 0);

    // Text: the context, and the run starts on it.
    DroppedContent text;
    // A text drop becomes the context and starts a run at once, with no recognition involved.
    text.item = DropItem::fromText(u"dropped"_s);
    view->handleDrop(text);
    QVERIFY(QTest::qWaitFor([this] { return m_fx->server.requests.size() == 1; }));
    QVERIFY(PanelFixture::finished(view->viewModel()));
    // {selection} in the Summarize template is replaced by the dropped text.
    QCOMPARE(m_fx->lastMessages().last(), u"user: Summarize: dropped"_s);
    QVERIFY(view->showsConversation());
    QCOMPARE(recognised, 0);
}

// The quoted context, the toolbar's camera and the footer's symbols stand out from the window
// in both appearances, also after switching while the window is open.
void TestContentView::textAndSymbolsContrastInBothAppearances()
{
    // Applied before opening, so the window starts dark; the loop below then switches to light,
    // dark and light while the window is open.
    AppearanceController appearance;
    appearance.apply(Appearance::dark);
    ContentView* view = open(nullptr, m_summarize);
    // Passing false means no run; the context alone makes the conversation, and its quote label,
    // visible.
    view->viewModel().setContext(ViewModel::Context{std::nullopt, u"Quoted words of the context"_s, {}}, false);
    QVERIFY(view->showsConversation());
    // The camera button is found through the object name of its toolbar action.
    auto* camera = view->toolBar()->widgetForAction(view->toolBar()->findChild<QAction*>(u"screenshotAction"_s));
    QVERIFY(camera);
    const QMap<QString, QWidget*> parts{{u"context"_s, view->responseView()->contextEditor()->viewport()},
                                        {u"quote"_s, view->responseView()->findChild<QLabel*>(u"contextQuote"_s)},
                                        {u"camera"_s, camera},
                                        {u"regenerate"_s, view->footer()->button(FooterView::Button::regenerate)},
                                        {u"quick actions"_s, view->footer()->button(FooterView::Button::quickActions)}};
    for (const Appearance each : {Appearance::light, Appearance::dark, Appearance::light}) {
        appearance.apply(each);
        // Lets the appearance change reach the widgets before their colours are sampled.
        QCoreApplication::processEvents();
        // faintParts is expected to return the names of parts that do not stand out against the
        // window colour. Any returned name fails the check and is listed in the message.
        const QStringList faint = faintParts(parts, m_window->palette().color(QPalette::Window));
        QVERIFY2(faint.isEmpty(),
                 qPrintable((each == Appearance::light ? u"light: "_s : u"dark: "_s) + faint.join(u", "_s)));
    }
}

QTEST_MAIN(TestContentView)
#include "tst_contentview.moc"
