#include "store/keychain.h"
#include "support/inmemorysecrets.h"
#include "support/testsupport.h"

#include <QCoreApplication>
#include <QDirIterator>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <QTextStream>
#include <QUuid>

// Keys go through the real Secret Service of the test session: what one process writes another
// reads back, and the key's text is found in no file under the user's folders (the home folder and
// the session's temporary folder).
class KeychainTest : public QObject
{
    Q_OBJECT

private:
    static QString freshAccount()
    {
        return QStringLiteral("api_key_") + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    }

    // Asks a separate process to read the account and compare it with the expected key.
    static QString readInNewProcess(const QString& account, const QString& expected)
    {
        QProcess child;
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--compare-key"), account});
        child.write(expected.toUtf8());
        child.closeWriteChannel();
        if (!child.waitForFinished(20000))
            return QStringLiteral("timeout");
        return QString::fromUtf8(child.readAllStandardOutput()).trimmed();
    }

    // The home folder, and the temporary folder unless it is the system's shared one: the test
    // sessions give each a temporary folder of its own, while /tmp holds the files of every other
    // program on the machine (other builds' gigabytes among them), which are none of this test's.
    static QStringList foldersAKeyCouldLandIn()
    {
        QStringList folders{QDir::homePath()};
        const QString temporary = QDir(QDir::tempPath()).canonicalPath();
        const QString home = QDir(QDir::homePath()).canonicalPath();
        if (temporary != QDir(QStringLiteral("/tmp")).canonicalPath() && temporary != home &&
            !temporary.startsWith(home + QLatin1Char('/')))
            folders.append(temporary);
        return folders;
    }

    static bool waitForWrites(Keychain& keychain)
    {
        return QTest::qWaitFor([&] { return keychain.pendingWrites() == 0; }, 20000);
    }

private Q_SLOTS:
    void aKeyWrittenHereIsReadInAnotherProcessAndStoredInNoFile()
    {
        Keychain keychain(Keychain::applicationServiceName());
        const QString account = freshAccount();
        const QString key = QStringLiteral("sk-test-") + QUuid::createUuid().toString(QUuid::Id128);
        QSignalSpy finished(&keychain, &Keychain::writeFinished);
        keychain.setKey(account, key);
        QCOMPARE(keychain.key(account), std::optional(key)); // cached at once
        QCOMPARE(keychain.requestsInFlight(), 1);
        QVERIFY(waitForWrites(keychain));
        QCOMPARE(keychain.requestsInFlight(), 0);
        QCOMPARE(finished.size(), 1);
        QVERIFY2(finished.first().at(1).toBool(), qPrintable(finished.first().at(2).toString()));

        QCOMPARE(readInNewProcess(account, key), QStringLiteral("same"));

        for (const QString& folder : foldersAKeyCouldLandIn()) {
            QDirIterator files(folder, QDir::Files | QDir::Hidden | QDir::NoSymLinks, QDirIterator::Subdirectories);
            while (files.hasNext()) {
                QFile file(files.next());
                if (file.size() > 50 * 1024 * 1024 || !file.open(QIODevice::ReadOnly))
                    continue;
                QVERIFY2(!file.readAll().contains(key.toUtf8()), qPrintable(file.fileName()));
            }
        }

        keychain.setKey(account, std::nullopt);
        QVERIFY(waitForWrites(keychain));
        QCOMPARE(readInNewProcess(account, key), QStringLiteral("none"));
    }

    void readsAreCachedAndAnAbsentKeyIsNone()
    {
        Keychain keychain(Keychain::applicationServiceName());
        const QString account = freshAccount();
        QCOMPARE(keychain.status(account), Keychain::Status::unknown);
        std::optional<std::optional<QString>> got;
        QSignalSpy inFlight(&keychain, &Keychain::requestsInFlightChanged);
        keychain.readKey(account, this, [&](std::optional<QString> key) { got = key; });
        QCOMPARE(keychain.status(account), Keychain::Status::loading);
        QCOMPARE(keychain.requestsInFlight(), 1);
        QTRY_VERIFY_WITH_TIMEOUT(got.has_value(), 20000);
        QCOMPARE(*got, std::nullopt);
        QCOMPARE(keychain.status(account), Keychain::Status::loaded);
        QCOMPARE(keychain.requestsInFlight(), 0);
        QCOMPARE(inFlight.size(), 2);

        // Once known, a read answers at once without another round trip.
        bool immediate = false;
        keychain.readKey(account, this, [&](std::optional<QString>) { immediate = true; });
        QVERIFY(immediate);
    }

