#include "support/testsupport.h"
#include "traywatcher.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

#include <csignal>

using namespace Qt::StringLiterals;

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
        QVERIFY(tray.waitForStarted(10000));
        QVERIFY2(watcher.waitForIcon(tray.processId(), 30000), "the tray icon was not registered");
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
        QVERIFY(tray.waitForFinished(10000));
        QCOMPARE(tray.exitStatus(), QProcess::NormalExit);
        QCOMPARE(tray.exitCode(), 0);
    }
};

QTEST_GUILESS_MAIN(TrayProcessTest)
#include "tst_trayprocess.moc"
