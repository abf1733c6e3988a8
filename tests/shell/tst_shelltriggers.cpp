/*
 * Checks how the shell turns input into actions: key presses become one-key double presses,
 * pointer positions become screen edges, and clicks and launcher names lead to menus, panels and
 * runs. Most tests build a ShellFixture with recording capture, clipboard, key, notifier and
 * web-mode objects. A test queues answers in f.capture.selections or screenshots, fires a trigger,
 * then reads the request counts and spies. Pure pieces are called directly with no fixture:
 * OneKeyTriggerTracker, ScreenEdgeTrigger::edgeAt and GlobalInput. Monitor tests call
 * setUpMonitors after the settings they need; settings changed later still move the pointer watch,
 * as the edge test shows.
 */
#include "shell/contextmenu.h"
#include "shell/onekeytriggertracker.h"
#include "shell/quickcommandpanel.h"
#include "shell/quorvelinapp.h"
#include "shell/screenedgetrigger.h"
#include "shelltestsupport.h"
#include "support/shownmenutext.h"

#include <QApplication>
#include <QMenu>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <functional>

using Key = GlobalInput::Modifier;

namespace {

// One scripted modifier press for oneKeyDoublePress; a row lists these in time order.
struct Press
{
    Key key;
    // Handed to the tracker as the press time; the rows start near 1000, so only the gaps between
    // presses matter.
    qint64 timeMs;
    bool interruptBefore = false; // a non-modifier key or a click came first
    bool withShift = false;       // Shift is held as well
};

// Flattens a menu into a comparable list: each separator becomes "---" and every other entry's
// text goes through shownMenuText, so expected titles can be written as the menu shows them.
QStringList titles(const QMenu* menu)
{
    QStringList list;
    for (const QAction* action : menu->actions())
        list.append(action->isSeparator() ? QStringLiteral("---") : shownMenuText(action->text()));
    return list;
}

// Matches the raw action text, not shownMenuText, and returns the first match or nullptr; callers
// here dereference the result at once.
QAction* actionTitled(const QMenu* menu, const QString& title)
{
    for (QAction* action : menu->actions()) {
        if (action->text() == title)
            return action;
    }
    return nullptr;
}

// Counts the times the widget it watches was hidden.
class HideCounter : public QObject
{
public:
    // Only ever incremented, once per Hide event the filter sees.
    int hides = 0;

protected:
    // Counts the Hide event but returns the base result, so the event still reaches the watched
    // widget and it hides as usual.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Hide)
            ++hides;
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

// The triggers and the roads from a captured selection to a run, with the desktop replaced by
// recording stand-ins.
class ShellTriggersTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // firingPresses holds indices into presses, those whose modifierPressed call should return
    // true; the gaps used, 40, 100, 200 and 400 ms, bound the window a pair must fall in.
    void oneKeyDoublePress_data()
    {
        QTest::addColumn<QList<Press>>("presses");
        QTest::addColumn<QList<int>>("firingPresses");

        QTest::newRow("0.2 s apart fires")
            << QList<Press>{{Key::leftControl, 1000}, {Key::leftControl, 1200}} << QList<int>{1};
        QTest::newRow("0.04 s apart does not")
            << QList<Press>{{Key::leftControl, 1000}, {Key::leftControl, 1040}} << QList<int>{};
        // 1000 and 1400 are too far apart to pair, but 1400 and 1600 are 200 ms apart, so the
        // third press, index 2, fires.
        QTest::newRow("0.4 s apart starts a new pair")
            << QList<Press>{{Key::leftControl, 1000}, {Key::leftControl, 1400}, {Key::leftControl, 1600}}
            << QList<int>{2};
        // 1000 and 1100 fire at index 1, and 1100 and 1300 fire again at index 2: the press that
        // completed a pair still counts as the first of the next one.
        QTest::newRow("three quick presses fire twice")
            << QList<Press>{{Key::leftAlt, 1000}, {Key::leftAlt, 1100}, {Key::leftAlt, 1300}} << QList<int>{1, 2};
        QTest::newRow("left and right are separate keys")
            << QList<Press>{{Key::leftControl, 1000}, {Key::rightControl, 1200}} << QList<int>{};
        // withShift puts leftShift into the held set for both presses, and that alone stops the
        // pair.
        QTest::newRow("Shift held fires nothing")
            << QList<Press>{{Key::leftControl, 1000, false, true}, {Key::leftControl, 1200, false, true}}
            << QList<int>{};
        // interruptBefore on the second press makes the test call tracker.interrupt() between the
        // two Ctrl presses.
        QTest::newRow("Ctrl C Ctrl V is no double press")
            << QList<Press>{{Key::leftControl, 1000}, {Key::leftControl, 1200, true}} << QList<int>{};
        QTest::newRow("another modifier between breaks the pair")
            << QList<Press>{{Key::leftControl, 1000}, {Key::leftAlt, 1100}, {Key::leftControl, 1200}} << QList<int>{};
        QTest::newRow("Shift alone is no trigger")
            << QList<Press>{{Key::leftShift, 1000}, {Key::leftShift, 1200}} << QList<int>{};
    }

    // Replays one row through a fresh tracker and collects the index of each press that fired.
    void oneKeyDoublePress()
    {
        QFETCH(QList<Press>, presses);
        QFETCH(QList<int>, firingPresses);
        OneKeyTriggerTracker tracker;
        QList<int> fired;
        for (int i = 0; i < presses.size(); ++i) {
            const Press& press = presses[i];
            if (press.interruptBefore)
                tracker.interrupt();
            // Built anew for each press, so the previous key is not held; this matches a release
            // between presses. Only Shift is ever added.
            std::set<Key> held{press.key};
            if (press.withShift)
                held.insert(Key::leftShift);
            if (tracker.modifierPressed(press.key, press.timeMs, held))
                fired.append(i);
        }
        QCOMPARE(fired, firingPresses);
    }

