// The answer's copies on a real Wayland compositor (the headless KWin of
// scripts/wayland-test-session.sh, which ignores the clipboard of a program without the keyboard
// focus; the copy entries again on the sway of scripts/sway-test-session.sh). What the clipboard
// holds is read as the compositor holds it, through its data control.
#include "app/viewmodel.h"
#include "panelfixture.h"
#include "panels/paletteactions.h"
#include "platform/pasteboard.h"
#include "platform/waylanddatacontrol.h"
#include "support/testsupport.h"

#include <QGuiApplication>
#include <QProcess>
#include <QWidget>
#include <QtTest>

#include <functional>
#include <tuple>

using namespace Qt::StringLiterals;

namespace {

// The clipboard's text as the compositor holds it; "(unread)" when it could not be read.
std::optional<QString> compositorClipboard(WaylandDataControl& control)
{
    QFuture<ClipboardReadResult> read = control.readText(QClipboard::Clipboard, QDeadlineTimer(5000));
    // The owner may be this very program: its event loop must run to hand the text over.
    if (!QTest::qWaitFor([&] { return read.isFinished(); }, 10000) || !read.result().isComplete())
        return u"(unread)"_s;
    return read.result().snapshot.text();
}

// Calls `seen` when the object gets an event of the type, for as long as it lives.
class EventWatch : public QObject
{
public:
    EventWatch(QObject& watched, QEvent::Type type, std::function<void()> seen) : m_type(type), m_seen(std::move(seen))
    {
        watched.installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == m_type)
            m_seen();
        return QObject::eventFilter(watched, event);
    }

private:
    QEvent::Type m_type;
    std::function<void()> m_seen;
};

// Whether the window gets the keyboard focus, as a new window does from KWin.
bool hasFocus(QWidget& window)
{
    return QTest::qWaitFor([&window] { return QGuiApplication::focusWindow() == window.windowHandle(); }, 10000);
}

// A key pressed into the focused window, as the user would choose a menu entry. sway takes a
// program's clipboard only with the serial of an input event it sent it, and its headless seat sends
// none by itself: its session's virtual keyboard presses one (a key the window ignores).
bool keyPressedInto(QWidget& window)
{
    bool pressed = false;
    EventWatch watch(window, QEvent::KeyRelease, [&pressed] { pressed = true; });
    if (QProcess::execute(u"wtype"_s, {u"-k"_s, u"F13"_s}) != 0)
        return false;
    return QTest::qWaitFor([&pressed] { return pressed; }, 10000);
}

bool answered(WaylandDataControl& control, const QString& text)
{
    return QTest::qWaitFor([&] { return compositorClipboard(control) == text; }, 10000);
}

// The clipboard's text once it is `text`, else the last text read within the hang bound. A copy is
// confirmed when the compositor took it from us, which may be before it told its data control of
// the new owner: a read at once can still find the one before.
QString clipboardOnceItHolds(WaylandDataControl& control, const QString& text)
{
    std::optional<QString> held;
    // Whether it came to hold it is what the caller compares.
    std::ignore = QTest::qWaitFor(
        [&] {
            held = compositorClipboard(control);
            return held == text;
        },
        hangMs);
    return held.value_or(u"(no text)"_s);
}

} // namespace

class WaylandCopyTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void copyEntriesLeaveTheAnswerOnTheClipboard_data();
    void copyEntriesLeaveTheAnswerOnTheClipboard();
    void aCopyTheCompositorIgnoresIsKnown_data();
    void aCopyTheCompositorIgnoresIsKnown();

private:
    std::unique_ptr<WaylandDataControl> m_control;
};

void WaylandCopyTest::initTestCase()
{
    if (qEnvironmentVariableIsEmpty("QUORVELIN_IN_WAYLAND_SESSION"))
        QSKIP("runs inside scripts/wayland-test-session.sh");
    QCOMPARE(QGuiApplication::platformName(), u"wayland"_s);
    m_control = WaylandDataControl::create();
    QVERIFY(m_control);
    QVERIFY2(QTest::qWaitFor([&] { return m_control->isAvailable(); }, 10000), "the compositor offers no data control");
}

