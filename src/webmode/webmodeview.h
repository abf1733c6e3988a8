#pragma once

#include "webmode/webmodecoordinator.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <optional>

class QButtonGroup;
class QHBoxLayout;
class QLabel;
class QStackedWidget;
class QToolButton;
class QWebEngineProfile;
class WebModeModel;
class WebModeSite;
class WebView;

// The web-mode panel's content: the shown sites, one on display and the ones visited before kept
// loaded behind it, a toolbar with the site's title, refresh, always on top and the site picker,
// and Ctrl+1 to Ctrl+9 for the first nine sites.
class WebModeView : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(std::optional<QString> selectedSiteIdentifier READ selectedSiteIdentifier NOTIFY selectedSiteChanged)
    Q_PROPERTY(bool alwaysStayingOnTop READ alwaysStayingOnTop NOTIFY alwaysStayingOnTopChanged)
public:
    using Coordinator = WebModeCoordinator;

    // The per-view preference that keeps the selected site's identifier (upper-case UUID text).
    static QString selectedSiteKey() { return QStringLiteral("selectedSiteIdentifier"); }

    // The profile must outlive the view: it keeps the sites' logins.
    WebModeView(WebModeModel& model, WebModeCoordinator& coordinator, QWebEngineProfile* profile,
                QWidget* parent = nullptr);
    ~WebModeView() override;

    // The shown sites in display order (by title).
    [[nodiscard]] QList<WebModeSite*> sites() const;
    [[nodiscard]] WebModeSite* selectedSite() const;
    [[nodiscard]] std::optional<QString> selectedSiteIdentifier() const;
    [[nodiscard]] bool alwaysStayingOnTop() const { return m_alwaysStayingOnTop; }

    // Makes a stored selection that names no shown site name the first one (or removes it).
    void ensureSelection();
    void selectSite(const WebModeSite* site);
    // Replaces the selected site's web view by a new one that loads the site's address afresh.
    void refreshSelectedSite();
    void toggleAlwaysOnTop();

    // The site's live web view, or none when its page has not been opened.
    [[nodiscard]] WebView* siteWebView(const WebModeSite* site) const;
    // What the toolbar shows: the selected site's title and the pin's symbol name.
    [[nodiscard]] QString titleText() const;
    [[nodiscard]] QString pinSymbolName() const;

Q_SIGNALS:
    void selectedSiteChanged();
    void alwaysStayingOnTopChanged();

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void scheduleRender();
    void render();
    void renderOnce();
    void rebuildPicker(const QList<WebModeSite*>& shown);
    void applyAlwaysOnTop();
    void updateSymbols();
    WebView* makeWebView(const QString& identity, const QUrl& url);
    void discardWebView(const QString& identity);
    void deliverCapture();
    void deliverTo(const QString& identity, WebView* view);
    void selectIdentity(const QString& identity);
    void storeSelection(const std::optional<QString>& identifier);

    WebModeModel& m_model;
    WebModeCoordinator& m_coordinator;
    QPointer<QWebEngineProfile> m_profile;

    bool m_alwaysStayingOnTop = false;
    // Sites whose page has been on screen: they stay loaded while they are shown.
    QHash<QString, bool> m_states;
    QHash<QString, QPointer<WebView>> m_views;
    // The last capture each site has been given, so each capture reaches a site once.
    QHash<QString, quint64> m_delivered;
    std::optional<QString> m_lastSelection;
    QList<QPair<QString, QString>> m_pickerEntries;
    QList<QPointer<WebModeSite>> m_watchedSites;

    QLabel* m_title = nullptr;
    QToolButton* m_refreshButton = nullptr;
    QToolButton* m_pinButton = nullptr;
    QHBoxLayout* m_pickerLayout = nullptr;
    QButtonGroup* m_picker = nullptr;
    QStackedWidget* m_stack = nullptr;
    QWidget* m_backdrop = nullptr;
    QTimer m_renderTimer;
    bool m_rendering = false;
    bool m_renderAgain = false;
};
