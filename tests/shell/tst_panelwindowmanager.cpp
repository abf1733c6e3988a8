#include "endtoendsupport.h"
#include "panels/actionsview.h"
#include "panels/footerview.h"
#include "panels/quickcommandview.h"
#include "panels/runpanelflags.h"
#include "shell/noticewindow.h"
#include "shell/shellwindows.h"
#include "shell/triggerrouter.h"

#include <QAbstractButton>
#include <QApplication>
#include <QGuiApplication>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScopeGuard>
#include <QScreen>
#include <QSet>
#include <QStackedWidget>
#include <QTest>
#include <QToolButton>

using namespace Qt::StringLiterals;

namespace {

// The shell's debug lines for as long as it lives: what a window decided, as it decides it.
class ShellLog
{
public:
    ShellLog()
    {
        QLoggingCategory::setFilterRules(u"quorvelin.shell.debug=true"_s);
        s_lines.clear();
        s_previous = qInstallMessageHandler(&ShellLog::handle);
    }
    ~ShellLog()
    {
        qInstallMessageHandler(s_previous);
        QLoggingCategory::setFilterRules(QString());
    }
    ShellLog(const ShellLog&) = delete;
    ShellLog& operator=(const ShellLog&) = delete;

    [[nodiscard]] static bool contains(const QString& line) { return s_lines.contains(line); }
    [[nodiscard]] static QByteArray text() { return s_lines.join(u'\n').toUtf8(); }

private:
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& message)
    {
        if (qstrcmp(context.category, "quorvelin.shell") == 0)
            s_lines.append(message);
        if (s_previous)
            s_previous(type, context, message);
    }

    static inline QStringList s_lines;
    static inline QtMessageHandler s_previous = nullptr;
};

} // namespace

