#pragma once

#include "platform/pasteboard.h"

#include <QDeadlineTimer>
#include <QFuture>
#include <QObject>

#include <atomic>
#include <memory>

class QThread;

// The selections on Wayland, through the compositor's data-control protocol (ext data control, or
// wlr data control from its version 2): an ordinary Wayland client hears of the selections only
// while it has the keyboard focus, a data-control client always. A connection to the compositor of
// our own, on a worker thread of its own, follows who sets the primary selection and the clipboard
// and reads them; the main thread waits on neither the compositor nor the selection's owner.
class WaylandDataControl : public QObject
{
    Q_OBJECT
public:
    // Where Qt runs on Wayland, the connection, started at once; elsewhere none.
    static std::unique_ptr<WaylandDataControl> create(QObject* parent = nullptr);
    ~WaylandDataControl() override;
    WaylandDataControl(const WaylandDataControl&) = delete;
    WaylandDataControl& operator=(const WaylandDataControl&) = delete;

    // Whether the compositor offers data control with the primary selection: false until the
    // worker has found it (a moment after the start) and once the compositor took it away.
    [[nodiscard]] bool isAvailable() const { return m_available->load(); }

    // The text of the primary selection at this moment: status noOwner when there is none,
    // timedOut when its owner has not sent it by the deadline. Finishes on the calling thread.
    QFuture<ClipboardReadResult> readPrimaryText(const QDeadlineTimer& deadline);
    // The same for the clipboard (QClipboard::Clipboard) or the primary selection.
    QFuture<ClipboardReadResult> readText(QClipboard::Mode mode, const QDeadlineTimer& deadline);
    // True once the clipboard, as the compositor holds it, carries `mark` (a copy of ours that it
    // took); false when none did by the deadline. A compositor may ignore a copy, which its author
    // does not hear of otherwise. Finishes on the calling thread.
    QFuture<bool> waitForClipboardMark(const ClipboardMark& mark, const QDeadlineTimer& deadline);

Q_SIGNALS:
    // Another program (or this one) set a new primary selection. Not for the selection there was
    // at the start, nor for one that was cleared.
    void primarySelectionChanged();

private:
    class Worker;
    explicit WaylandDataControl(QObject* parent);

    std::shared_ptr<std::atomic_bool> m_available;
    QThread* m_thread = nullptr;
    Worker* m_worker = nullptr;
};
