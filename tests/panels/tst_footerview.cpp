/*
 * Tests FooterView in both its quick command window and standalone window modes, against a real
 * ViewModel and the PanelFixture's loopback server and clipboard. host() builds a window that owns
 * a RunPanelFlags and the footer, and records whatever input the footer hands back through its
 * callback. This lets tests check both the view model and that input. Most checks drive keyboard
 * shortcuts on the host window or click buttons found by role, then wait for server requests, open
 * connections or flag changes. init() creates the fixture, the view model and one stored command
 * selected on it; cleanup() destroys the view model before the fixture.
 */
#include "panelfixture.h"
#include "panels/assistantpickermenu.h"
#include "panels/footerview.h"
#include "panels/panelsheets.h"
#include "panels/runpanelflags.h"
#include "providers/quickcommand.h"

#include <QAbstractButton>
#include <QDialog>
#include <QElapsedTimer>
#include <QGraphicsOpacityEffect>
#include <QMimeData>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

#include <optional>
#include <utility>

using namespace Qt::StringLiterals;

// The footer of both run panels over the real run engine and a loopback provider.
class TestFooterView : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();

    void modesDifferInTheAssistantPicker();
    void stopButtonPulsesWhileAnAnswerStreams();
    void regenerateNeedsAContext();
    void copyPutsExactlyTheAnswerOnTheClipboard();
    void clearStopsTheStreamAndEmptiesTheRun();
    void pasteTakesTheClipboardAsContext_data();
    void pasteTakesTheClipboardAsContext();
    void pinRaisesItsOwnWindowAndSaysSo();
    void quickActionsFlipThePalette();
    void modelFollowsOnlyTheCommandsOwnModel();
    void newAssistantFromThePicker();

private:
    // Everything one footer needs: the window is the footer's parent, flags is passed to it, and
    // input is written only by the footer's callback.
    struct Host
    {
        QWidget window;
        RunPanelFlags flags;
        // The last value the footer passed to its callback. It is nullopt before any call, and
        // clearStopsTheStreamAndEmptiesTheRun expects it to be nullopt again after a clear.
        std::optional<ViewModel::Context> input;
        FooterView* footer = nullptr;
    };
    // Allocated on the heap so that the raw pointer captured by the footer's callback stays valid
    // when the unique_ptr moves to the caller.
    std::unique_ptr<Host> host(FooterView::Mode mode);
    // Holds streams and waits for the first chunk, "one ", leaving a run that is still streaming.
    void startStream();

    std::unique_ptr<PanelFixture> m_fx;
    std::unique_ptr<ViewModel> m_vm;
    QPointer<Command> m_command;
};

void TestFooterView::init()
{
    m_fx = std::make_unique<PanelFixture>();
    // Built on the fixture's root, so it must be destroyed before the fixture; cleanup() keeps
    // that order.
    m_vm = std::make_unique<ViewModel>(*m_fx->env.root);
    m_command = m_fx->storedCommand(u"Summarize"_s, u"Summarize: {selection}"_s);
    m_vm->setSelectedCommand(m_command);
}

void TestFooterView::cleanup()
{
    m_vm.reset();
    m_fx.reset();
}

std::unique_ptr<TestFooterView::Host> TestFooterView::host(FooterView::Mode mode)
{
    auto made = std::make_unique<Host>();
    Host* raw = made.get();
    auto* layout = new QVBoxLayout(&raw->window);
    raw->footer = new FooterView(
        mode, *m_fx->env.root, *m_vm, raw->flags, m_fx->sheets, m_fx->clipboard,
        [raw](const std::optional<ViewModel::Context>& input) { raw->input = input; }, &raw->window);
    layout->addWidget(raw->footer);
    raw->window.resize(700, 60);
    raw->window.show();
    if (!QTest::qWaitForWindowActive(&raw->window))
        qWarning("host window did not become active");
    return made;
}

