#include "app/viewmodel.h"
#include "drawnblocks.h"
#include "enginetestsupport.h"
#include "markdownshapes.h"
#include "panels/hoveringviewmodifier.h"
#include "panels/markdownview.h"
#include "panels/responseview.h"
#include "providers/quickcommand.h"
#include "store/entities.h"
#include "support/fakeplatform.h"
#include "support/imageink.h"
#include "support/mainthreadwatchdog.h"
#include "themes/appearance.h"
#include "themes/messageview.h"
#include "themes/themepreference.h"
#include "urlrecorder.h"

#include <QAbstractTextDocumentLayout>
#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QScopeGuard>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSlider>
#include <QStyle>
#include <QTest>
#include <QTextBlock>
#include <QTextList>
#include <QTextTable>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

// The text cut into pieces of about `size` characters.
QStringList pieces(const QString& text, int size)
{
    QStringList list;
    for (qsizetype at = 0; at < text.size(); at += size)
        list.append(text.mid(at, size));
    return list;
}

QStringList describe(const QList<HistoryEntry>& entries)
{
    QStringList lines;
    for (const HistoryEntry& entry : entries)
        lines.append(entry.request + u" => "_s + entry.response);
    return lines;
}

AIPayload payload(AIPayload::Role role, const QString& text, bool image = false)
{
    return AIPayload::make(role,
                           image ? AIPayload::Message::fromImage(text, "png") : AIPayload::Message::fromText(text));
}

int distance(const QColor& a, const QColor& b)
{
    return qAbs(a.red() - b.red()) + qAbs(a.green() - b.green()) + qAbs(a.blue() - b.blue());
}

bool near(const QColor& a, const QColor& b)
{
    return qAbs(a.red() - b.red()) <= 3 && qAbs(a.green() - b.green()) <= 3 && qAbs(a.blue() - b.blue()) <= 3;
}

// Counts the layout passes and size changes of a widget and of everything in it.
class LayoutWatch : public QObject
{
public:
    explicit LayoutWatch(QWidget* root)
    {
        root->installEventFilter(this);
        for (QWidget* child : root->findChildren<QWidget*>())
            child->installEventFilter(this);
    }
    int layouts = 0;
    int resizes = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::LayoutRequest)
            ++layouts;
        else if (event->type() == QEvent::Resize)
            ++resizes;
        return false;
    }
};

// Delivers the events the widgets posted, and those these post in turn, until none is left: a
// layout hands a change on to the one around it by a posted event, one level of nesting per turn
// of the event loop, and a busy machine may leave any number of those turns for later. Waiting
// for a time would read the view half laid out. False when the events never stop coming.
bool deliverPostedEvents()
{
    class Counter : public QObject
    {
    public:
        int delivered = 0;

    protected:
        bool eventFilter(QObject*, QEvent*) override
        {
            ++delivered;
            return false;
        }
    };
    Counter counter;
    QCoreApplication::instance()->installEventFilter(&counter);
    const auto remove = qScopeGuard([&counter] { QCoreApplication::instance()->removeEventFilter(&counter); });
    // Whatever a pass delivers posts its consequences for the next one: a pass that delivers
    // nothing found none left.
    for (int pass = 0; pass < 1000; ++pass) {
        counter.delivered = 0;
        QCoreApplication::sendPostedEvents();
        if (counter.delivered == 0)
            return true;
    }
    return false;
}

} // namespace

// The conversation view over the real run engine, which streams from a loopback server.
class TestResponseView : public QObject
{
    Q_OBJECT
private:
    std::unique_ptr<EngineEnvironment> m_env;
    std::unique_ptr<LoopbackServer> m_server;
    std::unique_ptr<ViewModel> m_vm;
    FakeClipboard m_clipboard; // where the copy buttons write
    std::unique_ptr<QWidget> m_window;
    ResponseView* m_view = nullptr;
    QPointer<Command> m_command;

    bool finished()
    {
        // A cap only: a busy machine can make a long run take a while.
        return QTest::qWaitFor([this] { return !m_vm->isThinking(); }, 60000);
    }
    void setContextText(const QString& text)
    {
        m_vm->setContext(ViewModel::Context{std::nullopt, text, {}}, false);
        m_view->setInput(m_vm->context());
    }
    // Runs to the end; the answer is whatever the server is set to send.
    void runToEnd()
    {
        m_vm->run();
        QVERIFY(finished());
        QTest::qWait(1);
    }
    void showWindow()
    {
        m_window->resize(520, 700);
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    }

    // The bubble theme and the light or dark palette a row asks for, until the returned guard goes.
    [[nodiscard]] auto dressedAs(Theme theme, bool dark)
    {
        const QPalette saved = QApplication::palette();
        QApplication::setPalette(dark ? AppearanceController::darkPalette() : AppearanceController::lightPalette());
        m_view->themePreference().setTheme(theme);
        return qScopeGuard([saved] { QApplication::setPalette(saved); });
    }

    // A conversation of `turns` exchanges in a 520×420 window, each answer a short list that ends
    // with `lastPoint`.
    void runTurns(int turns, const QString& lastPoint)
    {
        m_server->replyFor = [served = 0, lastPoint](const LoopbackServer::Request&) mutable {
            ++served;
            return openAIAnswer({u"**Answer %1**\n\n- first point\n- second point\n"_s.arg(served), lastPoint});
        };
        m_window->resize(520, 420);
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        for (int turn = 1; turn <= turns; ++turn) {
            m_command->setCommand(u"Question %1"_s.arg(turn));
            runToEnd();
        }
    }

private Q_SLOTS:
    void init();
    void cleanup();

    void historyEntriesOfPayloads_data();
    void historyEntriesOfPayloads();
    void historyEntriesOfRuns_data();
    void historyEntriesOfRuns();
    void aStreamedAnswerEndsRenderedAsMarkdown();
    void theViewNeverWritesTheAnswer();
    void aFailedRunWithoutTextShowsNoAnswer_data();
    void aFailedRunWithoutTextShowsNoAnswer();
    void aTurnLeavesEarlierExchangesAlone();
    void rowsShowAsTheyScrollIntoView();
    void aRowThatGrowsMovesOnlyTheOlderRows_data();
    void aRowThatGrowsMovesOnlyTheOlderRows();
    void bubblesUseTheChosenTheme_data();
    void bubblesUseTheChosenTheme();
    void theThemeButtonIsReachedAndNamedForWhatItDoes_data();
    void theThemeButtonIsReachedAndNamedForWhatItDoes();
    void copyButtonsShowWhileHovered();
    void contextAsTextOrImage_data();
    void contextAsTextOrImage();
    void editsOfTheContextGoToTheHost();
    void longAnswersShowTheirStart_data();
    void longAnswersShowTheirStart();
    void aLongAnswerIsShownInPartAndCopiedWhole();
    void aCutAnswerSaysSoInItsBubble_data();
    void aCutAnswerSaysSoInItsBubble();
    void longContextsShowWithoutStalls_data();
    void longContextsShowWithoutStalls();
    void theLatestAnswerIsLaidOutAsAnEarlierOne_data();
    void theLatestAnswerIsLaidOutAsAnEarlierOne();
    void markdownLooksFinished_data();
    void markdownLooksFinished();
};

void TestResponseView::init()
{
    m_env = std::make_unique<EngineEnvironment>();
    m_server = std::make_unique<LoopbackServer>();
    m_env->useOpenAI(m_server->url());
    m_vm = std::make_unique<ViewModel>(*m_env->root);
    m_command = m_env->data.createCommand();
    m_command->setIdentifier(QUuid::createUuid());
    m_command->setTitle(u"Stored"_s);
    m_command->setCommand(u"Summarize: {selection}"_s);
    m_vm->setSelectedCommand(m_command);
    m_server->reply = openAIAnswer({u"Hello"_s, u", world"_s});

    m_window = std::make_unique<QWidget>();
    auto* layout = new QVBoxLayout(m_window.get());
    m_clipboard.writes.clear();
    m_view = new ResponseView(*m_env->root, *m_vm, m_clipboard);
    layout->addWidget(m_view);
    // The host keeps the run's context as the standalone window does.
    connect(m_view, &ResponseView::inputEdited, m_vm.get(),
            [this](const std::optional<ViewModel::Context>& input) { m_vm->setContext(input, false); });
}

void TestResponseView::cleanup()
{
    m_window.reset();
    m_vm.reset();
    m_server.reset();
    m_env.reset();
}

