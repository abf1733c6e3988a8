#pragma once

#include "app/viewmodel.h"

#include <QMenu>
#include <QObject>
#include <QPointer>

class ClipboardAccess;
class Command;
class InlineInsertionController;
class KeyInjection;
class PanelPresenter;
class QWidget;
class RootViewModel;
class SelectionCapture;
class UserNotifier;
struct DesktopQueries;

// From a captured selection to a run: the context menu at the pointer, and the run modes a
// command is started in (the quick-command panel, replacing the selection, inserting after it).
// Main thread only; it never waits: captures answer through futures.
class ContextMenuRuns : public QObject
{
    Q_OBJECT
public:
    struct Services
    {
        RootViewModel& root;
        ViewModel& quickViewModel;
        SelectionCapture& capture;
        KeyInjection& keys;
        ClipboardAccess& clipboard;
        InlineInsertionController& inlineInsertion;
        PanelPresenter& panels;
        const DesktopQueries& desktop;
        UserNotifier& notifier;
    };

    static constexpr int pasteInlineRecaptureMs = 100;

    explicit ContextMenuRuns(const Services& services, QObject* parent = nullptr);
    ~ContextMenuRuns() override;

    // After the current event: a command (or, with none, the context menu) on the selection.
    void handleSelection(Command* command, bool pasteInline);
    void processSelection(Command* command, bool pasteInline);
    void showContextMenu(const ViewModel::Context& context, QPoint globalPosition);
    // The menu of a context (owned by the caller).
    QMenu* makeContextMenu(const ViewModel::Context& context, QWidget* parent = nullptr);
    [[nodiscard]] QMenu* openContextMenu() const { return m_contextMenu.data(); }
    void copyContextToPasteboard(const ViewModel::Context& context);
    void runCommand(Command* command, const ViewModel::Context& context, bool pasteInline);
    void insertAfterSelectionOrRun(const ViewModel::Context& context, Command* command);
    void runCommandInQuickCommandPane(Command* command, const ViewModel::Context& context);

Q_SIGNALS:
    // The context menu was put on screen.
    void contextMenuShown(QMenu* menu);

private:
    [[nodiscard]] bool isLive(const QPointer<Command>& command) const;
    // Once a run: an answer cannot be pasted in place here, and what happens instead.
    void tellNoPasteInPlace();

    Services m_services;
    QPointer<QMenu> m_contextMenu;
    bool m_noPasteInPlaceTold = false;
};
