// Inline insertion while another program owns the clipboard, into a GTK 3 text view, a terminal
// (xterm) and Chromium (a textarea whose paste handler reads the clipboard): from the first
// streamed chunk to its text in the document, and from the end of the stream to the other program's
// clipboard back in place. The answer streams word by word, 15 ms apart, and replaces the
// selection (in the terminal it goes to the program reading it). The first insertion into a window
// just opened is timed on its own: it is where a program is met for the first time. The page in
// Chromium tells by its own clock when its text changed (its title, which the test reads, follows
// later and at Chromium's pace).
// Prints min/median/max per program, and the rounds that ended with a wrong document or clipboard.
// Run by hand from build/tests/shell, naming the programs to time (gtk, xterm, chromium) or none for
// all; QUORVELIN_BENCH_SMOKE=1 runs one window and one round each.
#include "endtoendsupport.h"
#include "frontprograms.h"
#include "shellxserver.h"

#include <QApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>
#include <functional>
#include <memory>
#include <utility>

namespace {

const QStringList words{QStringLiteral("The"),   QStringLiteral(" quick"), QStringLiteral(" brown"),
                        QStringLiteral(" fox"),  QStringLiteral(" jumps"), QStringLiteral(" over"),
                        QStringLiteral(" the"),  QStringLiteral(" lazy"),  QStringLiteral(" dog"),
                        QStringLiteral(" once"), QStringLiteral(" more.")};
const QString answer = words.join(QString());

// One program in front: made ready for a round, and asked for its document.
struct Front
{
    std::function<bool()> prepare;          // focused, its text selected
    std::function<bool()> textShown;        // the first word of the answer is in the document
    std::function<bool()> documentIsAnswer; // the document is exactly the answer (after the round)
    std::function<QString()> document;      // what it holds, to show a wrong round
    // When the document changed first at or after a time (ms since 1970), by the program's own
    // clock, where it tells that: it is then what is timed, not how late the test hears of it.
    std::function<std::optional<qint64>(qint64)> changedSince;
    std::shared_ptr<void> keepAlive;
};

struct Timings
{
    QList<double> toText;
    QList<double> toClipboard;
    int wrong = 0;
};

Front gtkView()
{
    auto editor = std::make_shared<FixtureEditor>(FixtureEditor::Options{QStringLiteral("alpha beta"), true, {}, {}},
                                                  gtkTextViewProgram());
    Front front;
    front.keepAlive = editor;
    front.prepare = [editor] {
        if (!editor->isReady())
            return false;
        runTool(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("ctrl+a")});
        spin(100);
        (void)editor->lines();
        editor->clearLines();
        return true;
    };
    front.textShown = [editor] {
        const QStringList lines = editor->lines();
        return std::any_of(lines.cbegin(), lines.cend(),
                           [](const QString& line) { return line.startsWith(QStringLiteral("text The")); });
    };
    front.documentIsAnswer = [editor] {
        const QStringList lines = editor->lines();
        return !lines.isEmpty() && lines.last() == QStringLiteral("text ") + answer;
    };
    return front;
}

Front terminal()
{
    auto dir = std::make_shared<QTemporaryDir>();
    auto raw = std::make_shared<RawTerminal>(RawTerminal::Program::xterm, dir->path());
    auto before = std::make_shared<QByteArray>();
    Front front;
    front.keepAlive =
        std::make_shared<std::pair<std::shared_ptr<QTemporaryDir>, std::shared_ptr<RawTerminal>>>(dir, raw);
    front.prepare = [raw, before] {
        if (!raw->isReady() || !raw->prepare())
            return false;
        *before = raw->received();
        return true;
    };
    front.textShown = [raw, before] { return raw->received().mid(before->size()).startsWith("The"); };
    front.documentIsAnswer = [raw, before] { return raw->received().mid(before->size()) == answer.toUtf8(); };
    return front;
}

Front chromium(const QString& home)
{
    auto page = std::make_shared<ChromiumPage>(ChromiumPage::Field::textareaWithPasteHandler,
                                               QStringLiteral("alpha beta"), home);
    auto first = std::make_shared<bool>(true);
    Front front;
    front.keepAlive = page;
    front.prepare = [page, first] {
        if (!page->prepare())
            return false;
        if (!std::exchange(*first, false)) { // the page selects its text when it opens
            // The answer of the round before goes, so that the next one is seen coming.
            runTool(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("ctrl+a")});
            runTool(QStringLiteral("xdotool"), {QStringLiteral("type"), QStringLiteral("alpha beta")});
            QDeadlineTimer typed(5000);
            while (page->text() != QStringLiteral("alpha beta") && !typed.hasExpired())
                spin(20);
            runTool(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("ctrl+a")});
        }
        // Selected, as the page says: a select-all still on its way would take the first pieces.
        QDeadlineTimer selected(5000);
        while (page->selectedLength() != 10 && !selected.hasExpired())
            spin(20);
        return page->text() == QStringLiteral("alpha beta") && page->selectedLength() == 10;
    };
    front.textShown = [page] { return page->text().value_or(QString()).startsWith(QStringLiteral("The")); };
    front.documentIsAnswer = [page] { return page->text() == answer; };
    front.document = [page] { return page->text().value_or(QStringLiteral("(title: %1)").arg(page->title())); };
    front.changedSince = [page](qint64 since) -> std::optional<qint64> {
        for (const qint64 time : page->changeTimes()) {
            if (time >= since)
                return time;
        }
        return std::nullopt;
    };
    return front;
}

