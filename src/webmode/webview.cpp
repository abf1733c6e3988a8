/*
 * Gives each site its own page and view. The page answers upload requests with a modal one-file
 * dialog. The view loads its address once, when it is made, and tracks whether loading has
 * finished. Text handed to inject runs at once on a loaded page; otherwise it is held until
 * loadFinished runs it. Each script's answer becomes one injected signal, unless the view has gone
 * or is closing.
 */
#include "webmode/webview.h"

#include "webmode/injectionscript.h"
#include "webmode/webmodelog.h"

#include <QFileDialog>
#include <QWebEngineProfile>
#include <QWebEngineScript>

#include <utility>

WebViewCoordinator::WebViewCoordinator(QWebEngineProfile* profile, QObject* parent) : QWebEnginePage(profile, parent)
{}

QStringList WebViewCoordinator::chooseFiles(FileSelectionMode, const QStringList&, const QStringList&)
{
    // The page waits for the answer, so the dialog has to be modal here; it is one file whatever
    // the page asked for.
    QFileDialog dialog(QWebEngineView::forPage(this));
    dialog.setFileMode(QFileDialog::ExistingFile);
    Q_EMIT fileDialogOpened(&dialog);
    if (dialog.exec() != QDialog::Accepted)
        return {};
    const QStringList files = dialog.selectedFiles();
    if (files.isEmpty())
        return {};
    return {files.first()};
}

WebView::WebView(const QUrl& url, QWebEngineProfile* profile, QWidget* parent) : QWebEngineView(parent), m_url(url)
{
    // The page is a child of the view, so it is deleted with it; the load handlers are connected
    // before load() so the first loadStarted and loadFinished are seen.
    setPage(new WebViewCoordinator(profile, this));
    connect(page(), &QWebEnginePage::loadStarted, this, [this] { setLoaded(false); });
    connect(page(), &QWebEnginePage::loadFinished, this, [this] {
        setLoaded(true);
        if (m_hasPending) {
            m_hasPending = false;
            run(std::exchange(m_pending, std::nullopt));
        }
    });
    load(m_url);
}

// Scripts still running are answered, without a value, while the page goes away; that is not a
// failure worth reporting.
WebView::~WebView()
{
    m_closing = true;
}

void WebView::setLoaded(bool loaded)
{
    if (m_loaded == loaded)
        return;
    m_loaded = loaded;
    Q_EMIT loadedChanged();
}

void WebView::inject(const std::optional<QString>& text)
{
    if (m_loaded) {
        run(text);
        return;
    }
    // A held text is kept over a later focus request, and a focus request is stored only when
    // nothing was waiting: inject("a") and then inject(nullopt), both before loading ends, run "a"
    // once.
    if (text || !m_hasPending)
        m_pending = text;
    m_hasPending = true;
}

void WebView::run(const std::optional<QString>& text)
{
    const QPointer<WebView> self(this);
    page()->runJavaScript(injectionScript(text), QWebEngineScript::ApplicationWorld, [self](const QVariant& result) {
        // self is a QPointer, so an answer that arrives after the view was deleted is dropped
        // instead of used.
        if (!self || self->m_closing)
            return;
        const QString answer = result.toString();
        const bool ok = answer == QLatin1String("ok");
        QString message;
        if (!ok) {
            // An answer "error: why" gives "why", since the prefix is 7 characters; any other
            // answer that is not "ok", an empty one included, gets the generic reason.
            message =
                answer.startsWith(QLatin1String("error: ")) ? answer.mid(7) : QStringLiteral("the script did not run");
        }
        if (ok) {
            qCDebug(lcWebmode) << "JavaScript injected successfully";
        } else {
            qCWarning(lcWebmode) << "A site's text field could not be filled";
            qCDebug(lcWebmode).noquote() << QStringLiteral("Error injecting JavaScript: ") + message;
        }
        Q_EMIT self->injected(ok, message);
    });
}