    // Through the real monitor path: key events, auto-repeat and what a trigger starts.
    void doublePressOpensTheMenuButCopyAndPasteDoNot()
    {
        ShellFixture f;
        f.core.root->setContextMenuOneKeyTrigger(OneKeyTrigger::command);
        // Also named for web mode: the first setting in order wins.
        f.core.root->setOpenWebModeOneKeyTrigger(OneKeyTrigger::command);
        // Called after the settings above, so the monitors start with the trigger already chosen.
        f.delegate.setUpMonitors();
        // Answers for any selection captures the menu run asks for, consumed in order.
        f.capture.selections = {QStringLiteral("picked"), QStringLiteral("picked")};
        QSignalSpy menus(&f.delegate.runs(), &ContextMenuRuns::contextMenuShown);
        QSignalSpy webMode(&f.bridge, &CommunicationBridge::showWebModeValueChanged);

        // Ctrl, C, Ctrl, V: typing, not a trigger.
        f.input.feedModifierPressed(Key::leftControl);
        // A non-modifier key between two Ctrl presses, as in copy and paste, must break the pair.
        f.input.feedKeyPressed();
        f.input.feedModifierReleased(Key::leftControl);
        f.input.feedModifierPressed(Key::leftControl);
        f.input.feedKeyPressed();
        f.input.feedModifierReleased(Key::leftControl);
        QTest::qWait(20);
        QCOMPARE(menus.count(), 0);

        // A held key repeating is not a second press.
        QTest::qWait(400);
        f.input.feedModifierPressed(Key::leftControl);
        QTest::qWait(80);
        // The second press comes with no release in between, which marks auto-repeat.
        f.input.feedModifierPressed(Key::leftControl);
        QTest::qWait(20);
        QCOMPARE(menus.count(), 0);
        f.input.feedModifierReleased(Key::leftControl);

        QTest::qWait(400);
        // A real press and release, then another 120 ms later, is inside the window and should
        // open exactly one menu.
        f.input.feedModifierPressed(Key::leftControl);
        f.input.feedModifierReleased(Key::leftControl);
        QTest::qWait(120);
        f.input.feedModifierPressed(Key::leftControl);
        f.input.feedModifierReleased(Key::leftControl);
        // QTRY because the menu appears only after the capture answers.
        QTRY_COMPARE(menus.count(), 1);
        // Web mode names the same key but comes later in order, so it must not fire.
        QCOMPARE(webMode.count(), 0);
        // contextMenuShown's first argument carries the QMenu*; it is closed so it is not left
        // open past the test.
        auto* menu = menus.first().first().value<QMenu*>();
        menu->close();
    }

    // Each setting's double press runs its own action, and of the panel and the screenshot the
    // launcher's kind: a panel on screen stays (the shortcuts would toggle or close it).
    void eachOneKeySettingRunsItsAction_data()
    {
        QTest::addColumn<int>("setting"); // in the order the settings are tried
        QTest::addColumn<QString>("effect");
        // The integer indexes the setters array in handleOneKeyTrigger's order; the string picks
        // which effect the test waits for.
        QTest::newRow("context menu") << 0 << QStringLiteral("menu");
        QTest::newRow("quick command") << 1 << QStringLiteral("capture");
        QTest::newRow("take screenshot") << 2 << QStringLiteral("screenshot");
        QTest::newRow("copy text") << 3 << QStringLiteral("copy text");
        QTest::newRow("web mode") << 4 << QStringLiteral("web mode");
    }

    void eachOneKeySettingRunsItsAction()
    {
        QFETCH(int, setting);
        QFETCH(QString, effect);
        ShellFixture f;
        RootViewModel& root = *f.core.root;
        // One setter per one-key setting, in the order the router tries them, so setting selects a
        // row and later indices are the ones that lose.
        const std::function<void(std::optional<OneKeyTrigger>)> setters[] = {
            [&root](auto trigger) { root.setContextMenuOneKeyTrigger(trigger); },
            [&root](auto trigger) { root.setQuickCommandOneKeyTrigger(trigger); },
            [&root](auto trigger) { root.setTakeScreenshotOneKeyTrigger(trigger); },
            [&root](auto trigger) { root.setCopyTextOneKeyTrigger(trigger); },
            [&root](auto trigger) { root.setOpenWebModeOneKeyTrigger(trigger); },
        };
        setters[setting](OneKeyTrigger::rightOption);
        // Every later setting names the key too: only the first one runs.
        for (int later = setting + 1; later < 5; ++later)
            setters[later](OneKeyTrigger::rightOption);
        // "first" is read by the launch below; "picked" is only read when the quick-command
        // setting makes a second capture.
        f.capture.selections = {QStringLiteral("first"), QStringLiteral("picked")};
        // Opens the panel through the launcher name first, so every effect runs with a panel
        // already on screen.
        QVERIFY(f.delegate.triggers().perform(QStringLiteral("showQuickCommand")));
        QTRY_VERIFY(f.delegate.quickCommandPanel() && f.delegate.quickCommandPanel()->isVisible());
        QTRY_COMPARE(f.capture.selectionRequests.size(), 1);
        // Spies made after the launch, so anything the launch emitted is not counted.
        QSignalSpy menus(&f.delegate.runs(), &ContextMenuRuns::contextMenuShown);
        QSignalSpy webMode(&f.bridge, &CommunicationBridge::showWebModeValueChanged);

        // A key no setting names; the zero counts checked below show it started nothing.
        f.delegate.triggers().handleOneKeyTrigger(OneKeyTrigger::option); // named by none
        // Installed only after the launch, so it counts hides caused by the trigger and not by the
        // opening.
        HideCounter panelHides;
        f.delegate.quickCommandPanel()->installEventFilter(&panelHides);
        f.delegate.triggers().handleOneKeyTrigger(OneKeyTrigger::rightOption);
        if (effect == QLatin1String("menu")) {
            QTRY_COMPARE(menus.count(), 1);
            menus.first().first().value<QMenu*>()->close();
        } else if (effect == QLatin1String("capture")) {
            // A second selection request shows that the quick command captured again rather than
            // toggling the visible panel.
            QTRY_COMPARE(f.capture.selectionRequests.size(), 2);
        } else if (effect == QLatin1String("screenshot")) {
            QTRY_COMPARE(f.capture.screenshotRequests, 1);
        } else if (effect == QLatin1String("copy text")) {
            QTRY_COMPARE(f.capture.copyTextRequests, 1);
        } else {
            QTRY_COMPARE(webMode.count(), 1);
        }
        // Gives a late extra effect time to show up before the exact counts are checked.
        QTest::qWait(30);
        QCOMPARE(menus.count(), effect == QLatin1String("menu") ? 1 : 0);
        QCOMPARE(f.capture.screenshotRequests, effect == QLatin1String("screenshot") ? 1 : 0);
        QCOMPARE(f.capture.copyTextRequests, effect == QLatin1String("copy text") ? 1 : 0);
        QCOMPARE(webMode.count(), effect == QLatin1String("web mode") ? 1 : 0);
        // Not even for a moment: the screenshot shortcut's way hides the panel before it starts.
        if (effect != QLatin1String("web mode"))
            QCOMPARE(panelHides.hides, 0);
    }

