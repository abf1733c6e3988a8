// Quorvelin on a real Wayland desktop: a headless KWin with the desktop portal and its KDE back end,
// kglobalaccel, waybar as the tray, AT-SPI, started by scripts/wayland-test-session.sh.
#include "kwinwindows.h"
#include "platform/accessibilityreader.h"
#include "platform/desktopstate.h"
#include "platform/globalshortcuts.h"
#include "platform/keyposter.h"
#include "platform/portalglobalshortcuts.h"
#include "platform/portalrequest.h"
#include "platform/portalscreenshot.h"
#include "platform/selectionownership.h"
#include "platform/taskbarstate.h"
#include "platform/textselection.h"
#include "platform/waylanddatacontrol.h"
#include "store/platformsettings.h"
#include "store/recordedshortcuts.h"
#include "store/userdefaults.h"
#include "store/userdefaultsstore.h"
#include "support/testsupport.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusReply>
#include <QDBusVariant>
#include <QGuiApplication>
#include <QProcess>
#include <QRasterWindow>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QWindow>
#include <QtTest>

#include <algorithm>
#include <csignal>
#include <memory>
#include <signal.h>

using namespace Qt::StringLiterals;

namespace {

const QString kglobalaccel = u"org.kde.kglobalaccel"_s;

// A program of the session, ended with the object.
class Program
{
public:
    Program(const QString& program, const QStringList& arguments, const QStringList& environment = {})
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const QString& entry : environment)
            env.insert(entry.section(u'=', 0, 0), entry.section(u'=', 1));
        m_process.setProcessEnvironment(env);
        QObject::connect(&m_process, &QProcess::readyReadStandardOutput, &m_process,
                         [this] { m_output += m_process.readAllStandardOutput(); });
        QObject::connect(&m_process, &QProcess::readyReadStandardError, &m_process,
                         [this] { m_errors += m_process.readAllStandardError(); });
        m_process.start(program, arguments);
    }
    ~Program()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.terminate();
        if (!m_process.waitForFinished(10000))
            m_process.kill();
        m_process.waitForFinished(5000);
    }
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    [[nodiscard]] qint64 processId() const { return m_process.processId(); }
    [[nodiscard]] bool isRunning() const { return m_process.state() == QProcess::Running; }
    [[nodiscard]] QByteArray errors() const { return m_errors; }
    [[nodiscard]] QByteArray output() const { return m_output; }
    bool waitForOutput(const QByteArray& text, int timeoutMs = 20000)
    {
        return QTest::qWaitFor([&] { return m_output.contains(text); }, timeoutMs);
    }
    bool waitForError(const QByteArray& text, int timeoutMs = 20000)
    {
        return QTest::qWaitFor([&] { return m_errors.contains(text); }, timeoutMs);
    }

private:
    QProcess m_process;
    QByteArray m_output;
    QByteArray m_errors;
};

QString quorvelin()
{
    return QStringLiteral(QUORVELIN_EXECUTABLE);
}

// The running program's debug lines of the shell and the capture layer tell what it did.
const QStringList tracing{u"QT_LOGGING_RULES=quorvelin.shell.debug=true;quorvelin.capture.debug=true"_s};

// A second start of the program, handing its arguments to the running one; its exit code.
// `environment` is added to this test's ("NAME=value").
int secondStart(const QStringList& arguments, const QStringList& environment = {})
{
    QProcess second;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const QString& entry : environment)
        env.insert(entry.section(u'=', 0, 0), entry.section(u'=', 1));
    second.setProcessEnvironment(env);
    second.start(quorvelin(), arguments);
    if (!second.waitForFinished(30000))
        return -1;
    return second.exitStatus() == QProcess::NormalExit ? second.exitCode() : -1;
}

bool nameOnBus(const QString& name)
{
    return QDBusConnection::sessionBus().interface()->isServiceRegistered(name).value();
}

// The bus names of the tray icons the desktop's StatusNotifier watcher holds.
QStringList trayItems()
{
    QDBusMessage get = QDBusMessage::createMethodCall(u"org.kde.StatusNotifierWatcher"_s, u"/StatusNotifierWatcher"_s,
                                                      u"org.freedesktop.DBus.Properties"_s, u"Get"_s);
    get << u"org.kde.StatusNotifierWatcher"_s << u"RegisteredStatusNotifierItems"_s;
    const QDBusReply<QDBusVariant> reply = QDBusConnection::sessionBus().call(get);
    return reply.isValid() ? reply.value().variant().toStringList() : QStringList();
}

bool hasTrayItemOf(qint64 pid)
{
    QDBusConnectionInterface* bus = QDBusConnection::sessionBus().interface();
    for (const QString& item : trayItems()) {
        const QString service = item.section(u'/', 0, 0);
        if (bus->servicePid(service).value() == pid)
            return true;
    }
    return false;
}

// kglobalaccel's stand-in for the user pressing the key of a shortcut of Quorvelin's component.
bool invokeShortcut(const QString& name)
{
    QDBusMessage invoke = QDBusMessage::createMethodCall(kglobalaccel, u"/component/quorvelin"_s,
                                                         u"org.kde.kglobalaccel.Component"_s, u"invokeShortcut"_s);
    invoke << name;
    return QDBusConnection::sessionBus().call(invoke).type() == QDBusMessage::ReplyMessage;
}

// A key sequence as kglobalaccel takes it over the bus: its four combinations, unused ones 0.
struct KeySequenceArgument
{
    QList<int> combinations;
};

QDBusArgument& operator<<(QDBusArgument& argument, const KeySequenceArgument& sequence)
{
    argument.beginStructure();
    argument << sequence.combinations;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, KeySequenceArgument& sequence)
{
    argument.beginStructure();
    argument >> sequence.combinations;
    argument.endStructure();
    return argument;
}

} // namespace

