#pragma once

#include "shell/shellports.h"

class GlobalInput;
class GlobalShortcuts;
class KeyPoster;
class RawInputMonitor;

// The desktop's global key combinations as the shell's shortcut seam.
class GlobalShortcutsFacility : public ShortcutFacility
{
    Q_OBJECT
public:
    explicit GlobalShortcutsFacility(GlobalShortcuts& shortcuts, QObject* parent = nullptr);
    std::optional<QString> setShortcut(const QString& name, const std::optional<QKeySequence>& shortcut) override;
    void describe(const QString& name, const QString& description) override;

private:
    GlobalShortcuts& m_shortcuts;
};

// Feeds what the raw input monitor sees into the shell's view of the user's input, and keeps
// the monitor deaf while Quorvelin posts keys of its own.
void connectRawInput(RawInputMonitor& monitor, GlobalInput& input, KeyPoster& keys);