void TestResponseView::historyEntriesOfPayloads_data()
{
    using R = AIPayload::Role;
    QTest::addColumn<QList<AIPayload>>("history");
    QTest::addColumn<QStringList>("expected");
    const AIPayload system = payload(R::system, u"You are a helpful assistant."_s);
    QTest::newRow("empty") << QList<AIPayload>{} << QStringList{};
    QTest::newRow("one finished run") << QList<AIPayload>{system, payload(R::user, u"A"_s),
                                                          payload(R::assistant, u"B"_s)}
                                      << QStringList{};
    QTest::newRow("second run streaming")
        << QList<AIPayload>{system, payload(R::user, u"A"_s), payload(R::assistant, u"B"_s), payload(R::user, u"C"_s)}
        << QStringList{u"A => B"_s};
    QTest::newRow("second run finished") << QList<AIPayload>{payload(R::user, u"A"_s), payload(R::assistant, u"B"_s),
                                                             payload(R::user, u"C"_s), payload(R::assistant, u"D"_s)}
                                         << QStringList{u"A => B"_s};
    QTest::newRow("newest first") << QList<AIPayload>{payload(R::user, u"A"_s), payload(R::assistant, u"B"_s),
                                                      payload(R::user, u"C"_s), payload(R::assistant, u"D"_s),
                                                      payload(R::user, u"E"_s)}
                                  << QStringList{u"C => D"_s, u"A => B"_s};
    QTest::newRow("a request without answer is dropped")
        << QList<AIPayload>{payload(R::user, u"A"_s), payload(R::user, u"C"_s), payload(R::assistant, u"D"_s),
                            payload(R::user, u"E"_s)}
        << QStringList{u"C => D"_s};
    QTest::newRow("an answer without request is skipped")
        << QList<AIPayload>{payload(R::assistant, u"X"_s), payload(R::user, u"A"_s), payload(R::assistant, u"B"_s),
                            payload(R::user, u"C"_s)}
        << QStringList{u"A => B"_s};
    QTest::newRow("a system message drops the request")
        << QList<AIPayload>{payload(R::user, u"A"_s), system, payload(R::assistant, u"B"_s), payload(R::user, u"C"_s)}
        << QStringList{};
    QTest::newRow("image request") << QList<AIPayload>{payload(R::user, u"look"_s, true),
                                                       payload(R::assistant, u"seen"_s, true),
                                                       payload(R::user, u"more"_s)}
                                   << QStringList{QString::fromUtf16(u"\U0001F3DE\uFE0F look => seen")};
}

void TestResponseView::historyEntriesOfPayloads()
{
    QFETCH(QList<AIPayload>, history);
    const QList<HistoryEntry> entries = ResponseView::historyEntries(history);
    QTEST(describe(entries), "expected");
    for (const HistoryEntry& entry : entries) {
        QCOMPARE(entry.id, entry.id.toUpper());
        QVERIFY(!QUuid::fromString(entry.id).isNull());
    }
}

// Real runs: the requests the engine builds, shown newest first under the latest answer.
void TestResponseView::historyEntriesOfRuns_data()
{
    QTest::addColumn<QString>("prompt");
    QTest::addColumn<QString>("context");   // empty: none
    QTest::addColumn<QString>("assistant"); // a typed prompt with this assistant's instruction
    QTest::addColumn<int>("runs");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("one run with context") << u"Summarize: {selection}"_s << u"abc"_s << QString() << 1 << QStringList{};
    QTest::newRow("continuation with context")
        << u"Summarize: {selection}"_s << u"abc"_s << QString() << 2 << QStringList{u"Summarize: abc => answer 1"_s};
    QTest::newRow("context after a prompt without placeholder")
        << u"Translate"_s << u"hola"_s << QString() << 2
        << QStringList{u"Translate. My context is bellow:\nhola => answer 1"_s};
    QTest::newRow("without context") << u"Tell a joke"_s << QString() << QString() << 3
                                     << QStringList{u"Tell a joke => answer 2"_s, u"Tell a joke => answer 1"_s};
    QTest::newRow("assistant's system prompt is not shown")
        << u"Explain {selection}"_s << u"x"_s << u"Be terse."_s << 2 << QStringList{u"Explain x => answer 1"_s};
}

void TestResponseView::historyEntriesOfRuns()
{
    QFETCH(QString, prompt);
    QFETCH(QString, context);
    QFETCH(QString, assistant);
    QFETCH(int, runs);
    QFETCH(QStringList, expected);
    int served = 0;
    m_server->replyFor = [&served](const LoopbackServer::Request&) {
        return openAIAnswer({u"answer "_s, QString::number(++served)});
    };
    QuickCommand typed(std::nullopt, prompt);
    if (!assistant.isEmpty()) {
        Assistant* a = m_env->data.createAssistant();
        a->setPrompt(assistant);
        QVERIFY(!m_env->data.save());
        m_vm->setSelectedCommand(&typed);
        m_vm->setAssistant(a);
    } else {
        m_command->setCommand(prompt);
    }
    if (!context.isEmpty())
        setContextText(context);
    showWindow();

    for (int i = 0; i < runs; ++i)
        runToEnd();
    QCOMPARE(describe(m_view->historyEntries()), expected);
    QCOMPARE(m_view->historyRows().size(), expected.size());
    QCOMPARE(m_view->shownAnswer(), std::optional(u"answer "_s + QString::number(runs)));
    // The latest answer wears a bubble once earlier exchanges are shown, with the theme menu.
    QCOMPARE(m_view->answerBubble() != nullptr, !expected.isEmpty());
    QCOMPARE(m_view->themeMenuButton()->isVisible(), !expected.isEmpty());
    for (qsizetype i = 0; i < expected.size(); ++i)
        QCOMPARE(m_view->historyRows().at(i)->entry().request + u" => "_s +
                     m_view->historyRows().at(i)->entry().response,
                 expected.at(i));

    // While one more run streams, the latest finished exchange joins the rows.
    LoopbackServer::Reply slow = openAIAnswer({u"stream"_s, u"ing"_s, u" on"_s}, 300);
    slow.closeAfterBlocks = false;
    m_server->replyFor = [slow](const LoopbackServer::Request&) { return slow; };
    m_vm->run();
    QVERIFY(QTest::qWaitFor([this] { return m_vm->aiResult() == u"stream"_s; }, 5000));
    QCOMPARE(m_view->historyEntries().size(), runs);
    QCOMPARE(m_view->historyRows().size(), runs);
    QVERIFY(m_view->answerBubble());
    m_vm->cancel();
    QVERIFY(finished());
}

void TestResponseView::aStreamedAnswerEndsRenderedAsMarkdown()
{
    UrlRecorder recorder({u"http"_s, u"https"_s, u"javascript"_s, u"file"_s});

    QString markdown = u"# Result\n\nSee [the page](javascript:alert(1)) and [this](file:///etc/passwd).\n\n"_s
                       u"<img src=\"https://example.com/p.png\">\n\n- one\n- two\n\n```\ncode line\n```\n"_s;
    for (int i = 0; i < 20; ++i)
        markdown += u"\nParagraph %1 with *emphasis* and `code`.\n"_s.arg(i);
    const QStringList chunks = pieces(markdown, 3);
    m_server->reply = openAIAnswer(chunks, 1);
    setContextText(u"abc"_s);
    showWindow();
    QSignalSpy renders(m_view->answerView(), &MarkdownView::rendered);
    QElapsedTimer clock;
    clock.start();
    runToEnd();
    const qint64 elapsed = clock.elapsed();

    MarkdownView* view = m_view->answerView();
    QCOMPARE(view->markdown(), markdown);
    QVERIFY(view->isVisible());
    // At most one render per interval while streaming, and one at the end.
    QVERIFY2(renders.size() < chunks.size() && renders.size() <= elapsed / (MarkdownView::streamingIntervalMs - 2) + 3,
             qPrintable(u"%1 renders in %2 ms"_s.arg(renders.size()).arg(elapsed)));
    QTextDocument whole;
    whole.setMarkdown(markdown, QTextDocument::MarkdownFeatures(QTextDocument::MarkdownDialectGitHub |
                                                                QTextDocument::MarkdownNoHTML));
    QCOMPARE(view->toPlainText(), whole.toPlainText());
    const QTextBlock heading = view->document()->begin();
    QCOMPARE(heading.text(), u"Result"_s);
    QCOMPARE(heading.blockFormat().headingLevel(), 1);
    bool list = false, code = false;
    for (QTextBlock block = heading; block.isValid(); block = block.next()) {
        list = list || (block.textList() && block.text() == u"two"_s);
        code = code || (block.blockFormat().hasProperty(QTextFormat::BlockCodeFence) && block.text() == u"code line"_s);
    }
    QVERIFY(list);
    QVERIFY(code);
    // The image tag is text, and nothing was loaded for it.
    QVERIFY(view->toPlainText().contains(u"<img src=\"https://example.com/p.png\">"_s));
    QVERIFY(view->document()->resource(QTextDocument::ImageResource, QUrl(u"https://example.com/p.png"_s)).isNull());

    // Neither link is followed.
    QSignalSpy activated(view, &MarkdownView::linkActivated);
    for (QTextBlock block = view->document()->begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            if (!it.fragment().charFormat().isAnchor())
                continue;
            QTextCursor cursor(view->document());
            cursor.setPosition(it.fragment().position() + 1);
            QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->cursorRect(cursor).center());
        }
    }
    QCOMPARE(activated.size(), 2);
    QVERIFY(recorder.opened.isEmpty());
}

