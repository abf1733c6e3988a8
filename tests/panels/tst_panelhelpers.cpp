/*
 * Tests the error alert and the empty-state views of the run panels. Each test gets a fresh
 * temporary home, a core fixture with Ollama enabled for one model, a view model over its root,
 * and a shown 400×300 window, and cleanup destroys them in reverse order. The alert tests cause a
 * real failure through failARun, then check the box's text, parent, modality and button, and how
 * it goes away. The empty-view tests feed action rows through setActions and read back columns(),
 * clicks, the feedback URL and the no-input view's labels.
 */
#include "app/rootviewmodel.h"
#include "app/viewmodel.h"
#include "panels/emptyviews.h"
#include "panels/erroralert.h"
#include "store/entities.h"
#include "support/corefixture.h"
#include "urlrecorder.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

using Row = QuickCommandEmptyView::ActionRow;

// An entry shaped like the palette's, to show that the view reads any such type.
struct PaletteEntry
{
    QString iconName;
    QString title;
    // A row with no hint is left out of the columns, as the "no hints" data row shows.
    std::optional<QString> shortcutHint;
    bool onlyVisibleOnSearch = false;
};

} // namespace

class TestPanelHelpers : public QObject
{
    Q_OBJECT
private:
    // Built in init in this order and reset in cleanup in the opposite order.
    std::unique_ptr<TemporaryHome> m_home;
    std::unique_ptr<CoreFixture> m_core;
    std::unique_ptr<ViewModel> m_vm;
    std::unique_ptr<QWidget> m_window;

    // A run that the engine refuses before sending anything: no command.
    void failARun()
    {
        // With no command the run fails at once, with the text "No command is selected" that the
        // first test reads.
        m_vm->setSelectedCommand(nullptr);
        m_vm->setModel(u"ollama::llama3"_s);
        m_vm->run();
    }

private Q_SLOTS:
    void init()
    {
        m_home = std::make_unique<TemporaryHome>();
        m_core = std::make_unique<CoreFixture>(*m_home);
        AIProviderConfiguration ollama = m_core->root->providerConfiguration(QStringLiteral("ollama"));
        ollama.isEnabled = true;
        ollama.models = {u"ollama::llama3"_s};
        m_core->root->setProviderConfiguration(QStringLiteral("ollama"), ollama);
        // Posted events are delivered three times so that work queued by the configuration change
        // is handled before the view model is built.
        for (int i = 0; i < 3; ++i)
            QCoreApplication::sendPostedEvents();
        m_vm = std::make_unique<ViewModel>(*m_core->root);
        m_window = std::make_unique<QWidget>();
        m_window->resize(400, 300);
        m_window->show();
        // Mouse and key events are sent only after the window is exposed.
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    }
    void cleanup()
    {
        m_window.reset();
        m_vm.reset();
        m_core.reset();
        m_home.reset();
    }

    void theEnginesErrorShowsUntilDismissed()
    {
        auto* host = new QWidget(m_window.get());
        ErrorAlert alert(*m_vm, host);
        QVERIFY(!alert.messageBox());
        failARun();
        QMessageBox* box = alert.messageBox();
        QVERIFY(box);
        QVERIFY(box->isVisible());
        QCOMPARE(box->windowTitle(), u"Error"_s);
        QCOMPARE(box->text(), u"No command is selected"_s);
        QCOMPARE(box->windowModality(), Qt::WindowModal);
        QCOMPARE(box->parentWidget(), m_window.get());
        QCOMPARE(box->buttons().size(), 1);
        QCOMPARE(box->buttons().first()->text(), u"Dismiss"_s);
        QCOMPARE(box->buttonRole(box->buttons().first()), QMessageBox::RejectRole);

        QTest::mouseClick(box->buttons().first(), Qt::LeftButton);
        // Dismissing clears the view model's error as well as removing the box.
        QVERIFY(!m_vm->error());
        QVERIFY(!alert.messageBox());

        // Escape is the same "Dismiss".
        failARun();
        QVERIFY(alert.messageBox());
        QTest::keyClick(alert.messageBox(), Qt::Key_Escape);
        QVERIFY(!m_vm->error());
        QVERIFY(!alert.messageBox());
    }

    void theAlertFollowsTheErrorItShows()
    {
        ErrorAlert alert(*m_vm, m_window.get());
        // Counts dismissals reported by the alert; clearing the error elsewhere must leave it at
        // zero.
        QSignalSpy dismissed(&alert, &ErrorAlert::dismissed);
        failARun();
        QPointer<QMessageBox> box = alert.messageBox();

        // Another error replaces the text in the same alert.
        Command* command = m_core->data.createCommand();
        command->setCommand(u"Explain {selection}"_s);
        m_vm->setSelectedCommand(command);
        m_vm->setModel(u"ollama::llama3"_s);
        m_vm->run();
        // A second error reuses the same box instead of opening a new one.
        QCOMPARE(alert.messageBox(), box.data());
        QVERIFY(box->text().contains(u"{selection}"_s));

        // Cleared elsewhere: the alert goes, and no dismissal is reported.
        m_vm->clearError();
        QVERIFY(!alert.messageBox());
        // Polled, because the box may be deleted only after pending events run.
        QTRY_VERIFY(box.isNull());
        QCOMPARE(dismissed.size(), 0);
    }

