/*
 * Runs the selected command against an AI backend for one panel and keeps what a view shows: the
 * model, assistant, context, conversation history, streamed answer and error. run() first waits
 * for the provider's key if the keychain has not read it yet, then takes a backend for the model,
 * builds the request from requestInput(), and send() starts a stream whose updates come back
 * through handleStreamUpdate(). Each started run takes the next serial from m_lastRun, and only
 * the updates of m_currentRun, until its final one, change the answer, history or error.
 * m_keyWaits is raised by every run, cancel and reset, so a key read that ends late restarts only
 * the newest run. Most setters signal only on a real change; publishPartialAIResult and setError
 * signal on every call.
 */
#include "app/viewmodel.h"

#include "app/analytics.h"
#include "app/applog.h"
#include "app/modelreferences.h"
#include "app/providerdescriptors.h"
#include "app/rootviewmodel.h"
#include "app/runrequest.h"
#include "app/screenshotsource.h"
#include "providers/quickcommand.h"
#include "store/entities.h"
#include "store/keychain.h"
#include "store/seeddata.h"
#include "store/sharedinstance.h"
#include "store/userdefaultsstore.h"

#include <QBuffer>
#include <QTimer>

#include <cmath>
#include <variant>

const QString ViewModel::defaultSystemPrompt = QStringLiteral("You are a helpful assistant.");
const QString ViewModel::typedPromptIcon = QStringLiteral("questionmark.square.fill");
const QString ViewModel::contextLeadIn = QStringLiteral(". My context is bellow:\n");
const QString ViewModel::waitingText = QStringLiteral("...");

namespace {

// Two absent images are the same and one absent differs. Present images compare by cacheKey, so a
// copy sharing the data matches, but an equal-looking image loaded separately does not.
bool sameImage(const std::optional<QImage>& a, const std::optional<QImage>& b)
{
    if (!a || !b)
        return !a && !b;
    return a->cacheKey() == b->cacheKey();
}

// None equals none, none differs from any context, and two contexts compare with
// Context::operator==.
bool sameContext(const std::optional<ViewModel::Context>& a, const std::optional<ViewModel::Context>& b)
{
    if (!a || !b)
        return !a && !b;
    return *a == *b;
}

// Gives "[a, b, c]" from each payload's debugDescription; send builds it only when debug logging
// is enabled for lcApp.
QString historyDescription(const QList<AIPayload>& history)
{
    QStringList lines;
    for (const AIPayload& payload : history)
        lines.append(payload.debugDescription());
    return QLatin1Char('[') + lines.join(QLatin1String(", ")) + QLatin1Char(']');
}

// What went wrong, in a few words that never carry the user's text or the server's.
QString kindName(const ViewModel::RunError& error)
{
    if (const auto* own = std::get_if<ViewModel::Error>(&error)) {
        switch (*own) {
        case ViewModel::Error::noCommandSelected:
            return QStringLiteral("no command selected");
        case ViewModel::Error::missingImage:
            return QStringLiteral("the vision model has no image");
        case ViewModel::Error::missingContextForPlaceholder:
            return QStringLiteral("the command's placeholder has no context");
        }
        // An Error value outside the listed cases gives an empty string.
        return {};
    }
    // Not one of the engine's own errors, so the variant holds an AIError.
    const AIError& failure = std::get<AIError>(error);
    switch (failure.kind()) {
    case AIError::Kind::interface:
        return QStringLiteral("the backend could not start");
    case AIError::Kind::server:
        // The status is quoted only when the error carries one.
        return failure.httpStatus()
                   ? QStringLiteral("the server reported an error (HTTP %1)").arg(*failure.httpStatus())
                   : QStringLiteral("the server reported an error");
    case AIError::Kind::http:
        // With no status recorded this reads "HTTP 0".
        return QStringLiteral("HTTP %1").arg(failure.httpStatus().value_or(0));
    case AIError::Kind::network:
        return QStringLiteral("network failure");
    case AIError::Kind::timeout:
        return QStringLiteral("timeout");
    case AIError::Kind::unknownContent:
        return QStringLiteral("the reply was not UTF-8 text");
    case AIError::Kind::undecodable:
        return QStringLiteral("the reply could not be read");
    case AIError::Kind::noAnswer:
        return QStringLiteral("the reply held no answer");
    }
    return {};
}

// The keychain account of the model's provider when the keychain has not read its key yet.
std::optional<QString> unreadKeyAccount(const QString& model, const RootViewModel& root)
{
    // No owning provider, or a provider without a keychain account, leaves nothing to wait for; an
    // account whose key is already loaded likewise gives none.
    const std::shared_ptr<AIProvider> owner = owningProvider(model, root);
    const std::optional<QString> account = owner ? owner->keychainAccount() : std::nullopt;
    if (!account || root.keychain().status(*account) == Keychain::Status::loaded)
        return std::nullopt;
    return account;
}

} // namespace