void TestResponseView::theViewNeverWritesTheAnswer()
{
    setContextText(u"abc"_s);
    showWindow();
    QSignalSpy changes(m_vm.get(), &ViewModel::aiResultChanged);
    runToEnd();
    const qsizetype afterRun = changes.size();
    QTest::qWait(500);
    QCOMPARE(changes.size(), afterRun);
    QCOMPARE(m_vm->aiResult(), std::optional(u"Hello, world"_s));

    // A new run shows its own "..." until text comes, never the previous answer.
    LoopbackServer::Reply slow = openAIAnswer({u"next"_s}, 600);
    slow.blocks.prepend(": keep-alive\n\n");
    slow.closeAfterBlocks = false;
    m_server->reply = slow;
    m_vm->run();
    QTest::qWait(400);
    QCOMPARE(m_vm->aiResult(), std::optional(ViewModel::waitingText));
    QCOMPARE(m_view->shownAnswer(), std::optional(ViewModel::waitingText));
    QCOMPARE(m_view->answerView()->markdown(), ViewModel::waitingText);
    m_vm->cancel();
    QVERIFY(finished());
}

void TestResponseView::aFailedRunWithoutTextShowsNoAnswer_data()
{
    QTest::addColumn<QString>("failure");
    QTest::addColumn<std::optional<QString>>("shown");
    QTest::newRow("server refuses") << u"status"_s << std::optional<QString>();
    QTest::newRow("refused before sending") << u"placeholder"_s << std::optional<QString>();
    QTest::newRow("no command") << u"command"_s << std::optional<QString>();
    QTest::newRow("fails after text") << u"midstream"_s << std::optional(u"partial"_s);
}

void TestResponseView::aFailedRunWithoutTextShowsNoAnswer()
{
    QFETCH(QString, failure);
    QFETCH(std::optional<QString>, shown);
    setContextText(u"abc"_s);
    showWindow();
    runToEnd(); // a previous answer is on screen
    QCOMPARE(m_view->shownAnswer(), std::optional(u"Hello, world"_s));

    if (failure == u"status"_s) {
        m_server->reply = {500, "application/json", {"{\"error\":{\"message\":\"Overloaded\"}}"}, 0, true};
        runToEnd();
    } else if (failure == u"placeholder"_s) {
        setContextText(QString());
        runToEnd();
    } else if (failure == u"command"_s) {
        m_vm->setSelectedCommand(nullptr);
        m_vm->setModel(u"openai::gpt-3.5-turbo"_s);
        m_vm->run();
    } else {
        m_server->reply.blocks = {
            openAIChunk(u"partial"_s),
            "data: {\"error\":{\"message\":\"The server is overloaded\",\"type\":\"server_error\"}}\n\n"};
        runToEnd();
    }
    QVERIFY(m_vm->error());
    QTest::qWait(10);
    QCOMPARE(m_view->shownAnswer(), shown);
    QCOMPARE(m_view->answerView()->isVisible(), shown.has_value());
    if (shown)
        QCOMPARE(m_view->answerView()->markdown(), *shown);

    // Dismissing the error keeps it so; the next run shows its answer again.
    m_vm->clearError();
    QCOMPARE(m_view->shownAnswer(), shown);
    m_vm->setSelectedCommand(m_command);
    setContextText(u"abc"_s);
    m_server->reply = openAIAnswer({u"again"_s});
    runToEnd();
    QCOMPARE(m_view->shownAnswer(), std::optional(u"again"_s));
    QVERIFY(m_view->answerView()->isVisible());
}

// A turn adds one row for the exchange before it and leaves every earlier row as it was: the
// same widgets, not rendered again, not measured or laid out again. The conversation still
// reads newest first, each row with its own request and answer.
void TestResponseView::aTurnLeavesEarlierExchangesAlone()
{
    int served = 0;
    m_server->replyFor = [&served](const LoopbackServer::Request&) {
        ++served;
        return openAIAnswer({u"**Answer %1**\n\n- first point\n"_s.arg(served), u"- second point"_s});
    };
    const auto answer = [](int turn) { return u"**Answer %1**\n\n- first point\n- second point"_s.arg(turn); };
    // The width stays the same however tall the conversation grows.
    m_view->scrollArea()->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    showWindow();
    const auto settled = [this] {
        const QList<HistoryRow*> rows = m_view->historyRows();
        return !m_view->answerView()->isRenderPending() &&
               std::none_of(rows.cbegin(), rows.cend(), [](HistoryRow* row) {
                   return static_cast<MarkdownView*>(row->responseBubble()->content())->isRenderPending();
               });
    };
    constexpr int turns = 6;
    for (int turn = 1; turn < turns; ++turn) {
        m_command->setCommand(u"Question %1"_s.arg(turn));
        runToEnd();
    }
    QVERIFY(QTest::qWaitFor(settled, 5000));
    QTest::qWait(20); // the layout passes the last turn asked for

    struct Earlier
    {
        QPointer<HistoryRow> row;
        int renders = 0;
        std::unique_ptr<LayoutWatch> watch;
    };
    std::vector<Earlier> earlier;
    for (HistoryRow* row : m_view->historyRows())
        earlier.push_back({row, static_cast<MarkdownView*>(row->responseBubble()->content())->renderCount(),
                           std::make_unique<LayoutWatch>(row)});
    QCOMPARE(int(earlier.size()), turns - 2);

    m_command->setCommand(u"Question %1"_s.arg(turns));
    runToEnd();
    QVERIFY(QTest::qWaitFor(settled, 5000));
    QTest::qWait(20);

    const QList<HistoryRow*> rows = m_view->historyRows();
    QCOMPARE(rows.size(), turns - 1);
    for (qsizetype i = 0; i < qsizetype(earlier.size()); ++i) {
        const Earlier& before = earlier.at(size_t(i));
        QCOMPARE(rows.at(i + 1), before.row.data());
        QCOMPARE(static_cast<MarkdownView*>(before.row->responseBubble()->content())->renderCount(), before.renders);
        QCOMPARE(before.watch->layouts, 0);
        QCOMPARE(before.watch->resizes, 0);
    }
    // Newest first, top to bottom, each exchange whole and shown.
    int above = m_view->answerBubble()->mapTo(m_view, QPoint()).y();
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const int turn = turns - 1 - int(i);
        HistoryRow* row = rows.at(i);
        QCOMPARE(row->entry().request, u"Question %1"_s.arg(turn));
        QCOMPARE(row->entry().response, answer(turn));
        QCOMPARE(static_cast<QLabel*>(row->requestBubble()->content())->text(), u"Question %1"_s.arg(turn));
        QCOMPARE(static_cast<MarkdownView*>(row->responseBubble()->content())->markdown(), answer(turn));
        QVERIFY(row->isVisible());
        const int top = row->mapTo(m_view, QPoint()).y();
        QVERIFY2(top > above, qPrintable(u"row %1 at %2, the one above at %3"_s.arg(i).arg(top).arg(above)));
        above = top;
    }
    QCOMPARE(m_view->shownAnswer(), std::optional(answer(turns)));
}