    // A release that went unseen (a key let go under another program's grab) must not leave the
    // key "held" for ever, which would block every later double press.
    void anUnseenReleaseIsSettledByTheServersWord()
    {
        // A bare GlobalInput; the query lambda captures serverSays by reference, so changing the
        // variable changes what the server reports on the next press.
        GlobalInput input;
        Qt::KeyboardModifiers serverSays = Qt::ControlModifier | Qt::AltModifier;
        input.setModifierQuery([&serverSays] { return serverSays; });
        // Alt goes down while the server reports both Ctrl and Alt held.
        input.feedModifierPressed(Key::leftAlt);
        serverSays = Qt::ControlModifier; // Alt went up unseen
        // On this press the held set is checked against the query: Alt is no longer reported, so
        // it is dropped, and Ctrl stays.
        input.feedModifierPressed(Key::leftControl);
        QCOMPARE(input.heldModifiers(), (std::set<Key>{Key::leftControl}));
        // The key just pressed stays even when it is already up again.
        input.feedModifierReleased(Key::leftControl);
        // The server now reports nothing. leftControl was released and is gone, while
        // rightControl, the key just pressed, is kept even though the server does not report it.
        serverSays = Qt::NoModifier;
        input.feedModifierPressed(Key::rightControl);
        QCOMPARE(input.heldModifiers(), (std::set<Key>{Key::rightControl}));
    }

    void screenEdges_data()
    {
        QTest::addColumn<QPoint>("position");
        // Points are checked against the screens in screenEdges: 0 to 1919, 1920 to 3839, and a
        // separate one from 4000 to 5119.
        QTest::addColumn<int>("edge"); // -1 none, 0 left, 1 right
        // Two screens side by side, the second one the pointer's.
        QTest::newRow("middle of the second screen") << QPoint(2800, 500) << -1;
        // 3839 is the second screen's last column (1920 + 1920 - 1), and no screen lies to its
        // right.
        QTest::newRow("right edge of the second screen") << QPoint(3839, 500) << 1;
        // Where the screens meet the pointer passes on: no edge.
        QTest::newRow("left edge of the second screen") << QPoint(1921, 500) << -1;
        QTest::newRow("right edge of the first screen") << QPoint(1918, 500) << -1;
        // 5118 is one pixel inside the lone screen's last column, 5119, and it still counts as its
        // right edge.
        QTest::newRow("right edge of a lone screen") << QPoint(5118, 500) << 1;
        QTest::newRow("left edge of the first screen") << QPoint(0, 500) << 0;
        // 3900 falls in the gap between 3840 and 3999, which no screen covers.
        QTest::newRow("off every screen") << QPoint(3900, 500) << -1;
    }

    void screenEdges()
    {
        QFETCH(QPoint, position);
        QFETCH(int, edge);
        const QList<QRect> screens{QRect(0, 0, 1920, 1080), QRect(1920, 0, 1920, 1080), QRect(4000, 0, 1120, 800)};
        const auto found = ScreenEdgeTrigger::edgeAt(position, screens);
        // edgeAt returns an optional edge; the cast relies on Edge's left and right converting to
        // 0 and 1 to match the column's numbering, and -1 stands for none.
        QCOMPARE(found ? int(*found) : -1, edge);
    }

    void thePointerIsWatchedOnlyAtTheOuterEdgesOfTheTriggersTurnedOn()
    {
        ShellFixture f;
        // A lower screen to the right of the first: its left side meets the first one's right.
        QList<QRect> screens{QRect(0, 0, 1000, 800), QRect(1000, 100, 800, 600)};
        f.delegate.triggers().screenEdgeTrigger().setScreens([&screens] { return screens; });
        f.delegate.setUpMonitors();
        QCOMPARE(f.input.pointerWatch(), QList<QLine>{}); // both triggers off: no motion at all

        f.core.root->setMouseOnRightScreenEdgeToShowQuickCommand(true);
        // The watch lines sit one past a screen's last column. The first screen's right side at x
        // 1000 is free only above and below the second screen, rows 0 to 99 and 700 to 799. The
        // second screen's right side at 1800 is free for all its rows, 100 to 699.
        const QList<QLine> rightEdges{QLine(1000, 0, 1000, 99), QLine(1000, 700, 1000, 799),
                                      QLine(1800, 100, 1800, 699)};
        QCOMPARE(f.input.pointerWatch(), rightEdges);
        // Where the watch reports a push, the trigger sees the edge it is on.
        for (const QLine& edge : rightEdges) {
            for (const int y : {edge.y1(), edge.y2()}) {
                // x1 - 1 is the screen's own last column (999 or 1799), checked at both ends of
                // each line.
                const auto found = ScreenEdgeTrigger::edgeAt(QPoint(edge.x1() - 1, y), screens);
                QVERIFY(found && *found == ScreenEdgeTrigger::Edge::right);
            }
        }

        f.core.root->setMouseOnLeftScreenEdgeToShowQuickCommand(true);
        // The left line is at the screen's first column, x 0, for its full height. The second
        // screen gets no left line because the first screen covers all of that side. Left lines
        // come before right lines.
        QCOMPARE(f.input.pointerWatch(), QList<QLine>{QLine(0, 0, 0, 799)} + rightEdges);
        f.core.root->setMouseOnRightScreenEdgeToShowQuickCommand(false);
        QCOMPARE(f.input.pointerWatch(), QList<QLine>{QLine(0, 0, 0, 799)});
        // A screen that goes moves the edges with it.
        screens = {QRect(200, 0, 1000, 800)};
        f.delegate.triggers().screenEdgeTrigger().setScreens([&screens] { return screens; });
        // The only left line is now at x 200, the screen's first column.
        QCOMPARE(f.input.pointerWatch(), QList<QLine>{QLine(200, 0, 200, 799)});
        f.core.root->setMouseOnLeftScreenEdgeToShowQuickCommand(false);
        QCOMPARE(f.input.pointerWatch(), QList<QLine>{});
    }

