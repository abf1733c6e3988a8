/*
 * Shows web mode's toolbar (title, refresh, always-on-top pin and one segment per shown site) over
 * a stack holding one WebView per site identity. The selection is the model's selected-site
 * preference. Each render() reads the model and that preference and brings the title, stack and
 * picker into line with them. Model and site signals only schedule a render, which runs once on
 * the next turn of the event loop. A page is made the first time its site is selected and kept
 * while the site stays shown with an address, and each captured text reaches each page once, by
 * its serial.
 */
#include "webmode/webmodeview.h"

#include "themes/choicebutton.h"
#include "webmode/siteselection.h"
#include "webmode/webmodemodel.h"
#include "webmode/webmodesymbols.h"
#include "webmode/webview.h"

#include <QButtonGroup>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QShortcut>
#include <QStackedWidget>
#include <QStyleOptionToolButton>
#include <QStylePainter>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWebEngineProfile>
#include <QWindow>

namespace {
// Ctrl+1 to Ctrl+9 select the first nine shown sites.
constexpr int digitShortcuts = 9;
constexpr int symbolSize = 12;

// A segment of the site picker. The chosen one is filled with the highlight and labelled in its
// text colour, as a chosen segment is on the desktop: the style's pressed look of a checked
// button differs from the others by a few grey levels only, which on the dark window nobody sees.
class SiteSegment final : public QToolButton
{
public:
    using QToolButton::QToolButton;

protected:
    void paintEvent(QPaintEvent* event) override
    {
        // An unchosen segment keeps the style's own look.
        if (!isChecked()) {
            QToolButton::paintEvent(event);
            return;
        }
        QStylePainter painter(this);
        QStyleOptionToolButton option;
        initStyleOption(&option);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath outline;
        // The half-pixel inset keeps the antialiased edge inside the button.
        outline.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 3, 3);
        painter.fillPath(outline, palette().color(QPalette::Highlight));
        // Sunken and on are cleared so the style draws only the label, not its checked look, over
        // the highlight.
        option.state &= ~(QStyle::State_Sunken | QStyle::State_On);
        option.palette.setColor(QPalette::ButtonText, palette().color(QPalette::HighlightedText));
        painter.drawControl(QStyle::CE_ToolButtonLabel, option);
    }
};
} // namespace

WebModeView::WebModeView(WebModeModel& model, WebModeCoordinator& coordinator, QWebEngineProfile* profile,
                         QWidget* parent)
    : QWidget(parent), m_model(model), m_coordinator(coordinator), m_profile(profile)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* toolbar = new QHBoxLayout;
    toolbar->setContentsMargins(8, 4, 8, 4);
    m_title = new QLabel(this);
    // A site's title is the user's text, never markup.
    m_title->setTextFormat(Qt::PlainText);
    QFont titleFont = m_title->font();
    titleFont.setBold(true);
    // A 10-point font becomes 12.5 points.
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.25);
    m_title->setFont(titleFont);
    m_refreshButton = new QToolButton(this);
    m_refreshButton->setAutoRaise(true);
    m_refreshButton->setToolTip(QStringLiteral("Refresh. Ctrl + R"));
    m_refreshButton->setAccessibleName(QStringLiteral("Refresh"));
    m_refreshButton->setAccessibleDescription(QStringLiteral("Ctrl + R"));
    m_pinButton = new QToolButton(this);
    m_pinButton->setAutoRaise(true);
    m_pinButton->setToolTip(QStringLiteral("Always on top. Ctrl + P"));
    m_pinButton->setAccessibleName(QStringLiteral("Always on top"));
    m_pinButton->setAccessibleDescription(QStringLiteral("Ctrl + P"));
    m_pickerLayout = new QHBoxLayout;
    m_pickerLayout->setSpacing(0);
    m_picker = new QButtonGroup(this);
    m_picker->setExclusive(true);
    toolbar->addWidget(m_title);
    toolbar->addWidget(m_refreshButton);
    toolbar->addWidget(m_pinButton);
    toolbar->addStretch(1);
    toolbar->addLayout(m_pickerLayout);
    layout->addLayout(toolbar);

    m_stack = new QStackedWidget(this);
    // The backdrop is what the stack shows while no site with an address is selected.
    m_backdrop = new QWidget(m_stack);
    m_stack->addWidget(m_backdrop);
    layout->addWidget(m_stack, 1);

    connect(m_refreshButton, &QToolButton::clicked, this, &WebModeView::refreshSelectedSite);
    connect(m_pinButton, &QToolButton::clicked, this, &WebModeView::toggleAlwaysOnTop);
    connect(new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_R), this), &QShortcut::activated, this,
            &WebModeView::refreshSelectedSite);
    connect(new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_P), this), &QShortcut::activated, this,
            &WebModeView::toggleAlwaysOnTop);
    for (int i = 0; i < digitShortcuts; ++i) {
        auto* shortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key(Qt::Key_1 + i)), this);
        connect(shortcut, &QShortcut::activated, this, [this, i] {
            const QList<WebModeSite*> shown = sites();
            // A digit past the shown sites does nothing: Ctrl+5 with three sites is ignored.
            if (i < shown.size())
                selectSite(shown.at(i));
        });
    }

    // Store notifications can come in the middle of an edit; one render after it is enough.
    m_renderTimer.setSingleShot(true);
    // Interval 0 fires once control returns to the event loop, and restarts before then still give
    // one render.
    m_renderTimer.setInterval(0);
    connect(&m_renderTimer, &QTimer::timeout, this, &WebModeView::render);
    connect(&m_model, &WebModeModel::webModeSitesChanged, this, &WebModeView::scheduleRender);
    connect(&m_model, &WebModeModel::preferenceChanged, this, [this](const QString& key) {
        if (key == selectedSiteKey())
            scheduleRender();
    });
    // Each new capture is offered to every page that exists, and pages made later get it in
    // makeWebView.
    connect(&m_coordinator, &WebModeCoordinator::textCaptured, this, &WebModeView::deliverCapture);

    updateSymbols();
    // One render runs at once, so the toolbar and stack are filled before the first show.
    render();
}