// A long conversation keeps only the rows near what is in view shown; the others wait hidden
// and appear, in their place and at their full size, as they scroll into view, also after a
// change of theme has changed every row's insets while most of them were hidden.
void TestResponseView::rowsShowAsTheyScrollIntoView()
{
    constexpr int turns = 25;
    runTurns(turns, u"- third point\n\nThat is all."_s);
    const QList<HistoryRow*> rows = m_view->historyRows();
    QCOMPARE(rows.size(), turns - 1);
    QScrollBar* scroll = m_view->scrollArea()->verticalScrollBar();
    QWidget* viewport = m_view->scrollArea()->viewport();
    QWidget* stack = rows.first()->parentWidget();

    // The rows shown are one run that covers the view, each row whole and right below the one
    // before it.
    const auto check = [&](const QString& where) {
        const QRect view(stack->mapFrom(viewport, QPoint(0, 0)), viewport->size());
        qsizetype first = -1;
        qsizetype last = -1;
        for (qsizetype i = 0; i < rows.size(); ++i) {
            if (!rows.at(i)->isHidden()) {
                first = first < 0 ? i : first;
                last = i;
            }
        }
        QVERIFY2(first >= 0, qPrintable(where));
        for (qsizetype i = first; i <= last; ++i) {
            HistoryRow* row = rows.at(i);
            const QString what = u"%1, row %2"_s.arg(where).arg(i);
            QVERIFY2(!row->isHidden(), qPrintable(what));
            QVERIFY2(row->height() == row->heightForWidth(row->width()), qPrintable(what));
            if (i > first)
                QVERIFY2(row->y() == rows.at(i - 1)->geometry().bottom() + 1, qPrintable(what));
            QVERIFY2(row->requestBubble()->isVisible() && row->responseBubble()->isVisible(), qPrintable(what));
        }
        QVERIFY2(rows.at(first)->y() <= qMax(view.top(), 0), qPrintable(where));
        QVERIFY2(rows.at(last)->geometry().bottom() >= qMin(view.bottom(), stack->height() - 1), qPrintable(where));
    };
    // Each step below is read once the view has laid out all it set out to.
    QVERIFY(deliverPostedEvents());
    check(u"at the top"_s);
    if (QTest::currentTestFailed())
        return;
    QVERIFY(rows.last()->isHidden());

    // Another theme, with other insets, while the view is at the top and most rows are hidden.
    const Theme other = m_view->themePreference().theme() == Theme::imessage ? Theme::line : Theme::imessage;
    QVERIFY(contentInsets(other) != contentInsets(m_view->themePreference().theme()));
    m_view->themePreference().setTheme(other);
    QVERIFY(deliverPostedEvents());
    const int height = stack->height();

    // Down, a bit under a screen at a time: the stack keeps its height, as it would if each row
    // had just been measured, and every row in view is shown whole in its place.
    while (scroll->value() < scroll->maximum()) {
        scroll->setValue(scroll->value() + viewport->height() * 3 / 4);
        QVERIFY(deliverPostedEvents());
        check(u"at %1"_s.arg(scroll->value()));
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(stack->height(), height);
    }
    HistoryRow* last = rows.last();
    QVERIFY(!last->isHidden());
    QCOMPARE(last->geometry().bottom(), stack->height() - 1);
    QCOMPARE(last->requestBubble()->theme(), other);
    const QMargins insets = last->requestBubble()->layout()->contentsMargins();
    QCOMPARE(insets, rows.first()->requestBubble()->layout()->contentsMargins());
    QVERIFY(rows.first()->isHidden());
}

void TestResponseView::aRowThatGrowsMovesOnlyTheOlderRows_data()
{
    QTest::addColumn<int>("grown"); // newest first
    QTest::newRow("the newest") << 0;
    QTest::newRow("one in the middle") << 6;
    QTest::newRow("another in the middle") << 9;
    QTest::newRow("the oldest") << 14;
}

// The rows are placed from the sum of the heights of the rows above them, kept as the
// conversation grows: a row that changes height moves every older row, shown or not, by as much,
// and the newer ones not at all.
void TestResponseView::aRowThatGrowsMovesOnlyTheOlderRows()
{
    QFETCH(int, grown);
    m_view->scrollArea()->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    constexpr int turns = 16;
    runTurns(turns, u"- third point, which is longer than the others so that it wraps when narrow"_s);
    const QList<HistoryRow*> rows = m_view->historyRows();
    QCOMPARE(rows.size(), turns - 1);
    QScrollBar* scroll = m_view->scrollArea()->verticalScrollBar();
    QWidget* viewport = m_view->scrollArea()->viewport();
    QWidget* stack = rows.first()->parentWidget();

    HistoryRow* row = rows.at(grown);
    QTRY_VERIFY(!rows.first()->isHidden());
    while (row->isHidden() && scroll->value() < scroll->maximum()) {
        scroll->setValue(scroll->value() + viewport->height() / 2);
        QTest::qWait(1);
    }
    QVERIFY(!row->isHidden());
    const int top = row->y();
    const int height = row->height();
    const int stackHeight = stack->height();
    QVERIFY(height > 0);

    row->setMaximumBubbleWidth(stack->width() / 3);
    QTRY_VERIFY(row->height() > height);
    const int growth = row->height() - height;
    QTRY_COMPARE(stack->height(), stackHeight + growth);
    QCOMPARE(row->y(), top);
    if (const QString folder = qEnvironmentVariable("QUORVELIN_GRAB_DIR"); !folder.isEmpty())
        m_window->grab().save(folder + u"/rows-"_s + QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'-') +
                              u".png"_s);

    // From the top down: every row in view shown whole, right below the one before it, the
    // oldest at the very end.
    scroll->setValue(0);
    for (;;) {
        QTest::qWait(1);
        const QRect view(stack->mapFrom(viewport, QPoint(0, 0)), viewport->size());
        int bottom = -1;
        for (qsizetype i = 0; i < rows.size(); ++i) {
            HistoryRow* shown = rows.at(i);
            if (shown->isHidden())
                continue;
            const QString what = u"at %1, row %2"_s.arg(scroll->value()).arg(i);
            QVERIFY2(shown->height() == shown->heightForWidth(shown->width()), qPrintable(what));
            if (bottom >= 0)
                QVERIFY2(shown->y() == bottom + 1, qPrintable(what));
            bottom = shown->geometry().bottom();
            if (i == rows.size() - 1)
                QVERIFY2(bottom == stack->height() - 1, qPrintable(what));
        }
        QVERIFY(bottom >= qMin(view.bottom(), stack->height() - 1));
        if (scroll->value() >= scroll->maximum())
            break;
        scroll->setValue(scroll->value() + viewport->height() * 3 / 4);
    }
    QVERIFY(!rows.last()->isHidden());
}

void TestResponseView::bubblesUseTheChosenTheme_data()
{
    QTest::addColumn<Theme>("theme");
    for (Theme theme : allThemes) {
        if (theme != Theme::chatgpt) // draws no bubble of its own
            QTest::newRow(qPrintable(rawValue(theme))) << theme;
    }
}

void TestResponseView::bubblesUseTheChosenTheme()
{
    QFETCH(Theme, theme);
    int served = 0;
    m_server->replyFor = [&served](const LoopbackServer::Request&) {
        return openAIAnswer({u"answer "_s, QString::number(++served)});
    };
    setContextText(u"abc"_s);
    showWindow();
    runToEnd();
    runToEnd();
    QCOMPARE(m_view->historyRows().size(), 1);

    // Chosen in the theme menu, as a user does.
    QAction* item = nullptr;
    for (QAction* action : m_view->themeMenuButton()->menu()->actions()) {
        if (action->text() == displayName(theme))
            item = action;
    }
    QVERIFY(item);
    item->trigger();
    QCOMPARE(m_view->themePreference().theme(), theme);
    QCOMPARE(m_view->themeMenuButton()->text(), displayName(theme));
    QCOMPARE(m_env->defaults.object(ThemePreference::key()).toString(), rawValue(theme));
    QTest::qWait(20);

    const QImage shot = m_window->grab().toImage();
    const auto fillAt = [&](MessageView* bubble) {
        // Half-way down the top inset, across the middle: inside the bubble, clear of its text.
        const QPoint local(bubble->width() / 2, qMax(1, bubble->layout()->contentsMargins().top() / 2));
        return shot.pixelColor(bubble->mapTo(m_window.get(), local) * shot.devicePixelRatio());
    };
    HistoryRow* row = m_view->historyRows().first();
    const QPalette palette = QApplication::palette();
    QVERIFY(
        near(fillAt(row->requestBubble()), MessageView::backgroundColor(theme, ChatBubbleDirection::right, palette)));
    QVERIFY(
        near(fillAt(row->responseBubble()), MessageView::backgroundColor(theme, ChatBubbleDirection::left, palette)));
    QVERIFY(
        near(fillAt(m_view->answerBubble()), MessageView::backgroundColor(theme, ChatBubbleDirection::left, palette)));
    QCOMPARE(row->requestBubble()->theme(), theme);
}

