/*
 * Drives the shortcut settings widgets with simulated mouse and key events, against a store whose
 * settings file lives in a temporary home, and checks both what reaches the defaults and what is
 * shown afterwards. Before every test, init makes a fresh home and calls restart. restart drops
 * the core fixture and the RecordedShortcuts object and rebuilds them over the same home, so only
 * what was written to the file survives it. Recorders are placed in a Window; QSignalSpy and
 * connected lambdas watch the store's signals. ShortCutRow tests work its one-key-trigger combo
 * box and its description popover.
 */
#include "app/rootviewmodel.h"
#include "settings/generaltab.h"
#include "settings/shortcutrecorder.h"
#include "settings/shortcutrow.h"
#include "store/recordedshortcuts.h"
#include "support/corefixture.h"
#include "themes/appearance.h"

#include <QApplication>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QScopeGuard>
#include <QShortcut>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <memory>

// Registers QKeyCombination as a metatype so it can serve as a QTest data column and be read back
// with QFETCH.
Q_DECLARE_METATYPE(QKeyCombination)

// The shortcut recorder writes the combination under its name into the settings file at once, and
// the one-key-trigger menu writes its setting; both read back after a restart.
class ShortcutsTest : public QObject
{
    Q_OBJECT

private:
    // Holds the settings file across restart, so the rebuilt fixtures read what the earlier ones
    // wrote.
    std::unique_ptr<TemporaryHome> m_home;
    std::unique_ptr<CoreFixture> m_core;
    // Built from m_core->defaults, so it is released before m_core and rebuilt only after a new
    // fixture exists.
    std::unique_ptr<RecordedShortcuts> m_shortcuts;

    // Simulates quitting and relaunching: nothing held in memory carries over, only the settings
    // file under m_home.
    void restart()
    {
        // The store goes first because it was made from the fixture's defaults; releasing the
        // fixture first would leave it built on a destroyed object.
        m_shortcuts.reset();
        m_core.reset();
        m_core = std::make_unique<CoreFixture>(*m_home);
        m_shortcuts = std::make_unique<RecordedShortcuts>(m_core->defaults);
    }

    // Finds the recorder's line edit by object name; findChild gives null if there is none, and
    // callers dereference the result unchecked.
    static QLineEdit* fieldOf(ShortcutRecorder& recorder)
    {
        return recorder.findChild<QLineEdit*>(QStringLiteral("shortcutField"));
    }

    // A window holding one recorder, shown and focused like the settings window.
    struct Window
    {
        QWidget widget;
        // Owned by widget through its parent, so it is deleted with the Window; the pointer is
        // valid only while the Window lives.
        ShortcutRecorder* recorder;
        Window(RecordedShortcuts& shortcuts, const QString& name)
        {
            auto* layout = new QVBoxLayout(&widget);
            recorder = new ShortcutRecorder(shortcuts, name, &widget);
            layout->addWidget(recorder);
            layout->addWidget(new QLineEdit(&widget)); // somewhere else for the focus to go
            widget.show();
            // Only asks for activation; tests that depend on focus or window shortcuts still wait
            // with qWaitForWindowActive.
            widget.activateWindow();
        }
    };

private Q_SLOTS:
    // QTest calls this before each test function, and once per data row for data-driven tests, so
    // no row sees another's settings.
    void init()
    {
        m_home = std::make_unique<TemporaryHome>();
        restart();
    }
    // Releases in reverse order of dependency: the store, then the fixture it came from, then the
    // home holding the file.
    void cleanup()
    {
        m_shortcuts.reset();
        m_core.reset();
        m_home.reset();
    }

    // stored is the portable key text written to the defaults; shown is the display form, which
    // writes Meta as Super and puts Shift first, so Meta+Shift+K shows as "Shift + Super + K". The
    // keypad row presses Ctrl with the keypad flag on 5 and expects plain "Ctrl+5", so the flag is
    // not kept.
    void aRecordedCombinationIsStoredUnderTheNameAndShownAfterARestart_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QKeyCombination>("pressed");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("shown"); // as every key text of the application: "Ctrl + R"

