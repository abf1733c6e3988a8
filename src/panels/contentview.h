#pragma once

#include "app/viewmodel.h"
#include "panels/actionsview.h"
#include "panels/dropcontext.h"
#include "panels/paletteactions.h"
#include "panels/runpanelflags.h"
#include "store/entities.h"
#include "themes/focusablewindow.h"

#include <QDialog>
#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>

class Command;
class ErrorAlert;
class FooterView;

class QMenu;
class QStackedWidget;
class QToolBar;
class QToolButton;
class ResponseView;
class RootViewModel;
struct PanelDesktop;
struct PanelSheets;

// The standalone run window's content: the conversation of its own run (or the drop invitation
// while there is nothing to show), the footer, the palette, a toolbar with a screenshot button
// and a menu of the stored commands, and the sheets for provider setup and the command editor.
// Escape closes the palette, else stops a streaming answer; it never closes the window. Closing
// the window that hosts it stops the stream.
//
// The shell puts it in a "Main" window, new or with the run moved from the quick-command panel;
// it connects screenshotTaken (bring the window to the front) if it wants more than the view's
// own raise. The window's title follows windowTitle() of this view.
class ContentView : public QWidget, public FocusableWindow
{
    Q_OBJECT
public:
    static constexpr int minimumWindowWidth = 450;

    // `viewModel` is the run to show (a moved one keeps its model, answer and context); none
    // makes a new one. `initialCommand` is selected when the view first shows, unless the moved
    // run has a command already; `initialInput` is run as context at once. `desktop` outlives the
    // view.
    ContentView(RootViewModel& root, const PanelSheets& sheets, const PanelDesktop& desktop,
                std::shared_ptr<ViewModel> viewModel = nullptr, Command* initialCommand = nullptr,
                std::optional<QString> initialInput = std::nullopt, QWidget* parent = nullptr);
    ~ContentView() override;

    [[nodiscard]] ViewModel& viewModel() const { return *m_viewModel; }
    [[nodiscard]] std::shared_ptr<ViewModel> sharedViewModel() const { return m_viewModel; }
    [[nodiscard]] RunPanelFlags& flags() { return m_flags; }
    [[nodiscard]] FooterView* footer() const { return m_footer; }
    [[nodiscard]] ActionsViewModifier* actionsPalette() const { return m_palette; }
    [[nodiscard]] const QList<ActionsView::Action>& actions() const { return m_actions; }
    [[nodiscard]] QToolBar* toolBar() const { return m_toolBar; }
    [[nodiscard]] ResponseView* responseView() const { return m_response; }
    [[nodiscard]] QMenu* commandMenu() const { return m_commandMenu; }
    [[nodiscard]] QToolButton* commandMenuButton() const { return m_commandButton; }
    // Whether the conversation shows (else the drop invitation).
    [[nodiscard]] bool showsConversation() const;
    [[nodiscard]] QDialog* commandEditorSheet() const { return m_editorSheet; }
    [[nodiscard]] QDialog* providersSheet() const { return m_providersSheet; }

    void handleAppear();
    [[nodiscard]] QList<ActionsView::Action> makeActions();
    void runCommand(Command* command);
    // Hides the window while the user takes the screenshot and shows it again afterwards.
    void useScreenshotAsContext();
    void clear();
    // Opens the editor of the selected stored command; nothing without one.
    void editCommand();
    [[nodiscard]] bool canEditCommand() const;
    void handleEscape();

    void setPasteKeys(PasteKeys keys);
    [[nodiscard]] QWidget* focusableView() override { return this; }
    // How a dropped image's text is read (tests give their own).
    void setTextRecognizer(TextRecognizer recognize);
    // Something dropped on the window: its context runs at once; a drop that gives none
    // changes nothing (and says why when there is something to tell).
    void handleDrop(const DroppedContent& content);

Q_SIGNALS:
    // A screenshot became the context: the shell may bring the window forward.
    void screenshotTaken();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void updateContent();
    void updateTitleAndMenuLabel();
    void rebuildCommandMenu();
    void presentProvidersSheet();
    void stopRun();
    void returnFromScreenshot();

    RootViewModel& m_root;
    const PanelSheets& m_sheets;
    const PanelDesktop& m_desktop;
    std::shared_ptr<ViewModel> m_viewModel;
    QPointer<Command> m_initialCommand;
    std::optional<QString> m_initialInput;
    RunPanelFlags m_flags;
    PasteKeys m_pasteKeys;
    TextRecognizer m_recognize;
    ErrorAlert* m_messages = nullptr;
    QList<ActionsView::Action> m_actions;
    bool m_appeared = false;
    bool m_movedRun = false;

    QToolBar* m_toolBar = nullptr;
    QToolButton* m_commandButton = nullptr;
    QMenu* m_commandMenu = nullptr;
    QStackedWidget* m_content = nullptr;
    ResponseView* m_response = nullptr;
    QWidget* m_empty = nullptr; // the drop invitation
    FooterView* m_footer = nullptr;
    ActionsViewModifier* m_palette = nullptr;
    QPointer<QDialog> m_providersSheet;
    QPointer<QDialog> m_editorSheet;
    QPointer<QWidget> m_watchedWindow;
    QPointer<QWidget> m_awayForScreenshot; // the window, while it is hidden for a screenshot
};
