#include "shell/quorvelinapp.h"

#include "app/analytics.h"
#include "app/rootviewmodel.h"
#include "app/updatechecker.h"
#include "panels/contentview.h"
#include "panels/dropcontext.h"
#include "panels/footerview.h"
#include "panels/paneldesktop.h"
#include "panels/panelsheets.h"
#include "panels/quickcommandcoordinator.h"
#include "panels/quickcommandview.h"
#include "platform/clickchordgrab.h"
#include "platform/globalshortcuts.h"
#include "platform/keyposter.h"
#include "platform/pasteboard.h"
#include "platform/rawinputmonitor.h"
#include "platform/selectionownership.h"
#include "platform/textselection.h"
#include "settings/assistanteditor.h"
#include "settings/commandeditor.h"
#include "settings/providerstab.h"
#include "settings/settingsview.h"
#include "shell/appdelegate.h"
#include "shell/checkforupdatesview.h"
#include "shell/communicationbridge.h"
#include "shell/desktopnotifier.h"
#include "shell/globalinput.h"
#include "shell/inlineinsertioncontroller.h"
#include "shell/inputsources.h"
#include "shell/quickcommandpanel.h"
#include "shell/shelllog.h"
#include "shell/shellwindows.h"
#include "shell/shortcutregistry.h"
#include "shell/traymenu.h"
#include "shell/webmodesurface.h"
#include "store/entities.h"
#include "store/recordedshortcuts.h"
#include "store/userdefaults.h"
#include "themes/focusablewindow.h"
#include "themes/namedimages.h"
#include "webmode/webmodehost.h"

#include <QApplication>
#include <QCursor>
#include <QIcon>
#include <QSystemTrayIcon>
#include <QTimer>

QuorvelinApp::QuorvelinApp(const Core& core, QObject* parent)
    : QObject(parent), m_core(core), m_sheets(std::make_unique<PanelSheets>()),
      // The compositor's data control of the capture layer, where there is one: it tells whether a
      // copy of ours became the clipboard.
      m_clipboard(std::make_unique<Pasteboard>(core.selection.ownership().dataControl())),
      m_panelDesktop(std::make_unique<PanelDesktop>(
          PanelDesktop{*m_clipboard, core.keys, TextRecognizer(&TextSelection::recognizeText),
                       [this](const QString& title, const QString& body) { m_notifier->notify(title, body); }})),
      m_bridge(std::make_unique<CommunicationBridge>()), m_coordinator(std::make_unique<QuickCommandCoordinator>()),
      m_input(std::make_unique<GlobalInput>()), m_notifier(std::make_unique<DesktopNotifier>()),
      m_webModeSurface(std::make_unique<WebModeHostSurface>(core.webMode))
{
    makeDelegate();
    wireQuickCommandView();
    fillSheets();
    makeWindows();
    tellDesktopFailures();
    makeTrayMenu();
}

QuorvelinApp::~QuorvelinApp()
{
    m_registry.reset();
    m_globalShortcuts.reset();
    m_clickGrab.reset();
    m_rawInput.reset();
    m_tray.reset();
    m_trayMenu.reset();
    m_windows.reset();
    m_delegate.reset();
}

void QuorvelinApp::makeDelegate()
{
    m_inline = std::make_unique<InlineInsertionController>(m_core.root, m_core.keys, *m_input, *m_notifier);

    m_delegate = std::make_unique<AppDelegate>(AppDelegate::Services{
        m_core.root, m_core.quickViewModel, *m_coordinator, *m_bridge, m_core.selection, m_core.keys, *m_clipboard,
        *m_webModeSurface, *m_inline, *m_input, *m_notifier, m_core.analytics});
    // Opened files: the first image with text, else the first text file (regular files only).
    m_delegate->setFileContextReader(&QuorvelinApp::readFileContext);
}

