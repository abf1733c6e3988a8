/*
 * Tests the site web view on pages served by a local PageServer: which field receives injected
 * text, that the text arrives as plain text unchanged, what the injected script reports, and the
 * page's file dialog. initTestCase registers all pages, makes one profile and shows one shared
 * parent window, and cleanupTestCase releases them. Most tests open a view with loadedView, call
 * inject and read back its report from the injected signal, then check the page through evaluate.
 * textsArriveUnchanged reuses a single view across its rows.
 */
#include "pageserver.h"
#include "support/testsupport.h"
#include "webenginetestsupport.h"
#include "webmode/injectionscript.h"
#include "webmode/webmodepanel.h"
#include "webmode/webview.h"

#include <QFileDialog>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QWebEngineProfile>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

// The first three inputs are hidden in three different ways, so the target textarea is the first
// visible field and the input after it must stay empty.
const QByteArray hiddenFieldsPage = R"(<!doctype html><html><body>
<input type="text" id="none" style="display:none">
<input type="text" id="hidden" style="visibility:hidden">
<input type="text" id="zero" style="width:0;height:0;border:0;padding:0">
<textarea id="target" style="width:300px;height:120px"></textarea>
<input type="text" id="after">
</body></html>)";

const QByteArray editablePage = R"(<!doctype html><html><body>
<div id="target" contenteditable="true" style="width:300px;min-height:80px"></div>
</body></html>)";

// Records the field's value at each input event, so a test can see how many input events the
// injection fired and with what text.
const QByteArray listeningPage = R"(<!doctype html><html><body>
<textarea id="target" style="width:300px;height:120px"></textarea>
<script>
window.seen = [];
document.addEventListener('input', e => window.seen.push(e.target.value));
</script>
</body></html>)";

const QByteArray noFieldsPage = R"(<!doctype html><html><body><p id="text">Nothing to type in</p></body></html>)";

// The file input is placed at a fixed spot, 20 to 220 across and 20 to 60 down, so a click at
// (120, 40) lands on it; change events are counted.
const QByteArray uploadPage = R"(<!doctype html><html><body style="margin:0">
<input type="file" id="upload" multiple style="position:absolute;left:20px;top:20px;width:200px;height:40px">
<script>
window.changes = 0;
document.getElementById('upload').addEventListener('change', () => window.changes++);
</script>
</body></html>)";

QString normalizedLineBreaks(QString text)
{
    // A text field keeps line breaks as LF, as it does for typed text.
    return text.replace(u"\r\n"_s, u"\n"_s).replace(u'\r', u'\n');
}

} // namespace

