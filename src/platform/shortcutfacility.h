#pragma once

#include <QKeySequence>
#include <QObject>
#include <QString>

#include <optional>

// Global key combinations by name, as the shell registers and hears them. GlobalShortcuts is
// the desktop's; tests hand in a stand-in that records what was registered.
class ShortcutFacility : public QObject
{
    Q_OBJECT
public:
    // Registers, moves or (with none) drops a name's combination; the reason when it cannot be
    // had (another program holds it).
    virtual std::optional<QString> setShortcut(const QString& name, const std::optional<QKeySequence>& shortcut) = 0;
    // What a name does, where the desktop lists the shortcuts it grants. Set before the name's
    // combination.
    virtual void setDescription(const QString& /*name*/, const QString& /*description*/) {}
    // Why the desktop grants no global shortcuts at all, while it grants none (no way to have them,
    // or it turned them down). Every name then fails with this reason: one thing to tell, not one
    // per name.
    [[nodiscard]] virtual std::optional<QString> desktopRefusal() const { return std::nullopt; }
    // Where the desktop, not the program, decides which key a name gets: the key it gave the name,
    // as it describes it ("Ctrl+Alt+Q"), which may be another than the recorded one, or an empty
    // text while it gave none. None where the recorded combination is the key, or while the
    // desktop has not said.
    [[nodiscard]] virtual std::optional<QString> desktopKey(const QString& /*name*/) const { return std::nullopt; }

Q_SIGNALS:
    void activated(const QString& name);
    // The name's key went down, before activated() at its release (where the desktop tells).
    void pressed(const QString& name);
    void grabFailed(const QString& name, const QString& reason);
    // desktopKey() of the name changed.
    void desktopKeyChanged(const QString& name);

protected:
    using QObject::QObject;
};