        QTest::newRow("quick command") << QStringLiteral("quickCommand")
                                       << QKeyCombination(Qt::ControlModifier | Qt::AltModifier, Qt::Key_Q)
                                       << QStringLiteral("Ctrl+Alt+Q") << QStringLiteral("Ctrl + Alt + Q");
        QTest::newRow("context menu, super")
            << QStringLiteral("selectToAI") << QKeyCombination(Qt::MetaModifier | Qt::ShiftModifier, Qt::Key_K)
            << QStringLiteral("Meta+Shift+K") << QStringLiteral("Shift + Super + K");
        QTest::newRow("a command's own") << QStringLiteral("0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0")
                                         << QKeyCombination(Qt::ControlModifier, Qt::Key_F1)
                                         << QStringLiteral("Ctrl+F1") << QStringLiteral("Ctrl + F1");
        QTest::newRow("function key alone")
            << QStringLiteral("webMode") << QKeyCombination(Qt::Key_F8) << QStringLiteral("F8") << QStringLiteral("F8");
        QTest::newRow("keypad flag dropped")
            << QStringLiteral("selectToCopy") << QKeyCombination(Qt::ControlModifier | Qt::KeypadModifier, Qt::Key_5)
            << QStringLiteral("Ctrl+5") << QStringLiteral("Ctrl + 5");
    }
    // A click on the field starts recording and one accepted key ends it. The store must emit
    // shortcutChanged exactly once, carrying the name, and write the text under
    // "KeyboardShortcuts_" plus the name.
    void aRecordedCombinationIsStoredUnderTheNameAndShownAfterARestart()
    {
        QFETCH(QString, name);
        QFETCH(QKeyCombination, pressed);
        QFETCH(QString, stored);
        {
            // Scoped so the Window and its recorder are destroyed before restart replaces the
            // store they were built over.
            Window window(*m_shortcuts, name);
            QSignalSpy changed(m_shortcuts.get(), &RecordedShortcuts::shortcutChanged);
            QVERIFY(fieldOf(*window.recorder)->placeholderText() == QStringLiteral("Record Shortcut"));
            QTest::mouseClick(fieldOf(*window.recorder), Qt::LeftButton);
            QVERIFY(window.recorder->isRecording());
            QTest::keyClick(fieldOf(*window.recorder), pressed.key(), pressed.keyboardModifiers());
            QVERIFY(!window.recorder->isRecording());
            QCOMPARE(changed.size(), 1);
            QCOMPARE(changed.first().first().toString(), name);
            QCOMPARE(m_core->defaults.object(QStringLiteral("KeyboardShortcuts_") + name).toString(), stored);
        }
        restart();
        // A recorder with no parent that is never shown, so its text can only come from what the
        // rebuilt store read back from the file.
        ShortcutRecorder recorder(*m_shortcuts, name);
        // QTEST compares against the current row's "shown" column.
        QTEST(recorder.displayText(), "shown");
        QCOMPARE(recorder.shortcut(), std::optional(QKeySequence(stored)));
    }

    // Rows with no modifier, or with Shift alone, plus space; the test expects each to be refused.
    void keysThatMakeNoGlobalShortcutAreRefusedAndRecordingGoesOn_data()
    {
        QTest::addColumn<QKeyCombination>("pressed");
        QTest::newRow("plain letter") << QKeyCombination(Qt::Key_A);
        QTest::newRow("shifted letter") << QKeyCombination(Qt::ShiftModifier, Qt::Key_A);
        QTest::newRow("space") << QKeyCombination(Qt::Key_Space);
    }
    // A refused key keeps the recorder recording, sets an error message and writes nothing. A
    // following Ctrl+J in the same recording is accepted and clears the message.
    void keysThatMakeNoGlobalShortcutAreRefusedAndRecordingGoesOn()
    {
        QFETCH(QKeyCombination, pressed);
        Window window(*m_shortcuts, QStringLiteral("quickCommand"));
        window.recorder->startRecording();
        QTest::keyClick(fieldOf(*window.recorder), pressed.key(), pressed.keyboardModifiers());
        QVERIFY(window.recorder->isRecording());
        QVERIFY(!window.recorder->errorText().isEmpty());
        QVERIFY(!m_core->defaults.contains(QStringLiteral("KeyboardShortcuts_quickCommand")));
        // A proper combination afterwards is taken and the message goes.
        QTest::keyClick(fieldOf(*window.recorder), Qt::Key_J, Qt::ControlModifier);
        QCOMPARE(m_shortcuts->shortcut(QStringLiteral("quickCommand")), std::optional(QKeySequence(u"Ctrl+J"_qs)));
        QVERIFY(window.recorder->errorText().isEmpty());
    }

    // Preset through the store so the recorder starts with a value, which is when the clear action
    // shows; starting a recording hides it.
    void escapeKeepsBackspaceAndTheClearButtonRemove()
    {
        m_shortcuts->setShortcut(QStringLiteral("webMode"), QKeySequence(u"Ctrl+Alt+W"_qs));
        Window window(*m_shortcuts, QStringLiteral("webMode"));
        QLineEdit* field = fieldOf(*window.recorder);
        auto* clearButton = window.recorder->findChild<QAction*>(QStringLiteral("clearShortcut"));
        QVERIFY(clearButton->isVisible());

        // Escape while recording changes nothing, and does not reach the window (a dialog
        // would close on it).
        window.recorder->startRecording();
        QVERIFY(!clearButton->isVisible());
        // Escape ends recording and leaves both the stored combination and the displayed text as
        // they were.
        QTest::keyClick(field, Qt::Key_Escape);
        QVERIFY(!window.recorder->isRecording());
        QCOMPARE(m_shortcuts->shortcut(QStringLiteral("webMode")), std::optional(QKeySequence(u"Ctrl+Alt+W"_qs)));
        QCOMPARE(window.recorder->displayText(), u"Ctrl + Alt + W"_qs);

        // Leaving the field while recording also keeps the combination.
        window.recorder->startRecording();
        // cancelRecording stands in for losing focus, and like Escape it leaves the combination in
        // place.
        window.recorder->cancelRecording();
        QCOMPARE(m_shortcuts->shortcut(QStringLiteral("webMode")), std::optional(QKeySequence(u"Ctrl+Alt+W"_qs)));

        window.recorder->startRecording();
        // Backspace while recording deletes the key from the defaults entirely rather than writing
        // an empty value, and the field shows nothing.
        QTest::keyClick(field, Qt::Key_Backspace);
        QVERIFY(!window.recorder->isRecording());
        QVERIFY(!m_core->defaults.contains(QStringLiteral("KeyboardShortcuts_webMode")));
        QCOMPARE(window.recorder->displayText(), QString());

        // Set through the store and not the recorder; the recorder's text still updates, so it
        // follows the store's changes.
        m_shortcuts->setShortcut(QStringLiteral("webMode"), QKeySequence(u"Ctrl+Alt+W"_qs));
        QCOMPARE(window.recorder->displayText(), u"Ctrl + Alt + W"_qs);
        clearButton->trigger();
        QVERIFY(!m_core->defaults.contains(QStringLiteral("KeyboardShortcuts_webMode")));
    }

    // A Ctrl+W QShortcut on the same window must not fire while the recorder takes Ctrl+W. The
    // wait for an active window and for focus is needed because neither focus nor window shortcuts
    // work before the window is active.
    void whileRecordingNoWindowShortcutFiresAndHeldModifiersShow()
    {
        Window window(*m_shortcuts, QStringLiteral("takeScreenshot"));
        auto* windowShortcut = new QShortcut(QKeySequence(u"Ctrl+W"_qs), &window.widget);
        QSignalSpy fired(windowShortcut, &QShortcut::activated);
        QVERIFY(QTest::qWaitForWindowActive(&window.widget));
        QTest::mouseClick(fieldOf(*window.recorder), Qt::LeftButton);
        QTRY_VERIFY(fieldOf(*window.recorder)->hasFocus());

        // A modifier held alone shows in the field as that modifier followed by an ellipsis,
        // before any key completes it.
        QTest::keyPress(fieldOf(*window.recorder), Qt::Key_Control, Qt::ControlModifier);
        QCOMPARE(window.recorder->displayText(), QStringLiteral("Ctrl + …"));
        QTest::keyClick(fieldOf(*window.recorder), Qt::Key_W, Qt::ControlModifier);
        QCOMPARE(fired.size(), 0);
        QCOMPARE(m_shortcuts->shortcut(QStringLiteral("takeScreenshot")), std::optional(QKeySequence(u"Ctrl+W"_qs)));
    }

    // A combination already held by another name is refused. The message names the holder by its
    // display title, here "Quick Command", and selectToAI stays without a shortcut (nullopt).
    void aCombinationOfAnotherNameIsRefused()
    {
        m_shortcuts->setShortcut(QStringLiteral("quickCommand"), QKeySequence(u"Ctrl+Alt+Q"_qs));
        Window window(*m_shortcuts, QStringLiteral("selectToAI"));
        window.recorder->startRecording();
        QTest::keyClick(fieldOf(*window.recorder), Qt::Key_Q, Qt::ControlModifier | Qt::AltModifier);
        QVERIFY(window.recorder->isRecording());
        QVERIFY2(window.recorder->errorText().contains(QStringLiteral("Quick Command")),
                 qPrintable(window.recorder->errorText()));
        QCOMPARE(m_shortcuts->shortcut(QStringLiteral("selectToAI")), std::nullopt);
    }

    // The lambda answers each shortcutChanged at once with a failure for that name. observed must
    // read true when recording starts and false when the key ends it.
    void aRefusedGrabShowsInTheRecordersOfItsNameAndRecordingPausesGrabs()
    {
        // What the shell does: drop its grabs while a recorder records, and report a grab the
        // desktop refused to the recorders of that name.
        QList<bool> observed;
        connect(m_shortcuts.get(), &RecordedShortcuts::recordingChanged, this,
                [&](bool recording) { observed.append(recording); });
        RecordedShortcuts* shortcuts = m_shortcuts.get();
        connect(shortcuts, &RecordedShortcuts::shortcutChanged, this, [shortcuts](const QString& name) {
            shortcuts->reportRegistrationFailure(name, QStringLiteral("Taken by another program."));
        });

        Window window(*m_shortcuts, QStringLiteral("quickCommand"));
        // A second recorder under another name, which must stay free of the failure reported for
        // quickCommand.
        ShortcutRecorder other(*m_shortcuts, QStringLiteral("webMode"));
        window.recorder->startRecording();
        QTest::keyClick(fieldOf(*window.recorder), Qt::Key_P, Qt::ControlModifier | Qt::AltModifier);
        QCOMPARE(observed, (QList<bool>{true, false}));
        QCOMPARE(window.recorder->errorText(), QStringLiteral("Taken by another program."));
        QVERIFY(other.errorText().isEmpty());
        // The combination stays recorded; a new recording clears the message.
        QCOMPARE(m_shortcuts->shortcut(QStringLiteral("quickCommand")), std::optional(QKeySequence(u"Ctrl+Alt+P"_qs)));
        // The message set after the recording outlives its end; only the start of a new recording
        // clears it.
        window.recorder->startRecording();
        QVERIFY(window.recorder->errorText().isEmpty());
    }

    // When the desktop's key equals the recorded one, or a list includes it, no notice appears;
    // otherwise the notice names the desktop's key in display form. Text that does not parse as
    // keys is shown verbatim, and an empty key leaves the field blank with a notice that no key
    // was given.
    void whereTheDesktopChoseTheKeyTheFieldShowsIt_data()
    {
        QTest::addColumn<QString>("desktopKey"); // as the desktop describes it
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("notice"); // the start of the message under the field

        const QString keeps = QStringLiteral("The desktop keeps ");
        QTest::newRow("the recorded key") << u"Ctrl+Alt+J"_qs << u"Ctrl + Alt + J"_qs << QString();
        QTest::newRow("the key it gave first")
            << u"Ctrl+Alt+Q"_qs << u"Ctrl + Alt + Q"_qs << keeps + u"Ctrl + Alt + Q for this shortcut."_qs;
        QTest::newRow("one the user chose in its settings")
            << u"Meta+K"_qs << u"Super + K"_qs << keeps + u"Super + K for this shortcut."_qs;
        QTest::newRow("two keys, the recorded one among them")
            << u"Meta+K, Ctrl+Alt+J"_qs << u"Super + K, Ctrl + Alt + J"_qs << QString();
        QTest::newRow("a text Qt does not read as keys")
            << u"Press ⎈ and J"_qs << u"Press ⎈ and J"_qs << keeps + u"Press ⎈ and J for this shortcut."_qs;
        QTest::newRow("none") << QString() << QString()
                              << u"The desktop has given this shortcut no key. Assign one in "_qs;
    }
    // The variable is put back by the scope guard on every exit, including a failed QVERIFY, which
    // returns early from the function.
    void whereTheDesktopChoseTheKeyTheFieldShowsIt()
    {
        QFETCH(QString, desktopKey);
        QFETCH(QString, notice);
        const QByteArray desktop = qgetenv("XDG_CURRENT_DESKTOP");
        qputenv("XDG_CURRENT_DESKTOP", "KDE");
        const auto restoreDesktop = qScopeGuard([&desktop] { qputenv("XDG_CURRENT_DESKTOP", desktop); });
        // Each row starts from Ctrl+Alt+J recorded, and the field shows it before the desktop
        // reports anything.
        m_shortcuts->setShortcut(QStringLiteral("quickCommand"), QKeySequence(u"Ctrl+Alt+J"_qs));
        Window window(*m_shortcuts, QStringLiteral("quickCommand"));
        QVERIFY(QTest::qWaitForWindowExposed(&window.widget));
        auto* message = window.recorder->findChild<QLabel*>(QStringLiteral("shortcutError"));
        QCOMPARE(window.recorder->displayText(), u"Ctrl + Alt + J"_qs);

        // Stands in for the desktop's answer; it replaces both the field text and the message
        // under it.
        m_shortcuts->reportDesktopKey(QStringLiteral("quickCommand"), desktopKey);
        QTEST(window.recorder->displayText(), "shown");
        const QString text = window.recorder->errorText();
        QVERIFY2(text.startsWith(notice), qPrintable(text));
        // The label is shown exactly when a notice is expected.
        QCOMPARE(message->isVisibleTo(&window.widget), !notice.isEmpty());
        if (!notice.isEmpty()) {
            // Every notice ends by pointing to where the key can be changed in the system
            // settings.
            QVERIFY2(text.endsWith(u" System Settings → Shortcuts → \"quorvelin\"."_qs), qPrintable(text));
            // Drawn whole: the window makes room for every line (a wrapped label is easily given
            // the height of one shorter text and cut off), and the message holds ink.
            QTRY_VERIFY(message->isVisible() && message->height() >= message->heightForWidth(message->width()));
            // Takes the top-left pixel as background and counts every pixel that differs. A label
            // drawn with no text would count near zero, so more than 50 shows text was painted.
            const QImage drawn = message->grab().toImage().convertToFormat(QImage::Format_RGB32);
            const QRgb background = drawn.pixel(0, 0);
            int ink = 0;
            for (int y = 0; y < drawn.height(); ++y) {
                for (int x = 0; x < drawn.width(); ++x)
                    ink += drawn.pixel(x, y) != background ? 1 : 0;
            }
            QVERIFY2(ink > 50, qPrintable(QString::number(ink)));
            // Pictures of the General tab to look at, light and dark, when asked for.
            if (const QByteArray folder = qgetenv("QUORVELIN_SHORTCUT_PICTURES"); !folder.isEmpty()) {
                QApplication::setStyle(QStringLiteral("Fusion"));
                for (const bool dark : {false, true}) {
                    // Told while the tab shows, as the desktop answers after a recording.
                    m_shortcuts->reportDesktopKey(QStringLiteral("quickCommand"), std::nullopt);
                    GeneralTab tab(*m_core->root, *m_shortcuts);
                    tab.setPalette(dark ? AppearanceController::darkPalette() : AppearanceController::lightPalette());
                    tab.setFixedWidth(600);
                    tab.show();
                    QVERIFY(QTest::qWaitForWindowExposed(&tab));
                    m_shortcuts->reportDesktopKey(QStringLiteral("quickCommand"), desktopKey);
                    QTRY_VERIFY(tab.height() >= tab.minimumSizeHint().height() &&
                                tab.findChild<QLabel*>(QStringLiteral("shortcutError"))->isVisible());
                    // Saved as folder/dataTag-light.png and folder/dataTag-dark.png, for example
                    // "none-dark.png".
                    tab.grab().save(u"%1/%2-%3.png"_qs.arg(QString::fromLocal8Bit(folder),
                                                           QString::fromLatin1(QTest::currentDataTag()),
                                                           dark ? u"dark"_qs : u"light"_qs));
                }
            }
        }
        // The recording stays as it was; a new one shows what was pressed until the desktop says
        // which key it gave.
        QCOMPARE(m_shortcuts->shortcut(QStringLiteral("quickCommand")), std::optional(QKeySequence(u"Ctrl+Alt+J"_qs)));
        // Withdrawing the desktop's key brings back the recorded text and hides the message.
        m_shortcuts->reportDesktopKey(QStringLiteral("quickCommand"), std::nullopt);
        QCOMPARE(window.recorder->displayText(), u"Ctrl + Alt + J"_qs);
        QVERIFY(window.recorder->errorText().isEmpty());
        QVERIFY(!message->isVisibleTo(&window.widget));
    }

    // row indexes the five trigger settings in the test body; entry indexes the combo box, where 0
    // is "---". stored is the JSON written to the defaults, whose names differ from the labels:
    // "Right Super" is written as rightControl.
    void theTriggerMenuWritesItsSettingAndReadsItBack_data()
    {
        QTest::addColumn<int>("row"); // which of the five rows
        QTest::addColumn<int>("entry");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<QString>("symbol"); // of the key, beside the entry and in the menu's label

        QTest::newRow("quick command, left ctrl")
            << 0 << 1 << u"Left Ctrl / Double press"_qs << u"quickCommandOneKeyTrigger"_qs
            << QByteArray(R"({"command":{}})") << u"keycap.ctrl"_qs;
        QTest::newRow("context menu, left super")
            << 1 << 2 << u"Left Super / Double press"_qs << u"contextMenuOneKeyTrigger"_qs
            << QByteArray(R"({"control":{}})") << u"keycap.super"_qs;
        QTest::newRow("web mode, left alt") << 2 << 3 << u"Left Alt / Double press"_qs << u"openWebModeOneKeyTrigger"_qs
                                            << QByteArray(R"({"option":{}})") << u"keycap.alt"_qs;
        QTest::newRow("screenshot, right ctrl")
            << 3 << 4 << u"Right Ctrl / Double press"_qs << u"takeScreenshotOneKeyTrigger"_qs
            << QByteArray(R"({"rightCommand":{}})") << u"keycap.ctrl"_qs;
        QTest::newRow("copy text, right alt") << 4 << 6 << u"Right Alt / Double press"_qs << u"copyTextOneKeyTrigger"_qs
                                              << QByteArray(R"({"rightOption":{}})") << u"keycap.alt"_qs;
        QTest::newRow("quick command, right super")
            << 0 << 5 << u"Right Super / Double press"_qs << u"quickCommandOneKeyTrigger"_qs
            << QByteArray(R"({"rightControl":{}})") << u"keycap.super"_qs;
    }
    // The same row type is built with each trigger setting; only the setting, its defaults key and
    // its entries change from row to row.
    void theTriggerMenuWritesItsSettingAndReadsItBack()
    {
        QFETCH(int, row);
        QFETCH(int, entry);
        QFETCH(QString, text);
        QFETCH(QString, key);
        QFETCH(QByteArray, stored);
        const ShortCutRow::TriggerSetting settings[] = {
            ShortCutRow::quickCommandTrigger(), ShortCutRow::contextMenuTrigger(), ShortCutRow::openWebModeTrigger(),
            ShortCutRow::takeScreenshotTrigger(), ShortCutRow::copyTextTrigger()};
        // Captures row by reference and builds under the name quickCommand every time; only the
        // trigger setting makes the rows differ.
        const auto makeRow = [&] {
            return std::make_unique<ShortCutRow>(*m_core->root, *m_shortcuts, QStringLiteral("quickCommand"),
                                                 settings[row], QStringLiteral("Row"), QStringLiteral("About it."));
        };
        {
            auto shortCutRow = makeRow();
            QComboBox* menu = shortCutRow->triggerMenu();
            QCOMPARE(menu->currentText(), QStringLiteral("---"));
            QCOMPARE(menu->itemText(entry), text);
            menu->setCurrentIndex(entry);
            // setCurrentIndex alone does not emit activated, which QComboBox sends only for a
            // user's choice, so the test emits it to reach the row's handler.
            Q_EMIT menu->activated(entry);
            QCOMPARE(m_core->defaults.object(key).toByteArray(), stored);
        }
        restart();
        {
            auto shortCutRow = makeRow();
            QCOMPARE(shortCutRow->triggerMenu()->currentText(), text);
            // Compares the icon's theme name, so the key symbols are looked up by theme name.
            QTEST(shortCutRow->triggerMenu()->itemIcon(shortCutRow->triggerMenu()->currentIndex()).name(), "symbol");
            QVERIFY(shortCutRow->triggerMenu()->itemIcon(0).isNull()); // "---" has none
            // "---" clears the setting, which is kept as none.
            shortCutRow->triggerMenu()->setCurrentIndex(0);
            Q_EMIT shortCutRow->triggerMenu()->activated(0);
            QCOMPARE(shortCutRow->oneKeyTrigger(), std::nullopt);
            // The cleared setting is written as JSON null rather than removed, and the row reads
            // it as no trigger.
            QCOMPARE(m_core->defaults.object(key).toByteArray(), QByteArray("null"));
        }
    }

    // A change made through the root view model must show in the combo box without any
    // interaction. The description appears only in the popover opened by the info button.
    void theMenuFollowsTheSettingAndTheDescriptionIsOnlyInThePopover()
    {
        const QString description = QStringLiteral("Use the currently selected text as context for a command in the "
                                                   "next step. If no text is selected, then the "
                                                   "text-selection-tool will be started.");
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        auto* row = new ShortCutRow(*m_core->root, *m_shortcuts, QStringLiteral("selectToAI"),
                                    ShortCutRow::contextMenuTrigger(), QStringLiteral("Context Menu"), description);
        layout->addWidget(row->label());
        layout->addWidget(row);
        window.show();

        // rightOption is shown with the label "Right Alt / Double press".
        m_core->root->setContextMenuOneKeyTrigger(OneKeyTrigger::rightOption);
        QCOMPARE(row->triggerMenu()->currentText(), QStringLiteral("Right Alt / Double press"));

        // Hidden labels may hold the description; only a visible one with that text fails.
        for (QLabel* label : window.findChildren<QLabel*>())
            QVERIFY(!label->isVisible() || label->text() != description);
        row->label()->findChild<QToolButton*>(QStringLiteral("infoButton"))->click();
        QVERIFY(row->isDescriptionShown());
        QFrame* popover = row->descriptionPopover();
        // The popover has a width of exactly 300, which makes the description wrap.
        QCOMPARE(popover->width(), 300);
        auto* text = popover->findChild<QLabel*>();
        QCOMPARE(text->text(), description);
        // Wrapped within the popover and never cut off.
        QVERIFY(text->height() >= text->heightForWidth(text->width()));
        // More than two lines tall, so the long description is wrapped and not squeezed into a
        // single line.
        QVERIFY(popover->height() > text->fontMetrics().height() * 2);
    }
};

// Supplies main and creates the application object that widgets need before any test runs.
QTEST_MAIN(ShortcutsTest)
#include "tst_shortcuts.moc"
