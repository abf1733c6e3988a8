// A shortcut recorded in the settings on KWin, with real key presses: the recorder's window, the
// shortcut registry, the desktop's GlobalShortcuts portal and kglobalaccel, as the program puts
// them together, inside scripts/wayland-test-session.sh.
#include "platform/portalglobalshortcuts.h"
#include "settings/shortcutrecorder.h"
#include "shell/shortcutregistry.h"
#include "store/recordedshortcuts.h"
#include "support/corefixture.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QSignalSpy>
#include <QVBoxLayout>
#include <QtTest>

using namespace Qt::StringLiterals;

namespace {

// No other test of the session asks the desktop for this name: the desktop has given it no key yet.
const QString name = u"takeScreenshot"_s;

// The keys pressed as the user would, through KWin.
bool press(const QStringList& keys)
{
    QProcess keyboard;
    keyboard.start(QStringLiteral(QUORVELIN_WAYLAND_KEYS), keys);
    if (!keyboard.waitForFinished(hangMs) || keyboard.exitStatus() != QProcess::NormalExit ||
        keyboard.exitCode() != 0) {
        qWarning() << "keys not pressed:" << keyboard.readAllStandardError();
        return false;
    }
    return true;
}

// The key presses a widget got.
class KeyWatch : public QObject
{
public:
    explicit KeyWatch(QWidget& widget) { widget.installEventFilter(this); }
    QList<QKeyCombination> pressed;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::KeyPress)
            pressed.append(static_cast<QKeyEvent*>(event)->keyCombination());
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

class WaylandShortcutRecordingTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void theRecorderShowsTheKeyThatFires();
};

void WaylandShortcutRecordingTest::initTestCase()
{
    if (qEnvironmentVariableIsEmpty("QUORVELIN_IN_WAYLAND_SESSION") ||
        !qEnvironmentVariableIsEmpty("QUORVELIN_IN_SWAY_SESSION"))
        QSKIP("runs inside scripts/wayland-test-session.sh");
    QCOMPARE(QGuiApplication::platformName(), u"wayland"_s);
}

void WaylandShortcutRecordingTest::theRecorderShowsTheKeyThatFires()
{
    TemporaryHome home;
    CoreFixture core(home);
    RecordedShortcuts recorded(core.defaults);
    PortalGlobalShortcuts desktop;
    QVERIFY(QTest::qWaitFor([&] { return desktop.isAvailabilityKnown(); }, hangMs));
    QVERIFY2(desktop.isAvailable(), "the desktop portal offers no global shortcuts");
    ShortcutRegistry registry(recorded, *core.root, desktop);
    connect(&recorded, &RecordedShortcuts::recordingChanged, &registry, &ShortcutRegistry::setSuspended);
    registry.start();
    QSignalSpy fired(&registry, &ShortcutRegistry::actionActivated);
    QSignalSpy failed(&registry, &ShortcutRegistry::registrationFailed);

    // The settings window's field, with the keyboard focus.
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* recorder = new ShortcutRecorder(recorded, name, &window);
    layout->addWidget(recorder);
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    auto* field = recorder->findChild<QLineEdit*>(u"shortcutField"_s);
    field->setFocus();
    QTRY_VERIFY(field->hasFocus());
    KeyWatch keysOfTheWindow(*field);

    const auto record = [&](const QStringList& keys) {
        if (!press({u"space"_s}) || !QTest::qWaitFor([&] { return recorder->isRecording(); }, hangMs))
            return false;
        return press(keys) && QTest::qWaitFor([&] { return !recorder->isRecording(); }, hangMs);
    };

    // The first combination recorded for the name is the one the desktop gives it.
    QVERIFY(record({u"ctrl"_s, u"alt"_s, u"q"_s}));
    QCOMPARE(recorded.shortcut(name), std::optional(QKeySequence(u"Ctrl+Alt+Q"_s)));
    QTRY_COMPARE_WITH_TIMEOUT(recorded.desktopKey(name), u"Ctrl+Alt+Q"_s, hangMs);
    QCOMPARE(recorder->displayText(), u"Ctrl + Alt + Q"_s);
    QCOMPARE(recorder->errorText(), QString());
    QVERIFY(press({u"ctrl"_s, u"alt"_s, u"q"_s}));
    QTRY_COMPARE_WITH_TIMEOUT(fired.size(), 1, hangMs);
    QCOMPARE(fired.at(0).at(0).toString(), name);

    // Recorded over: the desktop keeps the key it gave. The field shows that key, never the one
    // that does nothing, and says where to change it.
    QVERIFY(record({u"ctrl"_s, u"alt"_s, u"j"_s}));
    QCOMPARE(recorded.shortcut(name), std::optional(QKeySequence(u"Ctrl+Alt+J"_s)));
    QTRY_COMPARE_WITH_TIMEOUT(recorder->displayText(), u"Ctrl + Alt + Q"_s, hangMs);
    QCOMPARE(recorder->errorText(), u"The desktop keeps Ctrl + Alt + Q for this shortcut. Change it in System "
                                    u"Settings → Shortcuts → \"quorvelin\"."_s);
    QVERIFY(recorder->findChild<QLabel*>(u"shortcutError"_s)->isVisible());

    // Ctrl+Alt+J fires nothing: KWin hands a key that is no global shortcut to the window with
    // the focus (one it is, it keeps).
    keysOfTheWindow.pressed.clear();
    QVERIFY(press({u"ctrl"_s, u"alt"_s, u"j"_s}));
    QTRY_VERIFY_WITH_TIMEOUT(
        keysOfTheWindow.pressed.contains(QKeyCombination(Qt::ControlModifier | Qt::AltModifier, Qt::Key_J)), hangMs);
    QCOMPARE(fired.size(), 1);
    // The key shown fires.
    QVERIFY(press({u"ctrl"_s, u"alt"_s, u"q"_s}));
    QTRY_COMPARE_WITH_TIMEOUT(fired.size(), 2, hangMs);
    QCOMPARE(fired.at(1).at(0).toString(), name);
    QCOMPARE(recorder->displayText(), u"Ctrl + Alt + Q"_s);
    QCOMPARE(failed.size(), 0);
}

QTEST_MAIN(WaylandShortcutRecordingTest)
#include "tst_waylandshortcutrecording.moc"
