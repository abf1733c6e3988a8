#pragma once

#include <QHash>
#include <QKeySequence>
#include <QObject>
#include <QStringList>

#include <optional>

class Command;
class RecordedShortcuts;
class RootViewModel;
class ShortcutFacility;

// Keeps the desktop's global key combinations in step with what the user recorded: the five
// action names, and one name per stored command (its identifier). A command added, a combination
// recorded or changed, a command deleted: each is registered, moved or dropped at once. A press is
// resolved to its command at that moment, so a deleted command can never run. Where the desktop
// decides which key a name gets, the key it reports goes to RecordedShortcuts::reportDesktopKey.
class ShortcutRegistry : public QObject
{
    Q_OBJECT
public:
    ShortcutRegistry(RecordedShortcuts& recorded, RootViewModel& root, ShortcutFacility& facility,
                     QObject* parent = nullptr);

    // Registers everything recorded now; later changes follow on their own.
    void start();

    // The names registered with the desktop and their combinations.
    [[nodiscard]] QHash<QString, QKeySequence> registered() const { return m_registered; }
    // Why the desktop refused a name's combination, while it does.
    [[nodiscard]] std::optional<QString> failure(const QString& name) const;

    // While suspended nothing is grabbed, so a combination being recorded reaches the recorder.
    void setSuspended(bool suspended);
    [[nodiscard]] bool isSuspended() const { return m_suspended; }

    // The stored command whose identifier text is `name`; none when there is none (any more).
    [[nodiscard]] Command* commandNamed(const QString& name) const;

Q_SIGNALS:
    void actionActivated(const QString& name);
    void commandActivated(Command* command);
    // The desktop refused a combination (another program holds it); reported once per refusal.
    void registrationFailed(const QString& name, const QString& reason);

private:
    [[nodiscard]] QStringList wantedNames() const;
    [[nodiscard]] QString descriptionOf(const QString& name) const;
    void sync();
    void update(const QString& name);
    void onActivated(const QString& name);

    RecordedShortcuts& m_recorded;
    RootViewModel& m_root;
    ShortcutFacility& m_facility;
    QHash<QString, QKeySequence> m_registered;
    QHash<QString, QString> m_failures;
    bool m_started = false;
    bool m_suspended = false;
};
