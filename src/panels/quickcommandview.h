#pragma once

#include "app/viewmodel.h"
#include "panels/actionsview.h"
#include "panels/commandoffer.h"
#include "panels/dropcontext.h"
#include "panels/paletteactions.h"
#include "panels/runpanelflags.h"
#include "panels/trailingcontrolstack.h"
#include "providers/quickcommand.h"
#include "store/entities.h"

#include <QDialog>
#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>

class Command;
class ErrorAlert;
class FooterView;

class QMenu;
class QPlainTextEdit;
class QStackedWidget;
class QuickCommandCoordinator;
struct PanelDesktop;
struct PanelSheets;
class QuickCommandEmptyView;
class ResponseView;
class RootViewModel;

namespace panels_detail {
class PromptField;
}

// The root view of the floating quick-command panel: a prompt field that runs a typed prompt or
// offers the stored command its text matches, the captured context and the streamed answer as a
// conversation, the footer and the action palette, all reachable from the keyboard.
//
// Hosted in any window (the shell's panel, or a plain QWidget in a test): "the panel" is the
// view's own window(). Tab and Escape are read from key presses whose window is the panel only,
// while the view is on screen; Ctrl+D moves the conversation to a new window.
//
// The shell connects: transferRequested (open a standalone window on the view model it carries),
// screenshotRequested (take a screenshot as context and show the panel again with it),
// pinnedChanged (the panel stays open while pinned), settingsRequested (open the settings).
//
// Where its parts live: the prompt field in promptfield.*, the offered command in
// commandoffer.*, the control at the end of the prompt row in trailingcontrolstack.*, Tab and
// Escape in quickcommandkeys.cpp, the palette's entries in quickcommandpalette.*, the copy of a
// run for a new window in runtransfer.*; building, submitting and drops stay here.
class QuickCommandView : public QWidget
{
    Q_OBJECT
public:
    // What the end of the prompt row shows.
    using TrailingControl = TrailingControlStack::Page;

    // `sheets` and `desktop` outlive the view.
    QuickCommandView(RootViewModel& root, ViewModel& viewModel, QuickCommandCoordinator& coordinator,
                     const PanelSheets& sheets, const PanelDesktop& desktop, QWidget* parent = nullptr);
    ~QuickCommandView() override;

    // Observable state.
    [[nodiscard]] bool hasContent() const;
    [[nodiscard]] QString promptPlaceholder() const;
    [[nodiscard]] QString prompt() const;
    void setPrompt(const QString& text);
    // The stored command offered for the typed prompt, looked up afresh in the stored list.
    [[nodiscard]] Command* fuzzyCommand() const;
    [[nodiscard]] TrailingControl trailingControl() const;
    [[nodiscard]] QuickCommand& quickCommand() { return m_quickCommand; }
    [[nodiscard]] RunPanelFlags& flags() { return m_flags; }
    [[nodiscard]] FooterView* footer() const { return m_footer; }
    [[nodiscard]] ActionsViewModifier* actionsPalette() const { return m_palette; }
    [[nodiscard]] QPlainTextEdit* promptField() const;
    [[nodiscard]] QMenu* commandMenu() const { return m_trailing->commandMenu(); }
    [[nodiscard]] ResponseView* responseView() const { return m_response; }
    [[nodiscard]] const QList<ActionsView::Action>& actions() const { return m_actions; }
    [[nodiscard]] bool isPinned() const;
    // The label of an offered command: its title, and "/" with its model's label when it names
    // a model of its own.
    [[nodiscard]] QStringList fuzzyCommandLabel(const CommandProtocol& command) const;
    // Commands whose lower-cased title holds the lower-cased prompt's characters in order, best
    // score first; equal scores keep the stored order.
    [[nodiscard]] QList<Command*> scoreCommands(const QList<Command*>& commands, const QString& prompt) const;

    // Operations (also behind the keys, buttons and palette entries).
    void handleSubmit();
    bool runFuzzyCommand();
    void submitOrRerun();
    bool submit();
    Command* autoSavePrompt();
    void clear();
    void transferToNewWindow();
    void handleEscape();
    void toggleContextFocus();
    void recallSubmittedTitle();
    void makeActions();
    void takeScreenshot(bool switchToVisionModel);
    void selectMenuCommand(Command* command);
    void clearFuzzyCommand();

    // How "Copy & Paste response" reaches the front application (tests give their own).
    void setPasteKeys(PasteKeys keys);
    // How a dropped image's text is read (tests give their own).
    void setTextRecognizer(TextRecognizer recognize);
    // Something dropped on the panel: its context becomes the panel's input; a drop that gives
    // none leaves the input as it was (and says why when there is something to tell).
    void handleDrop(const DroppedContent& content);

Q_SIGNALS:
    // A new standalone window should show this run (a copy: the panel keeps its own).
    void transferRequested(std::shared_ptr<ViewModel> viewModel);
    // The panel has hidden itself; the shell takes a screenshot as context and shows it again.
    void screenshotRequested(bool switchToLastVisionModel);
    void pinnedChanged(bool pinned);
    void settingsRequested();
    // A drop gave a context and the panel took it.
    void dropHandled();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    // The constructor's parts, in the order it makes them.
    QWidget* buildPromptRow();
    QWidget* buildDivider();
    QWidget* buildContent();
    QWidget* buildFooter();
    void buildOverlays();
    void wireSignals();

    bool handleKeyDown(QKeyEvent* event);
    void handleEscape(bool promptHadFocus);
    void handlePromptChange(const QString& text);
    void updateFuzzyCommand();
    void setFuzzyCommand(Command* command);
    void updateContent();
    void updateTrailingControl();
    void updatePlaceholder();
    void rebuildCommandMenu();
    void focusPrompt();
    [[nodiscard]] bool promptHasFocus() const;
    [[nodiscard]] bool contextEditorHasFocus() const;
    void focusContextEditor();
    void presentProvidersSheet();

    RootViewModel& m_root;
    ViewModel& m_viewModel;
    QuickCommandCoordinator& m_coordinator;
    const PanelSheets& m_sheets;
    const PanelDesktop& m_desktop;
    QuickCommand m_quickCommand;
    RunPanelFlags m_flags;
    PasteKeys m_pasteKeys;
    TextRecognizer m_recognize;
    ErrorAlert* m_messages = nullptr;
    QList<ActionsView::Action> m_actions;

    CommandOffer m_offer;

    panels_detail::PromptField* m_promptField = nullptr;
    TrailingControlStack* m_trailing = nullptr;
    QStackedWidget* m_content = nullptr;
    ResponseView* m_response = nullptr;
    QuickCommandEmptyView* m_empty = nullptr;
    FooterView* m_footer = nullptr;
    ActionsViewModifier* m_palette = nullptr;
    QPointer<QDialog> m_providersSheet;
    bool m_monitoring = false;
};
