#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTest>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// A named pipe through which a test answers a stand-in for a program that waits for the user
// (a screenshot tool, say): the program reads its answer from it.
inline bool makeNamedPipe(const QString& path)
{
    return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0;
}

// Writes `data` into the pipe once its reader has it open, within `timeoutMs`, events going on
// meanwhile. Opened without blocking, the pipe has a reader exactly when the open succeeds.
inline bool answerThroughPipe(const QString& path, const QByteArray& data, int timeoutMs = 10000)
{
    int fd = -1;
    const QByteArray name = QFile::encodeName(path);
    if (!QTest::qWaitFor([&] { return (fd = ::open(name.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC)) >= 0; },
                         timeoutMs))
        return false;
    qsizetype written = 0;
    while (written < data.size()) {
        const ssize_t n = ::write(fd, data.constData() + written, size_t(data.size() - written));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        written += n;
    }
    ::close(fd);
    return written == data.size();
}