    void screenEdgeOpensThePanelOnceAndLeavesAVisibleOneAlone()
    {
        ShellFixture f;
        f.core.root->setMouseOnRightScreenEdgeToShowQuickCommand(true);
        // A single screen 1000 wide, so its last column is 999.
        f.delegate.triggers().screenEdgeTrigger().setScreens([] { return QList<QRect>{QRect(0, 0, 1000, 800)}; });
        f.delegate.setUpMonitors();
        QSignalSpy shown(&f.delegate.panels(), &PanelPresenter::quickCommandPaneShown);
        f.input.feedPointerMoved(QPoint(10, 400)); // left edge: not enabled
        // Two pushes on the right edge in a row; the second comes while the trigger is disarmed by
        // the first, so only one show may follow.
        f.input.feedPointerMoved(QPoint(999, 400));
        f.input.feedPointerMoved(QPoint(999, 420));
        QTRY_COMPARE(shown.count(), 1);
        QTest::qWait(50);
        QCOMPARE(shown.count(), 1);
        // Firing disarms the trigger until it has rested, as checked just below.
        QVERIFY(!f.delegate.triggers().screenEdgeTrigger().isArmed());
        // Rested: it fires again, but a panel on screen is left as it is.
        QTRY_VERIFY_WITH_TIMEOUT(f.delegate.triggers().screenEdgeTrigger().isArmed(), 2000);
        // 998 is one pixel inside and still on the edge. The unchanged shown and selection-request
        // counts show that the visible panel was left alone and nothing was captured.
        f.input.feedPointerMoved(QPoint(998, 400));
        QTest::qWait(50);
        QCOMPARE(shown.count(), 1);
        QCOMPARE(f.capture.selectionRequests.size(), 1);
    }

    void contextMenuListsTheVisibleCommands()
    {
        ShellFixture f;
        // Hides the fixture's existing commands so only the three added below can appear.
        for (Command* command : f.core.root->commands())
            command->setShow(false);
        f.addCommand(QStringLiteral("Summarise"));
        // The false argument adds the command hidden, so it must be left out of the menu.
        f.addCommand(QStringLiteral("Hidden"), false);
        f.addCommand(QStringLiteral("Fix & polish"));
        (void)f.core.data.save();
        std::unique_ptr<QMenu> menu(
            f.delegate.runs().makeContextMenu({std::nullopt, QStringLiteral("text"), std::nullopt}));
        // The fixed entries come first, then a separator, then the shown commands in the order
        // they were added, with "Hidden" missing.
        QCOMPARE(titles(menu.get()),
                 (QStringList{QStringLiteral("Copy"), QStringLiteral("Quick command"), QStringLiteral("Tips"),
                              QStringLiteral("---"), QStringLiteral("Summarise"), QStringLiteral("Fix & polish")}));
        // Tips is a submenu, not a plain action.
        QVERIFY(actionTitled(menu.get(), QStringLiteral("Tips"))->menu());
    }

    void copyPutsTheTextOnTheClipboardAndNoTextLeavesItAlone()
    {
        ShellFixture f;
        f.clipboard.setText(QStringLiteral("before"));
        // A context with empty text and only an image must write nothing: the clipboard keeps
        // "before" and records no write.
        f.delegate.runs().copyContextToPasteboard({std::nullopt, QString(), QImage(4, 4, QImage::Format_RGB32)});
        QCOMPARE(f.clipboard.readText(), QStringLiteral("before"));
        QVERIFY(f.clipboard.writes.isEmpty());
        std::unique_ptr<QMenu> menu(
            f.delegate.runs().makeContextMenu({std::nullopt, QStringLiteral("captured"), std::nullopt}));
        // Copy from a menu built with text writes exactly that text, once.
        actionTitled(menu.get(), QStringLiteral("Copy"))->trigger();
        QCOMPARE(f.clipboard.writes, QStringList{QStringLiteral("captured")});
    }

    void modifiersChooseTheRunMode_data()
    {
        // Kept as an int so the flag combination can travel through the data table.
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<bool>("capsLock");
        QTest::addColumn<QString>("mode");
        QTest::addColumn<bool>("postsKeys"); // false: as on Wayland
        QTest::newRow("none") << int(Qt::NoModifier) << false << QStringLiteral("panel") << true;
        // Only Shift alone or Alt alone chooses an inline mode. Adding the other key, Caps Lock or
        // Ctrl, or running where keys are not posted, falls back to the panel.
        QTest::newRow("Shift") << int(Qt::ShiftModifier) << false << QStringLiteral("replacing") << true;
        QTest::newRow("Alt") << int(Qt::AltModifier) << false << QStringLiteral("insertAfter") << true;
        QTest::newRow("Shift and Alt") << int(Qt::ShiftModifier | Qt::AltModifier) << false << QStringLiteral("panel")
                                       << true;
        QTest::newRow("Shift with Caps Lock") << int(Qt::ShiftModifier) << true << QStringLiteral("panel") << true;
        QTest::newRow("Ctrl") << int(Qt::ControlModifier) << false << QStringLiteral("panel") << true;
        QTest::newRow("Shift, no keys typed here")
            << int(Qt::ShiftModifier) << false << QStringLiteral("panel") << false;
        QTest::newRow("Alt, no keys typed here") << int(Qt::AltModifier) << false << QStringLiteral("panel") << false;
    }