void TestFooterView::startStream()
{
    m_fx->holdStreams();
    m_vm->setContext(ViewModel::Context{std::nullopt, u"abc"_s, {}}, true);
    QVERIFY(QTest::qWaitFor([this] { return m_vm->aiResult() == u"one "_s; }, 5000));
}

void TestFooterView::modesDifferInTheAssistantPicker()
{
    // Only the quick command mode gets an assistant picker; both modes get a model picker.
    auto quick = host(FooterView::Mode::quickCommandWindow);
    QVERIFY(quick->footer->assistantPicker());
    QVERIFY(quick->footer->modelPicker());
    auto standalone = host(FooterView::Mode::standaloneWindow);
    QVERIFY(!standalone->footer->assistantPicker());
    QVERIFY(standalone->footer->modelPicker());
    // The row starts with the model picker in a standalone window.
    QVERIFY(standalone->footer->modelPicker()->x() < standalone->footer->button(FooterView::Button::regenerate)->x());
}

void TestFooterView::stopButtonPulsesWhileAnAnswerStreams()
{
    auto h = host(FooterView::Mode::quickCommandWindow);
    QAbstractButton* stop = h->footer->button(FooterView::Button::stop);
    // Hidden while idle; it appears once a stream starts, placed before the regenerate button.
    QVERIFY(!stop->isVisible());
    startStream();
    QVERIFY(stop->isVisible());
    QVERIFY(stop->x() < h->footer->button(FooterView::Button::regenerate)->x());
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(stop->graphicsEffect());
    QVERIFY(effect);
    // low starts at 1 and high at 0 so the first sample sets both. Over 1.2 s of samples taken
    // every 20 ms, opacity must dip below 0.6 and rise above 0.9.
    qreal low = 1.0;
    qreal high = 0.0;
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 1200) {
        low = std::min(low, effect->opacity());
        high = std::max(high, effect->opacity());
        QTest::qWait(20);
    }
    QVERIFY2(low < 0.6 && high > 0.9, qPrintable(u"opacity between %1 and %2"_s.arg(low).arg(high)));

    stop->click(); // cancels the stream: the run ends and the button goes
    QVERIFY(PanelFixture::finished(*m_vm));
    QVERIFY(!stop->isVisible());
    QVERIFY(QTest::qWaitFor([this] { return m_fx->server.openConnections == 0; }, 5000));
}

void TestFooterView::regenerateNeedsAContext()
{
    auto h = host(FooterView::Mode::standaloneWindow);
    QAbstractButton* regenerate = h->footer->button(FooterView::Button::regenerate);
    // Disabled without a context, and Ctrl+R then sends nothing.
    QVERIFY(!regenerate->isEnabled());
    QTest::keyClick(&h->window, Qt::Key_R, Qt::ControlModifier);
    QTest::qWait(50);
    QCOMPARE(m_fx->server.requests.size(), 0);

    m_vm->setContext(ViewModel::Context{std::nullopt, u"abc"_s, {}}, true);
    QVERIFY(QTest::qWaitFor([this] { return m_fx->server.requests.size() == 1; }, 5000));
    QVERIFY(PanelFixture::finished(*m_vm));
    QVERIFY(regenerate->isEnabled());
    // Regenerate reuses the same context, so the second request repeats "Summarize: abc".
    QTest::keyClick(&h->window, Qt::Key_R, Qt::ControlModifier);
    QVERIFY(QTest::qWaitFor([this] { return m_fx->server.requests.size() == 2; }, 5000));
    QVERIFY(PanelFixture::finished(*m_vm));
    QCOMPARE(m_fx->lastMessages().last(), u"user: Summarize: abc"_s);
}

