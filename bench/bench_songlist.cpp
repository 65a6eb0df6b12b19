// Song list benchmark: a range deletion over 1..799999 on a book of 10,000
// songs with their files, and the song list file of a book of 200,000 songs,
// each beside the sqlcipher shell running the same statements on a copy of
// the same encrypted file in the same run. The deletion's file removal is
// timed apart and set beside find -delete on an identical folder tree.
//
//   bench_songlist [delete_songs] [list_songs]
//
// Defaults: 10000 and 200000.
#include "db_store.h"
#include "runcontrol.h"
#include "songdelete.h"
#include "songfile_ops.h"
#include "songlistfile.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdio>
#include <sqlite3.h>

namespace {

// Enters `count` songs spread over 1..799999 (every 10th a MIDI number when
// `midi`), half CDG and half video, with varied titles.
bool makeBook(const QString &dbPath, int count, bool midi) {
    sqlite3 *db = nullptr;
    if (db_Open(dbPath.toUtf8().constData(), &db) != 0)
        return false;
    sqlite3_exec(db, "BEGIN;", nullptr, nullptr, nullptr);
    sqlite3_stmt *st = nullptr;
    sqlite3_prepare_v2(db,
                       "insert into ORV_SongData (songNo, Index_Title, Index_Singer, "
                       "National_Code, SongType) values (?1, ?2, ?3, ?4, ?5);",
                       -1, &st, nullptr);
    const int step = 799999 / count;
    static const char *const codes[] = {"0012", "0001", "0002", "0006", "0009", "0000"};
    for (int i = 0; i < count; ++i) {
        const int songNo = (midi && i % 10 == 9) ? 800000 + i : 1 + i * step;
        const QByteArray title = QByteArray("Song title ") + QByteArray::number((i * 7919) % count);
        const QByteArray singer = QByteArray("Singer ") + QByteArray::number(i % 977);
        sqlite3_bind_int(st, 1, songNo);
        sqlite3_bind_text(st, 2, title.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(st, 3, singer.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(st, 4, codes[i % 6], -1, SQLITE_STATIC);
        sqlite3_bind_text(st, 5, i % 2 ? "0002" : "0012", -1, SQLITE_STATIC);
        sqlite3_step(st);
        sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    sqlite3_exec(db, "COMMIT;", nullptr, nullptr, nullptr);
    db_Close(db);
    return true;
}

// The files of the book's songs below root (CDG: container; video: data and header).
QStringList bookFiles(const QString &root, int count) {
    QStringList files;
    const int step = 799999 / count;
    for (int i = 0; i < count; ++i)
        files << songdelete_FilesOf(root, 1 + i * step, i % 2 ? 2 : 12);
    return files;
}

bool placeFiles(const QStringList &files) {
    for (const QString &path : files) {
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(QByteArray(2048, 'x')) != 2048)
            return false;
    }
    return true;
}

// Runs the statements in the sqlcipher shell on the file (the passphrase on
// stdin); returns the milliseconds, -1 on failure.
qint64 shell(const QString &dbPath, const QByteArray &statements) {
    char key[2048] = {0};
    db_MakeKey(key);
    QProcess p;
    QElapsedTimer t;
    t.start();
    p.start(QStringLiteral("sqlcipher"), {dbPath});
    if (!p.waitForStarted(10000))
        return -1;
    p.write("PRAGMA key = '" + QByteArray(key).replace("'", "''") + "';\n" + statements);
    p.closeWriteChannel();
    p.waitForFinished(-1);
    return p.exitCode() == 0 ? t.elapsed() : -1;
}

double ratio(qint64 ours, qint64 base) {
    return base > 0 ? double(ours) / double(base) : 0.0;
}

void benchDelete(const QString &work, int count) {
    const QString root = work + "/disk/";
    const QString dbPath = work + "/delete.db";
    QDir().mkpath(root + "KARAOKE");
    if (!makeBook(dbPath, count, false)) {
        std::printf("cannot make the book\n");
        return;
    }
    const QString shellCopy = work + "/delete-shell.db";
    const QString filesOnlyCopy = work + "/delete-nofiles.db";
    QFile::copy(dbPath, shellCopy);
    QFile::copy(dbPath, filesOnlyCopy);
    const QStringList files = bookFiles(root, count);
    placeFiles(files);
    const QStringList twinFiles = bookFiles(work + "/twin/", count);
    placeFiles(twinFiles);

    sqlite3 *db = nullptr;
    db_Open(dbPath.toUtf8().constData(), &db);
    QElapsedTimer t;
    t.start();
    const DeleteResult full = songdelete_Range(db, {root, 1, 799999, count}, RunHooks());
    const qint64 fullMs = t.elapsed();
    db_Close(db);

    // The same run on a copy of the book over a disk without song folders:
    // the statements and the (failing) existence checks only.
    db_Open(filesOnlyCopy.toUtf8().constData(), &db);
    t.restart();
    const DeleteResult rowsOnly =
        songdelete_Range(db, {work + "/nowhere/", 1, 799999, count}, RunHooks());
    const qint64 rowsMs = t.elapsed();
    db_Close(db);

    const qint64 shellMs = shell(
        shellCopy, "select songNo, SongType from ORV_SongData where songNo between 1 and 799999 "
                   "order by songNo;\n"
                   "delete from ORV_SongData where songNo between 1 and 799999;\n");
    t.restart();
    QProcess::execute(QStringLiteral("find"), {work + "/twin", "-type", "f", "-delete"});
    const qint64 findMs = t.elapsed();

    std::printf("range deletion 1..799999, %d songs, %lld files: %lld ms (%lld songs done)\n",
                count, static_cast<long long>(files.size()), static_cast<long long>(fullMs),
                static_cast<long long>(full.summary.done));
    std::printf("  statements and checks: %lld ms (%lld songs); sqlcipher shell, same statements: "
                "%lld ms; ratio %.2f\n",
                static_cast<long long>(rowsMs), static_cast<long long>(rowsOnly.summary.done),
                static_cast<long long>(shellMs), ratio(rowsMs, shellMs));
    std::printf("  file removal: %lld ms; find -delete on the same tree: %lld ms; ratio %.2f\n",
                static_cast<long long>(fullMs - rowsMs), static_cast<long long>(findMs),
                ratio(fullMs - rowsMs, findMs));
}

void benchList(const QString &work, int count) {
    const QString dbPath = work + "/list.db";
    if (!makeBook(dbPath, count, true)) {
        std::printf("cannot make the book\n");
        return;
    }
    sqlite3 *db = nullptr;
    db_Open(dbPath.toUtf8().constData(), &db);
    QElapsedTimer t;
    t.start();
    const SongListResult r = songlistfile_Write(db, work + "/songs.txt", false);
    const qint64 oursMs = t.elapsed();
    db_Close(db);

    const QByteArray statements =
        ".mode list\n.separator |\n.headers on\n.output " + work.toUtf8() +
        "/shell-songs.txt\n"
        "select songNo, Index_Title, Index_singer, National_Code, SongType from ORV_SongData "
        "where songNo < 800000  order by LOWER(Index_Title) ASC, LOWER(Index_Singer) ASC;\n";
    const qint64 shellMs = shell(dbPath, statements);
    std::printf("song list file, %d songs (%lld rows, %lld bytes): %lld ms; sqlcipher shell, same "
                "statement: %lld ms; ratio %.2f\n",
                count, static_cast<long long>(r.rows),
                static_cast<long long>(QFileInfo(work + "/songs.txt").size()),
                static_cast<long long>(oursMs), static_cast<long long>(shellMs),
                ratio(oursMs, shellMs));
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    const int deleteSongs = argc > 1 ? std::atoi(argv[1]) : 10000;
    const int listSongs = argc > 2 ? std::atoi(argv[2]) : 200000;
    QTemporaryDir work(QDir::currentPath() + "/bench_songlist-XXXXXX");
    if (!work.isValid()) {
        std::printf("cannot make a work folder\n");
        return 1;
    }
    benchDelete(work.path(), deleteSongs);
    benchList(work.path(), listSongs);
    return 0;
}
