#include "support/testsupport.h"

#include <QDir>

namespace {
constexpr const char* variables[3] = {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"};
}

TemporaryHome::TemporaryHome()
{
    const QString folders[3] = {dataHome(), configHome(), cacheHome()};
    for (int i = 0; i < 3; ++i) {
        m_saved[i] = qgetenv(variables[i]);
        QDir().mkpath(folders[i]);
        qputenv(variables[i], folders[i].toLocal8Bit());
    }
}

TemporaryHome::~TemporaryHome()
{
    for (int i = 0; i < 3; ++i) {
        if (m_saved[i].isEmpty())
            qunsetenv(variables[i]);
        else
            qputenv(variables[i], m_saved[i]);
    }
}

QString TemporaryHome::dataHome() const
{
    return m_dir.filePath(QStringLiteral("data"));
}

QString TemporaryHome::configHome() const
{
    return m_dir.filePath(QStringLiteral("config"));
}

QString TemporaryHome::cacheHome() const
{
    return m_dir.filePath(QStringLiteral("cache"));
}

QString buildDirectory()
{
    return qEnvironmentVariable("QUORVELIN_BINARY_DIR");
}
