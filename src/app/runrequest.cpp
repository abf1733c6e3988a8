/*
 * Turns one run's plain inputs into the messages and query settings sent to the model's backend.
 * buildRunRequest first decides whether the run continues the stored conversation. If it does, it
 * replays the history. Otherwise it builds a fresh system message plus one user message: an image
 * for vision models, or the prompt with the context text filled in. A failure on the fresh path
 * comes back as a ViewModel::Error instead of a request.
 */
#include "app/runrequest.h"

#include "app/modelreferences.h"
#include "providers/aiinterface.h"
#include "store/seeddata.h"

#include <cmath>

namespace {

using MessageOrError = std::variant<AIPayload::Message, ViewModel::Error>;

QString systemPromptOf(const RunRequestInput& input)
{
    // A stored command speaks for itself; the assistant instructs typed prompts, also those
    // saved as commands.
    const bool typed = !input.isSavedCommand || input.icon == ViewModel::typedPromptIcon;
    // A typed prompt gets the assistant's instruction when there is one. A stored command, or a
    // typed prompt without an assistant instruction, gets the default system prompt.
    return typed && input.assistantPrompt ? *input.assistantPrompt : ViewModel::defaultSystemPrompt;
}

// Whether the run follows up the conversation: only while nothing it was made with changed.
bool continuesConversation(const RunRequestInput& input)
{
    const RunRequestInput::Conversation& conversation = input.conversation;
    // Any change of model, context or vision scale since the last request starts a new
    // conversation, so history made from other input is never sent again.
    return !conversation.history.isEmpty() && conversation.model == input.model &&
           conversation.context == input.context && conversation.visionScale == input.visionScale;
}

QList<AIPayload> followUp(const RunRequestInput& input)
{
    QList<AIPayload> messages = input.conversation.history;
    // Only reached with a non-empty history, so last() has an element. Regenerating drops a
    // trailing assistant answer, which leaves the last user message to be answered again. A new
    // prompt is appended instead.
    if (!input.regenerate)
        messages.append(AIPayload::make(AIPayload::Role::user, AIPayload::Message::fromText(input.prompt)));
    else if (messages.last().role == AIPayload::Role::assistant)
        messages.removeLast();
    return messages;
}

// The prompt with the context's image, drawn at its logical size times the vision scale.
MessageOrError imageMessage(const RunRequestInput& input)
{
    if (!input.context || !input.context->image)
        return ViewModel::Error::missingImage;
    const QImage& image = *input.context->image;
    // A device pixel ratio of zero or less counts as 1. Example: a 2000x1000 image at ratio 2 with
    // vision scale 0.5 is sent at 500x250.
    const double ratio = image.devicePixelRatio() > 0 ? image.devicePixelRatio() : 1.0;
    const double width = std::round(image.width() / ratio * double(input.visionScale));
    const double height = std::round(image.height() / ratio * double(input.visionScale));
    const std::optional<QByteArray> png = ViewModel::resizedPNGData(image, width, height);
    if (!png)
        return ViewModel::Error::missingImage;
    return AIPayload::Message::fromImage(input.prompt, *png);
}

// The prompt with the context's text in place of the placeholder, or after it when the prompt
// has none.
MessageOrError textMessage(const RunRequestInput& input)
{
    QString text = input.prompt;
    const bool hasContextText = input.context && !input.context->text.trimmed().isEmpty();
    // A placeholder with no non-blank context fails the run. Without a placeholder, non-blank
    // context is appended after the lead-in as a placeholder, so the replace below fills it in.
    if (text.contains(selectionPlaceholder())) {
        if (!hasContextText)
            return ViewModel::Error::missingContextForPlaceholder;
    } else if (hasContextText) {
        text += ViewModel::contextLeadIn + selectionPlaceholder();
    }
    text.replace(selectionPlaceholder(), input.context ? input.context->text : QString());
    return AIPayload::Message::fromText(text);
}

AIQueryConfiguration configurationOf(const RunRequestInput& input)
{
    AIQueryConfiguration configuration;
    configuration.model = AIInterface::modelNameOfReference(input.model);
    // Only this model name gets an explicit token limit; every other model keeps the
    // configuration's default maxTokens.
    if (configuration.model == QLatin1String("gpt-4-vision-preview"))
        configuration.maxTokens = ViewModel::visionPreviewMaxTokens;
    configuration.temperature = input.creativity;
    return configuration;
}

} // namespace

std::variant<RunRequest, ViewModel::Error> buildRunRequest(const RunRequestInput& input)
{
    RunRequest request;
    request.vision = isVisionModel(input.model);
    request.configuration = configurationOf(input);
    if (continuesConversation(input)) {
        request.messages = followUp(input);
        return request;
    }
    const MessageOrError message = request.vision ? imageMessage(input) : textMessage(input);
    if (const auto* error = std::get_if<ViewModel::Error>(&message))
        return *error;
    request.messages = {AIPayload::make(AIPayload::Role::system, AIPayload::Message::fromText(systemPromptOf(input))),
                        AIPayload::make(AIPayload::Role::user, std::get<AIPayload::Message>(message))};
    return request;
}
