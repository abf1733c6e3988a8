#pragma once

#include "app/viewmodel.h"
#include "panels/actionsview.h"
#include "store/entities.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

class Assistant;
class ClipboardAccess;
class KeyInjection;
class RootViewModel;

// The palette entries the run panels build their lists from.

// How "Copy & Paste response" gets the answer into the application that comes to the front:
// after our windows are hidden it waits, at most waitMs, for the keyboard focus to leave them,
// then posts the paste key; while the focus stays ours nothing is posted (the answer is on the
// clipboard all the same).
struct PasteKeys
{
    std::function<bool()> focusIsOurs;
    std::function<void()> postPaste;
    int waitMs = 1000;
    // False where no key reaches another program (Wayland): the answer is only copied, and the
    // user is told to paste it.
    bool pastes = true;

    // Through `keys` (which outlive the wait): the focus is ours while Qt has a focus window or
    // the desktop's focused window is one of ours.
    static PasteKeys through(KeyInjection& keys);
};

// A message for the user, outside our windows: a title and a body.
using TellUser = std::function<void(const QString& title, const QString& body)>;

// Regenerate, copy, stop, copy & paste, copy and hide, in that order. The copies go to
// `clipboard`, which outlives the actions. The two that hide our windows copy first, while a window
// of ours has the keyboard focus; a copy the desktop did not take is told through `tell`, and then
// nothing is pasted.
QList<ActionsView::Action> responseActions(ViewModel& viewModel, ClipboardAccess& clipboard, PasteKeys keys,
                                           TellUser tell = {});

// Whether picking a model in a panel also changes the default model of later runs: the
// quick-command panel's does, a standalone window's changes only its own run.
enum class ModelChoiceScope { thisRunOnly, alsoDefault };

// The model becomes the run's model (and, with alsoDefault, the default model).
void selectModel(ViewModel& viewModel, const QString& reference, RootViewModel& root, ModelChoiceScope scope);
// "Model: " and the model's label; found by search only.
ActionsView::Action modelAction(const QString& reference, ViewModel& viewModel, RootViewModel& root,
                                ModelChoiceScope scope);
// One modelAction per reference, in the given order.
QList<ActionsView::Action> modelActions(const QStringList& references, ViewModel& viewModel, RootViewModel& root,
                                        ModelChoiceScope scope);
// "Assistant: " and the assistant's title; found by search only.
ActionsView::Action assistantAction(Assistant* assistant, ViewModel& viewModel);

// The clipboard's text as the run's context (with `run`, the run starts on it). Returns the
// context it set; none, and nothing changes, when the clipboard holds no text.
std::optional<ViewModel::Context> runWithClipboardText(ViewModel& viewModel, const ClipboardAccess& clipboard,
                                                       bool run);

// Hides every window of the program, as hiding the application does.
void hideApplicationWindows();
