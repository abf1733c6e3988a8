#include "quietrunstrings.h"

#include <QProcess>
#include <QTest>

using namespace Qt::StringLiterals;

// Nobody's selection, prompt, answer or raw reply lands in the journal of a desktop session:
// with the debug lines off (as they are unless turned on) the program writes none of them to
// standard output or standard error, only a short line for the failed run; turned on with
// QT_LOGGING_RULES, the trace lines are there. The key never appears either way.
class TestQuietRun : public QObject
{
    Q_OBJECT

    struct Output
    {
        int exitCode = -1;
        QByteArray out;
        QByteArray err;
    };

    static Output run(const std::optional<QString>& rules)
    {
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove(u"QT_LOGGING_RULES"_s);
        environment.remove(u"QT_LOGGING_CONF"_s);
        if (rules)
            environment.insert(u"QT_LOGGING_RULES"_s, *rules);
        process.setProcessEnvironment(environment);
        process.start(QStringLiteral(QUORVELIN_QUIET_RUN), {});
        Output output;
        if (!process.waitForStarted(10000) || !process.waitForFinished(60000))
            return output;
        output.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        output.out = process.readAllStandardOutput();
        output.err = process.readAllStandardError();
        return output;
    }

private Q_SLOTS:
    void withTheDebugLinesOffNothingOfTheUsersIsWritten()
    {
        const Output output = run(std::nullopt);
        QCOMPARE(output.exitCode, 0);
        const QByteArray all = output.out + output.err;
        for (const char* payload : {QuietRun::selection, QuietRun::prompt, QuietRun::answerStart, QuietRun::answerEnd,
                                    QuietRun::serverError, QuietRun::key, "=Response: ", "CoreData URL: "})
            QVERIFY2(!all.contains(payload),
                     qPrintable(u"\"%1\" was written:\n"_s.arg(QLatin1String(payload)) + QString::fromUtf8(all)));
        // What failed, in a short line of its own.
        QVERIFY2(output.err.contains("Run failed: the server reported an error (HTTP 429)"), output.err.constData());
        QVERIFY(output.out.isEmpty());
    }

    void turnedOnTheTraceLinesAreWritten()
    {
        const Output output = run(u"quorvelin.*.debug=true"_s);
        QCOMPARE(output.exitCode, 0);
        const QByteArray all = output.out + output.err;
        QVERIFY2(all.contains("CoreData URL: file://"), all.constData());
        QVERIFY(all.contains(QByteArray("=Response: data: ") + "{"));
        QVERIFY(all.contains(QuietRun::answerStart));
        QVERIFY(all.contains(QByteArray("user: ") + QuietRun::prompt + ' ' + QuietRun::selection));
        QVERIFY(all.contains(QByteArray("Run failed: ") + QuietRun::serverError + ' ' + QuietRun::selection));
        QVERIFY(!all.contains(QuietRun::key));
    }
};

QTEST_GUILESS_MAIN(TestQuietRun)
#include "tst_quietrun.moc"