// Pages go before their profile, which the owner deletes after the view.
WebModeView::~WebModeView()
{
    // QPointer is null for a page already deleted, and deleting null does nothing.
    for (const QPointer<WebView>& view : std::as_const(m_views))
        delete view.data();
}

QList<WebModeSite*> WebModeView::sites() const
{
    return SiteSelection::shownSites(m_model.webModeSites());
}

WebModeSite* WebModeView::selectedSite() const
{
    return SiteSelection::selectedSite(sites(), selectedSiteIdentifier());
}

std::optional<QString> WebModeView::selectedSiteIdentifier() const
{
    return m_model.preference(selectedSiteKey());
}

void WebModeView::storeSelection(const std::optional<QString>& identifier)
{
    m_model.setPreference(selectedSiteKey(), identifier);
}

void WebModeView::ensureSelection()
{
    // Only a value from repair is stored; none leaves the selection alone.
    if (const auto repaired = SiteSelection::repair(sites(), selectedSiteIdentifier()))
        storeSelection(*repaired);
}

void WebModeView::selectSite(const WebModeSite* site)
{
    if (!site)
        return;
    // The choice is stored through the model, whose preferenceChanged also schedules a render; the
    // direct render shows the choice at once.
    storeSelection(uuidText(site->identifier()));
    render();
}

void WebModeView::selectIdentity(const QString& identity)
{
    for (const WebModeSite* site : sites()) {
        if (SiteSelection::identity(*site) == identity) {
            selectSite(site);
            return;
        }
    }
}

void WebModeView::refreshSelectedSite()
{
    const WebModeSite* site = selectedSite();
    // A site without an identifier or address has no page to reload.
    if (!site || !site->identifier() || !site->url())
        return;
    const QString identity = SiteSelection::identity(*site);
    // Discarding first takes the old page out of the stack; otherwise makeWebView's insert would
    // only replace the hash entry.
    discardWebView(identity);
    makeWebView(identity, *site->url());
    render();
}

void WebModeView::toggleAlwaysOnTop()
{
    m_alwaysStayingOnTop = !m_alwaysStayingOnTop;
    applyAlwaysOnTop();
    updateSymbols();
    Q_EMIT alwaysStayingOnTopChanged();
}

