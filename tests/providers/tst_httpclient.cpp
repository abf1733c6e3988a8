#include "providers/httpclient.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>

// Where a program looks for the network module: an installed program (anywhere outside the build
// tree) looks only beside itself and in its library folder, never in the build tree.
class HttpClientTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void theModuleIsLookedForOnlyWhereTheProgramLives_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<bool>("inBuildTree");
        QTest::newRow("a test in the build tree") << QCoreApplication::applicationDirPath() << true;
        QTest::newRow("an installed program") << m_elsewhere.path() << false;
        QTest::newRow("a folder that is gone") << m_elsewhere.filePath(QStringLiteral("gone")) << false;
    }

    void theModuleIsLookedForOnlyWhereTheProgramLives()
    {
        QFETCH(QString, folder);
        QFETCH(bool, inBuildTree);
        const QStringList candidates = Http::moduleCandidates(folder);
        QVERIFY(!candidates.isEmpty());
        QCOMPARE(candidates.first(), QDir(folder).filePath(QStringLiteral("quorvelin-http.so")));
        // Beside the program and its library folder, both under the folder that holds it.
        const QString around = QFileInfo(folder).absolutePath() + u'/';
        const auto outside = std::count_if(candidates.cbegin(), candidates.cend(),
                                           [&around](const QString& each) { return !each.startsWith(around); });
        QCOMPARE(outside, inBuildTree ? 1 : 0);
        if (inBuildTree)
            QVERIFY2(QFileInfo::exists(candidates.last()), qPrintable(candidates.last()));
    }

private:
    QTemporaryDir m_elsewhere;
};

QTEST_GUILESS_MAIN(HttpClientTest)
#include "tst_httpclient.moc"