void TestResponseView::theThemeButtonIsReachedAndNamedForWhatItDoes_data()
{
    QTest::addColumn<bool>("dark");
    QTest::newRow("light") << false;
    QTest::newRow("dark") << true;
}

// The bubble-theme button is reached with Tab, ringed while it has the focus, opened with Space,
// and named by what it is for as well as by the theme it shows.
void TestResponseView::theThemeButtonIsReachedAndNamedForWhatItDoes()
{
    QFETCH(bool, dark);
    const QPalette saved = QApplication::palette();
    const QString savedStyle = QApplication::style()->name();
    const auto restore = qScopeGuard([saved, savedStyle] {
        QApplication::setStyle(savedStyle);
        QApplication::setPalette(saved);
    });
    setContextText(u"abc"_s);
    showWindow();
    runToEnd();
    runToEnd();
    // Switched as the settings switch it, with the conversation on screen: the button's colours
    // follow, focused or not.
    AppearanceController appearance;
    appearance.apply(dark ? Appearance::dark : Appearance::light);
    QTest::qWait(0);
    m_window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
    QToolButton* button = m_view->themeMenuButton();
    QVERIFY(button->isVisible());
    QAccessibleInterface* reader = QAccessible::queryAccessibleInterface(button);
    QVERIFY(reader);
    QCOMPARE(reader->text(QAccessible::Name), u"Bubble theme: WhatsApp"_s);
    QVERIFY(reader->state().focusable);

    // The ring is drawn on the row around the button, in the highlight colour.
    QWidget* line = button->parentWidget();
    const QColor ring = line->palette().color(QPalette::Active, QPalette::Highlight);
    const auto ringPixels = [line, ring] {
        const QImage shot = line->grab().toImage();
        int count = 0;
        for (int y = 0; y < shot.height(); ++y) {
            for (int x = 0; x < shot.width(); ++x)
                count += shot.pixelColor(x, y).rgb() == ring.rgb() ? 1 : 0;
        }
        return count;
    };
    // From the answer, which the window may not have given the focus to first.
    m_view->findChild<QWidget*>(u"latestAnswer"_s)->setFocus();
    QTRY_VERIFY(QApplication::focusWidget());
    QTRY_COMPARE(ringPixels(), 0);

    QWidgetList passed;
    while (!button->hasFocus() && !passed.contains(QApplication::focusWidget())) {
        passed.append(QApplication::focusWidget());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
    QVERIFY(button->hasFocus());
    QVERIFY(reader->state().focused);
    QTRY_VERIFY(ringPixels() > 0);
    if (const QString folder = qEnvironmentVariable("QUORVELIN_GRAB_DIR"); !folder.isEmpty())
        m_window->grab().save(folder + u"/theme-button-"_s + QString::fromLatin1(QTest::currentDataTag()) + u".png"_s);

    // Space opens its menu (which runs until it closes).
    bool opened = false;
    connect(button->menu(), &QMenu::aboutToShow, this, [&opened, button] {
        QTimer::singleShot(0, button->menu(), [&opened, button] {
            opened = button->menu()->isVisible();
            button->menu()->close();
        });
    });
    QTest::keyClick(button, Qt::Key_Space);
    QVERIFY(opened);

    for (QAction* action : button->menu()->actions()) {
        if (action->text() == displayName(Theme::signal))
            action->trigger();
    }
    QCOMPARE(reader->text(QAccessible::Name), u"Bubble theme: Signal"_s);
    QCOMPARE(button->text(), u"Signal"_s);
}

void TestResponseView::copyButtonsShowWhileHovered()
{
    int served = 0;
    m_server->replyFor = [&served](const LoopbackServer::Request&) {
        return openAIAnswer({u"answer "_s, QString::number(++served)});
    };
    setContextText(u"abc"_s);
    showWindow();
    runToEnd();
    runToEnd();
    HistoryRow* row = m_view->historyRows().first();
    HoveringViewModifier* hover = row->requestHover();
    // The content and a band of 15 pixels below it.
    QCOMPARE(hover->height(), row->requestBubble()->height() + HoveringViewModifier::bottomPadding);
    QVERIFY(!hover->isHovering());
    QCOMPARE(hover->overlayOpacity(), 0.0);
    QVERIFY(!hover->overlay()->isVisible());

    QTest::mouseMove(hover, QPoint(hover->width() / 2, 5));
    QTRY_VERIFY(hover->isHovering());
    // At once, at full opacity: no fade.
    QCOMPARE(hover->overlayOpacity(), 1.0);
    QVERIFY(hover->overlay()->isVisible());
    // The overlay sits at the bubble's lower leading corner, moved into the band.
    const QRect bubble = row->requestBubble()->geometry();
    QCOMPARE(hover->overlay()->geometry().left(), bubble.left() + 15);
    QCOMPARE(hover->overlay()->geometry().bottom(), bubble.bottom() + 7);

    // Into the band: still shown. The button copies the request whole.
    QTest::mouseMove(hover, QPoint(hover->width() / 2, hover->height() - 3));
    QTest::qWait(20);
    QVERIFY(hover->isHovering());
    QTest::mouseClick(hover->overlay(), Qt::LeftButton);
    QCOMPARE(m_clipboard.writes, QStringList{u"Summarize: abc"_s});

    QTest::mouseMove(m_window.get(), QPoint(2, m_window->height() - 2));
    QTRY_VERIFY(!hover->isHovering());
    QCOMPARE(hover->overlayOpacity(), 0.0);
    QVERIFY(!hover->overlay()->isVisible());

    // The latest answer's button copies the answer as it is when pressed.
    auto* answerCopy = qobject_cast<ResponseActionsView*>(m_view->answerHover()->overlay());
    QVERIFY(answerCopy);
    QCOMPARE(answerCopy->content(), u"answer 2"_s);
    auto* responseCopy = qobject_cast<ResponseActionsView*>(row->responseHover()->overlay());
    QCOMPARE(responseCopy->content(), u"answer 1"_s);
}

void TestResponseView::contextAsTextOrImage_data()
{
    QTest::addColumn<QString>("model");
    QTest::addColumn<bool>("withImage");
    QTest::addColumn<bool>("preview");
    QTest::newRow("vision suffix") << u"openai::gpt-4-turbo#vision"_s << true << true;
    QTest::newRow("llava by name") << u"ollama::llava"_s << true << true;
    QTest::newRow("text model") << u"openai::gpt-4"_s << true << false;
    QTest::newRow("vision model without image") << u"openai::gpt-4-turbo#vision"_s << false << false;
}

void TestResponseView::contextAsTextOrImage()
{
    QFETCH(QString, model);
    QFETCH(bool, withImage);
    QFETCH(bool, preview);
    QImage image(1000, 501, QImage::Format_RGB32);
    image.fill(Qt::darkGreen);
    m_vm->setModel(model);
    m_env->root->setDefaultVisionScale(0.5F);
    m_view->setInput(
        ViewModel::Context{std::nullopt, u"context text"_s, withImage ? std::optional(image) : std::nullopt});
    showWindow();
    QCOMPARE(m_view->previewImage().has_value(), preview);
    QCOMPARE(m_view->contextEditor()->isVisible(), !preview);
    if (!preview) {
        QCOMPARE(m_view->contextEditor()->toPlainText(), u"context text"_s);
        return;
    }
    // 250.5 rounds up.
    QCOMPARE(m_view->visionScaleLabel()->text(), u"500 x 251"_s);
    QTRY_COMPARE(m_view->previewImage()->size(), QSize(500, 251));
    QCOMPARE(m_view->visionScaleSlider()->value(), 500);

    // The slider writes the setting; the label and preview follow.
    m_view->visionScaleSlider()->setValue(250);
    QCOMPARE(m_env->root->defaultVisionScale(), 0.25F);
    QCOMPARE(m_view->visionScaleLabel()->text(), u"250 x 125"_s);
    QTRY_COMPARE(m_view->previewImage()->size(), QSize(250, 125));
    // At zero no PNG can be made: the preview is the unscaled image.
    m_view->visionScaleSlider()->setValue(0);
    QCOMPARE(m_view->visionScaleLabel()->text(), u"0 x 0"_s);
    QTRY_COMPARE(m_view->previewImage()->size(), image.size());
}

void TestResponseView::editsOfTheContextGoToTheHost()
{
    showWindow();
    // Focus lives in the active window only, and the bare X server has no window manager to make
    // a new window active (its focus follows the pointer): ask for it.
    m_window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
    // Without a context there is no editor, and nothing to edit.
    QVERIFY(!m_view->contextEditor()->isVisible());

    // A fresh empty context takes the focus; one with text does not.
    m_view->setInput(ViewModel::Context{std::nullopt, QString(), std::nullopt});
    QTRY_VERIFY(m_view->isContextInputFocused());
    m_view->setContextInputFocused(false);
    m_view->setInput(std::nullopt);
    m_view->setInput(ViewModel::Context{std::nullopt, u"has text"_s, std::nullopt});
    QTest::qWait(20);
    QVERIFY(!m_view->isContextInputFocused());

    const QUuid id = QUuid::createUuid();
    QImage image(4, 4, QImage::Format_RGB32);
    const ViewModel::Context original{id, u"abc"_s, image};
    m_vm->setContext(original, false);
    m_view->setInput(original);
    QSignalSpy edited(m_view, &ResponseView::inputEdited);
    m_view->contextEditor()->setFocus();
    QTest::keyClick(m_view->contextEditor(), Qt::Key_End, Qt::ControlModifier);
    QTest::keyClicks(m_view->contextEditor(), u"d"_s);
    QCOMPARE(edited.size(), 1);
    const auto context = edited.first().first().value<std::optional<ViewModel::Context>>();
    QVERIFY(context);
    QCOMPARE(context->text, u"abcd"_s);
    QCOMPARE(context->id, std::optional(id));
    QVERIFY(*context == ViewModel::Context({id, u"abcd"_s, image}));
    QCOMPARE(m_vm->context()->text, u"abcd"_s);
}

QTEST_MAIN(TestResponseView)
void TestResponseView::longAnswersShowTheirStart_data()
{
    constexpr qsizetype limit = ResponseView::shownAnswerLength;
    QTest::addColumn<QString>("answer");
    QTest::addColumn<qsizetype>("shown"); // how much of its start is shown
    QTest::addColumn<bool>("closesCode");
    const QString line = QString(99, u'x') + u'\n';
    const QString lines = MarkdownShapes::repeated(line, limit + 1000);
    QTest::newRow("short") << u"A **short** answer."_s << qsizetype(19) << false;
    QTest::newRow("exactly the limit") << QString(limit, u'a') << limit << false;
    QTest::newRow("lines: cut after the last whole one")
        << lines << qsizetype(lines.lastIndexOf(u'\n', limit - 1)) << false;
    QTest::newRow("one long line: cut at the limit") << QString(limit + 10, u'a') << limit << false;
    QTest::newRow("a surrogate pair at the limit stays whole")
        << QString(limit - 1, u'a') + QString::fromUtf16(u"\U0001F600") + QString(10, u'b') << limit - 1 << false;
    const QString code = u"Here:\n\n```cpp\n"_s + MarkdownShapes::repeated(u"int x = 0;\n"_s, limit);
    QTest::newRow("an open code block is closed") << code << qsizetype(code.lastIndexOf(u'\n', limit - 1)) << true;
    const QString closed = u"```\ncode\n```\n"_s + lines;
    QTest::newRow("a closed code block stays as it is")
        << closed << qsizetype(closed.lastIndexOf(u'\n', limit - 1)) << false;
}

void TestResponseView::longAnswersShowTheirStart()
{
    QFETCH(QString, answer);
    QFETCH(qsizetype, shown);
    QFETCH(bool, closesCode);
    const QString markdown = ResponseView::answerMarkdown(answer);
    if (shown == answer.size()) {
        QCOMPARE(markdown, answer);
        return;
    }
    QVERIFY(markdown.startsWith(QStringView(answer).left(shown)));
    const QString rest = markdown.mid(shown);
    QVERIFY2(rest.startsWith(closesCode ? u"\n```\n\n*("_s : u"\n\n*("_s), qPrintable(rest));
    QVERIFY(rest.contains(QLocale().toString(answer.size())));
    QVERIFY(rest.endsWith(u")*"_s));
}

// A very long answer shows its start, as the latest answer and in the rows, and its copy
// buttons copy it whole.
void TestResponseView::aLongAnswerIsShownInPartAndCopiedWhole()
{
    const QString paragraph =
        MarkdownShapes::repeated(u"A line of the answer, long enough to wrap once or twice.\n"_s, 2000);
    const QString answer = MarkdownShapes::repeated(paragraph + u'\n', ResponseView::shownAnswerLength + 5000);
    const QString shown = ResponseView::answerMarkdown(answer);
    QVERIFY(shown.size() < answer.size());
    m_server->replyFor = [&](const LoopbackServer::Request& request) {
        return request.body.contains("Follow up") ? openAIAnswer({u"Short."_s}) : openAIAnswer(pieces(answer, 50000));
    };
    m_command->setCommand(u"Tell a long story"_s);
    showWindow();
    runToEnd();
    QVERIFY(QTest::qWaitFor([this] { return !m_view->answerView()->isRenderPending(); }, 20000));
    QCOMPARE(m_vm->aiResult(), std::optional(answer));
    QCOMPARE(m_view->answerView()->markdown(), shown);

    m_command->setCommand(u"Follow up"_s);
    runToEnd();
    QCOMPARE(m_view->historyRows().size(), 1);
    HistoryRow* row = m_view->historyRows().first();
    auto* rendered = static_cast<MarkdownView*>(row->responseBubble()->content());
    QVERIFY(QTest::qWaitFor([rendered] { return !rendered->isRenderPending(); }, 20000));
    QCOMPARE(row->entry().response, answer);
    QCOMPARE(rendered->markdown(), shown);
    auto* copy = qobject_cast<ResponseActionsView*>(row->responseHover()->overlay());
    QVERIFY(copy);
    QCOMPARE(copy->content(), answer);
}

void TestResponseView::aCutAnswerSaysSoInItsBubble_data()
{
    QTest::addColumn<Theme>("theme");
    QTest::addColumn<bool>("dark");
    // A theme with a bubble of its own colour, and one whose answers sit on the window.
    for (const Theme theme : {Theme::whatsapp, Theme::chatgpt}) {
        for (const bool dark : {false, true})
            QTest::newRow(qPrintable(rawValue(theme) + (dark ? u" dark"_s : u" light"_s))) << theme << dark;
    }
}

// An answer of more lines than a view shows says, drawn below its last shown line, inside its
// bubble and in the bubble's text colour, that the rest is left out: the latest answer as well as
// an earlier one, however tall the bubble grows. A screen reader still reads it as the description.
void TestResponseView::aCutAnswerSaysSoInItsBubble()
{
    QFETCH(Theme, theme);
    QFETCH(bool, dark);
    const auto restore = dressedAs(theme, dark);

    // Short lines: the answer stays within shownAnswerLength, and only its count of lines cuts it.
    QString answer;
    for (qsizetype i = 0; i < MarkdownSegmenter::maxLines + 100; ++i)
        answer += u"line %1\n"_s.arg(i % 10);
    QVERIFY(answer.size() < ResponseView::shownAnswerLength);
    m_server->replyFor = [&answer](const LoopbackServer::Request&) { return openAIAnswer(pieces(answer, 50000)); };
    setContextText(u"abc"_s);
    showWindow();
    runToEnd();
    runToEnd();
    QCOMPARE(m_view->historyRows().size(), 1);
    // No copy button shows over the bubbles' lower corner.
    QTest::mouseMove(m_window.get(), QPoint(2, m_window->height() - 2));
    QTRY_VERIFY(!m_view->answerHover()->isHovering() && !m_view->historyRows().first()->responseHover()->isHovering());

    const QString note = u"The rest of this answer is too long to show here; copy the answer to read it all."_s;
    QScrollArea* scroll = m_view->scrollArea();
    const QRect viewport(scroll->viewport()->mapTo(m_window.get(), QPoint(0, 0)), scroll->viewport()->size());
    for (MessageView* bubble : {m_view->answerBubble(), m_view->historyRows().first()->responseBubble()}) {
        const QString which = bubble == m_view->answerBubble() ? u"latest answer"_s : u"earlier answer"_s;
        auto* view = qobject_cast<MarkdownView*>(bubble->content());
        QVERIFY(view);
        QVERIFY(QTest::qWaitFor([view] { return !view->isRenderPending(); }, hangMs));
        QVERIFY(deliverPostedEvents());
        QCOMPARE(QAccessible::queryAccessibleInterface(view)->text(QAccessible::Description), note);

        // From the end of the last line shown to the end of the bubble, across the answer's column.
        const int textEnd = int(std::ceil(view->document()->size().height()));
        const QRect band(view->viewport()->mapTo(bubble, QPoint(0, textEnd)),
                         QPoint(view->viewport()->mapTo(bubble, QPoint(view->viewport()->width(), 0)).x() - 1,
                                bubble->height() - 1));
        QVERIFY2(band.height() >= 2 * QFontMetrics(view->font()).height(),
                 qPrintable(u"%1: %2 pixels of the bubble below its text"_s.arg(which).arg(band.height())));
        scroll->ensureVisible(0, bubble->mapTo(scroll->widget(), band.bottomLeft()).y(), 0, 10);
        const QRect shown(bubble->mapTo(m_window.get(), band.topLeft()), band.size());
        QVERIFY2(viewport.contains(shown), qPrintable(which));

        const QImage shot = m_window->grab().toImage();
        const qreal ratio = shot.devicePixelRatio();
        const QImage drawn = shot.copy(QRect(shown.topLeft() * ratio, shown.size() * ratio));
        // The bubble's own fill, in its leading inset where no text goes.
        const QColor fill = shot.pixelColor(
            bubble->mapTo(m_window.get(), QPoint(bubble->layout()->contentsMargins().left() / 2, band.top() + 1)) *
            ratio);
        const QColor expectedFill = bubble->backgroundColor().alpha() == 0
                                        ? QApplication::palette().color(QPalette::Window)
                                        : bubble->backgroundColor();
        QVERIFY2(near(fill, expectedFill),
                 qPrintable(which + u": "_s + fill.name() + u" for "_s + expectedFill.name()));

        int left = drawn.width();
        int right = -1;
        QColor ink = fill;
        for (int y = 0; y < drawn.height(); ++y) {
            for (int x = 0; x < drawn.width(); ++x) {
                const QColor pixel = drawn.pixelColor(x, y);
                if (contrastRatio(pixel, fill) < 1.5)
                    continue;
                left = qMin(left, x);
                right = qMax(right, x);
                if (contrastRatio(pixel, fill) > contrastRatio(ink, fill))
                    ink = pixel;
            }
        }
        if (const QString folder = qEnvironmentVariable("QUORVELIN_GRAB_DIR"); !folder.isEmpty())
            shot.save(folder + u"/cut-answer-"_s + QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'-') +
                      u'-' + which.section(u' ', 0, 0) + u".png"_s);
        // Text that reads, across most of the column (the note is longer than a line of it), in
        // the bubble's text colour softened towards its fill.
        QVERIFY2(contrastRatio(ink, fill) >= 3.0,
                 qPrintable(u"%1: %2:1"_s.arg(which).arg(contrastRatio(ink, fill), 0, 'f', 1)));
        QVERIFY2(right - left >= drawn.width() / 2,
                 qPrintable(u"%1: ink from %2 to %3 of %4"_s.arg(which).arg(left).arg(right).arg(drawn.width())));
        const QColor text = bubble->foregroundColor();
        QVERIFY2(distance(ink, text) < distance(fill, text),
                 qPrintable(which + u": "_s + ink.name() + u" for "_s + text.name()));
    }
}

