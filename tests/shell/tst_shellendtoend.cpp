#include "endtoendsupport.h"
#include "panels/contentview.h"
#include "settings/shortcutrecorder.h"
#include "shell/contextmenu.h"
#include "shell/shellwindows.h"
#include "shell/shortcutregistry.h"
#include "shell/traymenu.h"
#include "shellxserver.h"
#include "store/platformsettings.h"

#include <QApplication>
#include <QFile>
#include <QFont>
#include <QMainWindow>
#include <QMenu>
#include <QPainter>
#include <QScopeGuard>
#include <QScreen>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <X11/keysym.h>
#include <xcb/xcb.h>

using namespace Qt::StringLiterals;

namespace {

QStringList titles(const QMenu* menu)
{
    QStringList list;
    for (const QAction* action : menu->actions())
        list.append(action->isSeparator() ? QStringLiteral("---") : action->text());
    return list;
}

// Whether the X server shows the window now (mapped, with every ancestor mapped), as another
// program sees it. A busy machine can keep the tool from answering in its time: it is asked again
// then, so that no answer never reads as "not shown" (QTRY checks a condition once more after it
// held, and a flickering one fails).
bool isViewable(const QString& id)
{
    for (int attempt = 0; attempt < 10; ++attempt) {
        const ToolResult result =
            runTool(QStringLiteral("xdotool"),
                    {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"), u"."_s});
        if (result.exitCode == 0)
            return QString::fromLatin1(result.output).split(u'\n', Qt::SkipEmptyParts).contains(id);
    }
    return false;
}

QAction* actionTitled(const QMenu* menu, const QString& title)
{
    for (QAction* action : menu->actions()) {
        if (action->text() == title)
            return action;
    }
    return nullptr;
}

// The items whose rows the X server shows in the menu's highlight colour (across a third of the
// row at least). Saved as a picture in $QUORVELIN_GRAB_DIR, when set, under `name`.
QStringList drawnHighlighted(QMenu* menu, const QString& name)
{
    const QImage shot = menu->screen()->grabWindow(menu->winId()).toImage();
    if (const QString folder = qEnvironmentVariable("QUORVELIN_GRAB_DIR"); !folder.isEmpty())
        shot.save(folder + u"/menu-"_s + QString(name).replace(u' ', u'-').remove(u':') + u".png"_s);
    const qreal ratio = menu->width() > 0 ? qreal(shot.width()) / menu->width() : 1;
    const QColor highlight = menu->palette().color(QPalette::Active, QPalette::Highlight);
    const auto near = [&highlight](QRgb pixel) {
        return qAbs(qRed(pixel) - highlight.red()) <= 8 && qAbs(qGreen(pixel) - highlight.green()) <= 8 &&
               qAbs(qBlue(pixel) - highlight.blue()) <= 8;
    };
    QStringList rows;
    for (QAction* action : menu->actions()) {
        if (action->isSeparator())
            continue;
        const QRect row = menu->actionGeometry(action);
        const int y = qRound((row.top() + row.height() / 2.0) * ratio);
        int matching = 0;
        for (int x = qRound(row.left() * ratio); x < qRound((row.right() + 1) * ratio) && x < shot.width(); ++x)
            matching += y < shot.height() && near(shot.pixel(x, y)) ? 1 : 0;
        if (matching * 3 >= row.width() * ratio)
            rows.append(action->text());
    }
    return rows;
}

} // namespace

// Quorvelin as a person uses it: text selected in another program, the menu at the pointer, a
// command chosen, the answer in the panel or in place of the selection. A real X server with a
// window manager, the fixture editor as the front application, a loopback chat backend.
class ShellEndToEndTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<ShellUnderTest> app;

    // Puts the menu on screen for the editor's selection, at a known pointer position.
    QMenu* menuForSelection(FixtureEditor& editor, QPoint pointer)
    {
        if (!editor.selectAllWithKeys())
            return nullptr;
        QTest::qWait(100);
        xdotool({QStringLiteral("mousemove"), QString::number(pointer.x()), QString::number(pointer.y())});
        QSignalSpy shown(&app->delegate().runs(), &ContextMenuRuns::contextMenuShown);
        app->delegate().triggers().handleSelectToAIShortcut();
        if (!QTest::qWaitFor([&] { return !shown.isEmpty(); }, hangMs))
            return nullptr;
        auto* menu = shown.first().first().value<QMenu*>();
        if (!QTest::qWaitFor([menu] { return menu->isVisible(); }, hangMs))
            return nullptr;
        return menu;
    }

    // Chooses the command by typing its first letters, holding `modifier` ("shift", "alt") on Return.
    static void chooseCommand(const QString& modifier = QString())
    {
        xdotool({QStringLiteral("type"), QStringLiteral("An")});
        QTest::qWait(50);
        if (!modifier.isEmpty())
            xdotool({QStringLiteral("keydown"), modifier});
        xdotool({QStringLiteral("key"), QStringLiteral("Return")});
        if (!modifier.isEmpty()) {
            QTest::qWait(50);
            xdotool({QStringLiteral("keyup"), modifier});
        }
    }

    // Commands beside "Answer" whose names start alike, above it in the menu.
    QList<Command*> addCommandsStartingAlike()
    {
        QList<Command*> made;
        qint64 order = 30;
        for (const QString& title : {u"TL;DR"_s, u"Text rewrite"_s, u"Correct"_s}) {
            Command* command = app->core.dataController().createCommand();
            command->setTitle(title);
            command->setCommand(u"Do {selection}"_s);
            command->setModel(u"openai::gpt-3.5-turbo"_s);
            command->setIdentifier(QUuid::createUuid());
            command->setUserOrder(order);
            order -= 10;
            made.append(command);
        }
        (void)app->core.dataController().save();
        return made;
    }

    void removeCommands(const QList<Command*>& commands)
    {
        for (Command* command : commands)
            app->core.dataController().remove(command);
        (void)app->core.dataController().save();
    }

    // The menu for a context, at the pointer.
    TypeAheadMenu* contextMenuAtThePointer()
    {
        QSignalSpy shown(&app->delegate().runs(), &ContextMenuRuns::contextMenuShown);
        app->delegate().runs().showContextMenu({std::nullopt, u"typed over"_s, std::nullopt}, QPoint(400, 300));
        if (shown.isEmpty())
            return nullptr;
        auto* menu = qobject_cast<TypeAheadMenu*>(shown.first().first().value<QMenu*>());
        if (!menu || !QTest::qWaitForWindowExposed(menu))
            return nullptr;
        // However slowly the keys come, they make one typed text.
        menu->typingPauseTimer()->setInterval(std::chrono::hours(1));
        return menu;
    }

private Q_SLOTS:
    void initTestCase()
    {
        app = std::make_unique<ShellUnderTest>();
        QVERIFY(!app->startError);
        app->shell->attachDesktop();
        app->shell->launch();
        QuickCommandPanel* panel = app->delegate().quickCommandPanel();
        QVERIFY(panel);
        QVERIFY(QTest::qWaitForWindowExposed(panel)); // on screen at launch, empty
        QVERIFY(!app->shell->coordinator().input());
        panel->hide();
    }

    void cleanupTestCase() { app.reset(); }

    void cleanup()
    {
        app->server.discardReplies();
        if (QuickCommandPanel* panel = app->delegate().quickCommandPanel())
            panel->hide();
        if (QMenu* menu = app->delegate().runs().openContextMenu())
            menu->close();
        QTest::qWait(100);
    }

    // A left click on the tray icon (the desktop's "activate") opens the tray menu at the pointer.
    void aLeftClickOnTheTrayIconOpensItsMenu()
    {
        QSystemTrayIcon* tray = app->shell->trayIcon();
        QVERIFY(tray);
        QMenu* menu = app->shell->trayMenu().menu();
        QVERIFY(!menu->isVisible());
        Q_EMIT tray->activated(QSystemTrayIcon::Trigger);
        QTRY_VERIFY_WITH_TIMEOUT(menu->isVisible(), hangMs);
        menu->close();
        Q_EMIT tray->activated(QSystemTrayIcon::Context); // the desktop shows the menu itself
        QTest::qWait(50);
        QVERIFY(!menu->isVisible());
    }

    void theRecordedShortcutOpensTheMenuAtThePointer()
    {
        QVERIFY(RecordedShortcuts::shared().setShortcut(RecordedShortcuts::selectToAI,
                                                        QKeySequence(QStringLiteral("Ctrl+Alt+M"))));
        FixtureEditor editor({QStringLiteral("gamma delta"), true, {}, {}});
        QVERIFY(editor.isReady());
        QVERIFY(editor.selectAllWithKeys());
        const QPoint pointer(500, 350);
        xdotool({QStringLiteral("mousemove"), QString::number(pointer.x()), QString::number(pointer.y())});
        QSignalSpy shown(&app->delegate().runs(), &ContextMenuRuns::contextMenuShown);
        xdotool({QStringLiteral("key"), QStringLiteral("ctrl+alt+m")});
        QTRY_COMPARE_WITH_TIMEOUT(shown.count(), 1, hangMs);
        auto* menu = shown.first().first().value<QMenu*>();
        QTRY_VERIFY_WITH_TIMEOUT(menu->isVisible(), hangMs);
        QVERIFY((menu->geometry().topLeft() - pointer).manhattanLength() <= 4);
        xdotool({QStringLiteral("key"), QStringLiteral("Escape")});
        QTRY_VERIFY_WITH_TIMEOUT(!app->delegate().runs().openContextMenu() ||
                                     !app->delegate().runs().openContextMenu()->isVisible(),
                                 hangMs);
        RecordedShortcuts::shared().setShortcut(RecordedShortcuts::selectToAI, std::nullopt);
    }

    // While a settings field records, the program's own grabs are let go so the combination
    // reaches the field; a grab the desktop refuses shows under the fields of its name.
    void aRecordingFieldGetsTheKeysTheProgramGrabs()
    {
        RecordedShortcuts& shortcuts = RecordedShortcuts::shared();
        QVERIFY(shortcuts.setShortcut(RecordedShortcuts::selectToAI, QKeySequence(QStringLiteral("Ctrl+Alt+M"))));
        ShortcutRegistry* registry = app->shell->shortcutRegistry();
        QVERIFY(registry);
        QTRY_VERIFY_WITH_TIMEOUT(registry->registered().contains(RecordedShortcuts::selectToAI), hangMs);

        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        auto* recorder = new ShortcutRecorder(shortcuts, RecordedShortcuts::selectToAI, &window);
        layout->addWidget(recorder);
        window.show();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        QSignalSpy shown(&app->delegate().runs(), &ContextMenuRuns::contextMenuShown);
        QSignalSpy stored(recorder, &ShortcutRecorder::shortcutRecorded);
        recorder->startRecording();
        QVERIFY(registry->isSuspended());
        QVERIFY(registry->registered().isEmpty());
        xdotool({QStringLiteral("key"), QStringLiteral("ctrl+alt+m")});
        QTRY_COMPARE_WITH_TIMEOUT(stored.count(), 1, hangMs);
        QVERIFY(!recorder->isRecording());
        QVERIFY(!registry->isSuspended());
        QVERIFY(registry->registered().contains(RecordedShortcuts::selectToAI));
        QTest::qWait(200);
        QCOMPARE(shown.count(), 0);

        Q_EMIT registry->registrationFailed(RecordedShortcuts::selectToAI, QStringLiteral("Taken by another program."));
        QCOMPARE(recorder->errorText(), QStringLiteral("Taken by another program."));
        shortcuts.setShortcut(RecordedShortcuts::selectToAI, std::nullopt);
    }

    // Recording a new combination over an old one lets the old one go for good: once the recording
    // has let it go another program may take it, and that is nothing to tell the user about.
    void aCombinationRecordedOverAnotherNeverGrabsTheOldOneAgain()
    {
        RecordedShortcuts& shortcuts = RecordedShortcuts::shared();
        QVERIFY(shortcuts.setShortcut(RecordedShortcuts::selectToAI, QKeySequence(u"Ctrl+Alt+M"_s)));
        const auto forget =
            qScopeGuard([&shortcuts] { shortcuts.setShortcut(RecordedShortcuts::selectToAI, std::nullopt); });
        ShortcutRegistry* registry = app->shell->shortcutRegistry();
        QVERIFY(registry);
        QTRY_VERIFY_WITH_TIMEOUT(registry->registered().contains(RecordedShortcuts::selectToAI), hangMs);

        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        auto* recorder = new ShortcutRecorder(shortcuts, RecordedShortcuts::selectToAI, &window);
        layout->addWidget(recorder);
        window.show();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        QSignalSpy refused(registry, &ShortcutRegistry::registrationFailed);
        QSignalSpy stored(recorder, &ShortcutRecorder::shortcutRecorded);
        recorder->startRecording();
        QVERIFY(registry->registered().isEmpty());
        OtherKeyClient other;
        QVERIFY(other.grab(XK_m, {XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1}));

        xdotool({u"key"_s, u"ctrl+alt+k"_s});
        QTRY_COMPARE_WITH_TIMEOUT(stored.count(), 1, hangMs);
        QVERIFY(!recorder->isRecording());
        QCOMPARE(registry->registered().value(RecordedShortcuts::selectToAI), QKeySequence(u"Ctrl+Alt+K"_s));
        QCOMPARE(refused.count(), 0);
        QVERIFY(!registry->failure(RecordedShortcuts::selectToAI));
        QCOMPARE(recorder->errorText(), QString());
    }

    void aShortcutStartsReadingTheKeysAtItsPress()
    {
        // A second provider turned on whose key nothing has read yet.
        RootViewModel& root = app->core.root();
        AIProviderConfiguration groq = root.providerConfiguration(QStringLiteral("groq"));
        groq.isEnabled = true;
        root.setProviderConfiguration(QStringLiteral("groq"), groq);
        for (int i = 0; i < 3; ++i)
            QCoreApplication::sendPostedEvents();
        const QString account = QStringLiteral("api_key_groq");
        Keychain& keychain = app->core.keychain();
        QCOMPARE(keychain.status(account), Keychain::Status::unknown);

        QVERIFY(RecordedShortcuts::shared().setShortcut(RecordedShortcuts::selectToAI,
                                                        QKeySequence(QStringLiteral("Ctrl+Alt+M"))));
        FixtureEditor editor({QStringLiteral("epsilon"), true, {}, {}});
        QVERIFY(editor.isReady());
        QVERIFY(editor.selectAllWithKeys());
        QSignalSpy shown(&app->delegate().runs(), &ContextMenuRuns::contextMenuShown);
        xdotool({QStringLiteral("keydown"), QStringLiteral("ctrl+alt+m")});
        QTRY_VERIFY_WITH_TIMEOUT(keychain.status(account) != Keychain::Status::unknown, hangMs);
        QCOMPARE(shown.count(), 0); // before the shortcut fires at its release
        xdotool({QStringLiteral("keyup"), QStringLiteral("ctrl+alt+m")});
        QTRY_COMPARE_WITH_TIMEOUT(shown.count(), 1, hangMs);
        QTRY_VERIFY_WITH_TIMEOUT(keychain.status(account) == Keychain::Status::loaded, hangMs);
        xdotool({QStringLiteral("key"), QStringLiteral("Escape")});
        QTRY_VERIFY_WITH_TIMEOUT(!app->delegate().runs().openContextMenu() ||
                                     !app->delegate().runs().openContextMenu()->isVisible(),
                                 hangMs);
        RecordedShortcuts::shared().setShortcut(RecordedShortcuts::selectToAI, std::nullopt);
        groq.isEnabled = false;
        root.setProviderConfiguration(QStringLiteral("groq"), groq);
    }

    void aDoublePressOfTheModifierOpensTheMenuButCopyAndPasteDoNot()
    {
        app->core.root().setContextMenuOneKeyTrigger(OneKeyTrigger::command);
        FixtureEditor editor({QStringLiteral("epsilon"), true, {}, {}});
        QVERIFY(editor.isReady());
        QVERIFY(editor.selectAllWithKeys());
        QTest::qWait(400);
        QSignalSpy shown(&app->delegate().runs(), &ContextMenuRuns::contextMenuShown);
        // Ctrl, C, Ctrl, V in quick succession: typing, not a double press.
        xdotool({QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("60"), QStringLiteral("ctrl+c"),
                 QStringLiteral("ctrl+v")});
        QTest::qWait(800);
        QCOMPARE(shown.count(), 0);
        QVERIFY(editor.selectAllWithKeys());
        QTest::qWait(500);
        xdotool({QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("150"), QStringLiteral("Control_L"),
                 QStringLiteral("Control_L")});
        QTRY_COMPARE_WITH_TIMEOUT(shown.count(), 1, hangMs);
        app->core.root().setContextMenuOneKeyTrigger(std::nullopt);
    }

    void aCommandMadeAfterTheStartAnswersItsShortcutAtOnce()
    {
        Command* later = app->core.dataController().createCommand();
        later->setTitle(QStringLiteral("Later"));
        later->setCommand(QStringLiteral("Later {selection}"));
        later->setModel(QStringLiteral("openai::gpt-3.5-turbo"));
        later->setIdentifier(QUuid::createUuid());
        later->setShow(false); // hidden commands answer their shortcuts too
        QVERIFY(!app->core.dataController().save());
        QVERIFY(RecordedShortcuts::shared().setShortcut(*uuidText(later->identifier()),
                                                        QKeySequence(QStringLiteral("Ctrl+Alt+K"))));
        app->server.enqueue(streamOf({QStringLiteral("Made"), QStringLiteral(" later")}));
        FixtureEditor editor({QStringLiteral("zeta"), true, {}, {}});
        QVERIFY(editor.isReady());
        QVERIFY(editor.selectAllWithKeys());
        QTest::qWait(300);
        xdotool({QStringLiteral("key"), QStringLiteral("ctrl+alt+k")});
        QTRY_COMPARE_WITH_TIMEOUT(app->core.viewModel().aiResult().value_or(QString()), QStringLiteral("Made later"),
                                  hangMs);
        QVERIFY(app->server.requests().last().body.contains("Later zeta"));
        QVERIFY(app->delegate().quickCommandPanel()->isVisible());
    }

    // The run window's "Select text" would stand in front of what the user wants to pick: it is off
    // the screen while the screenshot tool runs, and back where it was afterwards, whether a
    // picture came, the user cancelled or the tool failed.
    void theRunWindowStepsAsideForItsScreenshot_data()
    {
        QTest::addColumn<QString>("tool"); // what the tool does after noting the windows it sees
        QTest::addColumn<bool>("taken");
        QTest::newRow("picture taken") << u"cp picture.png \"$1\""_s << true;
        QTest::newRow("cancelled") << u"exit 1"_s << false;
        QTest::newRow("failed") << u"kill -9 $$"_s << false;
    }

    void theRunWindowStepsAsideForItsScreenshot()
    {
        QFETCH(QString, tool);
        QFETCH(bool, taken);
        QTemporaryDir tools;
        QVERIFY(tools.isValid());
        QImage picture(700, 160, QImage::Format_RGB32);
        picture.fill(Qt::white);
        {
            QPainter painter(&picture);
            QFont font(u"DejaVu Sans"_s);
            font.setPixelSize(56);
            painter.setFont(font);
            painter.setPen(Qt::black);
            painter.drawText(40, 100, u"true facts"_s);
        }
        QVERIFY(picture.save(tools.filePath(u"picture.png"_s)));
        const QString seen = tools.filePath(u"seen"_s);
        const QString script = tools.filePath(u"tool.sh"_s);
        {
            QFile file(script);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(
                u"#!/bin/sh\ncd '%1'\nxdotool search --onlyvisible --name . > seen.part; mv seen.part seen\n%2\n"_s
                    .arg(tools.path(), tool)
                    .toUtf8());
            file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
        UserDefaultsStore& settings = app->core.defaultsStore();
        QVERIFY(settings.write(QStringList{script, u"%f"_s}, screenshotCommandKey));
        const auto restore = qScopeGuard([&settings] { settings.write(QStringList{}, screenshotCommandKey); });
        if (taken)
            app->server.enqueue(streamOf({u"Seen"_s}));

        QPointer<QWidget> window = app->shell->windows().openMainWindow();
        QVERIFY(window);
        const auto close = qScopeGuard([window] {
            if (window)
                window->close();
        });
        auto* view = qobject_cast<ContentView*>(static_cast<QMainWindow*>(window.data())->centralWidget());
        QVERIFY(view);
        view->viewModel().setSelectedCommand(app->command);
        QVERIFY(QTest::qWaitForWindowExposed(window));
        const QString id = QString::number(window->winId());
        QTRY_VERIFY_WITH_TIMEOUT(isViewable(id), hangMs); // what the tool would see of it before
        const QRect placed = window->geometry();

        view->useScreenshotAsContext();
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(seen), hangMs);
        QFile list(seen);
        QVERIFY(list.open(QIODevice::ReadOnly));
        const QStringList seenByTheTool = QString::fromLatin1(list.readAll()).split(u'\n', Qt::SkipEmptyParts);
        QVERIFY2(!seenByTheTool.contains(id), "the run window was on the screen while the tool ran");

        QTRY_VERIFY_WITH_TIMEOUT(window->isVisible(), hangMs);
        QTRY_VERIFY_WITH_TIMEOUT(isViewable(id), hangMs);
        QTRY_COMPARE_WITH_TIMEOUT(window->geometry(), placed, hangMs);
        if (taken) {
            QTRY_VERIFY_WITH_TIMEOUT(window->isActiveWindow(), hangMs);
            QVERIFY(view->viewModel().context());
            QVERIFY(view->viewModel().context()->image);
            QTRY_COMPARE_WITH_TIMEOUT(view->viewModel().aiResult().value_or(QString()), u"Seen"_s, hangMs);
        } else {
            QVERIFY(!view->viewModel().context());
        }
    }

    // Ctrl+Shift click on a selection in a GTK 3 editor: the click is taken from the editor, whose
    // Shift-click would have cut the selection at the pointer, so the whole selection is read and
    // stays as it was. With the trigger off the click is the editor's, as any click.
    void aCtrlShiftClickReadsTheWholeSelectionAndLeavesIt_data()
    {
        QTest::addColumn<bool>("enabled");
        QTest::newRow("trigger on") << true;
        QTest::newRow("trigger off") << false;
    }

    void aCtrlShiftClickReadsTheWholeSelectionAndLeavesIt()
    {
        QFETCH(bool, enabled);
        const QString text = QStringLiteral("E2E-SEL alpha: the quick brown fox jumps over the lazy dog.");
        app->core.root().setCmdShiftClickToShowContextMenu(enabled);
        QVERIFY(xclipPut("before", QStringLiteral("UTF8_STRING")));
        FixtureEditor editor({text, true, {}, {}}, gtkTextViewProgram());
        QVERIFY(editor.isReady()); // all of its text selected
        const auto selection = [] {
            return QString::fromUtf8(xclipGet(QStringLiteral("UTF8_STRING"), QStringLiteral("primary")).output);
        };
        QTRY_COMPARE_WITH_TIMEOUT(selection(), text, hangMs);

        QSignalSpy shown(&app->delegate().runs(), &ContextMenuRuns::contextMenuShown);
        // A third of the way into the line, where a Shift-click would end the selection.
        QVERIFY(xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), editor.windowId(),
                         QStringLiteral("150"), QStringLiteral("12")}));
        QVERIFY(xdotool({QStringLiteral("keydown"), QStringLiteral("ctrl+shift")}));
        QVERIFY(xdotool({QStringLiteral("click"), QStringLiteral("1")}));
        QVERIFY(xdotool({QStringLiteral("keyup"), QStringLiteral("ctrl+shift")}));

        if (!enabled) {
            // The editor took the click and moved its selection; no menu.
            QTRY_VERIFY_WITH_TIMEOUT(selection() != text, hangMs);
            QCOMPARE(shown.count(), 0);
            app->core.root().setCmdShiftClickToShowContextMenu(true);
            return;
        }
        QTRY_COMPARE_WITH_TIMEOUT(shown.count(), 1, hangMs);
        auto* menu = shown.first().first().value<QMenu*>();
        QTRY_VERIFY_WITH_TIMEOUT(menu->isVisible(), hangMs);
        // "Copy" puts the captured text on the clipboard: the whole selection.
        QCOMPARE(menu->actions().first()->text(), QStringLiteral("Copy"));
        menu->actions().first()->trigger();
        menu->close();
        QTRY_COMPARE_WITH_TIMEOUT(QString::fromUtf8(xclipGet(QStringLiteral("UTF8_STRING")).output), text, hangMs);
        // The editor never saw the click: its selection is whole.
        spin(300);
        QCOMPARE(selection(), text);
    }

    void theMenuAtThePointerRunsTheChosenCommandInThePanel_data()
    {
        QTest::addColumn<bool>("accessible");
        QTest::newRow("accessibility") << true;
        QTest::newRow("simulated copy") << false;
    }

    void theMenuAtThePointerRunsTheChosenCommandInThePanel()
    {
        QFETCH(bool, accessible);
        app->server.enqueue(streamOf({QStringLiteral("The"), QStringLiteral(" answer")}));
        FixtureEditor editor({QStringLiteral("alpha beta"), accessible, {}, {}});
        QVERIFY(editor.isReady());
        const QPoint pointer(400, 300);
        QMenu* menu = menuForSelection(editor, pointer);
        QVERIFY(menu);
        QVERIFY2((menu->geometry().topLeft() - pointer).manhattanLength() <= 4,
                 qPrintable(QStringLiteral("menu at %1,%2").arg(menu->x()).arg(menu->y())));
        QCOMPARE(titles(menu), (QStringList{QStringLiteral("Copy"), QStringLiteral("Quick command"),
                                            QStringLiteral("Tips"), QStringLiteral("---"), QStringLiteral("Answer")}));
        chooseCommand();
        ViewModel& viewModel = app->core.viewModel();
        QTRY_COMPARE_WITH_TIMEOUT(viewModel.aiResult().value_or(QString()), QStringLiteral("The answer"), hangMs);
        QVERIFY(app->delegate().quickCommandPanel()->isVisible());
        QCOMPARE(app->shell->coordinator().input()->text, QStringLiteral("alpha beta"));
        QVERIFY(app->server.requests().last().body.contains("Answer alpha beta"));
    }

    // Typed letters build a prefix matched against the commands' names before the other items;
    // Return runs the highlighted item. The Tips submenu is left to the arrow keys.
    void typingANameHighlightsItAndReturnRunsIt_data()
    {
        QTest::addColumn<QStringList>("keys");    // as xdotool names them
        QTest::addColumn<QString>("typed");       // the prefix they make
        QTest::addColumn<QString>("highlighted"); // empty: none
        QTest::newRow("t") << QStringList{u"t"_s} << u"t"_s << u"TL;DR"_s;
        QTest::newRow("tl") << QStringList{u"t"_s, u"l"_s} << u"tl"_s << u"TL;DR"_s;
        QTest::newRow("te") << QStringList{u"t"_s, u"e"_s} << u"te"_s << u"Text rewrite"_s;
        QTest::newRow("capitals") << QStringList{u"shift+t"_s, u"shift+e"_s} << u"TE"_s << u"Text rewrite"_s;
        QTest::newRow("a space within the name")
            << QStringList{u"t"_s, u"e"_s, u"x"_s, u"t"_s, u"space"_s, u"r"_s} << u"text r"_s << u"Text rewrite"_s;
        QTest::newRow("ti: no command, and Tips stays shut") << QStringList{u"t"_s, u"i"_s} << u"ti"_s << u"TL;DR"_s;
        QTest::newRow("c: a command before Copy") << QStringList{u"c"_s} << u"c"_s << u"Correct"_s;
        QTest::newRow("cop: Copy") << QStringList{u"c"_s, u"o"_s, u"p"_s} << u"cop"_s << u"Copy"_s;
        QTest::newRow("q: Quick command") << QStringList{u"q"_s} << u"q"_s << u"Quick command"_s;
        QTest::newRow("Backspace takes back a letter")
            << QStringList{u"t"_s, u"x"_s, u"BackSpace"_s, u"e"_s} << u"te"_s << u"Text rewrite"_s;
        QTest::newRow("x: no match") << QStringList{u"x"_s} << u"x"_s << QString();
    }

    void typingANameHighlightsItAndReturnRunsIt()
    {
        QFETCH(QStringList, keys);
        QFETCH(QString, typed);
        QFETCH(QString, highlighted);
        const QList<Command*> made = addCommandsStartingAlike();
        const auto remove = qScopeGuard([this, made] { removeCommands(made); });
        QVERIFY(xclipPut("before", u"UTF8_STRING"_s));
        TypeAheadMenu* menu = contextMenuAtThePointer();
        QVERIFY(menu);
        QMenu* tips = actionTitled(menu, u"Tips"_s)->menu();
        QStringList triggered; // the menu goes with its items once it has hidden
        connect(menu, &QMenu::triggered, this, [&triggered](QAction* action) { triggered.append(action->text()); });

        QVERIFY(xdotool(QStringList{u"key"_s} + keys));
        QTRY_COMPARE_WITH_TIMEOUT(menu->typedText(), typed, hangMs);
        QCOMPARE(menu->activeAction() ? menu->activeAction()->text() : QString(), highlighted);
        QVERIFY(!tips->isVisible());
        QVERIFY(menu->isVisible());
        // And so it shows.
        const QStringList shown = highlighted.isEmpty() ? QStringList() : QStringList{highlighted};
        QTRY_COMPARE_WITH_TIMEOUT(drawnHighlighted(menu, QString::fromLatin1(QTest::currentDataTag())), shown, hangMs);

        if (highlighted.isEmpty()) {
            QVERIFY(xdotool({u"key"_s, u"Escape"_s}));
            QTRY_VERIFY_WITH_TIMEOUT(!menu->isVisible(), hangMs);
            QCOMPARE(triggered.size(), 0);
            return;
        }
        const bool command = highlighted != u"Copy"_s && highlighted != u"Quick command"_s;
        if (command)
            app->server.enqueue(streamOf({u"Done"_s}));
        QVERIFY(xdotool({u"key"_s, u"Return"_s}));
        QTRY_COMPARE_WITH_TIMEOUT(triggered.size(), 1, hangMs);
        QCOMPARE(triggered.first(), highlighted);
        if (highlighted == u"Copy"_s) {
            QTRY_COMPARE_WITH_TIMEOUT(QString::fromUtf8(xclipGet(u"UTF8_STRING"_s).output), u"typed over"_s, hangMs);
        } else if (highlighted == u"Quick command"_s) {
            QTRY_VERIFY_WITH_TIMEOUT(app->delegate().quickCommandPanel()->isVisible(), hangMs);
            QCOMPARE(app->shell->coordinator().input()->text, u"typed over"_s);
        } else {
            // The command ran in the panel, on the context.
            QTRY_COMPARE_WITH_TIMEOUT(app->core.viewModel().aiResult().value_or(QString()), u"Done"_s, hangMs);
            QCOMPARE(app->core.root().lastUsedCommand()->title(), std::optional(highlighted));
            QVERIFY(app->server.requests().last().body.contains("Do typed over"));
        }
    }

    // A pause in typing starts the typed text afresh (its timer is driven here, not waited for).
    void aPauseInTypingStartsANewName()
    {
        const QList<Command*> made = addCommandsStartingAlike();
        const auto remove = qScopeGuard([this, made] { removeCommands(made); });
        TypeAheadMenu* menu = contextMenuAtThePointer();
        QVERIFY(menu);
        QVERIFY(xdotool({u"key"_s, u"t"_s}));
        QTRY_COMPARE_WITH_TIMEOUT(menu->typedText(), u"t"_s, hangMs);
        QCOMPARE(menu->activeAction()->text(), u"TL;DR"_s);
        QTimer* pause = menu->typingPauseTimer();
        QVERIFY(pause->isActive());
        pause->start(0);
        QTRY_COMPARE_WITH_TIMEOUT(menu->typedText(), QString(), hangMs);
        pause->setInterval(std::chrono::hours(1));
        // "tc" would match nothing; "c" alone is the command "Correct".
        QVERIFY(xdotool({u"key"_s, u"c"_s}));
        QTRY_COMPARE_WITH_TIMEOUT(menu->typedText(), u"c"_s, hangMs);
        QCOMPARE(menu->activeAction()->text(), u"Correct"_s);
        menu->close();
    }

    void shiftReplacesTheSelectionAndAltInsertsAfterIt_data()
    {
        QTest::addColumn<QString>("modifier");
        QTest::addColumn<QString>("expected");
        QTest::newRow("Shift") << QStringLiteral("shift") << QStringLiteral("The answer");
        QTest::newRow("Alt") << QStringLiteral("alt") << QStringLiteral("alpha beta > The answer");
    }

    void shiftReplacesTheSelectionAndAltInsertsAfterIt()
    {
        QFETCH(QString, modifier);
        QFETCH(QString, expected);
        app->server.enqueue(streamOf({QStringLiteral("The"), QStringLiteral(" ans"), QStringLiteral("wer")}, 40));
        QVERIFY(xclipPut("kept on the clipboard", QStringLiteral("UTF8_STRING")));
        FixtureEditor editor({QStringLiteral("alpha beta"), true, {}, {}});
        QVERIFY(editor.isReady());
        QMenu* menu = menuForSelection(editor, QPoint(300, 400));
        QVERIFY(menu);
        QSignalSpy finished(&app->shell->inlineInsertion(), &InlineInsertionController::finished);
        chooseCommand(modifier);
        QVERIFY2(editor.waitForLine(QStringLiteral("text ") + expected, hangMs),
                 qPrintable(editor.lines().join(u'\n')));
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, hangMs);
        // The panel was not involved, and the clipboard holds what it held before.
        QVERIFY(!app->delegate().quickCommandPanel()->isVisible());
        QCOMPARE(QString::fromUtf8(xclipGet(QStringLiteral("UTF8_STRING")).output),
                 QStringLiteral("kept on the clipboard"));
    }
};

QUORVELIN_SHELL_TEST_MAIN(ShellEndToEndTest)

#include "tst_shellendtoend.moc"
