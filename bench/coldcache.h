// Cold-cache runs for the benchmarks that read many small files: the page
// cache is dropped before each run (only root may; a container may refuse it
// even to root), and the baseline is eight `cat`s at once over the same
// files, fed by `find` as a shell user would read them.
#pragma once

#include <QDir>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <QElapsedTimer>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/vfs.h>
#include <unistd.h>

namespace coldcache {

// Why no cold figure can be taken for a disk at `root`, or an empty text
// when one can: the benchmark runs as root and the disk is not in memory.
inline QString whyNot(const QString &root) {
    if (::geteuid() != 0)
        return QStringLiteral("not running as root, so the page cache cannot be dropped");
    struct statfs fs;
    constexpr long kTmpfsMagic = 0x01021994;
    if (::statfs(QFile::encodeName(root).constData(), &fs) == 0 && long(fs.f_type) == kTmpfsMagic)
        return QStringLiteral("the disk lies on tmpfs (it never leaves memory); give a folder on a "
                              "disk file system");
    return QString();
}

// Writes what is cached to disk and drops the page cache, dentries and
// inodes, then reads the shell tools of the baseline back in (so that it
// pays for reading the song files only). An empty text, or why it could not.
inline QString drop() {
    ::sync();
    std::FILE *f = std::fopen("/proc/sys/vm/drop_caches", "w");
    if (!f)
        return QStringLiteral("/proc/sys/vm/drop_caches cannot be opened: %1")
            .arg(QString::fromLocal8Bit(std::strerror(errno)));
    const bool written = std::fputs("3\n", f) >= 0;
    const bool closed = std::fclose(f) == 0;
    if (!written || !closed)
        return QStringLiteral("the kernel refused to drop the page cache: %1")
            .arg(QString::fromLocal8Bit(std::strerror(errno)));
    QProcess::execute(QStringLiteral("sh"),
                      {QStringLiteral("-c"),
                       QStringLiteral("find /dev/null >/dev/null; echo /dev/null | xargs cat")});
    return QString();
}

// The folders below root that the song files lie in: SONG and MTV0..MTV9.
inline QStringList songFolders(const QString &root) {
    QStringList folders;
    for (const QString &name : QDir(root).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        if (name == QLatin1String("SONG") || name.startsWith(QLatin1String("MTV")))
            folders << name;
    return folders;
}

// Seconds that `find <folders> -type f | xargs -P8 <reader>` takes in root
// (reader "cat", or "head -q -c 2048" for the first 2048 bytes only), or -1
// when it failed. Each reader gets at most 512 files, so that all eight are
// busy on a disk of a few thousand songs too.
inline double parallelRead(const QString &root, const QString &reader) {
    QProcess shell;
    shell.setWorkingDirectory(root);
    shell.setStandardOutputFile(QProcess::nullDevice());
    QElapsedTimer clock;
    clock.start();
    shell.start(
        QStringLiteral("sh"),
        QStringList{QStringLiteral("-c"),
                    QStringLiteral("find \"$@\" -type f -print0 | xargs -0 -r -P8 -n512 ") + reader,
                    QStringLiteral("sh")} +
            songFolders(root));
    if (!shell.waitForFinished(-1) || shell.exitStatus() != QProcess::NormalExit ||
        shell.exitCode() != 0)
        return -1;
    return clock.nsecsElapsed() / 1e9;
}

// The cold baselines: eight cats, and eight heads reading 2048 bytes of
// each file, the cache dropped before each. An empty text, or why they could
// not be taken.
struct Baselines {
    double cat = -1, head = -1;
};
inline QString baselines(const QString &root, Baselines *out) {
    QString error = whyNot(root);
    if (error.isEmpty())
        error = drop();
    if (error.isEmpty() && (out->cat = parallelRead(root, QStringLiteral("cat"))) < 0)
        error = QStringLiteral("find | xargs cat failed");
    if (error.isEmpty())
        error = drop();
    if (error.isEmpty() && (out->head = parallelRead(root, QStringLiteral("head -q -c 2048"))) < 0)
        error = QStringLiteral("find | xargs head failed");
    return error;
}

} // namespace coldcache
