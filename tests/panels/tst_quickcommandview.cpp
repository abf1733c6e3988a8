#include "app/modelreferences.h"
#include "panelfixture.h"
#include "panels/contentview.h"
#include "panels/dropcontext.h"
#include "panels/emptyviews.h"
#include "panels/footerview.h"
#include "panels/markdownview.h"
#include "panels/quickcommandcoordinator.h"
#include "panels/quickcommandview.h"
#include "panels/responseview.h"
#include "support/imageink.h"
#include "support/shownmenutext.h"
#include "themes/appearance.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QBuffer>
#include <QDialog>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

using Control = QuickCommandView::TrailingControl;
Q_DECLARE_METATYPE(QuickCommandView::TrailingControl)

namespace {

// What a screen reader finds under `node` without a name: a control (it takes the focus or has an
// action, or is moved with the pointer as a scroll bar its area shows is), a label, or an element
// of no role, whether it shows now or waits on a page not shown (a reader lists those too). One
// line each, with the way to it.
QStringList namelessForReaders(QAccessibleInterface* node, const QString& path = QString())
{
    if (!node)
        return {};
    const QObject* object = node->object();
    QString here = path + u'/';
    if (!object)
        here += u'?';
    else
        here += object->objectName().isEmpty() ? QString::fromLatin1(object->metaObject()->className())
                                               : object->objectName();
    const QAccessible::Role role = node->role();
    const QAccessibleActionInterface* actions = node->actionInterface();
    // A scroll bar stands in a container its area hides while the bar has nothing to do.
    const auto* bar = qobject_cast<const QScrollBar*>(object);
    const bool standingBar = bar && bar->parentWidget() && !bar->parentWidget()->isHidden();
    const bool control = node->state().focusable || (actions && !actions->actionNames().isEmpty()) || standingBar;
    QStringList found;
    if (node->text(QAccessible::Name).trimmed().isEmpty() &&
        (control || role == QAccessible::StaticText || role == QAccessible::NoRole))
        found.append(here + u" ("_s + QString::fromLatin1(qAccessibleRoleString(role)) + u')');
    for (int i = 0; i < node->childCount(); ++i)
        found += namelessForReaders(node->child(i), here);
    return found;
}

} // namespace

// The quick-command panel hosted in a bare window, over the real run engine and a loopback
// provider.
class TestQuickCommandView : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void symbolsAndHintsContrastAfterAnAppearanceSwitch();
    void aFailedRunIsShownWholeAndDismissedToTheEmptyState();

    void trailingControl_data();
    void trailingControl();
    void placeholderFollowsTheLastRun();
    void trailingControlKeepsToTheTrailingEdge();
    void emptyStateWhileThereIsNothingToShow();
    void runErrorsShowInTheAlert();
    void offeredCommand();
    void theOfferNamesOnlyAModelOfItsOwn_data();
    void theOfferNamesOnlyAModelOfItsOwn();
    void theOfferFollowsTheCommandsAndTheInput();
    void tabCascade();
    void escapeCascade();
    void escapeWithThePaletteOpenOnlyClosesThePalette();
    void escapeStopsAStreamAndKeepsThePanel();
    void keysOfOtherWindowsAreLeftAlone();
    void submitAndAutoSave_data();
    void submitAndAutoSave();
    void returnOnABlankPromptRunsTheSelectedCommandAgain();
    void aMenuCommandRunsAtOnce();
    void clearStopsTheStream();
    void transferCopiesTheRun();
    void transferStoresWhateverTheSetting_data();
    void transferStoresWhateverTheSetting();
    void paletteListAndClipboardContext();
    void providersSheetResetsTheFlag();
    void modelKeysWorkFromThePrompt();
    void screenshotRequests();
    void drops_data();
    void drops();
    void aScreenReaderFindsEveryControlNamed_data();
    void aScreenReaderFindsEveryControlNamed();
    void theConversationsFocusStopsAreNamed();
    void tabWithAPictureReachesItsScaleAndNoHiddenField();
    void tabShowsTheContextAndItsRingBelowAnAnswer_data();
    void tabShowsTheContextAndItsRingBelowAnAnswer();
    void aFollowUpsAnswerComesIntoView();

private:
    void makeView();
    void show();
    QWidget* focus() const { return QApplication::focusWidget(); }
    void type(const QString& text) { m_view->setPrompt(text); }
    // Waits for the n-th request to reach the server and its answer to end.
    bool ranTimes(int n)
    {
        return QTest::qWaitFor([this, n] { return m_fx->server.requests.size() == n; }) &&
               PanelFixture::finished(*m_vm);
    }
    void key(Qt::Key key, Qt::KeyboardModifiers modifiers = {})
    {
        QWidget* target = QApplication::focusWidget();
        QTest::keyClick(target ? target : m_window.get(), key, modifiers);
    }

    // A prompt of spaces matches every title with spaces in it: keep such titles out of the way.
    void noTitlesWithSpaces()
    {
        for (Command* command : m_fx->env.root->commands()) {
            if (command->title())
                command->setTitle(command->title()->remove(QLatin1Char(' ')));
        }
        (void)m_fx->env.data.save();
        EngineEnvironment::settle();
    }

    // Asks `prompt` and waits for the n-th answer, which the server makes of `pieces`.
    bool ask(const QString& prompt, const QStringList& pieces, int n)
    {
        m_fx->server.reply = openAIAnswer(pieces);
        type(prompt);
        m_view->handleSubmit();
        return ranTimes(n);
    }
    // The part of the window the conversation's scroll area shows, in the window's coordinates.
    QRect conversationArea() const
    {
        const QWidget* viewport = m_view->responseView()->scrollArea()->viewport();
        return {viewport->mapTo(m_window.get(), QPoint(0, 0)), viewport->size()};
    }
    QRect inWindow(const QWidget* widget) const
    {
        return {widget->mapTo(m_window.get(), QPoint(0, 0)), widget->size()};
    }

    std::unique_ptr<PanelFixture> m_fx;
    std::unique_ptr<ViewModel> m_vm;
    std::unique_ptr<QuickCommandCoordinator> m_coordinator;
    std::unique_ptr<QWidget> m_window;
    QuickCommandView* m_view = nullptr;
    QPointer<Command> m_summarize;
    QPointer<Command> m_translate;
    QList<std::shared_ptr<ViewModel>> m_transferred;
    int m_pastes = 0;
};

void TestQuickCommandView::init()
{
    m_fx = std::make_unique<PanelFixture>();
    m_summarize = m_fx->storedCommand(u"Summarize and sympathize text"_s, u"Summarize: {selection}"_s, {}, true, 2);
    m_translate = m_fx->storedCommand(u"Translate"_s, u"Translate: {selection}"_s, u"openai::gpt-4"_s, true, 1);
    m_vm = std::make_unique<ViewModel>(*m_fx->env.root);
    m_coordinator = std::make_unique<QuickCommandCoordinator>();
    makeView();
}

