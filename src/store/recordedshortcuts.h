#pragma once

#include <QHash>
#include <QKeySequence>
#include <QObject>
#include <QString>
#include <QStringList>

#include <optional>

class UserDefaults;

// The key combinations the user recorded, by shortcut name: one of the five action names or a
// command's identifier. Each is kept in the settings file under "KeyboardShortcuts_" and the name,
// as the combination's portable text ("Ctrl+Shift+K"); a name without a combination has no entry.
// The settings window records into it; the shell registers what it holds.
class RecordedShortcuts : public QObject
{
    Q_OBJECT
public:
    static constexpr QLatin1StringView selectToAI{"selectToAI"};
    static constexpr QLatin1StringView quickCommand{"quickCommand"};
    static constexpr QLatin1StringView takeScreenshot{"takeScreenshot"};
    static constexpr QLatin1StringView selectToCopy{"selectToCopy"};
    static constexpr QLatin1StringView webMode{"webMode"};
    // The names of the actions a shortcut can be recorded for (see namedActions()).
    static QStringList actionNames();

    explicit RecordedShortcuts(UserDefaults& defaults, QObject* parent = nullptr);
    static RecordedShortcuts& shared();

    static QString settingsKey(const QString& name);

    // The recorded combination of a name; none when nothing usable is stored.
    [[nodiscard]] std::optional<QKeySequence> shortcut(const QString& name) const;
    // Records (or, with none or an empty sequence, removes) a name's combination. False when the
    // settings file could not be written.
    bool setShortcut(const QString& name, const std::optional<QKeySequence>& shortcut);
    // Every name that has a combination.
    [[nodiscard]] QStringList names() const;

    // A field started (true) or stopped (false) recording a combination: global shortcuts are let
    // go meanwhile, as a grabbed combination never reaches the field.
    void reportRecording(bool recording) { Q_EMIT recordingChanged(recording); }
    // The desktop refused the grab of a name's combination: the fields of that name show why.
    void reportRegistrationFailure(const QString& name, const QString& reason)
    {
        Q_EMIT registrationFailed(name, reason);
    }
    // Where the desktop decides which key a name gets (its GlobalShortcuts portal), the key it
    // gave the name as it describes it ("Ctrl+Alt+Q"), which may be another than the recorded
    // one, or an empty text while it gave none; none where the recorded combination is the key or
    // the desktop has not said. Kept for this run only: the fields of the name show it.
    [[nodiscard]] std::optional<QString> desktopKey(const QString& name) const;
    void reportDesktopKey(const QString& name, const std::optional<QString>& key);

Q_SIGNALS:
    // A name's combination was recorded, changed or removed.
    void shortcutChanged(const QString& name);
    void recordingChanged(bool recording);
    void registrationFailed(const QString& name, const QString& reason);
    void desktopKeyChanged(const QString& name);

private:
    UserDefaults& m_defaults;
    QHash<QString, QString> m_desktopKeys;
};
