/*
 * Tests UserDefaults, the key/value settings file, and UserDefaultsStore, which reads and writes
 * typed values through DefaultsKey declarations. Each test gets a new temporary home, and
 * restart() builds a fresh pair over the same file, so a value checked in a later restart must
 * have made it through the file. The tests cover defaults on a fresh system, the kinds and JSON
 * forms values keep across restarts, and the fallback to defaults for unusable values. They also
 * cover writes that fail because the folder is blocked, the file system is full or a file-size
 * limit applies, and damaged or unusable files being moved aside. The helpers in the anonymous
 * namespace make writes fail by mounting a tiny tmpfs, lowering RLIMIT_FSIZE or filling a file
 * system.
 */
#include "store/platformsettings.h"
#include "store/userdefaults.h"
#include "store/userdefaultsstore.h"
#include "support/testsupport.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

#include <cerrno>
#include <csignal>
#include <functional>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>

namespace {

// A provider's settings entry, off by default (the providers' table declares the real ones).
DefaultsKey<AIProviderConfiguration> providerKey(const QString& key)
{
    // The default this key falls back to: disabled, no host, no models.
    return {key, AIProviderConfiguration{false, std::nullopt, {}}};
}

// Gives an empty array when the file cannot be opened, so a comparison against real content fails
// instead of aborting.
QByteArray contentOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A file system of a few pages over a folder, mounted in a namespace of this thread's own so that
// it goes with the test even when the test crashes. Not mounted where the test may not mount.
class SmallFileSystem
{
public:
    // Held as local 8-bit bytes because both mount and umount2 need the path in that form.
    explicit SmallFileSystem(const QString& folder) : m_folder(QFile::encodeName(folder))
    {
        // The order matters. unshare gives this thread a mount namespace of its own. Remounting /
        // recursively private keeps the next mount from spreading back to the parent namespace.
        // Only then does a 64 KiB tmpfs cover the folder. The && chain stops at the first failure,
        // such as unshare being refused without the privilege, and leaves m_mounted false.
        m_mounted = ::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
                    ::mount("tmpfs", m_folder.constData(), "tmpfs", 0, "size=64k") == 0;
    }
    ~SmallFileSystem()
    {
        // MNT_DETACH detaches the mount even while files on it are still open.
        if (m_mounted)
            ::umount2(m_folder.constData(), MNT_DETACH);
    }
    // Not copyable, so each mount is undone exactly once.
    SmallFileSystem(const SmallFileSystem&) = delete;
    SmallFileSystem& operator=(const SmallFileSystem&) = delete;

    [[nodiscard]] bool mounted() const { return m_mounted; }

private:
    QByteArray m_folder;
    bool m_mounted = false;
};

// Files of this process may not grow past `bytes`: a write beyond fails (EFBIG) instead of ending
// the process with SIGXFSZ. Lifted again when the object goes.
class FileSizeLimit
{
public:
    // std::signal returns the previous handler, which the destructor restores. With SIGXFSZ
    // ignored, a write past the limit fails with EFBIG.
    explicit FileSizeLimit(rlim_t bytes) : m_handler(std::signal(SIGXFSZ, SIG_IGN))
    {
        // The soft limit may not exceed the hard one, so the limit is only set when rlim_max
        // already allows `bytes`.
        m_set = ::getrlimit(RLIMIT_FSIZE, &m_saved) == 0 && m_saved.rlim_max >= bytes;
        // A copy of the saved limits, so only rlim_cur changes and rlim_max stays as it was.
        rlimit limit = m_saved;
        limit.rlim_cur = bytes;
        m_set = m_set && ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
    }
    ~FileSizeLimit()
    {
        if (m_set)
            ::setrlimit(RLIMIT_FSIZE, &m_saved);
        // Restored even when the limit was never set, because the constructor always replaced the
        // handler.
        std::signal(SIGXFSZ, m_handler);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

    [[nodiscard]] bool set() const { return m_set; }

private:
    rlimit m_saved{};
    void (*m_handler)(int);
    bool m_set = false;
};

// Writes to a file until the file system that holds it has not one byte left.
bool fillUp(const QString& path)
{
    // Unbuffered, so each write goes straight to the file system and its return value shows at
    // once whether the data fit.
    QFile filler(path);
    if (!filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return false;
    const QByteArray chunk(4096, 'x');
    // Sizes run 4096, 2048, … 1. At each size the loop writes until a write comes up short, so the
    // small remainder left after full chunks is filled too. The loop ends when 1/2 gives 0.
    for (qint64 size = chunk.size(); size > 0; size /= 2) {
        while (filler.write(chunk.constData(), size) == size) {
        }
    }
    struct statvfs room = {};
    // True only if statvfs shows no block left for unprivileged use, which is what a later write
    // will meet.
    return ::statvfs(QFile::encodeName(path).constData(), &room) == 0 && room.f_bavail == 0;
}

} // namespace

// Settings keep their values and their kinds across restarts; anything unusable reads as the default.
class UserDefaultsTest : public QObject
{
    Q_OBJECT

private:
    QString settingsPath() const { return m_home->configHome() + QStringLiteral("/quorvelin/settings.json"); }
    std::unique_ptr<TemporaryHome> m_home;