void TestQuickCommandView::makeView()
{
    m_window = std::make_unique<QWidget>();
    auto* layout = new QVBoxLayout(m_window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    m_view = new QuickCommandView(*m_fx->env.root, *m_vm, *m_coordinator, m_fx->sheets, m_fx->desktop, m_window.get());
    layout->addWidget(m_view);
    m_view->setPasteKeys(PasteKeys{[] { return false; }, [this] { ++m_pastes; }, 200});
    connect(m_view, &QuickCommandView::transferRequested, this,
            [this](const std::shared_ptr<ViewModel>& moved) { m_transferred.append(moved); });
    m_window->resize(640, 480);
}

void TestQuickCommandView::show()
{
    m_window->show();
    m_window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
    QTRY_COMPARE(focus(), m_view->promptField());
}

void TestQuickCommandView::cleanup()
{
    m_transferred.clear();
    m_window.reset();
    m_coordinator.reset();
    m_vm.reset();
    m_fx.reset();
    m_pastes = 0;
}

void TestQuickCommandView::trailingControl_data()
{
    QTest::addColumn<QString>("input"); // "none", or the context text
    QTest::addColumn<QString>("prompt");
    QTest::addColumn<QString>("run"); // "none", "answered", "streaming", "dropped" (streaming, answer cleared)
    QTest::addColumn<Control>("expected");
    QTest::newRow("nothing: screenshot") << u"none"_s << QString() << u"none"_s << Control::screenshot;
    QTest::newRow("a question: submit") << u"none"_s << u"why?"_s << u"none"_s << Control::submit;
    QTest::newRow("no input, a command's title: nothing offered")
        << u"none"_s << u"Translate"_s << u"none"_s << Control::submit;
    QTest::newRow("input, empty prompt: menu") << u"abc"_s << QString() << u"none"_s << Control::commandMenu;
    QTest::newRow("input, no match: submit") << u"abc"_s << u"qqqq"_s << u"none"_s << Control::submit;
    QTest::newRow("input, partial match: menu with the offer")
        << u"abc"_s << u"sum"_s << u"none"_s << Control::commandMenu;
    QTest::newRow("input, exact title: fuzzy button")
        << u"abc"_s << u"Translate"_s << u"none"_s << Control::fuzzyCommand;
    QTest::newRow("an answer and nothing else: screenshot")
        << u"none"_s << QString() << u"answered"_s << Control::screenshot;
    QTest::newRow("streaming with an input: menu") << u"abc"_s << QString() << u"streaming"_s << Control::commandMenu;
    QTest::newRow("thinking with nothing shown: spinner") << u"none"_s << QString() << u"dropped"_s << Control::spinner;
}

void TestQuickCommandView::trailingControl()
{
    QFETCH(QString, input);
    QFETCH(QString, prompt);
    QFETCH(QString, run);
    QFETCH(Control, expected);
    show();
    m_vm->setSelectedCommand(m_summarize);
    if (run != u"none"_s) {
        if (run != u"answered"_s)
            m_fx->holdStreams();
        m_vm->setContext(textContext(u"run"_s), true);
        QVERIFY(QTest::qWaitFor([this] { return m_vm->aiResult() && *m_vm->aiResult() != ViewModel::waitingText; }));
        if (run == u"answered"_s)
            QVERIFY(PanelFixture::finished(*m_vm));
        if (run == u"dropped"_s) {
            m_vm->reset();
            QVERIFY(m_vm->isThinking());
        }
    }
    if (input != u"none"_s)
        m_coordinator->setInput(textContext(input));
    type(prompt);
    QCOMPARE(m_view->trailingControl(), expected);
    auto* stack = m_view->findChild<QWidget*>(u"trailingControl"_s);
    QVERIFY(stack);
    const QString shown = QList<QString>{u"spinner"_s, u"commandMenuRow"_s, u"submitButton"_s, u"fuzzyCommandButton"_s,
                                         u"screenshotButton"_s}
                              .at(int(expected));
    QTRY_VERIFY(m_view->findChild<QWidget*>(shown)->isVisible());
}

void TestQuickCommandView::emptyStateWhileThereIsNothingToShow()
{
    show();
    auto* empty = m_view->findChild<QuickCommandEmptyView*>();
    QVERIFY(empty);
    QVERIFY(empty->isVisible());
    // Its rows are the panel's keys: the two of its own, then every palette entry with a hint.
    QStringList rows;
    for (const QStringList& column : empty->columns())
        rows += column;
    QVERIFY(rows.contains(u"Transfer to new window"_s));
    QVERIFY(rows.contains(u"Regenerate response"_s));
    QVERIFY(!rows.contains(u"Copy & Paste response"_s));

    // An answer without an input shows the conversation (the answer must not hide).
    m_vm->setSelectedCommand(m_summarize);
    m_vm->setContext(textContext(u"abc"_s), true);
    QVERIFY(ranTimes(1));
    QVERIFY(!m_coordinator->input());
    QVERIFY(m_view->responseView()->isVisible());
    QVERIFY(!empty->isVisible());
    m_view->clear();
    QVERIFY(empty->isVisible());

    // A click into the empty state opens an empty context to type into.
    QTest::mouseClick(empty, Qt::LeftButton, {}, QPoint(5, 5));
    QCOMPARE(m_coordinator->input(), std::optional(textContext(QString())));
    QVERIFY(m_view->responseView()->isVisible());
    QTRY_COMPARE(focus(), m_view->responseView()->contextEditor());
}

void TestQuickCommandView::runErrorsShowInTheAlert()
{
    show();
    m_vm->setSelectedCommand(m_summarize); // needs a context it is not given
    m_vm->run();
    QMessageBox* alert = nullptr;
    QTRY_VERIFY((alert = m_window->findChild<QMessageBox*>()) != nullptr && alert->isVisible());
    QCOMPARE(alert->text(), ViewModel::description(ViewModel::Error::missingContextForPlaceholder));
    QAbstractButton* dismiss = alert->buttons().value(0);
    QVERIFY(dismiss);
    QCOMPARE(dismiss->text(), u"Dismiss"_s);
    dismiss->click();
    QTRY_VERIFY(!m_vm->error());
}

void TestQuickCommandView::placeholderFollowsTheLastRun()
{
    show();
    QCOMPARE(m_view->promptPlaceholder(), u"Ask anything!"_s);
    m_coordinator->setInput(textContext(u"abc"_s));
    type(u"Translate"_s);
    m_view->handleSubmit(); // the exact title: runs the stored command
    QVERIFY(QTest::qWaitFor([this] { return m_vm->submittedCommand().has_value(); }));
    QCOMPARE(m_view->promptPlaceholder(), u"Translate"_s);
    QCOMPARE(m_view->promptField()->placeholderText(), u"Translate"_s);
    QVERIFY(PanelFixture::finished(*m_vm));
    // What is on screen, not only the string: the field's pixels in the window's backing store
    // come to match a fresh rendering of it.
    QWidget* viewport = m_view->promptField()->viewport();
    const auto onScreen = [&] {
        const QRect area(viewport->mapTo(m_window.get(), QPoint(0, 0)), viewport->size());
        return QGuiApplication::primaryScreen()
            ->grabWindow(m_window->winId(), area.x(), area.y(), area.width(), area.height())
            .toImage()
            .convertToFormat(QImage::Format_RGB32);
    };
    const auto rendered = [&] { return viewport->grab().toImage().convertToFormat(QImage::Format_RGB32); };
    QTRY_VERIFY(onScreen() == rendered());
}

void TestQuickCommandView::trailingControlKeepsToTheTrailingEdge()
{
    show();
    m_coordinator->setInput(textContext(u"abc"_s));
    auto* trailing = m_view->findChild<QWidget*>(u"trailingControl"_s);
    auto* submit = m_view->findChild<QWidget*>(u"submitButton"_s);
    QVERIFY(trailing && submit);
    const int rowEnd = trailing->geometry().right();
    type(u"sum"_s); // the offered command's long title widens the row's end
    QCOMPARE(m_view->trailingControl(), Control::commandMenu);
    type(u"qqqq"_s);
    QCOMPARE(m_view->trailingControl(), Control::submit);
    // The one-icon page is as wide as its icon again, at the row's end.
    QTRY_COMPARE(trailing->width(), submit->sizeHint().width());
    QCOMPARE(trailing->geometry().right(), rowEnd);
    QCOMPARE(submit->geometry(), trailing->rect());
}

void TestQuickCommandView::offeredCommand()
{
    show();
    m_coordinator->setInput(textContext(u"abc"_s));
    type(u"sum"_s);
    QCOMPARE(m_view->fuzzyCommand(), m_summarize.data());
    QCOMPARE(m_view->fuzzyCommandLabel(*m_summarize), QStringList{u"Summarize and sympathize text"_s});
    // A command naming its own model shows it under the title.
    QCOMPARE(m_view->fuzzyCommandLabel(*m_translate).size(), 2);
    QVERIFY(m_view->fuzzyCommandLabel(*m_translate).last().startsWith(u"/gpt-4"_s));

    // Equal scores: the stored order decides (higher user order first).
    Command* twin = m_fx->storedCommand(u"Tx"_s, u"x"_s, {}, true, 5);
    Command* other = m_fx->storedCommand(u"Ty"_s, u"y"_s, {}, true, 3);
    QCOMPARE(m_view->scoreCommands({other, twin}, u"t"_s), (QList<Command*>{other, twin}));
    type(u"t"_s);
    QCOMPARE(m_view->fuzzyCommand(), twin);

    // Titleless commands are never offered; hidden ones can be.
    Command* hidden = m_fx->storedCommand(u"zebra hidden"_s, u"z"_s, {}, false);
    Command* untitled = m_fx->storedCommand(QString(), u"zz"_s);
    untitled->setTitle(std::nullopt);
    type(u"zeb"_s);
    QCOMPARE(m_view->fuzzyCommand(), hidden);

    // The offer's Escape, then the prompt's.
    key(Qt::Key_Escape);
    QVERIFY(!m_view->fuzzyCommand());
    QCOMPARE(m_view->prompt(), u"zeb"_s);
    key(Qt::Key_Escape);
    QCOMPARE(m_view->prompt(), QString());

    // Return with an offer runs the offered command, not the typed text, and empties the prompt.
    type(u"transl"_s);
    m_view->handleSubmit();
    QCOMPARE(m_view->prompt(), QString());
    QVERIFY(QTest::qWaitFor([this] { return m_fx->server.requests.size() == 1; }));
    QVERIFY(PanelFixture::finished(*m_vm));
    QCOMPARE(m_fx->lastMessages().last(), u"user: Translate: abc"_s);
}

void TestQuickCommandView::theOfferNamesOnlyAModelOfItsOwn_data()
{
    QTest::addColumn<std::optional<QString>>("model");
    QTest::addColumn<bool>("usesDefault");
    QTest::newRow("no model") << std::optional<QString>() << true;
    QTest::newRow("an empty model") << std::optional(QString()) << true;
    QTest::newRow("a model of its own") << std::optional(u"openai::gpt-4"_s) << false;
}

void TestQuickCommandView::theOfferNamesOnlyAModelOfItsOwn()
{
    QFETCH(std::optional<QString>, model);
    QFETCH(bool, usesDefault);
    Command* stored = m_fx->storedCommand(u"Stored"_s, u"x"_s, model);
    QuickCommand typed(u"Typed"_s, u"y"_s, model);
    for (const CommandProtocol* command :
         {static_cast<const CommandProtocol*>(stored), static_cast<const CommandProtocol*>(&typed)}) {
        QCOMPARE(command->usesDefaultModel(), usesDefault);
        const QStringList label = m_view->fuzzyCommandLabel(*command);
        QCOMPARE(label.first(), command->title().value_or(QString()));
        QCOMPARE(label.size(), usesDefault ? 1 : 2);
        if (!usesDefault)
            QCOMPARE(label.last(), u"/"_s + modelLabel(*model, *m_fx->env.root));
    }
}

void TestQuickCommandView::theOfferFollowsTheCommandsAndTheInput()
{
    show();
    m_coordinator->setInput(textContext(u"abc"_s));
    type(u"transl"_s);
    QCOMPARE(m_view->fuzzyCommand(), m_translate.data());

    // Deleted: no longer offered, and Return runs the typed prompt instead.
    QVERIFY(!m_fx->env.root->deleteCommands({m_translate.data()}));
    EngineEnvironment::settle();
    QVERIFY(!m_view->fuzzyCommand());
    QCOMPARE(m_view->trailingControl(), Control::submit);
    m_view->handleSubmit();
    QVERIFY(QTest::qWaitFor([this] { return m_fx->server.requests.size() == 1; }));
    QVERIFY(PanelFixture::finished(*m_vm));
    QVERIFY(m_fx->lastMessages().last().startsWith(u"user: transl"_s));

    // No input, no offer; the input back, the offer back.
    type(u"sum"_s);
    QCOMPARE(m_view->fuzzyCommand(), m_summarize.data());
    m_coordinator->setInput(std::nullopt);
    QVERIFY(!m_view->fuzzyCommand());
    m_coordinator->setInput(textContext(u"x"_s));
    QCOMPARE(m_view->fuzzyCommand(), m_summarize.data());
}

void TestQuickCommandView::tabCascade()
{
    show();
    // Before any run, from the prompt: an empty context opens and takes the focus.
    key(Qt::Key_Tab);
    QCOMPARE(m_coordinator->input(), std::optional(textContext(QString())));
    QTRY_COMPARE(focus(), m_view->responseView()->contextEditor());
    // What is typed there becomes the panel's input.
    QTest::keyClicks(focus(), u"typed context"_s);
    QCOMPARE(m_coordinator->input(), std::optional(textContext(u"typed context"_s)));
    m_view->responseView()->contextEditor()->clear();
    QCOMPARE(m_coordinator->input(), std::optional(textContext(QString())));
    // Back again: the focus returns and the still-empty context goes.
    key(Qt::Key_Tab);
    QCOMPARE(focus(), m_view->promptField());
    QVERIFY(!m_coordinator->input());

    // With an offer: completion to its title, then the context editor.
    m_coordinator->setInput(textContext(u"abc"_s));
    type(u"transl"_s);
    key(Qt::Key_Tab);
    QCOMPARE(m_view->prompt(), u"Translate"_s);
    QCOMPARE(focus(), m_view->promptField());
    key(Qt::Key_Tab);
    QCOMPARE(focus(), m_view->responseView()->contextEditor());
    QCOMPARE(m_coordinator->input(), std::optional(textContext(u"abc"_s))); // a real context stays
    key(Qt::Key_Tab);
    QCOMPARE(focus(), m_view->promptField());
    QCOMPARE(m_coordinator->input(), std::optional(textContext(u"abc"_s)));

    // After a run, an empty prompt recalls the last title and keeps the focus.
    m_view->handleSubmit();
    QVERIFY(ranTimes(1));
    QTRY_COMPARE(m_view->prompt(), QString());
    key(Qt::Key_Tab);
    QCOMPARE(m_view->prompt(), u"Translate"_s);
    QCOMPARE(focus(), m_view->promptField());
}

void TestQuickCommandView::escapeCascade()
{
    show();
    // Text and no offer: only the prompt empties.
    type(u"hello"_s);
    key(Qt::Key_Escape);
    QCOMPARE(m_view->prompt(), QString());
    QVERIFY(m_window->isVisible());

    // An empty context goes; an image-only context stays and Escape goes on.
    m_coordinator->setInput(textContext(QString()));
    key(Qt::Key_Escape);
    QVERIFY(!m_coordinator->input());
    QVERIFY(m_window->isVisible());

    // From the context editor: back to the prompt, the panel stays.
    m_coordinator->setInput(textContext(u"abc"_s));
    key(Qt::Key_Tab);
    QCOMPARE(focus(), m_view->responseView()->contextEditor());
    key(Qt::Key_Escape);
    QCOMPARE(focus(), m_view->promptField());
    QVERIFY(m_window->isVisible());

    // Nothing left to undo with the prompt focused: the panel closes (hides).
    QImage image(8, 8, QImage::Format_ARGB32);
    image.fill(Qt::red);
    m_coordinator->setInput(ViewModel::Context{std::nullopt, QString(), image});
    key(Qt::Key_Escape);
    QVERIFY(m_coordinator->input());
    QVERIFY(!m_window->isVisible());
}

void TestQuickCommandView::escapeWithThePaletteOpenOnlyClosesThePalette()
{
    show();
    m_coordinator->setInput(textContext(QString()));
    type(u"hello"_s);
    m_view->flags().setDismissActionsPane(false);
    QTRY_VERIFY(focus() != m_view->promptField());
    QLineEdit* search = m_view->actionsPalette()->actionsView()->searchField();
    QCOMPARE(focus(), search);
    QTest::keyClicks(search, u"co"_s);
    key(Qt::Key_Escape); // the palette's search empties
    QCOMPARE(m_view->actionsPalette()->actionsView()->query(), QString());
    QVERIFY(!m_view->flags().dismissActionsPane());
    QCOMPARE(focus(), search);
    key(Qt::Key_Down); // the palette's own Down
    QCOMPARE(m_view->actionsPalette()->actionsView()->focusedIndex(), 1);
    key(Qt::Key_Tab); // stays in the palette
    QCOMPARE(focus(), search);
    QCOMPARE(m_coordinator->input(), std::optional(textContext(QString())));
    key(Qt::Key_Escape); // closes the palette, and nothing else
    QVERIFY(m_view->flags().dismissActionsPane());
    QCOMPARE(m_view->prompt(), u"hello"_s);
    QCOMPARE(m_coordinator->input(), std::optional(textContext(QString())));
    QVERIFY(m_window->isVisible());
    QTRY_COMPARE(focus(), m_view->promptField()); // closing the palette hands the focus back
}

void TestQuickCommandView::escapeStopsAStreamAndKeepsThePanel()
{
    show();
    m_fx->holdStreams();
    m_coordinator->setInput(textContext(u"abc"_s));
    type(u"Explain"_s);
    m_view->handleSubmit();
    QVERIFY(QTest::qWaitFor([this] { return m_vm->aiResult() == u"one "_s; }));
    QTRY_COMPARE(m_view->prompt(), QString());
    key(Qt::Key_Escape);
    QVERIFY(QTest::qWaitFor([this] { return m_fx->server.openConnections == 0; }));
    QVERIFY(PanelFixture::finished(*m_vm));
    QVERIFY(m_window->isVisible());
    QCOMPARE(m_vm->aiResult(), std::optional(u"one "_s));
}

void TestQuickCommandView::keysOfOtherWindowsAreLeftAlone()
{
    show();
    type(u"hello"_s);
    QWidget other;
    auto* field = new QLineEdit(&other);
    other.show();
    other.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&other));
    field->setFocus();
    QTRY_COMPARE(focus(), field);
    QTest::keyClick(field, Qt::Key_Escape);
    QTest::keyClick(field, Qt::Key_Tab);
    QCOMPARE(m_view->prompt(), u"hello"_s);
    QVERIFY(!m_coordinator->input());
    QVERIFY(m_window->isVisible());
    QVERIFY(other.isVisible());

    // While the panel is hidden, nothing is taken either.
    m_window->hide();
    QTest::keyClick(field, Qt::Key_Escape);
    QCOMPARE(m_view->prompt(), u"hello"_s);
}