void TestResponseView::longContextsShowWithoutStalls_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("whole"); // shown whole and editable, else its start read only
    const auto linesOf80 = [](qsizetype size) {
        QString lines(size, u'x');
        for (qsizetype i = 79; i < lines.size(); i += 80)
            lines[i] = u'\n';
        return lines;
    };
    const QString words = QString(u"word "_s).repeated(1024 * 1024 / 5);
    const QString paragraph =
        QString(u"Lorem ipsum dolor sit amet, consectetur adipiscing elit, sed do eiusmod tempor. "_s).repeated(12) +
        u"\n\n"_s;
    QString base64;
    const QString alphabet = u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"_s;
    for (quint32 i = 0, r = 7; i < 100000; ++i, r = r * 1103515245 + 12345)
        base64.append(alphabet.at((r >> 16) % 64));
    const QString url = u"https://example.org/search?q="_s + QString(u"a%20b"_s).repeated(800);

    QTest::newRow("an article of 30,000 characters") << paragraph.repeated(30000 / paragraph.size()) << true;
    QTest::newRow("500,000 characters in lines of 80") << linesOf80(500000) << true;
    QTest::newRow("1,600,000 characters in lines of 80") << linesOf80(1600000) << false;
    QTest::newRow("a paragraph of 10,000 characters in one line") << words.left(10000) << true;
    QTest::newRow("a URL of 4,000 characters") << url << true;
    QTest::newRow("10,000 characters of base64 in one line") << base64.left(10000) << true;
    QTest::newRow("100,000 characters of base64 in one line") << base64 << false;
    QTest::newRow("a stretch of 5,000 characters without a break") << QString(5000, u'y') << true;
    QTest::newRow("a stretch of 20,000 characters without a break") << QString(20000, u'y') << false;
    QTest::newRow("4 MB in lines of 80") << linesOf80(4 * 1024 * 1024) << false;
    QTest::newRow("1 MB of words in one line") << words << false;
    QTest::newRow("a stretch of 100,000 characters without a break") << QString(100000, u'y') << false;
    QTest::newRow("4 MB in one line without a blank") << QString(4 * 1024 * 1024, u'x') << false;
}