    // A fresh "process": a new file object over the same file.
    void restart(const std::function<void(UserDefaults&, UserDefaultsStore&)>& body) const
    {
        // Both objects are destroyed when restart returns, so the next restart sees only what
        // reached the file.
        UserDefaults defaults(settingsPath());
        UserDefaultsStore store(defaults);
        body(defaults, store);
    }

private Q_SLOTS:
    void init() { m_home = std::make_unique<TemporaryHome>(); }
    void cleanup() { m_home.reset(); }

    void aFreshSystemReadsEveryDefault()
    {
        // Nothing is on disk yet, so every read must give the default its key declares.
        restart([](UserDefaults&, UserDefaultsStore& s) {
            using K = DefaultsKeys;
            QCOMPARE(s.read(K::lastUsedCommandID), std::nullopt);
            QCOMPARE(s.read(K::lastUsedVisionModel), std::nullopt);
            QCOMPARE(s.read(K::shouldHideDockIcon), false);
            QCOMPARE(s.read(K::autoSaveQuickCommand), false);
            QCOMPARE(s.read(K::cmdShiftClickToShowContextMenu), true);
            QCOMPARE(s.read(K::repeatingQuickCommandShortcutToOpenWebMode), true);
            // Each one-key trigger defaults to an empty optional, which converts to false.
            for (const auto* key :
                 {&K::contextMenuOneKeyTrigger, &K::quickCommandOneKeyTrigger, &K::takeScreenshotOneKeyTrigger,
                  &K::copyTextOneKeyTrigger, &K::openWebModeOneKeyTrigger})
                QVERIFY(!s.read(*key));
            QCOMPARE(s.read(K::selectedModel), std::nullopt);
            QCOMPARE(s.read(K::appearance), Appearance::dark);
            QCOMPARE(s.read(K::mouseOnLeftScreenEdgeToShowQuickCommand), false);
            QCOMPARE(s.read(K::mouseOnRightScreenEdgeToShowQuickCommand), false);
            QCOMPARE(s.read(K::defaultVisionScale), 1.0F);
            QCOMPARE(s.read(K::hiddenModels), QStringList());
            QCOMPARE(s.read(K::lastAppVersion), std::nullopt);
        });
    }