void TestQuickCommandView::submitAndAutoSave_data()
{
    QTest::addColumn<bool>("autoSave");
    QTest::addColumn<bool>("storedAlready");
    QTest::addColumn<QString>("prompt");
    QTest::addColumn<QString>("context"); // "text", "image" (no recognised text), "none"
    QTest::addColumn<QString>("before");  // "fresh", "followUp", "assistant"
    QTest::addColumn<int>("stored");      // commands with the prompt afterwards
    QTest::addColumn<bool>("runs");
    QTest::newRow("on, new prompt: stored once")
        << true << false << u"Explain"_s << u"text"_s << u"fresh"_s << 1 << true;
    QTest::newRow("on, already stored: found") << true << true << u"Explain"_s << u"text"_s << u"fresh"_s << 1 << true;
    QTest::newRow("off: nothing stored") << false << false << u"Explain"_s << u"text"_s << u"fresh"_s << 0 << true;
    QTest::newRow("off, already stored: unchanged")
        << false << true << u"Explain"_s << u"text"_s << u"fresh"_s << 1 << true;
    QTest::newRow("on, blank prompt: nothing") << true << false << u"   "_s << u"text"_s << u"fresh"_s << 0 << false;
    QTest::newRow("on, empty prompt: nothing") << true << false << QString() << u"text"_s << u"fresh"_s << 0 << false;
    QTest::newRow("on, follow-up: not stored")
        << true << false << u"Explain"_s << u"text"_s << u"followUp"_s << 0 << true;
    QTest::newRow("on, with an assistant: not stored")
        << true << false << u"Explain"_s << u"text"_s << u"assistant"_s << 0 << true;
    QTest::newRow("on, image without text: not stored")
        << true << false << u"Explain"_s << u"image"_s << u"fresh"_s << 0 << true;
    QTest::newRow("on, no context: not stored")
        << true << false << u"Explain"_s << u"none"_s << u"fresh"_s << 0 << true;
}

