/*
 * Checks TextSelection's screenshot path end to end, using small shell scripts as the screenshot
 * command. Pictures with known text are drawn once into a temporary directory. Each script copies
 * one of them to the file given as its argument, or fails, waits or gets killed. The future from
 * takeScreenshot or copyTextFromScreenshot must then hold the right picture and recognised text,
 * or nothing. screenshotFailed is counted to tell which outcomes reach the user, and cleanup
 * clears the command and requires the fixed output file to be gone after every row.
 */
#include "fixture.h"
#include "platform/accessibilityreader.h"
#include "platform/keyposter.h"
#include "platform/pasteboard.h"
#include "platform/screenshottool.h"
#include "platform/textselection.h"
#include "support/awaitfuture.h"
#include "support/namedpipe.h"
#include "support/testsupport.h"

#include <QFile>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Draws black text 56 pixels high on a white 700x160 picture. An empty text gives a blank picture
// of the same size, so only the recognised text tells the files apart.
QImage picture(const QString& text)
{
    QImage image(700, 160, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(56);
    painter.setFont(font);
    painter.setPen(Qt::black);
    painter.drawText(40, 100, text);
    return image;
}

} // namespace

class ScreenshotTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanup();
    void toolOutcomes_data();
    void toolOutcomes();
    void missingToolIsTold();
    void aSecondRequestWhileOneIsUnderWayIsToldAndGetsNothing_data();
    void aSecondRequestWhileOneIsUnderWayIsToldAndGetsNothing();
    void copyTextFromScreenshot_data();
    void copyTextFromScreenshot();
    void interactiveRegionWithScrot();

private:
    // A screenshot "tool": a script that does what body says with its one argument, the file.
    void useTool(const QString& body);

    TemporaryHome m_home;
    QTemporaryDir m_tools;
    // Numbers the scripts, so each useTool call writes a new file instead of rewriting one that
    // may still be running.
    int m_toolCount = 0;
    std::unique_ptr<KeyPoster> m_keys;
    std::unique_ptr<SelectionOwnership> m_ownership;
    std::unique_ptr<AccessibilityReader> m_accessibility;
    // Declared after the three objects it is built on, so it is destroyed before them.
    std::unique_ptr<TextSelection> m_selection;
};

void ScreenshotTest::initTestCase()
{
    QVERIFY(m_tools.isValid());
    QVERIFY(picture(QStringLiteral("line one")).save(m_tools.filePath(QStringLiteral("text.png"))));
    // Has no text at all, for rows where recognition must come back empty.
    QVERIFY(picture(QString()).save(m_tools.filePath(QStringLiteral("blank.png"))));
    // Serves only as leftover output from an earlier capture; its text "stale" must never show up
    // in a result.
    QVERIFY(picture(QStringLiteral("stale")).save(m_tools.filePath(QStringLiteral("stale.png"))));
    m_keys = std::make_unique<KeyPoster>();
    m_ownership = std::make_unique<SelectionOwnership>();
    m_accessibility = std::make_unique<AccessibilityReader>();
    m_selection = std::make_unique<TextSelection>(*m_keys, *m_ownership, *m_accessibility);
}

void ScreenshotTest::cleanup()
{
    // An empty command undoes whatever command the row set.
    m_selection->setScreenshotCommand({});
    // Every outcome, whether cancel, kill or success, must remove the output file.
    QVERIFY2(!QFile::exists(ScreenshotTool::outputFilePath()), "the screenshot file was left behind");
}

void ScreenshotTest::useTool(const QString& body)
{
    const QString path = m_tools.filePath(QStringLiteral("tool%1.sh").arg(++m_toolCount));
    QFile script(path);
    QVERIFY(script.open(QIODevice::WriteOnly));
    // The script first changes to the tools directory, so bodies can name text.png and the other
    // pictures without a path.
    script.write(QStringLiteral("#!/bin/sh\ncd '%1'\n%2\n").arg(m_tools.path(), body).toUtf8());
    script.close();
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // "%f" stands for the output file in the command, and the script receives it as $1.
    m_selection->setScreenshotCommand({path, QStringLiteral("%f")});
}

