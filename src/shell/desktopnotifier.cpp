/*
 * Sends each message to the freedesktop notification service without waiting, and falls back to a
 * NoticeWindow near the pointer when the bus is disconnected or the call errors or times out.
 * notify() builds the Notify call; its watcher's finished handler decides whether to fall back.
 * showNotice() places each new window clear of those already open. m_notices holds guarded
 * pointers, so destroyed windows turn null and are pruned before each new notice.
 */
#include "shell/desktopnotifier.h"

#include "shell/noticewindow.h"
#include "shell/shelllog.h"

#include <QCursor>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QVariantMap>

namespace {
// A notification service answers at once; one that keeps silent this long counts as none.
constexpr int notifyAnswerMs = 5000;
} // namespace

DesktopNotifier::DesktopNotifier(QObject* parent) : DesktopNotifier(QDBusConnection::sessionBus(), parent)
{}

DesktopNotifier::DesktopNotifier(const QDBusConnection& bus, QObject* parent)
    : QObject(parent), m_bus(std::make_unique<QDBusConnection>(bus))
{}

DesktopNotifier::~DesktopNotifier()
{
    // Entries whose window is already gone are null, and delete on null does nothing, so only live
    // windows are destroyed here.
    for (const QPointer<NoticeWindow>& notice : std::as_const(m_notices))
        delete notice.data();
}

void DesktopNotifier::notify(const QString& title, const QString& body)
{
    const QString service = QStringLiteral("org.freedesktop.Notifications");
    if (!m_bus->isConnected()) {
        showNotice(title, body);
        return;
    }
    QDBusMessage message = QDBusMessage::createMethodCall(service, QStringLiteral("/org/freedesktop/Notifications"),
                                                          service, QStringLiteral("Notify"));
    // Notify's arguments in order: app name, replaces-id 0 (a new notification), icon, summary,
    // body, no actions, no hints, expire timeout -1 (the server's default).
    message << QStringLiteral("Quorvelin") << 0U << QStringLiteral("com.morvendal.quorvelin") << title << body
            << QStringList() << QVariantMap() << -1;
    // Parented to this, the watcher also goes with the notifier if no answer comes; a silent
    // service ends in an error after notifyAnswerMs.
    auto* watcher = new QDBusPendingCallWatcher(m_bus->asyncCall(message, notifyAnswerMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, title, body] {
        watcher->deleteLater();
        if (watcher->isError()) {
            qCInfo(lcShell) << "no notification service answered:" << watcher->error().name();
            showNotice(title, body);
        }
    });
}

QList<NoticeWindow*> DesktopNotifier::openNotices() const
{
    QList<NoticeWindow*> open;
    for (const QPointer<NoticeWindow>& notice : m_notices) {
        if (notice && notice->isVisible())
            open.append(notice.data());
    }
    return open;
}

void DesktopNotifier::dismissNotices()
{
    for (NoticeWindow* notice : openNotices()) {
        if (notice->isClickThrough())
            notice->closeOnClick();
    }
}

void DesktopNotifier::showNotice(const QString& title, const QString& body)
{
    // Pruning first stops the list from growing with windows that were already destroyed.
    m_notices.removeAll(nullptr);
    QList<QRect> shown;
    for (NoticeWindow* notice : openNotices())
        shown.append(notice->frameGeometry());
    auto* notice = new NoticeWindow(title, body, m_clicksSeen);
    m_notices.append(notice);
    notice->showNear(QCursor::pos(), shown);
    Q_EMIT noticeShown(notice);
}
