#pragma once

#include "providers/aiinterface.h"
#include "providers/aipayload.h"
#include "store/entities.h"

#include <QImage>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUuid>

#include <memory>
#include <optional>
#include <variant>

class QuickCommand;
class RootViewModel;
struct RunRequest;
struct RunRequestInput;

// The run engine of one panel: the selected command or typed prompt, model, assistant and
// context, the conversation and the streamed answer. Main thread only.
//
// Every run has a serial number and only the current run's updates change what is shown: the
// late updates of a run that a newer run replaced, or that reset() dropped, never touch the
// answer, the history, the error or the signals of the conversation that is shown now.
class ViewModel : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool isThinking READ isThinking NOTIFY isThinkingChanged)
    Q_PROPERTY(std::optional<QString> aiResult READ aiResult NOTIFY aiResultChanged)
    Q_PROPERTY(bool apiKeyRequired READ apiKeyRequired WRITE setApiKeyRequired NOTIFY apiKeyRequiredChanged)
    Q_PROPERTY(std::optional<QString> partialAIResult READ partialAIResult NOTIFY partialAIResultChanged)
    Q_PROPERTY(QString model READ model WRITE setModel NOTIFY modelChanged)

public:
    // The input of a run.
    struct Context
    {
        std::optional<QUuid> id; // the source's identity, when it gives one
        QString text;
        std::optional<QImage> image;

        // Images compare by identity (the same image object, or a copy sharing its data).
        bool operator==(const Context& other) const;
    };

    // What the last run sent: the command's title and raw prompt template.
    struct SubmittedCommand
    {
        QString title;
        QString prompt;
        bool operator==(const SubmittedCommand&) const = default;
    };

    enum class Error { noCommandSelected, missingImage, missingContextForPlaceholder };
    [[nodiscard]] static QString description(Error error);

    // The engine's own errors or a backend's.
    using RunError = std::variant<Error, AIError>;
    [[nodiscard]] static QString description(const RunError& error);

    static const QString defaultSystemPrompt; // "You are a helpful assistant."
    static const QString typedPromptIcon;     // marks a stored command that is a saved typed prompt
    static const QString contextLeadIn;       // put between a prompt without placeholder and the context
    static const QString waitingText;         // the answer until the first chunk arrives
    static constexpr int visionPreviewMaxTokens = 4096;

    explicit ViewModel(RootViewModel& root, QObject* parent = nullptr);
    ~ViewModel() override;
    // The one shared by the quick-command panel and the context menu.
    static ViewModel& shared();

    [[nodiscard]] bool isThinking() const { return m_isThinking; }
    [[nodiscard]] std::optional<QString> aiResult() const { return m_aiResult; }
    [[nodiscard]] bool apiKeyRequired() const { return m_apiKeyRequired; }
    void setApiKeyRequired(bool value);
    [[nodiscard]] std::optional<Context> context() const { return m_context; }
    [[nodiscard]] std::optional<SubmittedCommand> submittedCommand() const { return m_submittedCommand; }
    [[nodiscard]] std::optional<QString> partialAIResult() const { return m_partialAIResult; }
    [[nodiscard]] const std::optional<RunError>& error() const { return m_error; }
    [[nodiscard]] std::optional<QString> errorDescription() const;
    // The alert clears the error once shown.
    void clearError();
    [[nodiscard]] Assistant* assistant() const { return m_assistant.data(); }
    // Empties the history when the assistant differs from the current one.
    void setAssistant(Assistant* assistant);
    [[nodiscard]] CommandProtocol* selectedCommand() const;
    // A stored command (also the same one again, also none) empties the history; a typed
    // QuickCommand keeps the conversation. Then the model follows the command.
    void setSelectedCommand(CommandProtocol* command);
    [[nodiscard]] QString model() const { return m_model; }
    void setModel(const QString& model);
    // The command's model when it has one (an empty one included), else the default model.
    void updateModel();
    [[nodiscard]] QList<AIPayload> history() const { return m_history; }
    // The backend of the current run, while there is one.
    [[nodiscard]] AIInterface* aiInterface() const { return m_interface.get(); }

    // Stores the context (a different one empties the history) and, with `run`, starts a run
    // on a later turn of the main loop.
    void setContext(const std::optional<Context>& context, bool run);
    // Sends the selected command with the context to the backend of the model and starts
    // streaming; returns at once. When the keychain has not read the provider's key yet, the
    // run starts once the key has come (a cancel or reset meanwhile drops it).
    void run(bool regenerate = false);
    // Runs the last request again (a typed prompt gets back the title and prompt it was sent with).
    void regenerate();
    // Stops the stream; the answer keeps the text received so far.
    void cancel();
    // Stops the stream and forgets the conversation, its answer and its context.
    void reset();
    // Takes an interactive screenshot through the central state's ScreenshotSource and, unless the
    // user cancelled, runs on its image and recognised text. screenshotEnded follows in every case,
    // so that a window that stepped aside for the screenshot can come back.
    void useScreenshotAsContext();
    // Shows another panel's answer and submitted command as they stand, for a window the
    // conversation moves to; a stream that runs there stays there.
    void showTransferredRun(const std::optional<QString>& aiResult, const std::optional<SubmittedCommand>& submitted);

    // `image` redrawn at width x height pixels (fractions dropped) as PNG; none when a side is
    // not at least one pixel or encoding fails.
    [[nodiscard]] static std::optional<QByteArray> resizedPNGData(const QImage& image, double width, double height);

