/*
 * Opens and owns the application's top-level windows: any number of main and command editor
 * windows, and one settings window. Each is built by an installed factory, or from a labelled
 * placeholder when no factory is set, then marked delete-on-close and kept through a QPointer.
 * Closed windows therefore drop out of the list, and the destructor deletes those still open. Main
 * windows take the pending transfer view model, so only the first one opened after
 * setPendingTransferViewModel receives it. Opening settings again brings the existing window
 * forward instead of making a second one.
 */
#include "shell/shellwindows.h"

#include "app/rootviewmodel.h"
#include "store/entities.h"
#include "themes/focusablewindow.h"

#include <QCursor>
#include <QGuiApplication>
#include <QLabel>
#include <QMainWindow>
#include <QMenuBar>
#include <QScreen>
#include <QVBoxLayout>

#include <utility>

namespace {

QWidget* placeholder(const QString& text, QWidget* parent)
{
    // A widget owned by the parent, holding one centred label in a vertical layout.
    auto* view = new QWidget(parent);
    auto* layout = new QVBoxLayout(view);
    auto* label = new QLabel(text, view);
    label->setAlignment(Qt::AlignCenter);
    layout->addWidget(label);
    return view;
}

// Sized, and centred on the screen the pointer is on (where the person is looking).
void centre(QWidget* window, QSize size)
{
    // Resized first, because the position is the available-area centre minus half the size: for a
    // centre of (960,540) and 450×400, the top-left goes to (735,340).
    window->resize(size);
    QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
    // screenAt gives null when the pointer is on no screen; then the primary screen is used, and
    // if there is none the window is only resized.
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (screen)
        window->move(screen->availableGeometry().center() - QPoint(size.width() / 2, size.height() / 2));
}

} // namespace

ShellWindows::ShellWindows(RootViewModel& root, QObject* parent) : QObject(parent), m_root(root)
{}

ShellWindows::~ShellWindows()
{
    // Windows already closed were deleted on close, so their QPointer is null and deleting it does
    // nothing.
    for (const QPointer<QWidget>& window : std::as_const(m_windows))
        delete window.data();
}

void ShellWindows::setPendingTransferViewModel(std::shared_ptr<ViewModel> viewModel)
{
    m_pending = std::move(viewModel);
}

void ShellWindows::track(QWidget* window)
{
    // Closing frees the window, and its QPointer then turns null.
    window->setAttribute(Qt::WA_DeleteOnClose);
    // Pruning the null entries keeps the list from growing with every window opened and closed.
    m_windows.removeAll(nullptr);
    m_windows.append(window);
}

QWidget* ShellWindows::openMainWindow(const QString& value)
{
    auto* window = new QMainWindow;
    window->setObjectName(QStringLiteral("MainWindow"));
    window->setWindowTitle(tr("Main"));
    // The window takes the run a transfer left (the slot is empty again), else gets a new one.
    std::shared_ptr<ViewModel> viewModel = std::exchange(m_pending, nullptr);
    std::optional<QString> input;
    // Any text that does not parse as a UUID becomes the initial input: "hello" gives input
    // "hello", while the default UUID key gives none.
    if (QUuid::fromString(value).isNull())
        input = value;
    const MainContent content{viewModel, m_root.lastUsedCommand(), input};
    QWidget* view =
        m_mainFactory ? m_mainFactory(m_root, content, window) : placeholder(tr("Standalone window"), window);
    window->setCentralWidget(view);
    // The view names the window after its run.
    if (!view->windowTitle().isEmpty())
        window->setWindowTitle(view->windowTitle());
    connect(view, &QWidget::windowTitleChanged, window, &QWidget::setWindowTitle);
    // The actions are asked for anew for each window and are given that window, so each menu gets
    // actions made for its own window.
    if (m_menuActions) {
        QMenu* menu = window->menuBar()->addMenu(tr("Quorvelin"));
        menu->addActions(m_menuActions(window));
    }
    track(window);
    centre(window, mainWindowSize);
    FocusableWindow::bringForward(window);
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
    FocusableWindow::bringForward(window);
    return window;
}

QWidget* ShellWindows::openSettings()
{
    // m_settings turns null once the settings window is closed and deleted, so the next call
    // builds a fresh one.
    if (m_settings) {
        FocusableWindow::bringForward(m_settings);
        return m_settings;
    }
    QWidget* window = nullptr;
    if (m_settingsFactory) {
        window = m_settingsFactory(m_root, nullptr); // sizes itself to its pages
        // Sized from its own contents, then centred at that size; the placeholder branch is only
        // given a fixed size and is not centred.
        window->adjustSize();
        centre(window, window->size());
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
    FocusableWindow::bringForward(window);
    return window;
}

QList<QWidget*> ShellWindows::mainWindows() const
{
    QList<QWidget*> windows;
    for (const QPointer<QWidget>& window : m_windows) {
        // Main windows are told apart by object name; entries of closed windows are null and
        // skipped.
        if (window && window->objectName() == QStringLiteral("MainWindow"))
            windows.append(window);
    }
    return windows;
}
