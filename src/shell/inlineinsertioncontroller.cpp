#include "shell/inlineinsertioncontroller.h"

#include "app/rootviewmodel.h"
#include "platform/keyinjection.h"
#include "platform/usernotifier.h"
#include "shell/globalinput.h"
#include "shell/shelllog.h"
#include "store/entities.h"

#include <QApplication>
#include <QCursor>

#include <utility>

const QString InlineInsertionController::marker = QStringLiteral(" > ");

InlineInsertionController::InlineInsertionController(RootViewModel& root, KeyInjection& keys, GlobalInput& input,
                                                     UserNotifier& notifier, QObject* parent)
    : QObject(parent), m_root(root), m_keys(keys), m_input(input), m_notifier(notifier), m_viewModel(root)
{
    m_batch.setSingleShot(true);
    m_batch.setInterval(batchMs);
    connect(&m_batch, &QTimer::timeout, this, &InlineInsertionController::flushBatch);

    connect(&m_viewModel, &ViewModel::partialAIResultChanged, this, &InlineInsertionController::onPiece);
    connect(&m_viewModel, &ViewModel::isThinkingChanged, this, &InlineInsertionController::onThinkingChanged);
    connect(&m_viewModel, &ViewModel::errorChanged, this, [this] {
        if (const auto text = m_viewModel.errorDescription())
            onRunFailed(*text);
    });
    connect(&m_viewModel, &ViewModel::apiKeyRequiredChanged, this, [this] {
        if (m_viewModel.apiKeyRequired())
            onRunFailed(tr("The command's model has no usable provider. Enable its provider and enter its host "
                           "and API key in the settings."));
    });

    // Only what the user does after the choice stops the run: the keys of the choice were pressed
    // before it, and letting go of them (whenever the X server reports it) is no change of mind.
    connect(&m_input, &GlobalInput::modifierPressed, this, [this](GlobalInput::Modifier, qint64, bool repeated) {
        if (!repeated && m_mode)
            cancelInsertion();
    });
    connect(&m_input, &GlobalInput::buttonPressed, this, [this] {
        // A click in one of our own windows (the menu that started this, a panel) is no cancel.
        if (m_mode && !QApplication::widgetAt(QCursor::pos()))
            cancelInsertion();
    });
}

InlineInsertionController::~InlineInsertionController() = default;

void InlineInsertionController::start(Mode mode, const ViewModel::Context& context, Command* command, bool moveRight)
{
    if (m_active) {
        // The insertion that is replaced keeps its transaction: the clipboard it saved is the one
        // to put back.
        m_viewModel.cancel();
        m_batch.stop();
        m_batched.clear();
        m_paste->discardPending();
    }
    ++m_serial;
    m_mode = mode;
    m_answerStarted = false;
    if (!m_paste) {
        m_paste = m_keys.beginPaste();
        connect(m_paste.get(), &PasteTransaction::failed, this, &InlineInsertionController::onPasteFailed);
        connect(m_paste.get(), &PasteTransaction::finished, this, &InlineInsertionController::finish);
    }
    setActive(true);

    m_prefix.clear();
    if (mode == Mode::insertAfter) {
        m_prefix = marker;
        // Behind the selection: the selected text pasted again over itself leaves the caret right
        // behind it in every program. A Right arrow does not: LibreOffice Writer moves one place
        // past the selection's end. A terminal pastes at its prompt, away from any selection.
        if (moveRight && m_paste->pastesOverSelection()) {
            if (!context.image && !context.text.isEmpty())
                m_prefix = context.text + marker;
            else // no selection in the program (a screenshot's text)
                m_keys.postKey(VirtualKey::rightArrow, Qt::NoModifier);
        }
    }

    m_viewModel.setApiKeyRequired(false);
    m_viewModel.clearError();
    m_viewModel.setSelectedCommand(command);
    m_viewModel.setContext(context, true);
    qCDebug(lcShell) << "inline insertion started" << mode;
}