void QuorvelinApp::wireQuickCommandView()
{
    m_delegate->setQuickCommandViewFactory([this](QWidget* owner) -> QWidget* {
        auto* view =
            new QuickCommandView(m_core.root, m_core.quickViewModel, *m_coordinator, *m_sheets, *m_panelDesktop, owner);
        connect(view, &QuickCommandView::transferRequested, this, [this](std::shared_ptr<ViewModel> viewModel) {
            m_windows->setPendingTransferViewModel(std::move(viewModel));
            m_windows->openMainWindow();
        });
        connect(view, &QuickCommandView::screenshotRequested, m_delegate.get(),
                [this](bool switchToVisionModel) { m_delegate->useScreenshotAsContext(switchToVisionModel); });
        // A pinned footer, here or in a standalone window, keeps the panel open when another
        // window is chosen.
        connect(view, &QuickCommandView::pinnedChanged, this,
                [this](bool pinned) { m_delegate->panels().setPanelClosesOnResignMain(!pinned); });
        connect(view, &QuickCommandView::settingsRequested, this, [this] { m_windows->openSettings(); });
        return view;
    });
}

void QuorvelinApp::fillSheets()
{
    m_sheets->providersTab = [this](QWidget* owner) -> QWidget* { return new ProvidersTab(m_core.root, false, owner); };
    m_sheets->commandEditor = [this](Command* command, QWidget* owner) -> QWidget* {
        return new CommandEditor(m_core.root, m_core.shortcuts, CommandEditor::Mode::edit(command), owner);
    };
    m_sheets->assistantEditorForNew = [this](QWidget* owner, std::function<void(Assistant*)> saved) -> QWidget* {
        auto* editor = new AssistantEditor(m_core.root, AssistantEditor::Mode::createNew(), owner);
        QObject::connect(editor, &AssistantEditor::saved, editor, [saved](Assistant* assistant) {
            if (saved)
                saved(assistant);
        });
        return editor;
    };
}

void QuorvelinApp::makeWindows()
{
    // Whether our windows show in the taskbar follows the "hide dock icon" setting.
    m_taskbar = std::make_unique<TaskbarPresence>();
    m_taskbar->follow(m_core.root);
    m_windows = std::make_unique<ShellWindows>(m_core.root);
    m_updateResults = std::make_unique<UpdateResultPresenter>(m_core.updates);
    m_windows->setMainWindowMenuActions(
        [this](QWidget* window) { return QList<QAction*>{new CheckForUpdatesView(m_core.updates, window)}; });
    m_windows->setMainContentFactory(
        [this](RootViewModel& root, const ShellWindows::MainContent& content, QWidget* owner) -> QWidget* {
            auto* view = new ContentView(root, *m_sheets, *m_panelDesktop, content.viewModel, content.initialCommand,
                                         content.initialInput, owner);
            connect(view->footer(), &FooterView::pinnedChanged, this,
                    [this](bool pinned) { m_delegate->panels().setPanelClosesOnResignMain(!pinned); });
            return view;
        });
    m_windows->setSettingsFactory([this](RootViewModel& root, QWidget* owner) -> QWidget* {
        auto* view = new SettingsView(root, m_core.shortcuts, owner);
        // Where the desktop session shows us no input outside our windows (Wayland), no double
        // press, Ctrl+Shift click or screen edge ever reaches the triggers. Without a monitor
        // attached, whoever feeds the triggers does it themselves.
        view->setDesktopInputSeen(!m_rawInput || m_rawInput->isAvailable());
        return view;
    });
    m_windows->setCommandEditorFactory([this](RootViewModel& root, QWidget* owner) -> QWidget* {
        return new CommandEditor(root, m_core.shortcuts, CommandEditor::Mode::createNew(), owner);
    });
    connect(m_delegate.get(), &AppDelegate::standaloneWindowRequested, m_windows.get(),
            [this] { m_windows->openMainWindow(); });
    connect(&m_delegate->triggers(), &TriggerRouter::settingsRequested, m_windows.get(),
            [this] { m_windows->openSettings(); });
}