    void aKeychainGoneBeforeItsReadsFinishIsNotCalledBack()
    {
        bool called = false;
        {
            Keychain keychain(Keychain::applicationServiceName());
            keychain.readKey(freshAccount(), this, [&](std::optional<QString>) { called = true; });
            keychain.setKey(freshAccount(), std::nullopt);
        }
        QTest::qWait(500);
        QVERIFY(!called);
    }

    void aWriteDuringAReadWins()
    {
        Keychain keychain(Keychain::applicationServiceName());
        const QString account = freshAccount();
        std::optional<std::optional<QString>> got;
        keychain.readKey(account, this, [&](std::optional<QString> key) { got = key; });
        keychain.setKey(account, QStringLiteral("written-meanwhile"));
        QTRY_VERIFY_WITH_TIMEOUT(got.has_value(), 20000);
        QCOMPARE(*got, std::optional(QStringLiteral("written-meanwhile")));
        QVERIFY(waitForWrites(keychain));
        QTest::qWait(200); // let the earlier read finish: it must not undo the write
        QCOMPARE(keychain.key(account), std::optional(QStringLiteral("written-meanwhile")));
        keychain.setKey(account, std::nullopt);
        QVERIFY(waitForWrites(keychain));
    }

    // A write the keyring refuses (locked, no keyring) leaves the memory with what the keyring
    // still holds, so that nothing in use here is lost at the next start.
    void aRefusedWriteLeavesWhatTheKeyringHolds_data()
    {
        QTest::addColumn<std::optional<QString>>("stored");
        QTest::addColumn<bool>("readFirst");
        QTest::addColumn<std::optional<QString>>("written");
        QTest::addColumn<std::optional<QString>>("after");

        const std::optional<QString> none;
        const auto old = std::optional(QStringLiteral("old"));
        const auto typed = std::optional(QStringLiteral("typed"));
        QTest::newRow("replacing a key read before") << old << true << typed << old;
        QTest::newRow("deleting a key read before") << old << true << none << old;
        QTest::newRow("a key never read: read again") << old << false << typed << old;
        QTest::newRow("a first key: none") << none << true << typed << none;
    }

    void aRefusedWriteLeavesWhatTheKeyringHolds()
    {
        QFETCH(std::optional<QString>, stored);
        QFETCH(bool, readFirst);
        QFETCH(std::optional<QString>, written);
        QFETCH(std::optional<QString>, after);

        const auto secrets = InMemorySecrets::make();
        const QString account = QStringLiteral("api_key_refused");
        {
            Keychain before(Keychain::applicationServiceName(), secrets);
            before.setKey(account, stored);
            QVERIFY(waitForWrites(before));
        }
        Keychain keychain(Keychain::applicationServiceName(), secrets);
        if (readFirst) {
            keychain.preload({account});
            QTRY_COMPARE(keychain.status(account), Keychain::Status::loaded);
        }
        secrets->writeRefusal = QStringLiteral("The keyring is locked.");
        QSignalSpy finished(&keychain, &Keychain::writeFinished);
        keychain.setKey(account, written);
        QCOMPARE(keychain.key(account), written); // at once, until the keyring answers
        QTRY_COMPARE(finished.size(), 1);
        QCOMPARE(finished.first().at(1).toBool(), false);
        QCOMPARE(finished.first().at(2).toString(), QStringLiteral("The keyring is locked."));

        QTRY_COMPARE(keychain.status(account), Keychain::Status::loaded);
        QCOMPARE(keychain.key(account), after);
        QCOMPARE(secrets->item(Keychain::applicationServiceName(), account), stored);
    }
};

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    if (argc == 3 && QByteArray(argv[1]) == "--compare-key") {
        // Child process: never print the key itself, only whether it matches.
        const QString expected = QString::fromUtf8(QTextStream(stdin).readAll().toUtf8());
        Keychain keychain(Keychain::applicationServiceName());
        int status = 2;
        keychain.readKey(QString::fromUtf8(argv[2]), &app, [&](std::optional<QString> key) {
            QTextStream(stdout) << (!key ? "none" : (*key == expected ? "same" : "different")) << Qt::endl;
            status = 0;
            app.quit();
        });
        if (status != 0)
            QCoreApplication::exec();
        return status;
    }
    KeychainTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_keychain.moc"