    void valuesKeepTheirKindAcrossARestart()
    {
        // Carries milliseconds and a UTC zone, so the round trip also checks sub-second precision
        // and the time spec.
        const QDateTime when = QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7, 89), Qt::UTC);
        restart([&](UserDefaults& d, UserDefaultsStore& s) {
            s.write(true, DefaultsKeys::shouldHideDockIcon);
            s.write(0.25F, DefaultsKeys::defaultVisionScale);
            s.write(std::optional<QString>(QStringLiteral("abc")), DefaultsKeys::selectedModel);
            s.write(std::optional<QString>(), DefaultsKeys::lastAppVersion);
            s.write(std::optional<OneKeyTrigger>(OneKeyTrigger::rightOption), DefaultsKeys::quickCommandOneKeyTrigger);
            s.write(Appearance::automatic, DefaultsKeys::appearance);
            s.write(AIProviderConfiguration{true,
                                            QUrl(QStringLiteral("http://127.0.0.1:11434")),
                                            {QStringLiteral("ollama::llava")}},
                    providerKey(QStringLiteral("ollamaConfiguration")));
            // Written through UserDefaults directly, with no DefaultsKey: a string, a 64-bit
            // integer past the 32-bit range, a date-time, and bytes holding a zero and 0xff.
            d.setObject(QStringLiteral("theme"), QStringLiteral("signal"));
            d.setObject(QStringLiteral("count"), qint64(1) << 60);
            d.setObject(QStringLiteral("when"), when);
            // The explicit length 3 keeps the leading zero byte from ending the array.
            d.setObject(QStringLiteral("blob"), QByteArray("\x00\xff\x01", 3));
        });
        restart([&](UserDefaults& d, UserDefaultsStore& s) {
            // Checks the stored kind itself, so a bool or float that came back as text or as
            // another number type fails here.
            QCOMPARE(d.object(QStringLiteral("shouldHideDockIcon")).metaType().id(), QMetaType::Bool);
            QCOMPARE(d.object(QStringLiteral("defaultVisionScale")).metaType().id(), QMetaType::Float);
            QCOMPARE(d.object(QStringLiteral("theme")).metaType().id(), QMetaType::QString);
            // Optional text is stored as JSON data: the three letters between two double quotes.
            QCOMPARE(d.object(QStringLiteral("selectedModel")), QVariant(QByteArray("\"abc\"")));
            // An empty optional is stored as JSON null; the key is not removed.
            QCOMPARE(d.object(QStringLiteral("lastAppVersion")), QVariant(QByteArray("null")));
            // An enumeration case is stored as a JSON object with one key naming the case and an
            // empty object as its value. Appearance::automatic is stored under "auto".
            QCOMPARE(d.object(QStringLiteral("quickCommandOneKeyTrigger")),
                     QVariant(QByteArray("{\"rightOption\":{}}")));
            QCOMPARE(d.object(QStringLiteral("appearance")), QVariant(QByteArray("{\"auto\":{}}")));
            QCOMPARE(d.object(QStringLiteral("count")), QVariant(qint64(1) << 60));
            QCOMPARE(d.object(QStringLiteral("when")).toDateTime(), when);
            QCOMPARE(d.object(QStringLiteral("blob")), QVariant(QByteArray("\x00\xff\x01", 3)));

            QCOMPARE(s.read(DefaultsKeys::shouldHideDockIcon), true);
            QCOMPARE(s.read(DefaultsKeys::defaultVisionScale), 0.25F);
            QCOMPARE(s.read(DefaultsKeys::selectedModel), std::optional<QString>(QStringLiteral("abc")));
            QCOMPARE(s.read(DefaultsKeys::lastAppVersion), std::nullopt);
            QCOMPARE(s.read(DefaultsKeys::quickCommandOneKeyTrigger), std::optional(OneKeyTrigger::rightOption));
            QCOMPARE(s.read(DefaultsKeys::appearance), Appearance::automatic);
            const AIProviderConfiguration ollama = s.read(providerKey(QStringLiteral("ollamaConfiguration")));
            QVERIFY(ollama.isEnabled);
            QCOMPARE(ollama.host, std::optional(QUrl(QStringLiteral("http://127.0.0.1:11434"))));
            QCOMPARE(ollama.models, QStringList{QStringLiteral("ollama::llava")});
        });
    }

