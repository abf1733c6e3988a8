/*
 * Tests KeyPoster, which sends keys to the focused window, against FixtureEditor, a separate
 * editor window whose keys() lists the keys it received. One KeyPoster is created in initTestCase
 * and shared by the tests. After each test, cleanup releases modifiers and restores the default
 * terminal list. The tests cover keys held by the user not mixing into posted keys, copy and paste
 * keys chosen by the focused window's class and the terminal list, a chosen paste key going out
 * unchanged, and a paste key held back when another program has taken the clipboard since.
 */
#include "fixture.h"
#include "platform/keyposter.h"
#include "store/terminalclasses.h"
#include "support/testsupport.h"

#include <QClipboard>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QtTest>

#include <cstdlib>
#include <utility>
#include <xcb/xcb.h>

using namespace Qt::StringLiterals;

// Registers PasteKey so it can be a test data column.
Q_DECLARE_METATYPE(PasteKey)

class KeyPosterTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanup();
    void heldModifiersDoNotMixIn_data();
    void heldModifiersDoNotMixIn();
    void copyAndPasteKeysOfTheFocusedWindow_data();
    void copyAndPasteKeysOfTheFocusedWindow();
    void aPasteKeyChosenBeforeGoesOutAsChosen_data();
    void aPasteKeyChosenBeforeGoesOutAsChosen();
    void aPasteKeyGoesOnlyWhileTheClipboardIsHeld_data();
    void aPasteKeyGoesOnlyWhileTheClipboardIsHeld();

private:
    TemporaryHome m_home;
    std::unique_ptr<KeyPoster> m_keys;
};

void KeyPosterTest::initTestCase()
{
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
    m_keys = std::make_unique<KeyPoster>();
    QVERIFY(m_keys->isAvailable());
}

void KeyPosterTest::cleanup()
{
    runTool(QStringLiteral("xdotool"),
            {QStringLiteral("keyup"), QStringLiteral("shift"), QStringLiteral("alt"), QStringLiteral("ctrl")});
    m_keys->setTerminalClasses(defaultTerminalClasses());
}

void KeyPosterTest::heldModifiersDoNotMixIn_data()
{
    QTest::addColumn<QString>("held"); // keys the "user" still holds, for xdotool
    QTest::addColumn<QStringList>("expected");
    // Every row expects the same keys: modifiers the user holds never join the posted ones.
    QTest::newRow("nothing held") << QString() << QStringList{QStringLiteral("Right"), QStringLiteral("Ctrl+V")};
    QTest::newRow("shift held") << QStringLiteral("shift")
                                << QStringList{QStringLiteral("Right"), QStringLiteral("Ctrl+V")};
    QTest::newRow("ctrl and alt held") << QStringLiteral("ctrl+alt")
                                       << QStringList{QStringLiteral("Right"), QStringLiteral("Ctrl+V")};
}

void KeyPosterTest::heldModifiersDoNotMixIn()
{
    QFETCH(QString, held);
    QFETCH(QStringList, expected);
    // The editor reports "text pasted" below, so the clipboard must hold something to paste.
    QVERIFY(xclipPut("pasted", QStringLiteral("UTF8_STRING")));
    FixtureEditor editor({QString(), false, {}, {}});
    QVERIFY(editor.isReady());
    if (!held.isEmpty())
        QCOMPARE(runTool(QStringLiteral("xdotool"), {QStringLiteral("keydown"), held}).exitCode, 0);

    QElapsedTimer timer;
    timer.start();
    m_keys->postKey(VirtualKey::rightArrow, Qt::NoModifier);
    m_keys->postKey(VirtualKey::v, Qt::ControlModifier);
    // On failure, every line the editor printed is shown.
    QVERIFY2(editor.waitForLine(QStringLiteral("text pasted")), qPrintable(editor.lines().join(QStringLiteral(" | "))));
    QCOMPARE(editor.keys(), expected);
    if (!held.isEmpty()) {
        // The user's keys were waited for (they are still down), but not for ever.
        QVERIFY2(timer.elapsed() >= KeyPoster::waitForReleaseMs - 20, qPrintable(QString::number(timer.elapsed())));
    }
}