void ScreenshotTest::toolOutcomes_data()
{
    QTest::addColumn<QString>("tool");
    QTest::addColumn<bool>("requiresText");
    QTest::addColumn<bool>("expectImage");
    QTest::addColumn<QString>("expectedText");
    // Whether the user is told that no screenshot could be taken (a cancel is not told).
    QTest::addColumn<bool>("expectTold");
    QTest::newRow("picture with text") << QStringLiteral("cp text.png \"$1\"") << true << true
                                       << QStringLiteral("line one") << false;
    QTest::newRow("picture without text")
        << QStringLiteral("cp blank.png \"$1\"") << false << true << QString() << false;
    // With requiresText set, a picture whose recognition comes back empty gives no result and is
    // not reported as a failure.
    QTest::newRow("picture without text, text required")
        << QStringLiteral("cp blank.png \"$1\"") << true << false << QString() << false;
    // scrot and maim end with an error code when the user cancels, once the user has seen them.
    QTest::newRow("cancelled") << QStringLiteral("sleep 0.8; exit 1") << false << false << QString() << false;
    // A nonzero exit throws away even a picture the tool has already written.
    QTest::newRow("cancelled after writing")
        << QStringLiteral("cp text.png \"$1\"; sleep 0.8; exit 2") << false << false << QString() << false;
    // Exits 1 like a cancel, but at once and with an error on stderr, and this row is the one that
    // is reported.
    QTest::newRow("cannot capture at all")
        << QStringLiteral("echo 'Unable to capture screen' >&2; exit 1") << false << false << QString() << true;
    QTest::newRow("success without a file") << QStringLiteral("exit 0") << false << false << QString() << false;
    QTest::newRow("not a picture") << QStringLiteral("echo nonsense > \"$1\"") << false << false << QString() << false;
    // kill -9 $$ kills the script's own shell, so the tool ends by a signal, and that is reported.
    QTest::newRow("killed") << QStringLiteral("kill -9 $$") << false << false << QString() << true;
}

void ScreenshotTest::toolOutcomes()
{
    QFETCH(QString, tool);
    QFETCH(bool, requiresText);
    QFETCH(bool, expectImage);
    QFETCH(QString, expectedText);
    QFETCH(bool, expectTold);
    useTool(tool);
    // A picture of an earlier capture is still there: it must never come back.
    QDir().mkpath(QFileInfo(ScreenshotTool::outputFilePath()).absolutePath());
    QVERIFY(QFile::copy(m_tools.filePath(QStringLiteral("stale.png")), ScreenshotTool::outputFilePath()));

    QSignalSpy told(m_selection.get(), &TextSelection::screenshotFailed);
    const auto result = awaitFuture(m_selection->takeScreenshot(requiresText));
    QCOMPARE(result.has_value(), expectImage);
    if (result) {
        // Size alone also matches stale.png; the text check is what shows the tool's own picture
        // was read.
        QCOMPARE(result->image.size(), QSize(700, 160));
        QCOMPARE(result->text, expectedText);
    }
    QCOMPARE(told.size(), expectTold ? 1 : 0);
}

void ScreenshotTest::missingToolIsTold()
{
    m_selection->setScreenshotCommand({m_tools.filePath(QStringLiteral("no-such-tool")), QStringLiteral("%f")});
    QSignalSpy told(m_selection.get(), &TextSelection::screenshotFailed);
    QVERIFY(!awaitFuture(m_selection->takeScreenshot(false)));
    QCOMPARE(told.size(), 1);
    // The message names the missing path, so the user can see which command failed.
    QVERIFY(told.at(0).at(0).toString().contains(QStringLiteral("no-such-tool")));
}