Q_DECLARE_METATYPE(KeySequenceArgument)

namespace {

// What System Settings does when the user assigns a key to one of Quorvelin's shortcuts.
bool assignKey(const QString& name, QKeyCombination key)
{
    qDBusRegisterMetaType<KeySequenceArgument>();
    qDBusRegisterMetaType<QList<KeySequenceArgument>>();
    QDBusMessage assign = QDBusMessage::createMethodCall(kglobalaccel, u"/kglobalaccel"_s, u"org.kde.KGlobalAccel"_s,
                                                         u"setForeignShortcutKeys"_s);
    assign << QStringList{u"quorvelin"_s, name, u"quorvelin"_s, name}
           << QVariant::fromValue(QList<KeySequenceArgument>{{{key.toCombined(), 0, 0, 0}}});
    return QDBusConnection::sessionBus().call(assign).type() == QDBusMessage::ReplyMessage;
}

// The desktop's notification service, as far as the notifications Quorvelin sends.
class NotificationRecorder : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    NotificationRecorder()
    {
        QDBusConnection bus = QDBusConnection::sessionBus();
        m_registered =
            bus.registerObject(u"/org/freedesktop/Notifications"_s, this, QDBusConnection::ExportScriptableSlots) &&
            bus.registerService(u"org.freedesktop.Notifications"_s);
    }
    ~NotificationRecorder() override
    {
        QDBusConnection bus = QDBusConnection::sessionBus();
        bus.unregisterService(u"org.freedesktop.Notifications"_s);
        bus.unregisterObject(u"/org/freedesktop/Notifications"_s);
    }
    [[nodiscard]] bool isRegistered() const { return m_registered; }

    QStringList summaries;
    QStringList bodies;

public Q_SLOTS:
    Q_SCRIPTABLE uint Notify(const QString&, uint, const QString&, const QString& summary, const QString& body,
                             const QStringList&, const QVariantMap&, int)
    {
        summaries.append(summary);
        bodies.append(body);
        return uint(summaries.size());
    }
    Q_SCRIPTABLE QStringList GetCapabilities() { return {u"body"_s}; }

private:
    bool m_registered = false;
};

// The capture layer as the program puts it together.
struct CaptureLayer
{
    KeyPoster keys;
    SelectionOwnership ownership;
    AccessibilityReader accessibility;
    TextSelection selection{keys, ownership, accessibility};

    std::optional<QString> capture()
    {
        QFuture<std::optional<QString>> future = selection.selectedText(false);
        if (!QTest::qWaitFor([&] { return future.isFinished(); }, 10000))
            return u"(no answer)"_s;
        return future.result();
    }
};

// An editor with its text selected, as the front application.
std::unique_ptr<Program> startGtkEditor(const QString& text, bool accessible)
{
    QStringList environment{u"GDK_BACKEND=wayland"_s};
    if (!accessible)
        environment.append(u"NO_AT_BRIDGE=1"_s);
    // Debian's own Python, which has PyGObject (python3-gi).
    return std::make_unique<Program>(
        u"/usr/bin/python3"_s,
        QStringList{QStringLiteral(QUORVELIN_SOURCE_DIR) + u"/tests/wayland/gtkeditor.py"_s, text}, environment);
}

std::unique_ptr<Program> startQtEditor(const QString& text)
{
    return std::make_unique<Program>(QStringLiteral(QUORVELIN_FIXTURE_EDITOR),
                                     QStringList{u"--text"_s, text, u"--select"_s},
                                     QStringList{u"QT_QPA_PLATFORM=wayland"_s});
}

// waybar as the desktop's tray, for as long as the object lives.
class TrayBar
{
public:
    TrayBar()
    {
        QFile config(m_folder.filePath(u"config"_s));
        if (config.open(QIODevice::WriteOnly))
            config.write(R"({"layer": "top", "position": "top", "height": 30, "modules-right": ["tray"]})");
        config.close();
        QFile style(m_folder.filePath(u"style.css"_s));
        if (style.open(QIODevice::WriteOnly))
            style.write("* { font-size: 12px; }");
        style.close();
        m_bar =
            std::make_unique<Program>(u"waybar"_s, QStringList{u"-c"_s, config.fileName(), u"-s"_s, style.fileName()});
    }
    [[nodiscard]] bool waitUntilReady() const
    {
        return QTest::qWaitFor([] { return nameOnBus(u"org.kde.StatusNotifierWatcher"_s); }, 20000);
    }

private:
    QTemporaryDir m_folder;
    std::unique_ptr<Program> m_bar;
};

// The desktop as the user has it (waybar's tray, a notification service, so that no message takes
// the focus) with Quorvelin running in it, the panel it shows at start hidden again as the user left
// it. `environment` is added to the program's.
class TrayWithPanelHidden
{
public:
    explicit TrayWithPanelHidden(const QStringList& environment = {}) : m_environment(environment) {}

    // False when something did not come up; the program's log, if it started, tells why.
    bool start()
    {
        if (!m_bar.waitUntilReady() || !m_notifications.isRegistered())
            return false;
        m_tray = std::make_unique<Program>(quorvelin(), QStringList(), tracing + m_environment);
        return m_tray->waitForError("quick-command panel active", hangMs) &&
               secondStart({u"--action"_s, u"quickCommand"_s}) == 0 &&
               m_tray->waitForError("quick-command panel gave back its window", hangMs);
    }
    [[nodiscard]] Program& program() const { return *m_tray; }
    [[nodiscard]] QByteArray log() const { return m_tray ? m_tray->errors() : QByteArray("(not started)"); }

private:
    QStringList m_environment;
    TrayBar m_bar;
    NotificationRecorder m_notifications;
    TemporaryHome m_home;
    std::unique_ptr<Program> m_tray;
};

