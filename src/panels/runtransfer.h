#pragma once

#include <QString>

#include <memory>
#include <optional>

class Command;
class QuickCommand;
class RootViewModel;
class ViewModel;

// The stored command whose prompt is `prompt`, if there is one.
[[nodiscard]] std::optional<Command*> storedCommandWithPrompt(const RootViewModel& root,
                                                              const std::optional<QString>& prompt);

// A copy of the quick-command panel's run for a standalone window: the same command, model,
// context, answer and conversation; the panel keeps its own. A typed prompt is stored first
// (whatever the auto-save setting, never an empty one), so the window runs a command that
// outlives the panel.
[[nodiscard]] std::shared_ptr<ViewModel> transferredRun(RootViewModel& root, const ViewModel& run,
                                                        const QuickCommand& typed);