void WebModeView::applyAlwaysOnTop()
{
    QWidget* panel = window();
    Qt::WindowFlags flags = panel->windowFlags();
    flags.setFlag(Qt::WindowStaysOnTopHint, m_alwaysStayingOnTop);
    if (flags != panel->windowFlags()) {
        // setWindowFlags() would hide the window and make a new native one; changing the hint on
        // the existing window keeps it on screen where it is.
        panel->overrideWindowFlags(flags);
        if (QWindow* handle = panel->windowHandle())
            handle->setFlags(flags);
    }
    // The panel is raised and activated even when the hint did not change.
    panel->raise();
    panel->activateWindow();
}

WebView* WebModeView::siteWebView(const WebModeSite* site) const
{
    if (!site)
        return nullptr;
    // An identity with no page gives a null pointer.
    return m_views.value(SiteSelection::identity(*site)).data();
}

QString WebModeView::titleText() const
{
    return m_title->text();
}

QString WebModeView::pinSymbolName() const
{
    return m_alwaysStayingOnTop ? QStringLiteral("circle.fill") : QStringLiteral("circle");
}

void WebModeView::updateSymbols()
{
    // Icons are drawn in the button text colour and redrawn on a palette change, so they follow a
    // theme switch.
    const QColor color = palette().color(QPalette::ButtonText);
    m_refreshButton->setIcon(webModeSymbol(QStringLiteral("arrow.clockwise"), color, symbolSize));
    m_pinButton->setIcon(webModeSymbol(pinSymbolName(), color, symbolSize));
    m_refreshButton->setIconSize(QSize(symbolSize, symbolSize));
    m_pinButton->setIconSize(QSize(symbolSize, symbolSize));
}

void WebModeView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The selection is repaired, and the view drawn, each time the view is shown.
    ensureSelection();
    render();
}

void WebModeView::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        updateSymbols();
}

void WebModeView::scheduleRender()
{
    m_renderTimer.start();
}

void WebModeView::render()
{
    // A render asked for while one runs is not nested: it sets m_renderAgain, and the running one
    // makes another full pass, until a pass asks for none.
    if (m_rendering) {
        m_renderAgain = true;
        return;
    }
    m_rendering = true;
    do {
        m_renderAgain = false;
        renderOnce();
    } while (m_renderAgain);
    m_rendering = false;
}

void WebModeView::renderOnce()
{
    // Follow edits of the sites themselves (show, title), which do not change the list.
    const QList<WebModeSite*> all = m_model.webModeSites();
    // Every pass drops the old connections before making new ones, so a site kept in the list is
    // never connected twice, and a deleted site is skipped by its QPointer.
    for (const QPointer<WebModeSite>& site : std::as_const(m_watchedSites)) {
        if (site)
            disconnect(site.data(), &WebModeSite::changed, this, &WebModeView::scheduleRender);
    }
    m_watchedSites.clear();
    for (WebModeSite* site : all) {
        connect(site, &WebModeSite::changed, this, &WebModeView::scheduleRender);
        m_watchedSites.append(site);
    }

    const QList<WebModeSite*> shown = SiteSelection::shownSites(all);
    // The stored selection is repaired against the shown sites before it is read.
    if (const auto repaired = SiteSelection::repair(shown, selectedSiteIdentifier()))
        storeSelection(*repaired);
    const std::optional<QString> stored = selectedSiteIdentifier();
    const WebModeSite* selected = SiteSelection::selectedSite(shown, stored);
    const QString selectedIdentity = selected ? SiteSelection::identity(*selected) : QString();

    // A site that left the list (hidden, deleted, its address removed) loses its page.
    QHash<QString, const WebModeSite*> byIdentity;
    for (const WebModeSite* site : shown) {
        // Sites without an address get no page, and of two shown sites with one identity the first
        // wins.
        if (site->url() && !byIdentity.contains(SiteSelection::identity(*site)))
            byIdentity.insert(SiteSelection::identity(*site), site);
    }
    const QStringList viewIdentities = m_views.keys();
    for (const QString& identity : viewIdentities) {
        // Pages of identities no longer shown, and entries whose page was already deleted, are
        // dropped.
        if (!byIdentity.contains(identity) || !m_views.value(identity))
            discardWebView(identity);
    }

    QWidget* current = m_backdrop;
    for (auto it = byIdentity.cbegin(); it != byIdentity.cend(); ++it) {
        const bool isSelected = selected && it.key() == selectedIdentity;
        // m_states marks identities that have been selected: an unvisited site loads nothing, and
        // a visited one keeps its page while another is chosen.
        if (!isSelected && !m_states.value(it.key()))
            continue;
        WebView* view = m_views.value(it.key()).data();
        // A visited site whose page was discarded, as on refresh, gets a new one here.
        if (!view)
            view = makeWebView(it.key(), *it.value()->url());
        if (isSelected) {
            m_states.insert(it.key(), true);
            current = view;
        }
    }
    if (m_stack->currentWidget() != current) {
        m_stack->setCurrentWidget(current);
        // The chosen page takes the focus so keys go to it at once.
        if (current != m_backdrop)
            current->setFocus();
    }

    m_title->setText(selected ? selected->title().value_or(QString()) : QString());
    rebuildPicker(shown);
    // indexOf gives -1 when nothing is selected, and no button has that id. An exclusive group
    // will not uncheck its last checked button, so exclusivity is lifted for that one step.
    if (QAbstractButton* button = m_picker->button(static_cast<int>(shown.indexOf(selected))))
        button->setChecked(true);
    else if (QAbstractButton* checked = m_picker->checkedButton()) {
        m_picker->setExclusive(false);
        checked->setChecked(false);
        m_picker->setExclusive(true);
    }

    // selectedSiteChanged fires on a change of the stored identifier, not on every render.
    if (stored != m_lastSelection) {
        m_lastSelection = stored;
        Q_EMIT selectedSiteChanged();
    }
}