// A launcher's window, the active one, that asks KWin for an activation token for a command it
// starts, as the desktop's shortcut service or a launcher does. It stays while the command runs.
class Launcher
{
public:
    // The token; empty when KWin granted none ("not-granted-666" is KWin's word for that).
    QString token()
    {
        if (!m_program.waitForOutput("\n", hangMs))
            return {};
        const QString token = QString::fromUtf8(m_program.output().trimmed());
        return token == u"not-granted-666"_s ? QString() : token;
    }
    [[nodiscard]] QByteArray errors() const { return m_program.errors(); }

private:
    Program m_program{QStringLiteral(QUORVELIN_WAYLAND_ACTIVATION_TOKEN), {u"com.morvendal.quorvelin"_s}};
};

// The libraries mapped into a process.
QByteArray mappedFiles(qint64 pid)
{
    QFile maps(u"/proc/%1/maps"_s.arg(pid));
    return maps.open(QIODevice::ReadOnly) ? maps.readAll() : QByteArray();
}

} // namespace

class WaylandSessionTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void kwinShowsAndHandlesAWindowOfTheTest();
    void trayRegistersAndSecondStartsReachIt();
    void withoutTrayAndScreenshotTheUserIsTold();
    void portalShortcutsKeepTheUsersKeysAndFollowNewOnes();
    void portalShortcutOpensThePanel();
    void accessibilityCapture_data();
    void accessibilityCapture();
    void primarySelectionThroughDataControl();
    void theCompositorBlendsAndKeepsTheTaskbarItsOwn();
    void theTrayDrawsWithoutAGLDriver();
    void aNoticeTakingTheFocusLeavesThePanelOpen();
    void aPanelASecondStartShowsStays_data();
    void aPanelASecondStartShowsStays();
    void aMinimisedWindowComesBackWhenAskedAgain_data();
    void aMinimisedWindowComesBackWhenAskedAgain();
    void aTokenThatCannotBeRealLeavesTheProgramRunning();
    void theWalletsWindowLeavesThePanelOpen_data();
    void theWalletsWindowLeavesThePanelOpen();
    void aScreenshotAskedForWhileTheDesktopHasOneIsTold();
    // Last: it ends the portal's processes.
    void portalShortcutsComeBackWithThePortal_data();
    void portalShortcutsComeBackWithThePortal();
};

void WaylandSessionTest::initTestCase()
{
    if (qEnvironmentVariableIsEmpty("QUORVELIN_IN_WAYLAND_SESSION"))
        QSKIP("runs inside scripts/wayland-test-session.sh");
    QCOMPARE(QGuiApplication::platformName(), u"wayland"_s);
    // sway has no kglobalaccel; its session runs only the tests that do not need KWin.
    if (qEnvironmentVariableIsEmpty("QUORVELIN_IN_SWAY_SESSION"))
        QVERIFY2(nameOnBus(kglobalaccel), "KWin's kglobalaccel is not on the session bus");
}

void WaylandSessionTest::kwinShowsAndHandlesAWindowOfTheTest()
{
    if (!qEnvironmentVariableIsEmpty("QUORVELIN_IN_SWAY_SESSION"))
        QSKIP("KWin's scripting");
    const QString caption = u"A window of the test for KWin"_s;
    QRasterWindow window;
    window.setTitle(caption);
    window.resize(300, 200);
    window.show();
    const qint64 pid = QCoreApplication::applicationPid();
    std::optional<QList<KWinWindow>> seen;
    const auto kwinSees = [&](auto&& wanted) {
        return QTest::qWaitFor(
            [&] {
                seen = kwinWindowsOf(pid, u"window of the test"_s);
                return seen && seen->size() == 1 && wanted(seen->constFirst());
            },
            hangMs);
    };
    QVERIFY(kwinSees([](const KWinWindow& ours) { return !ours.minimized; }));
    QCOMPARE(seen->constFirst().caption, caption);
    QVERIFY2(seen->constFirst().resourceClass.contains(u"tst_waylandsession"_s),
             qPrintable(seen->constFirst().resourceClass));

    QVERIFY(kwinMinimize(pid, u"window of the test"_s));
    QVERIFY(kwinSees([](const KWinWindow& ours) { return ours.minimized && !ours.active; }));
    QVERIFY(kwinActivate(pid, QString()));
    QVERIFY(kwinSees([](const KWinWindow& ours) { return !ours.minimized && ours.active; }));
    QTRY_VERIFY_WITH_TIMEOUT(window.isActive(), hangMs);
    // A caption no window has finds nothing to act on.
    QVERIFY(!kwinMinimize(pid, u"no window has this caption"_s));
    QVERIFY(kwinClose(pid, caption));
    QTRY_VERIFY_WITH_TIMEOUT(!window.isVisible(), hangMs);
    QVERIFY(QTest::qWaitFor(
        [&] {
            seen = kwinWindowsOf(pid);
            return seen && seen->isEmpty();
        },
        hangMs));
}

