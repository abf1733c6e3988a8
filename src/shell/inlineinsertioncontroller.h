#pragma once

#include "app/viewmodel.h"
#include "platform/pastetransaction.h"
#include "store/entities.h"

#include <QObject>
#include <QTimer>

#include <memory>
#include <optional>

class Command;
class GlobalInput;
class KeyInjection;
class RootViewModel;
class UserNotifier;

// Writes a command's answer straight into the front application while it streams: in place of
// the selection, or after it behind " > " (the selection pasted again over itself first, so the
// answer lands right behind it however the program moves its caret). It runs on a run engine of its own, so the
// quick-command panel's conversation is never touched.
//
// The answer goes in through one paste transaction (the clipboard and the paste key, see
// PasteTransaction): what streamed within batchMs goes in one piece, each piece only after the
// front application fetched the one before, and the clipboard's content from before comes back
// after the last. A click anywhere but in our own windows, or a press of a modifier key, after the
// choice stops the run; releasing the keys that made the choice does not. A failed run, or a paste
// the front application did not fetch, is told in a desktop notification.
class InlineInsertionController : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool active READ isActive NOTIFY activeChanged)
public:
    enum class Mode { replacing, insertAfter };
    Q_ENUM(Mode)

    static const QString marker;       // " > "
    static constexpr int batchMs = 50; // pieces streamed within this go in one paste

    InlineInsertionController(RootViewModel& root, KeyInjection& keys, GlobalInput& input, UserNotifier& notifier,
                              QObject* parent = nullptr);
    ~InlineInsertionController() override;

    [[nodiscard]] ViewModel& viewModel() { return m_viewModel; }
    [[nodiscard]] std::optional<Mode> mode() const { return m_mode; }
    // An insertion is streaming or still has pastes to make.
    [[nodiscard]] bool isActive() const { return m_active; }

    // moveRight (insertAfter only): the caret is to be put behind the selection first (the caller
    // has not done it).
    void start(Mode mode, const ViewModel::Context& context, Command* command, bool moveRight);
    // Stops the run and every paste not yet made; the text pasted so far stays.
    void cancelInsertion();

Q_SIGNALS:
    void activeChanged(bool active);
    // The insertion ended (finished, failed or cancelled) and the clipboard is back as it was.
    void finished();

private:
    void onPiece();
    void onThinkingChanged();
    void onRunFailed(const QString& message);
    void onPasteFailed(PasteTransaction::Failure failure);
    void flushBatch();
    void streamEnded();
    void finish();
    void setActive(bool active);

    RootViewModel& m_root;
    KeyInjection& m_keys;
    GlobalInput& m_input;
    UserNotifier& m_notifier;
    ViewModel m_viewModel;

    std::optional<Mode> m_mode;
    bool m_active = false;
    QString m_prefix;             // pasted with the first piece: the marker, and the selection before it
    bool m_answerStarted = false; // a piece of the answer arrived
    quint64 m_serial = 0;
    QString m_batched;
    QTimer m_batch;
    std::unique_ptr<PasteTransaction> m_paste;
};