void TestQuickCommandView::submitAndAutoSave()
{
    QFETCH(bool, autoSave);
    QFETCH(bool, storedAlready);
    QFETCH(QString, prompt);
    QFETCH(QString, context);
    QFETCH(QString, before);
    QFETCH(int, stored);
    QFETCH(bool, runs);
    noTitlesWithSpaces();
    show();
    m_fx->env.root->setAutoSaveQuickCommand(autoSave);
    if (storedAlready) // under a title the prompt does not match, so that it is not offered instead
        m_fx->storedCommand(u"Stored"_s, u"Explain"_s, {}, false);
    if (context == u"text"_s)
        m_coordinator->setInput(textContext(u"abc"_s));
    else if (context == u"image"_s)
        m_coordinator->setInput(ViewModel::Context{std::nullopt, QString(), QImage(4, 4, QImage::Format_ARGB32)});
    int requests = 0;
    if (before == u"followUp"_s) {
        type(u"First question"_s);
        m_view->handleSubmit();
        QVERIFY(QTest::qWaitFor([this] { return m_fx->server.requests.size() == 1; }));
        QVERIFY(PanelFixture::finished(*m_vm));
        QTRY_COMPARE(m_view->prompt(), QString());
        requests = 1;
        if (autoSave)
            QCOMPARE(m_fx->commandsWithPrompt(u"First question"_s), 1);
    } else if (before == u"assistant"_s) {
        Assistant* assistant = m_fx->env.data.createAssistant();
        assistant->setTitle(u"Poet"_s);
        assistant->setPrompt(u"Rhyme."_s);
        m_vm->setAssistant(assistant);
    }
    type(prompt);
    m_view->handleSubmit();
    QCOMPARE(m_fx->commandsWithPrompt(u"Explain"_s), stored);
    if (runs) {
        QVERIFY(QTest::qWaitFor([&] { return m_fx->server.requests.size() == requests + 1; }));
        QVERIFY(PanelFixture::finished(*m_vm));
        QCOMPARE(m_vm->selectedCommand(), static_cast<CommandProtocol*>(&m_view->quickCommand()));
        QTRY_COMPARE(m_view->prompt(), QString()); // emptied once the run has started
    } else {
        QTest::qWait(100);
        QCOMPARE(m_fx->server.requests.size(), requests);
        QCOMPARE(m_view->prompt(), prompt); // a blank prompt stays as typed
    }
}