void WebModeView::rebuildPicker(const QList<WebModeSite*>& shown)
{
    QList<QPair<QString, QString>> entries;
    for (const WebModeSite* site : shown)
        entries.append({SiteSelection::identity(*site), site->title().value_or(QString())});
    // Buttons are rebuilt only when the identities or titles change, so ordinary renders keep
    // them.
    if (entries == m_pickerEntries)
        return;
    m_pickerEntries = entries;
    const QList<QAbstractButton*> old = m_picker->buttons();
    for (QAbstractButton* button : old) {
        m_picker->removeButton(button);
        delete button;
    }
    for (int i = 0; i < entries.size(); ++i) {
        auto* button = new SiteSegment(this);
        button->setCheckable(true);
        // One site of several is shown: radio buttons, not check boxes, to a screen reader.
        exposeAsRadioButton(button);
        // An ampersand in a title is text, not the mark of an Alt shortcut.
        button->setText(QString(entries.at(i).second).replace(QLatin1Char('&'), QStringLiteral("&&")));
        button->setProperty("siteIdentity", entries.at(i).first);
        // Button ids are indexes into the shown list, the same index render uses to check the
        // selected one.
        m_picker->addButton(button, i);
        m_pickerLayout->addWidget(button);
        const QString identity = entries.at(i).first;
        connect(button, &QToolButton::clicked, this, [this, identity] { selectIdentity(identity); });
    }
}

WebView* WebModeView::makeWebView(const QString& identity, const QUrl& url)
{
    auto* view = new WebView(url, m_profile.data(), m_stack);
    m_stack->addWidget(view);
    m_views.insert(identity, view);
    // Serial 0 means nothing has been captured. A page made after a capture that this identity has
    // not had gets that capture; any other page is injected with none.
    if (m_coordinator.captureSerial() > 0 && m_delivered.value(identity) != m_coordinator.captureSerial())
        deliverTo(identity, view);
    else
        view->inject(std::nullopt);
    return view;
}

void WebModeView::discardWebView(const QString& identity)
{
    const QPointer<WebView> view = m_views.take(identity);
    if (!view)
        return;
    // A capture that never reached the page (it was still loading) is owed to the next one.
    if (!view->isLoaded())
        m_delivered.remove(identity);
    m_stack->removeWidget(view);
    // The page leaves the stack at once and is deleted once control returns to the event loop.
    view->deleteLater();
}

void WebModeView::deliverCapture()
{
    // Pages that have already had this serial are skipped in deliverTo.
    for (auto it = m_views.cbegin(); it != m_views.cend(); ++it) {
        if (it.value())
            deliverTo(it.key(), it.value());
    }
}

void WebModeView::deliverTo(const QString& identity, WebView* view)
{
    const quint64 serial = m_coordinator.captureSerial();
    // Each page gets each capture once: with serial 3 already delivered to an identity, a second
    // call for it returns here.
    if (serial == 0 || m_delivered.value(identity) == serial)
        return;
    m_delivered.insert(identity, serial);
    view->inject(m_coordinator.selectedText());
}