void KeyPosterTest::copyAndPasteKeysOfTheFocusedWindow_data()
{
    QTest::addColumn<QString>("resourceName"); // the instance part of the editor's WM_CLASS
    QTest::addColumn<QByteArray>("terminals"); // the settings' JSON of the list; empty: the default list
    QTest::addColumn<bool>("copyPosted");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("editor") << u"fixture-editor"_s << QByteArray() << true << QStringList{u"Ctrl+C"_s, u"Ctrl+V"_s};
    // No copy key is ever safe in a terminal: xterm turns Ctrl+Shift+C into ^C.
    QTest::newRow("terminal that pastes with Ctrl+Shift+V")
        << u"gnome-terminal"_s << QByteArray() << false << QStringList{u"Ctrl+Shift+V"_s};
    QTest::newRow("xterm pastes with Shift+Insert")
        << u"xterm"_s << QByteArray() << false << QStringList{u"Shift+Ins"_s};
    QTest::newRow("rxvt-unicode pastes with Shift+Insert")
        << u"urxvt"_s << QByteArray() << false << QStringList{u"Shift+Ins"_s};
    // A list of plain strings still counts as terminals, matched without regard to case:
    // "Fixture-Editor" covers "fixture-editor", so no copy key goes out and Ctrl+Shift+V pastes.
    QTest::newRow("an older list of plain names, any case")
        << u"fixture-editor"_s << QByteArray(R"(["Fixture-Editor", "xterm"])") << false
        << QStringList{u"Ctrl+Shift+V"_s};
    QTest::newRow("the user's own paste key")
        << u"fixture-editor"_s << QByteArray(R"([{"windowClass": "fixture-editor", "pasteKey": "shiftInsert"}])")
        << false << QStringList{u"Shift+Ins"_s};
    // A list without xterm makes xterm an ordinary window: copy is posted, and the keys are Ctrl+C
    // and Ctrl+V.
    QTest::newRow("a terminal the user took off the list")
        << u"xterm"_s << QByteArray(R"([{"windowClass": "kitty", "pasteKey": "ctrlShiftV"}])") << true
        << QStringList{u"Ctrl+C"_s, u"Ctrl+V"_s};
}

void KeyPosterTest::copyAndPasteKeysOfTheFocusedWindow()
{
    QFETCH(QString, resourceName);
    QFETCH(QByteArray, terminals);
    QFETCH(bool, copyPosted);
    QFETCH(QStringList, expected);
    if (!terminals.isEmpty()) {
        // nullopt means the JSON was refused as a terminal list.
        const auto list = terminalClassesFromJson(QJsonDocument::fromJson(terminals).array());
        QVERIFY(list.has_value());
        m_keys->setTerminalClasses(*list);
    }
    // Gives the editor window the row's resource name, which the class check below expects.
    FixtureEditor editor({QStringLiteral("word"), false, {}, {QStringLiteral("RESOURCE_NAME=") + resourceName}});
    QVERIFY(editor.isReady());

    const auto names = m_keys->focusedWindowClass();
    QVERIFY(names.has_value());
    // Confirms the row's window has the focus before any key goes out.
    QVERIFY2(names->contains(resourceName), qPrintable(names->join(QLatin1Char(' '))));

    std::optional<bool> copied;
    // The callback tells whether a copy key was posted; for a terminal it is called with false.
    m_keys->postCopy([&copied](bool posted) { copied = posted; });
    m_keys->postPaste();
    // Waiting for the count and then 100 ms more catches a key that arrives late or twice.
    QTRY_COMPARE(editor.keys().size(), expected.size());
    QCOMPARE(copied, std::optional<bool>(copyPosted));
    spin(100);
    QCOMPARE(editor.keys(), expected);
}

