#include "panels/runtransfer.h"

#include "app/rootviewmodel.h"
#include "app/viewmodel.h"
#include "providers/quickcommand.h"
#include "store/entities.h"

std::optional<Command*> storedCommandWithPrompt(const RootViewModel& root, const std::optional<QString>& prompt)
{
    const QList<Command*> commands = root.commands();
    for (Command* command : commands) {
        if (command->command() == prompt)
            return command;
    }
    return std::nullopt;
}

std::shared_ptr<ViewModel> transferredRun(RootViewModel& root, const ViewModel& run, const QuickCommand& typed)
{
    auto moved = std::make_shared<ViewModel>(root);
    CommandProtocol* command = nullptr;
    if (auto* stored = dynamic_cast<Command*>(run.selectedCommand())) {
        command = stored;
    } else {
        // What was sent, not what is typed now. Stored whatever the auto-save setting, so the
        // new window runs a command that outlives the panel; never an empty one.
        const std::optional<ViewModel::SubmittedCommand> submitted = run.submittedCommand();
        auto* copy = new QuickCommand(std::nullopt, std::nullopt, typed.model(), moved.get());
        copy->setCommand(submitted ? submitted->prompt : typed.command());
        copy->setTitle(submitted ? submitted->title : typed.title());
        copy->setCreativity(typed.creativity());
        const bool blank = copy->command().value_or(QString()).trimmed().isEmpty();
        if (!blank) {
            const std::optional<Command*> found = storedCommandWithPrompt(root, copy->command());
            command = found ? *found : root.saveQuickCommand(*copy);
        }
        if (!command && !blank)
            command = copy; // the store refused it: the window still gets the prompt
    }
    moved->setSelectedCommand(command);
    // After the command: selecting it sets the command's model, the run's own choice wins.
    moved->setModel(run.model());
    moved->setContext(run.context(), false);
    moved->showTransferredRun(run.aiResult(), run.submittedCommand());
    return moved;
}
