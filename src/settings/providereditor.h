#pragma once

#include <QMessageBox>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QUuid>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class AIInterface;
class AIProvider;
class QFormLayout;
class QHBoxLayout;
class QLabel;
class QLayout;
class QLineEdit;

class QProgressBar;
class QPushButton;
class RootViewModel;

// The form in which the user edits one AI provider, or creates an OpenAI-compatible custom
// provider: name, host, API key and the models the user adds. "Save" stores the fields through
// the provider (the key into the Secret Service) and then checks the key with one short request;
// the dot beside the buttons shows the result. "Delete" removes a custom provider with its key.
// "Close" asks the sheet to close (dismissRequested).
//
// The provider is held by its id and looked up whenever it is used, so a list rebuilt after a
// save, or a provider deleted meanwhile, never leaves the form with a stale one.
class ProviderEditor : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(bool checking READ isChecking NOTIFY checkingChanged)

public:
    enum class KeyState { valid, notValid, unknown };
    Q_ENUM(KeyState)

    // Editing the provider of an id, or creating a custom provider.
    class Mode
    {
    public:
        static Mode edit(const QString& providerId) { return Mode(providerId); }
        static Mode newProvider() { return Mode(std::nullopt); }
        [[nodiscard]] bool isNew() const { return !m_providerId.has_value(); }
        // The edited provider's id; empty in new mode.
        [[nodiscard]] QString providerId() const { return m_providerId.value_or(QString()); }

    private:
        explicit Mode(std::optional<QString> id) : m_providerId(std::move(id)) {}
        std::optional<QString> m_providerId;
    };

    // Builds a hint shown under the API-key field (edit mode only) or under the models field;
    // none shows nothing.
    using HintBuilder = std::function<QWidget*(QWidget* parent)>;

    // What a Host text stands for.
    struct HostCheck
    {
        std::optional<QUrl> url; // none for an empty text
        QString error;           // why the text is refused; empty when it is fine
        bool plainHttpToRemote = false;
    };
    // Trims the text and accepts only an http or https address with a host. The empty text is no
    // host. plainHttpToRemote tells an http address whose host is not this machine.
    static HostCheck checkHost(const QString& text);
    // The Custom Models text as names: split at commas, trimmed, empty pieces dropped, in order.
    static QStringList modelNames(const QString& text);

    ProviderEditor(RootViewModel& root, Mode mode, HintBuilder apiKeyHint = {}, HintBuilder modelsHint = {},
                   QWidget* parent = nullptr);
    ~ProviderEditor() override;

    [[nodiscard]] const Mode& mode() const { return m_mode; }
    // The edited provider as the central state has it now; none in new mode or once it is gone.
    [[nodiscard]] std::shared_ptr<AIProvider> provider() const;
    // The identifier a save in new mode gives the new provider.
    [[nodiscard]] QUuid newProviderIdentifier() const { return m_newIdentifier; }

    [[nodiscard]] bool isChecking() const { return m_checking; }
    [[nodiscard]] std::optional<KeyState> keyState() const { return m_keyState; }
    // The message of the error alert, while one is shown.
    [[nodiscard]] std::optional<QString> error() const { return m_error; }
    // Why the last key write failed, shown under the key field; empty when it did not.
    [[nodiscard]] QString keyError() const;

    // The open alert or question of the form, if any (for whoever drives the form by code).
    [[nodiscard]] QMessageBox* openMessage() const { return m_message; }

public Q_SLOTS:
    void save();
    void deleteProvider();

Q_SIGNALS:
    // Close was pressed or the provider was deleted: the sheet should close.
    void dismissRequested();
    void checkingChanged(bool checking);
    void keyStateChanged();
    void errorChanged();
    // A save ended, with or without a key check, successfully or not.
    void saveFinished();
    void modeChanged();

private:
    void buildForm(const HintBuilder& apiKeyHint, const HintBuilder& modelsHint);
    QLayout* buildHeader();
    void addNameRow();
    void addHostRow();
    void addApiKeyRow(const HintBuilder& apiKeyHint);
    void addModelsRow(const HintBuilder& modelsHint);
    QWidget* buildButtonRow();
    void addKeyCheckIndicator(QHBoxLayout* row, QWidget* parent);
    void wireSignals();
    void updateRows();
    void load();
    void continueSave(const HostCheck& host);
    void storeKeyThenCheck(const std::shared_ptr<AIProvider>& target, bool isNew);
    void checkKey(const QString& providerId);
    void finishSave();
    void setChecking(bool checking);
    void setKeyState(std::optional<KeyState> state);
    void setKeyError(const QString& text);
    void showError(const QString& text);
    void ask(const QString& title, const QString& text, const QString& confirm, std::function<void()> confirmed);
    void updateIndicator();

    RootViewModel& m_root;
    Mode m_mode;
    QUuid m_newIdentifier;
    bool m_checking = false;
    std::optional<KeyState> m_keyState;
    std::optional<QString> m_error;
    std::unique_ptr<AIInterface> m_check;
    QMetaObject::Connection m_keyWrite;

    QLabel* m_headerIcon = nullptr;
    QLabel* m_headerTitle = nullptr;
    QFormLayout* m_form = nullptr;
    QLineEdit* m_name = nullptr;
    QLineEdit* m_host = nullptr;
    QLabel* m_hostNote = nullptr;
    QLineEdit* m_apiKey = nullptr;
    QWidget* m_apiKeyHint = nullptr;
    QLabel* m_keyErrorLabel = nullptr;
    QLineEdit* m_models = nullptr;
    QProgressBar* m_spinner = nullptr;
    QLabel* m_dot = nullptr;
    QPushButton* m_saveButton = nullptr;
    QPushButton* m_deleteButton = nullptr;
    QPushButton* m_closeButton = nullptr;
    QPointer<QMessageBox> m_message;
};