    void modifiersChooseTheRunMode()
    {
        QFETCH(int, modifiers);
        QFETCH(bool, capsLock);
        QFETCH(QString, mode);
        QFETCH(bool, postsKeys);
        ShellFixture f;
        // The no-keys rows turn key posting off, as on Wayland, and there the modifiers must not
        // pick an inline mode.
        f.keys.postsKeys = postsKeys;
        Command* command = f.addCommand(QStringLiteral("Summarise"));
        // Keyboard state the run reads when the action triggers, not when the menu is built.
        f.keyboard = {Qt::KeyboardModifiers(modifiers), capsLock};
        std::unique_ptr<QMenu> menu(
            f.delegate.runs().makeContextMenu({std::nullopt, QStringLiteral("text"), std::nullopt}));
        actionTitled(menu.get(), QStringLiteral("Summarise"))->trigger();
        // An empty optional means no inline insertion started, which is what the panel rows
        // expect.
        const auto inlineMode = f.inlineInsertion.mode();
        if (mode == QStringLiteral("panel")) {
            QVERIFY(!inlineMode);
            QVERIFY(f.delegate.quickCommandPanel() && f.delegate.quickCommandPanel()->isVisible());
            // The cast lets the Command* be compared with the view model's CommandProtocol*.
            QCOMPARE(f.quickViewModel.selectedCommand(), static_cast<CommandProtocol*>(command));
            QCOMPARE(f.coordinator.input()->text, QStringLiteral("text"));
            QCOMPARE(f.core.root->lastUsedCommand(), command);
        } else {
            QVERIFY(inlineMode);
            // An inline row is either replacing or insertAfter; this ties the mode to the row's
            // name.
            QCOMPARE(*inlineMode == InlineInsertionController::Mode::replacing, mode == QStringLiteral("replacing"));
            QVERIFY(!f.delegate.quickCommandPanel());
            // No caret move in either mode: insertAfter pastes the selection again before the
            // answer, which puts it behind the selection in every program.
            QVERIFY(!f.keys.log.contains(QStringLiteral("key %1 0").arg(int(VirtualKey::rightArrow))));
        }
        // Ends whatever inline insertion the run started, so it does not outlive the test.
        f.inlineInsertion.cancelInsertion();
    }

    void pasteInlineDecidesByASecondCapture()
    {
        ShellFixture f;
        Command* command = f.addCommand(QStringLiteral("Continue"));
        // Right Arrow collapsed the selection: the answer goes behind the caret.
        f.capture.selections = {QStringLiteral("selected"), QString()};
        QSignalSpy inlineStarted(&f.inlineInsertion, &InlineInsertionController::activeChanged);
        // The true argument asks for the inline paste path. It captures, sends Right Arrow, then
        // captures again to see whether text is still selected.
        f.delegate.runs().processSelection(command, true);
        // Each key the fixture posts is logged as "key <code> 0"; one Right Arrow must be the only
        // key.
        QCOMPARE(f.keys.log, QStringList{QStringLiteral("key %1 0").arg(int(VirtualKey::rightArrow))});
        QTRY_VERIFY(!inlineStarted.isEmpty());
        QCOMPARE(inlineStarted.first().first().toBool(), true);
        QCOMPARE(f.keys.log.size(), 1); // no second Right Arrow
        // Records the boolean each capture was asked with: true for the first, false for the check
        // after Right Arrow.
        QCOMPARE(f.capture.selectionRequests, (QList<bool>{true, false}));
        QVERIFY(!f.delegate.quickCommandPanel());
        f.inlineInsertion.cancelInsertion();

        // Text still selected: it runs in the panel on the first capture.
        f.capture.selections = {QStringLiteral("first"), QStringLiteral("still selected")};
        f.delegate.runs().processSelection(command, true);
        QTRY_VERIFY(f.delegate.quickCommandPanel() && f.delegate.quickCommandPanel()->isVisible());
        QCOMPARE(f.coordinator.input()->text, QStringLiteral("first"));
    }

    void pasteInlineWhereNoKeyIsTypedRunsInThePanelAndIsToldOnce()
    {
        ShellFixture f;
        f.keys.postsKeys = false;
        Command* command = f.addCommand(QStringLiteral("Continue"));
        // "selected again" is only used by the second run below; where keys are not posted, the
        // first run makes a single capture.
        f.capture.selections = {QStringLiteral("selected"), QStringLiteral("selected again")};
        f.delegate.runs().processSelection(command, true);
        QTRY_VERIFY(f.delegate.quickCommandPanel() && f.delegate.quickCommandPanel()->isVisible());
        QCOMPARE(f.coordinator.input()->text, QStringLiteral("selected"));
        QVERIFY(!f.inlineInsertion.mode());
        QVERIFY(f.keys.log.isEmpty());
        QCOMPARE(f.capture.selectionRequests, QList<bool>{true});
        // The first fallback tells the user why the answer goes to the panel.
        QCOMPARE(f.notifier.messages.size(), 1);
        QVERIFY(f.notifier.messages.first().startsWith(QStringLiteral("Answers are not pasted in place here: ")));
        QVERIFY(f.notifier.messages.first().contains(QStringLiteral("quick-command panel instead")));

        // A second inline request falls back the same way but adds no message: it is told once.
        f.delegate.runs().processSelection(command, true);
        QTRY_COMPARE(f.coordinator.input()->text, QStringLiteral("selected again"));
        QCOMPARE(f.notifier.messages.size(), 1);
    }

    void tipsFollowTheSession_data()
    {
        QTest::addColumn<bool>("onWayland");
        QTest::addColumn<int>("tips");
        // X11 gets four tips and Wayland one, and the tip on jumping to a command appears in both,
        // so Wayland's only tip is that one.
        QTest::newRow("X11") << false << 4;
        QTest::newRow("Wayland: no Alt, Shift or click") << true << 1;
    }

