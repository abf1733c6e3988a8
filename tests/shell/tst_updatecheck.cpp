/*
 * Drives UpdateChecker through the CheckForUpdatesView action and reads each result from the
 * dialog held by UpdateResultPresenter. The feeds come from a LoopbackServer that answers with
 * queued replies. check triggers the action and waits for the checker's checked signal before it
 * takes the dialog. For the whole test case https URLs go to the openUrl slot, so the download
 * button can be observed without a browser.
 */
#include "app/updatechecker.h"
#include "loopbackserver.h"
#include "shell/checkforupdatesview.h"

#include <QDesktopServices>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

// The update check as the user meets it: the window command that is enabled only while a check can
// start, and the window that tells the result, against a feed served on this machine.
class UpdateCheckTest : public QObject
{
    Q_OBJECT

public Q_SLOTS:
    // It must be a slot because setUrlHandler calls it by name; it records each URL it receives.
    void openUrl(const QUrl& url) { opened.append(url); }

private:
    QList<QUrl> opened;

    static LoopbackServer::Reply feed(const QByteArray& json)
    {
        LoopbackServer::Reply reply;
        reply.contentType = "application/json";
        reply.blocks = {json};
        return reply;
    }

    // Runs one check through the menu command and returns the window that tells its result.
    static QMessageBox* check(UpdateChecker& checker, UpdateResultPresenter& results, CheckForUpdatesView& command)
    {
        // The spy exists before the trigger, so a checked signal sent at once is caught too.
        QSignalSpy checked(&checker, &UpdateChecker::checked);
        command.trigger();
        // Returns nullptr after 10 s without a result, which the caller's QVERIFY reports.
        if (!QTest::qWaitFor([&] { return !checked.isEmpty(); }, 10000))
            return nullptr;
        return results.dialog();
    }

private Q_SLOTS:
    void initTestCase() { QDesktopServices::setUrlHandler(QStringLiteral("https"), this, "openUrl"); }
    void cleanupTestCase() { QDesktopServices::unsetUrlHandler(QStringLiteral("https")); }

    void tellsNewerAndUpToDateFromTheFeed()
    {
        LoopbackServer server;
        // The replies are used in order: 2.1.0 against the running 2.0.0 is newer, then 2.0.0
        // equals it and counts as up to date.
        server.enqueue(feed("{\"version\": \"2.1.0\", \"url\": \"https://downloads.example/quorvelin\"}"));
        server.enqueue(feed("{\"version\": \"2.0.0\", \"url\": \"https://downloads.example/quorvelin\"}"));
        UpdateChecker checker(server.url(QStringLiteral("/feed.json")), QStringLiteral("2.0.0"));
        UpdateResultPresenter results(checker);
        CheckForUpdatesView command(checker);
        QCOMPARE(command.text(), QStringLiteral("Check for Updates…"));
        QVERIFY(command.isEnabled());

        QSignalSpy enabled(&command, &QAction::enabledChanged);
        QMessageBox* newer = check(checker, results, command);
        QVERIFY(newer);
        // Disabled while the check ran, enabled again after it.
        QCOMPARE(enabled.count(), 2);
        QVERIFY(command.isEnabled());
        QCOMPARE(newer->text(), QStringLiteral("Quorvelin 2.1.0 is available."));
        QPushButton* open = nullptr;
        // The button is found by its text; qobject_cast leaves open null for any other button
        // class.
        for (QAbstractButton* button : newer->buttons()) {
            if (button->text() == QStringLiteral("Open Download Page"))
                open = qobject_cast<QPushButton*>(button);
        }
        QVERIFY(open);
        open->click();
        // The click opened exactly the url the feed gave, through the https handler.
        QCOMPARE(opened, QList<QUrl>{QUrl(QStringLiteral("https://downloads.example/quorvelin"))});

        QMessageBox* upToDate = check(checker, results, command);
        QVERIFY(upToDate);
        QCOMPARE(upToDate->text(), QStringLiteral("Quorvelin is up to date."));
        // One request for each check and no more.
        QCOMPARE(server.requests().size(), 2);
    }

    void refusesAPlainHttpFeedElsewhereThanThisMachine()
    {
        // A plain http feed on a host other than this machine fails the check, and the explanation
        // mentions https.
        UpdateChecker checker(QUrl(QStringLiteral("http://updates.example/feed.json")), QStringLiteral("2.0.0"));
        UpdateResultPresenter results(checker);
        CheckForUpdatesView command(checker);
        QMessageBox* refused = check(checker, results, command);
        QVERIFY(refused);
        QCOMPARE(refused->text(), QStringLiteral("The update check failed."));
        QVERIFY(refused->informativeText().contains(QStringLiteral("https")));
    }

    void withoutAFeedTheWindowCommandIsOffAndTheTrayItemSaysWhy()
    {
        // Without a feed URL the action is disabled from the start.
        UpdateChecker checker(std::nullopt);
        UpdateResultPresenter results(checker);
        CheckForUpdatesView command(checker);
        QVERIFY(!command.isEnabled());
        // The tray's item is always enabled and calls the checker directly.
        checker.checkForUpdates();
        QMessageBox* told = results.dialog();
        QVERIFY(told);
        QCOMPARE(told->text(), QStringLiteral("The update check failed."));
        // The explanation must be exactly the checker's own no-feed text.
        QCOMPARE(told->informativeText(), UpdateChecker::noFeedText());
    }
};

// Uses a full QApplication, since the test creates actions and message boxes.
QTEST_MAIN(UpdateCheckTest)
#include "tst_updatecheck.moc"
