// The settings window on KWin, as the program puts it together over its core and the desktop,
// inside scripts/wayland-test-session.sh.
#include "app/appcore.h"
#include "app/rootviewmodel.h"
#include "settings/advancedtab.h"
#include "settings/generaltab.h"
#include "settings/settingsview.h"
#include "settings/shortcutrow.h"
#include "shell/quorvelinapp.h"
#include "shell/shellwindows.h"
#include "support/inmemorysecrets.h"
#include "support/testsupport.h"
#include "webmode/webmodehost.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QtTest>

using namespace Qt::StringLiterals;

// Checks, in a real Wayland session, that the settings window disables the triggers that depend on
// desktop input while still showing their stored values. initTestCase skips everything outside the
// session script and requires the wayland platform. The test then starts an AppCore over a
// temporary home with in-memory secrets and sets a one-key trigger. It builds the web mode host
// and the shell, and attaches the desktop before opening settings. It expects the affected
// controls disabled, a note naming the X11 session visible inside the window, and the stored
// trigger unchanged after closing.
class WaylandSettingsTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void triggersThatNeedRawInputShowUnavailable();
};

void WaylandSettingsTest::initTestCase()
{
    if (qEnvironmentVariableIsEmpty("QUORVELIN_IN_WAYLAND_SESSION"))
        QSKIP("runs inside scripts/wayland-test-session.sh");
    QCOMPARE(QGuiApplication::platformName(), u"wayland"_s);
    // Closing the settings window at the end must not ask the application to quit.
    QApplication::setQuitOnLastWindowClosed(false);
}

void WaylandSettingsTest::triggersThatNeedRawInputShowUnavailable()
{
    TemporaryHome home;
    AppCore core;
    AppCore::Options options;
    options.settingsFile = home.configHome() + u"/quorvelin/settings.json"_s;
    options.storeFile = home.dataHome() + u"/quorvelin/private.sqlite"_s;
    options.secrets = InMemorySecrets::make();
    // Success is expected to come back as std::nullopt, with no error.
    QCOMPARE(core.start(options), std::nullopt);
    RootViewModel& root = core.root();
    // Set before the shell exists, so the settings window opens with this stored choice.
    root.setContextMenuOneKeyTrigger(OneKeyTrigger::option);
    auto& webMode = core.make<WebModeHost>(root, core.userDefaults());
    auto& shell =
        core.make<QuorvelinApp>(QuorvelinApp::Core{root, core.viewModel(), core.recordedShortcuts(), core.selection(),
                                                   core.keys(), webMode, core.analytics(), core.updateChecker()});
    shell.attachDesktop();

    auto* view = qobject_cast<SettingsView*>(shell.windows().openSettings());
    QVERIFY(view);
    QVERIFY(QTest::qWaitForWindowExposed(view));
    // Nothing has been seen from the desktop's input yet, which is why the rows below are expected
    // to be disabled.
    QVERIFY(!view->isDesktopInputSeen());
    for (ShortCutRow* row : {view->generalTab()->quickCommandRow(), view->generalTab()->contextMenuRow()})
        QVERIFY(!row->triggerMenu()->isEnabled());
    // The choice made in an X11 session stays, shown.
    QCOMPARE(view->generalTab()->contextMenuRow()->triggerMenu()->currentText(), u"Left Alt / Double press"_s);
    QLabel* note = view->generalTab()->desktopInputNote();
    QVERIFY(note->isVisible());
    QVERIFY2(note->text().contains(u"X11 session"_s), qPrintable(note->text()));
    // The note's rectangle in the view's own coordinates; it must lie fully inside the view, not
    // clipped off.
    const QRect place(note->mapTo(view, QPoint(0, 0)), note->size());
    QVERIFY(view->rect().contains(place));

    AdvancedTab* advanced = view->advancedTab();
    QVERIFY(advanced->repeatingQuickCommandToggle()->isEnabled());
    for (QCheckBox* box : {advanced->cmdShiftClickToggle(), advanced->rightEdgeToggle(), advanced->leftEdgeToggle()})
        QVERIFY(!box->isEnabled());
    QVERIFY(!advanced->webModeRow()->triggerMenu()->isEnabled());
    view->close();
    // Closing with the menu disabled must leave the stored trigger as it was set.
    QCOMPARE(root.contextMenuOneKeyTrigger(), std::optional(OneKeyTrigger::option));
}

QTEST_MAIN(WaylandSettingsTest)
#include "tst_waylandsettings.moc"