    void aMessageIsShownAsPlainText()
    {
        // Built without a view model, so setMessage alone shows or removes the box.
        ErrorAlert alert(m_window.get());
        alert.setMessage(u"<b>not bold</b>"_s);
        // Plain text keeps markup in a message from being interpreted.
        QCOMPARE(alert.messageBox()->textFormat(), Qt::PlainText);
        QCOMPARE(alert.messageBox()->text(), u"<b>not bold</b>"_s);
        alert.setMessage(std::nullopt);
        QVERIFY(!alert.messageBox());
    }

    void shortcutRowsInTwoColumns_data()
    {
        QTest::addColumn<QList<Row>>("actions");
        QTest::addColumn<QList<QStringList>>("columns");
        // The fixed "Actions" and "Pin window" entries plus each row with a hint are split with
        // the smaller half first: here 2 entries give 1 and 1.
        QTest::newRow("no hints") << QList<Row>{{u"Model: GPT-4"_s, std::nullopt}}
                                  << QList<QStringList>{{u"Actions"_s}, {u"Pin window"_s}};
        // Five entries (two fixed, three with hints) split as 2 then 3.
        QTest::newRow("odd count") << QList<Row>{{u"Regenerate response"_s, u"Ctrl + R"_s},
                                                 {u"Copy & Paste response"_s, std::nullopt},
                                                 {u"Copy result"_s, u"Ctrl + S"_s},
                                                 {u"Stop generating"_s, u"Esc"_s}}
                                   << QList<QStringList>{
                                          {u"Actions"_s, u"Pin window"_s},
                                          {u"Regenerate response"_s, u"Copy result"_s, u"Stop generating"_s}};
        // Four entries split as 2 and 2.
        QTest::newRow("even count") << QList<Row>{{u"Clear"_s, u"Ctrl + K"_s}, {u"Paste"_s, u"Ctrl + G"_s}}
                                    << QList<QStringList>{{u"Actions"_s, u"Pin window"_s}, {u"Clear"_s, u"Paste"_s}};
    }
    void shortcutRowsInTwoColumns()
    {
        QFETCH(QList<Row>, actions);
        QuickCommandEmptyView view;
        view.setActions(actions);
        QTEST(view.columns(), "columns");
        const QList<ShortcutView*> rows = view.findChildren<ShortcutView*>();
        // The first row widget carries a shortcut even when no action has a hint.
        QCOMPARE(rows.first()->shortcut().isEmpty(), false);
    }

    void paletteEntriesAreReadDirectly()
    {
        QuickCommandEmptyView view;
        // A type with these field names is accepted directly; the hint-less, search-only entry is
        // left out, so three entries split as 1 and 2.
        view.setActions(QList<PaletteEntry>{{u"arrow.clockwise"_s, u"Regenerate response"_s, u"Ctrl + R"_s, false},
                                            {u"photo"_s, u"Model: LLAVA"_s, std::nullopt, true}});
        QCOMPARE(view.columns(), (QList<QStringList>{{u"Actions"_s}, {u"Pin window"_s, u"Regenerate response"_s}}));
    }

    void clicksStartAnEmptyContextExceptOnFeedback()
    {
        UrlRecorder mail({u"mailto"_s});
        auto* view = new QuickCommandEmptyView(m_window.get());
        view->resize(m_window->size());
        view->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        QSignalSpy started(view, &QuickCommandEmptyView::contextStarted);

        // A click on empty space emits contextStarted with an all-empty context.
        QTest::mouseClick(view, Qt::LeftButton, {}, QPoint(3, 3)); // empty space
        QCOMPARE(started.size(), 1);
        const auto context = started.first().first().value<ViewModel::Context>();
        QVERIFY(context == ViewModel::Context({std::nullopt, QString(), std::nullopt}));

        // A click on a row's title label also starts a context.
        auto* label = view->findChildren<ShortcutView*>().first()->findChild<QLabel*>(u"title"_s);
        QTest::mouseClick(label, Qt::LeftButton);
        QCOMPARE(started.size(), 2);

        // The feedback button opens its mail URL and starts no context.
        QTest::mouseClick(view->feedbackButton(), Qt::LeftButton);
        QCOMPARE(started.size(), 2);
        QCOMPARE(mail.opened, QList<QUrl>{QuickCommandEmptyView::feedbackUrl()});
    }

    void feedbackMailSubjectIsEncodedForAQuery()
    {
        // FullyEncoded output shows spaces as %20 while the slashes stay as they are.
        const QString url = QuickCommandEmptyView::feedbackUrl().toString(QUrl::FullyEncoded);
        QVERIFY(url.startsWith(u"mailto:"_s));
        QVERIFY2(url.endsWith(u"?subject=App%20Feedback%20/%20Support%20Request"_s), qPrintable(url));
    }

    void noInputInvitesADrop()
    {
        NoInputEmptyView view;
        QCOMPARE(view.findChild<QLabel*>(u"text"_s)->text(), u"Drop text / image"_s);
        QCOMPARE(view.toolTip(), u"You can drag and drop text from other apps, or drop an image to this window."_s);
        // The symbol label must hold a loaded pixmap.
        QVERIFY(!view.findChild<QLabel*>(u"symbol"_s)->pixmap().isNull());
    }
};

QTEST_MAIN(TestPanelHelpers)
#include "tst_panelhelpers.moc"