    void tipsFollowTheSession()
    {
        QFETCH(bool, onWayland);
        QFETCH(int, tips);
        const QStringList texts = contextMenuTips(onWayland);
        QCOMPARE(texts.size(), tips);
        QVERIFY(texts.contains(QStringLiteral("Type the name of the command to jump directly to its row.")));
        // Each of the three phrases must appear in some tip exactly when not on Wayland.
        for (const QString& key : {QStringLiteral("Alt key"), QStringLiteral("Shift key"), QStringLiteral("click")}) {
            const bool mentioned =
                std::any_of(texts.cbegin(), texts.cend(), [&key](const QString& tip) { return tip.contains(key); });
            QCOMPARE(mentioned, !onWayland);
        }
    }

    void nothingSelectedFallsBackToAScreenshot()
    {
        ShellFixture f;
        QSignalSpy menus(&f.delegate.runs(), &ContextMenuRuns::contextMenuShown);
        // No selection and no screenshot are queued, so the capture finds nothing and the
        // screenshot fallback gets no image: one screenshot request and no menu.
        f.delegate.triggers().handleSelectToAIShortcut(); // nothing selected, screenshot cancelled
        QTest::qWait(20);
        QCOMPARE(f.capture.screenshotRequests, 1);
        QCOMPARE(menus.count(), 0);

        // A queued screenshot with empty text; the fallback now has an image and the menu opens.
        f.capture.screenshots = {SelectionCapture::Screenshot{QImage(8, 8, QImage::Format_RGB32), QString()}};
        f.delegate.triggers().handleSelectToAIShortcut();
        QTRY_COMPARE(menus.count(), 1);
        auto* menu = menus.first().first().value<QMenu*>();
        menu->close();
    }

    void aCommandDeletedBeforeItsTurnDoesNotRun()
    {
        ShellFixture f;
        Command* command = f.addCommand(QStringLiteral("Doomed"));
        f.capture.selections = {QStringLiteral("text")};
        // Starts a run on the selection with false as its second argument; the capture answer is
        // queued but not yet handled.
        f.delegate.handleSelection(command, false);
        // The command is deleted before the run reaches it, and the assertion expects
        // deleteCommands to return false.
        QVERIFY(!f.core.root->deleteCommands({command}));
        QTest::qWait(50);
        QVERIFY(!f.delegate.quickCommandPanel());
        QVERIFY(!f.quickViewModel.selectedCommand());
    }

    void aNewerShowOvertakesAnOlderCapture()
    {
        ShellFixture f;
        // Capture answers are held until release(i), so the test controls the order they arrive
        // in.
        f.capture.holdAnswers = true;
        f.capture.selections = {QStringLiteral("late selection")};
        // A show with no context starts a capture; the panel is not made until the answer arrives.
        f.delegate.showQuickCommandPane(std::nullopt, false);
        QVERIFY(!f.delegate.quickCommandPanel());
        f.delegate.showQuickCommandPane(ViewModel::Context{std::nullopt, QStringLiteral("newer"), std::nullopt}, false);
        // The older capture answers only after the newer show with text "newer"; its "late
        // selection" must not replace it.
        f.capture.release(0);
        QTest::qWait(20);
        QCOMPARE(f.coordinator.input()->text, QStringLiteral("newer"));
    }

    void panelWithoutSelectionShowsThePreviousAnswerOrNothing()
    {
        ShellFixture f;
        // The true argument opens the panel straight away with no capture and no input.
        f.delegate.showQuickCommandPane(std::nullopt, true);
        QVERIFY(f.delegate.quickCommandPanel()->isVisible());
        QVERIFY(!f.coordinator.input());
        QCOMPARE(f.capture.selectionRequests.size(), 0); // the launch captures nothing
        QuickCommandPanel* panel = f.delegate.quickCommandPanel();
        f.delegate.panels().toggleQuickCommandPane();
        QVERIFY(!panel->isVisible());
        // Toggling twice hides and then shows the same panel object; it is not rebuilt.
        f.delegate.panels().toggleQuickCommandPane();
        QTRY_VERIFY(panel->isVisible());
        QCOMPARE(f.delegate.quickCommandPanel(), panel); // the same panel again
    }

    void webModeCapturesBeforeItShows()
    {
        ShellFixture f;
        QSignalSpy signals_(&f.analytics, &AnalyticsClient::signalSent);
        // The first call creates the panel and shows it without capturing.
        f.delegate.showWebModePanel(false); // first time: made, no capture
        QCOMPARE(f.webMode.log, QStringList{QStringLiteral("show")});
        QCOMPARE(f.capture.selectionRequests.size(), 0);

        f.capture.holdAnswers = true;
        f.capture.selections = {QStringLiteral("older"), QStringLiteral("newer")};
        f.webMode.log.clear();
        // Two quick calls with answers held queue two captures; nothing is shown yet.
        f.delegate.showWebModePanel(false);
        f.delegate.showWebModePanel(false);
        QVERIFY(f.webMode.log.isEmpty()); // not raised over the selection before it is read
        // Answers arrive in reverse order. Only the newer capture's text reaches the panel,
        // followed by one "show", and the stale answer is dropped.
        f.capture.release(1);
        f.capture.release(0);
        QTest::qWait(20);
        QCOMPARE(f.webMode.log, (QStringList{QStringLiteral("text newer"), QStringLiteral("show")}));

        f.webMode.log.clear();
        // The true argument reopens the panel without capturing.
        f.delegate.showWebModePanel(true); // reopen: shows only
        QCOMPARE(f.webMode.log, QStringList{QStringLiteral("show")});
        // Four analytics signals are sent over the four calls, and the first is "webModeOpen".
        QCOMPARE(signals_.count(), 4);
        QCOMPARE(signals_.first().first().toString(), QStringLiteral("webModeOpen"));
    }