void WaylandSessionTest::trayRegistersAndSecondStartsReachIt()
{
    TemporaryHome home;
    QTemporaryDir bar;
    QFile config(bar.filePath(u"config"_s));
    QVERIFY(config.open(QIODevice::WriteOnly));
    config.write(R"({"layer": "top", "position": "top", "height": 30, "modules-right": ["tray"]})");
    config.close();
    QFile style(bar.filePath(u"style.css"_s));
    QVERIFY(style.open(QIODevice::WriteOnly));
    style.write("* { font-size: 12px; }");
    style.close();
    Program waybar(u"waybar"_s, {u"-c"_s, config.fileName(), u"-s"_s, style.fileName()});
    QVERIFY2(QTest::qWaitFor([] { return nameOnBus(u"org.kde.StatusNotifierWatcher"_s); }, 20000),
             "waybar's tray did not start");

    Program tray(quorvelin(), {}, tracing);
    QVERIFY2(QTest::qWaitFor([&] { return hasTrayItemOf(tray.processId()); }, 30000), tray.errors().constData());

    // Second starts hand their arguments over and end.
    QCOMPARE(secondStart({u"--action"_s, u"settings"_s}), 0);
    QVERIFY2(tray.waitForError("Action requested: \"settings\""), tray.errors().constData());
    QCOMPARE(secondStart({u"--send-text"_s, u"words to work on"_s}), 0);
    QVERIFY2(tray.waitForError("text received from outside, 16 characters"), tray.errors().constData());
    QVERIFY(!tray.errors().contains("no tray on this desktop"));
    QVERIFY(tray.isRunning());
}

void WaylandSessionTest::withoutTrayAndScreenshotTheUserIsTold()
{
    QVERIFY(!nameOnBus(u"org.kde.StatusNotifierWatcher"_s));
    NotificationRecorder notifications;
    QVERIFY(notifications.isRegistered());
    TemporaryHome home;
    {
        // A screenshot command that cannot capture at all.
        UserDefaults defaults(home.configHome() + u"/quorvelin/settings.json"_s);
        UserDefaultsStore(defaults).write(QStringList{u"false"_s}, screenshotCommandKey);
    }
    Program tray(quorvelin(), {}, tracing);
    QVERIFY2(QTest::qWaitFor([&] { return !notifications.summaries.isEmpty(); }, 20000), tray.errors().constData());
    QCOMPARE(notifications.summaries.first(), u"Quorvelin has no tray icon here"_s);
    QVERIFY(notifications.bodies.first().contains(u"quorvelin --action quickCommand"_s));
    QVERIFY(tray.isRunning());

    QCOMPARE(secondStart({u"--action"_s, u"selectToCopy"_s}), 0);
    QVERIFY2(QTest::qWaitFor([&] { return notifications.summaries.size() == 2; }, 20000), tray.errors().constData());
    QCOMPARE(notifications.summaries.last(), u"The screenshot could not be taken"_s);
    QVERIFY(tray.isRunning());
}

void WaylandSessionTest::portalShortcutsKeepTheUsersKeysAndFollowNewOnes()
{
    // Two runs in a row, as two starts of the program: the desktop keeps the keys under the same
    // component in both.
    for (int run = 0; run < 2; ++run) {
        PortalGlobalShortcuts shortcuts;
        QVERIFY(QTest::qWaitFor([&] { return shortcuts.isAvailabilityKnown(); }, 30000));
        QVERIFY2(shortcuts.isAvailable(), "the desktop portal offers no global shortcuts");
        QSignalSpy activated(&shortcuts, &GlobalShortcuts::activated);
        QSignalSpy failed(&shortcuts, &GlobalShortcuts::grabFailed);
        QCOMPARE(shortcuts.setShortcut(u"quickCommand"_s, QKeySequence(u"Ctrl+Alt+K"_s)), std::nullopt);
        QCOMPARE(shortcuts.setShortcut(u"webMode"_s, QKeySequence(u"Ctrl+Alt+W"_s)), std::nullopt);

        // The key the user assigned in the desktop's settings stays; a name without one gets the
        // combination asked for.
        QTRY_COMPARE_WITH_TIMEOUT(shortcuts.assignedTrigger(u"quickCommand"_s), u"Meta+K"_s, 20000);
        if (run == 0) {
            QCOMPARE(shortcuts.assignedTrigger(u"webMode"_s), u"Ctrl+Alt+W"_s);
        } else {
            QCOMPARE(shortcuts.assignedTrigger(u"webMode"_s), u"Ctrl+Alt+Shift+Y"_s);
        }

        QVERIFY(invokeShortcut(u"quickCommand"_s));
        QTRY_COMPARE(activated.size(), 1);
        QCOMPARE(activated.at(0).at(0).toString(), u"quickCommand"_s);

        // A key the user assigns while Quorvelin runs is followed.
        if (run == 0) {
            QVERIFY(assignKey(u"webMode"_s,
                              QKeyCombination(Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier, Qt::Key_Y)));
            QTRY_COMPARE_WITH_TIMEOUT(shortcuts.assignedTrigger(u"webMode"_s), u"Ctrl+Alt+Shift+Y"_s, 10000);
        }
        QVERIFY(invokeShortcut(u"webMode"_s));
        QTRY_COMPARE(activated.size(), 2);
        QCOMPARE(activated.at(1).at(0).toString(), u"webMode"_s);
        QCOMPARE(failed.size(), 0);
    }
}

void WaylandSessionTest::portalShortcutOpensThePanel()
{
    TemporaryHome home;
    {
        UserDefaults defaults(home.configHome() + u"/quorvelin/settings.json"_s);
        RecordedShortcuts(defaults).setShortcut(u"quickCommand"_s, QKeySequence(u"Ctrl+Alt+K"_s));
    }
    Program tray(quorvelin(), {}, tracing);
    // The panel opens at the launch; the shortcut closes it and opens it again.
    QVERIFY2(tray.waitForError("quick-command panel shown"), tray.errors().constData());
    QVERIFY2(tray.waitForError("Global-shortcuts portal: every shortcut has a key"), tray.errors().constData());
    QVERIFY(invokeShortcut(u"quickCommand"_s));
    QVERIFY2(tray.waitForError("quick-command panel hidden"), tray.errors().constData());
    QTest::qWait(500); // a second press at once would open web mode instead
    const qsizetype shown = tray.errors().count("quick-command panel shown");
    QVERIFY(invokeShortcut(u"quickCommand"_s));
    QVERIFY2(QTest::qWaitFor([&] { return tray.errors().count("quick-command panel shown") > shown; }, 10000),
             tray.errors().constData());
    QVERIFY(!tray.errors().contains("could not be set"));
}

