/*
 * Finds and loads the separate HTTP module on the first Client::make, then hands out clients built
 * by the factory it exports. moduleCandidates lists the paths to try, in order. loadFactory walks
 * them, skips files that do not exist, and returns the first factory that resolves; if none does,
 * it logs every loader error in one warning. make keeps the result in a function-local static, so
 * the search and the warning happen once per process, and later calls reuse the same factory or
 * the same null.
 */
#include "providers/httpclient.h"

#include "providers/providerslog.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibrary>

namespace Http {

namespace {

constexpr const char* moduleName = "quorvelin-http.so";

ClientFactory loadFactory()
{
    // Collects each loader error, so the single warning explains every attempt; it says "not
    // found" when no candidate file existed at all.
    QStringList problems;
    for (const QString& candidate : moduleCandidates(QCoreApplication::applicationDirPath())) {
        if (!QFileInfo::exists(candidate))
            continue;
        // Kept loaded for the life of the process: clients and their replies live in its code.
        QLibrary module(candidate);
        if (!module.load()) {
            problems.append(module.errorString());
            continue;
        }
        // A library that loads but lacks the entry point is recorded, and the next candidate is
        // tried.
        if (auto factory = reinterpret_cast<ClientFactory>(module.resolve(clientFactoryName)))
            return factory;
        problems.append(module.errorString());
    }
    qCWarning(lcProviders).noquote() << QStringLiteral("The HTTP module %1 could not be loaded: %2")
                                            .arg(QLatin1String(moduleName), problems.isEmpty()
                                                                                ? QStringLiteral("not found")
                                                                                : problems.join(QLatin1String("; ")));
    return nullptr;
}

} // namespace

QStringList moduleCandidates(const QString& programFolder)
{
    const QDir folder(programFolder);
    // The folder beside the program always comes first, so a module next to the binary takes
    // precedence over any other location.
    QStringList candidates{folder.filePath(QLatin1String(moduleName))};
#ifdef QUORVELIN_HTTP_FROM_BINARY
    candidates.append(QDir::cleanPath(folder.filePath(QStringLiteral(QUORVELIN_HTTP_FROM_BINARY))));
#endif
#if defined(QUORVELIN_HTTP_BUILD_PATH) && defined(QUORVELIN_BUILD_TREE)
    // Both paths are made canonical, so links or ".." do not decide the prefix test. An empty
    // result means the folder does not exist, and the build path is then left out. Appending "/"
    // to both keeps a sibling such as build2 from matching build.
    const QString buildTree = QDir(QStringLiteral(QUORVELIN_BUILD_TREE)).canonicalPath();
    const QString program = folder.canonicalPath();
    if (!buildTree.isEmpty() && !program.isEmpty() && (program + u'/').startsWith(buildTree + u'/'))
        candidates.append(QStringLiteral(QUORVELIN_HTTP_BUILD_PATH));
#endif
    return candidates;
}

std::unique_ptr<Client> Client::make()
{
    // A static initialised on the first call only, so a failed load is never retried and is logged
    // once. Each call still gets a new client, which the caller owns.
    static const ClientFactory factory = loadFactory();
    return std::unique_ptr<Client>(factory ? factory() : nullptr);
}

QString Client::unavailableText()
{
    return QStringLiteral("The network module of Quorvelin (%1) is missing or damaged; reinstall the program.")
        .arg(QLatin1String(moduleName));
}

} // namespace Http