    void quickCommandShortcutTogglesAndARepeatOpensWebMode()
    {
        ShellFixture f;
        QSignalSpy webMode(&f.bridge, &CommunicationBridge::showWebModeValueChanged);
        f.delegate.triggers().handleQuickCommandShortcut();
        QTRY_VERIFY(f.delegate.quickCommandPanel() && f.delegate.quickCommandPanel()->isVisible());
        // A repeat within the 0.3 s window opens web mode and hides the quick panel instead of
        // toggling it.
        f.delegate.triggers().handleQuickCommandShortcut(); // within 0.3 s
        QCOMPARE(webMode.count(), 1);
        QVERIFY(!f.delegate.quickCommandPanel()->isVisible());

        // A visible web-mode panel is closed and the quick panel left alone.
        QTest::qWait(350);
        f.webMode.visible = true;
        f.webMode.log.clear();
        f.delegate.triggers().handleQuickCommandShortcut();
        QCOMPARE(f.webMode.log, QStringList{QStringLiteral("close")});
        QVERIFY(!f.delegate.quickCommandPanel()->isVisible());

        // With the repeat setting off, a second quick press only toggles the panel and web mode is
        // not asked for again.
        f.core.root->setRepeatingQuickCommandShortcutToOpenWebMode(false);
        QTest::qWait(350);
        f.delegate.triggers().handleQuickCommandShortcut();
        QTRY_VERIFY(f.delegate.quickCommandPanel()->isVisible());
        f.delegate.triggers().handleQuickCommandShortcut();
        QVERIFY(!f.delegate.quickCommandPanel()->isVisible());
        QCOMPARE(webMode.count(), 1);
    }

    void screenshotSwitchesToTheVisionModelOnlyWhenTaken()
    {
        ShellFixture f;
        const QString vision = QStringLiteral("ollama::llava");
        // Stores a vision model as the last used one, so a taken screenshot has a model to switch
        // to.
        f.core.store.write(std::optional<QString>(vision), DefaultsKeys::lastUsedVisionModel);
        const QString before = f.core.root->selectedModel();
        // No screenshot is queued, so the screenshot is cancelled; the run falls back to a
        // selection capture and the model must stay as it was.
        f.delegate.useScreenshotAsContext(true);             // cancelled
        QTRY_COMPARE(f.capture.selectionRequests.size(), 1); // falls back to the selection
        QCOMPARE(f.core.root->selectedModel(), before);

        const QImage image(8, 8, QImage::Format_RGB32);
        f.capture.screenshots = {SelectionCapture::Screenshot{image, QStringLiteral("read")}};
        f.delegate.useScreenshotAsContext(true);
        // A taken screenshot switches both the root and the quick view model to the stored vision
        // model, and the input carries the image and its read text.
        QTRY_COMPARE(f.core.root->selectedModel(), vision);
        QCOMPARE(f.quickViewModel.model(), vision);
        QCOMPARE(f.coordinator.input()->text, QStringLiteral("read"));
        QVERIFY(f.coordinator.input()->image);
    }

    void ctrlShiftClickShowsTheMenuOnlyForExactlyCtrlShift_data()
    {
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<bool>("capsLock");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<bool>("menu");
        // Only exactly Ctrl and Shift with Caps Lock off, and with the setting on, shows the menu.
        QTest::newRow("Ctrl+Shift") << int(Qt::ControlModifier | Qt::ShiftModifier) << false << true << true;
        QTest::newRow("with Caps Lock") << int(Qt::ControlModifier | Qt::ShiftModifier) << true << true << false;
        QTest::newRow("with Alt too") << int(Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier) << false << true
                                      << false;
        QTest::newRow("setting off") << int(Qt::ControlModifier | Qt::ShiftModifier) << false << false << false;
    }

    void ctrlShiftClickShowsTheMenuOnlyForExactlyCtrlShift()
    {
        QFETCH(int, modifiers);
        QFETCH(bool, capsLock);
        QFETCH(bool, enabled);
        QFETCH(bool, menu);
        ShellFixture f;
        f.core.root->setCmdShiftClickToShowContextMenu(enabled);
        f.delegate.setUpMonitors();
        f.keyboard = {Qt::KeyboardModifiers(modifiers), capsLock};
        // One selection queued: the first click reads it, and the second finds the queue empty.
        f.capture.selections = {QStringLiteral("clicked")};
        QSignalSpy menus(&f.delegate.runs(), &ContextMenuRuns::contextMenuShown);
        // The click carries its own modifiers; f.keyboard above is what the shell reads
        // separately.
        f.input.feedButtonPressed(Qt::LeftButton, Qt::KeyboardModifiers(modifiers));
        QTest::qWait(30);
        QCOMPARE(menus.count(), menu ? 1 : 0);
        if (menu)
            menus.first().first().value<QMenu*>()->close();
        // Nothing selected: no menu and no screenshot either.
        f.input.feedButtonPressed(Qt::LeftButton, Qt::KeyboardModifiers(modifiers));
        QTest::qWait(30);
        QCOMPARE(menus.count(), menu ? 1 : 0);
        // Unlike the select-to-AI shortcut, an empty click never falls back to a screenshot.
        QCOMPARE(f.capture.screenshotRequests, 0);
    }

    // Where the desktop layer takes the chord, the menu comes from the taken click alone (its
    // keys may be up by its release), never a second time from the watched one; the chord is
    // wanted exactly while the setting is on.
    void aTakenCtrlShiftClickShowsTheMenuOnce()
    {
        ShellFixture f;
        f.delegate.setUpMonitors();
        // With the fixture's defaults the click chord is wanted as soon as the monitors are set
        // up.
        QVERIFY(f.input.isClickChordWanted());
        f.input.feedClickChordTaken(true);
        f.capture.selections = {QStringLiteral("clicked"), QStringLiteral("again")};
        QSignalSpy menus(&f.delegate.runs(), &ContextMenuRuns::contextMenuShown);
        f.keyboard = {Qt::ControlModifier | Qt::ShiftModifier, false};
        // Ctrl and Shift are held on the watched click, but the chord is taken, so this click must
        // show nothing.
        f.input.feedButtonPressed(Qt::LeftButton, Qt::ControlModifier | Qt::ShiftModifier);
        QTest::qWait(30);
        QCOMPARE(menus.count(), 0);
        // The keys are up by the time the taken click arrives, and the menu must still come.
        f.keyboard = {};
        f.input.feedChordClicked();
        QTRY_COMPARE(menus.count(), 1);
        menus.first().first().value<QMenu*>()->close();

        f.core.root->setCmdShiftClickToShowContextMenu(false);
        QVERIFY(!f.input.isClickChordWanted());
        // A taken click arriving after the setting is turned off shows no menu.
        f.input.feedChordClicked(); // a click taken before the grab went
        QTest::qWait(30);
        QCOMPARE(menus.count(), 1);
        f.core.root->setCmdShiftClickToShowContextMenu(true);
        QVERIFY(f.input.isClickChordWanted());
    }

