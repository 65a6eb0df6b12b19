// The sync of a master disk of small videos: to one target beside `cp -r` of
// the same song trees on the same file system, to three targets beside the
// one-target time, and a second sync of the first target after 10 songs of
// it were changed (plan and copy of the 10 only).
//
//   bench_sync [total_mib] [video_mib]     (defaults 256 and 4; the target is
//                                          set for 1024)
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

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    const int totalMib = argc > 1 ? std::atoi(argv[1]) : 256;
    const int videoMib = argc > 2 ? std::atoi(argv[2]) : 4;
    const int songs = qMax(10, totalMib / qMax(1, videoMib));
    QTemporaryDir dir;
    const QString master = dir.path() + QStringLiteral("/master");
    SyncDisk source = openDisk(master);
    if (!source.db) {
        std::fprintf(stderr, "the master's book cannot be made\n");
        return 1;
    }
    std::mt19937 random(7);
    QByteArray video(videoMib << 20, '\0');
    for (int s = 1; s <= songs; ++s) {
        for (int i = 0; i < video.size(); i += 4)
            *reinterpret_cast<quint32 *>(video.data() + i) = random();
        QByteArray header(2048, '\0');
        header[3] = char(s);
        header[9] = 2;
        if (!writeAll(sync_DataPath(master, s), video) ||
            !writeAll(sync_HeaderPath(master, s), header)) {
            std::fprintf(stderr, "the master's files cannot be written\n");
            return 1;
        }
        const SqlValue row[] = {{SqlValue::Integer, s, nullptr},
                                {SqlValue::Text, 0, "Bench title"},
                                {SqlValue::Text, 0, "Bench singer"}};
        SQL_ExecBound(source.db,
                      "INSERT INTO ORV_SongData (songNo, Index_Title, Index_Singer, SongType) "
                      "VALUES (?, ?, ?, '0002')",
                      row, 3);
    }
    std::printf("master: %d videos of %d MiB (%d MiB)\n", songs, videoMib, songs * videoMib);
    std::system("sync");

    QElapsedTimer clock;
    clock.start();
    const QString cpTarget = dir.path() + QStringLiteral("/cp");
    QDir().mkpath(cpTarget);
    const QByteArray cp =
        QStringLiteral("cp -r '%1/SONG' '%1/MTV0' '%2/'").arg(master, cpTarget).toUtf8();
    if (std::system(cp.constData()) != 0)
        std::fprintf(stderr, "cp failed\n");
    const double cpTime = seconds(clock);
    // The sync's row commits are durable, and with them the song files
    // written before: cp followed by sync is the like-for-like baseline.
    clock.restart();
    const QString cpSynced = dir.path() + QStringLiteral("/cpsync");
    QDir().mkpath(cpSynced);
    const QByteArray cpSync =
        QStringLiteral("cp -r '%1/SONG' '%1/MTV0' '%2/' && sync").arg(master, cpSynced).toUtf8();
    if (std::system(cpSync.constData()) != 0)
        std::fprintf(stderr, "cp failed\n");
    const double cpSyncTime = seconds(clock);

    auto runTo = [&](const QStringList &names, QVector<SyncTargetReport> *reports) {
        QVector<SyncDisk> targets;
        for (const QString &name : names)
            targets << openDisk(dir.path() + QLatin1Char('/') + name);
        QElapsedTimer c;
        c.start();
        *reports = sync_Run(source, targets, {}, false, {});
        const double t = seconds(c);
        for (const SyncDisk &d : targets)
            db_Close(d.db);
        return t;
    };
    QVector<SyncTargetReport> reports;
    const double one = runTo({QStringLiteral("one")}, &reports);
    std::printf("one target:    %.3f s, cp -r %.3f s, ratio %.2f (target <= 1.25); %s\n", one,
                cpTime, one / cpTime, qPrintable(reports[0].plan.line()));
    std::printf("               cp -r + sync %.3f s, ratio %.2f\n", cpSyncTime, one / cpSyncTime);
    const double three =
        runTo({QStringLiteral("t1"), QStringLiteral("t2"), QStringLiteral("t3")}, &reports);
    std::printf("three targets: %.3f s, ratio to one target %.2f (target <= 1.5; here all on "
                "one file system)\n",
                three, three / one);
    for (int s = 1; s <= 10; ++s) {
        QFile f(sync_HeaderPath(dir.path() + QStringLiteral("/one"), s * songs / 10));
        if (f.open(QIODevice::ReadWrite) && f.seek(100))
            f.write("changed");
    }
    const double again = runTo({QStringLiteral("one")}, &reports);
    std::printf("re-sync of %d songs, 10 changed: %.3f s; %s\n", songs, again,
                qPrintable(reports[0].plan.line()));
    db_Close(source.db);
    return 0;
}