void TestQuickCommandView::returnOnABlankPromptRunsTheSelectedCommandAgain()
{
    noTitlesWithSpaces();
    show();
    m_coordinator->setInput(textContext(u"abc"_s));
    type(u"   "_s);
    m_view->handleSubmit(); // nothing selected: nothing happens
    QTest::qWait(50);
    QCOMPARE(m_fx->server.requests.size(), 0);

    type(u"Explain this"_s);
    m_view->handleSubmit();
    QVERIFY(ranTimes(1));
    QTRY_COMPARE(m_view->prompt(), QString());
    m_coordinator->setInput(textContext(u"other"_s));
    m_view->handleSubmit(); // the quick command again, on the new input
    QVERIFY(QTest::qWaitFor([this] { return m_fx->server.requests.size() == 2; }));
    QVERIFY(PanelFixture::finished(*m_vm));
    QCOMPARE(m_fx->lastMessages().last(), u"user: Explain this. My context is bellow:\nother"_s);
}

void TestQuickCommandView::aMenuCommandRunsAtOnce()
{
    show();
    m_coordinator->setInput(textContext(u"abc"_s));
    type(u"whatever typed"_s);
    QMenu* menu = m_view->commandMenu();
    Q_EMIT menu->aboutToShow();
    QStringList titles;
    for (QAction* action : menu->actions())
        titles.append(shownMenuText(action->text())); // "Pros & Cons" among them
    QStringList expected;
    for (const Command* command : m_fx->env.root->visibleCommands())
        expected.append(command->title().value_or(QString()));
    expected << QString() << u"Settings"_s;
    QCOMPARE(titles, expected);
    QCOMPARE(titles.mid(0, 2), (QStringList{u"Summarize and sympathize text"_s, u"Translate"_s}));
    menu->actions().at(1)->trigger();
    QCOMPARE(m_vm->selectedCommand(), m_translate.data());
    QCOMPARE(m_view->prompt(), QString());
    QVERIFY(QTest::qWaitFor([this] { return m_fx->server.requests.size() == 1; }));
    QVERIFY(PanelFixture::finished(*m_vm));
    QCOMPARE(m_fx->lastMessages().last(), u"user: Translate: abc"_s);
}

void TestQuickCommandView::clearStopsTheStream()
{
    show();
    m_fx->server.reply = openAIAnswer({u"one "_s, u"two "_s, u"three"_s}, 300, true);
    m_coordinator->setInput(textContext(u"abc"_s));
    type(u"Explain"_s);
    m_view->handleSubmit();
    QVERIFY(QTest::qWaitFor([this] { return m_vm->aiResult() == u"one "_s; }));
    m_view->clear();
    QVERIFY(!m_coordinator->input());
    QVERIFY(!m_vm->aiResult());
    QVERIFY(QTest::qWaitFor([this] { return m_fx->server.openConnections == 0; }));
    QVERIFY(PanelFixture::finished(*m_vm));
    QTest::qWait(700);
    QVERIFY(!m_vm->aiResult());
    QVERIFY(m_vm->history().isEmpty());
    QVERIFY(!m_view->hasContent());
}

void TestQuickCommandView::transferCopiesTheRun()
{
    show();
    m_fx->holdStreams(u"half an answer"_s);
    m_coordinator->setInput(textContext(u"abc"_s));
    type(u"Explain"_s);
    m_view->handleSubmit();
    QVERIFY(QTest::qWaitFor([this] { return m_vm->aiResult() == u"half an answer"_s; }));
    m_vm->setModel(u"openai::gpt-4o"_s); // picked in the panel after the run started
    type(u"typed since"_s);

    key(Qt::Key_D, Qt::ControlModifier);
    QCOMPARE(m_transferred.size(), 1);
    ViewModel& moved = *m_transferred.first();
    QCOMPARE(moved.aiResult(), std::optional(u"half an answer"_s));
    QCOMPARE(moved.model(), u"openai::gpt-4o"_s);
    QCOMPARE(moved.context(), m_vm->context());
    QCOMPARE(moved.submittedCommand(), m_vm->submittedCommand());
    QVERIFY(!moved.isThinking());
    QVERIFY(moved.history().isEmpty());
    QVERIFY(moved.selectedCommand());
    QCOMPARE(moved.selectedCommand()->command(), std::optional(u"Explain"_s)); // what was sent, not typed since
    // The panel is left as it was, still streaming.
    QVERIFY(m_vm->isThinking());
    QCOMPARE(m_view->prompt(), u"typed since"_s);

    // The window it opens keeps the moved model and answer.
    ContentView window(*m_fx->env.root, m_fx->sheets, m_fx->desktop, m_transferred.first(), m_summarize);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCOMPARE(moved.model(), u"openai::gpt-4o"_s);
    QCOMPARE(moved.selectedCommand()->command(), std::optional(u"Explain"_s));
    QCOMPARE(moved.aiResult(), std::optional(u"half an answer"_s));
    QVERIFY(window.showsConversation());
    m_vm->cancel();
    QVERIFY(PanelFixture::finished(*m_vm));
}

void TestQuickCommandView::transferStoresWhateverTheSetting_data()
{
    QTest::addColumn<bool>("autoSave");
    QTest::addColumn<QString>("prompt"); // submitted first when not empty
    QTest::addColumn<int>("stored");
    QTest::addColumn<bool>("storedSelected");
    QTest::newRow("off: stored all the same") << false << u"Explain"_s << 1 << true;
    QTest::newRow("on: found or stored") << true << u"Explain"_s << 1 << true;
    QTest::newRow("on, nothing submitted or typed: nothing stored") << true << QString() << 0 << false;
}

void TestQuickCommandView::transferStoresWhateverTheSetting()
{
    QFETCH(bool, autoSave);
    QFETCH(QString, prompt);
    QFETCH(int, stored);
    QFETCH(bool, storedSelected);
    show();
    m_fx->env.root->setAutoSaveQuickCommand(autoSave);
    const qsizetype commandsBefore = m_fx->env.root->commands().size();
    if (!prompt.isEmpty()) {
        // A follow-up on no text: submit itself stores nothing.
        type(prompt);
        m_view->handleSubmit();
        QVERIFY(ranTimes(1));
        QTRY_COMPARE(m_view->prompt(), QString());
    }
    m_view->transferToNewWindow();
    QCOMPARE(m_transferred.size(), 1);
    QCOMPARE(m_fx->commandsWithPrompt(prompt), prompt.isEmpty() ? 0 : stored);
    QCOMPARE(m_fx->env.root->commands().size(), commandsBefore + stored);
    const CommandProtocol* handed = m_transferred.first()->selectedCommand();
    QCOMPARE(dynamic_cast<const Command*>(handed) != nullptr, storedSelected);
    if (!prompt.isEmpty())
        QCOMPARE(handed->command(), std::optional(prompt));
    else
        QVERIFY(!handed);
}