    void openedFilesBecomeThePanelsContext()
    {
        ShellFixture f;
        // Uses the real file reader, so the text file's content is actually read from disk.
        f.delegate.setFileContextReader(&QuorvelinApp::readFileContext);
        QTemporaryDir folder;
        // The extension is upper case, and the file is still read as text.
        const QString notes = folder.filePath(QStringLiteral("notes.TXT"));
        QFile file(notes);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("from a file");
        file.close();
        // The GIF path was never created; the text file listed after it becomes the panel's input.
        f.delegate.handleOpenFiles({folder.filePath(QStringLiteral("picture.gif")), notes});
        QTRY_VERIFY(f.coordinator.input());
        QCOMPARE(f.coordinator.input()->text, QStringLiteral("from a file"));
        QVERIFY(f.delegate.quickCommandPanel()->isVisible());
    }

    // The launcher's "Quick command" opens the panel (never toggles it or turns into web mode)
    // and its "Use screenshot as context" leaves the panel as it is until the screenshot is in;
    // the shortcuts of the same names keep their own ways.
    void launcherActionsDoWhatTheirNamesSay()
    {
        ShellFixture f;
        f.core.root->setRepeatingQuickCommandShortcutToOpenWebMode(true);
        QSignalSpy webMode(&f.bridge, &CommunicationBridge::showWebModeValueChanged);
        // True only while the quick panel exists and is visible.
        const auto panelShown = [&f] {
            return f.delegate.quickCommandPanel() && f.delegate.quickCommandPanel()->isVisible();
        };

        QVERIFY(f.delegate.triggers().perform(QStringLiteral("showQuickCommand")));
        QTRY_VERIFY(panelShown());
        // A second launcher open at once leaves the panel shown and opens no web mode, unlike the
        // shortcut's repeat.
        QVERIFY(f.delegate.triggers().perform(QStringLiteral("showQuickCommand"))); // at once again
        QTest::qWait(50);
        QVERIFY(panelShown());
        QCOMPARE(webMode.count(), 0);

        // With web mode on screen it still opens the panel, and leaves web mode alone.
        f.delegate.quickCommandPanel()->hide();
        f.webMode.show();
        QVERIFY(f.delegate.triggers().perform(QStringLiteral("showQuickCommand")));
        QTRY_VERIFY(panelShown());
        QVERIFY(f.webMode.visible);

        // No screenshot is queued, so the request stays open and the panel is left as it was.
        QVERIFY(f.delegate.triggers().perform(QStringLiteral("screenshotAsContext")));
        QCOMPARE(f.capture.screenshotRequests, 1);
        QVERIFY(panelShown());

        // The shortcut names: "takeScreenshot" hides the panel first, "quickCommand" toggles.
        QVERIFY(f.delegate.triggers().perform(QStringLiteral("takeScreenshot")));
        QCOMPARE(f.capture.screenshotRequests, 2);
        f.webMode.close();
        // Web mode is closed and the repeat window has passed, so "quickCommand" toggles the
        // visible panel off instead of closing web mode or opening it.
        QTest::qWait(400);
        QVERIFY(f.delegate.triggers().perform(QStringLiteral("quickCommand")));
        QTRY_VERIFY(!panelShown());
    }

    // The names only the launcher and the command line use, and a command's identifier.
    void settingsWindowsAndCommandsRunByName()
    {
        ShellFixture f;
        QSignalSpy settings(&f.delegate.triggers(), &TriggerRouter::settingsRequested);
        QSignalSpy standalone(&f.delegate, &AppDelegate::standaloneWindowRequested);
        QVERIFY(f.delegate.triggers().perform(QStringLiteral("settings")));
        QCOMPARE(settings.count(), 1);
        QVERIFY(f.delegate.triggers().perform(QStringLiteral("standaloneWindow")));
        QTRY_COMPARE(standalone.count(), 1);

        Command* command = f.addCommand(QStringLiteral("Translate"));
        // A command's identifier text is itself a name that perform accepts; uuidText returns an
        // optional, which is dereferenced here.
        QVERIFY(f.delegate.triggers().perform(*uuidText(command->identifier())));
        // Running the command starts a selection capture, and no settings request comes with it.
        QTRY_COMPARE(f.capture.selectionRequests.size(), 1); // the command runs on the selection
        QCOMPARE(settings.count(), 1);
    }

    void textFromOutsideOpensThePanelWithItsOwnIdentity()
    {
        ShellFixture f;
        // Text sent from outside goes straight to the panel's input with an id and no capture.
        f.delegate.sendTextToAI(QStringLiteral("hello"));
        const auto first = f.coordinator.input();
        QVERIFY(first && first->id);
        QCOMPARE(first->text, QStringLiteral("hello"));
        // The same text sent again with true gets a new id, and the user is told once that it was
        // cut.
        f.delegate.sendTextToAI(QStringLiteral("hello"), true);
        QVERIFY(f.coordinator.input()->id != first->id);
        QCOMPARE(f.notifier.messages.size(), 1); // told that it was cut
        // perform returns false for a name it does not know, and false for the Ctrl+Shift click
        // action as well.
        QVERIFY(!f.delegate.triggers().perform(QStringLiteral("nonsense")));
        // Ctrl+Shift click's action is no name to start from outside.
        QVERIFY(!f.delegate.triggers().perform(QStringLiteral("selectionMenu")));
        QCOMPARE(f.capture.selectionRequests.size(), 0);
    }
};

QTEST_MAIN(ShellTriggersTest)
#include "tst_shelltriggers.moc"