void QuorvelinApp::tellDesktopFailures()
{
    // A cancelled screenshot is the user's choice; one that could not be taken is told.
    connect(&m_core.selection, &TextSelection::screenshotFailed, this,
            [this](const QString& reason) { m_notifier->notify(tr("The screenshot could not be taken"), reason); });

    // Web mode runs in a process of its own: when it cannot start or ends, the user hears why.
    connect(&m_core.webMode, &WebModeHost::failed, this,
            [this](const QString& reason) { m_notifier->notify(tr("Web mode failed"), reason); });

    // Settings that cannot reach their file (a full disk) hold only until the tray ends: told once
    // when writing them begins to fail, including a failure before this was connected.
    UserDefaults& defaults = m_core.root.defaultsStore().userDefaults();
    const auto tellWriteFailure = [this, &defaults] {
        if (const std::optional<QString> failure = defaults.lastWriteError()) {
            m_notifier->notify(tr("Settings could not be saved"),
                               tr("%1 could not be written: %2. Changed settings hold until Quorvelin quits.")
                                   .arg(defaults.filePath(), *failure));
        }
    };
    connect(&defaults, &UserDefaults::lastWriteErrorChanged, this, tellWriteFailure);
    tellWriteFailure();

    // A selection for an open web-mode panel that the host asks for itself.
    connect(&m_core.webMode, &WebModeHost::selectionWanted, this, [this] {
        m_core.selection.selectedText(true).then(this, [this](const std::optional<QString>& text) {
            if (text)
                m_core.webMode.setSelectedText(*text);
        });
    });
}

void QuorvelinApp::makeTrayMenu()
{
    AppDelegate* delegate = m_delegate.get();
    TrayMenu::Actions actions;
    actions.copyText = [delegate] { delegate->copyTextFromScreenshot(); };
    actions.useScreenshotAsContext = [delegate] { delegate->useScreenshotAsContext(true); };
    actions.quickCommand = [delegate] { delegate->showQuickCommandPane(std::nullopt, false); };
    actions.newCommand = [this] { m_windows->openCommandEditor(); };
    actions.standaloneWindow = [this] { m_windows->openMainWindow(); };
    actions.webMode = [delegate] { delegate->notifyBridge(CommunicationBridge::Value::showWebMode); };
    actions.runCommand = [delegate](Command* command) { delegate->handleSelection(command, false); };
    actions.settings = [this] { m_windows->openSettings(); };
    // Always enabled: without a feed the check says at once that none is set.
    actions.checkForUpdates = [this] { m_core.updates.checkForUpdates(); };
    actions.quit = [] { QApplication::quit(); };
    m_trayMenu = std::make_unique<TrayMenu>(m_core.root, std::move(actions));
}

void QuorvelinApp::setShortcutFacility(ShortcutFacility* facility)
{
    m_registry.reset();
    if (!facility)
        return;
    m_registry = std::make_unique<ShortcutRegistry>(m_core.shortcuts, m_core.root, *facility);
    connect(m_registry.get(), &ShortcutRegistry::actionActivated, m_delegate.get(),
            [this](const QString& name) { m_delegate->triggers().perform(name); });
    connect(m_registry.get(), &ShortcutRegistry::commandActivated, m_delegate.get(),
            [this](Command* command) { m_delegate->handleSelection(command, command->pasteInline()); });
    // The keys of the run a shortcut leads to are read from its press on: by its release (when it
    // fires and the capture starts) they are mostly there.
    connect(facility, &ShortcutFacility::pressed, m_registry.get(), [this](const QString& name) {
        if (name != RecordedShortcuts::webMode && name != RecordedShortcuts::selectToCopy)
            m_core.root.readProviderKeys();
    });
    connect(m_registry.get(), &ShortcutRegistry::registrationFailed, this,
            [this, facility](const QString& name, const QString& reason) {
                m_core.shortcuts.reportRegistrationFailure(name, reason);
                if (const std::optional<QString> refusal = facility->desktopRefusal(); refusal && *refusal == reason) {
                    if (m_toldShortcutRefusal)
                        return;
                    m_toldShortcutRefusal = true;
                    qCInfo(lcShell) << "the desktop grants no global shortcuts:" << reason;
                    m_notifier->notify(tr("Global shortcuts are not available"), reason);
                    return;
                }
                qCInfo(lcShell) << "the shortcut of" << name << "could not be set:" << reason;
                m_notifier->notify(tr("A shortcut could not be set"), reason);
            });
    connect(&m_core.shortcuts, &RecordedShortcuts::recordingChanged, m_registry.get(), &ShortcutRegistry::setSuspended);
    if (m_launched)
        m_registry->start();
}