void TestFooterView::copyPutsExactlyTheAnswerOnTheClipboard()
{
    auto h = host(FooterView::Mode::quickCommandWindow);
    QAbstractButton* copy = h->footer->button(FooterView::Button::copy);
    QVERIFY(!copy->isEnabled());
    QTest::keyClick(&h->window, Qt::Key_S, Qt::ControlModifier); // no answer: nothing
    QTest::qWait(50);
    QVERIFY(m_fx->clipboard.writes.isEmpty());
    QVERIFY(!h->flags.copyResultTriggered());

    m_vm->setContext(ViewModel::Context{std::nullopt, u"abc"_s, {}}, true);
    // The loopback reply here is "Hello, world". Copy is enabled only once that answer is complete
    // and the run has stopped thinking.
    QVERIFY(QTest::qWaitFor([this] { return m_vm->aiResult() == u"Hello, world"_s && !m_vm->isThinking(); }, 5000));
    QVERIFY(copy->isEnabled());
    QSignalSpy feedback(&h->flags, &RunPanelFlags::copyResultTriggeredChanged);
    QTest::keyClick(&h->window, Qt::Key_S, Qt::ControlModifier);
    QTRY_VERIFY(h->flags.copyResultTriggered());
    QCOMPARE(m_fx->clipboard.writes, QStringList{u"Hello, world"_s});
    // Timed from the moment the test first sees the flag up, it has to stay up for at least 250
    // ms.
    QElapsedTimer raised;
    raised.start();
    QTRY_VERIFY(!h->flags.copyResultTriggered());
    QVERIFY(raised.elapsed() >= 250);

    // Two copies about 0.1 s apart: the flag falls 0.3 s after the first, not after the second.
    // Timers run in the order they are due, however late a busy machine runs them: a timer of the
    // test's own, due 0.25 s after the second copy's, finds the flag down already. A round where the
    // flag fell before the second copy, or rose late, shows nothing and is made again.
    QTRY_VERIFY(!h->flags.copyResultTriggered());
    // Set only by a round whose evidence counts. The loop ends at the first such round, or after
    // five rounds.
    std::optional<bool> downInTime;
    for (int round = 0; round < 5 && !downInTime; ++round) {
        m_fx->clipboard.writes.clear();
        QElapsedTimer clock;
        clock.start();
        // Records every flip of the flag with its time on the round's clock.
        QList<std::pair<bool, qint64>> changes; // the flag's value, when
        const auto watch = connect(&h->flags, &RunPanelFlags::copyResultTriggeredChanged, this, [&] {
            changes.append({h->flags.copyResultTriggered(), clock.elapsed()});
        });
        copy->click();
        QTest::qWait(100);
        copy->click();
        bool referenceRan = false;
        bool downAtReference = false;
        qint64 secondAt = -1;
        // Queued after the copy's own step, which raises the flag and starts its timer.
        QTimer::singleShot(0, this, [&] {
            secondAt = clock.elapsed();
            QTimer::singleShot(250, this, [&] {
                referenceRan = true;
                downAtReference = !h->flags.copyResultTriggered();
            });
        });
        QTRY_VERIFY(referenceRan);
        QTRY_VERIFY(!h->flags.copyResultTriggered());
        disconnect(watch);
        QCOMPARE(m_fx->clipboard.writes, (QStringList{u"Hello, world"_s, u"Hello, world"_s}));
        // A round counts only if the flag changed exactly twice, the first change raised it, and
        // the second copy came more than 60 ms after that rise. For example, a rise at 5 ms and a
        // second copy at 105 ms gives 100 > 60, so the round counts.
        if (changes.size() == 2 && changes.first().first && secondAt - changes.first().second > 60)
            downInTime = downAtReference;
    }
    QVERIFY2(downInTime.has_value(), "no round had both copies while the flag was up");
    QVERIFY(*downInTime);
}

