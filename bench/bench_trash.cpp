// Trash benchmark: a range deletion of 10,000 songs (half CDG, half video,
// with their files) into the trash, and the restore of all of them, each
// beside the deletion that removes the files for good (the range record,
// the files unlinked, the rows deleted in one transaction) on an identical
// disk in the same run. Each is run `rounds` times on fresh disks; the
// fastest and the median of each are compared.
//
// Two states of the disk are measured. "Just written": the songs' files were
// written a moment ago and are still in the page cache without blocks on the
// disk, so the deletion for good only drops cached pages while every folder
// the trash makes or removes is real work. "On the disk": the file system is
// flushed after the disks are made, as a disk whose songs were copied on
// some earlier day, so removing a file frees its blocks.
//
//   bench_trash [songs] [rounds]
//
// Defaults: 10000 and 3. Targets: into the trash <= 1.2x, restore <= 1.5x
// the deletion.
#include "db_store.h"
#include "runcontrol.h"
#include "songchange.h"
#include "songdelete.h"
#include "songtrash.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

namespace {

struct Disk {
    QString root;
    sqlite3 *db = nullptr;
};

// A disk with `count` songs spread over 1..799999, their rows and files.
bool makeDisk(const QString &root, int count, Disk *disk) {
    QDir().mkpath(root + "KARAOKE");
    disk->root = root;
    if (db_Open((root + "KARAOKE/ZephraDevice.db").toUtf8().constData(), &disk->db) != 0)
        return false;
    sqlite3 *db = disk->db;
    sqlite3_exec(db, "BEGIN;", nullptr, nullptr, nullptr);
    sqlite3_stmt *st = nullptr;
    sqlite3_prepare_v2(db,
                       "insert into ORV_SongData (songNo, Index_Title, Index_Singer, "
                       "National_Code, SongType) values (?1, ?2, ?3, '0012', ?4);",
                       -1, &st, nullptr);
    const int step = 799999 / count;
    for (int i = 0; i < count; ++i) {
        const int songNo = 1 + i * step;
        const QByteArray title = "Song title " + QByteArray::number(i);
        const QByteArray singer = "Singer " + QByteArray::number(i % 977);
        sqlite3_bind_int(st, 1, songNo);
        sqlite3_bind_text(st, 2, title.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(st, 3, singer.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(st, 4, i % 2 ? "0002" : "0012", -1, SQLITE_STATIC);
        sqlite3_step(st);
        sqlite3_reset(st);
        for (const QString &path : songchange_FilesOf(root, songNo, i % 2 ? 2 : 12)) {
            QDir().mkpath(QFileInfo(path).path());
            QFile f(path);
            if (!f.open(QIODevice::WriteOnly) || f.write(QByteArray(2048, 'x')) != 2048)
                return false;
        }
    }
    sqlite3_finalize(st);
    return sqlite3_exec(db, "COMMIT;", nullptr, nullptr, nullptr) == SQLITE_OK;
}

// The deletion before the trash, through the same core calls: the range's
// record, each song's files removed, the rows in one transaction.
qint64 deleteForGood(const Disk &disk) {
    QElapsedTimer t;
    t.start();
    songchange_BeginRangeDelete(disk.root, 1, 799999);
    sqlite3_stmt *st = nullptr;
    sqlite3_prepare_v2(disk.db,
                       "select songNo, SongType from ORV_SongData where songNo between 1 and "
                       "799999 order by songNo;",
                       -1, &st, nullptr);
    QVector<int> kept;
    while (sqlite3_step(st) == SQLITE_ROW) {
        const int n = sqlite3_column_int(st, 0);
        const int type = QByteArray(reinterpret_cast<const char *>(sqlite3_column_text(st, 1)))
                             .trimmed()
                             .toInt();
        if (!songchange_RemoveFiles(disk.root, n, type, nullptr))
            kept << n;
    }
    sqlite3_finalize(st);
    songchange_DeleteRangeRows(disk.db, 1, 799999, kept);
    songchange_EndRangeDelete(disk.root, 1, 799999);
    return t.elapsed();
}

int rows(sqlite3 *db) {
    sqlite3_stmt *st = nullptr;
    sqlite3_prepare_v2(db, "select count(*) from ORV_SongData;", -1, &st, nullptr);
    sqlite3_step(st);
    const int n = sqlite3_column_int(st, 0);
    sqlite3_finalize(st);
    return n;
}

// The file system holding `path` flushed, so that the files just written
// have their blocks on the disk.
void flushDisk(const QString &path) {
#ifdef __linux__
    const int fd = ::open(path.toLocal8Bit().constData(), O_RDONLY | O_DIRECTORY);
    if (fd >= 0) {
        ::syncfs(fd);
        ::close(fd);
        return;
    }
#endif
    ::sync();
}

// Each round's time of each step, in ms.
struct Times {
    QVector<qint64> base, trash, restore;
};

qint64 fastest(QVector<qint64> v) {
    std::sort(v.begin(), v.end());
    return v.isEmpty() ? 0 : v.first();
}

qint64 median(QVector<qint64> v) {
    std::sort(v.begin(), v.end());
    return v.isEmpty() ? 0 : v[v.size() / 2];
}

// One round on two fresh disks; false when something went wrong.
bool round(int count, bool flushed, Times *times) {
    QTemporaryDir work;
    Disk plain, trash;
    if (!makeDisk(work.path() + "/plain/", count, &plain) ||
        !makeDisk(work.path() + "/trash/", count, &trash)) {
        std::printf("cannot make the disks\n");
        return false;
    }
    if (flushed)
        flushDisk(work.path());
    times->base << deleteForGood(plain);
    QElapsedTimer t;
    t.start();
    const DeleteResult into = songdelete_Range(trash.db, {trash.root, 1, 799999, count}, {});
    times->trash << t.elapsed();
    const int left = rows(trash.db);
    if (flushed)
        flushDisk(work.path());
    t.restart();
    QStringList ids;
    for (const TrashEntry &e : songtrash_List(trash.root))
        ids << e.id;
    int restored = 0;
    for (const TrashRestore &one : songtrash_RestoreMany(trash.db, trash.root, ids))
        restored += one.status == TrashRestore::Restored;
    times->restore << t.elapsed();
    const bool ok = into.status == DeleteResult::Finished && left == 0 && restored == count &&
                    rows(plain.db) == 0 && rows(trash.db) == count;
    if (!ok)
        std::printf("a round went wrong: %d rows left, %d restored\n", left, restored);
    db_Close(plain.db);
    db_Close(trash.db);
    return ok;
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    const int count = argc > 1 ? std::atoi(argv[1]) : 10000;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
    const auto ratio = [](qint64 a, qint64 b) { return b > 0 ? double(a) / double(b) : 0.0; };
    std::printf("%d songs, %d rounds\n", count, rounds);
    for (const bool flushed : {false, true}) {
        Times times;
        for (int r = 0; r < rounds; ++r)
            if (!round(count, flushed, &times))
                return 1;
        std::printf("%s\n", flushed ? "files on the disk (flushed before each step):"
                                    : "files just written (in the page cache):");
        const auto line = [&](const char *name, const QVector<qint64> &v, const char *target) {
            if (!target) {
                std::printf("  %-18s fastest %lld ms, median %lld ms\n", name,
                            static_cast<long long>(fastest(v)), static_cast<long long>(median(v)));
                return;
            }
            std::printf("  %-18s fastest %lld ms, median %lld ms; ratio %.2f (median %.2f, "
                        "target <= %s)\n",
                        name, static_cast<long long>(fastest(v)), static_cast<long long>(median(v)),
                        ratio(fastest(v), fastest(times.base)),
                        ratio(median(v), median(times.base)), target);
        };
        line("deletion for good:", times.base, nullptr);
        line("into the trash:", times.trash, "1.2");
        line("restore of all:", times.restore, "1.5");
    }
    return 0;
}