// A context of any length and shape shows at once, and where the editor keeps up it shows whole and
// takes typing at either end without holding the panel up. Where laying it all out would hold the
// panel up, its start shows read only, and the run still sends all of it.
void TestResponseView::longContextsShowWithoutStalls()
{
    QFETCH(QString, text);
    QFETCH(bool, whole);
    showWindow();
    QPlainTextEdit* editor = m_view->contextEditor();
    {
        const MainThreadWatchdog watchdog;
        setContextText(text);
        QTest::qWait(100);
        QVERIFY2(watchdog.longestBusyMs() < 100,
                 qPrintable(u"showing: %1 ms of CPU time, %2 ms on the wall clock"_s.arg(watchdog.longestBusyMs())
                                .arg(watchdog.longestGapMs())));
    }
    QCOMPARE(editor->isReadOnly(), !whole);
    if (whole) {
        QCOMPARE(editor->toPlainText(), text);
        const MainThreadWatchdog watchdog;
        editor->setFocus();
        QTest::keyClick(editor, Qt::Key_End, Qt::ControlModifier);
        QTest::keyClicks(editor, u" end"_s);
        QTest::keyClick(editor, Qt::Key_Home, Qt::ControlModifier);
        QTest::keyClicks(editor, u"start "_s);
        QTest::qWait(50);
        QVERIFY2(watchdog.longestBusyMs() < 100,
                 qPrintable(u"typing: %1 ms of CPU time, %2 ms on the wall clock"_s.arg(watchdog.longestBusyMs())
                                .arg(watchdog.longestGapMs())));
        text = u"start "_s + text + u" end"_s;
    } else {
        QVERIFY(editor->toPlainText().startsWith(text.left(200)));
        QVERIFY(editor->toPlainText().size() < 120000);
        QVERIFY(editor->toPlainText().endsWith(u"characters in all: only their start is shown here, and all of them "
                                               u"are sent)"_s));
    }
    QCOMPARE(m_vm->context()->text, text);
    runToEnd();
    QVERIFY(!m_server->requests.isEmpty());
    QVERIFY(m_server->requests.last().body.size() > text.size());
}

void TestResponseView::theLatestAnswerIsLaidOutAsAnEarlierOne_data()
{
    QTest::addColumn<int>("pieceSize");
    QTest::newRow("streamed in small pieces") << 3;
    QTest::newRow("streamed in lines' worth") << 40;
    QTest::newRow("whole") << 0;
}

