#include "shell/shellwindows.h"

#include "app/rootviewmodel.h"
#include "store/entities.h"

#include <QGuiApplication>
#include <QLabel>
#include <QMainWindow>
#include <QMenuBar>
#include <QScreen>
#include <QVBoxLayout>

namespace {

QWidget* placeholder(const QString& text, QWidget* parent)
{
    auto* view = new QWidget(parent);
    auto* layout = new QVBoxLayout(view);
    auto* label = new QLabel(text, view);
    label->setAlignment(Qt::AlignCenter);
    layout->addWidget(label);
    return view;
}

void centre(QWidget* window, QSize size)
{
    window->resize(size);
    if (QScreen* screen = QGuiApplication::primaryScreen())
        window->move(screen->availableGeometry().center() - QPoint(size.width() / 2, size.height() / 2));
}

} // namespace

ShellWindows::ShellWindows(RootViewModel& root, QObject* parent) : QObject(parent), m_root(root)
{}

ShellWindows::~ShellWindows()
{
    for (const QPointer<QWidget>& window : std::as_const(m_windows))
        delete window.data();
}

void ShellWindows::setPendingTransferViewModel(std::unique_ptr<ViewModel> viewModel)
{
    m_pending = std::move(viewModel);
}

void ShellWindows::track(QWidget* window)
{
    window->setAttribute(Qt::WA_DeleteOnClose);
    m_windows.removeAll(nullptr);
    m_windows.append(window);
}

void ShellWindows::bringForward(QWidget* window)
{
    window->show();
    window->raise();
    window->activateWindow();
}

QWidget* ShellWindows::openMainWindow(const QString& value)
{
    auto* window = new QMainWindow;
    window->setObjectName(QStringLiteral("MainWindow"));
    window->setWindowTitle(tr("Main"));
    // The window owns its run engine: the one a transfer left, else a new one.
    ViewModel* viewModel = m_pending.release();
    Command* initialCommand = nullptr;
    if (viewModel) {
        initialCommand = dynamic_cast<Command*>(viewModel->selectedCommand());
    } else {
        viewModel = new ViewModel(m_root);
    }
    if (!initialCommand)
        initialCommand = m_root.lastUsedCommand();
    viewModel->setParent(window);
    std::optional<QString> input;
    if (QUuid::fromString(value).isNull())
        input = value;
    const MainContent content{*viewModel, initialCommand, input};
    window->setCentralWidget(m_mainFactory ? m_mainFactory(m_root, content, window)
                                           : placeholder(tr("Standalone window"), window));
    if (m_menuActions) {
        QMenu* menu = window->menuBar()->addMenu(tr("Quorvelin"));
        menu->addActions(m_menuActions(window));
    }
    track(window);
    centre(window, mainWindowSize);
    bringForward(window);
    return window;
}

QWidget* ShellWindows::openCommandEditor()
{
    QWidget* window = nullptr;
    if (m_editorFactory) {
        // The editor is a window of its own (a dialog shown without an owner).
        window = m_editorFactory(m_root, nullptr);
    } else {
        window = new QWidget;
        auto* layout = new QVBoxLayout(window);
        layout->addWidget(placeholder(tr("New command"), window));
    }
    window->setObjectName(QStringLiteral("CommandEditorWindow"));
    window->setWindowTitle(tr("Command Editor"));
    track(window);
    centre(window, commandEditorSize);
    bringForward(window);
    return window;
}

QWidget* ShellWindows::openSettings()
{
    if (m_settings) {
        bringForward(m_settings);
        return m_settings;
    }
    QWidget* window = nullptr;
    if (m_settingsFactory) {
        window = m_settingsFactory(m_root, nullptr); // sizes itself to its pages
    } else {
        window = new QWidget;
        auto* layout = new QVBoxLayout(window);
        layout->addWidget(placeholder(tr("Settings"), window));
        window->resize(700, 500);
    }
    window->setObjectName(QStringLiteral("SettingsWindow"));
    window->setWindowTitle(tr("Settings"));
    track(window);
    m_settings = window;
    bringForward(window);
    return window;
}

QList<QWidget*> ShellWindows::mainWindows() const
{
    QList<QWidget*> windows;
    for (const QPointer<QWidget>& window : m_windows) {
        if (window && window->objectName() == QStringLiteral("MainWindow"))
            windows.append(window);
    }
    return windows;
}
