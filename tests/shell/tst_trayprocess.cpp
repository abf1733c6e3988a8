#include "notificationrecorder.h"
#include "store/platformsettings.h"
#include "store/userdefaults.h"
#include "store/userdefaultsstore.h"
#include "support/namedpipe.h"
#include "support/testsupport.h"
#include "traywatcher.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusReply>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <csignal>
#include <optional>

using namespace Qt::StringLiterals;

namespace {

// A process's parent and state from /proc, or none when it is gone.
struct ProcessStatus
{
    qint64 parent = 0;
    QByteArray name;
    char state = 0;
};

std::optional<ProcessStatus> processStatus(qint64 pid)
{
    QFile stat(u"/proc/%1/stat"_s.arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return std::nullopt;
    // "pid (name) state ppid ...": the name may hold blanks and brackets, the last ')' ends it.
    const QByteArray line = stat.readAll();
    const qsizetype open = line.indexOf('(');
    const qsizetype close = line.lastIndexOf(')');
    const QList<QByteArray> rest = line.mid(close + 2).split(' ');
    if (open < 0 || close < open || rest.size() < 2)
        return std::nullopt;
    return ProcessStatus{rest.at(1).toLongLong(), line.mid(open + 1, close - open - 1), rest.at(0).at(0)};
}

// Gone, or a zombie nobody reaps: it runs no more.
bool hasEnded(qint64 pid)
{
    const std::optional<ProcessStatus> status = processStatus(pid);
    return !status || status->state == 'Z' || status->state == 'X';
}

qint64 childNamed(qint64 parent, const QByteArray& name)
{
    const QStringList entries = QDir(u"/proc"_s).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        if (!number)
            continue;
        const std::optional<ProcessStatus> status = processStatus(pid);
        if (status && status->parent == parent && status->name == name && !hasEnded(pid))
            return pid;
    }
    return 0;
}

bool ownsServiceName(qint64 pid)
{
    QDBusConnectionInterface* bus = QDBusConnection::sessionBus().interface();
    const QDBusReply<uint> owner = bus->servicePid(u"com.morvendal.quorvelin"_s);
    return owner.isValid() && owner.value() == pid;
}

} // namespace

