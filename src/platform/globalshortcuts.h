#pragma once

#include "platform/shortcutfacility.h"

#include <QKeyCombination>
#include <QKeySequence>
#include <QObject>
#include <QString>
#include <QStringList>

#include <map>
#include <memory>
#include <optional>

// Key combinations that work whichever program has the keyboard focus, registered by name (one
// of the recorded shortcut names). create() picks what the desktop offers: passive key grabs on
// X11, the desktop's GlobalShortcuts portal on Wayland, else nothing (isAvailable() false; the
// actions then remain reachable as "quorvelin --action NAME", which the desktop's own shortcut
// settings can bind).
//
// Only the first combination of a key sequence counts. A name fires once per press: on X11 when its
// key is released (a held key's autorepeat fires nothing more), through the portal when the
// desktop reports the press.
class GlobalShortcuts : public ShortcutFacility
{
    Q_OBJECT
    Q_PROPERTY(bool available READ isAvailable NOTIFY availableChanged)
public:
    static std::unique_ptr<GlobalShortcuts> create(QObject* parent = nullptr);
    // A modifier or lock key: it only changes other keys, so it is never a shortcut's key.
    static bool isModifierKey(int key);
    ~GlobalShortcuts() override;

    [[nodiscard]] virtual bool isAvailable() const = 0;
    // Whether isAvailable() is final; the desktop's portal tells only after a while.
    [[nodiscard]] virtual bool isAvailabilityKnown() const { return true; }

    // Registers a name's combination, moves it to a new one, or with none (or an empty sequence)
    // drops it. Returns the reason, readable by the user, when the combination cannot be had: it
    // is taken by another program, it is not on this keyboard, it is a modifier alone, another of
    // our names holds it. The name then has no combination, and grabFailed tells it too, once
    // per name and combination. Registering what a name already holds does nothing.
    std::optional<QString> setShortcut(const QString& name, const std::optional<QKeySequence>& shortcut) final;
    // Every name holding a combination.
    [[nodiscard]] QStringList names() const;
    [[nodiscard]] std::optional<QKeySequence> shortcut(const QString& name) const;
    // setDescription() is heard where the desktop lists the shortcuts programs hold (the portal
    // shows a command's title beside its combination). activated(), pressed() and grabFailed()
    // come from ShortcutFacility; pressed() is for work that can start early, and backends that
    // learn of the release only may not send it.

Q_SIGNALS:
    void availableChanged(bool available);
    // The desktop answered whether it offers global shortcuts (only where that takes a while).
    void availabilityKnown(bool available);

protected:
    explicit GlobalShortcuts(QObject* parent);

    // Takes the combination for the name (which holds none at the moment); the reason on failure.
    virtual std::optional<QString> bind(const QString& name, QKeyCombination combination) = 0;
    virtual void unbind(const QString& name) = 0;
    // A combination the backend lost or was refused later (the portal answers asynchronously).
    void bindingFailed(const QString& name, const QString& reason);
    // The name's shortcut was used; ignored for names that hold no combination.
    void fire(const QString& name);
    // The name's key went down (not repeated while held).
    void press(const QString& name);
    [[nodiscard]] const std::map<QString, QKeyCombination>& bindings() const { return m_bindings; }

private:
    void reportFailure(const QString& name, QKeyCombination combination, const QString& reason);

    std::map<QString, QKeyCombination> m_bindings;
    // The combination whose failure was last told per name, so it is told once.
    std::map<QString, QKeyCombination> m_reported;
};
