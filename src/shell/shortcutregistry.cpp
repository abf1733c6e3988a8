/*
 * Keeps the desktop's global shortcuts in step with the recorded combinations, through
 * ShortcutFacility. The names are the action names plus each command's identifier text.
 * m_registered holds what the facility accepted, and m_failures holds the last refusal reason per
 * name, so each distinct reason is signalled once, whether it comes from a registration or from
 * grabFailed. start hooks recording and command-list changes. sync drops unwanted names, then
 * update compares each wanted name's combination and registers it again where needed. Suspension
 * releases every grab, and resuming runs sync to restore them. Presses are resolved to an action
 * or command when they arrive.
 */
#include "shell/shortcutregistry.h"

#include "app/rootviewmodel.h"
#include "platform/shortcutfacility.h"
#include "shell/shelllog.h"
#include "store/entities.h"
#include "store/namedactions.h"
#include "store/recordedshortcuts.h"

ShortcutRegistry::ShortcutRegistry(RecordedShortcuts& recorded, RootViewModel& root, ShortcutFacility& facility,
                                   QObject* parent)
    : QObject(parent), m_recorded(recorded), m_root(root), m_facility(facility)
{
    connect(&m_facility, &ShortcutFacility::activated, this, &ShortcutRegistry::onActivated);
    connect(&m_facility, &ShortcutFacility::grabFailed, this, [this](const QString& name, const QString& reason) {
        // The same reason repeated for a name is not signalled again; a different one replaces it
        // and is signalled.
        if (m_failures.value(name) == reason)
            return;
        m_failures.insert(name, reason);
        Q_EMIT registrationFailed(name, reason);
    });
    // The settings show the key that works, where the desktop chose it.
    connect(&m_facility, &ShortcutFacility::desktopKeyChanged, this,
            [this](const QString& name) { m_recorded.reportDesktopKey(name, m_facility.desktopKey(name)); });
}

void ShortcutRegistry::start()
{
    // Idempotent, so the connections below are made only once.
    if (m_started)
        return;
    m_started = true;
    connect(&m_recorded, &RecordedShortcuts::shortcutChanged, this, &ShortcutRegistry::update);
    connect(&m_root, &RootViewModel::commandsChanged, this, &ShortcutRegistry::sync);
    // Registers everything recorded so far; this does nothing if the registry was suspended before
    // start.
    sync();
}

std::optional<QString> ShortcutRegistry::failure(const QString& name) const
{
    const auto found = m_failures.constFind(name);
    if (found == m_failures.cend())
        return std::nullopt;
    return *found;
}

QStringList ShortcutRegistry::wantedNames() const
{
    // The action names come first, followed by one identifier text per command.
    QStringList names = RecordedShortcuts::actionNames();
    for (const Command* command : m_root.commands()) {
        // A command without an identifier has no name to record a combination under.
        if (const auto text = uuidText(command->identifier()))
            names.append(*text);
    }
    return names;
}

QString ShortcutRegistry::descriptionOf(const QString& name) const
{
    // A named action uses its own text; otherwise the command's title is quoted, and a missing
    // command or title gives an empty quote.
    if (const NamedAction* action = namedAction(name))
        return action->desktopDescriptionText();
    const Command* command = commandNamed(name);
    return tr("Run the command \"%1\"").arg(command ? command->title().value_or(QString()) : QString());
}

Command* ShortcutRegistry::commandNamed(const QString& name) const
{
    for (Command* command : m_root.commands()) {
        // A linear search on each lookup; a command without identifier text compares unequal to
        // every name.
        if (uuidText(command->identifier()) == name)
            return command;
    }
    return nullptr;
}

void ShortcutRegistry::sync()
{
    // While suspended nothing is registered; setSuspended(false) runs sync again.
    if (m_suspended)
        return;
    const QStringList wanted = wantedNames();
    // Names gone (deleted commands) first, so their combinations are free for new ones.
    const QStringList registered = m_registered.keys();
    for (const QString& name : registered) {
        if (!wanted.contains(name)) {
            m_facility.setShortcut(name, std::nullopt);
            m_registered.remove(name);
            // Its failure goes too, so failure() reports nothing for a name no longer wanted.
            m_failures.remove(name);
        }
    }
    for (const QString& name : wanted)
        update(name);
}

void ShortcutRegistry::setSuspended(bool suspended)
{
    if (m_suspended == suspended)
        return;
    m_suspended = suspended;
    // Before start only the flag changes, and start's sync honours it.
    if (!m_started)
        return;
    if (suspended) {
        // Each grab is released, but the failures are kept, so those names are retried on resume.
        const QStringList names = m_registered.keys();
        for (const QString& name : names)
            m_facility.setShortcut(name, std::nullopt);
        m_registered.clear();
        return;
    }
    sync();
}

void ShortcutRegistry::update(const QString& name)
{
    if (!m_started || m_suspended)
        return;
    // A name that is neither an action nor a current command counts as having no combination, so a
    // deleted command's leftover registration is dropped.
    const bool known = RecordedShortcuts::actionNames().contains(name) || commandNamed(name);
    std::optional<QKeySequence> shortcut = known ? m_recorded.shortcut(name) : std::nullopt;
    // An empty key sequence means no combination.
    if (shortcut && shortcut->isEmpty())
        shortcut.reset();
    const auto current = m_registered.constFind(name);
    if (!shortcut) {
        if (current != m_registered.cend()) {
            m_facility.setShortcut(name, std::nullopt);
            m_registered.remove(name);
        }
        m_failures.remove(name);
        return;
    }
    // Unchanged and accepted: nothing to do. A name that has a recorded failure is retried on
    // every call.
    if (current != m_registered.cend() && *current == *shortcut && !m_failures.contains(name))
        return;
    // The description is recomputed only here, so a renamed command's title reaches the desktop
    // only when its combination is registered again.
    m_facility.setDescription(name, descriptionOf(name));
    if (const std::optional<QString> refused = m_facility.setShortcut(name, shortcut)) {
        // A refused name is kept out of m_registered, so a later update tries it again.
        m_registered.remove(name);
        qCInfo(lcShell) << "global shortcut refused for" << name;
        if (m_failures.value(name) != *refused) {
            m_failures.insert(name, *refused);
            Q_EMIT registrationFailed(name, *refused);
        }
        return;
    }
    m_failures.remove(name);
    m_registered.insert(name, *shortcut);
}

void ShortcutRegistry::onActivated(const QString& name)
{
    // Action names are checked first. Otherwise the command is looked up at press time, so a name
    // whose command has been deleted does nothing.
    if (RecordedShortcuts::actionNames().contains(name)) {
        Q_EMIT actionActivated(name);
        return;
    }
    if (Command* command = commandNamed(name))
        Q_EMIT commandActivated(command);
}