// The idle tray process as a person's desktop starts it: once its icon is on the panel, it has not
// loaded Qt WebEngine, a GL driver or the text recognition engine, nor the Secret Service client
// (GIO and libsecret, loaded with the first key read), QtNetwork with Kerberos and libproxy (with
// the first request) or an icon engine for its own icon.
class TrayProcessTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void theIdleTrayLoadsOnlyWhatItUses()
    {
        TemporaryHome home;
        TrayWatcher watcher;
        QVERIFY(watcher.registerOnBus());

        QProcess tray;
        tray.setProcessChannelMode(QProcess::ForwardedChannels);
        tray.start(QStringLiteral(QUORVELIN_EXECUTABLE), {});
        QVERIFY(tray.waitForStarted(hangMs));
        QVERIFY2(watcher.waitForIcon(tray.processId(), hangMs), "the tray icon was not registered");
        QTest::qWait(2000); // what the start set going has come to rest

        QFile maps(u"/proc/%1/maps"_s.arg(tray.processId()));
        QVERIFY(maps.open(QIODevice::ReadOnly));
        QStringList libraries;
        for (const QByteArray& line : maps.readAll().split('\n')) {
            const qsizetype slash = line.indexOf('/');
            if (slash >= 0 && !libraries.contains(QString::fromLocal8Bit(line.mid(slash))))
                libraries.append(QString::fromLocal8Bit(line.mid(slash)));
        }
        QVERIFY(!libraries.isEmpty());
        // The GL dispatch libraries Qt's GUI module links (libGL, libEGL, libGLX, libGLdispatch)
        // load no driver by themselves; the drivers are what must stay out.
        const QRegularExpression unwanted(
            uR"(WebEngine|QtWebEngineProcess|libGLX_(mesa|nvidia)|libEGL_(mesa|nvidia)|_dri\.so|libgallium|libLLVM|)"
            uR"(libnvidia|swrast|libtesseract|liblept|libsecret|libgio-2\.0|libQt6Network|quorvelin-http|libkrb5|)"
            uR"(libgssapi|libproxy|iconengines/)"_s);
        for (const QString& library : std::as_const(libraries))
            QVERIFY2(!unwanted.match(library).hasMatch(), qPrintable(library));

        ::kill(static_cast<pid_t>(tray.processId()), SIGTERM);
        QVERIFY(tray.waitForFinished(hangMs));
        QCOMPARE(tray.exitStatus(), QProcess::NormalExit);
        QCOMPARE(tray.exitCode(), 0);
    }

    void webModeFailuresAreNotified_data()
    {
        QTest::addColumn<QString>("helper"); // web mode's executable; %HOME% is the test's home
        QTest::addColumn<QString>("notification");
        QTest::newRow("missing") << u"%HOME%/quorvelin-webmode"_s
                                 << u"Web mode failed: Web mode is not available: quorvelin-webmode was not found."_s;
        QTest::newRow("ends at once") << u"/bin/false"_s
                                      << u"Web mode failed: Web mode ended unexpectedly (status 1)."_s;
    }

    // Web mode runs in a process of its own; when it is missing or ends, the user is told why.
    void webModeFailuresAreNotified()
    {
        QFETCH(QString, helper);
        QFETCH(QString, notification);
        TemporaryHome home;
        NotificationRecorder notifications;
        QVERIFY(notifications.registerOnBus());

        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"QUORVELIN_WEBMODE_HELPER"_s, helper.replace(u"%HOME%"_s, home.path()));
        QProcess tray;
        tray.setProcessEnvironment(environment);
        tray.setProcessChannelMode(QProcess::ForwardedChannels);
        tray.start(QStringLiteral(QUORVELIN_EXECUTABLE), {});
        QVERIFY(tray.waitForStarted(hangMs));
        QTRY_VERIFY_WITH_TIMEOUT(ownsServiceName(tray.processId()), hangMs);

        QCOMPARE(QProcess::execute(QStringLiteral(QUORVELIN_EXECUTABLE), {u"--action"_s, u"webMode"_s}), 0);
        QTRY_VERIFY_WITH_TIMEOUT(notifications.shown.contains(notification), hangMs);

        ::kill(static_cast<pid_t>(tray.processId()), SIGTERM);
        QVERIFY(tray.waitForFinished(hangMs));
    }

    // A settings change that cannot reach its file is told, not lost silently: here the settings
    // folder is a file, so the tray's first write of a setting, at its start, fails.
    void settingsThatCannotBeSavedAreNotified()
    {
        TemporaryHome home;
        QFile blocker(home.configHome() + u"/quorvelin"_s);
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        NotificationRecorder notifications;
        QVERIFY(notifications.registerOnBus());

        QProcess tray;
        tray.setProcessChannelMode(QProcess::ForwardedChannels);
        tray.start(QStringLiteral(QUORVELIN_EXECUTABLE), {});
        QVERIFY(tray.waitForStarted(hangMs));
        const QString told =
            u"Settings could not be saved: %1 could not be written: "_s.arg(blocker.fileName() + u"/settings.json"_s);
        const auto wasTold = [&notifications, &told] {
            return std::any_of(notifications.shown.cbegin(), notifications.shown.cend(),
                               [&told](const QString& each) { return each.startsWith(told); });
        };
        QTRY_VERIFY2_WITH_TIMEOUT(wasTold(), qPrintable(notifications.shown.join(u'\n')), hangMs);

        ::kill(static_cast<pid_t>(tray.processId()), SIGTERM);
        QVERIFY(tray.waitForFinished(hangMs));
    }

    void theScreenshotToolEndsWithTheTray_data()
    {
        QTest::addColumn<QStringList>("standIns"); // tools on the tray's PATH, stand-ins that wait to be ended
        QTest::addColumn<QString>("real");         // a tool of this machine's on the tray's PATH as well
        QTest::addColumn<QByteArray>("expected");  // the tool it starts; none: it says there is none
        QTest::newRow("scrot") << QStringList{u"scrot"_s} << QString() << QByteArray("scrot");
        QTest::newRow("flameshot, found before scrot")
            << QStringList{u"flameshot"_s, u"scrot"_s} << QString() << QByteArray("flameshot");
        QTest::newRow("no tool") << QStringList{} << QString() << QByteArray();
        // It holds the pointer until an area is picked.
        QTest::newRow("the real scrot") << QStringList{} << u"scrot"_s << QByteArray("scrot");
    }

    // The interactive screenshot tool the tray started does not outlive it, even when the tray is
    // killed outright: it would keep its hold on the pointer with nobody to read its picture. The
    // tray gets a PATH of its own, so which tools this machine has installed changes nothing.
    void theScreenshotToolEndsWithTheTray()
    {
        QFETCH(QStringList, standIns);
        QFETCH(QString, real);
        QFETCH(QByteArray, expected);
        TemporaryHome home;
        NotificationRecorder notifications;
        QVERIFY(notifications.registerOnBus());
        QTemporaryDir bin;
        QVERIFY(bin.isValid());
        if (!real.isEmpty()) {
            const QString installed = QStandardPaths::findExecutable(real);
            if (installed.isEmpty())
                QSKIP("the tool is not installed");
            QVERIFY(QFile::link(installed, bin.filePath(real)));
        }
        for (const QString& tool : std::as_const(standIns)) {
            // Like an interactive tool, it runs until it is ended.
            QFile script(bin.filePath(tool));
            QVERIFY(script.open(QIODevice::WriteOnly));
            script.write("#!/bin/sh\nPATH=/usr/bin:/bin\nwhile :; do sleep 1; done\n");
            script.close();
            QVERIFY(script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        }
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"PATH"_s, bin.path());

        for (int round = 0; round < (expected.isEmpty() ? 1 : 3); ++round) {
            QProcess tray;
            tray.setProcessEnvironment(environment);
            tray.setProcessChannelMode(QProcess::ForwardedChannels);
            tray.start(QStringLiteral(QUORVELIN_EXECUTABLE), {});
            QVERIFY(tray.waitForStarted(hangMs));
            QTRY_VERIFY_WITH_TIMEOUT(ownsServiceName(tray.processId()), hangMs);

            QCOMPARE(QProcess::execute(QStringLiteral(QUORVELIN_EXECUTABLE), {u"--action"_s, u"takeScreenshot"_s}), 0);
            if (expected.isEmpty()) {
                QTRY_VERIFY_WITH_TIMEOUT(
                    notifications.shown.filter(u"The screenshot could not be taken: No screenshot tool was found"_s)
                            .size() == 1,
                    hangMs);
                ::kill(static_cast<pid_t>(tray.processId()), SIGTERM);
                QVERIFY(tray.waitForFinished(hangMs));
                continue;
            }
            qint64 tool = 0;
            const auto leftOver = qScopeGuard([&tool] {
                if (tool != 0 && !hasEnded(tool))
                    ::kill(static_cast<pid_t>(tool), SIGKILL);
            });
            QTRY_VERIFY_WITH_TIMEOUT((tool = childNamed(tray.processId(), expected)) != 0, hangMs);

            ::kill(static_cast<pid_t>(tray.processId()), SIGKILL);
            QVERIFY(tray.waitForFinished(hangMs));
            QTRY_VERIFY_WITH_TIMEOUT(hasEnded(tool), hangMs);
        }
        if (!expected.isEmpty())
            QCOMPARE(notifications.shown.filter(u"The screenshot could not be taken"_s), QStringList());
    }

    // A screenshot tool that waits (for the user, or for ever) holds every later request: each is
    // told at once, whichever road asked, and no second tool starts. Once the first ends, the next
    // request starts the tool again.
    void aScreenshotAskedForWhileTheToolRunsIsTold()
    {
        TemporaryHome home;
        NotificationRecorder notifications;
        QVERIFY(notifications.registerOnBus());
        QTemporaryDir tools;
        QVERIFY(tools.isValid());
        const QString release = tools.filePath(u"release"_s);
        QVERIFY(makeNamedPipe(release));
        // Cancelled (exit status 1) once released.
        const QString picker = tools.filePath(u"picker"_s);
        {
            QFile script(picker);
            QVERIFY(script.open(QIODevice::WriteOnly));
            script.write(u"#!/bin/sh\nread answer < '%1'\nexit 1\n"_s.arg(release).toUtf8());
            script.close();
            QVERIFY(script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
            UserDefaults defaults(home.configHome() + u"/quorvelin/settings.json"_s);
            QVERIFY(UserDefaultsStore(defaults).write(QStringList{picker}, screenshotCommandKey));
        }

        QProcess tray;
        tray.setProcessChannelMode(QProcess::ForwardedChannels);
        tray.start(QStringLiteral(QUORVELIN_EXECUTABLE), {});
        QVERIFY(tray.waitForStarted(hangMs));
        const auto end = qScopeGuard([&tray] {
            ::kill(static_cast<pid_t>(tray.processId()), SIGTERM);
            tray.waitForFinished(hangMs);
        });
        QTRY_VERIFY_WITH_TIMEOUT(ownsServiceName(tray.processId()), hangMs);

        QCOMPARE(QProcess::execute(QStringLiteral(QUORVELIN_EXECUTABLE), {u"--action"_s, u"takeScreenshot"_s}), 0);
        qint64 tool = 0;
        QTRY_VERIFY_WITH_TIMEOUT((tool = childNamed(tray.processId(), "picker")) != 0, hangMs);

        const QString told = u"The screenshot could not be taken: The screenshot tool \"%1\" is still running from "
                             u"before: finish or cancel that screenshot, then try again."_s.arg(picker);
        // The screenshot as context, and the text of a screenshot.
        const QStringList actions{u"takeScreenshot"_s, u"selectToCopy"_s};
        for (qsizetype i = 0; i < actions.size(); ++i) {
            QCOMPARE(QProcess::execute(QStringLiteral(QUORVELIN_EXECUTABLE), {u"--action"_s, actions.at(i)}), 0);
            QTRY_VERIFY2_WITH_TIMEOUT(notifications.shown.count(told) == i + 1,
                                      qPrintable(actions.at(i) + u": "_s + notifications.shown.join(u'\n')), hangMs);
            QCOMPARE(childNamed(tray.processId(), "picker"), tool);
        }

        // The user cancels the first; the next request starts the tool anew.
        QVERIFY(answerThroughPipe(release, "cancel\n"));
        QTRY_VERIFY_WITH_TIMEOUT(hasEnded(tool), hangMs);
        QCOMPARE(QProcess::execute(QStringLiteral(QUORVELIN_EXECUTABLE), {u"--action"_s, u"takeScreenshot"_s}), 0);
        QTRY_VERIFY_WITH_TIMEOUT(childNamed(tray.processId(), "picker") != 0, hangMs);
        QCOMPARE(notifications.shown.count(told), actions.size());
        QVERIFY(answerThroughPipe(release, "cancel\n"));
    }
};

QTEST_GUILESS_MAIN(TrayProcessTest)
#include "tst_trayprocess.moc"