// The site web view against real pages served on 127.0.0.1: where the text goes, that it goes in
// as plain text and unchanged, the script's report, and the page's file dialog.
class WebViewTest : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<TemporaryHome> m_home;
    std::unique_ptr<PageServer> m_server;
    QWebEngineProfile* m_profile = nullptr;
    // One window for all the views: a new window per page costs seconds.
    std::unique_ptr<QWidget> m_window;
    // A child of m_window, so cleanupTestCase must reset it before the window, or the window would
    // delete it first and the pointer would delete it a second time.
    std::unique_ptr<WebView> m_sharedView;

    std::unique_ptr<WebView> loadedView(const QString& path)
    {
        // Each view is a child of the shared window; the test's unique pointer deletes it before
        // the window, which removes it from the window's children.
        auto view = std::make_unique<WebView>(m_server->url(path), m_profile, m_window.get());
        view->setGeometry(0, 0, 800, 600);
        view->show();
        // A page that fails to load only warns; the view is still returned and later checks fail.
        if (!QTest::qWaitFor([&] { return view->isLoaded(); }, 30000))
            qWarning("page %s did not load", qPrintable(path));
        return view;
    }

    // Injects and waits for the script's own report.
    static std::pair<bool, QString> inject(WebView& view, const std::optional<QString>& text)
    {
        // The spy is made before inject, so a report emitted during the call is still caught.
        QSignalSpy spy(&view, &WebView::injected);
        view.inject(text);
        if (!spy.wait(10000))
            return {false, u"no report"_s};
        // The report's first argument is success and the second a message; without a report in 10
        // seconds the result is false with "no report".
        return {spy.first().at(0).toBool(), spy.first().at(1).toString()};
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_home = std::make_unique<TemporaryHome>();
        m_server = std::make_unique<PageServer>();
        QVERIFY(m_server->isListening());
        m_server->setPage(u"/hidden.html"_s, hiddenFieldsPage);
        m_server->setPage(u"/editable.html"_s, editablePage);
        m_server->setPage(u"/listening.html"_s, listeningPage);
        m_server->setPage(u"/nofields.html"_s, noFieldsPage);
        m_server->setPage(u"/upload.html"_s, uploadPage);
        // The slow page serves the listening page late, so a view of it is still loading when the
        // test hands over text.
        m_server->setPage(u"/slow.html"_s, listeningPage, 1500);
        // The profile is parented to the test object but deleted explicitly in cleanupTestCase,
        // after the views that use it.
        m_profile = WebModePanel::makeProfile(this);
        m_window = std::make_unique<QWidget>();
        m_window->resize(800, 600);
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    }

    void cleanupTestCase()
    {
        m_sharedView.reset();
        m_window.reset();
        delete m_profile;
        m_server.reset();
        m_home.reset();
    }

    void theFirstVisibleFieldGetsSeparatorAndTextWithTheCaretAtTheStart()
    {
        auto view = loadedView(u"/hidden.html"_s);
        const auto [ok, message] = inject(*view, u"Captured words"_s);
        QVERIFY2(ok, qPrintable(message));
        QWebEnginePage* page = view->page();
        // Page ids are reachable as globals in the browser, which is why the later scripts can
        // name "target" directly.
        QCOMPARE(evaluate(page, u"document.getElementById('target').value"_s).toString(),
                 u"\n\n-----\n\nCaptured words"_s);
        // A selection of 0,0 puts the caret before the separator, so the user's typing lands ahead
        // of the captured text.
        QCOMPARE(evaluate(page, u"[target.selectionStart, target.selectionEnd].join()"_s).toString(), u"0,0"_s);
        QCOMPARE(evaluate(page, u"document.activeElement.id"_s).toString(), u"target"_s);
        // Display none, visibility hidden and zero size are skipped; later fields are not touched.
        QCOMPARE(evaluate(page, u"[none.value, hidden.value, zero.value, after.value].join('|')"_s).toString(),
                 u"|||"_s);
    }

    void aContentEditableFieldTakesTheTextAsTextNotMarkup()
    {
        auto view = loadedView(u"/editable.html"_s);
        // Markup that would run a handler if it were parsed as HTML, so inserting it as text is
        // told apart from inserting it as markup.
        const QString markup = u"<img src=x onerror=window.p=1>"_s;
        const auto [ok, message] = inject(*view, markup);
        QVERIFY2(ok, qPrintable(message));
        QWebEnginePage* page = view->page();
        // injectionSeparator is the same blank-line, dashes, blank-line prefix spelled out in the
        // other tests.
        QCOMPARE(evaluate(page, u"target.innerText"_s).toString(), QString(injectionSeparator + markup));
        QCOMPARE(evaluate(page, u"target.querySelectorAll('img').length"_s).toInt(), 0);
        // Give a would-be image time to fail loading and run its handler.
        QTest::qWait(300);
        QCOMPARE(evaluate(page, u"typeof window.p"_s).toString(), u"undefined"_s);
        // The caret is at the start of the field, placed with a range.
        QCOMPARE(evaluate(page, u"document.activeElement.id"_s).toString(), u"target"_s);
        // The caret must be a collapsed selection inside the target at offset 0, i.e. at the very
        // start.
        QCOMPARE(evaluate(page, u"(() => { const s = getSelection(); return s.isCollapsed && "
                                u"target.contains(s.anchorNode) && s.anchorOffset === 0; })()"_s)
                     .toBool(),
                 true);
    }

    void textsArriveUnchanged_data()
    {
        // Rows mix template-literal syntax, escapes, line separators, a script end tag, non-Latin
        // text and control characters, each of which can break a string built into a script.
        QTest::addColumn<QString>("text");
        QTest::newRow("backtick") << u"say `hi` to `${name}`"_s;
        QTest::newRow("escaped dollar brace") << u"\\${x}"_s;
        QTest::newRow("template expression") << u"${1+1}"_s;
        QTest::newRow("quotes and backslashes") << u"\"a\" 'b' \\n \\u2028 \\"_s;
        QTest::newRow("CRLF") << u"first line\r\nsecond line\r\n"_s;
        QTest::newRow("line and paragraph separators") << u"a\u2028b\u2029c"_s;
        QTest::newRow("script end tag") << u"</script><script>window.q=1</script>"_s;
        QTest::newRow("non-Latin and emoji") << u"Grüße, 你好, שלום 👋🏽"_s;
        QTest::newRow("tabs and controls") << u"\ta\u0001b\u007fc"_s;
    }

    void textsArriveUnchanged()
    {
        QFETCH(QString, text);
        // One page for all the rows: each injection replaces the field's content anyway.
        if (!m_sharedView)
            m_sharedView = loadedView(u"/listening.html"_s);
        WebView* view = m_sharedView.get();
        QWebEnginePage* page = view->page();
        // The literal carries every code unit.
        QCOMPARE(evaluate(page, javascriptStringLiteral(text)).toString(), text);
        const auto [ok, message] = inject(*view, text);
        QVERIFY2(ok, qPrintable(message));
        // A textarea's value reports line breaks as LF, so the expected text is normalized the
        // same way; a non-undefined window.q would mean the script end tag ran.
        QCOMPARE(evaluate(page, u"target.value"_s).toString(), normalizedLineBreaks(injectionSeparator + text));
        QCOMPARE(evaluate(page, u"typeof window.q"_s).toString(), u"undefined"_s);
    }

    void aPageListeningForInputSeesTheText()
    {
        auto view = loadedView(u"/listening.html"_s);
        const auto [ok, message] = inject(*view, u"for the framework"_s);
        QVERIFY2(ok, qPrintable(message));
        // Exactly one input event, carrying the whole separator and text, so the page sees a
        // single edit.
        QCOMPARE(evaluate(view->page(), u"JSON.stringify(window.seen)"_s).toString(),
                 uR"(["\n\n-----\n\nfor the framework"])"_s);
    }

    void withoutTextTheFieldIsOnlyFocused()
    {
        auto view = loadedView(u"/listening.html"_s);
        QWebEnginePage* page = view->page();
        evaluate(page, u"target.value = 'typed by the user'"_s);
        // With nullopt the script focuses the field only: the user's text stays, no input event
        // fires and the report is still a success.
        const auto [ok, message] = inject(*view, std::nullopt);
        QVERIFY2(ok, qPrintable(message));
        QCOMPARE(evaluate(page, u"target.value"_s).toString(), u"typed by the user"_s);
        QCOMPARE(evaluate(page, u"document.activeElement.id"_s).toString(), u"target"_s);
        QCOMPARE(evaluate(page, u"window.seen.length"_s).toInt(), 0);

        auto bare = loadedView(u"/nofields.html"_s);
        const auto [bareOk, bareMessage] = inject(*bare, u"nowhere to go"_s);
        // A page without any text field reports failure with this exact message and keeps its
        // content.
        QVERIFY(!bareOk);
        QCOMPARE(bareMessage, u"no text field found on the page"_s);
        QCOMPARE(evaluate(bare->page(), u"document.body.innerText.trim()"_s).toString(), u"Nothing to type in"_s);
    }

    void aTextHandedOverWhileLoadingArrivesWhenThePageHasLoaded()
    {
        // Constructed on the stack as a child of the shared window and destroyed at the end of the
        // test, before the window.
        WebView view(m_server->url(u"/slow.html"_s), m_profile, m_window.get());
        view.setGeometry(0, 0, 800, 600);
        view.show();
        QSignalSpy reports(&view, &WebView::injected);
        // Both calls are made before the page loads; the later focus-only request must not replace
        // the waiting text.
        view.inject(u"early"_s);
        // A focus request after it must not swallow the waiting text.
        view.inject(std::nullopt);
        QVERIFY(!view.isLoaded());
        QVERIFY(reports.wait(30000));
        // The two requests yield a single report, made once the page has loaded.
        QCOMPARE(reports.size(), 1);
        QVERIFY(reports.first().at(0).toBool());
        QCOMPARE(evaluate(view.page(), u"target.value"_s).toString(), u"\n\n-----\n\nearly"_s);
    }

    void theFileDialogGivesOneFileOrNone_data()
    {
        QTest::addColumn<bool>("confirm");
        QTest::newRow("cancel") << false;
        QTest::newRow("confirm") << true;
    }

    void theFileDialogGivesOneFileOrNone()
    {
        QFETCH(bool, confirm);
        QTemporaryDir folder;
        const QString file = folder.filePath(u"notes.txt"_s);
        {
            QFile out(file);
            QVERIFY(out.open(QIODevice::WriteOnly));
            out.write("some notes");
        }
        auto view = loadedView(u"/upload.html"_s);
        auto* page = qobject_cast<WebViewCoordinator*>(view->page());
        QVERIFY(page);
        bool opened = false;
        // Each opened dialog must allow choosing one existing file, even though the input has the
        // multiple attribute.
        connect(page, &WebViewCoordinator::fileDialogOpened, this, [&](QFileDialog* dialog) {
            opened = true;
            QCOMPARE(dialog->fileMode(), QFileDialog::ExistingFile);
            // The dialog is guarded because it may be gone when the timer fires; the timer is
            // parented to it as well.
            const QPointer<QFileDialog> guarded(dialog);
            QTimer::singleShot(200, dialog, [guarded, confirm, file] {
                if (!guarded)
                    return;
                if (confirm) {
                    // As a user would: go to the folder, type the name, confirm.
                    guarded->setDirectory(QFileInfo(file).absolutePath());
                    // "fileNameEdit" is the file-name line edit of Qt's own dialog; if it is not
                    // found the name is not typed.
                    if (auto* name = guarded->findChild<QLineEdit*>(u"fileNameEdit"_s))
                        name->setText(QFileInfo(file).fileName());
                    static_cast<QDialog*>(guarded.data())->accept();
                    // Never leave the page waiting when the dialog refused the answer.
                    if (guarded && guarded->isVisible())
                        guarded->reject();
                } else {
                    guarded->reject();
                }
            });
        });

        // A file chooser opens only on a real click.
        QWidget* surface = view->focusProxy();
        QVERIFY(surface);
        // A short pause before the click, then a real mouse click at the input, because a file
        // chooser opens only on a real click.
        QTest::qWait(200);
        QTest::mouseClick(surface, Qt::LeftButton, {}, QPoint(120, 40));
        QTRY_VERIFY_WITH_TIMEOUT(opened, 10000);
        if (confirm) {
            QTRY_COMPARE_WITH_TIMEOUT(evaluate(view->page(), u"upload.files.length"_s).toInt(), 1, 10000);
            QCOMPARE(evaluate(view->page(), u"upload.files[0].name"_s).toString(), u"notes.txt"_s);
        } else {
            // After cancelling, waits half a second before checking that no file was attached.
            QTest::qWait(500);
            QCOMPARE(evaluate(view->page(), u"upload.files.length"_s).toInt(), 0);
        }
    }
};

WEBMODE_TEST_MAIN(WebViewTest)
#include "tst_webview.moc"
