/*
 * Orders version texts and runs the data migrations owed by earlier launches. runMigrations
 * collects each strategy whose version is newer than the recorded last version. It runs them on a
 * later main-loop turn and records the running version only when all of them succeed.
 */
#include "app/migration.h"

#include "app/rootviewmodel.h"
#include "store/userdefaultsstore.h"

#include <QTimer>

namespace {

bool isDigit(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

// Numeric string comparison: runs of digits by value, everything else by character value.
std::strong_ordering numericCompare(const QString& a, const QString& b)
{
    qsizetype i = 0;
    qsizetype j = 0;
    while (i < a.size() && j < b.size()) {
        if (isDigit(a[i]) && isDigit(b[j])) {
            qsizetype endA = i;
            qsizetype endB = j;
            while (endA < a.size() && isDigit(a[endA]))
                ++endA;
            while (endB < b.size() && isDigit(b[endB]))
                ++endB;
            // Leading zeros carry no value.
            while (i < endA - 1 && a[i] == QLatin1Char('0'))
                ++i;
            // As for a, the bound endB - 1 keeps one digit, so a run such as "000" compares as
            // "0".
            while (j < endB - 1 && b[j] == QLatin1Char('0'))
                ++j;
            // Without leading zeros the longer run is the larger number: "10" against "9" has
            // length 2 against 1, so it is greater.
            if (const auto byLength = (endA - i) <=> (endB - j); byLength != 0)
                return byLength;
            // Runs of equal length are compared digit by digit; i and j move together because both
            // runs have the same remaining length.
            for (; i < endA; ++i, ++j) {
                if (const auto byDigit = a[i].unicode() <=> b[j].unicode(); byDigit != 0)
                    return byDigit;
            }
            continue;
        }
        if (const auto byChar = a[i].unicode() <=> b[j].unicode(); byChar != 0)
            return byChar;
        ++i;
        ++j;
    }
    // When one side runs out, the side with text left is greater: "2.0" against "2.0a" gives less.
    return (a.size() - i) <=> (b.size() - j);
}

} // namespace

std::strong_ordering compareVersions(const QString& version, const QString& other)
{
    QStringList left = version.split(QLatin1Char('.'));
    QStringList right = other.split(QLatin1Char('.'));
    // Equal component counts compare the texts as given. Otherwise the shorter side is padded, so
    // "2" against "2.0" compares "2.0" with "2.0" and is equal.
    if (left.size() == right.size())
        return numericCompare(version, other);
    while (left.size() < right.size())
        left.append(QStringLiteral("0"));
    while (right.size() < left.size())
        right.append(QStringLiteral("0"));
    return numericCompare(left.join(QLatin1Char('.')), right.join(QLatin1Char('.')));
}

std::optional<QString> currentAppVersion()
{
    const QString version = QStringLiteral(QUORVELIN_VERSION);
    return version.isEmpty() ? std::nullopt : std::optional(version);
}

QList<MigrationStrategy> MigrationStrategy::strategies(RootViewModel& root)
{
    return {{Kind::migrateProviderEncodingForOpenAICommands, QStringLiteral("2.0"),
             [&root] { return !root.migrateProviderEncoding().has_value(); }}};
}

void MigrationStrategy::runMigrations(RootViewModel& root, const std::optional<QString>& runningVersion,
                                      const std::function<void(bool)>& done)
{
    UserDefaultsStore& defaults = root.defaultsStore();
    const std::optional<QString> lastVersion = defaults.read(DefaultsKeys::lastAppVersion);

    QList<MigrationStrategy> due;
    for (const MigrationStrategy& strategy : strategies(root)) {
        // With no recorded last version every strategy is due. With "1.9" the "2.0" strategy is
        // due; with "2.0" it is not.
        if (!lastVersion || compareVersions(*lastVersion, strategy.version) < 0)
            due.append(strategy);
    }

    // The actions run after the launch handler has returned, on the main loop.
    QTimer::singleShot(0, &root, [&defaults, due, runningVersion, done] {
        bool succeeded = true;
        for (const MigrationStrategy& strategy : due)
            succeeded = strategy.action() && succeeded;
        if (succeeded)
            defaults.write(runningVersion, DefaultsKeys::lastAppVersion);
        if (done)
            done(succeeded);
    });
}