// The latest answer, streamed or whole, draws its blocks apart (no code box over the last row of
// a table) and where the same answer is drawn once it has moved into an earlier exchange.
void TestResponseView::theLatestAnswerIsLaidOutAsAnEarlierOne()
{
    QFETCH(int, pieceSize);
    const QString answer = u"# Steps\n\nFirst the **setup**:\n\n- open the file\n- set the port\n\n"
                           u"| Area | Setting |\n|---|---|\n| network | port |\n| logs | level |\n\n"
                           u"```yaml\nservice:\n        name: a-service-name-long-enough-to-wrap-in-a-bubble\n```\n\n"
                           u"> Restart the service after each change, or it keeps the old settings.\n\n"_s +
                           u"long "_s.repeated(50) + u"\n"_s;
    m_server->replyFor = [&](const LoopbackServer::Request&) {
        return openAIAnswer(pieceSize > 0 ? pieces(answer, pieceSize) : QStringList{answer});
    };
    setContextText(u"abc"_s);
    showWindow();
    runToEnd();
    runToEnd();
    QCOMPARE(m_view->historyRows().size(), 1);
    QTRY_VERIFY(!m_view->answerView()->isRenderPending());
    const QList<DrawnBlock> latest = drawnBlocks(*m_view->answerView());
    QVERIFY(latest.size() >= 6);
    QVERIFY2(overlaps(latest).isEmpty(), qPrintable(overlaps(latest).join(u'\n')));
    const auto bands = [](const QList<DrawnBlock>& drawn) {
        QStringList lines;
        for (const DrawnBlock& block : drawn)
            lines.append(u"%1 %2 %3"_s.arg(block.what).arg(block.top).arg(block.bottom));
        return lines;
    };
    auto* earlier = static_cast<MarkdownView*>(m_view->historyRows().first()->responseBubble()->content());
    QCOMPARE(earlier->maximumTextWidth(), m_view->answerView()->maximumTextWidth());
    QCOMPARE(bands(latest), bands(drawnBlocks(*earlier)));
    // Shown whole, the bubble as tall as the answer, not squeezed into the view's height.
    QTRY_COMPARE(m_view->answerView()->height(), m_view->answerView()->sizeHint().height());
    if (const QString folder = qEnvironmentVariable("QUORVELIN_GRAB_DIR"); !folder.isEmpty())
        m_window->grab().save(folder + u"/latest-answer-"_s + QString::number(pieceSize) + u".png"_s);
}

void TestResponseView::markdownLooksFinished_data()
{
    QTest::addColumn<Theme>("theme");
    QTest::addColumn<bool>("dark");
    for (Theme theme : allThemes) {
        for (const bool dark : {false, true})
            QTest::newRow(qPrintable(rawValue(theme) + (dark ? u" dark"_s : u" light"_s))) << theme << dark;
    }
}

namespace {

// What of an answer's look shows on screen, read from the drawn pixels of `shot` (a grab of
// `window`).
struct AnswerLook
{
    bool tintedCode = false;
    int tableLines = 0; // vertical border lines crossed along a row of the table
    int widestLine = 0; // the widest of them, in pixels
    int tableColumns = 0;
    qreal cellTextInset = 0; // from the table's left border to the first cell's text
    bool headerOnOneLine = false;
    bool headerBold = false;
    qreal gapAboveTable = 0; // between the paragraph above and the table
};

AnswerLook lookOf(MarkdownView* view, const QImage& shot, QWidget* window, const QColor& background)
{
    AnswerLook look;
    QTextDocument* document = view->document();
    QAbstractTextDocumentLayout* layout = document->documentLayout();
    const auto pixel = [&](QPointF at) {
        return shot.pixelColor(view->viewport()->mapTo(window, at.toPoint()) * shot.devicePixelRatio());
    };
    QTextTable* table = nullptr;
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        if (!table)
            table = QTextCursor(block).currentTable();
        if (MarkdownView::blockKind(block) == MarkdownView::BlockKind::code && !look.tintedCode) {
            // Inside the box, left of the text and clear of it.
            const QRectF rect = layout->blockBoundingRect(block).translated(block.layout()->boundingRect().left(), 0);
            look.tintedCode = distance(pixel({rect.left() - 3, rect.center().y()}), background) >= 15;
        }
    }
    if (!table)
        return look;
    look.tableColumns = table->columns();
    const QRectF frame = layout->frameBoundingRect(table);
    const QTextBlock bodyCell = table->cellAt(1, 0).firstCursorPosition().block();
    // Along a row, in the cells' top padding, clear of their text.
    const qreal y = layout->blockBoundingRect(bodyCell).top() - 1.5;
    int run = 0;
    std::optional<int> firstLine;
    for (int x = int(frame.left()) - 12; x <= int(frame.right()) + 12; ++x) {
        if (distance(pixel({qreal(x), y}), background) >= 30) {
            ++run;
        } else if (run > 0) {
            if (!firstLine)
                firstLine = x;
            ++look.tableLines;
            look.widestLine = qMax(look.widestLine, run);
            run = 0;
        }
    }
    const QTextBlock header = table->cellAt(0, 0).firstCursorPosition().block();
    look.cellTextInset = layout->blockBoundingRect(header).left() - firstLine.value_or(0);
    look.headerOnOneLine = header.layout()->lineCount() == 1;
    bool bold = true;
    for (int column = 0; column < table->columns(); ++column) {
        const QTextBlock cell = table->cellAt(0, column).firstCursorPosition().block();
        look.headerOnOneLine =
            look.headerOnOneLine && cell.layout()->lineCount() == 1 &&
            qAbs(layout->blockBoundingRect(cell).top() - layout->blockBoundingRect(header).top()) < 1;
        QTextCursor text(cell);
        text.movePosition(QTextCursor::EndOfBlock);
        bold = bold && text.charFormat().fontWeight() >= QFont::Bold;
    }
    look.headerBold = bold;
    const QTextBlock above = document->findBlock(table->firstPosition() - 1);
    look.gapAboveTable = frame.top() - layout->blockBoundingRect(above).bottom();
    return look;
}

} // namespace

// Answers read as finished documents in every theme and both appearances, the latest answer and
// those of earlier exchanges alike: code in a tinted box, tables with one border line between
// cells and padded cells whose header row stays on one line and bold, blocks apart.
void TestResponseView::markdownLooksFinished()
{
    QFETCH(Theme, theme);
    QFETCH(bool, dark);
    const auto restore = dressedAs(theme, dark);

    const QString answer = u"Here is how the two options compare.\n\n"
                           u"| Area | Option A | Option B |\n|---|---|---|\n| Speed | fast | slow |\n"
                           u"| Memory use | low | high |\n\n"
                           u"```cpp\nint main()\n{\n    return 0;\n}\n```\n\n"
                           u"- the first point\n- the second point\n\nThat is all.\n"_s;
    m_server->replyFor = [answer](const LoopbackServer::Request&) { return openAIAnswer({answer}); };
    setContextText(u"abc"_s);
    showWindow();
    runToEnd();
    runToEnd();
    QCOMPARE(m_view->historyRows().size(), 1);
    QTest::qWait(50);
    const QImage shot = m_window->grab().toImage();
    if (const QString folder = qEnvironmentVariable("QUORVELIN_GRAB_DIR"); !folder.isEmpty())
        shot.save(folder + u"/markdown-"_s + QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'-') +
                  u".png"_s);

    for (MessageView* bubble : {m_view->answerBubble(), m_view->historyRows().first()->responseBubble()}) {
        MarkdownView* view = bubble->findChild<MarkdownView*>();
        QVERIFY(view);
        // The bubble's own colour, half-way down its top inset.
        const QPoint inset(bubble->width() / 2, qMax(1, bubble->layout()->contentsMargins().top() / 2));
        // The theme's colours and the table reach a view with its next render, which a busy machine
        // can hold off for a while: the look is taken once the view has nothing left to render.
        QTRY_VERIFY(!view->isRenderPending());
        QTest::qWait(50);
        const QImage now = m_window->grab().toImage();
        const QColor background = now.pixelColor(bubble->mapTo(m_window.get(), inset) * now.devicePixelRatio());
        const AnswerLook look = lookOf(view, now, m_window.get(), background);
        QVERIFY(look.tintedCode);
        QCOMPARE(look.tableColumns, 3);
        QCOMPARE(look.tableLines, look.tableColumns + 1);
        QVERIFY2(look.widestLine <= 2, qPrintable(QString::number(look.widestLine)));
        QVERIFY2(look.cellTextInset >= 5, qPrintable(QString::number(look.cellTextInset)));
        QVERIFY(look.headerOnOneLine);
        QVERIFY(look.headerBold);
        QVERIFY2(look.gapAboveTable >= 4, qPrintable(QString::number(look.gapAboveTable)));
    }
}

#include "tst_responseview.moc"
