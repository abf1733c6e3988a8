#pragma once

#include <QPointer>
#include <QString>
#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <optional>

class QFileDialog;
class QWebEngineProfile;

// The page of one site. It answers the page's requests to choose a file for upload with a file
// dialog: one file, and none when the user cancels.
class WebViewCoordinator : public QWebEnginePage
{
    Q_OBJECT
public:
    WebViewCoordinator(QWebEngineProfile* profile, QObject* parent);

Q_SIGNALS:
    // The file dialog is open (lets a caller find it while the page waits for the answer).
    void fileDialogOpened(QFileDialog* dialog);

protected:
    QStringList chooseFiles(FileSelectionMode mode, const QStringList& oldFiles,
                            const QStringList& acceptedMimeTypes) override;
};

// One site's web view. The page is loaded once, when the view is made; a reload means a new view.
// Scripts handed over while the page is still loading wait for it to finish, so a capture is never
// lost on a page that is not ready yet and never given twice to one that is.
class WebView : public QWebEngineView
{
    Q_OBJECT
    Q_PROPERTY(QUrl siteUrl READ siteUrl CONSTANT)
    Q_PROPERTY(bool loaded READ isLoaded NOTIFY loadedChanged)
public:
    WebView(const QUrl& url, QWebEngineProfile* profile, QWidget* parent = nullptr);
    ~WebView() override;

    [[nodiscard]] QUrl siteUrl() const { return m_url; }
    // The page has finished loading and has not started loading another since.
    [[nodiscard]] bool isLoaded() const { return m_loaded; }

    // Puts the text (separator first) into the page's first visible text field, or with no text
    // only focuses that field; now when the page is ready, else as soon as it has loaded. A text
    // waiting for the page is not replaced by a later focus request.
    void inject(const std::optional<QString>& text);

Q_SIGNALS:
    void loadedChanged();
    // One script ran; `ok` false with the reason when it failed.
    void injected(bool ok, const QString& message);

private:
    void setLoaded(bool loaded);
    void run(const std::optional<QString>& text);

    QUrl m_url;
    bool m_loaded = false;
    bool m_closing = false;
    bool m_hasPending = false;
    std::optional<QString> m_pending;
};
