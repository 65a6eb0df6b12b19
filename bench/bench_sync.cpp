// The sync of a master disk of small videos: to one target beside `cp -r` of
// the same song trees on the same file system; to three targets, each on a
// file system of its own, beside one target on such a file system; and a
// second sync of a 100,000-song disk after 10 of its songs were changed
// (plan of all, copy of the 10), warm.
//
//   bench_sync [total_mib] [video_mib] [songs_of_the_big_disk]
//                                      (defaults 1024, 4 and 100000)
//
// Run as root, the three targets are tmpfs mounts made for the run (and the
// one target compared with them is one too); otherwise they are folders of
// one file system, and the line says so.
#include "sync.h"

#include "db_store.h"
#include "songfile_ops.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <unistd.h>

namespace {

bool writeAll(const QString &path, const QByteArray &bytes) {
    QDir().mkpath(path.left(path.lastIndexOf(QLatin1Char('/'))));
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

SyncDisk openDisk(const QString &root) {
    QDir().mkpath(root + QStringLiteral("/KARAOKE"));
    SyncDisk disk;
    disk.root = root;
    db_Open((root + QStringLiteral("/KARAOKE/ZephraDevice.db")).toUtf8().constData(), &disk.db);
    return disk;
}

double seconds(const QElapsedTimer &clock) {
    return double(clock.nsecsElapsed()) / 1e9;
}

QString load() {
    QFile f(QStringLiteral("/proc/loadavg"));
    return f.open(QIODevice::ReadOnly)
               ? QString::fromLatin1(f.readAll()).section(QLatin1Char(' '), 0, 2)
               : QStringLiteral("?");
}

int shell(const QString &command) {
    return std::system(command.toUtf8().constData());
}

// A master disk of `songs` video songs with data files of `dataBytes`.
bool makeMaster(const SyncDisk &master, int songs, int dataBytes) {
    std::mt19937 random(7);
    QByteArray video(dataBytes, '\0');
    SQL_Exec(master.db, "BEGIN", nullptr, nullptr);
    for (int s = 1; s <= songs; ++s) {
        for (int i = 0; i + 4 <= video.size(); i += 4)
            *reinterpret_cast<quint32 *>(video.data() + i) = random();
        QByteArray header(2048, '\0');
        header[3] = char(s);
        header[9] = 2;
        if (!writeAll(sync_DataPath(master.root, s), video) ||
            !writeAll(sync_HeaderPath(master.root, s), header))
            return false;
        const SqlValue row[] = {{SqlValue::Integer, s, nullptr},
                                {SqlValue::Text, 0, "Bench title"},
                                {SqlValue::Text, 0, "Bench singer"}};
        SQL_ExecBound(master.db,
                      "INSERT INTO ORV_SongData (songNo, Index_Title, Index_Singer, SongType) "
                      "VALUES (?, ?, ?, '0002')",
                      row, 3);
        const SqlValue ext[] = {{SqlValue::Integer, s, nullptr}, {SqlValue::Text, 0, "mp4"}};
        SQL_ExecBound(master.db, "INSERT INTO ORV_Extension (songNo, Extension) VALUES (?, ?)", ext,
                      2);
    }
    return SQL_Exec(master.db, "COMMIT", nullptr, nullptr) == 0;
}

double runTo(const SyncDisk &source, const QStringList &roots, QVector<SyncTargetReport> *reports) {
    QVector<SyncDisk> targets;
    for (const QString &root : roots)
        targets << openDisk(root);
    QElapsedTimer c;
    c.start();
    *reports = sync_Run(source, targets, {}, false, {});
    const double t = seconds(c);
    for (const SyncDisk &d : targets)
        db_Close(d.db);
    for (const SyncTargetReport &r : *reports)
        if (r.status != SyncTargetReport::Done)
            std::printf("  a target did not complete: %s\n", qPrintable(r.failure));
    return t;
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    const int totalMib = argc > 1 ? std::atoi(argv[1]) : 1024;
    const int videoMib = argc > 2 ? std::atoi(argv[2]) : 4;
    const int bigSongs = argc > 3 ? std::atoi(argv[3]) : 100000;
    const int songs = qMax(10, totalMib / qMax(1, videoMib));
    QTemporaryDir dir;
    const QString master = dir.path() + QStringLiteral("/master");
    SyncDisk source = openDisk(master);
    if (!source.db || !makeMaster(source, songs, videoMib << 20)) {
        std::fprintf(stderr, "the master cannot be made\n");
        return 1;
    }
    std::printf("master: %d videos of %d MiB (%d MiB)\n", songs, videoMib, songs * videoMib);
    shell(QStringLiteral("sync"));

    // One target beside cp -r, both on the master's file system; each made
    // twice and the second counted (see below), flushed to the disk between.
    const QString cpTarget = dir.path() + QStringLiteral("/cp");
    double cpTime = 0;
    for (int round = 0; round < 2; ++round) {
        QDir().mkpath(cpTarget);
        QElapsedTimer clock;
        clock.start();
        if (shell(QStringLiteral("cp -r '%1/SONG' '%1/MTV0' '%2/'").arg(master, cpTarget)) != 0)
            std::fprintf(stderr, "cp failed\n");
        cpTime = seconds(clock);
        shell(QStringLiteral("rm -rf '%1'; sync").arg(cpTarget));
    }
    QVector<SyncTargetReport> reports;
    const QString oneRoot = dir.path() + QStringLiteral("/one");
    runTo(source, {oneRoot}, &reports);
    shell(QStringLiteral("rm -rf '%1'; sync").arg(oneRoot));
    const QString loadOne = load();
    const double one = runTo(source, {oneRoot}, &reports);
    std::printf("one target:    %.3f s, cp -r %.3f s, ratio %.2f (target <= 1.25); %s "
                "[load %s]\n",
                one, cpTime, one / cpTime, qPrintable(reports[0].plan.line()), qPrintable(loadOne));
    shell(QStringLiteral("rm -rf '%1/one'; sync").arg(dir.path()));

    // Three targets, each on its own file system, beside one such target.
    QStringList mounts;
    const bool root = ::geteuid() == 0;
    for (int i = 1; i <= 3; ++i) {
        const QString m = dir.path() + QStringLiteral("/fs%1").arg(i);
        QDir().mkpath(m);
        if (root && shell(QStringLiteral("mount -t tmpfs -o size=%1m tmpfs '%2'")
                              .arg(songs * videoMib + 256)
                              .arg(m)) == 0)
            mounts << m;
    }
    const QString kind = mounts.size() == 3 ? QStringLiteral("each its own tmpfs")
                                            : QStringLiteral("folders of one file system (not "
                                                             "root: no tmpfs mounts)");
    const QString fs1 = dir.path() + QStringLiteral("/fs1"),
                  fs2 = dir.path() + QStringLiteral("/fs2"),
                  fs3 = dir.path() + QStringLiteral("/fs3");
    // Each run is made twice and the second one counted: memory that a
    // virtual machine's host has taken back costs more at its first write,
    // which would weigh on whichever run comes first, not on the sync.
    const auto twice = [&](const QStringList &roots, QString *loadOf) {
        runTo(source, roots, &reports);
        for (const QString &r : roots)
            shell(QStringLiteral("rm -rf '%1'").arg(r));
        *loadOf = load();
        return runTo(source, roots, &reports);
    };
    QString loadAlone, loadThree;
    const double alone = twice({fs1 + QStringLiteral("/alone")}, &loadAlone);
    shell(QStringLiteral("rm -rf '%1/alone'").arg(fs1));
    const double three =
        twice({fs1 + QStringLiteral("/t"), fs2 + QStringLiteral("/t"), fs3 + QStringLiteral("/t")},
              &loadThree);
    std::printf("three targets: %.3f s, one target there %.3f s [load %s], ratio %.2f (target <= "
                "1.5; %s) [load %s]\n",
                three, alone, qPrintable(loadAlone), three / alone, qPrintable(kind),
                qPrintable(loadThree));
    for (const QString &m : mounts)
        shell(QStringLiteral("umount '%1'").arg(m));
    shell(QStringLiteral("rm -rf '%1/fs1' '%1/fs2' '%1/fs3'").arg(dir.path()));
    db_Close(source.db);

    // A re-sync of a big disk: a copy of its master with 10 songs changed.
    const QString big = dir.path() + QStringLiteral("/big");
    SyncDisk bigSource = openDisk(big);
    if (!bigSource.db || !makeMaster(bigSource, bigSongs, 4096)) {
        std::fprintf(stderr, "the big master cannot be made\n");
        return 1;
    }
    const QString copy = dir.path() + QStringLiteral("/bigcopy");
    db_Close(bigSource.db);
    shell(QStringLiteral("cp -a '%1' '%2'").arg(big, copy));
    bigSource = openDisk(big);
    for (int s = 1; s <= 10; ++s) {
        QFile f(sync_HeaderPath(copy, s * (bigSongs / 10)));
        if (f.open(QIODevice::ReadWrite) && f.seek(100))
            f.write("changed");
    }
    const QString loadAgain = load();
    const double again = runTo(bigSource, {copy}, &reports);
    std::printf("re-sync of %d songs, 10 changed: %.3f s (target <= 3, warm); %s [load %s]\n",
                bigSongs, again, qPrintable(reports[0].plan.line()), qPrintable(loadAgain));
    // Where the time of a re-sync goes: the books, then the plan.
    {
        SyncDisk target = openDisk(copy);
        QVector<SyncSong> rows;
        QString error;
        QElapsedTimer c;
        c.start();
        sync_ReadBook(bigSource.db, &rows, &error);
        const double book = seconds(c);
        c.restart();
        SyncPlan plan;
        sync_Plan(bigSource, rows, target, {}, &plan, &error);
        std::printf("  of which: the source's book %.3f s, the plan (target's book and every "
                    "header) %.3f s\n",
                    book, seconds(c));
        db_Close(target.db);
    }
    db_Close(bigSource.db);
    return 0;
}
