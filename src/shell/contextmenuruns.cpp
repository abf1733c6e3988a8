/*
 * Runs a command, or shows the context menu, on what the user selected. handleSelection defers the
 * work to processSelection. That step captures the selected text or, failing that, an interactive
 * screenshot, then runs the command or opens the menu at the pointer. runCommand picks the road:
 * the panel when keys cannot be posted, a delayed recapture for paste-inline, or inline replace or
 * insert-after when Shift or Alt alone is held. After each asynchronous step, commands are checked
 * again against the root's list, because one may be deleted meanwhile.
 */
#include "shell/contextmenuruns.h"

#include "app/rootviewmodel.h"
#include "platform/clipboardaccess.h"
#include "platform/desktopstate.h"
#include "platform/keyinjection.h"
#include "platform/selectioncapture.h"
#include "platform/usernotifier.h"
#include "shell/contextmenu.h"
#include "shell/desktopqueries.h"
#include "shell/inlineinsertioncontroller.h"
#include "shell/panelpresenter.h"
#include "store/entities.h"

#include <QMenu>
#include <QTimer>

#include <utility>

ContextMenuRuns::ContextMenuRuns(const Services& services, QObject* parent) : QObject(parent), m_services(services)
{}

ContextMenuRuns::~ContextMenuRuns()
{
    // Deletes a menu that is still open; a closed one is already gone and the QPointer is null.
    delete m_contextMenu.data();
}

bool ContextMenuRuns::isLive(const QPointer<Command>& command) const
{
    // A deleted command lingers until the event loop removes it: it is gone once it left the list.
    return command && m_services.root.commands().contains(command.data());
}

void ContextMenuRuns::handleSelection(Command* command, bool pasteInline)
{
    QPointer<Command> guarded(command);
    // This tells the two nulls apart later: null from the start means show the menu, while null
    // afterwards means the command was deleted.
    const bool hadCommand = command != nullptr;
    // A zero delay lets the caller's current event finish before the work starts.
    QTimer::singleShot(0, this, [this, guarded, hadCommand, pasteInline] {
        if (hadCommand && !isLive(guarded))
            return; // deleted meanwhile
        processSelection(guarded.data(), pasteInline);
    });
}

void ContextMenuRuns::processSelection(Command* command, bool pasteInline)
{
    // The key of the run this leads to is read while the selection is captured.
    m_services.root.readProviderKeys();
    QPointer<Command> guarded(command);
    const bool hadCommand = command != nullptr;
    const auto proceed = [this, guarded, hadCommand, pasteInline](const ViewModel::Context& context) {
        if (hadCommand) {
            if (isLive(guarded))
                runCommand(guarded.data(), context, pasteInline);
            return;
        }
        showContextMenu(context, m_services.desktop.pointer());
    };
    m_services.capture.selectedText(hadCommand).then(this, [this, proceed](const std::optional<QString>& text) {
        if (text) {
            proceed(ViewModel::Context{std::nullopt, *text, std::nullopt});
            return;
        }
        // Nothing selected anywhere: the user shows what to work on with a screenshot.
        m_services.capture.takeScreenshot(false).then(
            this, [proceed](const std::optional<SelectionCapture::Screenshot>& shot) {
                // A null image also counts as cancelled, so nothing runs on an empty capture.
                if (!shot || shot->image.isNull())
                    return; // cancelled
                proceed(ViewModel::Context{std::nullopt, shot->text, shot->image});
            });
    });
}

QMenu* ContextMenuRuns::makeContextMenu(const ViewModel::Context& context, QWidget* parent)
{
    ContextMenuActions actions;
    actions.copy = [this, context] { copyContextToPasteboard(context); };
    actions.quickCommand = [this, context] { m_services.panels.showQuickCommandPane(context, false); };
    actions.run = [this, context](const QPointer<Command>& command) {
        if (isLive(command))
            runCommand(command.data(), context, false);
    };
    return buildContextMenu(m_services.root.visibleCommands(), actions, this, parent);
}

