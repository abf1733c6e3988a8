#pragma once

#include <QString>
#include <QTemporaryDir>

#include <memory>

// A throwaway home for one test: the XDG data, config and cache folders point into a fresh
// temporary directory for as long as the object lives, so nothing of another test is seen.
class TemporaryHome
{
public:
    TemporaryHome();
    ~TemporaryHome();
    TemporaryHome(const TemporaryHome&) = delete;
    TemporaryHome& operator=(const TemporaryHome&) = delete;

    [[nodiscard]] QString path() const { return m_dir.path(); }
    [[nodiscard]] QString dataHome() const;
    [[nodiscard]] QString configHome() const;
    [[nodiscard]] QString cacheHome() const;

private:
    QTemporaryDir m_dir;
    QByteArray m_saved[3];
};

// Where the built executables are (the build tree's root).
QString buildDirectory();