// Ids and texts compare by value, images by identity through sameImage.
bool ViewModel::Context::operator==(const Context& other) const
{
    return id == other.id && text == other.text && sameImage(image, other.image);
}

// The user-facing text of each engine error; the placeholder text is taken from
// selectionPlaceholder().
QString ViewModel::description(Error error)
{
    switch (error) {
    case Error::noCommandSelected:
        return QStringLiteral("No command is selected");
    case Error::missingImage:
        return QStringLiteral("The vision model has been selected, but no image has been provided. Please specify an "
                              "image as the context.");
    case Error::missingContextForPlaceholder:
        return QStringLiteral("The command contains the placeholder ") + selectionPlaceholder() +
               QStringLiteral(" but no context is provided.");
    }
    return {};
}

// The engine's own errors use the texts above; a backend error gives its own description.
QString ViewModel::description(const RunError& error)
{
    if (const auto* own = std::get_if<Error>(&error))
        return description(*own);
    return std::get<AIError>(error).description();
}

void ViewModel::Deleter::operator()(AIInterface* backend) const
{
    // A backend may be replaced from inside one of its own callbacks: let it unwind first.
    if (backend)
        backend->deleteLater();
}

// No command is selected yet, so updateModel takes the central state's selected model.
ViewModel::ViewModel(RootViewModel& root, QObject* parent) : QObject(parent), m_root(root)
{
    updateModel();
}

ViewModel::~ViewModel() = default;

ViewModel& ViewModel::shared()
{
    return SharedInstance<ViewModel>::get();
}

// ---- state

void ViewModel::setApiKeyRequired(bool value)
{
    // Signals only on a change; the QML property writes through here too.
    if (m_apiKeyRequired == value)
        return;
    m_apiKeyRequired = value;
    Q_EMIT apiKeyRequiredChanged();
}

std::optional<QString> ViewModel::errorDescription() const
{
    // Rebuilt from the stored error on each call, so it follows any later change of the error.
    return m_error ? std::optional(description(*m_error)) : std::nullopt;
}

void ViewModel::clearError()
{
    setError(std::nullopt);
}

void ViewModel::setAssistant(Assistant* assistant)
{
    // An assistant deleted from the store since it was set is still the one the conversation
    // began with: anything set now differs from it, none included.
    const bool same = m_hasAssistant ? m_assistant && m_assistant.data() == assistant : assistant == nullptr;
    // Example: assistant A was set and then deleted, so m_assistant is null while m_hasAssistant
    // stays true; setting nullptr then gives same == false and the history is cleared.
    if (same)
        return;
    m_assistant = assistant;
    m_hasAssistant = assistant != nullptr;
    // A different assistant starts a new conversation.
    m_history.clear();
    Q_EMIT assistantChanged();
}

CommandProtocol* ViewModel::selectedCommand() const
{
    // m_selectedCommand is a QPointer, so a deleted command reads as none here; an object that is
    // neither a Command nor a QuickCommand also gives null.
    if (auto* command = qobject_cast<Command*>(m_selectedCommand.data()))
        return command;
    return qobject_cast<QuickCommand*>(m_selectedCommand.data());
}

void ViewModel::setSelectedCommand(CommandProtocol* command)
{
    // A CommandProtocol that is not a QObject ends up stored as none.
    m_selectedCommand = dynamic_cast<QObject*>(command);
    if (!qobject_cast<QuickCommand*>(m_selectedCommand.data()))
        m_history.clear();
    // Signals and recomputes the model on every call, even when the same command is set again.
    Q_EMIT selectedCommandChanged();
    updateModel();
}

void ViewModel::setModel(const QString& model)
{
    // Signals only when the model name actually changes.
    if (m_model == model)
        return;
    m_model = model;
    Q_EMIT modelChanged();
}

