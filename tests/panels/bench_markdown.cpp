#include "markdownshapes.h"
#include "panels/markdownview.h"
#include "timedapplication.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QScrollArea>
#include <QTimer>

#include <algorithm>
#include <cstdio>

using namespace Qt::StringLiterals;

// Renders long answers of the shapes that used to cost time quadratic in their length, streamed
// in chunks as a run delivers them and given whole as a finished answer is, and reports for each
// the render time on the main thread and its longest stall.
//
//   bench_markdown [SIZE_MB...] [SHAPE...]   (default: 1 5, every shape; a case is given up after
//                                            120 s; a SHAPE is part of a shape's name)
//
// With QUORVELIN_BENCH_SMOKE=1 it renders every shape once at a small size, and only reports.

namespace {

constexpr qsizetype chunkSize = 4096; // characters the stream adds at a time
constexpr int chunkIntervalMs = 1;    // between chunks: about 4 MB a second
constexpr qint64 giveUpMs = 120000;

struct Outcome
{
    bool finished = false;
    qint64 wallMs = 0;       // from the first chunk to the answer shown whole
    qint64 lagMs = 0;        // from the last chunk to the answer shown whole
    double renderCpuMs = 0;  // main-thread CPU time of the events that rendered
    double longestCpuMs = 0; // the longest main-thread event, CPU time
    double longestWallMs = 0;
    QString longestWhat;
    int renders = 0;
};

bool spin(const std::function<bool()>& done, qint64 timeoutMs)
{
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    poll.start(2);
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    loop.exec();
    return done();
}

Outcome measure(TimedApplication& app, const QString& answer, bool streamed)
{
    QScrollArea host;
    host.setWidgetResizable(true);
    auto* view = new MarkdownView;
    view->setMaximumTextWidth(480);
    host.setWidget(view);
    host.resize(560, 700);
    host.show();
    spin([&host] { return host.isVisible(); }, 2000);

    // What the run has delivered so far, grown chunk by chunk as a run's answer is: handing it to
    // the view shares it, so the benchmark copies no more than the chunks it adds.
    QString delivered;
    delivered.reserve(answer.size());
    qsizetype sent = 0;
    view->setTextProvider([&delivered] { return delivered; });
    app.renders = [view] { return view->renderCount(); };
    app.resetMeasures();
    app.measuring = true;
    const int rendersBefore = view->renderCount();

    QElapsedTimer clock;
    clock.start();
    qint64 streamEnd = 0;
    QTimer stream;
    QObject::connect(&stream, &QTimer::timeout, view, [&] {
        const qsizetype next = qMin(answer.size(), sent + chunkSize);
        delivered.append(QStringView(answer).mid(sent, next - sent));
        sent = next;
        if (sent < answer.size()) {
            view->scheduleRender();
            return;
        }
        stream.stop();
        streamEnd = clock.elapsed();
        view->renderNow(); // the run ended
    });
    if (streamed) {
        stream.start(chunkIntervalMs);
    } else {
        // As a finished answer in a bubble: given whole, from within the event loop.
        QTimer::singleShot(0, view, [&] {
            sent = answer.size();
            delivered = answer;
            view->setMarkdown(answer);
        });
    }
    const bool finished =
        spin([&] { return sent == answer.size() && !view->isRenderPending() && view->markdown() == answer; }, giveUpMs);
    Outcome outcome;
    outcome.finished = finished;
    outcome.wallMs = clock.elapsed();
    outcome.lagMs = outcome.wallMs - streamEnd;
    app.measuring = false;
    app.renders = {};
    outcome.renderCpuMs = double(app.renderNs) / 1e6;
    outcome.longestCpuMs = double(app.longestNs) / 1e6;
    outcome.longestWallMs = double(app.longestWallNs) / 1e6;
    outcome.longestWhat = app.longestWhat;
    outcome.renders = view->renderCount() - rendersBefore;
    return outcome;
}

} // namespace

int main(int argc, char** argv)
{
    TimedApplication app(argc, argv);
    QList<double> sizesMb;
    QStringList shapeNames;
    for (int i = 1; i < argc; ++i) {
        const QString arg = QString::fromLocal8Bit(argv[i]);
        bool number = false;
        const double mb = arg.toDouble(&number);
        if (number)
            sizesMb.append(mb);
        else
            shapeNames.append(arg);
    }
    if (qEnvironmentVariableIntValue("QUORVELIN_BENCH_SMOKE") == 1)
        sizesMb = {1.0 / 16};
    else if (sizesMb.isEmpty())
        sizesMb = {1, 5};

    QList<MarkdownShapes::Shape> shapes = MarkdownShapes::hostileShapes();
    shapes.append({"typical answer", &MarkdownShapes::typicalAnswer});
    if (!shapeNames.isEmpty()) {
        shapes.removeIf([&shapeNames](const MarkdownShapes::Shape& shape) {
            return std::none_of(shapeNames.cbegin(), shapeNames.cend(), [&shape](const QString& name) {
                return QString::fromLatin1(shape.name).contains(name, Qt::CaseInsensitive);
            });
        });
    }
    std::printf("%-26s %6s %-9s %9s %9s %10s %11s %11s %8s\n", "shape", "MB", "delivery", "wall s", "lag s", "render s",
                "stall ms", "stall wall", "renders");
    for (const double mb : sizesMb) {
        for (const MarkdownShapes::Shape& shape : std::as_const(shapes)) {
            const QString answer = shape.make(qsizetype(mb * 1024 * 1024));
            for (const bool streamed : {true, false}) {
                const Outcome o = measure(app, answer, streamed);
                std::printf("%-26s %6.1f %-9s %9s %9.2f %10.2f %11.1f %11.1f %8d   %s\n", shape.name, mb,
                            streamed ? "streamed" : "whole",
                            o.finished ? qPrintable(QString::number(double(o.wallMs) / 1000.0, 'f', 2))
                                       : qPrintable(u">%1"_s.arg(giveUpMs / 1000)),
                            double(o.lagMs) / 1000.0, o.renderCpuMs / 1000.0, o.longestCpuMs, o.longestWallMs,
                            o.renders, qPrintable(o.longestWhat));
                std::fflush(stdout);
            }
        }
    }
    return 0;
}
