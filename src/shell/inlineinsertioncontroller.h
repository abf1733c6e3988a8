#pragma once

#include "app/viewmodel.h"
#include "platform/pasteboard.h"
#include "store/entities.h"

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <optional>

class Command;
class GlobalInput;
class KeyInjection;
class RootViewModel;
class UserNotifier;

// Writes a command's answer straight into the front application while it streams: in place of
// the selection, or after it behind " > ". It runs on a run engine of its own, so the quick-command
// panel's conversation is never touched.
//
// The answer goes in through the clipboard and the paste key, one paste at a time: the next
// piece waits until the front application fetched the previous one, so no piece is lost or
// doubled. The clipboard's content from before is put back after the last paste. A click
// anywhere, or pressing or releasing a modifier key once the keys of the choice are up, stops the
// run; a failed run is told in a desktop notification.
class InlineInsertionController : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool active READ isActive NOTIFY activeChanged)
public:
    enum class Mode { replacing, insertAfter };
    Q_ENUM(Mode)

    static const QString marker;       // " > "
    static constexpr int batchMs = 50; // pieces streamed within this go in one paste
    static constexpr int pasteServeTimeoutMs = 1500;
    static constexpr int clipboardOwnerWaitMs = 1000;

    InlineInsertionController(RootViewModel& root, KeyInjection& keys, GlobalInput& input, UserNotifier& notifier,
                              QObject* parent = nullptr);
    ~InlineInsertionController() override;

    static InlineInsertionController& shared();

    [[nodiscard]] ViewModel& viewModel() { return m_viewModel; }
    [[nodiscard]] std::optional<Mode> mode() const { return m_mode; }
    // An insertion is streaming or still has pastes to make.
    [[nodiscard]] bool isActive() const { return m_active; }
    [[nodiscard]] bool isCancelArmed() const { return m_cancelArmed; }

    // moveRight (insertAfter only): post Right Arrow first, to put the caret behind the selection.
    void start(Mode mode, const ViewModel::Context& context, Command* command, bool moveRight);
    // Stops the run and every paste not yet made; the text pasted so far stays.
    void cancelInsertion();

public Q_SLOTS:
    // The front application fetched the clipboard this process owns.
    void clipboardServed();

Q_SIGNALS:
    void activeChanged(bool active);
    // The insertion ended (finished, failed or cancelled) and the clipboard is back as it was.
    void finished();

private:
    enum class ClipboardState { unsaved, saving, saved, unrestorable };

    void saveClipboard();
    void onPiece();
    void onThinkingChanged();
    void onRunFailed(const QString& message);
    void schedulePaste();
    void pasteNow();
    void pasteDone();
    void maybeFinish();
    void finish();
    void setActive(bool active);
    void onModifierChanged();
    void onButtonPressed();

    RootViewModel& m_root;
    KeyInjection& m_keys;
    GlobalInput& m_input;
    UserNotifier& m_notifier;
    ViewModel m_viewModel;

    std::optional<Mode> m_mode;
    bool m_active = false;
    bool m_streamEnded = false;
    bool m_markerPending = false;
    bool m_cancelArmed = false;
    QString m_pending;
    bool m_pasteInFlight = false;
    bool m_pastePosted = false;
    quint64 m_serial = 0;

    ClipboardState m_clipboardState = ClipboardState::unsaved;
    ClipboardSnapshot m_savedClipboard;
    QString m_lastPasted;

    QTimer m_batch;
    QTimer m_serveTimeout;
};
