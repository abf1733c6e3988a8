/*
 * Builds the quick-command panel's palette list. The shared response entries come first, then the
 * panel's own entries, which call the operations the panel passes in. After them come the
 * default-assistant entry, one entry per stored assistant and one per visible model.
 */
#include "panels/quickcommandpalette.h"

#include "app/rootviewmodel.h"
#include "app/viewmodel.h"
#include "store/entities.h"
#include "themes/displaytext.h"

#include <QCoreApplication>
#include <QPointer>

namespace {

// A local tr so that this free function's strings translate under the QuickCommandPalette context.
QString tr(const char* text)
{
    return QCoreApplication::translate("QuickCommandPalette", text);
}

} // namespace

QList<ActionsView::Action> quickCommandPaletteActions(ViewModel& viewModel, RootViewModel& root,
                                                      ClipboardAccess& clipboard, PasteKeys keys, TellUser tell,
                                                      const QuickCommandPanelOperations& panel)
{
    // The shared response entries lead the list; the paste keys and the message callback move into
    // them.
    QList<ActionsView::Action> actions = responseActions(viewModel, clipboard, std::move(keys), std::move(tell));
    // What Ctrl+G does: the panel's input and the run's context, no run.
    actions.append({QStringLiteral("arrow.up.doc.on.clipboard"), tr("Get context from clipboard"),
                    keyText(Qt::CTRL | Qt::Key_G), false, panel.pasteAsContext});
    // No key sequence is given, so this entry shows no shortcut.
    actions.append(
        {QStringLiteral("camera.fill"), tr("Use screenshot as context"), std::nullopt, false, panel.takeScreenshot});
    actions.append({QStringLiteral("macwindow.on.rectangle"), tr("Transfer to new window"),
                    keyText(Qt::CTRL | Qt::Key_D), false, panel.transferToNewWindow});
    actions.append({QStringLiteral("trash"), tr("Clear"), keyText(Qt::CTRL | Qt::Key_K), false, panel.clear});
    // Guarded so that an entry still held after the view model is deleted does nothing.
    QPointer<ViewModel> vm(&viewModel);
    // The fourth field is true here, as it is for the assistant and model entries declared as
    // found by search only; choosing this entry clears the run's assistant.
    actions.append({QStringLiteral("brain.head.profile.fill"), tr("Assistant: Default"), std::nullopt, true, [vm] {
                        if (vm)
                            vm->setAssistant(nullptr);
                    }});
    // One entry per stored assistant, in the order the root lists them.
    const QList<Assistant*> assistants = root.assistants();
    for (Assistant* assistant : assistants)
        actions.append(assistantAction(assistant, viewModel));
    // alsoDefault: a model picked here also becomes the default model of later runs.
    actions.append(modelActions(root.visibleModels(), viewModel, root, ModelChoiceScope::alsoDefault));
    return actions;
}
