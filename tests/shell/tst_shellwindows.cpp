/*
 * Qt Test cases for the shell's windows, each built on a fresh ShellFixture whose store and
 * defaults the windows read and write. The quick command panel is driven through activation
 * changes to check when it hides: to its own dialogs and notices, when pinned, and to foreign
 * windows. Further cases cover where focus lands after its alerts and sheets, how its size is kept
 * and clamped, and how hiding releases its native window. The remaining cases check the effect
 * background and window accessor, the tray menu's items and updates, and ShellWindows' main-window
 * content factory and single settings window.
 */
#include "panels/erroralert.h"
#include "panels/panelsheets.h"
#include "shell/noticewindow.h"
#include "shell/quickcommandpanel.h"
#include "shell/shellwindows.h"
#include "shell/traymenu.h"
#include "shell/windowadapters.h"
#include "shelltestsupport.h"
#include "support/shownmenutext.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

namespace {

// Flattens a menu into comparable strings, writing each separator as "---" and other actions
// through shownMenuText, so a whole menu can be checked against one literal list.
QStringList titles(const QMenu* menu)
{
    QStringList list;
    for (const QAction* action : menu->actions())
        list.append(action->isSeparator() ? QStringLiteral("---") : shownMenuText(action->text()));
    return list;
}

} // namespace

