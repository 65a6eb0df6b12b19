// The sync of a master disk of small videos: to one target beside `cp -r` of
// the same song trees on the same file system; to three targets, each on a
// file system of its own, beside one target on such a file system; and a
// second sync of a 100,000-song disk (half of its songs CDG) after 10 of its
// songs were changed (plan of all, copy of the 10), warm, beside rsync -a
// --dry-run and rsync -a of the same trees, with its peak memory.
//
//   bench_sync [total_mib] [video_mib] [songs_of_the_big_disk]
//                                      (defaults 1024, 4 and 100000)
//   bench_sync --resync [songs]        (the re-sync alone)
//
// Run as root, the three targets are ext4 file systems in loop files made
// for the run (the one target compared with them is one too), beside three
// cp -r at once onto them; otherwise they are folders of one file system,
// and the line says so.
//
//   bench_sync --three [total_mib] [video_mib]   (the three targets alone)
#include "sync.h"

#include "db_store.h"
#include "songfile_ops.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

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

// A master disk of `songs` songs with data files of `dataBytes`: every one a
// video, or (cdgEvery 2) every second one a CDG song, whose one .ORV holds
// its header and its data.
bool makeMaster(const SyncDisk &master, int songs, int dataBytes, int cdgEvery = 0) {
    std::mt19937 random(7);
    QByteArray video(dataBytes, '\0');
    SQL_Exec(master.db, "BEGIN", nullptr, nullptr);
    for (int s = 1; s <= songs; ++s) {
        for (int i = 0; i + 4 <= video.size(); i += 4)
            *reinterpret_cast<quint32 *>(video.data() + i) = random();
        const bool cdg = cdgEvery > 0 && s % cdgEvery == 0;
        QByteArray header(2048, '\0');
        header[3] = char(s);
        header[9] = char(cdg ? kSongTypeCdg : kSongTypeVideo);
        if (cdg ? !writeAll(sync_HeaderPath(master.root, s), header + video)
                : !writeAll(sync_DataPath(master.root, s), video) ||
                      !writeAll(sync_HeaderPath(master.root, s), header))
            return false;
        const SqlValue row[] = {{SqlValue::Integer, s, nullptr},
                                {SqlValue::Text, 0, "Bench title"},
                                {SqlValue::Text, 0, "Bench singer"},
                                {SqlValue::Text, 0, cdg ? "0012" : "0002"}};
        SQL_ExecBound(master.db,
                      "INSERT INTO ORV_SongData (songNo, Index_Title, Index_Singer, SongType) "
                      "VALUES (?, ?, ?, ?)",
                      row, 4);
        const SqlValue ext[] = {{SqlValue::Integer, s, nullptr},
                                {SqlValue::Text, 0, cdg ? "mp3" : "mp4"}};
        SQL_ExecBound(master.db, "INSERT INTO ORV_Extension (songNo, Extension) VALUES (?, ?)", ext,
                      2);
    }
    return SQL_Exec(master.db, "COMMIT", nullptr, nullptr) == 0;
}

// A program run in a process of its own: its time from start to end, the
// processor time it took and its peak memory (with its children's).
struct Measured {
    double seconds = 0;
    double cpu = 0;
    long peakKiB = 0;
    int status = -1;
};

Measured measure(const QStringList &arguments) {
    QList<QByteArray> bytes;
    for (const QString &a : arguments)
        bytes << a.toUtf8();
    std::vector<char *> argv;
    for (QByteArray &b : bytes)
        argv.push_back(b.data());
    argv.push_back(nullptr);
    Measured m;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    QElapsedTimer clock;
    clock.start();
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) {
        int status = 0;
        rusage usage{};
        ::wait4(pid, &status, 0, &usage);
        m.seconds = seconds(clock);
        m.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        m.peakKiB = usage.ru_maxrss;
        m.cpu = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    }
    posix_spawn_file_actions_destroy(&actions);
    return m;
}

double runTo(const SyncDisk &source, const QStringList &roots, QVector<SyncTargetReport> *reports) {
    QVector<SyncDisk> targets;
    for (const QString &root : roots)
        targets << openDisk(root);
    QElapsedTimer c;
    c.start();
    *reports = sync_Run(source, targets, {}).targets;
    const double t = seconds(c);
    for (const SyncDisk &d : targets)
        db_Close(d.db);
    for (const SyncTargetReport &r : *reports)
        if (r.status != SyncTargetReport::Done)
            std::printf("  a target did not complete: %s\n", qPrintable(r.failure));
    return t;
}

