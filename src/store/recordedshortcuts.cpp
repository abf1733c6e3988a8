/*
 * Stores each name's key sequence as portable text in UserDefaults, under the prefix plus the
 * name. Changes to any prefixed key come back as shortcutChanged with the prefix stripped. The
 * desktop's keys are kept only in an in-memory hash.
 */
#include "store/recordedshortcuts.h"

#include "store/namedactions.h"
#include "store/sharedinstance.h"
#include "store/userdefaults.h"

namespace {
const QString keyPrefix = QStringLiteral("KeyboardShortcuts_");
}

QStringList RecordedShortcuts::actionNames()
{
    return shortcutActionNames();
}

RecordedShortcuts::RecordedShortcuts(UserDefaults& defaults, QObject* parent) : QObject(parent), m_defaults(defaults)
{
    // For example, a change to "KeyboardShortcuts_webMode" emits shortcutChanged("webMode"). Keys
    // without the prefix are ignored.
    connect(&m_defaults, &UserDefaults::valueChanged, this, [this](const QString& key) {
        if (key.startsWith(keyPrefix))
            Q_EMIT shortcutChanged(key.mid(keyPrefix.size()));
    });
}

RecordedShortcuts& RecordedShortcuts::shared()
{
    return SharedInstance<RecordedShortcuts>::get();
}

QString RecordedShortcuts::settingsKey(const QString& name)
{
    return keyPrefix + name;
}

std::optional<QKeySequence> RecordedShortcuts::shortcut(const QString& name) const
{
    // Only a stored string counts. Any other type, or text that parses to an empty sequence, gives
    // none.
    const QVariant stored = m_defaults.object(settingsKey(name));
    if (stored.metaType().id() != QMetaType::QString)
        return std::nullopt;
    QKeySequence sequence = QKeySequence::fromString(stored.toString(), QKeySequence::PortableText);
    if (sequence.isEmpty())
        return std::nullopt;
    return sequence;
}

bool RecordedShortcuts::setShortcut(const QString& name, const std::optional<QKeySequence>& shortcut)
{
    const QString key = settingsKey(name);
    // An unchanged value returns true without writing, so no valueChanged is raised. Otherwise
    // success is read from lastWriteError after the write.
    if (!shortcut || shortcut->isEmpty()) {
        if (!m_defaults.contains(key))
            return true;
        m_defaults.removeObject(key);
    } else {
        const QString text = shortcut->toString(QKeySequence::PortableText);
        if (m_defaults.object(key) == QVariant(text))
            return true;
        m_defaults.setObject(key, text);
    }
    return !m_defaults.lastWriteError().has_value();
}

QStringList RecordedShortcuts::names() const
{
    QStringList result;
    for (const QString& key : m_defaults.keys()) {
        // Filtered through shortcut(), so prefixed keys holding unusable values are not listed.
        if (key.startsWith(keyPrefix) && shortcut(key.mid(keyPrefix.size())))
            result.append(key.mid(keyPrefix.size()));
    }
    return result;
}

std::optional<QString> RecordedShortcuts::desktopKey(const QString& name) const
{
    const auto found = m_desktopKeys.constFind(name);
    if (found == m_desktopKeys.cend())
        return std::nullopt;
    return *found;
}

void RecordedShortcuts::reportDesktopKey(const QString& name, const std::optional<QString>& key)
{
    // An unchanged value returns early and emits nothing.
    if (desktopKey(name) == key)
        return;
    if (key)
        m_desktopKeys.insert(name, *key);
    else
        m_desktopKeys.remove(name);
    Q_EMIT desktopKeyChanged(name);
}
