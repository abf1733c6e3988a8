#pragma once

#include <QKeySequence>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <optional>

class QLabel;
class QLineEdit;
class QAction;
class RecordedShortcuts;

// A field that records one global key combination under a shortcut name ("quickCommand", a
// command's identifier...) into RecordedShortcuts, which stores it at once; whoever registers the
// shortcuts with the desktop follows RecordedShortcuts::shortcutChanged.
//
// Click the field (or press Space or Return in it) and press the combination: it must hold Ctrl,
// Alt or Super, unless the key is a function key. While recording, Escape stops without a
// change, Backspace or Delete removes the combination, and leaving the field stops too. The
// trailing clear button removes the combination. Combinations show as the desktop's native text
// ("Ctrl+Shift+K"). Its starts and stops of recording go to RecordedShortcuts::reportRecording;
// a refused grab reported there (reportRegistrationFailure) shows under the fields of its name.
// Where the desktop decides which key a name gets (RecordedShortcuts::desktopKey), the field shows
// the desktop's key, the one that works; when that is not the recorded one, the message under it
// says so and where the user changes it.
class ShortcutRecorder : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(bool recording READ isRecording NOTIFY recordingChanged)
    Q_PROPERTY(QString errorText READ errorText NOTIFY errorTextChanged)

public:
    ShortcutRecorder(RecordedShortcuts& shortcuts, const QString& name, QWidget* parent = nullptr);
    ~ShortcutRecorder() override;

    [[nodiscard]] QString name() const { return m_name; }
    // What a screen reader calls the field: "<action> shortcut" ("Quick Command shortcut").
    void setActionName(const QString& action);
    // The combination stored under the name now.
    [[nodiscard]] std::optional<QKeySequence> shortcut() const;
    [[nodiscard]] bool isRecording() const { return m_recording; }
    // What the field shows: the combination, the modifiers held while recording, or empty.
    [[nodiscard]] QString displayText() const;
    // The message under the field (a refused combination, a failed grab, a key the desktop keeps
    // instead of the recorded one); empty when none.
    [[nodiscard]] QString errorText() const { return m_errorText; }

public Q_SLOTS:
    void startRecording();
    void cancelRecording();
    // Removes the combination of the name.
    void clear();
    // Shows why the combination could not be registered; the next recording clears it.
    void showRegistrationError(const QString& reason);

Q_SIGNALS:
    void recordingChanged(bool recording);
    void errorTextChanged();
    // A combination was stored (none: removed) through this recorder.
    void shortcutRecorded(const std::optional<QKeySequence>& shortcut);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void setRecording(bool recording);
    void setErrorText(const QString& text);
    void setNotice(const QString& text);
    void showMessage();
    void store(const std::optional<QKeySequence>& shortcut);
    void handleKeyPress(const QKeyEvent& event);
    void refresh();
    [[nodiscard]] std::optional<QString> nameUsing(const QKeySequence& sequence) const;

    RecordedShortcuts& m_shortcuts;
    QString m_name;
    QLineEdit* m_field = nullptr;
    QAction* m_clearAction = nullptr;
    QLabel* m_errorLabel = nullptr;
    // What the message line shows: an error while there is one, else the notice.
    QString m_errorText;
    QString m_error;
    QString m_notice;
    QString m_heldModifiers;
    bool m_recording = false;
};