void WaylandSessionTest::accessibilityCapture_data()
{
    QTest::addColumn<QString>("toolkit");
    QTest::newRow("GTK 3") << u"gtk"_s;
    QTest::newRow("Qt 6") << u"qt"_s;
}

void WaylandSessionTest::accessibilityCapture()
{
    QFETCH(QString, toolkit);
    // The capture layer first: programs look at the accessibility bus's state when they start.
    CaptureLayer layer;
    const QString text = u"accessible words of %1"_s.arg(toolkit);
    const auto editor = toolkit == u"gtk"_s ? startGtkEditor(text, true) : startQtEditor(text);
    QVERIFY2(editor->waitForOutput("ready"), editor->errors().constData());
    QTest::qWait(300);
    QCOMPARE(layer.capture(), text);
    QCOMPARE(layer.selection.lastRoad(), TextSelection::Road::accessibility);
}

void WaylandSessionTest::primarySelectionThroughDataControl()
{
    // A selection made before the start is nobody's current selection.
    const auto before = startGtkEditor(u"selected before the start"_s, false);
    QVERIFY2(before->waitForOutput("ready"), before->errors().constData());
    CaptureLayer layer;
    QVERIFY(layer.ownership.dataControl());
    QVERIFY2(QTest::qWaitFor([&] { return layer.ownership.dataControl()->isAvailable(); }, 10000),
             "the compositor offers no data control");
    QTest::qWait(300);
    QCOMPARE(layer.capture(), std::nullopt);

    // One made after it is read, though Quorvelin never had the keyboard focus; the accessibility
    // bus knows nothing of this editor.
    const auto editor = startGtkEditor(u"selected in another program"_s, false);
    QVERIFY2(editor->waitForOutput("ready"), editor->errors().constData());
    QTRY_VERIFY(layer.ownership.changeCount(QClipboard::Selection) > 0);
    // The editors may set the selection more than once as the new one takes the focus: the capture
    // comes once the compositor holds the new editor's.
    QVERIFY(QTest::qWaitFor(
        [&] {
            QFuture<ClipboardReadResult> read = layer.ownership.dataControl()->readPrimaryText(QDeadlineTimer(2000));
            return QTest::qWaitFor([&] { return read.isFinished(); }, 5000) &&
                   read.result().snapshot.text() == u"selected in another program"_s;
        },
        20000));
    QCOMPARE(layer.capture(), u"selected in another program"_s);
    QCOMPARE(layer.selection.lastRoad(), TextSelection::Road::primarySelection);
    // Once read, the same selection is stale.
    QCOMPARE(layer.capture(), std::nullopt);
}

void WaylandSessionTest::theCompositorBlendsAndKeepsTheTaskbarItsOwn()
{
    QVERIFY(compositorActive());
    QVERIFY(!canSkipTaskbar());
    QWindow window;
    window.create();
    QVERIFY(!setSkipsTaskbar(window.winId(), false, true));
    QVERIFY(!skipsTaskbar(window.winId()));
    // Caps Lock cannot be asked of a Wayland compositor.
    QVERIFY(!currentKeyboardState().capsLock);
}

void WaylandSessionTest::theTrayDrawsWithoutAGLDriver()
{
    TemporaryHome home;
    Program tray(quorvelin(), {}, tracing);
    // The panel of the launch is a window on screen.
    QVERIFY2(tray.waitForError("quick-command panel active"), tray.errors().constData());
    const QByteArray maps = mappedFiles(tray.processId());
    QVERIFY(maps.contains("libQt6WaylandClient"));
    QVERIFY2(!maps.contains("libLLVM"), "the GL driver's LLVM is mapped into the tray");
    QVERIFY2(!maps.contains("_dri.so"), "a GL driver is mapped into the tray");
    // Qt was told nothing it would have said.
    QVERIFY2(!tray.errors().contains("client buffer integration"), tray.errors().constData());
}

void WaylandSessionTest::aNoticeTakingTheFocusLeavesThePanelOpen()
{
    // No notification service: messages show in windows of our own, which KWin gives the focus.
    QVERIFY(!nameOnBus(u"org.freedesktop.Notifications"_s));
    TrayBar bar;
    QVERIFY2(bar.waitUntilReady(), "waybar's tray did not start");
    TemporaryHome home;
    {
        UserDefaults defaults(home.configHome() + u"/quorvelin/settings.json"_s);
        UserDefaultsStore(defaults).write(QStringList{u"false"_s}, screenshotCommandKey);
    }
    Program tray(quorvelin(), {}, tracing);
    QVERIFY2(tray.waitForError("quick-command panel active"), tray.errors().constData());
    // Nothing selected, and a screenshot that fails: a notice.
    QCOMPARE(secondStart({u"--action"_s, u"selectToCopy"_s}), 0);
    QVERIFY2(tray.waitForError("quick-command panel stays: a notice of ours took the focus"),
             tray.errors().constData());
    QVERIFY2(!tray.errors().contains("quick-command panel hidden"), tray.errors().constData());
    // Still open: the panel's action closes it.
    QCOMPARE(secondStart({u"--action"_s, u"quickCommand"_s}), 0);
    QVERIFY2(tray.waitForError("quick-command panel hidden"), tray.errors().constData());
    QCOMPARE(tray.errors().count("quick-command panel shown"), 1);
}

void WaylandSessionTest::aPanelASecondStartShowsStays_data()
{
    QTest::addColumn<bool>("withToken");
    QTest::newRow("the launcher hands a token") << true;
    QTest::newRow("no token") << false;
}