// The quick-command panel under a real window manager (openbox), whose choices decide where the
// focus goes when a window of ours closes or is made again, and which program is active: the
// roads where the panel must hide, keep or take back the keys.
class PanelWindowManagerTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<ShellUnderTest> app;
    std::unique_ptr<FixtureEditor> editor; // another program to activate

    [[nodiscard]] QuickCommandPanel* panel() const { return app->delegate().quickCommandPanel(); }
    [[nodiscard]] QuickCommandView* view() const
    {
        return panel() ? qobject_cast<QuickCommandView*>(panel()->content()) : nullptr;
    }

    // The panel has the keyboard focus: the window manager names its window as the active one, and
    // Qt has seen it. Pinning and unpinning make the panel's window anew, and until the window
    // manager has handed the new one the focus, Qt may still count the focus of the one it
    // replaced. A busy window manager takes its time: the deadline only bounds a hang.
    bool panelHasTheFocus()
    {
        return QTest::qWaitFor(
            [this] {
                QWindow* window = panel() && panel()->isVisible() ? panel()->windowHandle() : nullptr;
                if (!window || !window->isActive())
                    return false;
                const ToolResult active = runTool(u"xdotool"_s, {u"getactivewindow"_s});
                return active.exitCode == 0 && active.output.trimmed().toULongLong() == window->winId();
            },
            hangMs);
    }

    // The panel shown with a context, active, its prompt holding the keys.
    bool showPanel()
    {
        app->delegate().showQuickCommandPane(ViewModel::Context{std::nullopt, u"some words"_s, std::nullopt}, false);
        if (!panelHasTheFocus())
            return false;
        view()->setPrompt(QString());
        return QTest::qWaitFor([this] { return QApplication::focusWidget() == view()->promptField(); }, hangMs);
    }

    // Another program becomes the active one, as a click on its window would make it.
    bool activateEditor()
    {
        // The window manager may turn down a request that comes while it is busy: ask again.
        return QTest::qWaitFor(
            [this] {
                return xdotool({u"windowactivate"_s, u"--sync"_s, editor->windowId()});
            },
            hangMs);
    }

    // The window the window manager names as the active one (0 for none).
    static WId activeWindow()
    {
        const ToolResult active = runTool(u"xdotool"_s, {u"getactivewindow"_s});
        return active.exitCode == 0 ? WId(active.output.trimmed().toULongLong()) : 0;
    }

    static QString windowTitle(WId window)
    {
        const ToolResult name = runTool(u"xdotool"_s, {u"getwindowname"_s, QString::number(window)});
        return name.exitCode == 0 ? QString::fromUtf8(name.output).trimmed() : QString();
    }

    // Minimised as the window manager keeps it: the ICCCM state Iconic, or the EWMH state hidden.
    static bool isMinimisedByTheWindowManager(WId window)
    {
        const ToolResult state =
            runTool(u"xprop"_s, {u"-id"_s, QString::number(window), u"WM_STATE"_s, u"_NET_WM_STATE"_s});
        return state.exitCode != 0 || state.output.contains("Iconic") || state.output.contains("_NET_WM_STATE_HIDDEN");
    }

    // The window of that title (the window manager may show the program's name after it) is the
    // active one, on screen and not minimised.
    static WId activeWindowTitled(const QString& title)
    {
        WId found = 0;
        (void)QTest::qWaitFor(
            [&found, &title] {
                const WId active = activeWindow();
                if (active == 0 || !windowTitle(active).startsWith(title) || isMinimisedByTheWindowManager(active))
                    return false;
                found = active;
                return true;
            },
            hangMs);
        return found;
    }

    static bool typeKeys(const QString& keys) { return xdotool({u"key"_s, u"--clearmodifiers"_s, keys}); }

    // The X server's pixels of the widget (what a person sees), beside a fresh rendering of it.
    static bool showsAsRendered(QWidget* widget)
    {
        // Our own notices come up where the pointer is, over the panel when it is there: that this
        // desktop shows no tray icon comes a while after the start, whatever a test does then.
        // They are not what is compared.
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (auto* notice = qobject_cast<NoticeWindow*>(top); notice && notice->isVisible())
                notice->close();
        }
        // The window's own id: a widget whose window was made anew (the pin does it) may still
        // give the id of the one before.
        const QPoint origin = widget->mapTo(widget->window(), QPoint(0, 0));
        const qreal ratio = widget->devicePixelRatioF();
        const QImage onScreen = QGuiApplication::primaryScreen()
                                    ->grabWindow(widget->window()->windowHandle()->winId(), origin.x(), origin.y(),
                                                 widget->width(), widget->height())
                                    .toImage()
                                    .convertToFormat(QImage::Format_RGB32);
        QImage rendered = widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
        rendered.setDevicePixelRatio(ratio);
        return onScreen.size() == rendered.size() && onScreen == rendered;
    }

    static int distinctColours(const QImage& image)
    {
        QSet<QRgb> colours;
        for (int y = 0; y < image.height() && colours.size() <= 16; y += 3) {
            for (int x = 0; x < image.width() && colours.size() <= 16; x += 3)
                colours.insert(image.pixel(x, y));
        }
        return int(colours.size());
    }

    // On screen, the panel's content shows as it renders alone (nothing lies drawn over it), and a
    // key typed goes into its prompt.
    bool showsItsContentAndTakesKeys()
    {
        auto* content = view()->findChild<QStackedWidget*>();
        if (!content || !QTest::qWaitFor([content] { return showsAsRendered(content); }, hangMs))
            return false;
        view()->setPrompt(QString());
        return typeKeys(u"x"_s) && QTest::qWaitFor([this] { return view()->prompt() == u"x"_s; }, hangMs);
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (!ShellXServer::windowManagerInstalled())
            QSKIP("these roads need openbox, the window manager of the test session");
        app = std::make_unique<ShellUnderTest>();
        QVERIFY(!app->startError);
        QVERIFY(app->startIdle());
        editor = std::make_unique<FixtureEditor>(FixtureEditor::Options{u"front"_s, false, {}, {}});
        QVERIFY(editor->isReady());
    }

    void cleanupTestCase()
    {
        editor.reset();
        app.reset();
    }

    void cleanup()
    {
        if (QuickCommandView* quick = view(); quick && quick->isPinned())
            quick->footer()->button(FooterView::Button::pin)->click();
        for (QWidget* window : app->shell->windows().mainWindows())
            window->close();
        if (panel())
            panel()->hide();
        QTest::qWait(50);
    }

    // Pinned, the panel stays when another program is chosen; unpinned again, it goes, every
    // time, though unpinning made its window anew.
    void unpinnedThePanelHidesWhenAnotherProgramIsActivated()
    {
        for (int round = 0; round < 2; ++round) {
            QVERIFY(showPanel());
            QVERIFY(typeKeys(u"ctrl+p"_s)); // pin
            QTRY_VERIFY(view()->isPinned());
            QVERIFY(panelHasTheFocus());
            QVERIFY(activateEditor());
            QTRY_VERIFY(!QApplication::activeWindow());
            QTest::qWait(QuickCommandPanel::deactivationCheckMs * 3); // no hide may follow
            QVERIFY2(panel()->isVisible(), "a pinned panel stays");

            panel()->activateWindow();
            QVERIFY(panelHasTheFocus());
            QVERIFY(typeKeys(u"ctrl+p"_s)); // unpin: the window is made again
            QTRY_VERIFY(!view()->isPinned());
            QVERIFY2(panelHasTheFocus(), panel()->isVisible() ? "the panel's new window never got the focus"
                                                              : "the panel hid while its window was made anew");
            QVERIFY(activateEditor());
            QTRY_VERIFY2(!panel()->isVisible(), qPrintable(u"round %1"_s.arg(round)));
        }
    }

    // A panel the window manager did not give the focus as it showed (here it asks for none) has
    // not been left: the focus that moves from another window of ours to another program does not
    // hide it. Once it had the focus, leaving it does.
    void aPanelNeverGivenTheFocusStaysWhenTheFocusMoves()
    {
        ShellLog log;
        auto* window = app->shell->windows().openMainWindow();
        QVERIFY(window);
        QVERIFY(QTest::qWaitForWindowActive(window));
        QuickCommandPanel& shown = app->delegate().panels().ensureQuickCommandPanel();
        shown.setWindowFlag(Qt::WindowDoesNotAcceptFocus);
        const auto restore = qScopeGuard([&shown] { shown.setWindowFlag(Qt::WindowDoesNotAcceptFocus, false); });
        app->delegate().showQuickCommandPane(ViewModel::Context{std::nullopt, u"some words"_s, std::nullopt}, false);
        QTRY_VERIFY_WITH_TIMEOUT(shown.isVisible(), hangMs);
        QVERIFY(QTest::qWaitForWindowExposed(&shown));

        QVERIFY(activateEditor());
        // The deactivation check runs, and decides.
        QVERIFY(QTest::qWaitFor(
            [&shown] {
                return !shown.isVisible() ||
                       ShellLog::contains(u"quick-command panel stays: it has not had the focus since it was shown"_s);
            },
            hangMs));
        QVERIFY2(shown.isVisible(), ShellLog::text().constData());

        shown.setWindowFlag(Qt::WindowDoesNotAcceptFocus, false);
        QVERIFY(showPanel());
        QVERIFY(activateEditor());
        QTRY_VERIFY_WITH_TIMEOUT(!shown.isVisible(), hangMs);
    }

    // The standalone window's pin decides for the panel too: pinned there, the panel stays open
    // when another program is chosen; unpinned there, it hides again.
    void theStandaloneWindowsPinDecidesForThePanel()
    {
        auto* window = app->shell->windows().openMainWindow();
        QVERIFY(window);
        QVERIFY(QTest::qWaitForWindowActive(window));
        auto* footer = window->findChild<FooterView*>();
        QVERIFY(footer);
        footer->button(FooterView::Button::pin)->click();
        QVERIFY(footer->alwaysStayingOnTop());

        QVERIFY(showPanel());
        QVERIFY(!panel()->closesOnResignMain());
        QVERIFY(activateEditor());
        QTRY_VERIFY(!QApplication::activeWindow());
        QTest::qWait(QuickCommandPanel::deactivationCheckMs * 3); // no hide may follow
        QVERIFY(panel()->isVisible());

        footer->button(FooterView::Button::pin)->click();
        QVERIFY(!footer->alwaysStayingOnTop());
        QVERIFY(panel()->closesOnResignMain());
        // Unpinning makes the standalone window anew, and the window manager hands it the focus
        // when it gets to it, which would hide a panel shown meanwhile: let the focus settle there
        // first (the unpinned panel yields to it).
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window));
        QTRY_VERIFY(!panel()->isVisible());
        QVERIFY(showPanel());
        QVERIFY(activateEditor());
        QTRY_VERIFY(!panel()->isVisible());
    }

    // With the settings window behind the panel, the keys come back to the panel's prompt once
    // its error alert is dismissed or its API-key sheet is closed: typing goes there, not into
    // the settings window the window manager would pick.
    void theKeysComeBackToThePromptAfterAnAlertOrASheet_data()
    {
        QTest::addColumn<bool>("sheet");
        QTest::newRow("error alert") << false;
        QTest::newRow("API-key sheet") << true;
    }
    void theKeysComeBackToThePromptAfterAnAlertOrASheet()
    {
        QFETCH(bool, sheet);
        app->shell->windows().openSettings();
        QTRY_VERIFY(QApplication::activeWindow() && QApplication::activeWindow() != panel());
        QWidget* settings = QApplication::activeWindow();
        QVERIFY(showPanel());

        if (sheet) {
            app->core.viewModel().setApiKeyRequired(true);
            QTRY_VERIFY(QApplication::activeModalWidget());
        } else {
            LoopbackServer::Reply refused;
            refused.status = 500;
            refused.contentType = "application/json";
            refused.blocks = {R"({"error":{"message":"The server is down."}})"};
            app->server.enqueue(refused);
            QVERIFY(typeKeys(u"a"_s));
            QVERIFY(typeKeys(u"Return"_s));
            QTRY_VERIFY_WITH_TIMEOUT(qobject_cast<QMessageBox*>(QApplication::activeModalWidget()), hangMs);
        }
        const QPointer<QWidget> modal = QApplication::activeModalWidget();
        QVERIFY(QTest::qWaitForWindowExposed(modal.data()));
        if (auto* box = qobject_cast<QMessageBox*>(modal.data())) {
            // A click on Dismiss, where the pointer is.
            QAbstractButton* dismiss = box->buttons().value(0);
            QVERIFY(dismiss);
            const QPoint centre = dismiss->mapToGlobal(dismiss->rect().center());
            QVERIFY(xdotool({u"mousemove"_s, u"--sync"_s, QString::number(centre.x()), QString::number(centre.y())}));
            QTRY_VERIFY(dismiss->underMouse());
            QVERIFY(xdotool({u"click"_s, u"1"_s}));
        } else {
            QTRY_COMPARE(QGuiApplication::focusWindow(), modal->windowHandle());
            QVERIFY(typeKeys(u"Escape"_s)); // the sheet closes
        }
        QTRY_VERIFY(!modal || !modal->isVisible());

        QVERIFY(panelHasTheFocus());
        QTRY_COMPARE(QApplication::focusWidget(), view()->promptField());
        view()->setPrompt(QString());
        QVERIFY(typeKeys(u"z"_s));
        QTRY_COMPARE(view()->prompt(), u"z"_s);
        QVERIFY(settings->isVisible());
        settings->close();
    }

    // The palette, open when another program took over, is closed when the panel comes back by
    // its shortcut: the keys are in the prompt, and nothing lies drawn over it. Ctrl+L opens it
    // afresh, with the keys in its search.
    void thePaletteClosesWithThePanel()
    {
        QVERIFY(showPanel());
        ActionsView* palette = view()->actionsPalette()->actionsView();
        QVERIFY(typeKeys(u"ctrl+l"_s));
        QTRY_COMPARE(QApplication::focusWidget(), palette->searchField());
        QVERIFY(xdotool({u"type"_s, u"co"_s}));
        QTRY_COMPARE(palette->query(), u"co"_s);
        QVERIFY(typeKeys(u"Escape"_s)); // empties the search; the palette stays
        QTRY_COMPARE(palette->query(), QString());
        QVERIFY(palette->isVisible());

        QVERIFY(activateEditor());
        QTRY_VERIFY(!panel()->isVisible());
        // As `quorvelin --action quickCommand` asks: the selection is read first (a cap only: the
        // reading has deadlines of its own, which a busy machine stretches).
        QVERIFY(app->delegate().triggers().perform(u"quickCommand"_s));
        QTRY_VERIFY_WITH_TIMEOUT(panel()->isVisible(), hangMs);
        QVERIFY(QTest::qWaitForWindowActive(panel(), hangMs));
        QTRY_COMPARE(QApplication::focusWidget(), view()->promptField());
        QVERIFY(view()->flags().dismissActionsPane());
        QVERIFY(!palette->isVisible());
        QVERIFY(showsItsContentAndTakesKeys());

        QVERIFY(typeKeys(u"ctrl+l"_s));
        QTRY_COMPARE(QApplication::focusWidget(), palette->searchField());
        QVERIFY(palette->isVisible());
        QCOMPARE(palette->query(), QString());
        QVERIFY(typeKeys(u"Escape"_s)); // closes it
        QTRY_VERIFY(view()->flags().dismissActionsPane());
    }

    // A window minimised by the user comes back, in front and with the keys, when it is asked for
    // again as `quorvelin --action NAME` asks: once, whatever it was when minimised. A minimised
    // quick-command panel counts as out of sight, so its shortcut shows it; shown, the shortcut
    // hides it again.
    void aMinimisedWindowComesBackWhenAskedFor_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("title");
        QTest::addColumn<bool>("pinned");
        QTest::newRow("settings") << u"settings"_s << u"Settings"_s << false;
        QTest::newRow("quick command, pinned") << u"quickCommand"_s << u"Quick command"_s << true;
        QTest::newRow("quick command") << u"quickCommand"_s << u"Quick command"_s << false;
        QTest::newRow("web mode") << u"webMode"_s << u"Web Mode"_s << false;
    }
    void aMinimisedWindowComesBackWhenAskedFor()
    {
        QFETCH(QString, action);
        QFETCH(QString, title);
        QFETCH(bool, pinned);
        const bool quickCommand = action == u"quickCommand"_s;
        const bool webMode = action == u"webMode"_s;
        if (webMode && qEnvironmentVariableIsEmpty("QUORVELIN_WEBMODE_HELPER"))
            QSKIP("web mode's executable is not built");
        TriggerRouter& triggers = app->delegate().triggers();

        if (quickCommand) {
            QVERIFY(showPanel());
            if (pinned) {
                QVERIFY(typeKeys(u"ctrl+p"_s));
                QTRY_VERIFY(view()->isPinned());
                QVERIFY(panelHasTheFocus());
            }
        } else {
            QVERIFY(triggers.perform(action));
        }
        const WId shown = activeWindowTitled(title);
        QVERIFY2(shown != 0, qPrintable(u"%1 never came up"_s.arg(title)));

        // Minimised, as its title bar's button or the taskbar does it, and the program has seen it
        // and that its window lost the focus (a person's next request comes long after). A window
        // still coming up may ask for the focus once more, which takes it out of the minimised
        // state: it is minimised again until the program has seen it so.
        const auto seenMinimised = [&]() -> bool {
            if (webMode)
                return !app->webMode->isPanelVisible();
            if (quickCommand && !pinned)
                return !panel()->isVisible() && !panel()->windowHandle(); // it lost the focus
            QWidget* window = quickCommand ? panel() : app->shell->windows().settingsWindow();
            return window->isMinimized() && QGuiApplication::focusWindow() != window->windowHandle();
        };
        QVERIFY(QTest::qWaitFor(
            [&] {
                if (!isMinimisedByTheWindowManager(shown))
                    (void)xdotool({u"windowminimize"_s, u"--sync"_s, QString::number(shown)});
                return isMinimisedByTheWindowManager(shown) && seenMinimised();
            },
            hangMs));

        QVERIFY(triggers.perform(action));
        const WId back = activeWindowTitled(title);
        QVERIFY2(back != 0, qPrintable(u"%1 stayed minimised or behind"_s.arg(title)));
        if (quickCommand) {
            QVERIFY(panelHasTheFocus());
            QVERIFY(!panel()->isMinimized());
            QTRY_COMPARE(QApplication::focusWidget(), view()->promptField());
            QVERIFY(showsItsContentAndTakesKeys());
            // Shown and not minimised, the panel hides on its shortcut, pinned or not. Pressed again
            // that soon, the shortcut would open web mode instead: this is a later press.
            QTest::qWait(TriggerRouter::repeatedQuickCommandMs * 2);
            QVERIFY(triggers.perform(action));
            QTRY_VERIFY(!panel()->isVisible());
            QTRY_VERIFY(!panel()->windowHandle()); // given back, as it is long before a person asks again
            if (pinned) {
                // Unpinned from the panel itself, as a person would, not behind its back while hidden.
                QVERIFY(showPanel());
                QVERIFY(typeKeys(u"ctrl+p"_s));
                QTRY_VERIFY(!view()->isPinned());
                QVERIFY(panelHasTheFocus());
            }
        } else if (webMode) {
            QTRY_VERIFY_WITH_TIMEOUT(app->webMode->isPanelVisible(), hangMs);
            // Its content is drawn again: more than one colour where the window is.
            QTRY_VERIFY_WITH_TIMEOUT(distinctColours(QGuiApplication::primaryScreen()->grabWindow(back).toImage()) > 2,
                                     hangMs);
            app->webMode->closePanel();
            QTRY_VERIFY_WITH_TIMEOUT(
                runTool(u"xdotool"_s, {u"search"_s, u"--onlyvisible"_s, u"--name"_s, title}).exitCode != 0, hangMs);
        } else {
            QWidget* settings = app->shell->windows().settingsWindow();
            QCOMPARE(back, settings->winId());
            QVERIFY(!settings->isMinimized());
            QTRY_VERIFY(showsAsRendered(settings));
            settings->close();
        }
    }

    // After a run the placeholder shows the command's title; Ctrl+K with an empty prompt starts
    // over and the field shows the plain placeholder again, on screen, not only in its string.
    // Without a selection nothing else in the prompt row moves, so nothing else repaints it.
    void thePlaceholderIsRedrawnWhenCtrlKStartsOver()
    {
        Command* greet = app->core.dataController().createCommand();
        greet->setTitle(u"Greet"_s);
        greet->setIcon(u"bolt.fill"_s);
        greet->setCommand(u"Say hello"_s);
        greet->setModel(u"openai::gpt-3.5-turbo"_s);
        greet->setIdentifier(QUuid::createUuid());
        QVERIFY(!app->core.dataController().save());
        app->server.enqueue(streamOf({u"Hello"_s}));
        app->delegate().showQuickCommandPane(std::nullopt, true); // no selection
        QVERIFY(QTest::qWaitForWindowActive(panel()));
        QTRY_COMPARE(QApplication::focusWidget(), view()->promptField());
        view()->setPrompt(QString());
        QVERIFY(xdotool({u"type"_s, u"Greet"_s}));
        QTRY_COMPARE(view()->prompt(), u"Greet"_s);
        QVERIFY(typeKeys(u"Return"_s)); // the exact title runs the stored command
        QTRY_VERIFY_WITH_TIMEOUT(app->core.viewModel().aiResult() && !app->core.viewModel().isThinking(), hangMs);
        QTRY_COMPARE(view()->promptPlaceholder(), u"Greet"_s);
        QTRY_VERIFY(view()->prompt().isEmpty());
        QWidget* field = view()->promptField()->viewport();
        QTRY_VERIFY(showsAsRendered(field));

        QVERIFY(typeKeys(u"ctrl+k"_s));
        QTRY_COMPARE(view()->promptPlaceholder(), u"Ask anything!"_s);
        QTRY_VERIFY(showsAsRendered(field));
    }
};

QUORVELIN_SHELL_TEST_MAIN(PanelWindowManagerTest)
#include "tst_panelwindowmanager.moc"
