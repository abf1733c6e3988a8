#include "shell/quickcommandpanel.h"

#include "platform/windowactivation.h"
#include "shell/shelllog.h"
#include "shell/windowadapters.h"
#include "store/userdefaultsstore.h"
#include "themes/focusablewindow.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QCursor>
#include <QKeyEvent>
#include <QMenu>
#include <QScreen>
#include <QSizeGrip>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>
#include <utility>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

const QString QuickCommandPanel::sizeSettingsKey = QStringLiteral("QuickCommandPane");

namespace {
const DefaultsKey<QString> sizeKey{QuickCommandPanel::sizeSettingsKey, QString()};

std::optional<QSize> parseSize(const QString& text)
{
    const QStringList parts = text.split(QLatin1Char('x'));
    if (parts.size() != 2)
        return std::nullopt;
    bool okWidth = false;
    bool okHeight = false;
    const int width = parts[0].toInt(&okWidth);
    const int height = parts[1].toInt(&okHeight);
    if (!okWidth || !okHeight || width < 100 || height < 50 || width > 10000 || height > 10000)
        return std::nullopt;
    return QSize(width, height);
}

// The panel's background as a screen reader meets it: its content, without the size grip. The
// grip is for a pointer only (it has no keys and nothing to do for a reader), and the desktop's
// accessibility bus knows no role for it: it would be read out as an unknown thing.
class PanelBackgroundAccessible : public QAccessibleWidget
{
public:
    explicit PanelBackgroundAccessible(QWidget* background) : QAccessibleWidget(background) {}

    [[nodiscard]] int childCount() const override { return int(shown().size()); }
    [[nodiscard]] QAccessibleInterface* child(int index) const override { return shown().value(index); }
    [[nodiscard]] int indexOfChild(const QAccessibleInterface* child) const override
    {
        return int(shown().indexOf(const_cast<QAccessibleInterface*>(child)));
    }

private:
    [[nodiscard]] QList<QAccessibleInterface*> shown() const
    {
        QList<QAccessibleInterface*> children;
        for (int i = 0; i < QAccessibleWidget::childCount(); ++i) {
            QAccessibleInterface* child = QAccessibleWidget::child(i);
            if (child && !qobject_cast<QSizeGrip*>(child->object()))
                children.append(child);
        }
        return children;
    }
};

// The panel as a screen reader meets it: a window named by its title, which readers announce
// as it comes to the front (a plain widget reads as a filler, which they pass over).
QAccessibleInterface* panelFactory(const QString& key, QObject* object)
{
    if (key == QLatin1String("QuickCommandPanel")) {
        if (auto* panel = qobject_cast<QuickCommandPanel*>(object))
            return new QAccessibleWidget(panel, QAccessible::Window);
    }
    if (key == QLatin1String("VisualEffectView")) {
        auto* background = qobject_cast<QWidget*>(object);
        if (background && qobject_cast<QuickCommandPanel*>(background->parentWidget()))
            return new PanelBackgroundAccessible(background);
    }
    return nullptr;
}
} // namespace

QuickCommandPanel::QuickCommandPanel(UserDefaultsStore& settings, QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint), m_settings(settings)
{
    static const bool exposed = [] {
        QAccessible::installFactory(panelFactory);
        return true;
    }();
    Q_UNUSED(exposed)
    setObjectName(QStringLiteral("QuickCommandPanel"));
    setWindowTitle(tr("Quick command"));
    VisualEffectView::prepareWindow(this);
    m_background = new VisualEffectView(this);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(m_background);
    m_layout = new QVBoxLayout(m_background);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    auto* grip = new QSizeGrip(m_background);
    m_layout->addWidget(grip, 0, Qt::AlignBottom | Qt::AlignRight);
    setMinimumSize(300, 120);

    m_deactivationCheck.setSingleShot(true);
    m_deactivationCheck.setInterval(deactivationCheckMs);
    connect(&m_deactivationCheck, &QTimer::timeout, this, &QuickCommandPanel::checkStillActive);
    // Qt tells a widget of its deactivation only when it knew it active. A window made anew (the
    // pin changes its flags) gets the window system's focus while Qt's active widget stays unset,
    // and its next deactivation would pass unseen: the window system's focus is followed too. Once
    // the focus moves on from a notice that took it, the panel looks again.
    connect(qGuiApp, &QGuiApplication::focusWindowChanged, this, [this](QWindow* focus) {
        const bool lentToNotice = std::exchange(m_focusLentToNotice, false);
        if (ownsFocusWindow(focus)) {
            m_activeSinceShown = isVisible();
            m_deactivationCheck.stop();
            focusCameBack();
        } else if ((m_closesOnResignMain || lentToNotice) && isVisible())
            startDeactivationCheck();
    });
    m_saveSize.setSingleShot(true);
    m_saveSize.setInterval(300);
    connect(&m_saveSize, &QTimer::timeout, this,
            [this] { m_settings.write(QStringLiteral("%1x%2").arg(width()).arg(height()), sizeKey); });
    m_release.setSingleShot(true);
    connect(&m_release, &QTimer::timeout, this, &QuickCommandPanel::releaseWindow);
    m_trimHeap.setSingleShot(true);
    m_trimHeap.setInterval(trimHeapAfterMs);
    connect(&m_trimHeap, &QTimer::timeout, this, [] {
#if defined(__GLIBC__)
        malloc_trim(0);
#endif
    });
    m_focusReturn.setSingleShot(true);
    m_focusReturn.setInterval(focusReturnWaitMs);
    connect(&m_focusReturn, &QTimer::timeout, this, [this] {
        if (!m_focusLentToKeyring || m_keyringRequestUnderWay || !isVisible())
            return;
        if (ownsFocusWindow(QGuiApplication::focusWindow())) {
            focusCameBack();
            return;
        }
        qCDebug(lcShell) << "quick-command panel: the focus did not come back after the wallet";
        m_focusLentToKeyring = false;
        if (m_closesOnResignMain)
            hide();
    });
}