void WaylandSessionTest::aPanelASecondStartShowsStays()
{
    QFETCH(bool, withToken);
    TrayWithPanelHidden desktop;
    QVERIFY2(desktop.start(), desktop.log().constData());
    Program& tray = desktop.program();

    Launcher launcher;
    const QString token = launcher.token();
    QVERIFY2(!token.isEmpty(), launcher.errors().constData());
    const qsizetype activeBefore = tray.errors().count("quick-command panel active");
    const qsizetype hiddenBefore = tray.errors().count("quick-command panel hidden");
    QCOMPARE(secondStart({u"--action"_s, u"quickCommand"_s},
                         withToken ? QStringList{u"XDG_ACTIVATION_TOKEN="_s + token} : QStringList()),
             0);
    QVERIFY2(QTest::qWaitFor([&] { return tray.errors().count("quick-command panel active") > activeBefore; }, hangMs),
             tray.errors().constData());
    if (withToken) {
        QVERIFY2(tray.waitForError("quick-command panel asks for the focus with the desktop's token", hangMs),
                 tray.errors().constData());
    }
    // What KWin makes of it (the focus stays with the panel, or goes back) it tells only the window
    // that loses the focus, and a loss shows as a hide a moment later: with no event for "nothing
    // came", the panel is watched for a while (a slow machine only makes a loss show later).
    const bool hidden =
        QTest::qWaitFor([&] { return tray.errors().count("quick-command panel hidden") > hiddenBefore; }, 3000);
    QVERIFY2(!hidden, tray.errors().constData());
    QCOMPARE(tray.errors().count("quick-command panel shown"), 2);
}

void WaylandSessionTest::aMinimisedWindowComesBackWhenAskedAgain_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<bool>("withToken");
    QTest::newRow("settings, no token") << u"settings"_s << false;
    QTest::newRow("settings, the launcher hands a token") << u"settings"_s << true;
    QTest::newRow("web mode, no token") << u"webMode"_s << false;
    QTest::newRow("web mode, the launcher hands a token") << u"webMode"_s << true;
}

// KWin never tells a program that its window was minimised; what KWin itself lists is read here.
void WaylandSessionTest::aMinimisedWindowComesBackWhenAskedAgain()
{
    QFETCH(QString, action);
    QFETCH(bool, withToken);
    // Web mode's process gets the tray's environment; the tests run as root, where Chromium's
    // sandbox cannot start.
    TrayWithPanelHidden desktop({u"QTWEBENGINE_DISABLE_SANDBOX=1"_s,
                                 u"QTWEBENGINE_CHROMIUM_FLAGS=--disable-gpu --no-sandbox --disable-dev-shm-usage"_s});
    QVERIFY2(desktop.start(), desktop.log().constData());
    Program& tray = desktop.program();

    // Settings is a window of the tray's own; web mode's is of the process the tray starts for it.
    const bool webMode = action == u"webMode"_s;
    const QString caption = webMode ? u"Web Mode"_s : u"Settings"_s;
    qint64 pid = webMode ? 0 : tray.processId();
    QCOMPARE(secondStart({u"--action"_s, action}), 0);
    const auto state = [&]() -> std::optional<KWinWindow> {
        if (pid == 0) {
            pid = QDBusConnection::sessionBus()
                      .interface()
                      ->servicePid(QString(QLatin1StringView("com.morvendal.quorvelin.WebMode")))
                      .value();
            if (pid == 0)
                return std::nullopt;
        }
        const std::optional<QList<KWinWindow>> windows = kwinWindowsOf(pid, caption);
        if (!windows || windows->size() != 1)
            return std::nullopt;
        return windows->constFirst();
    };
    const auto inFront = [&] {
        const std::optional<KWinWindow> window = state();
        return window && window->active && !window->minimized;
    };
    QVERIFY2(QTest::qWaitFor(inFront, hangMs), tray.errors().constData());

    QVERIFY(kwinMinimize(pid, caption));
    QVERIFY(QTest::qWaitFor(
        [&] {
            const std::optional<KWinWindow> window = state();
            return window && window->minimized && !window->active;
        },
        hangMs));

    QStringList environment;
    std::optional<Launcher> launcher;
    if (withToken) {
        const QString token = launcher.emplace().token();
        QVERIFY2(!token.isEmpty(), launcher->errors().constData());
        environment.append(u"XDG_ACTIVATION_TOKEN="_s + token);
    }
    QCOMPARE(secondStart({u"--action"_s, action}, environment), 0);
    QVERIFY2(QTest::qWaitFor(inFront, hangMs), tray.errors().constData());
    QVERIFY(tray.isRunning());
}

