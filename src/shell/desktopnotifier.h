#pragma once

#include "platform/usernotifier.h"
#include "shell/noticewindow.h"

#include <QObject>
#include <QPointer>

#include <memory>

class QDBusConnection;

// Desktop notifications over org.freedesktop.Notifications, without waiting for an answer. Where no
// notification service answers on the session bus (none owns the name, or the call fails), the
// message shows in a small window of our own near the pointer instead (NoticeWindow).
class DesktopNotifier : public QObject, public UserNotifier
{
    Q_OBJECT
public:
    // On the session bus, or on `bus`.
    explicit DesktopNotifier(QObject* parent = nullptr);
    explicit DesktopNotifier(const QDBusConnection& bus, QObject* parent = nullptr);
    ~DesktopNotifier() override;

    void notify(const QString& title, const QString& body) override;

    // Whether clicks in other programs are seen (dismissNotices() is called for each): then our
    // notices let every click through and close on the next one, wherever it lands.
    void setClicksSeen(bool seen) { m_clicksSeen = seen; }
    // The notices of ours on screen now, oldest first.
    [[nodiscard]] QList<NoticeWindow*> openNotices() const;

public Q_SLOTS:
    // A click somewhere on the desktop.
    void dismissNotices();

Q_SIGNALS:
    // A message went to a window of ours (no notification service answered).
    void noticeShown(NoticeWindow* notice);

private:
    void showNotice(const QString& title, const QString& body);

    std::unique_ptr<QDBusConnection> m_bus;
    bool m_clicksSeen = false;
    QList<QPointer<NoticeWindow>> m_notices;
};