void ScreenshotTest::aSecondRequestWhileOneIsUnderWayIsToldAndGetsNothing_data()
{
    // What holds the first request up, waiting for the user: the tool, or the text recognition of
    // its picture.
    QTest::addColumn<bool>("toolHolds");
    // What the user is told of the second, whether that names the tool, and the first's text.
    QTest::addColumn<QString>("told");
    QTest::addColumn<bool>("namesTheTool");
    QTest::addColumn<QString>("firstText");
    QTest::newRow("the tool still runs") << true << QStringLiteral("still running") << true
                                         << QStringLiteral("line one");
    QTest::newRow("the picture is still being read")
        << false << QStringLiteral("still being read") << false << QStringLiteral("read at last");
}

void ScreenshotTest::aSecondRequestWhileOneIsUnderWayIsToldAndGetsNothing()
{
    QFETCH(bool, toolHolds);
    QFETCH(QString, told);
    QFETCH(bool, namesTheTool);
    QFETCH(QString, firstText);
    // A stand-in that says it has started, and goes on once released.
    const QString release = m_tools.filePath(QStringLiteral("release"));
    const QString started = m_tools.filePath(QStringLiteral("started"));
    const QString runs = m_tools.filePath(QStringLiteral("runs"));
    // Files left from an earlier row are removed, so started and runs reflect only this row.
    for (const QString& left : {release, started, runs})
        QFile::remove(left);
    // Reading a named pipe blocks until something writes to it, and that is how the script is
    // held.
    QVERIFY(makeNamedPipe(release));
    // The hold creates started, then waits on the pipe for one line.
    const QString hold = QStringLiteral("touch started; read answer < release; ");
    // Every start of the tool leaves a line.
    useTool(QStringLiteral("echo run >> runs; %1cp text.png \"$1\"").arg(toolHolds ? hold : QString()));
    const QString tool = m_selection->screenshotCommand().first();

    const QByteArray readerBefore = qgetenv("QUORVELIN_OCR_HELPER");
    // Restores the variable's earlier value, or removes it if it was empty. It runs on scope exit,
    // and also once explicitly below.
    const auto restoreReader = [&readerBefore] {
        if (readerBefore.isEmpty())
            qunsetenv("QUORVELIN_OCR_HELPER");
        else
            qputenv("QUORVELIN_OCR_HELPER", readerBefore);
    };
    const auto restore = qScopeGuard(restoreReader);
    if (!toolHolds) {
        // A recognition that takes the picture in, then is held, then reads a text.
        const QString reader = m_tools.filePath(QStringLiteral("reader.sh"));
        QFile script(reader);
        QVERIFY(script.open(QIODevice::WriteOnly));
        // The helper drains the picture from stdin, waits on the pipe, then prints a fixed text,
        // which becomes the first request's text.
        script.write(QStringLiteral("#!/bin/sh\ncat > /dev/null\ncd '%1'\n%2\nprintf 'read at last'\n")
                         .arg(m_tools.path(), hold)
                         .toUtf8());
        script.close();
        QVERIFY(script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        qputenv("QUORVELIN_OCR_HELPER", QFile::encodeName(reader));
    }

    QSignalSpy failed(m_selection.get(), &TextSelection::screenshotFailed);
    auto first = m_selection->takeScreenshot(false);
    // A row that fails leaves no stand-in waiting behind it.
    auto unblock = qScopeGuard([&release] { answerThroughPipe(release, "cancel\n", 1000); });
    // The held script touching started shows that the first request is now waiting.
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(started), hangMs);

    // Asked again meanwhile: no second tool, and the user hears what still holds the first up.
    auto second = m_selection->takeScreenshot(false);
    // The second request is answered at once with nothing, plus one screenshotFailed. That message
    // says what holds the first, asks the user to try again, and names the tool path only when the
    // tool is the one holding.
    QVERIFY(second.isFinished());
    QCOMPARE(second.result(), std::nullopt);
    QCOMPARE(failed.size(), 1);
    const QString reason = failed.at(0).at(0).toString();
    QVERIFY2(reason.contains(told) && reason.contains(QStringLiteral("try again")) &&
                 reason.contains(tool) == namesTheTool,
             qPrintable(reason));
    // The first request is still pending: the second did not cancel it.
    QVERIFY(!first.isFinished());

    // Released, the first gets its own picture and text, and the next request runs the tool.
    unblock.dismiss();
    // Any line ends the wait in the script, and the first request then completes with its own
    // picture.
    QVERIFY(answerThroughPipe(release, "taken\n"));
    const auto picture = awaitFuture(first);
    QVERIFY(picture);
    QCOMPARE(picture->text, firstText);
    QFile ran(runs);
    QVERIFY(ran.open(QIODevice::ReadOnly));
    // Exactly one start line, so the second request never ran the tool.
    QCOMPARE(ran.readAll(), QByteArray("run\n"));
    // Restored now, so the third request uses the usual recognition, which finds no text in
    // blank.png.
    restoreReader();
    useTool(QStringLiteral("cp blank.png \"$1\""));
    const auto next = awaitFuture(m_selection->takeScreenshot(false));
    QVERIFY(next);
    QCOMPARE(next->text, QString());
    // Still one failure, so the third request ran normally.
    QCOMPARE(failed.size(), 1);
}