void TestQuickCommandView::paletteListAndClipboardContext()
{
    Assistant* assistant = m_fx->env.data.createAssistant();
    assistant->setTitle(u"Poet"_s);
    (void)m_fx->env.data.save();
    EngineEnvironment::settle();
    show();
    QStringList titles;
    for (const ActionsView::Action& action : m_view->actions())
        titles.append(action.title);
    QCOMPARE(titles.mid(0, 10),
             (QStringList{u"Regenerate response"_s, u"Copy result"_s, u"Stop generating"_s, u"Copy & Paste response"_s,
                          u"Copy response and hide"_s, u"Get context from clipboard"_s, u"Use screenshot as context"_s,
                          u"Transfer to new window"_s, u"Clear"_s, u"Assistant: Default"_s}));
    const QList<Assistant*> assistants = m_fx->env.root->assistants();
    for (qsizetype i = 0; i < assistants.size(); ++i)
        QCOMPARE(titles.at(10 + i), u"Assistant: "_s + assistants.at(i)->title().value_or(QString()));
    QVERIFY(titles.contains(u"Assistant: Poet"_s));
    const QStringList models = m_fx->env.root->visibleModels();
    QVERIFY(!models.isEmpty());
    QCOMPARE(titles.size(), 10 + assistants.size() + models.size());
    QVERIFY(titles.last().startsWith(u"Model: "_s));
    m_view->actionsPalette()->actionsView()->setQuery(QString());
    QCOMPARE(m_view->actionsPalette()->actionsView()->filteredActions().size(), 9);

    // "Get context from clipboard" does what Ctrl+G does: the panel's input and the run's
    // context, without a run.
    m_fx->clipboard.setText(u"from the clipboard"_s);
    for (const ActionsView::Action& action : m_view->actions()) {
        if (action.title == u"Get context from clipboard"_s)
            action.action();
    }
    QCOMPARE(m_coordinator->input(), std::optional(textContext(u"from the clipboard"_s)));
    QTRY_COMPARE(m_vm->context(), std::optional(textContext(u"from the clipboard"_s)));
    QTest::qWait(100);
    QCOMPARE(m_fx->server.requests.size(), 0);
}

void TestQuickCommandView::providersSheetResetsTheFlag()
{
    show();
    m_fx->env.root->setSelectedModel(u"nobody::model"_s); // no provider owns it
    m_coordinator->setInput(textContext(u"abc"_s));
    type(u"Explain"_s);
    m_view->handleSubmit();
    QTRY_VERIFY(m_vm->apiKeyRequired());
    QDialog* sheet = nullptr;
    QTRY_VERIFY((sheet = m_window->findChild<QDialog*>()) != nullptr);
    QVERIFY(sheet->findChild<QWidget*>(u"sheetPlaceholder"_s));
    sheet->reject();
    QTRY_VERIFY(!m_vm->apiKeyRequired());
}

void TestQuickCommandView::modelKeysWorkFromThePrompt()
{
    show();
    type(u"typing"_s);
    RootViewModel& root = *m_fx->env.root;
    const QStringList models = root.visibleModels();
    QVERIFY(models.size() >= 3);
    const QString defaultModel = root.selectedModel();

    // Ctrl+digit chooses a listed model, for this run and as the default.
    key(Qt::Key_2, Qt::ControlModifier);
    QCOMPARE(m_vm->model(), models.at(1));
    QCOMPARE(root.selectedModel(), models.at(1));
    key(Qt::Key_1, Qt::ControlModifier);
    QCOMPARE(m_vm->model(), models.at(0));

    // Ctrl+Up and Ctrl+Down step without wrapping and leave the default alone.
    key(Qt::Key_Up, Qt::ControlModifier);
    QCOMPARE(m_vm->model(), models.at(0));
    key(Qt::Key_Down, Qt::ControlModifier);
    key(Qt::Key_Down, Qt::ControlModifier);
    QCOMPARE(m_vm->model(), models.at(2));
    key(Qt::Key_Up, Qt::ControlModifier);
    QCOMPARE(m_vm->model(), models.at(1));
    QCOMPARE(root.selectedModel(), models.at(0));
    QCOMPARE(focus(), m_view->promptField());
    QCOMPARE(m_view->prompt(), u"typing"_s); // the prompt field took none of these keys
    Q_UNUSED(defaultModel);
}

void TestQuickCommandView::screenshotRequests()
{
    QSignalSpy requested(m_view, &QuickCommandView::screenshotRequested);
    show();
    // The camera of the prompt row keeps the model; the palette entry switches to a vision model.
    QCOMPARE(m_view->trailingControl(), Control::screenshot);
    m_view->findChild<QAbstractButton*>(u"screenshotButton"_s)->click();
    QVERIFY(!m_window->isVisible()); // out of the way of the screenshot
    QCOMPARE(requested.size(), 1);
    QCOMPARE(requested.last().first().toBool(), false);
    for (const ActionsView::Action& action : m_view->actions()) {
        if (action.title == u"Use screenshot as context"_s)
            action.action();
    }
    QVERIFY(!m_window->isVisible());
    QCOMPARE(requested.size(), 2);
    QCOMPARE(requested.last().first().toBool(), true);
}

void TestQuickCommandView::drops_data()
{
    QTest::addColumn<QString>("kind");  // "text", "image", "file", "large file", "unusable"
    QTest::addColumn<bool>("selected"); // a command is selected on the run
    QTest::addColumn<QString>("input"); // the panel's input afterwards ("kept": the one before)
    QTest::addColumn<int>("recognitions");
    QTest::newRow("text") << u"text"_s << false << u"dropped text"_s << 0;
    QTest::newRow("text, a command selected") << u"text"_s << true << u"dropped text"_s << 0;
    QTest::newRow("an image, recognised once") << u"image"_s << true << u"recognised"_s << 1;
    QTest::newRow("a text file") << u"file"_s << true << u"from a file"_s << 0;
    QTest::newRow("a file over the cap: unchanged") << u"large file"_s << true << u"kept"_s << 0;
    QTest::newRow("unusable: unchanged") << u"unusable"_s << true << u"kept"_s << 0;
}

void TestQuickCommandView::drops()
{
    QFETCH(QString, kind);
    QFETCH(bool, selected);
    QFETCH(QString, input);
    QFETCH(int, recognitions);
    int recognised = 0;
    m_view->setTextRecognizer([&recognised](const QImage&) {
        ++recognised;
        return QtFuture::makeReadyFuture(std::optional(u"recognised"_s));
    });
    show();
    if (selected)
        m_vm->setSelectedCommand(m_summarize);
    m_coordinator->setInput(textContext(u"kept"_s));
    m_vm->setContext(textContext(u"kept"_s), false);

    QTemporaryDir dir;
    DroppedContent content;
    if (kind == u"text"_s) {
        content.item = DropItem::fromText(u"dropped text"_s);
    } else if (kind == u"image"_s) {
        QImage image(40, 20, QImage::Format_ARGB32);
        image.fill(Qt::white);
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        content.item = DropItem::fromData(png);
    } else if (kind == u"file"_s || kind == u"large file"_s) {
        QFile file(dir.filePath(u"notes.txt"_s));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(kind == u"file"_s ? QByteArray("from a file") : QByteArray(DropContext::maximumTextBytes + 1, 'a'));
        file.close();
        content.localFiles = QStringList{file.fileName()};
    } else {
        content.item = DropItem::fromData(QByteArray("not an image"));
    }
    QSignalSpy handled(m_view, &QuickCommandView::dropHandled);
    m_view->handleDrop(content);
    if (input != u"kept"_s)
        QVERIFY(handled.wait(5000));
    else
        QTest::qWait(300);
    QCOMPARE(m_coordinator->input().value_or(ViewModel::Context{}).text, input);
    QCOMPARE(recognised, recognitions);
    if (kind == u"image"_s)
        QVERIFY(m_coordinator->input()->image);
    // With a command selected the run takes the same context, without running.
    const QString runContext = selected ? input : u"kept"_s;
    QCOMPARE(m_vm->context().value_or(ViewModel::Context{}).text, runContext);
    QCOMPARE(m_fx->server.requests.size(), 0);
    if (kind == u"large file"_s) { // said, not swallowed
        QMessageBox* alert = nullptr;
        QTRY_VERIFY((alert = m_window->findChild<QMessageBox*>()) != nullptr && alert->isVisible());
        QVERIFY(!alert->text().isEmpty());
    }
}

