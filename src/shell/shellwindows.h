#pragma once

#include "app/viewmodel.h"
#include "store/entities.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class Command;
class QAction;
class RootViewModel;

// The application's ordinary windows: "Main" windows (a standalone run each, with a run engine of
// its own), the "Command Editor" window for a new command and the settings window. Their views
// come from factories the views' owners install; a plain placeholder stands in until then.
class ShellWindows : public QObject
{
    Q_OBJECT
public:
    struct MainContent
    {
        std::shared_ptr<ViewModel> viewModel; // the run a transfer left, else none (a new one)
        Command* initialCommand = nullptr;    // the last used command
        std::optional<QString> initialInput;
    };
    using MainContentFactory = std::function<QWidget*(RootViewModel&, const MainContent&, QWidget* parent)>;
    // The command editor's and the settings' factories make a window of their own (parent null).
    using WidgetFactory = std::function<QWidget*(RootViewModel&, QWidget* parent)>;

    static constexpr QSize mainWindowSize{450, 400};
    static constexpr QSize commandEditorSize{500, 400};

    explicit ShellWindows(RootViewModel& root, QObject* parent = nullptr);
    ~ShellWindows() override;

    void setMainContentFactory(MainContentFactory factory) { m_mainFactory = std::move(factory); }
    void setCommandEditorFactory(WidgetFactory factory) { m_editorFactory = std::move(factory); }
    void setSettingsFactory(WidgetFactory factory) { m_settingsFactory = std::move(factory); }
    // Extra entries of every "Main" window's application menu (the update check).
    void setMainWindowMenuActions(std::function<QList<QAction*>(QWidget* window)> actions)
    {
        m_menuActions = std::move(actions);
    }

    // The run engine a transfer left for the next "Main" window (which takes it).
    void setPendingTransferViewModel(std::shared_ptr<ViewModel> viewModel);
    [[nodiscard]] ViewModel* pendingTransferViewModel() const { return m_pending.get(); }

    // A new "Main" window. Its value is the window's key: a UUID text (what every caller passes)
    // gives no initial input; any other text becomes the input.
    QWidget* openMainWindow(const QString& value = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
    QWidget* openCommandEditor();
    QWidget* openSettings();

    [[nodiscard]] QList<QWidget*> mainWindows() const;
    [[nodiscard]] QWidget* settingsWindow() const { return m_settings.data(); }

private:
    void track(QWidget* window);

    RootViewModel& m_root;
    MainContentFactory m_mainFactory;
    WidgetFactory m_editorFactory;
    WidgetFactory m_settingsFactory;
    std::function<QList<QAction*>(QWidget*)> m_menuActions;
    std::shared_ptr<ViewModel> m_pending;
    QList<QPointer<QWidget>> m_windows;
    QPointer<QWidget> m_settings;
};