QuickCommandPanel::~QuickCommandPanel() = default;

void QuickCommandPanel::setContent(QWidget* content)
{
    if (m_content == content)
        return;
    delete m_content.data();
    m_content = content;
    if (content)
        m_layout->insertWidget(0, content, 1);
}

void QuickCommandPanel::present()
{
    if (!m_presented) {
        m_presented = true;
        const std::optional<QSize> kept = parseSize(m_settings.read(sizeKey));
        QSize size = kept.value_or(QSize(defaultWidth, std::max(minimumHeight(), sizeHint().height())));
        QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
        if (!screen)
            screen = QGuiApplication::primaryScreen();
        if (screen) {
            const QRect available = screen->availableGeometry();
            size = openingSize(size, minimumSize().expandedTo(minimumSizeHint()), available.size());
            resize(size);
            move(available.center() - QPoint(size.width() / 2, size.height() / 2));
        } else {
            resize(size);
        }
    }
    m_deactivationCheck.stop();
    // Out of the minimised state first: shown, raised or activated alone, it would stay minimised.
    FocusableWindow::restoreIfMinimized(this);
    show();
    raise();
    activate();
}

void QuickCommandPanel::activate()
{
    const std::optional<ActivationToken> token = FocusableWindow::takeActivationToken();
    if (!token || !windowHandle()) {
        activateWindow();
        return;
    }
    // With the request that follows the show, as a program the desktop started asks with its
    // token: the compositor weighs it as it maps the window.
    qCDebug(lcShell) << "quick-command panel asks for the focus with the desktop's token";
    activateWithToken(*windowHandle(), *token);
}

QSize QuickCommandPanel::openingSize(QSize wanted, QSize minimum, QSize available)
{
    const QSize roomy(available.width() * 9 / 10, available.height() * 8 / 10);
    return wanted.boundedTo(roomy).expandedTo(minimum).boundedTo(available);
}

void QuickCommandPanel::setKeyringRequestUnderWay(bool underWay)
{
    if (m_keyringRequestUnderWay == underWay)
        return;
    m_keyringRequestUnderWay = underWay;
    if (underWay) {
        // Another request may bring the keyring's window up again: the focus is not awaited yet.
        m_focusReturn.stop();
        return;
    }
    if (m_focusLentToKeyring && isVisible())
        askForFocusBack();
}

void QuickCommandPanel::askForFocusBack()
{
    if (ownsFocusWindow(QGuiApplication::focusWindow())) {
        focusCameBack();
        return;
    }
    // The desktop usually hands the focus back itself as the keyring's window closes (KWin's focus
    // chain), which may come before or after the request's answer; a desktop that does not is
    // asked.
    qCDebug(lcShell) << "quick-command panel asks for the focus back after the wallet";
    activate();
    m_focusReturn.start();
}

void QuickCommandPanel::focusCameBack()
{
    m_focusLentToKeyring = false;
    m_focusReturn.stop();
}

void QuickCommandPanel::startDeactivationCheck()
{
    // Qt's deactivation and the window system's focus change both start the check for one loss
    // of the focus; the keyring's request may be over by the time the check runs.
    if (!m_deactivationCheck.isActive())
        m_lostFocusInKeyringRequest = false;
    m_lostFocusInKeyringRequest = m_lostFocusInKeyringRequest || m_keyringRequestUnderWay;
    m_deactivationCheck.start();
}

void QuickCommandPanel::setClosesOnResignMain(bool value)
{
    if (m_closesOnResignMain == value)
        return;
    m_closesOnResignMain = value;
    Q_EMIT closesOnResignMainChanged(value);
}