// The camera, the empty state's key hints and the footer follow an appearance switch made
// while the panel exists, and stand out from its window in both.
void TestQuickCommandView::symbolsAndHintsContrastAfterAnAppearanceSwitch()
{
    AppearanceController appearance;
    appearance.apply(Appearance::dark);
    show();
    const QMap<QString, QWidget*> parts{{u"camera"_s, m_view->findChild<QToolButton*>(u"screenshotButton"_s)},
                                        {u"key hint"_s, m_view->findChild<QLabel*>(u"shortcut"_s)},
                                        {u"pin"_s, m_view->findChild<FooterView*>()->button(FooterView::Button::pin)}};
    for (const Appearance each : {Appearance::light, Appearance::dark}) {
        appearance.apply(each);
        QCoreApplication::processEvents();
        const QStringList faint = faintParts(parts, m_window->palette().color(QPalette::Window));
        QVERIFY2(faint.isEmpty(), qPrintable(faint.join(u", "_s)));
    }
}

// A run the server refuses: the alert is wide enough for its title as the window manager
// shows it ("Error — Quorvelin") and for its message, and once dismissed the panel shows what
// it shows when empty.
void TestQuickCommandView::aFailedRunIsShownWholeAndDismissedToTheEmptyState()
{
    m_fx->server.reply =
        LoopbackServer::Reply{401, "application/json", {R"({"error":{"message":"Incorrect API key provided"}})"}};
    show();
    type(u"hello there"_s);
    QTest::keyClick(m_view->promptField(), Qt::Key_Return);
    QMessageBox* alert = nullptr;
    QTRY_VERIFY((alert = m_window->findChild<QMessageBox*>()) != nullptr && alert->isVisible());
    QFont titleFont = alert->font();
    titleFont.setBold(true);
    const QString shownTitle = alert->windowTitle() + u" \u2014 "_s + QGuiApplication::applicationDisplayName();
    QVERIFY2(alert->width() >= QFontMetrics(titleFont).horizontalAdvance(shownTitle) + 100,
             qPrintable(QStringLiteral("%1 px for \"%2\"").arg(alert->width()).arg(shownTitle)));
    alert->buttons().value(0)->click();
    QTRY_VERIFY(!m_vm->error());
    QTRY_VERIFY(m_view->findChild<QuickCommandEmptyView*>()->isVisible());
}

void TestQuickCommandView::aScreenReaderFindsEveryControlNamed_data()
{
    QTest::addColumn<QString>("state");
    for (const char* state : {"empty", "a context and an offer", "an answer", "a conversation in bubbles",
                              "the palette open", "an image for a vision model", "an answer taller than the panel"})
        QTest::newRow(state) << QString::fromLatin1(state);
}

// Whatever the panel shows, a screen reader finds every control named for what it does, no label
// that says nothing and no element of no role.
void TestQuickCommandView::aScreenReaderFindsEveryControlNamed()
{
    QFETCH(QString, state);
    show();
    if (state == u"an image for a vision model"_s) {
        QImage image(40, 30, QImage::Format_RGB32);
        image.fill(Qt::darkGreen);
        m_vm->setModel(u"openai::gpt-4-turbo#vision"_s);
        m_coordinator->setInput(ViewModel::Context{std::nullopt, QString(), image});
        QTRY_VERIFY(m_view->responseView()->visionScaleSlider()->isVisible());
    } else if (state != u"empty"_s) {
        m_coordinator->setInput(textContext(u"abc"_s));
        type(u"transl"_s); // offers a command with a model of its own
        QTRY_VERIFY(m_view->findChild<QWidget*>(u"offeredModel"_s)->isVisible());
    }
    const QStringList conversation{u"an answer"_s, u"a conversation in bubbles"_s, u"the palette open"_s};
    const qsizetype turns = conversation.indexOf(state) + 1;
    for (int turn = 1; turn <= qMin<qsizetype>(turns, 2); ++turn) {
        type(u"Explain"_s);
        m_view->handleSubmit();
        QVERIFY(ranTimes(turn));
    }
    if (turns >= 2)
        QTRY_VERIFY(m_view->responseView()->themeMenuButton()->isVisible());
    if (turns >= 3) {
        m_view->flags().setDismissActionsPane(false);
        QTRY_VERIFY(m_view->actionsPalette()->isVisible());
    }
    if (state == u"an answer taller than the panel"_s) {
        // The conversation's scroll bar shows.
        QStringList lines;
        for (int line = 1; line <= 300; ++line)
            lines.append(u"Line %1 of the answer.\n\n"_s.arg(line));
        QVERIFY(ask(u"Explain"_s, lines, 1));
        QTRY_VERIFY(m_view->responseView()->scrollArea()->verticalScrollBar()->isVisible());
    }
    const QStringList nameless = namelessForReaders(QAccessible::queryAccessibleInterface(m_view));
    QVERIFY2(nameless.isEmpty(), qPrintable(nameless.join(u'\n')));
}

// In a conversation, Tab from the bubble-theme button, and the panel's round of focus stops taken
// backwards, land only on controls a screen reader names: no empty area between them.
void TestQuickCommandView::theConversationsFocusStopsAreNamed()
{
    show();
    m_coordinator->setInput(textContext(u"abc"_s));
    for (int turn = 1; turn <= 2; ++turn) {
        type(u"Explain"_s);
        m_view->handleSubmit();
        QVERIFY(ranTimes(turn));
    }
    QToolButton* button = m_view->responseView()->themeMenuButton();
    QTRY_VERIFY(button->isVisible());
    const auto named = [](QWidget* widget) {
        QAccessibleInterface* reader = widget ? QAccessible::queryAccessibleInterface(widget) : nullptr;
        return reader && !reader->text(QAccessible::Name).trimmed().isEmpty();
    };
    const auto describe = [](const QWidget* widget) {
        return widget ? QString::fromLatin1(widget->metaObject()->className()) + u' ' + widget->objectName()
                      : u"nothing"_s;
    };

    button->setFocus(Qt::TabFocusReason);
    QTRY_COMPARE(focus(), button);
    key(Qt::Key_Tab);
    QVERIFY2(focus() != button && named(focus()), qPrintable(describe(focus())));

    m_view->promptField()->setFocus(Qt::TabFocusReason);
    QTRY_COMPARE(focus(), m_view->promptField());
    QStringList passed;
    bool themeButtonPassed = false;
    do {
        key(Qt::Key_Backtab);
        passed.append(describe(focus()));
        QVERIFY2(named(focus()), qPrintable(passed.join(u" <- "_s)));
        themeButtonPassed = themeButtonPassed || focus() == button;
    } while (focus() != m_view->promptField() && passed.size() < 50);
    QCOMPARE(focus(), m_view->promptField());
    QVERIFY2(themeButtonPassed, qPrintable(passed.join(u" <- "_s)));
}