    void unusableStoredValuesReadAsTheDefault_data()
    {
        // Each row stores `stored` under `key` in one restart and reads the matching typed key in
        // the next; `expected` is that read rendered as text.
        QTest::addColumn<QString>("key");
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<QString>("expected"); // the value read, as text

        auto data = [](const char* json) { return QVariant(QByteArray(json)); };
        QTest::newRow("appearance: not a case") << "appearance" << data("{\"sepia\":{}}") << "dark";
        // Per these rows, an appearance reads as its case only when exactly one case key is
        // present and its value is an object. Content inside that object and extra keys that are
        // not cases are ignored. Anything else gives the default, dark.
        QTest::newRow("appearance: empty object") << "appearance" << data("{}") << "dark";
        QTest::newRow("appearance: two cases") << "appearance" << data("{\"dark\":{},\"light\":{}}") << "dark";
        QTest::newRow("appearance: case with content") << "appearance" << data("{\"light\":{\"x\":1}}") << "light";
        QTest::newRow("appearance: extra non-case key")
            << "appearance" << data("{\"light\":{},\"other\":1}") << "light";
        QTest::newRow("appearance: case holding a number") << "appearance" << data("{\"light\":1}") << "dark";
        QTest::newRow("appearance: not JSON") << "appearance" << data("{light") << "dark";
        QTest::newRow("appearance: plain text") << "appearance" << QVariant(QStringLiteral("light")) << "dark";
        // Optional text must be JSON data; a plain QString, a number or two comma-separated values
        // read as none.
        QTest::newRow("selected model: plain text") << "selectedModel" << QVariant(QStringLiteral("abc")) << "none";
        QTest::newRow("selected model: number") << "selectedModel" << data("42") << "none";
        QTest::newRow("selected model: JSON text") << "selectedModel" << data("\"gpt-4\"") << "gpt-4";
        QTest::newRow("selected model: two values") << "selectedModel" << data("\"a\",\"b\"") << "none";
        // A bool stored as text or as JSON data is not accepted, so each row gets its key's
        // default: false for one key, true for the other.
        QTest::newRow("bool: text") << "autoSaveQuickCommand" << QVariant(QStringLiteral("true")) << "false";
        QTest::newRow("bool: data") << "cmdShiftClickToShowContextMenu" << data("false") << "true";
        // Per these rows, isEnabled and models must both be present or the whole default comes
        // back. A host that is missing or null means none, an empty host makes the whole read
        // default, and unknown keys are ignored.
        QTest::newRow("configuration: no host")
            << "groqConfiguration" << data("{\"isEnabled\":true,\"models\":[]}") << "enabled host=none models=";
        QTest::newRow("configuration: null host")
            << "groqConfiguration" << data("{\"isEnabled\":true,\"host\":null,\"models\":[\"groq::a\"]}")
            << "enabled host=none models=groq::a";
        QTest::newRow("configuration: no models")
            << "groqConfiguration" << data("{\"isEnabled\":true}") << "disabled host=none models=";
        QTest::newRow("configuration: no isEnabled")
            << "groqConfiguration" << data("{\"models\":[]}") << "disabled host=none models=";
        QTest::newRow("configuration: empty host")
            << "groqConfiguration" << data("{\"isEnabled\":true,\"host\":\"\",\"models\":[]}")
            << "disabled host=none models=";
        QTest::newRow("configuration: unknown key ignored")
            << "groqConfiguration"
            << data("{\"isEnabled\":true,\"models\":[],\"colour\":\"red\",\"host\":\"https://x.test/v\"}")
            << "enabled host=https://x.test/v models=";
        // A single non-string element makes the whole list fall back to the empty default.
        QTest::newRow("hidden models: mixed array") << "hiddenModels" << data("[\"a\",1]") << "";
    }

    void unusableStoredValuesReadAsTheDefault()
    {
        QFETCH(QString, key);
        QFETCH(QVariant, stored);
        QFETCH(QString, expected);
        // Written in one restart and read in the next, so each value passes through the file.
        restart([&](UserDefaults& d, UserDefaultsStore&) { d.setObject(key, stored); });
        restart([&](UserDefaults&, UserDefaultsStore& s) {
            QString read;
            if (key == QLatin1String("appearance"))
                read = caseName(s.read(DefaultsKeys::appearance));
            else if (key == QLatin1String("selectedModel"))
                read = s.read(DefaultsKeys::selectedModel).value_or(QStringLiteral("none"));
            else if (key == QLatin1String("autoSaveQuickCommand"))
                read = s.read(DefaultsKeys::autoSaveQuickCommand) ? QStringLiteral("true") : QStringLiteral("false");
            else if (key == QLatin1String("cmdShiftClickToShowContextMenu"))
                read = s.read(DefaultsKeys::cmdShiftClickToShowContextMenu) ? QStringLiteral("true")
                                                                            : QStringLiteral("false");
            else if (key == QLatin1String("hiddenModels"))
                read = s.read(DefaultsKeys::hiddenModels).join(QLatin1Char(','));
            else {
                // Every row not matched above is a configuration row, read through the same
                // provider key it was stored under.
                const AIProviderConfiguration c = s.read(providerKey(QStringLiteral("groqConfiguration")));
                read = QStringLiteral("%1 host=%2 models=%3")
                           .arg(c.isEnabled ? QStringLiteral("enabled") : QStringLiteral("disabled"),
                                c.host ? c.host->toString() : QStringLiteral("none"), c.models.join(QLatin1Char(',')));
            }
            QCOMPARE(read, expected);
        });
    }