void ViewModel::updateModel()
{
    const CommandProtocol* command = selectedCommand();
    const std::optional<QString> commandModel = command ? command->model() : std::nullopt;
    setModel(commandModel ? *commandModel : m_root.selectedModel());
}

void ViewModel::setThinking(bool value)
{
    // Signals only on a change, so repeated streamed pieces do not re-signal isThinking.
    if (m_isThinking == value)
        return;
    m_isThinking = value;
    Q_EMIT isThinkingChanged();
}

void ViewModel::setAIResult(const std::optional<QString>& value)
{
    if (m_aiResult == value)
        return;
    m_aiResult = value;
    Q_EMIT aiResultChanged();
}

void ViewModel::setPartialAIResult(const std::optional<QString>& value)
{
    if (m_partialAIResult == value)
        return;
    m_partialAIResult = value;
    Q_EMIT partialAIResultChanged();
}

void ViewModel::publishPartialAIResult(const std::optional<QString>& value)
{
    m_partialAIResult = value;
    Q_EMIT partialAIResultChanged();
}

void ViewModel::setSubmittedCommand(const std::optional<SubmittedCommand>& value)
{
    if (m_submittedCommand == value)
        return;
    m_submittedCommand = value;
    Q_EMIT submittedCommandChanged();
}

void ViewModel::setError(const std::optional<RunError>& value)
{
    // Signals on every call, also when the error stays the same or was already clear.
    m_error = value;
    Q_EMIT errorChanged();
}

void ViewModel::fail(const RunError& error)
{
    // The description may quote the server, and the server the user's text: only its kind goes
    // to standard error.
    qCWarning(lcApp).noquote() << QStringLiteral("Run failed: ") + kindName(error);
    qCDebug(lcApp).noquote() << QStringLiteral("Run failed: ") + description(error);
    // The run is over: the view leaves its waiting state before the error shows.
    setThinking(false);
    setError(error);
}

// ---- context

void ViewModel::setContext(const std::optional<Context>& context, bool run)
{
    // Compared before the assignment below: setting the same context again keeps the conversation,
    // so follow-up questions on it go on.
    if (!sameContext(context, m_context))
        m_history.clear();
    m_context = context;
    Q_EMIT contextChanged();
    if (run)
        QTimer::singleShot(0, this, [this] { this->run(false); });
}

void ViewModel::useScreenshotAsContext()
{
    // With no screenshot source the request ends at once, and only screenshotEnded is sent.
    const std::shared_ptr<ScreenshotSource> source = m_root.screenshotSource();
    if (!source) {
        Q_EMIT screenshotEnded();
        return;
    }
    source->takeScreenshot(this, [this](const ScreenshotSource::Result& result) {
        // Cancelled or failed: nothing changes.
        if (result.image) {
            // A screenshot has no source id; its recognised text and image become the context and
            // a run starts.
            setContext(Context{std::nullopt, result.text, result.image}, true);
            Q_EMIT activationRequested();
        }
        Q_EMIT screenshotEnded();
    });
}

void ViewModel::showTransferredRun(const std::optional<QString>& aiResult,
                                   const std::optional<SubmittedCommand>& submitted)
{
    // Only the answer and the submitted command change; history, context and run serials stay as
    // they are.
    setAIResult(aiResult);
    setSubmittedCommand(submitted);
}