// Any program of the user's can hand the running program a token; one longer than a Wayland
// message can carry would end the program's connection to KWin, and the program with it.
void WaylandSessionTest::aTokenThatCannotBeRealLeavesTheProgramRunning()
{
    NotificationRecorder notifications;
    QVERIFY(notifications.isRegistered());
    TemporaryHome home;
    Program tray(quorvelin(), {}, tracing);
    QVERIFY2(tray.waitForError("quick-command panel active", hangMs), tray.errors().constData());
    const QString tooLong(5000, u'a');
    // The first press hides the panel shown at start: from a start given such a token.
    QCOMPARE(secondStart({u"--action"_s, u"quickCommand"_s}, {u"XDG_ACTIVATION_TOKEN="_s + tooLong}), 0);
    QVERIFY2(tray.waitForError("quick-command panel hidden", hangMs), tray.errors().constData());
    // The second shows it again: from a program that calls the running one itself. Within 300 ms of
    // the first it would be a double press, which opens web mode; the program's clock for it
    // started before the first start returned.
    QTest::qWait(400);
    QDBusMessage call =
        QDBusMessage::createMethodCall(u"com.morvendal.quorvelin"_s, u"/com/morvendal/quorvelin"_s,
                                       u"com.morvendal.quorvelin.Application"_s, u"ActionWithPlatformData"_s);
    call << u"quickCommand"_s << QVariantMap{{u"activation-token"_s, tooLong}};
    QCOMPARE(QDBusConnection::sessionBus().call(call, QDBus::Block, hangMs).type(), QDBusMessage::ReplyMessage);
    QVERIFY2(QTest::qWaitFor([&] { return tray.errors().count("quick-command panel shown") == 2; }, hangMs),
             tray.errors().constData());
    QVERIFY2(tray.waitForError("An activation token of 5000 characters was dropped", hangMs),
             tray.errors().constData());
    const qsizetype hidden = tray.errors().count("quick-command panel hidden");
    // Still there, and still answering.
    QCOMPARE(secondStart({u"--action"_s, u"quickCommand"_s}), 0);
    QVERIFY2(QTest::qWaitFor([&] { return tray.errors().count("quick-command panel hidden") > hidden; }, hangMs),
             tray.errors().constData());
    QVERIFY2(tray.isRunning(), tray.errors().constData());
    QVERIFY2(!tray.errors().contains("fatal error"), tray.errors().constData());
}

void WaylandSessionTest::theWalletsWindowLeavesThePanelOpen_data()
{
    // What the user does while the wallet's window is up, before it closes.
    QTest::addColumn<QString>("meanwhile");
    QTest::newRow("nothing") << QString();
    QTest::newRow("goes back to the panel") << u"panel"_s;
    QTest::newRow("goes elsewhere") << u"elsewhere"_s;
}

void WaylandSessionTest::theWalletsWindowLeavesThePanelOpen()
{
    QFETCH(QString, meanwhile);
    // Started as a Plasma session starts it: the keys are in KWallet, whose daemon (started by the
    // first key read) shows its first-use window, as no wallet is set up here.
    TrayWithPanelHidden desktop({u"KDE_SESSION_VERSION=5"_s, u"KDE_FULL_SESSION=true"_s});
    QVERIFY2(desktop.start(), desktop.log().constData());
    Program& tray = desktop.program();
    const auto said = [&tray](const char* line) { return tray.errors().count(line); };

    // The trigger reads the keys, and the wallet's window comes up.
    const qsizetype activeBefore = said("quick-command panel active");
    const qsizetype hiddenBefore = said("quick-command panel hidden");
    QCOMPARE(secondStart({u"--action"_s, u"quickCommand"_s}), 0);
    const auto walletWindow = []() -> std::optional<KWinWindow> {
        const std::optional<QList<KWinWindow>> windows = kwinWindows();
        if (windows) {
            for (const KWinWindow& window : *windows) {
                if (window.resourceClass == u"org.kde.kwalletd5"_s)
                    return window;
            }
        }
        return std::nullopt;
    };
    std::optional<KWinWindow> wallet;
    QVERIFY2(QTest::qWaitFor([&] { return (wallet = walletWindow()).has_value(); }, hangMs), tray.errors().constData());
    // The panel usually has the focus before the wallet's daemon is up. On a busy machine the
    // wallet's window may come first, and KWin keeps the focus there: the panel is clicked then, so
    // that it has had the focus. Either way the wallet's window then takes it from the panel.
    QVERIFY2(QTest::qWaitFor(
                 [&] {
                     return said("quick-command panel active") > activeBefore ||
                            (kwinActivate(tray.processId(), u"Quick command"_s) &&
                             said("quick-command panel active") > activeBefore);
                 },
                 hangMs),
             tray.errors().constData());
    QVERIFY(kwinActivate(wallet->pid, QString()));
    QVERIFY2(QTest::qWaitFor(
                 [&] {
                     return tray.errors().contains("quick-command panel stays: the wallet asked for the focus") ||
                            said("quick-command panel hidden") > hiddenBefore;
                 },
                 hangMs),
             tray.errors().constData());
    QVERIFY2(said("quick-command panel hidden") == hiddenBefore, tray.errors().constData());

    QRasterWindow elsewhere;
    elsewhere.setTitle(u"Where the user went"_s);
    elsewhere.resize(300, 200);
    const qint64 ours = QCoreApplication::applicationPid();
    if (meanwhile == u"elsewhere"_s) {
        // The user moves on while the wallet's window is up: once it is gone, the panel does not
        // stay behind for good.
        elsewhere.show();
        QVERIFY(QTest::qWaitFor([&] { return kwinActivate(ours, elsewhere.title()); }, hangMs));
        QTRY_VERIFY_WITH_TIMEOUT(elsewhere.isActive(), hangMs);
        QVERIFY(kwinClose(wallet->pid, QString()));
        QVERIFY2(QTest::qWaitFor([&] { return said("quick-command panel hidden") > hiddenBefore; }, hangMs),
                 tray.errors().constData());
        QVERIFY(elsewhere.isActive());
        return;
    }
    // Once the wallet's window is gone (or the user came back to the panel before) the panel has the
    // keyboard again, and what the user types goes to it.
    const qsizetype activeWithWallet = said("quick-command panel active");
    if (meanwhile == u"panel"_s) {
        QVERIFY(kwinActivate(tray.processId(), u"Quick command"_s));
        QVERIFY2(QTest::qWaitFor([&] { return said("quick-command panel active") > activeWithWallet; }, hangMs),
                 tray.errors().constData());
    }
    QVERIFY(kwinClose(wallet->pid, QString()));
    QVERIFY2(QTest::qWaitFor([&] { return said("quick-command panel active") > activeWithWallet; }, hangMs),
             tray.errors().constData());
    std::optional<QList<KWinWindow>> panel;
    QVERIFY(QTest::qWaitFor(
        [&] {
            panel = kwinWindowsOf(tray.processId(), u"Quick command"_s);
            return panel && panel->size() == 1 && panel->constFirst().active;
        },
        hangMs));
    QVERIFY2(QTest::qWaitFor([&] { return !walletWindow(); }, hangMs), "the wallet's window came back");
    QVERIFY2(said("quick-command panel hidden") == hiddenBefore, tray.errors().constData());
    // A focus the user moves elsewhere hides it as before.
    elsewhere.show();
    QVERIFY(QTest::qWaitFor([&] { return kwinActivate(ours, elsewhere.title()); }, hangMs));
    QVERIFY2(QTest::qWaitFor([&] { return said("quick-command panel hidden") > hiddenBefore; }, hangMs),
             tray.errors().constData());
    QVERIFY2(!tray.errors().contains("the focus did not come back after the wallet"), tray.errors().constData());
}

