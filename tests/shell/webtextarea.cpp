// A Qt WebEngine page with one textarea, standing in for a text field in a browser: the front
// application of the paste tests. Its text comes with --text T, all of it selected. It reports on
// standard output, one line each:
//   ready <window id>   shown, focused and selected
//   text <content>      the textarea's new content (backslash and newline written as \\ and \n)
#include <QApplication>
#include <QCommandLineParser>
#include <QTextStream>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineView>

namespace {

void report(const QString& line)
{
    QTextStream out(stdout);
    out << line << Qt::endl;
}

QString escaped(QString text)
{
    return text.replace(QLatin1Char('\\'), QStringLiteral("\\\\")).replace(QLatin1Char('\n'), QStringLiteral("\\n"));
}

const char* page = R"(<!DOCTYPE html>
<html><head><meta charset="utf-8"><style>
  html, body { margin: 0; height: 100%; }
  textarea { box-sizing: border-box; width: 100%; height: 100%; font: 16px monospace; }
</style></head>
<body><textarea id="field" spellcheck="false"></textarea></body></html>)";

} // namespace

int main(int argc, char* argv[])
{
    QApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    QCommandLineParser parser;
    const QCommandLineOption textOption(QStringLiteral("text"), QStringLiteral("Initial text."), QStringLiteral("T"));
    parser.addOption(textOption);
    parser.process(app);
    const QString text = parser.value(textOption);

    QWebEngineView view;
    view.setWindowTitle(QStringLiteral("WebEngine textarea"));
    view.resize(600, 200);
    view.move(100, 100);
    bool loaded = false;
    QObject::connect(&view, &QWebEngineView::loadFinished, &view, [&](bool ok) {
        if (!ok)
            return;
        // The text goes in as a script value, never as markup.
        QString literal = text;
        literal.replace(QLatin1Char('\\'), QStringLiteral("\\\\"))
            .replace(QLatin1Char('\''), QStringLiteral("\\'"))
            .replace(QLatin1Char('\n'), QStringLiteral("\\n"));
        view.page()->runJavaScript(QStringLiteral("document.getElementById('field').value = '%1';").arg(literal),
                                   [&loaded](const QVariant&) { loaded = true; });
    });
    view.setHtml(QString::fromUtf8(page), QUrl(QStringLiteral("http://127.0.0.1/")));
    view.show();
    view.activateWindow();

    // Ready once the page and the field have the keyboard focus with all of the text selected; from
    // then on every change of the field is reported.
    bool ready = false;
    QString last = text;
    auto* poll = new QTimer(&view);
    QObject::connect(poll, &QTimer::timeout, &view, [&] {
        if (!loaded)
            return;
        if (!ready) {
            if (!view.isActiveWindow()) {
                view.activateWindow();
                return;
            }
            view.setFocus();
            view.page()->runJavaScript(
                QStringLiteral("(function() { const f = document.getElementById('field'); f.focus(); f.select();"
                               " return document.hasFocus() && document.activeElement === f &&"
                               " f.selectionStart === 0 && f.selectionEnd === f.value.length; })()"),
                [&](const QVariant& focused) {
                    if (ready || !focused.toBool())
                        return;
                    ready = true;
                    report(QStringLiteral("ready ") + QString::number(view.window()->winId()));
                });
            return;
        }
        view.page()->runJavaScript(QStringLiteral("document.getElementById('field').value"),
                                   [&](const QVariant& value) {
                                       const QString now = value.toString();
                                       if (now == last)
                                           return;
                                       last = now;
                                       report(QStringLiteral("text ") + escaped(now));
                                   });
    });
    poll->start(20);
    return QApplication::exec();
}