Q_SIGNALS:
    void isThinkingChanged();
    void aiResultChanged();
    void apiKeyRequiredChanged();
    void contextChanged();
    void submittedCommandChanged();
    // Once per streamed piece, also a piece equal to the one before, and once at the end.
    void partialAIResultChanged();
    void errorChanged();
    void assistantChanged();
    void selectedCommandChanged();
    void modelChanged();
    // A screenshot became the context: the program should come to the front again.
    void activationRequested();
    // A screenshot asked for with useScreenshotAsContext is over: taken (after activationRequested),
    // cancelled, failed, or not possible at all.
    void screenshotEnded();

private:
    struct Deleter
    {
        void operator()(AIInterface* backend) const;
    };

    // The plain values the run's request is built from.
    [[nodiscard]] RunRequestInput requestInput(const CommandProtocol& command, bool isSaved, bool regenerate) const;
    // Sends the built request on the current backend and remembers what it was made with.
    void send(const RunRequest& request, const RunRequestInput& input, quint64 runSerial, bool isSaved);
    void handleStreamUpdate(quint64 run, bool isSavedCommand, const AIStreamUpdate& update);
    void fail(const RunError& error);
    void setThinking(bool value);
    void setAIResult(const std::optional<QString>& value);
    // The text the history keeps of a finished answer: the latest answer's own when they are equal.
    [[nodiscard]] const QString& keptAnswer(const QString& accumulated) const;
    void setPartialAIResult(const std::optional<QString>& value);
    // Notifies also when the value is unchanged: each streamed piece is news of its own, and
    // whoever follows the stream piece by piece must not lose one equal to the piece before.
    void publishPartialAIResult(const std::optional<QString>& value);
    void setSubmittedCommand(const std::optional<SubmittedCommand>& value);
    void setError(const std::optional<RunError>& value);

    RootViewModel& m_root;
    std::unique_ptr<AIInterface, Deleter> m_interface;
    bool m_isThinking = false;
    std::optional<QString> m_aiResult;
    bool m_apiKeyRequired = false;
    std::optional<Context> m_context;
    std::optional<SubmittedCommand> m_submittedCommand;
    std::optional<QString> m_partialAIResult;
    std::optional<RunError> m_error;
    QPointer<Assistant> m_assistant;
    bool m_hasAssistant = false;         // an assistant was set, even when it has been deleted since
    QPointer<QObject> m_selectedCommand; // a Command or a QuickCommand
    QString m_model = QStringLiteral("openai::gpt-3.5-turbo");
    std::optional<QString> m_lastUsedModel;
    std::optional<Context> m_lastUsedContext;
    std::optional<float> m_lastUsedVisionScale;
    QList<AIPayload> m_history;

    quint64 m_keyWaits = 0;              // serial of the newest run asked for, which may wait for its key
    quint64 m_lastRun = 0;               // serial of the newest run started
    std::optional<quint64> m_currentRun; // the run whose updates are shown; none after reset()
    bool m_currentRunEnded = false;      // its final update has been applied
    bool m_answerFollowsStream = false;  // aiResult is this run's streamed text so far
};