bool QuickCommandPanel::event(QEvent* event)
{
    switch (event->type()) {
    case QEvent::WindowDeactivate:
        if (m_closesOnResignMain && isVisible())
            startDeactivationCheck();
        break;
    case QEvent::WindowActivate:
        qCDebug(lcShell) << "quick-command panel active";
        m_activeSinceShown = true;
        m_deactivationCheck.stop();
        focusCameBack();
        break;
    case QEvent::Show:
        qCDebug(lcShell) << "quick-command panel shown";
        // A window made anew while it had the focus (the pin changes its flags) keeps Qt's focus
        // window, and the window system's focus it gets back is news to no one.
        m_activeSinceShown = ownsFocusWindow(QGuiApplication::focusWindow());
        m_release.stop();
        m_trimHeap.stop();
        Q_EMIT visibilityChanged(true);
        break;
    case QEvent::Hide:
        qCDebug(lcShell) << "quick-command panel hidden";
        m_deactivationCheck.stop();
        m_lostFocusInKeyringRequest = false;
        focusCameBack();
        m_release.start();
        Q_EMIT visibilityChanged(false);
        break;
    default:
        break;
    }
    return QWidget::event(event);
}

bool QuickCommandPanel::ownsWindow(const QWidget* window) const
{
    for (const QWidget* w = window; w; w = w->parentWidget()) {
        if (w == this)
            return true;
    }
    // A menu opened from the panel is parented to the panel, or to no window at all while it
    // shows (popups are their own top-level windows).
    if (const auto* menu = qobject_cast<const QMenu*>(window))
        return menu->parentWidget() == nullptr || ownsWindow(menu->parentWidget());
    return false;
}

bool QuickCommandPanel::ownsFocusWindow(const QWindow* focus) const
{
    if (!focus)
        return false;
    const QWidgetList windows = QApplication::topLevelWidgets();
    return std::any_of(windows.cbegin(), windows.cend(), [this, focus](const QWidget* window) {
        return window->windowHandle() == focus && ownsWindow(window);
    });
}

void QuickCommandPanel::checkStillActive()
{
    const bool lostInKeyringRequest = std::exchange(m_lostFocusInKeyringRequest, false);
    if (!m_closesOnResignMain || !isVisible())
        return;
    if (QWidget* popup = QApplication::activePopupWidget(); popup && ownsWindow(popup))
        return;
    if (QWidget* modal = QApplication::activeModalWidget(); modal && ownsWindow(modal))
        return;
    // The window system's focus, not Qt's active widget, which a window made anew can leave
    // behind in either direction.
    const QWindow* focus = QGuiApplication::focusWindow();
    if (ownsFocusWindow(focus))
        return;
    // The focus the panel never had is not lost: the desktop would not activate it (a compositor
    // may keep the focus where the user is when a window asks for it without a token), and the
    // user has not moved on from the panel.
    if (!m_activeSinceShown) {
        qCDebug(lcShell) << "quick-command panel stays: it has not had the focus since it was shown";
        return;
    }
    // A window of ours that asks for no focus (a notice, where no notification service runs) gets
    // it all the same from a Wayland compositor: the user did not move on to another program.
    if (focus && focus->flags().testFlag(Qt::WindowDoesNotAcceptFocus)) {
        qCDebug(lcShell) << "quick-command panel stays: a notice of ours took the focus";
        m_focusLentToNotice = true;
        return;
    }
    // The keyring's window (KWallet's first-use window, its prompt to unlock a wallet), which a
    // request of ours brought up, holds the focus: another program's window, so none of ours has
    // it. The user did not move on, and what they type next belongs in the panel again once the
    // window is gone. A window of ours that took the focus meanwhile is the user's doing.
    if (!focus && (m_keyringRequestUnderWay || lostInKeyringRequest)) {
        qCDebug(lcShell) << "quick-command panel stays: the wallet asked for the focus";
        m_focusLentToKeyring = true;
        if (!m_keyringRequestUnderWay)
            askForFocusBack();
        return;
    }
    hide();
}

void QuickCommandPanel::releaseWindow()
{
    if (isVisible() || !testAttribute(Qt::WA_WState_Created))
        return;
    // A dialog of the panel still on screen keeps the window it stands on.
    for (const QWidget* child : findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (child->isWindow() && child->isVisible())
            return;
    }
    // The panel spends most of its life hidden: its window and backing store (a screenful of
    // pixels) are made again when it shows, and what a long answer left in the C library's free
    // lists goes back to the system once the work that follows a close (a run winding down, the
    // start of the program settling) is over.
    destroy();
    m_trimHeap.start();
    qCDebug(lcShell) << "quick-command panel gave back its window";
}

void QuickCommandPanel::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (m_presented)
        m_saveSize.start();
}

void QuickCommandPanel::mousePressEvent(QMouseEvent* event)
{
    // Dragging the background moves the panel, as the title bar of a window would.
    if (event->button() == Qt::LeftButton && windowHandle() && windowHandle()->startSystemMove()) {
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

void QuickCommandPanel::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        hide();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}
