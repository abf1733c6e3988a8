#pragma once

#include "app/viewmodel.h"
#include "providers/aipayload.h"

#include <QList>
#include <QString>

#include <optional>
#include <variant>

// Everything one run's request is made from, as plain values: the selected command, the
// assistant, the input, the settings and the conversation so far.
struct RunRequestInput
{
    // The conversation so far and what its last request was made with.
    struct Conversation
    {
        QList<AIPayload> history;
        std::optional<QString> model;
        std::optional<ViewModel::Context> context;
        std::optional<float> visionScale;
    };

    // The selected command: a stored one, or a typed prompt.
    QString prompt; // its template
    std::optional<QString> icon;
    double creativity = Command::defaultCreativity;
    bool isSavedCommand = false;

    std::optional<QString> assistantPrompt; // the current assistant's instruction, when it has one
    QString model;                          // the model reference the run uses
    std::optional<ViewModel::Context> context;
    float visionScale = 1.0F; // how far images are scaled before a vision model gets them
    bool regenerate = false;  // send the last request again instead of following it up
    Conversation conversation;
};

// What one run sends to the backend of its model.
struct RunRequest
{
    QList<AIPayload> messages;
    AIQueryConfiguration configuration;
    bool vision = false; // the model takes images
};

// The request of a run, or why the run cannot start. Reads nothing but its input: no backend,
// keychain or settings.
[[nodiscard]] std::variant<RunRequest, ViewModel::Error> buildRunRequest(const RunRequestInput& input);