void TestFooterView::clearStopsTheStreamAndEmptiesTheRun()
{
    auto h = host(FooterView::Mode::quickCommandWindow);
    // Preset so the clear can be seen to reset the recorded input.
    h->input = ViewModel::Context{std::nullopt, u"abc"_s, {}};
    m_fx->server.reply = openAIAnswer({u"one "_s, u"two "_s, u"three"_s}, 300, true);
    m_vm->setContext(h->input, true);
    QVERIFY(QTest::qWaitFor([this] { return m_vm->aiResult() == u"one "_s; }, 5000));

    // Ctrl+K clears mid-stream: the result, the partial result, the submitted command, the history
    // and the recorded input all empty at once.
    QTest::keyClick(&h->window, Qt::Key_K, Qt::ControlModifier);
    QVERIFY(!h->input);
    QVERIFY(!m_vm->aiResult());
    QVERIFY(!m_vm->partialAIResult());
    QVERIFY(!m_vm->submittedCommand());
    QVERIFY(m_vm->history().isEmpty());
    // The loopback server sees the connection go; nothing of the stream comes back.
    QVERIFY(QTest::qWaitFor([this] { return m_fx->server.openConnections == 0; }, 5000));
    QVERIFY(PanelFixture::finished(*m_vm));
    // Gives any late chunk time to arrive; none may restore the result or history.
    QTest::qWait(700);
    QVERIFY(!m_vm->aiResult());
    QVERIFY(m_vm->history().isEmpty());
    // Clearing empties the run but keeps the selected command.
    QCOMPARE(m_vm->selectedCommand(), m_command.data());
}

void TestFooterView::pasteTakesTheClipboardAsContext_data()
{
    // The mode is stored as an int and cast back to FooterView::Mode in the test.
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("format");
    QTest::addColumn<std::optional<QString>>("expected");
    QTest::addColumn<bool>("runs");
    const int quick = int(FooterView::Mode::quickCommandWindow);
    const int standalone = int(FooterView::Mode::standaloneWindow);
    // In the quick panel a paste only sets the context, while in the standalone window it also
    // runs.
    QTest::newRow("quick panel: context, no run") << quick << u"text/plain"_s << std::optional(u"pasted"_s) << false;
    QTest::newRow("standalone: context and run") << standalone << u"text/plain"_s << std::optional(u"pasted"_s) << true;
    QTest::newRow("rich text is taken as plain") << quick << u"text/html"_s << std::optional(u"pasted"_s) << false;
    // A clipboard holding only an image sets no context and starts no run.
    QTest::newRow("an image only changes nothing") << standalone << u"image/png"_s << std::optional<QString>() << false;
}

void TestFooterView::pasteTakesTheClipboardAsContext()
{
    QFETCH(int, mode);
    QFETCH(QString, format);
    QFETCH(std::optional<QString>, expected);
    QFETCH(bool, runs);
    auto h = host(FooterView::Mode(mode));
    auto data = std::make_unique<QMimeData>();
    if (format == u"text/plain"_s)
        data->setText(u"pasted"_s);
    else if (format == u"text/html"_s)
        data->setHtml(u"<b>pasted</b>"_s);
    else
        data->setImageData(QImage(4, 4, QImage::Format_ARGB32));
    m_fx->clipboard.setMimeData(std::move(data));

    QTest::keyClick(&h->window, Qt::Key_G, Qt::ControlModifier);
    // A fixed wait long enough for a paste-triggered run to reach the server if one were started.
    QTest::qWait(300);
    if (!expected) {
        QVERIFY(!h->input);
        QVERIFY(!m_vm->context());
    } else {
        QCOMPARE(h->input.value_or(ViewModel::Context{}).text, *expected);
        QCOMPARE(m_vm->context().value_or(ViewModel::Context{}).text, *expected);
    }
    QCOMPARE(m_fx->server.requests.size(), runs ? 1 : 0);
    QVERIFY(PanelFixture::finished(*m_vm));
}

