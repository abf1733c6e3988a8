/*
 * Builds web mode's window around one WebModeView and a disk-backed profile, then sizes and
 * centres it. The window's size is kept as "WIDTHxHEIGHT" text in the model's frame preference.
 * Resizes restart a short single-shot timer, while hiding or destruction writes at once, so a drag
 * writes one value.
 */
#include "webmode/webmodepanel.h"

#include "store/datacontroller.h"
#include "themes/focusablewindow.h"
#include "webmode/webmodemodel.h"
#include "webmode/webmodeview.h"

#include <QDir>
#include <QGuiApplication>
#include <QScreen>
#include <QStandardPaths>
#include <QVBoxLayout>
#include <QWebEngineProfile>

namespace {
constexpr QSize fallbackSize(900, 720);
constexpr double screenShare = 0.9;
constexpr int saveDelayMs = 500;
} // namespace

WebModePanel::WebModePanel(WebModeModel& model, WebModeCoordinator& coordinator, QWidget* parent)
    : QWidget(parent, Qt::Window), m_model(model)
{
    setWindowTitle(QStringLiteral("Web Mode"));
    m_profile = makeProfile(this);
    m_view = new WebModeView(model, coordinator, m_profile, this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_view);

    const QScreen* screen = QGuiApplication::primaryScreen();
    // With no stored size, the window takes 90% of the primary screen's free area: 1920x1040 gives
    // 1728x936.
    QSize size = screen ? (QSizeF(screen->availableSize()) * screenShare).toSize() : fallbackSize;
    if (const std::optional<QString> stored = m_model.preference(frameKey())) {
        const QStringList parts = stored->split(QLatin1Char('x'));
        bool okWidth = false;
        bool okHeight = false;
        const QSize kept(parts.value(0).toInt(&okWidth), parts.value(1).toInt(&okHeight));
        // Only exactly two positive integers count: "800x600" is kept, while "800" or "0x600"
        // falls back.
        if (parts.size() == 2 && okWidth && okHeight && kept.width() > 0 && kept.height() > 0)
            size = kept;
    }
    resize(size);
    if (screen)
        move(screen->availableGeometry().center() - rect().center());

    m_saveTimer.setSingleShot(true);
    m_saveTimer.setInterval(saveDelayMs);
    connect(&m_saveTimer, &QTimer::timeout, this, &WebModePanel::saveSize);
}

// The pages must go before the profile they use.
WebModePanel::~WebModePanel()
{
    // A resize still waiting on the timer is written before the panel goes.
    if (m_saveTimer.isActive())
        saveSize();
    // Qt would delete children in creation order, which puts the profile first, so the view is
    // deleted by hand ahead of it.
    delete m_view;
    delete m_profile;
}

QWebEngineProfile* WebModePanel::makeProfile(QObject* parent)
{
    const QString folder = DataController::applicationSupportDirectory() + QStringLiteral("/WebMode");
    QDir().mkpath(folder);
    // A named profile keeps its data on disk, and the storage path puts that data in the
    // application's folder.
    auto* profile = new QWebEngineProfile(QStringLiteral("WebMode"), parent);
    profile->setPersistentStoragePath(folder);
    profile->setCachePath(QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + QStringLiteral("/WebMode"));
    profile->setPersistentCookiesPolicy(QWebEngineProfile::AllowPersistentCookies);
    return profile;
}

void WebModePanel::present()
{
    FocusableWindow::bringForward(this);
}

void WebModePanel::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The window manager may not have mapped the window yet; ask again on the next turn.
    QTimer::singleShot(0, this, [this] {
        raise();
        activateWindow();
    });
}

void WebModePanel::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    saveSize();
}

void WebModePanel::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Only resizes while visible restart the timer, and each restart pushes the write 500 ms
    // later.
    if (isVisible())
        m_saveTimer.start();
}

void WebModePanel::saveSize()
{
    m_saveTimer.stop();
    const QString text = QStringLiteral("%1x%2").arg(width()).arg(height());
    // An unchanged size is not written again, so a plain hide sends nothing to the model.
    if (m_model.preference(frameKey()) != text)
        m_model.setPreference(frameKey(), text);
}