void KeyPosterTest::aPasteKeyChosenBeforeGoesOutAsChosen_data()
{
    QTest::addColumn<PasteKey>("key");
    QTest::addColumn<QString>("expected");
    QTest::newRow("Ctrl+V") << PasteKey::ctrlV << u"Ctrl+V"_s;
    QTest::newRow("Ctrl+Shift+V") << PasteKey::ctrlShiftV << u"Ctrl+Shift+V"_s;
    QTest::newRow("Shift+Insert") << PasteKey::shiftInsert << u"Shift+Ins"_s;
}

void KeyPosterTest::aPasteKeyChosenBeforeGoesOutAsChosen()
{
    // The selections a paste key reads are written for that key: whatever window has the focus when
    // it goes out (here the fixture editor, which pastes with Ctrl+V), it is the key chosen.
    QFETCH(PasteKey, key);
    QFETCH(QString, expected);
    FixtureEditor editor({QString(), false, {}, {}});
    QVERIFY(editor.isReady());
    std::optional<bool> posted;
    // No clipboard owner is passed here, so the key goes out without a clipboard check.
    m_keys->postPasteKey(key, [&posted](bool ok) { posted = ok; });
    QTRY_COMPARE(posted, std::optional<bool>(true));
    QTRY_COMPARE(editor.keys(), QStringList{expected});
}

void KeyPosterTest::aPasteKeyGoesOnlyWhileTheClipboardIsHeld_data()
{
    QTest::addColumn<bool>("copiedSince");
    QTest::newRow("still ours") << false;
    QTest::newRow("another program copied since") << true;
}

void KeyPosterTest::aPasteKeyGoesOnlyWhileTheClipboardIsHeld()
{
    // The key names the clipboard's owner it was written for; a copy made since must not be what
    // it pastes. The Right key queued after it shows that the paste key never went, not late.
    QFETCH(bool, copiedSince);
    FixtureEditor editor({QString(), false, {}, {}});
    QVERIFY(editor.isReady());
    // Makes this process own CLIPBOARD, so its owner window is known below.
    QGuiApplication::clipboard()->setText(u"ours"_s);
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    QVERIFY(x11);
    const auto ownerOfClipboard = [x11]() -> std::pair<quint32, quint32> {
        xcb_connection_t* connection = x11->connection();
        xcb_intern_atom_reply_t* atom =
            xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, 9, "CLIPBOARD"), nullptr);
        if (!atom)
            return {0, 0};
        const xcb_atom_t clipboard = atom->atom;
        // xcb replies are allocated by the library and freed with free; freeing a null owner reply
        // does nothing.
        std::free(atom);
        xcb_get_selection_owner_reply_t* owner =
            xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, clipboard), nullptr);
        const quint32 window = owner ? owner->owner : 0;
        std::free(owner);
        return {clipboard, window};
    };
    const auto [clipboard, ours] = ownerOfClipboard();
    QVERIFY(ours != 0);
    std::optional<ClipboardOwner> other;
    if (copiedSince) {
        // Another client takes the clipboard, and the owner window must change.
        other.emplace("copied since");
        QVERIFY(other->isReady());
        QVERIFY(ownerOfClipboard().second != ours);
    }
    std::optional<bool> posted;
    // The key goes only if CLIPBOARD is still owned by the window recorded for it.
    m_keys->postPasteKey(PasteKey::ctrlV, [&posted](bool ok) { posted = ok; }, {{clipboard, ours}});
    m_keys->postKey(VirtualKey::rightArrow, Qt::NoModifier);
    QTRY_COMPARE(posted, std::optional<bool>(!copiedSince));
    // The Right key always arrives; Ctrl+V arrives before it only while the clipboard is still
    // ours.
    const QStringList expected = copiedSince ? QStringList{u"Right"_s} : QStringList{u"Ctrl+V"_s, u"Right"_s};
    QTRY_COMPARE(editor.keys(), expected);
}

QUORVELIN_PRIVATE_X_TEST_MAIN(KeyPosterTest)
#include "tst_keyposter.moc"