QFuture<AppDelegate::FileContext> QuorvelinApp::readFileContext(const QStringList& absolutePaths)
{
    return contextFromFiles(absolutePaths, &TextSelection::recognizeText).then([](const ContextOutcome& outcome) {
        return AppDelegate::FileContext{outcome.context, outcome.problem};
    });
}

void QuorvelinApp::openFiles(const QStringList& absolutePaths)
{
    m_delegate->handleOpenFiles(absolutePaths);
}

void QuorvelinApp::attachDesktop()
{
    if (m_globalShortcuts)
        return;
    m_globalShortcuts = GlobalShortcuts::create();
    setShortcutFacility(m_globalShortcuts.get());
    // The desktop's portal answers after a while: only its answer says there are none.
    const auto tellWhenNone = [](bool available) {
        if (!available)
            qCInfo(lcShell) << "no global shortcuts on this desktop: bind \"quorvelin --action NAME\" in its settings";
    };
    if (m_globalShortcuts->isAvailabilityKnown())
        tellWhenNone(m_globalShortcuts->isAvailable());
    else
        connect(m_globalShortcuts.get(), &GlobalShortcuts::availabilityKnown, this, tellWhenNone);
    m_rawInput = std::make_unique<RawInputMonitor>();
    connectRawInput(*m_rawInput, *m_input, m_core.keys);
    m_clickGrab = std::make_unique<ClickChordGrab>();
    connectClickGrab(*m_clickGrab, *m_input);
    if (!m_rawInput->isAvailable())
        qCInfo(lcShell) << "no raw input in this session: double presses, Ctrl+Shift click and screen edges are off";
    // Our notices close on a click anywhere where clicks are seen, and never take one themselves.
    m_notifier->setClicksSeen(m_rawInput->isAvailable());
    connect(m_input.get(), &GlobalInput::buttonPressed, m_notifier.get(), &DesktopNotifier::dismissNotices);
    // A run that crashed while it held the clipboard left the user's content behind.
    ClipboardKeeper::restoreLeftBehind();
}

void QuorvelinApp::launch()
{
    if (m_launched)
        return;
    m_launched = true;
    if (m_registry)
        m_registry->start();
    m_delegate->setUpMonitors();

    // Drawn once: the tray asks for its icon again and again, and an SVG icon would keep its
    // renderer (and the icon engine plugin) for it.
    m_tray = std::make_unique<QSystemTrayIcon>(namedImageDrawnOnce(QStringLiteral("icon/quorvelin")).value_or(QIcon()));
    m_tray->setToolTip(QStringLiteral("Quorvelin"));
    m_tray->setContextMenu(m_trayMenu->menu());
    // A left click opens the menu too, as tray icons do on Linux desktops.
    connect(m_tray.get(), &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger)
            m_trayMenu->menu()->popup(QCursor::pos());
    });
    m_tray->show();
    // Without a tray host the icon shows nowhere. The panel may come up a moment after us (at
    // login): only when it has not by then is the user told, once, how to reach Quorvelin.
    QTimer::singleShot(trayHostWaitMs, this, [this] {
        if (QSystemTrayIcon::isSystemTrayAvailable())
            return;
        qCInfo(lcShell) << "no tray on this desktop: Quorvelin is reached through \"quorvelin --action NAME\"";
        m_notifier->notify(tr("Quorvelin has no tray icon here"),
                           tr("This desktop shows no tray icons. Quorvelin keeps running: run \"quorvelin --action "
                              "quickCommand\" (or selectToAI, takeScreenshot, selectToCopy, webMode, settings) to "
                              "reach it, or bind these commands to keys in the desktop's settings."));
    });

    m_delegate->showQuickCommandPane(std::nullopt, true);
    // The shortcuts count as configured once they are registered with the desktop's.
    sendAnalyticsSignal(QStringLiteral("applicationDidFinishLaunching"), {}, m_core.root, m_core.analytics,
                        m_globalShortcuts ? &m_core.shortcuts : nullptr);
}