// One insertion into the front program, timed; false when the program could not be prepared.
bool timedRound(ShellUnderTest& app, Front& front, Timings& timings)
{
    if (!front.prepare())
        return false;
    ClipboardOwner owner("text held before the run");
    if (!owner.isReady())
        return false;
    spin(200);
    app.server.enqueue(streamOf(words, 15));

    InlineInsertionController& inlineInsertion = app.shell->inlineInsertion();
    ViewModel& run = inlineInsertion.viewModel();
    QElapsedTimer clock;
    clock.start();
    qint64 firstChunk = -1;
    qint64 firstChunkWall = -1; // ms since 1970
    qint64 streamEnd = -1;
    qint64 textShown = -1;
    qint64 clipboardBack = -1;
    const auto chunk = QObject::connect(&run, &ViewModel::partialAIResultChanged, [&] {
        if (firstChunk < 0 && run.partialAIResult()) {
            firstChunk = clock.nsecsElapsed();
            firstChunkWall = QDateTime::currentMSecsSinceEpoch();
        }
    });
    const auto ended = QObject::connect(&run, &ViewModel::isThinkingChanged, [&] {
        if (!run.isThinking())
            streamEnd = clock.nsecsElapsed();
    });
    // The clipboard is back the moment the insertion says it is over.
    const auto over = QObject::connect(&inlineInsertion, &InlineInsertionController::finished,
                                       [&] { clipboardBack = clock.nsecsElapsed(); });
    inlineInsertion.start(InlineInsertionController::Mode::replacing,
                          {std::nullopt, QStringLiteral("alpha beta"), std::nullopt}, app.command, true);
    // Until both are seen: a program may show the text only after the clipboard is back.
    QDeadlineTimer deadline(15000);
    while ((clipboardBack < 0 || textShown < 0) && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        if (textShown < 0 && firstChunk >= 0 && front.textShown())
            textShown = clock.nsecsElapsed();
    }
    QObject::disconnect(chunk);
    QObject::disconnect(ended);
    QObject::disconnect(over);
    const bool clipboardIsBack = owner.contentIsBack();
    QDeadlineTimer settled(3000);
    while (!front.documentIsAnswer() && !settled.hasExpired())
        spin(50);
    spin(200);
    if (!front.documentIsAnswer() || !clipboardIsBack) {
        ++timings.wrong;
        QTextStream(stderr) << "wrong round: clipboard " << (clipboardIsBack ? "back" : "not back") << ", document "
                            << (front.document ? front.document() : QStringLiteral("(not shown)")) << Qt::endl;
    }
    if (firstChunk >= 0 && front.changedSince) {
        if (const auto changed = front.changedSince(firstChunkWall))
            timings.toText.append(double(*changed - firstChunkWall));
    } else if (firstChunk >= 0 && textShown >= 0) {
        timings.toText.append(double(textShown - firstChunk) / 1e6);
    }
    if (streamEnd >= 0 && clipboardBack >= 0)
        timings.toClipboard.append(double(clipboardBack - streamEnd) / 1e6);
    return true;
}

void print(QTextStream& out, const QString& title, const Timings& timings)
{
    out << "  " << title << Qt::endl;
    out << "    first chunk to its text in the document: " << timingSummary(timings.toText) << Qt::endl;
    out << "    stream end to the clipboard back:        " << timingSummary(timings.toClipboard) << Qt::endl;
    if (timings.wrong > 0)
        out << "    " << timings.wrong << " rounds ended with the wrong document or clipboard" << Qt::endl;
}

} // namespace

int main(int argc, char* argv[])
{
    const bool smoke = qEnvironmentVariableIntValue("QUORVELIN_BENCH_SMOKE") == 1;
    const int windows = smoke ? 1 : 3;
    const int rounds = smoke ? 1 : 50;
    IdleShellSession session(argc, argv);
    if (!session.ready())
        return 1;
    ShellUnderTest& app = *session.app;
    const QString home = app.home.configHome();

    // Names given on the command line (gtk, xterm, chromium) choose the programs; none: all.
    const QStringList chosen = QCoreApplication::arguments().mid(1);
    struct Program
    {
        QString key;
        QString name;
        std::function<Front()> open;
        bool wanted;
    };
    const QList<Program> programs{
        {QStringLiteral("gtk"), QStringLiteral("GTK 3 text view"), gtkView, true},
        {QStringLiteral("xterm"), QStringLiteral("xterm"), terminal,
         RawTerminal::installed(RawTerminal::Program::xterm)},
        {QStringLiteral("chromium"), QStringLiteral("Chromium, a paste handler reading the clipboard"),
         [home] { return chromium(home); }, ChromiumPage::installed()},
    };

    QTextStream out(stdout);
    out << "bench_inline (11 words 15 ms apart, replacing the selection, another program's clipboard)" << Qt::endl;
    for (const Program& program : programs) {
        if (!chosen.isEmpty() && !chosen.contains(program.key))
            continue;
        if (!program.wanted) {
            out << "  " << program.name << ": not installed" << Qt::endl;
            continue;
        }
        Timings firstInWindow;
        Timings later;
        std::optional<Front> front;
        int unprepared = 0; // rounds whose program could not be made ready
        for (int window = 0; window < windows; ++window) {
            front.reset();
            front = program.open();
            if (!timedRound(app, *front, firstInWindow))
                ++unprepared;
        }
        for (int i = 0; i < rounds; ++i) {
            if (!timedRound(app, *front, later))
                ++unprepared;
        }
        out << program.name << Qt::endl;
        print(out, QStringLiteral("first insertion into a window just opened (%1 windows)").arg(windows),
              firstInWindow);
        print(out, QStringLiteral("later insertions into the same window"), later);
        if (unprepared > 0)
            out << "  " << unprepared << " rounds not run: the program was not ready" << Qt::endl;
        if (smoke && unprepared > 0)
            return 1;
    }
    return 0;
}