// The panel window, the tray menu and the ordinary windows.
class ShellWindowsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void panelHidesWhenAnotherWindowTakesOverUnlessPinnedOrItsOwn()
    {
        ShellFixture f;
        QuickCommandPanel panel(f.core.store);
        panel.present();
        QVERIFY(QTest::qWaitForWindowActive(&panel));

        // Its own dialog and its own menu count as the panel.
        QDialog dialog(&panel);
        dialog.show();
        dialog.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&dialog));
        // Waiting twice the deactivation interval lets at least one pending check run, so the
        // visibility assertion means the check kept the panel, not that it had not yet looked.
        QTest::qWait(QuickCommandPanel::deactivationCheckMs * 2);
        QVERIFY(panel.isVisible());
        dialog.close();
        panel.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&panel));

        QWidget other;
        other.setWindowTitle(QStringLiteral("another window"));
        // Pinned: with closing on resign turned off, a foreign window taking activation must leave
        // the panel up.
        panel.setClosesOnResignMain(false); // pinned
        other.show();
        other.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&other));
        QTest::qWait(QuickCommandPanel::deactivationCheckMs * 2);
        QVERIFY(panel.isVisible());

        panel.setClosesOnResignMain(true);
        panel.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&panel));
        other.activateWindow();
        // Hiding comes only after the delayed deactivation check, so this polls with a timeout
        // instead of asserting at once.
        QTRY_VERIFY_WITH_TIMEOUT(!panel.isVisible(), 2000);
    }

    // Where the compositor hands out the focus (Wayland), a notice of ours takes it as it shows,
    // though it asks for none: the panel stays all the same.
    void panelStaysWhenANoticeOfOursTakesTheFocus()
    {
        ShellFixture f;
        QuickCommandPanel panel(f.core.store);
        panel.present();
        QVERIFY(QTest::qWaitForWindowActive(&panel));
        QPointer<NoticeWindow> notice =
            new NoticeWindow(QStringLiteral("Quorvelin has no tray icon here"), QStringLiteral("Run it."), false);
        notice->show();
        // Forcing the notice active stands in for a compositor that hands it focus on show.
        QApplication::setActiveWindow(notice);
        QTRY_COMPARE(QApplication::activeWindow(), notice.data());
        // Three intervals give the deactivation check more than one chance to hide the panel
        // wrongly.
        QTest::qWait(QuickCommandPanel::deactivationCheckMs * 3);
        QVERIFY(panel.isVisible());

        // With the notice gone, a foreign window must still hide the panel, so the case above is
        // specific to notices and not a panel that never hides.
        notice->close();
        QWidget other;
        other.show();
        other.activateWindow();
        QTRY_VERIFY_WITH_TIMEOUT(!panel.isVisible(), 2000);
    }

    // An alert or a sheet of the panel gives the keys back to the panel when it closes, not to
    // another window of ours behind it.
    void theFocusComesBackToThePanelAfterItsAlertOrSheet()
    {
        ShellFixture f;
        QWidget settings;
        settings.setWindowTitle(QStringLiteral("Settings"));
        settings.show();
        settings.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&settings));

        QuickCommandPanel panel(f.core.store);
        auto* content = new QWidget;
        auto* layout = new QVBoxLayout(content);
        auto* prompt = new QLineEdit(content);
        layout->addWidget(prompt);
        panel.setContent(content);
        // Unpinned here would let the active settings window hide the panel; pinning isolates the
        // focus-return behaviour.
        panel.setClosesOnResignMain(false);
        panel.present();
        QVERIFY(QTest::qWaitForWindowActive(&panel));
        prompt->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), prompt);

        ErrorAlert alert(content);
        alert.setMessage(QStringLiteral("The server said no."));
        // Polled because the message box may become the active modal widget only after setMessage
        // returns.
        QTRY_VERIFY(QApplication::activeModalWidget());
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        QVERIFY(box);
        // Activating settings just before the button click imitates the window manager choosing
        // it; the assertions below require the panel to win back both activation and the prompt's
        // focus.
        settings.activateWindow(); // the window manager's pick once the alert is gone
        box->buttons().value(0)->click();
        QTRY_COMPARE(QApplication::activeWindow(), &panel);
        QTRY_COMPARE(QApplication::focusWidget(), prompt);

        // Held in a QPointer because rejecting the sheet may delete it.
        QPointer<QDialog> sheet = PanelSheets::presentSheet(new QLabel(QStringLiteral("sheet")), content);
        QVERIFY(QTest::qWaitForWindowExposed(sheet.data()));
        settings.activateWindow();
        sheet->reject();
        QTRY_COMPARE(QApplication::activeWindow(), &panel);
        QTRY_COMPARE(QApplication::focusWidget(), prompt);
    }

    void panelKeepsItsSize()
    {
        ShellFixture f;
        {
            QuickCommandPanel panel(f.core.store);
            panel.present();
            // A fresh store has no kept size, so the first opening uses the default width.
            QCOMPARE(panel.width(), QuickCommandPanel::defaultWidth);
            panel.resize(640, 480);
            // The size is written to the defaults after the resize, so this polls until the key
            // holds a value.
            QTRY_VERIFY(f.core.defaults.object(QuickCommandPanel::sizeSettingsKey).isValid());
        }
        QuickCommandPanel again(f.core.store);
        again.present();
        QCOMPARE(again.size(), QSize(640, 480));
    }

    // A kept size opens as it was where it fits; on a smaller (or more scaled) screen the panel
    // keeps off its edges instead of filling it, and never below what its content needs.
    void openingSizeKeepsOffTheScreenEdges_data()
    {
        QTest::addColumn<QSize>("wanted");
        QTest::addColumn<QSize>("minimum");
        QTest::addColumn<QSize>("available");
        QTest::addColumn<QSize>("opened");
        // Columns: the kept size, the content's minimum, the screen's available area and the
        // expected result.
        QTest::newRow("fits") << QSize(600, 500) << QSize(300, 120) << QSize(1920, 1050) << QSize(600, 500);
        // 1920 x 1080 at 2x: 960 x 525 points for windows below a panel bar.
        QTest::newRow("2x, kept tall") << QSize(600, 900) << QSize(300, 400) << QSize(960, 525) << QSize(600, 420);
        // 1200 is capped to 864, which is 90% of 960, while the height of 400 fits; in the row
        // above, 900 is capped to 420, which is 80% of 525.
        QTest::newRow("2x, kept wide") << QSize(1200, 400) << QSize(300, 120) << QSize(960, 525) << QSize(864, 400);
        // The minimum height of 460 beats the 420 cap, so the content's need outranks the edge
        // margin.
        QTest::newRow("content needs more") << QSize(600, 900) << QSize(300, 460) << QSize(960, 525) << QSize(600, 460);
        // A minimum of 700 cannot fit in 525, so the height stops at the full available height,
        // with no margin, rather than going off screen.
        QTest::newRow("screen smaller than content")
            << QSize(600, 900) << QSize(300, 700) << QSize(960, 525) << QSize(600, 525);
    }
    void openingSizeKeepsOffTheScreenEdges()
    {
        QFETCH(QSize, wanted);
        QFETCH(QSize, minimum);
        QFETCH(QSize, available);
        QFETCH(QSize, opened);
        QCOMPARE(QuickCommandPanel::openingSize(wanted, minimum, available), opened);
    }

    void aHiddenPanelGivesBackItsWindowAndComesBackAsItWas()
    {
        ShellFixture f;
        QuickCommandPanel panel(f.core.store);
        auto* content = new QLabel(QStringLiteral("kept"));
        panel.setContent(content);
        panel.present();
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        panel.setGeometry(120, 90, 640, 480);
        const QRect geometry = panel.geometry();

        // Hiding with no dialog on screen destroys the native window and its backing store, polled
        // because the release may be deferred, while the content widget stays owned by the panel.
        panel.hide();
        QTRY_VERIFY(!panel.windowHandle());
        QVERIFY(!panel.backingStore());
        QCOMPARE(panel.content(), content);

        panel.present();
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        // The geometry set before hiding comes back unchanged when the native window is recreated.
        QCOMPARE(panel.geometry(), geometry);
        QVERIFY(content->isVisible());

        // A dialog of the panel still on screen keeps the window it stands on.
        QDialog dialog(&panel);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        panel.hide();
        // A short wait gives any deferred release time to happen before checking that the handle
        // survived.
        QTest::qWait(50);
        QVERIFY(panel.windowHandle());
    }

    void backgroundAndWindowAccessor()
    {
        QWidget window;
        auto* background = new VisualEffectView(&window);
        // No compositor here: an opaque background, drawn in the active colours.
        QCOMPARE(background->isTranslucent(), VisualEffectView::compositorActive());
        // The background colour follows the palette's active Window role.
        QCOMPARE(background->backgroundColor(), background->palette().color(QPalette::Active, QPalette::Window));
        auto* view = new QWidget(&window);
        auto* accessor = new WindowAccessor(view);
        QSignalSpy handed(accessor, &WindowAccessor::windowChanged);
        window.show();
        // windowChanged is expected once the view's top-level window is shown.
        QVERIFY(handed.wait(1000));
        QCOMPARE(accessor->window(), &window);
        QTest::qWait(50);
        // The extra wait confirms that the accessor reports the window exactly once, with no
        // duplicate emission.
        QCOMPARE(handed.count(), 1);
    }

    void trayMenuListsEveryItemInOrderAndFollowsTheCommands()
    {
        ShellFixture f;
        // Seeded commands are hidden and saved so that only the commands added below appear in the
        // menu.
        for (Command* command : f.core.root->commands())
            command->setShow(false);
        (void)f.core.data.save();
        Command* first = f.addCommand(QStringLiteral("Summarise"));
        // Added with its show flag off, so it must be missing from the list.
        f.addCommand(QStringLiteral("Hidden"), false);
        f.addCommand(QStringLiteral("Pros & Cons"));
        QStringList run;
        TrayMenu::Actions actions;
        actions.runCommand = [&run](Command* command) { run.append(*command->title()); };
        TrayMenu tray(*f.core.root, actions);
        QCOMPARE(titles(tray.menu()),
                 (QStringList{QStringLiteral("Copy text"), QStringLiteral("Use screenshot as context"),
                              QStringLiteral("Quick command"), QStringLiteral("New command"),
                              QStringLiteral("Standalone window"), QStringLiteral("Web mode"), QStringLiteral("---"),
                              QStringLiteral(" Summarise"), QStringLiteral(" Pros & Cons"), QStringLiteral("---"),
                              QStringLiteral("Check for Updates..."), QStringLiteral("Tips"),
                              QStringLiteral("Settings"), QStringLiteral("Quit")}));
        // Index 10 is "Check for Updates...", disabled because the Actions given hold no handler
        // for it.
        QVERIFY(!tray.menu()->actions().at(10)->isEnabled()); // no action handed in
        // Index 7 is the first command entry, " Summarise"; triggering it must reach runCommand
        // with that command.
        tray.menu()->actions().at(7)->trigger();
        QCOMPARE(run, QStringList{QStringLiteral("Summarise")});

        // A title changed or cleared in place shows at once.
        first->setTitle(std::nullopt);
        // A title cleared to nullopt still leaves the entry with a single leading space.
        QTRY_COMPARE(tray.menu()->actions().at(7)->text(), QStringLiteral(" "));
        f.addCommand(QStringLiteral("Later"));
        // One more command makes 15 entries, and it pushes the later items down by one, which puts
        // Tips (formerly 11) at index 12.
        QTRY_COMPARE(tray.menu()->actions().size(), 15);
        QMenu* tips = tray.menu()->actions().at(12)->menu();
        QVERIFY(tips);
        QVERIFY(tips->actions().first()->text().startsWith(QStringLiteral("1. ")));
    }

    void mainWindowsAdoptATransferredRunOnce()
    {
        ShellFixture f;
        ShellWindows windows(*f.core.root);
        QList<ViewModel*> engines;
        QList<Command*> initialCommands;
        QList<std::optional<QString>> inputs;
        // The factory records what each main window is given, so the test can see which window got
        // the transferred view model, command and input.
        windows.setMainContentFactory([&](RootViewModel&, const ShellWindows::MainContent& content, QWidget* parent) {
            engines.append(content.viewModel.get());
            initialCommands.append(content.initialCommand);
            inputs.append(content.initialInput);
            return new QWidget(parent);
        });
        Command* command = f.addCommand(QStringLiteral("Last used"));
        f.core.root->setLastUsedCommand(command);
        auto transferred = std::make_shared<ViewModel>(*f.core.root);
        windows.setPendingTransferViewModel(transferred);
        windows.openMainWindow();
        windows.openMainWindow();
        QCOMPARE(windows.mainWindows().size(), 2);
        // Only the first window adopts the pending view model; the second gets none.
        QCOMPARE(engines, (QList<ViewModel*>{transferred.get(), nullptr}));
        QCOMPARE(initialCommands.first(), command);
        // Opening a window consumes the pending transfer, so it is empty afterwards.
        QVERIFY(!windows.pendingTransferViewModel());
        // With no text passed, the initial input is absent rather than an empty string.
        QVERIFY(!inputs.first());
        windows.openMainWindow(QStringLiteral("some text"));
        QCOMPARE(inputs.last(), std::optional<QString>(QStringLiteral("some text")));
    }

    void oneSettingsWindow()
    {
        ShellFixture f;
        ShellWindows windows(*f.core.root);
        QWidget* settings = windows.openSettings();
        // A second call hands back the same widget instead of opening another settings window.
        QCOMPARE(windows.openSettings(), settings);
        QCOMPARE(windows.settingsWindow(), settings);
    }
};

QTEST_MAIN(ShellWindowsTest)
#include "tst_shellwindows.moc"