std::optional<QByteArray> ViewModel::resizedPNGData(const QImage& image, double width, double height)
{
    // Sides are checked before the int conversion below, so NaN, infinities and huge values never
    // reach it; 640.7 x 480.2 becomes 640 x 480.
    if (!std::isfinite(width) || !std::isfinite(height) || width < 1 || height < 1 || width > 1e5 || height > 1e5)
        return std::nullopt;
    if (image.isNull())
        return std::nullopt;
    // The aspect ratio is not kept: the image is stretched to exactly the given size.
    const QImage scaled = image.scaled(int(width), int(height), Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                              .convertToFormat(QImage::Format_ARGB32);
    if (scaled.isNull())
        return std::nullopt;
    QByteArray data;
    QBuffer buffer(&data);
    // Encodes into the in-memory buffer; an open or save failure gives none.
    if (!buffer.open(QIODevice::WriteOnly) || !scaled.save(&buffer, "PNG"))
        return std::nullopt;
    return data;
}

// ---- runs

void ViewModel::run(bool regenerate)
{
    // Keys are read when first needed: a run whose key is still on its way starts once it has
    // come, unless a newer run, a cancel or a reset came first.
    const quint64 keyWait = ++m_keyWaits;
    if (const std::optional<QString> account = unreadKeyAccount(m_model, m_root)) {
        // The key value itself is not used; run repeats all its checks from the top.
        m_root.keychain().readKey(*account, this, [this, keyWait, regenerate](const std::optional<QString>&) {
            if (keyWait == m_keyWaits)
                run(regenerate);
        });
        return;
    }
    std::unique_ptr<AIInterface> backend = interfaceForModel(m_model, m_root);
    // No backend for the model: the user is asked for a key, and any earlier stream keeps running.
    if (!backend) {
        setApiKeyRequired(true);
        return;
    }
    CommandProtocol* command = selectedCommand();
    if (!command) {
        // The error shows, while any earlier stream and its thinking state continue.
        setError(Error::noCommandSelected);
        return;
    }
    // The old stream is stopped before its backend is replaced; the Deleter defers the old
    // backend's deletion, and its late updates fail the serial check.
    if (m_interface)
        m_interface->cancel();
    m_interface.reset(backend.release());

    // A new run owns the view from here on, whatever happens to it.
    const quint64 runSerial = ++m_lastRun;
    m_currentRun = runSerial;
    m_currentRunEnded = false;
    // The first chunk of the new run copies its text instead of appending to the previous answer.
    m_answerFollowsStream = false;

    // Saved means a stored Command, not a typed QuickCommand; the flag goes into the request and
    // the analytics signal.
    const bool isSaved = qobject_cast<Command*>(m_selectedCommand.data()) != nullptr;
    const RunRequestInput input = requestInput(*command, isSaved, regenerate);
    // Recorded before the request is built, so even a run that fails to build shows what was
    // tried; a command without a title gives an empty one.
    setSubmittedCommand(SubmittedCommand{command->title().value_or(QString()), input.prompt});
    setThinking(true);

    const std::variant<RunRequest, Error> request = buildRunRequest(input);
    if (const auto* error = std::get_if<Error>(&request)) {
        fail(*error);
        return;
    }
    send(std::get<RunRequest>(request), input, runSerial, isSaved);
}

RunRequestInput ViewModel::requestInput(const CommandProtocol& command, bool isSaved, bool regenerate) const
{
    RunRequestInput input;
    input.prompt = command.command().value_or(QString());
    input.icon = command.icon();
    input.creativity = command.creativity();
    input.isSavedCommand = isSaved;
    input.assistantPrompt = m_assistant ? m_assistant->prompt() : std::nullopt;
    input.model = m_model;
    input.context = m_context;
    input.visionScale = m_root.defaultVisionScale();
    input.regenerate = regenerate;
    input.conversation = {m_history, m_lastUsedModel, m_lastUsedContext, m_lastUsedVisionScale};
    return input;
}

void ViewModel::send(const RunRequest& request, const RunRequestInput& input, quint64 runSerial, bool isSaved)
{
    // The history becomes the messages built for this request; the final answer is appended after
    // them.
    m_history = request.messages;
    // waitingText stays until the first streamed piece replaces it.
    setAIResult(waitingText);
    if (lcApp().isDebugEnabled())
        qCDebug(lcApp).noquote() << historyDescription(m_history);

    // What this run used is kept and handed to the next request through requestInput.
    m_lastUsedModel = input.model;
    m_lastUsedContext = input.context;
    m_lastUsedVisionScale = input.visionScale;
    if (request.vision)
        m_root.defaultsStore().write(std::optional<QString>(input.model), DefaultsKeys::lastUsedVisionModel);

    // The serial and saved flag are captured now, so each update is checked against the run it
    // belongs to.
    const AISendResult sent = m_interface->send(
        m_history, request.configuration, this,
        [this, runSerial, isSaved](const AIStreamUpdate& update) { handleStreamUpdate(runSerial, isSaved, update); });
    if (!sent)
        fail(sent.error.value_or(AIError(AIError::Kind::noAnswer, QStringLiteral("The request could not be sent."))));
}

void ViewModel::handleStreamUpdate(quint64 run, bool isSavedCommand, const AIStreamUpdate& update)
{
    // Example: reset() leaves no current run while run 3 is still the last started; run 3's final
    // update then only stops thinking, and once run 4 starts even that is skipped.
    if (run != m_currentRun || m_currentRunEnded) {
        // A run that reset() dropped, with nothing started since: it only stops thinking.
        if (update.finished && run == m_lastRun && !m_currentRun)
            setThinking(false);
        return;
    }

    // Marked before anything else, so any further update of this run is ignored.
    if (update.finished)
        m_currentRunEnded = true;

    if (update.error) {
        // Text that came before the failure is kept (and is worth continuing from); the
        // error is shown as well.
        if (update.accumulated && !update.accumulated->isEmpty()) {
            setAIResult(update.accumulated);
            m_history.append(AIPayload::make(AIPayload::Role::assistant,
                                             AIPayload::Message::fromText(keptAnswer(*update.accumulated))));
        }
        fail(*update.error);
        return;
    }

    if (update.finished) {
        // One user message is this run's own, so the count less one is the number of earlier turns
        // in the conversation: three user messages give 2.
        const auto userMessages = std::count_if(m_history.cbegin(), m_history.cend(), [](const AIPayload& payload) {
            return payload.role == AIPayload::Role::user;
        });
        if (AnalyticsClient* analytics = m_root.analytics())
            sendCommandSentSignal(int(userMessages) - 1, isSavedCommand, *analytics);
        setThinking(false);
        // The last piece goes out before the full answer replaces the streamed one.
        publishPartialAIResult(update.delta);
        setAIResult(update.accumulated);
        // An empty answer is no message: providers reject an empty assistant turn.
        if (update.accumulated && !update.accumulated->isEmpty())
            m_history.append(AIPayload::make(AIPayload::Role::assistant,
                                             AIPayload::Message::fromText(keptAnswer(*update.accumulated))));
        return;
    }

    // A streamed piece means the run is going; this sets thinking back after anything that cleared
    // it.
    setThinking(true);
    if (update.delta)
        publishPartialAIResult(update.delta);
    // Without the whole text so far, only the piece is published.
    if (!update.accumulated)
        return;
    // Sharing the backend's growing text would make its next append copy the whole answer,
    // once per chunk; extending an answer of our own keeps every chunk's cost to its size.
    if (m_answerFollowsStream && update.delta && m_aiResult &&
        m_aiResult->size() + update.delta->size() == update.accumulated->size()) {
        if (!update.delta->isEmpty()) {
            m_aiResult->append(*update.delta);
            Q_EMIT aiResultChanged();
        }
        return;
    }
    // Built from the raw characters, so the answer holds its own copy instead of sharing the
    // backend's string.
    setAIResult(QString(update.accumulated->constData(), update.accumulated->size()));
    m_answerFollowsStream = true;
}

const QString& ViewModel::keptAnswer(const QString& accumulated) const
{
    // The answer grown chunk by chunk here equals the backend's at the end, and stays the latest
    // answer: the history shares it, and the backend's copy goes with the stream, instead of both
    // being kept for as long as the conversation lasts.
    if (m_aiResult && *m_aiResult == accumulated)
        return *m_aiResult;
    return accumulated;
}

void ViewModel::regenerate()
{
    CommandProtocol* command = selectedCommand();
    // Nothing was sent yet, or no command is selected: there is nothing to repeat.
    if (!command || !m_submittedCommand)
        return;
    if (auto* quick = qobject_cast<QuickCommand*>(m_selectedCommand.data())) {
        // A typed prompt may have been edited since: it gets back the title and prompt that were
        // sent.
        quick->setTitle(m_submittedCommand->title);
        quick->setCommand(m_submittedCommand->prompt);
    }
    run(true);
}

void ViewModel::cancel()
{
    // Drops a run still waiting for its key; a running stream stays the current run, so its final
    // update is still applied and keeps the text received so far.
    ++m_keyWaits;
    if (m_interface)
        m_interface->cancel();
}

void ViewModel::reset()
{
    // Drops a run waiting for its key, as cancel does.
    ++m_keyWaits;
    if (m_interface)
        m_interface->cancel();
    // With no current run, every late update of the stopped stream is ignored, except that its
    // final one still ends thinking.
    m_currentRun.reset();
    setAIResult(std::nullopt);
    setPartialAIResult(std::nullopt);
    setSubmittedCommand(std::nullopt);
    m_history.clear();
    // Cleared directly instead of through setContext, so contextChanged is sent here by hand.
    m_context.reset();
    Q_EMIT contextChanged();
}
