/*
 * Checks that AppCore owns every long-lived object. While a started core exists, each shared()
 * accessor must return the core's own instance, built from the test Options, and when the core
 * leaves scope each object must be destroyed and unregistered. Probe objects made through
 * core.make log, as they die, whether the central RootViewModel is still registered, which exposes
 * the teardown order. A store file that cannot be opened must make start() return an error before
 * any view model is made. testOptions places the settings and store files under a TemporaryHome
 * and turns captureLayer off.
 */
#include "app/analytics.h"
#include "app/appcore.h"
#include "app/rootviewmodel.h"
#include "app/updatechecker.h"
#include "app/viewmodel.h"
#include "store/datacontroller.h"
#include "store/keychain.h"
#include "store/recordedshortcuts.h"
#include "store/userdefaults.h"
#include "store/userdefaultsstore.h"
#include "support/testsupport.h"

#include <QDir>
#include <QFile>
#include <QPointer>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// Notes, when it goes, which of the core's objects are still there.
struct Probe
{
    Probe(QStringList& log, QString name) : m_log(log), m_name(std::move(name)) {}
    // Runs when the core destroys it. SharedInstance<RootViewModel>::find() is non-null only while
    // the central state is registered, so the suffix records whether this object went before or
    // after it.
    ~Probe()
    {
        m_log.append(m_name + (SharedInstance<RootViewModel>::find() ? u" before the central state"_s
                                                                     : u" after the central state"_s));
    }
    Probe(const Probe&) = delete;
    Probe& operator=(const Probe&) = delete;
    // Held by reference, so the log must outlive every Probe; the tests declare it outside the
    // core's scope.
    QStringList& m_log;
    QString m_name;
};

AppCore::Options testOptions(const TemporaryHome& home)
{
    AppCore::Options options;
    options.settingsFile = home.configHome() + u"/quorvelin/settings.json"_s;
    options.storeFile = home.dataHome() + u"/quorvelin/private.sqlite"_s;
    options.keychainService = u"com.morvendal.quorvelin.test"_s;
    options.captureLayer = false;
    return options;
}

} // namespace

// The one owner of the long-lived objects: what shared() returns and when each object goes.
class TestAppCore : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void sharedReturnsTheOwnersObjectsWhileItLives()
    {
        TemporaryHome home;
        QPointer<RootViewModel> root;
        QPointer<ViewModel> engine;
        {
            AppCore core;
            // start returns an empty optional on success and an error otherwise, hence the
            // negation.
            QVERIFY(!core.start(testOptions(home)));
            QCOMPARE(&UserDefaults::shared(), &core.userDefaults());
            QCOMPARE(UserDefaults::shared().filePath(), home.configHome() + u"/quorvelin/settings.json"_s);
            QCOMPARE(&UserDefaultsStore::shared(), &core.defaultsStore());
            QCOMPARE(&Keychain::shared(), &core.keychain());
            QCOMPARE(Keychain::shared().service(), u"com.morvendal.quorvelin.test"_s);
            QCOMPARE(&DataController::shared(), &core.dataController());
            QVERIFY(DataController::shared().isOpen());
            QCOMPARE(&RootViewModel::shared(), &core.root());
            QCOMPARE(&ViewModel::shared(), &core.viewModel());
            QCOMPARE(core.root().analytics(), &core.analytics()); // the runs are reported to it
            QVERIFY(SharedInstance<RecordedShortcuts>::find());
            QCOMPARE(&UpdateChecker::shared(), &core.updateChecker());
            // The seeded store is what the central state lists.
            QCOMPARE(RootViewModel::shared().commands().size(), 11);
            // QPointer clears itself when its object is deleted, so after the block it shows
            // whether the core destroyed the root and the engine.
            root = &core.root();
            engine = &core.viewModel();
        }
        // Gone with their owner, with the application object still there; nothing is left registered.
        QVERIFY(!root);
        QVERIFY(!engine);
        QVERIFY(!SharedInstance<UserDefaults>::find());
        QVERIFY(!SharedInstance<DataController>::find());
        QVERIFY(!SharedInstance<RootViewModel>::find());
        QVERIFY(!SharedInstance<ViewModel>::find());
    }

    void objectsOfLaterLayersGoFirst()
    {
        TemporaryHome home;
        QStringList log;
        {
            AppCore core;
            // Made before start, this Probe belongs to the earliest layer and is expected to go
            // last, after the central state; the two made after start go in reverse order of
            // creation, before it.
            core.make<Probe>(log, u"made before the start"_s);
            QVERIFY(!core.start(testOptions(home)));
            core.make<Probe>(log, u"first of the shell"_s);
            core.make<Probe>(log, u"second of the shell"_s);
        }
        QCOMPARE(log, QStringList({u"second of the shell before the central state"_s,
                                   u"first of the shell before the central state"_s,
                                   u"made before the start after the central state"_s}));
    }

    void anUnreadableStoreStopsTheStartBeforeTheCentralState()
    {
        TemporaryHome home;
        const AppCore::Options options = testOptions(home);
        QVERIFY(QDir().mkpath(QFileInfo(options.storeFile).absolutePath()));
        QFile file(options.storeFile);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Repeated junk text gives a file at the store path that cannot be opened as the store.
        file.write(QByteArray("not a store ").repeated(100));
        file.close();

        AppCore core;
        const auto error = core.start(options);
        QVERIFY(error);
        QVERIFY(!error->text.isEmpty());
        // Settings load before the store, so UserDefaults is already registered when the failure
        // stops the start, while the view models that need the store never are.
        QVERIFY(SharedInstance<UserDefaults>::find());
        QVERIFY(!SharedInstance<RootViewModel>::find());
        QVERIFY(!SharedInstance<ViewModel>::find());
    }
};

QTEST_GUILESS_MAIN(TestAppCore)
#include "tst_appcore.moc"
