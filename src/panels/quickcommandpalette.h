#pragma once

#include "panels/actionsview.h"
#include "panels/paletteactions.h"

#include <QList>

#include <functional>

class ClipboardAccess;
class RootViewModel;
class ViewModel;

// What the quick-command panel does for its own palette entries.
struct QuickCommandPanelOperations
{
    std::function<void()> pasteAsContext;
    std::function<void()> takeScreenshot;
    std::function<void()> transferToNewWindow;
    std::function<void()> clear;
};

// The quick-command panel's palette: the response entries, then the clipboard as context, a
// screenshot as context, transfer to a new window and clear, then the assistants (the default
// first) and the visible models, whose choice also becomes the default.
QList<ActionsView::Action> quickCommandPaletteActions(ViewModel& viewModel, RootViewModel& root,
                                                      ClipboardAccess& clipboard, PasteKeys keys, TellUser tell,
                                                      const QuickCommandPanelOperations& panel);