void InlineInsertionController::onPiece()
{
    if (!m_mode || !m_active)
        return;
    const std::optional<QString> piece = m_viewModel.partialAIResult();
    if (!piece || piece->isEmpty())
        return;
    m_answerStarted = true;
    // The marker goes in with the first piece of the answer: a run that fails leaves none behind
    // (and the selection as it was).
    m_batched += std::exchange(m_prefix, QString());
    m_batched += *piece;
    if (!m_batch.isActive())
        m_batch.start();
}

void InlineInsertionController::flushBatch()
{
    if (m_batched.isEmpty() || !m_mode || !m_paste)
        return;
    m_paste->paste(std::exchange(m_batched, QString()));
}

void InlineInsertionController::onThinkingChanged()
{
    if (m_viewModel.isThinking() || !m_active)
        return;
    // The last piece is published right after thinking stops.
    const quint64 serial = m_serial;
    QMetaObject::invokeMethod(
        this,
        [this, serial] {
            if (serial == m_serial && !m_viewModel.isThinking())
                streamEnded();
        },
        Qt::QueuedConnection);
}

void InlineInsertionController::streamEnded()
{
    if (!m_active)
        return;
    // What is left goes at once, and the clipboard comes back after it was fetched.
    m_batch.stop();
    flushBatch();
    m_paste->finish();
}

void InlineInsertionController::onRunFailed(const QString& message)
{
    if (!m_active || !m_mode)
        return;
    qCInfo(lcShell) << "inline insertion: the run failed" << (m_answerStarted ? "part way" : "");
    // Cut part way, the start of the answer stands in the document as if it were all of it.
    if (m_answerStarted)
        m_notifier.notify(tr("The answer stopped part way"),
                          message + QLatin1Char('\n') + tr("Only the start of the answer was inserted."));
    else
        m_notifier.notify(tr("Quorvelin could not insert the answer"), message);
    streamEnded();
}

void InlineInsertionController::onPasteFailed(PasteTransaction::Failure failure)
{
    if (!m_active)
        return;
    qCInfo(lcShell) << "inline insertion: the paste failed:" << failure;
    const bool wasRunning = m_mode.has_value();
    m_viewModel.cancel();
    m_mode.reset();
    m_batch.stop();
    m_batched.clear();
    if (!wasRunning)
        return; // cancelled already: nothing to tell
    QString reason;
    switch (failure) {
    case PasteTransaction::Failure::notFetched:
        reason = tr("The program in front did not take the pasted text in time.");
        break;
    case PasteTransaction::Failure::clipboardNotTaken:
        reason = tr("Another program kept hold of the clipboard.");
        break;
    case PasteTransaction::Failure::keyNotPosted:
        reason = tr("Quorvelin cannot type into other programs on this desktop.");
        break;
    case PasteTransaction::Failure::clipboardTakenOver:
        // The program in front reads the clipboard when it gets to a paste key, from whoever owns
        // it then: a key that had gone out before the copy may fetch that copy instead of our piece.
        reason = tr("Something else was copied to the clipboard during the insertion, so it stopped there. The new "
                    "copy is still on the clipboard. The last piece inserted may be that copy instead of the answer.");
        break;
    }
    m_notifier.notify(tr("Quorvelin could not insert the answer"), reason);
}

void InlineInsertionController::cancelInsertion()
{
    if (!m_active)
        return;
    qCDebug(lcShell) << "inline insertion cancelled";
    m_viewModel.cancel();
    m_mode.reset();
    m_batch.stop();
    m_batched.clear();
    m_paste->discardPending();
    m_paste->finish();
}

void InlineInsertionController::finish()
{
    // Called from the transaction's own signal: it goes once that is over.
    if (m_paste)
        m_paste.release()->deleteLater();
    m_mode.reset();
    m_batched.clear();
    m_batch.stop();
    setActive(false);
    qCDebug(lcShell) << "inline insertion finished";
    Q_EMIT finished();
}

void InlineInsertionController::setActive(bool active)
{
    if (m_active == active)
        return;
    m_active = active;
    Q_EMIT activeChanged(active);
}