void WaylandSessionTest::aScreenshotAskedForWhileTheDesktopHasOneIsTold()
{
    CaptureLayer layer;
    QSignalSpy failed(&layer.selection, &TextSelection::screenshotFailed);
    const auto toldStillTaking = [&failed] {
        return std::count_if(failed.cbegin(), failed.cend(), [](const QList<QVariant>& told) {
            return told.at(0).toString().contains(u"still taking the screenshot asked for before"_s);
        });
    };
    // Whatever the desktop makes of a request (here its back end fails; elsewhere it waits for the
    // user), it ends by this deadline at the latest.
    const std::chrono::milliseconds usualWait = PortalRequest::answerWait();
    PortalRequest::setAnswerWait(std::chrono::seconds(20));
    const auto restore = qScopeGuard([usualWait] { PortalRequest::setAnswerWait(usualWait); });

    auto first = layer.selection.takeScreenshot(false);
    // Asked again before the desktop has answered: told at once, and nothing is queued behind.
    auto second = layer.selection.takeScreenshot(false);
    QVERIFY(second.isFinished());
    QCOMPARE(second.result(), std::nullopt);
    QCOMPARE(toldStillTaking(), 1);
    QVERIFY(!first.isFinished());
    QVERIFY(QTest::qWaitFor([&] { return first.isFinished(); }, 60000));

    // Once the desktop has answered, the next request goes to it again.
    auto next = layer.selection.takeScreenshot(false);
    QVERIFY(!next.isFinished());
    QVERIFY(QTest::qWaitFor([&] { return next.isFinished(); }, 60000));
    QCOMPARE(toldStillTaking(), 1);
}

void WaylandSessionTest::portalShortcutsComeBackWithThePortal_data()
{
    QTest::addColumn<QString>("service"); // whose process ends; none: a screenshot is taken instead
    QTest::newRow("the KDE back end ends") << u"org.freedesktop.impl.portal.desktop.kde"_s;
    QTest::newRow("the portal ends") << u"org.freedesktop.portal.Desktop"_s;
    // KDE's back end of Plasma 5.27 crashes at a screenshot on a headless KWin.
    QTest::newRow("a screenshot") << QString();
}

void WaylandSessionTest::portalShortcutsComeBackWithThePortal()
{
    QFETCH(QString, service);
    PortalGlobalShortcuts shortcuts;
    QVERIFY(QTest::qWaitFor([&] { return shortcuts.isAvailabilityKnown(); }, 30000));
    QVERIFY2(shortcuts.isAvailable(), "the desktop portal offers no global shortcuts");
    QSignalSpy activated(&shortcuts, &GlobalShortcuts::activated);
    QSignalSpy failed(&shortcuts, &GlobalShortcuts::grabFailed);
    QCOMPARE(shortcuts.setShortcut(u"quickCommand"_s, QKeySequence(u"Ctrl+Alt+K"_s)), std::nullopt);
    QTRY_COMPARE_WITH_TIMEOUT(shortcuts.assignedTrigger(u"quickCommand"_s), u"Meta+K"_s, 20000);
    QVERIFY(invokeShortcut(u"quickCommand"_s));
    QTRY_COMPARE(activated.size(), 1);

    if (service.isEmpty()) {
        // Whatever the desktop makes of it, the request ends (with the back end gone, by its
        // deadline).
        const std::chrono::milliseconds usualWait = PortalRequest::answerWait();
        PortalRequest::setAnswerWait(std::chrono::seconds(10));
        QFuture<PortalScreenshot::Outcome> screenshot = PortalScreenshot::capture();
        QVERIFY(QTest::qWaitFor([&] { return screenshot.isFinished(); }, 60000));
        PortalRequest::setAnswerWait(usualWait);
    } else {
        const uint pid = QDBusConnection::sessionBus().interface()->servicePid(service).value();
        QVERIFY(pid > 0);
        QCOMPARE(::kill(pid_t(pid), SIGKILL), 0);
        QVERIFY(QTest::qWaitFor(
            [&] { return QDBusConnection::sessionBus().interface()->servicePid(service).value() != pid; }, 20000));
    }

    // No one but Quorvelin asks the portal for anything here: the session it opens anew brings the
    // back end back. The key works once that session holds the names.
    QVERIFY2(QTest::qWaitFor(
                 [&] {
                     invokeShortcut(u"quickCommand"_s);
                     return activated.size() > 1;
                 },
                 30000),
             "no press came through after the portal's restart");
    QCOMPARE(activated.last().at(0).toString(), u"quickCommand"_s);
    QCOMPARE(failed.size(), 0);
}

QTEST_MAIN(WaylandSessionTest)
#include "tst_waylandsession.moc"
