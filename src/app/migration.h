#pragma once

#include <QList>
#include <QString>

#include <compare>
#include <functional>
#include <optional>

class RootViewModel;

// Orders two version texts: components split at ".", the shorter padded with "0" components,
// then compared with runs of digits by their numeric value ("10" after "9") and every other
// character by its value.
[[nodiscard]] std::strong_ordering compareVersions(const QString& version, const QString& other);

// The version of the running program.
[[nodiscard]] std::optional<QString> currentAppVersion();

// A data migration, owed by every earlier version than the one that introduced it.
struct MigrationStrategy
{
    enum class Kind { migrateProviderEncodingForOpenAICommands };

    Kind kind;
    QString version;
    // Performs the migration; false when it could not be completed (it is tried again at the
    // next launch).
    std::function<bool()> action;

    [[nodiscard]] static QList<MigrationStrategy> strategies(RootViewModel& root);

    // Runs what the last launched version still owed, on a later turn of the main loop, and
    // only after they all succeeded records `runningVersion` as the last launched version: a
    // launch that dies or fails half way leaves the migrations due. `done` (optional) learns
    // whether everything due succeeded.
    static void runMigrations(RootViewModel& root, const std::optional<QString>& runningVersion = currentAppVersion(),
                              const std::function<void(bool)>& done = {});
};
