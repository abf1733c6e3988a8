#include "shell/inlineinsertioncontroller.h"

#include "app/rootviewmodel.h"
#include "shell/globalinput.h"
#include "shell/shelllog.h"
#include "shell/shellports.h"
#include "store/entities.h"
#include "store/sharedinstance.h"

#include <QApplication>
#include <QClipboard>
#include <QCursor>
#include <QDeadlineTimer>

const QString InlineInsertionController::marker = QStringLiteral(" > ");

namespace {

// Whether the clipboard still holds the text we put there. Where the platform tracks ownership
// (X11), a clipboard another program took over is never read here: that would wait for it.
bool clipboardStillHolds(const QString& text)
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (QGuiApplication::platformName() == QStringLiteral("xcb") && !clipboard->ownsClipboard())
        return false;
    return readPasteboardText(QClipboard::Clipboard) == text;
}

} // namespace

InlineInsertionController::InlineInsertionController(RootViewModel& root, KeyInjection& keys, GlobalInput& input,
                                                     UserNotifier& notifier, QObject* parent)
    : QObject(parent), m_root(root), m_keys(keys), m_input(input), m_notifier(notifier), m_viewModel(root)
{
    m_batch.setSingleShot(true);
    m_batch.setInterval(batchMs);
    connect(&m_batch, &QTimer::timeout, this, &InlineInsertionController::pasteNow);
    m_serveTimeout.setSingleShot(true);
    m_serveTimeout.setInterval(pasteServeTimeoutMs);
    connect(&m_serveTimeout, &QTimer::timeout, this, [this] {
        qCInfo(lcShell) << "inline insertion: the front application did not fetch a paste in time";
        pasteDone();
    });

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

    connect(&m_input, &GlobalInput::modifierPressed, this, [this](GlobalInput::Modifier, qint64, bool repeated) {
        if (!repeated)
            onModifierChanged();
    });
    connect(&m_input, &GlobalInput::modifierReleased, this, [this] { onModifierChanged(); });
    connect(&m_input, &GlobalInput::buttonPressed, this, [this] { onButtonPressed(); });
}

InlineInsertionController::~InlineInsertionController() = default;

InlineInsertionController& InlineInsertionController::shared()
{
    return SharedInstance<InlineInsertionController>::get();
}

void InlineInsertionController::start(Mode mode, const ViewModel::Context& context, Command* command, bool moveRight)
{
    if (m_active) {
        // The clipboard saved by the insertion that is replaced is the one to put back.
        m_viewModel.cancel();
        m_pending.clear();
        m_batch.stop();
    }
    ++m_serial;
    m_mode = mode;
    m_streamEnded = false;
    m_markerPending = mode == Mode::insertAfter;
    m_pending.clear();
    // The keys of the choice (Shift, Alt) are still down: their release must not cancel.
    m_input.reconcile();
    m_cancelArmed = !m_input.anyModifierDown();
    setActive(true);
    saveClipboard();

    if (mode == Mode::insertAfter && moveRight)
        m_keys.postKey(VirtualKey::rightArrow, Qt::NoModifier);

    m_viewModel.setApiKeyRequired(false);
    m_viewModel.clearError();
    m_viewModel.setSelectedCommand(command);
    m_viewModel.setContext(context, true);
    qCDebug(lcShell) << "inline insertion started" << mode;
}

void InlineInsertionController::saveClipboard()
{
    if (m_clipboardState != ClipboardState::unsaved)
        return; // still holds what the user had before an earlier insertion
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (clipboard->ownsClipboard()) {
        m_savedClipboard = ClipboardSnapshot::fromMimeData(clipboard->mimeData(), QClipboard::Clipboard);
        m_clipboardState = ClipboardState::saved;
        return;
    }
    // Another program's clipboard is read off the main thread, with a deadline.
    m_clipboardState = ClipboardState::saving;
    ClipboardSnapshot::read(QClipboard::Clipboard, ClipboardSnapshot::Scope::everything,
                            QDeadlineTimer(clipboardOwnerWaitMs), clipboardOwnerWaitMs / 2)
        .then(this, [this](const ClipboardSnapshot::Result& result) {
            if (m_clipboardState != ClipboardState::saving)
                return;
            if (result.isComplete()) {
                m_savedClipboard = result.snapshot;
                m_clipboardState = ClipboardState::saved;
            } else {
                qCInfo(lcShell) << "inline insertion: the clipboard's owner does not answer; it cannot be put back";
                m_clipboardState = ClipboardState::unrestorable;
            }
            schedulePaste();
            maybeFinish();
        });
}

