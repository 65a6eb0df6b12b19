/*
 * Each flush uses the platform's own call: _commit on Windows, fsync elsewhere, and for a whole
 * disk syncfs on Linux or a system-wide sync on other systems.
 */
#include "durable.h"

#ifdef Q_OS_WIN
#include <io.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

bool durable_FlushFile(QFileDevice &file) {
#ifdef Q_OS_WIN
    return _commit(file.handle()) == 0;
#else
    return ::fsync(file.handle()) == 0;
#endif
}

bool durable_FlushFolder(const QString &folder) {
#ifdef Q_OS_WIN
    Q_UNUSED(folder);
    return true;
#else
    // The folder's entries are flushed through fsync on a read-only descriptor of the folder
    // itself, which is closed whatever fsync returns.
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY);
    if (fd < 0)
        return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
#endif
}

bool durable_FlushDisk(const QString &root) {
#ifdef Q_OS_WIN
    Q_UNUSED(root);
    return true;
#elif defined(Q_OS_LINUX)
    const int fd = ::open(QFile::encodeName(root).constData(), O_RDONLY | O_DIRECTORY);
    if (fd < 0)
        return false;
    const bool ok = ::syncfs(fd) == 0;
    ::close(fd);
    return ok;
#else
    Q_UNUSED(root);
    ::sync();
    return true;
#endif
}