// A picture for a vision model shows as its scale and the picture; the text editor waits hidden.
// Tab from the prompt goes to the scale, which shows, and back; nothing typed reaches the hidden
// editor, nor the context the next run sends.
void TestQuickCommandView::tabWithAPictureReachesItsScaleAndNoHiddenField()
{
    show();
    ResponseView* response = m_view->responseView();
    QImage image(40, 30, QImage::Format_RGB32);
    image.fill(Qt::darkGreen);
    const ViewModel::Context picture{std::nullopt, u"recognised words"_s, image};
    m_vm->setModel(u"openai::gpt-4-turbo#vision"_s);
    m_coordinator->setInput(picture);
    QTRY_VERIFY(response->visionScaleSlider()->isVisible());
    QVERIFY(!response->contextEditor()->isVisible());

    key(Qt::Key_Tab);
    QCOMPARE(focus(), response->visionScaleSlider());
    QTest::keyClicks(focus(), u"XYZ"_s);
    QCOMPARE(m_coordinator->input(), std::optional(picture));
    // The scale answers its keys.
    const float scale = m_fx->env.root->defaultVisionScale();
    key(scale > 0.5f ? Qt::Key_Left : Qt::Key_Right);
    QVERIFY(m_fx->env.root->defaultVisionScale() != scale);
    key(Qt::Key_Tab);
    QCOMPARE(focus(), m_view->promptField());
    // Asked directly, the hidden editor takes no focus either.
    response->setContextInputFocused(true);
    QCOMPARE(focus(), m_view->promptField());
    QVERIFY(!response->isContextInputFocused());
    QCOMPARE(m_coordinator->input(), std::optional(picture));

    // Back to a model without sight: the text shows and Tab reaches it.
    m_vm->setModel(u"openai::gpt-3.5-turbo"_s);
    QTRY_VERIFY(response->contextEditor()->isVisible());
    key(Qt::Key_Tab);
    QCOMPARE(focus(), response->contextEditor());
    QCOMPARE(response->contextEditor()->toPlainText(), u"recognised words"_s);
    key(Qt::Key_Tab);
    QCOMPARE(focus(), m_view->promptField());

    QVERIFY(ask(u"Describe"_s, {u"A green field."_s}, 1));
    const QByteArray sent = m_fx->server.requests.last().body;
    QVERIFY2(sent.contains("recognised words") && !sent.contains("XYZ"), sent.constData());
}

void TestQuickCommandView::tabShowsTheContextAndItsRingBelowAnAnswer_data()
{
    QTest::addColumn<QStringList>("answer");
    QTest::addColumn<bool>("contextBefore");
    QStringList lines;
    for (int line = 1; line <= 300; ++line)
        lines.append(u"Line %1 of the answer.\n\n"_s.arg(line));
    const QStringList words{QString(u"word "_s).repeated(300)};
    QTest::newRow("300 lines, context given") << lines << true;
    QTest::newRow("300 lines, context opened by Tab") << lines << false;
    QTest::newRow("300 words, context given") << words << true;
    QTest::newRow("300 words, context opened by Tab") << words << false;
}

// Tab from the prompt to the context below an answer taller than the panel, or nearly so: the
// window shows the context field, its focus ring drawn around it, and what is typed there.
// Read from what the window draws.
void TestQuickCommandView::tabShowsTheContextAndItsRingBelowAnAnswer()
{
    QFETCH(QStringList, answer);
    QFETCH(bool, contextBefore);
    show();
    if (contextBefore)
        m_coordinator->setInput(textContext(u"abc"_s));
    QVERIFY(ask(u"Explain"_s, answer, 1));
    // At once, while the answer may still be on its way to the screen.
    QTRY_COMPARE(m_view->prompt(), QString());
    QCOMPARE(focus(), m_view->promptField());
    type(u"Why?"_s); // offers no command: Tab goes on to the context
    key(Qt::Key_Tab);
    QPlainTextEdit* editor = m_view->responseView()->contextEditor();
    QCOMPARE(focus(), editor);
    // The answer shows whole, laid out at its height.
    const MarkdownView* shown = m_view->responseView()->answerView();
    const auto answerLaidOut = [&] {
        return !shown->isRenderPending() && shown->markdown() == answer.join(QString()) && shown->isVisible() &&
               shown->height() >= shown->sizeHint().height();
    };
    QTRY_VERIFY_WITH_TIMEOUT(answerLaidOut(), hangMs);

    // The ring lies ringMargin outside the field; nothing else in the conversation is drawn in
    // its colour.
    constexpr int ringMargin = 5;
    const QColor ringColour = editor->palette().color(QPalette::Active, QPalette::Highlight);
    const auto drawnRing = [&](const QImage& shot) {
        const QRect area = conversationArea();
        QRect ring;
        for (int y = area.top(); y <= area.bottom(); ++y) {
            for (int x = area.left(); x <= area.right(); ++x) {
                const QColor pixel = shot.pixelColor(x, y);
                if (qAbs(pixel.red() - ringColour.red()) + qAbs(pixel.green() - ringColour.green()) +
                        qAbs(pixel.blue() - ringColour.blue()) <
                    30)
                    ring |= QRect(x, y, 1, 1);
            }
        }
        return ring;
    };
    QString seen;
    const auto shownWithItsRing = [&] {
        const QRect field = inWindow(editor);
        const QRect expected = field.adjusted(-ringMargin, -ringMargin, ringMargin, ringMargin);
        const QRect drawn = drawnRing(m_window->grab().toImage());
        seen = u"field at %1,%2 %3x%4; conversation shows %5..%6; ring drawn at %7,%8 %9x%10"_s.arg(field.x())
                   .arg(field.y())
                   .arg(field.width())
                   .arg(field.height())
                   .arg(conversationArea().top())
                   .arg(conversationArea().bottom())
                   .arg(drawn.x())
                   .arg(drawn.y())
                   .arg(drawn.width())
                   .arg(drawn.height());
        const auto near = [](int a, int b) { return qAbs(a - b) <= 1; };
        return conversationArea().contains(expected) && near(drawn.top(), expected.top()) &&
               near(drawn.bottom(), expected.bottom()) && near(drawn.left(), expected.left()) &&
               near(drawn.right(), expected.right());
    };
    QTRY_VERIFY2_WITH_TIMEOUT(shownWithItsRing(), qPrintable(seen), hangMs);

    // What is typed shows where the field is.
    const QRect field = inWindow(editor);
    const QImage before = m_window->grab().toImage().copy(field);
    QTest::keyClicks(editor, u"XYZ"_s);
    QTRY_VERIFY_WITH_TIMEOUT(m_window->grab().toImage().copy(field) != before, hangMs);
    QVERIFY2(shownWithItsRing(), qPrintable(seen));

    // A narrower window: the answer wraps anew and moves the field's row; the ring goes with it.
    const int narrower = qMax(m_window->minimumSizeHint().width(), m_window->width() * 3 / 4);
    QVERIFY(narrower < m_window->width());
    m_window->resize(narrower, m_window->height());
    QTRY_VERIFY_WITH_TIMEOUT(m_view->width() == narrower && answerLaidOut(), hangMs);
    QTRY_VERIFY2_WITH_TIMEOUT(shownWithItsRing(), qPrintable(seen), hangMs);
}

// At the end of a long answer, a follow-up: its answer comes at the top, and the view goes there
// as the run starts.
void TestQuickCommandView::aFollowUpsAnswerComesIntoView()
{
    show();
    m_coordinator->setInput(textContext(u"abc"_s));
    QStringList lines;
    for (int line = 1; line <= 300; ++line)
        lines.append(u"Line %1 of the answer.\n\n"_s.arg(line));
    QVERIFY(ask(u"Explain"_s, lines, 1));
    QScrollBar* bar = m_view->responseView()->scrollArea()->verticalScrollBar();
    QTRY_VERIFY(bar->maximum() > 0);
    bar->setValue(bar->maximum());
    const auto answerShown = [this] {
        const QRect answer = inWindow(m_view->responseView()->answerView());
        return m_view->responseView()->answerView()->isVisible() &&
               conversationArea().contains(answer.topLeft() + QPoint(0, 5));
    };
    QVERIFY(!answerShown());

    m_fx->holdStreams(u"The follow-up's answer"_s);
    type(u"And then?"_s);
    m_view->handleSubmit();
    QTRY_COMPARE(m_view->responseView()->shownAnswer(), std::optional(u"The follow-up's answer"_s));
    QTRY_VERIFY(answerShown());
    QCOMPARE(m_view->responseView()->historyRows().size(), 1);
    m_vm->cancel();
}

QTEST_MAIN(TestQuickCommandView)
#include "tst_quickcommandview.moc"
