#include "fixture.h"
#include "platform/keyposter.h"
#include "support/testsupport.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QtTest>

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

private:
    TemporaryHome m_home;
};

void KeyPosterTest::initTestCase()
{
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
    QVERIFY(KeyPoster::shared().isAvailable());
}

void KeyPosterTest::cleanup()
{
    runTool(QStringLiteral("xdotool"),
            {QStringLiteral("keyup"), QStringLiteral("shift"), QStringLiteral("alt"), QStringLiteral("ctrl")});
    UserDefaults::shared().removeObject(terminalWindowClassesKey.key);
}

void KeyPosterTest::heldModifiersDoNotMixIn_data()
{
    QTest::addColumn<QString>("held"); // keys the "user" still holds, for xdotool
    QTest::addColumn<QStringList>("expected");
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
    QVERIFY(xclipPut("pasted", QStringLiteral("UTF8_STRING")));
    FixtureEditor editor({QString(), false, {}, {}});
    QVERIFY(editor.isReady());
    if (!held.isEmpty())
        QCOMPARE(runTool(QStringLiteral("xdotool"), {QStringLiteral("keydown"), held}).exitCode, 0);

    QElapsedTimer timer;
    timer.start();
    KeyPoster::shared().postKeyPressOnMainQueue(VirtualKey::rightArrow, Qt::NoModifier);
    KeyPoster::shared().postKeyPressOnMainQueue(VirtualKey::v, Qt::ControlModifier);
    QVERIFY2(editor.waitForLine(QStringLiteral("text pasted")), qPrintable(editor.lines().join(QStringLiteral(" | "))));
    QCOMPARE(editor.keys(), expected);
    if (!held.isEmpty()) {
        // The user's keys were waited for (they are still down), but not for ever.
        QVERIFY2(timer.elapsed() >= KeyPoster::waitForReleaseMs - 20, qPrintable(QString::number(timer.elapsed())));
    }
}

void KeyPosterTest::copyAndPasteKeysOfTheFocusedWindow_data()
{
    QTest::addColumn<QString>("resourceName");  // the instance part of the editor's WM_CLASS
    QTest::addColumn<QStringList>("terminals"); // empty: the default list
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("editor") << QStringLiteral("fixture-editor") << QStringList()
                            << QStringList{QStringLiteral("Ctrl+C"), QStringLiteral("Ctrl+V")};
    QTest::newRow("terminal of the default list")
        << QStringLiteral("xterm") << QStringList()
        << QStringList{QStringLiteral("Ctrl+Shift+C"), QStringLiteral("Ctrl+Shift+V")};
    QTest::newRow("terminal of the user's list, any case")
        << QStringLiteral("fixture-editor") << QStringList{QStringLiteral("Fixture-Editor")}
        << QStringList{QStringLiteral("Ctrl+Shift+C"), QStringLiteral("Ctrl+Shift+V")};
}

void KeyPosterTest::copyAndPasteKeysOfTheFocusedWindow()
{
    QFETCH(QString, resourceName);
    QFETCH(QStringList, terminals);
    QFETCH(QStringList, expected);
    if (!terminals.isEmpty())
        UserDefaultsStore::shared().write(terminals, terminalWindowClassesKey);
    FixtureEditor editor({QStringLiteral("word"), false, {}, {QStringLiteral("RESOURCE_NAME=") + resourceName}});
    QVERIFY(editor.isReady());

    const auto names = KeyPoster::shared().focusedWindowClass();
    QVERIFY(names.has_value());
    QVERIFY2(names->contains(resourceName), qPrintable(names->join(QLatin1Char(' '))));

    bool copied = false;
    KeyPoster::shared().postCopyOnMainQueue([&copied](bool posted) { copied = posted; });
    KeyPoster::shared().postPasteOnMainQueue();
    QTRY_COMPARE(editor.keys().size(), 2);
    QVERIFY(copied);
    QCOMPARE(editor.keys(), expected);
}

QUORVELIN_PRIVATE_X_TEST_MAIN(KeyPosterTest)
#include "tst_keyposter.moc"