void WaylandCopyTest::copyEntriesLeaveTheAnswerOnTheClipboard_data()
{
    QTest::addColumn<QString>("title");
    QTest::newRow("copy and hide") << u"Copy response and hide"_s;
    QTest::newRow("copy and paste") << u"Copy & Paste response"_s;
}

void WaylandCopyTest::copyEntriesLeaveTheAnswerOnTheClipboard()
{
    QFETCH(QString, title);
    PanelFixture fx;
    ViewModel viewModel(*fx.env.root);
    viewModel.setSelectedCommand(fx.storedCommand(u"Summarize"_s, u"Summarize: {selection}"_s));
    viewModel.setContext(ViewModel::Context{std::nullopt, u"abc"_s, {}}, true);
    QVERIFY(QTest::qWaitFor([&fx] { return fx.server.requests.size() == 1; }));
    QVERIFY(PanelFixture::finished(viewModel));
    QCOMPARE(viewModel.aiResult(), std::optional(u"Hello, world"_s));

    // The panel the entry is chosen in has the keyboard focus.
    QWidget panel;
    panel.show();
    QVERIFY(hasFocus(panel));
    if (!qEnvironmentVariableIsEmpty("QUORVELIN_IN_SWAY_SESSION"))
        QVERIFY(keyPressedInto(panel));
    Pasteboard pasteboard(m_control.get());
    QStringList told;
    bool pasted = false;
    PasteKeys keys;
    keys.focusIsOurs = [] { return QGuiApplication::focusWindow() != nullptr; };
    keys.postPaste = [&pasted] { pasted = true; };
    findAction(responseActions(viewModel, pasteboard, keys,
                               [&told](const QString& summary, const QString&) { told.append(summary); }),
               title)
        ->action();
    QVERIFY(!panel.isVisible());
    QVERIFY2(answered(*m_control, u"Hello, world"_s), qPrintable(compositorClipboard(*m_control).value_or(u"none"_s)));
    if (title == u"Copy & Paste response"_s)
        QTRY_VERIFY(pasted);
    QCOMPARE(told, QStringList());
}

void WaylandCopyTest::aCopyTheCompositorIgnoresIsKnown_data()
{
    QTest::addColumn<bool>("dataControl"); // else Qt's clipboard tells, as where there is none
    QTest::addColumn<bool>("focused");
    QTest::newRow("data control, focused") << true << true;
    QTest::newRow("data control, no focus: ignored") << true << false;
    QTest::newRow("Qt's clipboard, focused") << false << true;
    QTest::newRow("Qt's clipboard, no focus: ignored") << false << false;
}

void WaylandCopyTest::aCopyTheCompositorIgnoresIsKnown()
{
    QFETCH(bool, dataControl);
    QFETCH(bool, focused);
    const QString text = u"copy %1 %2"_s.arg(dataControl).arg(focused);
    Pasteboard pasteboard(dataControl ? m_control.get() : nullptr);
    QWidget window;
    if (focused) {
        window.show();
        QVERIFY(hasFocus(window));
    } else {
        QVERIFY(QTest::qWaitFor([] { return QGuiApplication::focusWindow() == nullptr; }, 10000));
    }
    QFuture<bool> taken = pasteboard.writeTextConfirmed(text);
    QVERIFY(QTest::qWaitFor([&] { return taken.isFinished(); }, 20000));
    QCOMPARE(taken.result(), focused);
    if (focused)
        QCOMPARE(clipboardOnceItHolds(*m_control, text), text);
    else
        QVERIFY(compositorClipboard(*m_control) != std::optional(text));
}

QTEST_MAIN(WaylandCopyTest)
#include "tst_waylandcopy.moc"
