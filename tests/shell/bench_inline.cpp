// Inline insertion into a GTK 3 text view while another program owns the clipboard: from the first
// streamed chunk to its text in the view, and from the end of the stream to the other program's
// clipboard back in place. The answer streams word by word, 15 ms apart, and replaces the view's
// selection. Prints min/median/max over the rounds. Run by hand from build/tests/shell.
#include "endtoendsupport.h"
#include "shellxserver.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTextStream>

namespace {

constexpr int rounds = 20;

const QStringList words{QStringLiteral("The"),   QStringLiteral(" quick"), QStringLiteral(" brown"),
                        QStringLiteral(" fox"),  QStringLiteral(" jumps"), QStringLiteral(" over"),
                        QStringLiteral(" the"),  QStringLiteral(" lazy"),  QStringLiteral(" dog"),
                        QStringLiteral(" once"), QStringLiteral(" more.")};

} // namespace

int main(int argc, char* argv[])
{
    IdleShellSession session(argc, argv);
    if (!session.ready())
        return 1;
    ShellUnderTest& app = *session.app;
    FixtureEditor editor({QStringLiteral("alpha beta"), true, {}, {}}, gtkTextViewProgram());
    if (!editor.isReady())
        return 1;
    spin(300);

    InlineInsertionController& inlineInsertion = app.shell->inlineInsertion();
    ViewModel& run = inlineInsertion.viewModel();
    QList<double> toText;
    QList<double> toClipboard;
    int wrong = 0;
    for (int round = 0; round < rounds; ++round) {
        runTool(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("ctrl+a")});
        ClipboardOwner owner("text held before the run");
        if (!owner.isReady())
            return 1;
        spin(200);
        (void)editor.lines();
        editor.clearLines();
        app.server.enqueue(streamOf(words, 15));

        QElapsedTimer clock;
        clock.start();
        qint64 firstChunk = -1;
        qint64 streamEnd = -1;
        qint64 textShown = -1;
        qint64 clipboardBack = -1;
        const auto chunk = QObject::connect(&run, &ViewModel::partialAIResultChanged, [&] {
            if (firstChunk < 0 && run.partialAIResult())
                firstChunk = clock.nsecsElapsed();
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
        QDeadlineTimer deadline(10000);
        while (clipboardBack < 0 && !deadline.hasExpired()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
            if (textShown < 0) {
                for (const QString& line : editor.lines()) {
                    if (line.startsWith(QStringLiteral("text The")))
                        textShown = clock.nsecsElapsed();
                }
            }
        }
        QObject::disconnect(chunk);
        QObject::disconnect(ended);
        QObject::disconnect(over);
        spin(200);
        if (editor.lines().last() != QStringLiteral("text ") + words.join(QString()) || !owner.contentIsBack())
            ++wrong;
        if (firstChunk >= 0 && textShown >= 0)
            toText.append(double(textShown - firstChunk) / 1e6);
        if (streamEnd >= 0 && clipboardBack >= 0)
            toClipboard.append(double(clipboardBack - streamEnd) / 1e6);
    }

    QTextStream out(stdout);
    out << "bench_inline (GTK 3 text view, 11 words 15 ms apart, another program's clipboard)" << Qt::endl;
    out << "  first chunk to its text in the view: " << timingSummary(toText) << Qt::endl;
    out << "  stream end to the clipboard back:    " << timingSummary(toClipboard) << Qt::endl;
    if (wrong > 0)
        out << "  " << wrong << " rounds ended with the wrong text or clipboard" << Qt::endl;
    return 0;
}