// The re-sync itself, in a process of its own so that its peak memory is
// its own: the source's and the target's books opened, the plan of every
// song and the copy of what changed.
int resyncChild(const QString &source, const QString &target, bool dryRun) {
    SyncDisk from = openDisk(source), to = openDisk(target);
    SyncOptions options;
    options.dryRun = dryRun;
    const QVector<SyncTargetReport> reports = sync_Run(from, {to}, options).targets;
    db_Close(from.db);
    db_Close(to.db);
    const bool done = reports.size() == 1 && reports[0].status == SyncTargetReport::Done;
    std::fprintf(stderr, "%s\n",
                 done ? qPrintable(reports[0].plan.line()) : qPrintable(reports.value(0).failure));
    return done ? 0 : 1;
}

QString line(const char *what, const Measured &m) {
    return QStringLiteral("  %1 %2 s (cpu %3 s), peak %4 MB")
        .arg(QLatin1String(what))
        .arg(m.seconds, 0, 'f', 3)
        .arg(m.cpu, 0, 'f', 3)
        .arg(double(m.peakKiB) / 1024, 0, 'f', 1);
}

// A re-sync of a big disk (half of its songs CDG): a copy of its master
// with 10 songs changed, beside rsync of the same two trees (one more copy
// with the same changes): --dry-run (the plan alone) and a real run.
// Warm: a dry run of rsync reads every folder first.
int resync(const QString &dir, int bigSongs, const char *self) {
    const QString big = dir + QStringLiteral("/big");
    SyncDisk bigSource = openDisk(big);
    QElapsedTimer made;
    made.start();
    if (!bigSource.db || !makeMaster(bigSource, bigSongs, 4096, 2)) {
        std::fprintf(stderr, "the big master cannot be made\n");
        return 1;
    }
    db_Close(bigSource.db);
    std::printf("big master: %d songs, half CDG, made in %.1f s\n", bigSongs, seconds(made));
    const QString ourCopy = dir + QStringLiteral("/bigcopy"),
                  theirs = dir + QStringLiteral("/rsynccopy");
    for (const QString &copy : {ourCopy, theirs}) {
        shell(QStringLiteral("cp -a '%1' '%2'").arg(big, copy));
        for (int s = 1; s <= 10; ++s) {
            QFile f(sync_HeaderPath(copy, s * (bigSongs / 10)));
            if (f.open(QIODevice::ReadWrite) && f.seek(100))
                f.write("changed");
        }
    }
    const QStringList dry{QStringLiteral("rsync"), QStringLiteral("-a"),
                          QStringLiteral("--dry-run"), big + QLatin1Char('/'), theirs};
    const auto ours = [&](const char *mode) {
        return measure({QString::fromLocal8Bit(self), QStringLiteral("--resync-child"), big,
                        ourCopy, QLatin1String(mode)});
    };
    // Warm: each side's trees and books read once before the runs counted.
    measure(dry);
    ours("dry");
    const QString loadDry = load();
    const Measured rsyncDry = measure(dry);
    const QString loadPlan = load();
    const Measured plan = ours("dry");
    const QString loadOurs = load();
    const Measured run = ours("run");
    const QString loadReal = load();
    const Measured rsyncReal =
        measure({QStringLiteral("rsync"), QStringLiteral("-a"), big + QLatin1Char('/'), theirs});
    if (rsyncDry.status != 0 || rsyncReal.status != 0)
        std::printf("  rsync failed (is it installed?)\n");
    // What rsync cannot see: the rows. The sqlcipher shell reading every row
    // of both books (the key goes in through an init file, not the command
    // line), warm, beside rsync's dry run: the floor of a plan that compares
    // the rows as well as the files.
    const QString init = dir + QStringLiteral("/key.sql");
    {
        char key[2048] = {0};
        db_MakeKey(key);
        QFile f(init);
        f.open(QIODevice::WriteOnly);
        f.write("PRAGMA key = '" + QByteArray(key).replace("'", "''") +
                "';\nPRAGMA cipher_compatibility = 3;\n");
    }
    const auto shellRead = [&](const QString &root) {
        return measure(
            {QStringLiteral("sqlcipher"), QStringLiteral("-init"), init,
             root + QStringLiteral("/KARAOKE/ZephraDevice.db"),
             QStringLiteral("SELECT * FROM ORV_SongData; SELECT * FROM ORV_Extension;")});
    };
    shellRead(big);
    const Measured books[2] = {shellRead(big), shellRead(ourCopy)};
    const double floor = rsyncDry.seconds + books[0].seconds + books[1].seconds;
    if (books[0].status != 0 || books[1].status != 0)
        std::printf("  the sqlcipher shell failed\n");
    std::printf("re-sync of %d songs (half CDG), 10 changed, warm: the plan %.2f x rsync -a "
                "--dry-run, the run %.2f x rsync -a (target <= 1.5); peak %.1f MB (target <= "
                "50)\n",
                bigSongs, plan.seconds / rsyncDry.seconds, run.seconds / rsyncReal.seconds,
                double(std::max(plan.peakKiB, run.peakKiB)) / 1024);
    std::printf("%s%s [load %s]\n", qPrintable(line("plan (--dry-run)  ", plan)),
                plan.status == 0 ? "" : " (FAILED)", qPrintable(loadPlan));
    std::printf("%s [load %s]\n", qPrintable(line("rsync -a --dry-run", rsyncDry)),
                qPrintable(loadDry));
    std::printf("%s%s [load %s]\n", qPrintable(line("re-sync           ", run)),
                run.status == 0 ? "" : " (FAILED)", qPrintable(loadOurs));
    std::printf("%s [load %s]\n", qPrintable(line("rsync -a          ", rsyncReal)),
                qPrintable(loadReal));
    std::printf("%s\n%s\n", qPrintable(line("sqlcipher: source", books[0])),
                qPrintable(line("sqlcipher: target", books[1])));
    std::printf("  the plan %.2f x rsync -a --dry-run with the shell's read of both books (%.3f "
                "s) [load %s]\n",
                plan.seconds / floor, floor, qPrintable(load()));
    return run.status;
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    if (argc == 5 && std::strcmp(argv[1], "--resync-child") == 0)
        return resyncChild(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]),
                           std::strcmp(argv[4], "dry") == 0);
    if (argc >= 2 && std::strcmp(argv[1], "--resync") == 0) {
        QTemporaryDir dir;
        // BENCH_SYNC_KEEP=1 keeps the disks for a look with a profiler.
        dir.setAutoRemove(!qEnvironmentVariableIsSet("BENCH_SYNC_KEEP"));
        std::printf("disks in %s\n", qPrintable(dir.path()));
        return resync(dir.path(), argc > 2 ? std::atoi(argv[2]) : 100000, argv[0]);
    }
    const bool threeOnly = argc >= 2 && std::strcmp(argv[1], "--three") == 0;
    if (threeOnly) {
        --argc;
        ++argv;
    }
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

    QVector<SyncTargetReport> reports;
    if (!threeOnly) {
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
        const QString oneRoot = dir.path() + QStringLiteral("/one");
        runTo(source, {oneRoot}, &reports);
        shell(QStringLiteral("rm -rf '%1'; sync").arg(oneRoot));
        const QString loadOne = load();
        const double one = runTo(source, {oneRoot}, &reports);
        std::printf("one target:    %.3f s, cp -r %.3f s, ratio %.2f (target <= 1.25); %s "
                    "[load %s]\n",
                    one, cpTime, one / cpTime, qPrintable(reports[0].plan.line()),
                    qPrintable(loadOne));
        shell(QStringLiteral("rm -rf '%1/one'; sync").arg(dir.path()));
    }

    // Three targets, each on its own file system, beside one such target and
    // beside three cp -r at once onto the same file systems. Run as root,
    // each is an ext4 file system in a loop file of its own (what a player's
    // disk formatted on Linux would be); otherwise folders of one file
    // system.
    QStringList mounts;
    const bool root = ::geteuid() == 0;
    const int fsMib = songs * videoMib * 2 + 256;
    for (int i = 1; i <= 3; ++i) {
        const QString m = dir.path() + QStringLiteral("/fs%1").arg(i);
        const QString image = dir.path() + QStringLiteral("/fs%1.img").arg(i);
        QDir().mkpath(m);
        if (root && shell(QStringLiteral("truncate -s %1M '%2' && mkfs.ext4 -q -F '%2' && "
                                         "mount -o loop '%2' '%3'")
                              .arg(fsMib)
                              .arg(image, m)) == 0)
            mounts << m;
    }
    const QString kind = mounts.size() == 3 ? QStringLiteral("each its own ext4 in a loop file")
                                            : QStringLiteral("folders of one file system (not "
                                                             "root: no loop mounts)");
    const QString fs1 = dir.path() + QStringLiteral("/fs1"),
                  fs2 = dir.path() + QStringLiteral("/fs2"),
                  fs3 = dir.path() + QStringLiteral("/fs3");
    // Each run is made twice and the second one counted: memory that a
    // virtual machine's host has taken back costs more at its first write,
    // which would weigh on whichever run comes first, not on the sync. The
    // file systems are flushed between runs, so that no run pays for the
    // writes of the one before.
    const auto twice = [&](const QStringList &roots, QString *loadOf) {
        runTo(source, roots, &reports);
        for (const QString &r : roots)
            shell(QStringLiteral("rm -rf '%1'").arg(r));
        shell(QStringLiteral("sync"));
        *loadOf = load();
        return runTo(source, roots, &reports);
    };
    // Three cp -r at once, as a user would copy to three disks; the same
    // with each file system flushed at the end (what the sync's end has:
    // its copies are on the disks).
    const auto threeCp = [&](bool flushed) {
        QStringList parts;
        for (const QString &fs : {fs1, fs2, fs3})
            parts << QStringLiteral("(mkdir -p '%2/cp' && cp -r '%1/SONG' '%1/MTV0' '%2/cp/'%3)")
                         .arg(master, fs,
                              flushed ? QStringLiteral(" && sync -f '%1/cp'").arg(fs) : QString());
        const QString command = parts.join(QStringLiteral(" & ")) + QStringLiteral(" & wait");
        QElapsedTimer clock;
        clock.start();
        if (shell(command) != 0)
            std::fprintf(stderr, "cp failed\n");
        const double t = seconds(clock);
        shell(QStringLiteral("rm -rf '%1/cp' '%2/cp' '%3/cp'; sync").arg(fs1, fs2, fs3));
        return t;
    };
    const QStringList threeRoots{fs1 + QStringLiteral("/t"), fs2 + QStringLiteral("/t"),
                                 fs3 + QStringLiteral("/t")};
    const auto threeSync = [&] {
        const double t = runTo(source, threeRoots, &reports);
        for (const QString &r : threeRoots)
            shell(QStringLiteral("rm -rf '%1'").arg(r));
        shell(QStringLiteral("sync"));
        return t;
    };
    QString loadAlone;
    const double alone = twice({fs1 + QStringLiteral("/alone")}, &loadAlone);
    shell(QStringLiteral("rm -rf '%1/alone'; sync").arg(fs1));
    // One run of each first (see twice), then three rounds of the three,
    // each round the sync and both cp runs one after another, so that the
    // machine's load weighs on them alike.
    threeCp(false);
    threeSync();
    std::vector<double> cps, cpsFlushed, syncs;
    QStringList loads;
    for (int round = 0; round < 3; ++round) {
        loads << load().section(QLatin1Char(' '), 0, 0);
        cps.push_back(threeCp(false));
        cpsFlushed.push_back(threeCp(true));
        syncs.push_back(threeSync());
    }
    for (std::vector<double> *v : {&cps, &cpsFlushed, &syncs})
        std::sort(v->begin(), v->end());
    std::printf("three targets (%s), min/median of 3 rounds [load %s]:\n", qPrintable(kind),
                qPrintable(loads.join(QLatin1Char('/'))));
    std::printf("  sync %.3f / %.3f s; one target there %.3f s [load %s], ratio %.2f (target <= "
                "1.5)\n",
                syncs[0], syncs[1], alone, qPrintable(loadAlone), syncs[0] / alone);
    std::printf("  three cp -r at once %.3f / %.3f s, ratio %.2f / %.2f (target <= 1.3)\n", cps[0],
                cps[1], syncs[0] / cps[0], syncs[1] / cps[1]);
    std::printf("  the same with each file system flushed at the end (sync -f) %.3f / %.3f s, "
                "ratio %.2f / %.2f\n",
                cpsFlushed[0], cpsFlushed[1], syncs[0] / cpsFlushed[0], syncs[1] / cpsFlushed[1]);
    for (const QString &m : mounts)
        shell(QStringLiteral("umount '%1'").arg(m));
    shell(QStringLiteral("rm -rf '%1/fs1' '%1/fs2' '%1/fs3' '%1'/fs*.img").arg(dir.path()));
    db_Close(source.db);
    if (threeOnly)
        return 0;

    return resync(dir.path(), bigSongs, argv[0]);
}