void TestFooterView::pinRaisesItsOwnWindowAndSaysSo()
{
    auto h = host(FooterView::Mode::standaloneWindow);
    QSignalSpy pinned(h->footer, &FooterView::pinnedChanged);
    // Ctrl+P and the pin button both toggle pinning, and each emits pinnedChanged with the new
    // state.
    QTest::keyClick(&h->window, Qt::Key_P, Qt::ControlModifier);
    QCOMPARE(pinned.size(), 1);
    QCOMPARE(pinned.last().first().toBool(), true);
    QVERIFY(h->footer->alwaysStayingOnTop());
    QVERIFY(h->window.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    // Changing window flags on a shown widget hides it in Qt, so the window has to be shown again;
    // this visibility check verifies that.
    QVERIFY(h->window.isVisible());
    h->footer->button(FooterView::Button::pin)->click();
    QCOMPARE(pinned.last().first().toBool(), false);
    QVERIFY(!h->window.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    QVERIFY(h->window.isVisible());
}

void TestFooterView::quickActionsFlipThePalette()
{
    auto h = host(FooterView::Mode::quickCommandWindow);
    // The palette starts dismissed; Ctrl+L and the quick actions button each flip it.
    QVERIFY(h->flags.dismissActionsPane());
    QTest::keyClick(&h->window, Qt::Key_L, Qt::ControlModifier);
    QVERIFY(!h->flags.dismissActionsPane());
    h->footer->button(FooterView::Button::quickActions)->click();
    QVERIFY(h->flags.dismissActionsPane());
}

void TestFooterView::modelFollowsOnlyTheCommandsOwnModel()
{
    auto h = host(FooterView::Mode::standaloneWindow);
    m_command->setModel(u"openai::gpt-4"_s);
    QCOMPARE(m_vm->model(), u"openai::gpt-4"_s);
    // A model picked for this run overrides the command's model until the command's own model
    // changes again.
    m_vm->setModel(u"openai::gpt-4o"_s); // picked for this run
    m_command->setTitle(u"Renamed"_s);   // another change of the command keeps it
    QCOMPARE(m_vm->model(), u"openai::gpt-4o"_s);
    // Clearing the command's model makes the run fall back to the root's selected model.
    m_command->setModel(std::nullopt); // no model of its own: the default
    QCOMPARE(m_vm->model(), m_fx->env.root->selectedModel());
}

void TestFooterView::newAssistantFromThePicker()
{
    auto h = host(FooterView::Mode::quickCommandWindow);
    auto* picker = qobject_cast<AssistantPickerMenu*>(h->footer->assistantPicker());
    QVERIFY(picker);

    // Without an editor installed the sheet is an empty placeholder; closing it changes nothing.
    picker->presentEditorToCreateNew();
    // The sheet is a dialog parented within the host window.
    QDialog* sheet = h->window.findChild<QDialog*>();
    QVERIFY(sheet);
    QVERIFY(sheet->findChild<QWidget*>(u"sheetPlaceholder"_s));
    sheet->reject();
    QTRY_VERIFY(!picker->isEditorPresented());
    QVERIFY(!m_vm->assistant());

    // The installed editor saves an assistant: it is chosen at once.
    m_fx->sheets.assistantEditorForNew = [this](QWidget* parent, std::function<void(Assistant*)> saved) {
        auto* editor = new QWidget(parent);
        editor->setObjectName(u"assistantEditor"_s);
        // After 50 ms the editor creates, titles and saves an assistant, hands it to saved, and
        // closes its own window, which ends the sheet.
        QTimer::singleShot(50, editor, [this, editor, saved] {
            Assistant* assistant = m_fx->env.data.createAssistant();
            assistant->setTitle(u"Poet"_s);
            (void)m_fx->env.data.save();
            saved(assistant);
            editor->close();
        });
        return editor;
    };
    picker->presentEditorToCreateNew();
    // The editor counts as presented while its timer is still pending.
    QVERIFY(picker->isEditorPresented());
    QTRY_VERIFY(!picker->isEditorPresented());
    QVERIFY(m_vm->assistant());
    QCOMPARE(m_vm->assistant()->title(), std::optional(u"Poet"_s));
}

QTEST_MAIN(TestFooterView)
#include "tst_footerview.moc"
