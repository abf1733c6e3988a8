#pragma once

#include "app/viewmodel.h"
#include "store/entities.h"

#include <QDialog>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class ClipboardAccess;
class QAbstractButton;
class QHBoxLayout;
class QShortcut;
class QToolButton;
class RootViewModel;
class RunPanelFlags;
struct PanelSheets;

namespace panels_detail {
class StopRespondingButton;
}

// The bar along the bottom of a run panel: the assistant picker (quick-command panel only) and
// the model picker on the left; on the right a pulsing stop button while an answer streams,
// then regenerate (Ctrl+R), clear (Ctrl+K), copy, pin on top (Ctrl+P) and the palette
// (Ctrl+L). Ctrl+S copies the answer and Ctrl+G takes the clipboard's text as the context.
// It keeps no run state: it acts on the panel's ViewModel and on the flags the panel owns.
class FooterView : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(bool alwaysStayingOnTop READ alwaysStayingOnTop NOTIFY pinnedChanged)
public:
    enum class Mode { quickCommandWindow, standaloneWindow };
    // Writes the panel's context: the quick-command panel's input, or the window's run context.
    using InputWriter = std::function<void(const std::optional<ViewModel::Context>&)>;

    enum class Button { stop, regenerate, clear, copy, pin, quickActions };

    // Copy and paste go through `clipboard`, which outlives the view.
    FooterView(Mode mode, RootViewModel& root, ViewModel& viewModel, RunPanelFlags& flags, const PanelSheets& sheets,
               ClipboardAccess& clipboard, InputWriter writeInput, QWidget* parent = nullptr);
    ~FooterView() override;

    [[nodiscard]] Mode mode() const { return m_mode; }
    [[nodiscard]] bool alwaysStayingOnTop() const { return m_alwaysStayingOnTop; }
    [[nodiscard]] QAbstractButton* button(Button which) const;
    // The model picker in both modes; the assistant picker only in the quick-command panel.
    [[nodiscard]] QWidget* modelPicker() const { return m_modelPicker; }
    [[nodiscard]] QWidget* assistantPicker() const { return m_assistantPicker; }

    // What the buttons and keys do.
    void regenerate();
    // Stops the stream first, so that nothing of it comes back, then empties the answer, the
    // submitted command, the conversation and the context.
    void clear();
    void copyResult();
    void showCopyFeedback();
    void toggleAlwaysOnTop();
    void toggleActionsPane();
    // The clipboard's text becomes the context (and, in a standalone window, runs).
    void pasteAsContext();
    void stopResponding();

Q_SIGNALS:
    // The pin of this footer's window changed. The shell keeps the quick-command panel open
    // while its own footer is pinned.
    void pinnedChanged(bool pinned);

private:
    // The constructor's steps, in its order.
    QWidget* buildBar();
    void addPickers(QWidget* bar, QHBoxLayout* row);
    void addButtons(QWidget* bar, QHBoxLayout* row);
    void bindKeys();
    void followViewModel();

    // An icon button: its tooltip is the name with the key after it; screen readers say the name.
    QToolButton* makeButton(const QString& symbol, const QString& name, QKeyCombination keys);
    void presentAssistantEditor();
    void applyAlwaysOnTop();
    void updateState();
    void updateQuickActionsIcon();
    void followSelectedCommand();

    Mode m_mode;
    RootViewModel& m_root;
    ViewModel& m_viewModel;
    RunPanelFlags& m_flags;
    const PanelSheets& m_sheets;
    ClipboardAccess& m_clipboard;
    InputWriter m_writeInput;
    bool m_alwaysStayingOnTop = false;

    QWidget* m_assistantPicker = nullptr;
    QWidget* m_modelPicker = nullptr;
    panels_detail::StopRespondingButton* m_stop = nullptr;
    QToolButton* m_regenerate = nullptr;
    QToolButton* m_clear = nullptr;
    QToolButton* m_copy = nullptr;
    QToolButton* m_pin = nullptr;
    QToolButton* m_quickActions = nullptr;
    QShortcut* m_regenerateKey = nullptr;
    QPointer<QDialog> m_assistantSheet;

    // The selected command whose model the run follows, and that model as last seen.
    QPointer<QObject> m_followedCommand;
    QMetaObject::Connection m_followedConnection;
    std::optional<std::optional<QString>> m_followedModel;
};