void ScreenshotTest::copyTextFromScreenshot_data()
{
    QTest::addColumn<QString>("tool");
    QTest::addColumn<QByteArray>("clipboardAfter");
    QTest::newRow("text") << QStringLiteral("cp text.png \"$1\"") << QByteArray("line one");
    QTest::newRow("no text") << QStringLiteral("cp blank.png \"$1\"") << QByteArray("before");
    QTest::newRow("cancelled") << QStringLiteral("exit 1") << QByteArray("before");
}

void ScreenshotTest::copyTextFromScreenshot()
{
    QFETCH(QString, tool);
    QFETCH(QByteArray, clipboardAfter);
    // A known clipboard content before each row shows whether copyTextFromScreenshot replaced it.
    QVERIFY(xclipPut("before", QStringLiteral("UTF8_STRING")));
    useTool(tool);
    const bool copied = awaitFuture(m_selection->copyTextFromScreenshot());
    // The returned flag is true only in the row where text was copied.
    QCOMPARE(copied, clipboardAfter != "before");
    QCOMPARE(xclipGet(QStringLiteral("UTF8_STRING")).output, clipboardAfter);
}

void ScreenshotTest::interactiveRegionWithScrot()
{
    if (QStandardPaths::findExecutable(QStringLiteral("scrot")).isEmpty())
        QSKIP("scrot is not installed");
    // scrot -s lets the user drag a region; "%f" is again the output file.
    m_selection->setScreenshotCommand({QStringLiteral("scrot"), QStringLiteral("-s"), QStringLiteral("%f")});
    FixtureEditor editor({QStringLiteral("line one"), false, {}, {}});
    QVERIFY(editor.isReady());

    auto future = m_selection->takeScreenshot(false);
    spin(500); // scrot grabs the pointer
    const auto xdotool = [](const QStringList& arguments) {
        return runTool(QStringLiteral("xdotool"), arguments).exitCode == 0;
    };
    // Drags from (50, 60) to (450, 260), a region of 400 by 200.
    QVERIFY(xdotool({QStringLiteral("mousemove"), QStringLiteral("50"), QStringLiteral("60")}));
    QVERIFY(xdotool({QStringLiteral("mousedown"), QStringLiteral("1")}));
    QVERIFY(xdotool({QStringLiteral("mousemove"), QStringLiteral("350"), QStringLiteral("160")}));
    QVERIFY(xdotool({QStringLiteral("mousemove"), QStringLiteral("450"), QStringLiteral("260")}));
    QVERIFY(xdotool({QStringLiteral("mouseup"), QStringLiteral("1")}));

    const auto result = awaitFuture(future);
    QVERIFY(result.has_value());
    // The dragged region, give or take the selection frame.
    QVERIFY2(qAbs(result->image.width() - 400) <= 4 && qAbs(result->image.height() - 200) <= 4,
             qPrintable(QStringLiteral("%1x%2").arg(result->image.width()).arg(result->image.height())));
}

QUORVELIN_PRIVATE_X_TEST_MAIN(ScreenshotTest)
#include "tst_screenshot.moc"