    void aConfigurationWithoutHostIsWrittenWithoutTheKey()
    {
        const AIProviderConfiguration a{true, std::nullopt, {QStringLiteral("openai::x")}};
        const AIProviderConfiguration b{true, std::nullopt, {QStringLiteral("openai::y")}};
        // A configuration without a host leaves the key out entirely rather than writing null.
        QVERIFY(!a.toJson().contains(QStringLiteral("host")));
        QJsonObject ja = a.toJson();
        QJsonObject jb = b.toJson();
        // models is the only field in which a and b differ, so once it is removed the two JSON
        // objects must be equal.
        ja.remove(QStringLiteral("models"));
        jb.remove(QStringLiteral("models"));
        QCOMPARE(ja, jb);
    }

    // A setting that cannot reach the file tells its writer so; it still holds in memory, and the
    // next write that succeeds stores it.
    void aWriteThatCannotReachTheFileIsReported()
    {
        const QString blocker = m_home->configHome() + QStringLiteral("/blocked");
        // A regular file stands where the settings folder would be created, so the file cannot be
        // written.
        QFile file(blocker); // a file where the settings folder should be
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        UserDefaults defaults(blocker + QStringLiteral("/settings.json"));
        UserDefaultsStore store(defaults);
        // The write reports failure, but the next read still gives the new value because it is
        // held in memory.
        QVERIFY(!store.write(true, DefaultsKeys::autoSaveQuickCommand));
        QVERIFY(store.read(DefaultsKeys::autoSaveQuickCommand));

        // With the blocker gone, writing a different key stores the earlier refused value too, as
        // the reopened reads below show.
        QVERIFY(QFile::remove(blocker));
        QVERIFY(store.write(Appearance::light, DefaultsKeys::appearance));
        UserDefaults reopened(blocker + QStringLiteral("/settings.json"));
        QCOMPARE(UserDefaultsStore(reopened).read(DefaultsKeys::autoSaveQuickCommand), true);
        QCOMPARE(UserDefaultsStore(reopened).read(DefaultsKeys::appearance), Appearance::light);
    }

    // A change that does not fit on the disk is refused and said so; the file keeps what it held, and
    // no half-written file is left behind to take the last of the room.
    void aWriteThatDoesNotFitLeavesTheOldFile_data()
    {
        QTest::addColumn<bool>("fullDisk");  // else a file-size limit
        QTest::addColumn<QString>("reason"); // what the user is told
        // qt_error_string gives the system's text for the errno, which lastWriteError is expected
        // to equal.
        QTest::newRow("a full file system") << true << qt_error_string(ENOSPC);
        QTest::newRow("a file-size limit") << false << qt_error_string(EFBIG);
    }