void ContextMenuRuns::showContextMenu(const ViewModel::Context& context, QPoint globalPosition)
{
    // Without a way to place a menu at the pointer, the panel takes the selection instead; the
    // menu's Shift and Alt choices go with it.
    if (waylandSession()) {
        tellNoPasteInPlace();
        m_services.panels.showQuickCommandPane(context, false);
        return;
    }
    // Only one menu is kept. deleteLater keeps the old menu alive through any event it is still
    // handling.
    if (m_contextMenu) {
        m_contextMenu->close();
        m_contextMenu->deleteLater();
    }
    QMenu* menu = makeContextMenu(context);
    // Closing deletes the menu. The zero-delay timer below holds the deletion until the triggered
    // action has run.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    connect(menu, &QMenu::aboutToHide, menu, [menu] {
        // The chosen action runs after the menu hides.
        QTimer::singleShot(0, menu, [menu] { menu->deleteLater(); });
    });
    // The QPointer goes null by itself when either road deletes the menu.
    m_contextMenu = menu;
    menu->popup(globalPosition);
    Q_EMIT contextMenuShown(menu);
}

void ContextMenuRuns::copyContextToPasteboard(const ViewModel::Context& context)
{
    // No text (a screenshot without any) leaves the clipboard as it is.
    if (context.text.isEmpty())
        return;
    m_services.clipboard.writeText(context.text);
}

void ContextMenuRuns::runCommand(Command* command, const ViewModel::Context& context, bool pasteInline)
{
    if (!command)
        return;
    // Pasting in place types into the program in front.
    if (!m_services.keys.canPostKeys()) {
        if (pasteInline)
            tellNoPasteInPlace();
        runCommandInQuickCommandPane(command, context);
        return;
    }
    // A screenshot context skips this and goes through the modifier checks below.
    if (pasteInline && !context.image) {
        // The caret goes behind the selection; a second look tells an editable field (the
        // selection collapsed) from text that stays selected.
        m_services.keys.postKey(VirtualKey::rightArrow, Qt::NoModifier);
        QPointer<Command> guarded(command);
        // The delay gives the program in front time to move the caret before the selection is read
        // again.
        QTimer::singleShot(pasteInlineRecaptureMs, this, [this, guarded, context] {
            if (isLive(guarded))
                insertAfterSelectionOrRun(context, guarded.data());
        });
        return;
    }
    const KeyboardState keyboard = m_services.desktop.keyboardState();
    // With Caps Lock on, both modes are off, and the modifier must be alone: Shift+Alt runs in the
    // panel.
    if (!keyboard.capsLock && keyboard.modifiers == Qt::ShiftModifier) {
        m_services.inlineInsertion.start(InlineInsertionController::Mode::replacing, context, command, true);
        return;
    }
    if (!keyboard.capsLock && keyboard.modifiers == Qt::AltModifier) {
        m_services.inlineInsertion.start(InlineInsertionController::Mode::insertAfter, context, command, true);
        return;
    }
    runCommandInQuickCommandPane(command, context);
}

void ContextMenuRuns::tellNoPasteInPlace()
{
    // std::exchange returns the old flag and sets it, so the notice shows once in this object's
    // life.
    if (std::exchange(m_noPasteInPlaceTold, true))
        return;
    m_services.notifier.notify(
        tr("Answers are not pasted in place here"),
        tr("Replacing the selection (Shift), inserting after it (Alt) and commands set to paste inline need keys "
           "typed into other programs, which this desktop does not allow. The command runs in the "
           "quick-command panel instead; \"Copy result\" (Ctrl+S) puts the answer on the clipboard."));
}

void ContextMenuRuns::insertAfterSelectionOrRun(const ViewModel::Context& context, Command* command)
{
    QPointer<Command> guarded(command);
    m_services.capture.selectedText(false).then(this, [this, guarded, context](const std::optional<QString>& text) {
        if (!isLive(guarded))
            return;
        // An empty recapture means the selection collapsed, so the answer is inserted after it;
        // text still selected sends the run to the panel.
        if (!text || text->isEmpty()) {
            m_services.inlineInsertion.start(InlineInsertionController::Mode::insertAfter, context, guarded.data(),
                                             false);
            return;
        }
        runCommandInQuickCommandPane(guarded.data(), context);
    });
}

void ContextMenuRuns::runCommandInQuickCommandPane(Command* command, const ViewModel::Context& context)
{
    m_services.root.setLastUsedCommand(command);
    m_services.quickViewModel.setSelectedCommand(command);
    m_services.panels.showQuickCommandPane(context, false);
    m_services.quickViewModel.setContext(context, true);
}