void InlineInsertionController::onPiece()
{
    if (!m_mode || !m_active)
        return;
    const std::optional<QString> piece = m_viewModel.partialAIResult();
    if (!piece || piece->isEmpty())
        return;
    if (m_markerPending) {
        m_pending += marker;
        m_markerPending = false;
    }
    m_pending += *piece;
    schedulePaste();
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
            if (serial != m_serial || m_viewModel.isThinking())
                return;
            m_streamEnded = true;
            maybeFinish();
        },
        Qt::QueuedConnection);
}

void InlineInsertionController::onRunFailed(const QString& message)
{
    if (!m_active)
        return;
    qCInfo(lcShell) << "inline insertion: the run failed";
    m_notifier.notify(tr("Quorvelin could not insert the answer"), message);
    m_streamEnded = true;
    maybeFinish();
}

void InlineInsertionController::schedulePaste()
{
    if (m_pasteInFlight || m_pending.isEmpty() || m_batch.isActive())
        return;
    if (m_clipboardState == ClipboardState::saving)
        return; // pasted once the clipboard is saved
    m_batch.start();
}

void InlineInsertionController::pasteNow()
{
    // Nothing overwrites the clipboard before what it held is saved.
    if (m_pasteInFlight || m_pending.isEmpty() || !m_mode || m_clipboardState == ClipboardState::saving)
        return;
    m_pasteInFlight = true;
    m_pastePosted = false;
    m_lastPasted = m_pending;
    m_pending.clear();
    writePasteboardText(m_lastPasted);
    const quint64 serial = m_serial;
    m_keys.postPaste([this, serial](bool posted) {
        if (!m_pasteInFlight)
            return;
        if (!posted) {
            qCInfo(lcShell) << "inline insertion: the paste key could not be posted";
            if (serial == m_serial)
                cancelInsertion();
            pasteDone();
            return;
        }
        m_pastePosted = true;
        m_serveTimeout.start();
    });
}

void InlineInsertionController::clipboardServed()
{
    if (m_pasteInFlight && m_pastePosted)
        pasteDone();
}

void InlineInsertionController::pasteDone()
{
    m_serveTimeout.stop();
    m_pasteInFlight = false;
    m_pastePosted = false;
    if (!m_pending.isEmpty() && m_mode)
        pasteNow(); // what streamed meanwhile goes at once: it has waited long enough
    else
        maybeFinish();
}

void InlineInsertionController::maybeFinish()
{
    if (!m_active || !m_streamEnded || m_pasteInFlight || m_batch.isActive() ||
        m_clipboardState == ClipboardState::saving)
        return;
    if (!m_pending.isEmpty() && m_mode) {
        pasteNow();
        return;
    }
    finish();
}

void InlineInsertionController::finish()
{
    // Put back what the user had, unless someone else wrote the clipboard meanwhile.
    if (m_clipboardState == ClipboardState::saved && (m_lastPasted.isNull() || clipboardStillHolds(m_lastPasted)))
        m_savedClipboard.restore();
    m_clipboardState = ClipboardState::unsaved;
    m_savedClipboard = ClipboardSnapshot();
    m_lastPasted = QString();
    m_mode.reset();
    m_pending.clear();
    setActive(false);
    qCDebug(lcShell) << "inline insertion finished";
    Q_EMIT finished();
}

void InlineInsertionController::cancelInsertion()
{
    if (!m_active)
        return;
    qCDebug(lcShell) << "inline insertion cancelled";
    m_viewModel.cancel();
    m_mode.reset();
    m_pending.clear();
    m_batch.stop();
    m_streamEnded = true;
    maybeFinish();
}

void InlineInsertionController::setActive(bool active)
{
    if (m_active == active)
        return;
    m_active = active;
    Q_EMIT activeChanged(active);
}

void InlineInsertionController::onModifierChanged()
{
    if (!m_active || !m_mode)
        return;
    if (!m_cancelArmed) {
        // Armed once every key of the choice is up; that release itself is no cancel.
        m_input.reconcile();
        m_cancelArmed = !m_input.anyModifierDown();
        return;
    }
    cancelInsertion();
}

void InlineInsertionController::onButtonPressed()
{
    if (!m_active || !m_mode)
        return;
    // A click in one of our own windows (the menu that started this, a panel) is no cancel.
    if (QApplication::widgetAt(QCursor::pos()))
        return;
    cancelInsertion();
}