    void aWriteThatDoesNotFitLeavesTheOldFile()
    {
        QFETCH(bool, fullDisk);
        QFETCH(QString, reason);
        const QString folder = m_home->configHome() + QStringLiteral("/small");
        QVERIFY(QDir().mkpath(folder));
        // Only the full-disk row mounts. The optional keeps the mount alive to the end of the
        // function, past the reopen checks.
        std::optional<SmallFileSystem> disk;
        if (fullDisk) {
            disk.emplace(folder);
            // Where mounting is refused this row is skipped; the size-limit row still exercises a
            // refused write.
            if (!disk->mounted())
                QSKIP("This test may not mount a file system; the file-size limit stands in for a full disk.");
        }
        const QString path = folder + QStringLiteral("/settings.json");
        {
            UserDefaults defaults(path);
            UserDefaultsStore store(defaults);
            // Seven values make the file large enough that half of its size is a limit no complete
            // rewrite can fit under.
            QVERIFY(store.write(true, DefaultsKeys::shouldHideDockIcon));
            QVERIFY(store.write(true, DefaultsKeys::autoSaveQuickCommand));
            QVERIFY(store.write(0.5F, DefaultsKeys::defaultVisionScale));
            QVERIFY(store.write(std::optional<QString>(QStringLiteral("openai::gpt-4o")), DefaultsKeys::selectedModel));
            QVERIFY(store.write(Appearance::light, DefaultsKeys::appearance));
            QVERIFY(store.write(QStringList{QStringLiteral("openai::a")}, DefaultsKeys::hiddenModels));
            QVERIFY(store.write(AIProviderConfiguration{true,
                                                        QUrl(QStringLiteral("http://127.0.0.1:11434")),
                                                        {QStringLiteral("ollama::llava")}},
                                providerKey(QStringLiteral("ollamaConfiguration"))));
        }
        const QByteArray before = contentOf(path);
        QVERIFY(before.size() > 100);

        UserDefaults defaults(path);
        UserDefaultsStore store(defaults);
        // Expected to fire once when the first failure sets the error, not for the second
        // identical failure, and again when a later write clears it.
        QSignalSpy told(&defaults, &UserDefaults::lastWriteErrorChanged);
        const QString filler = folder + QStringLiteral("/filler");
        // Two changes that do not fit: each is refused, the user is told once.
        const QRegularExpression warning(QStringLiteral("^Settings could not be written to .*settings\\.json: .+"));
        // Registered twice because each refused write logs one warning that matches this pattern.
        QTest::ignoreMessage(QtWarningMsg, warning);
        QTest::ignoreMessage(QtWarningMsg, warning);
        // || only reaches the second write when the first failed, so `written` is false only if
        // both were refused.
        const auto changeTwice = [&store] {
            return store.write(Appearance::automatic, DefaultsKeys::appearance) ||
                   store.write(true, DefaultsKeys::mouseOnLeftScreenEdgeToShowQuickCommand);
        };
        bool written = true;
        if (fullDisk) {
            QVERIFY(fillUp(filler));
            written = changeTwice();
        } else {
            // Scoped to this branch, so the limit is lifted before the later checks and the final
            // write.
            const FileSizeLimit limit(before.size() / 2);
            QVERIFY(limit.set());
            written = changeTwice();
        }
        QVERIFY(!written);
        QCOMPARE(defaults.lastWriteError(), std::optional<QString>(reason));
        QCOMPARE(told.count(), 1);
        // The old file must be unchanged byte for byte, so a failed write may not truncate or
        // replace it.
        QCOMPARE(contentOf(path), before);
        QStringList expected{QStringLiteral("settings.json")};
        if (fullDisk)
            expected.prepend(QStringLiteral("filler"));
        // Hidden entries are listed too, so a leftover temporary file would show up here; sorted
        // by name, filler comes before settings.json.
        QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name), expected);

        // With room again, the next change stores the refused one too.
        QFile::remove(filler);
        // A write of another key now stores all pending changes together, as the reopened reads
        // below confirm.
        QVERIFY(store.write(false, DefaultsKeys::shouldHideDockIcon));
        QVERIFY(!defaults.lastWriteError());
        QCOMPARE(told.count(), 2);
        UserDefaults reopened(path);
        QCOMPARE(UserDefaultsStore(reopened).read(DefaultsKeys::appearance), Appearance::automatic);
        QCOMPARE(UserDefaultsStore(reopened).read(DefaultsKeys::shouldHideDockIcon), false);
        QCOMPARE(UserDefaultsStore(reopened).read(DefaultsKeys::mouseOnLeftScreenEdgeToShowQuickCommand), true);
        QCOMPARE(UserDefaultsStore(reopened).read(DefaultsKeys::defaultVisionScale), 0.5F);
    }

    // A second damaged file never takes the place of the first: each is kept under a name of its own.
    void everyDamagedFileIsKeptAside()
    {
        // The folder is created here because this test writes the settings file itself rather than
        // through UserDefaults.
        QDir().mkpath(QFileInfo(settingsPath()).absolutePath());
        const QList<QByteArray> damaged{"{ the first damaged file", "{ the second", "[ and a third"};
        // The first aside takes the plain suffix and later ones a numbered suffix, so no damaged
        // file overwrites an earlier one.
        const QStringList asides{settingsPath() + QStringLiteral(".damaged"),
                                 settingsPath() + QStringLiteral(".damaged-2"),
                                 settingsPath() + QStringLiteral(".damaged-3")};
        for (qsizetype i = 0; i < damaged.size(); ++i) {
            QFile file(settingsPath());
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(damaged[i]);
            file.close();
            // Must be registered before restart, which is where the load logs it. The path is
            // escaped because it may contain regex metacharacters.
            QTest::ignoreMessage(QtWarningMsg,
                                 QRegularExpression(QStringLiteral("; it was moved to %1 and defaults are used\\.$")
                                                        .arg(QRegularExpression::escape(asides[i]))));
            restart([&](UserDefaults&, UserDefaultsStore& s) {
                QCOMPARE(s.read(DefaultsKeys::appearance), Appearance::dark);
                // This write leaves a valid file behind, which the next iteration then overwrites
                // with damaged content.
                QVERIFY(s.write(Appearance::light, DefaultsKeys::appearance));
            });
        }
        for (qsizetype i = 0; i < damaged.size(); ++i)
            QCOMPARE(contentOf(asides[i]), damaged[i]);
        // After the last iteration the valid file written by that iteration's restart is what
        // loads.
        restart([&](UserDefaults&, UserDefaultsStore& s) {
            QCOMPARE(s.read(DefaultsKeys::appearance), Appearance::light);
        });
    }

    void aDamagedFileIsKeptAsideAndDefaultsApply()
    {
        QDir().mkpath(QFileInfo(settingsPath()).absolutePath());
        QFile file(settingsPath());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("{ this is not json");
        file.close();
        restart([&](UserDefaults&, UserDefaultsStore& s) {
            QCOMPARE(s.read(DefaultsKeys::appearance), Appearance::dark);
            // The write puts a new valid file where the damaged one was.
            s.write(Appearance::light, DefaultsKeys::appearance);
        });
        QVERIFY(QFile::exists(settingsPath() + QStringLiteral(".damaged")));
        restart([&](UserDefaults&, UserDefaultsStore& s) {
            QCOMPARE(s.read(DefaultsKeys::appearance), Appearance::light);
        });
    }

    void terminalListReadsTheOlderFormToo_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<QList<TerminalClass>>("expected");
        const auto data = [](const char* json) { return QVariant(QByteArray(json)); };
        const auto ctrlShiftV = TerminalPasteKey::ctrlShiftV;
        const auto shiftInsert = TerminalPasteKey::shiftInsert;
        // An invalid QVariant means nothing is stored; the test body skips setObject for it.
        QTest::newRow("nothing stored") << QVariant() << defaultTerminalClasses();
        // A list of plain names is accepted. Per this row, XTerm takes shiftInsert, while konsole
        // and an unknown name take ctrlShiftV.
        QTest::newRow("older list of names: known ones keep their paste key")
            << data(R"(["XTerm", "konsole", "my-term"])")
            << QList<TerminalClass>{{QStringLiteral("XTerm"), shiftInsert},
                                    {QStringLiteral("konsole"), ctrlShiftV},
                                    {QStringLiteral("my-term"), ctrlShiftV}};
        // Both forms may be mixed in one list; per this row, urxvt takes shiftInsert.
        QTest::newRow("names with their paste keys")
            << data(R"([{"windowClass": "my-term", "pasteKey": "shiftInsert"}, "urxvt"])")
            << QList<TerminalClass>{{QStringLiteral("my-term"), shiftInsert}, {QStringLiteral("urxvt"), shiftInsert}};
        // An empty list stays empty and is not replaced by the defaults.
        QTest::newRow("an empty list") << data("[]") << QList<TerminalClass>{};
        // One entry with an unknown paste key makes the whole list read as the default.
        QTest::newRow("an unknown paste key")
            << data(R"([{"windowClass": "a", "pasteKey": "ctrlV"}])") << defaultTerminalClasses();
        QTest::newRow("not a list") << data(R"({"windowClass": "a"})") << defaultTerminalClasses();
    }

    void terminalListReadsTheOlderFormToo()
    {
        QFETCH(QVariant, stored);
        QFETCH(QList<TerminalClass>, expected);
        restart([&](UserDefaults& d, UserDefaultsStore& s) {
            if (stored.isValid())
                d.setObject(terminalWindowClassesKey.key, stored);
            QCOMPARE(s.read(terminalWindowClassesKey), expected);
            // Written back, it reads the same.
            s.write(s.read(terminalWindowClassesKey), terminalWindowClassesKey);
        });
        restart([&](UserDefaults&, UserDefaultsStore& s) { QCOMPARE(s.read(terminalWindowClassesKey), expected); });
    }

    void anUnusableFileIsSetAsideUnreadAndDefaultsApply_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("valid JSON whose values are no object") << QStringLiteral("shape");
        QTest::newRow("valid JSON without values") << QStringLiteral("no values");
        QTest::newRow("a FIFO") << QStringLiteral("fifo");
        QTest::newRow("a link to a device") << QStringLiteral("device");
        QTest::newRow("larger than a settings file can be") << QStringLiteral("large");
    }

    void anUnusableFileIsSetAsideUnreadAndDefaultsApply()
    {
        QFETCH(QString, kind);
        QDir().mkpath(QFileInfo(settingsPath()).absolutePath());
        // mkfifo needs the path as local 8-bit bytes.
        const QByteArray path = QFile::encodeName(settingsPath());
        QByteArray content;
        if (kind == QLatin1String("fifo")) {
            // A FIFO with no writer would block a reader that opens it, which the timing check
            // below would catch.
            QCOMPARE(::mkfifo(path.constData(), 0600), 0);
        } else if (kind == QLatin1String("device")) {
            // A link to /dev/zero: reading it would never reach end of file.
            QVERIFY(QFile::link(QStringLiteral("/dev/zero"), settingsPath()));
        } else {
            if (kind == QLatin1String("shape"))
                content = R"({"format": "quorvelin-defaults", "version": 1, "values": ["appearance", "light"]})";
            else if (kind == QLatin1String("no values"))
                content = R"({"format": "quorvelin-defaults", "version": 1})";
            else
                content = "{\"values\": {}}" + QByteArray(5 * 1024 * 1024, ' ');
            QFile file(settingsPath());
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(content);
        }

        const QString aside = settingsPath() + QStringLiteral(".damaged");
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(QStringLiteral("^Settings file .*settings\\.json .*; it "
                                                               "was moved to .*settings\\.json\\.damaged")));
        QElapsedTimer start;
        start.start();
        restart([&](UserDefaults&, UserDefaultsStore& s) {
            QCOMPARE(s.read(DefaultsKeys::appearance), Appearance::dark);
            s.write(Appearance::light, DefaultsKeys::appearance);
        });
        // Loading must finish within two seconds, so the file has to be set aside without being
        // read through or waited on.
        QVERIFY2(start.elapsed() < 2000, qPrintable(QString::number(start.elapsed())));
        // Kept as it was, out of the way; the new settings live in a file of their own.
        QVERIFY(QFileInfo(aside).isSymLink() || QFileInfo::exists(aside));
        // The FIFO and device rows write no content, so there is nothing to compare for them.
        if (!content.isEmpty()) {
            QFile kept(aside);
            QVERIFY(kept.open(QIODevice::ReadOnly));
            QCOMPARE(kept.readAll(), content);
        }
        // New settings go to a regular file, not back into the FIFO or the link.
        QVERIFY(QFileInfo(settingsPath()).isFile());
        restart([&](UserDefaults&, UserDefaultsStore& s) {
            QCOMPARE(s.read(DefaultsKeys::appearance), Appearance::light);
        });
    }

    void aFileThatCannotBeMovedAsideIsNotSaidToBe()
    {
        // A name that still fits, but not with ".damaged" added: no name to move it to.
        const QString path = QFileInfo(settingsPath()).absolutePath() + u'/' + QString(250, u's');
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("{ damaged");
        file.close();
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(QStringLiteral("^Settings file .* is damaged and could not be moved "
                                                               "aside \\(.+\\); defaults are used\\.$")));
        // Loading must report that the move failed, fall back to defaults and leave the file where
        // it is with its content intact.
        UserDefaults defaults(path);
        QCOMPARE(UserDefaultsStore(defaults).read(DefaultsKeys::appearance), Appearance::dark);
        QCOMPARE(contentOf(path), QByteArray("{ damaged"));
    }
};

// Builds a main with QCoreApplication only; the .moc include below is needed because the Q_OBJECT
// class is declared in this .cpp.
QTEST_GUILESS_MAIN(UserDefaultsTest)
#include "tst_userdefaults.moc"
