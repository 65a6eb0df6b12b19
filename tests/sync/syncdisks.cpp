/*
 * Builds and inspects the fixture disks of the sync tests; each is a folder given by root(name)
 * holding song files and an encrypted book at KARAOKE/ZephraDevice.db. makeDisk sends each fixture
 * song through the core's song copy and then writes its full row. copySong and copyDisk duplicate
 * one song or a whole tree onto another disk. songFiles, snapshot and shellRows read a disk back
 * for comparison. On failure a method leaves a message in error_ and returns false.
 */
#include "syncdisks.h"

#include "clidisk.h"
#include "core_api.h"
#include "db_store.h"
#include "jobrecorder.h"
#include "songchange.h"
#include "testfiles.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QVariant>
#include <cstring>
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>

namespace {

QString bookPath(const QString &root) {
    return root + QStringLiteral("/KARAOKE/ZephraDevice.db");
}

// Values bind to ?1, ?2 ... in order: an Int variant as an integer, a null variant as NULL, and
// any other variant as its text. SQLITE_TRANSIENT makes SQLite copy the text, because the UTF-8
// buffer is a temporary. The statement is stepped once, so only the first row of a query counts;
// on failure error receives SQLite's message.
bool bindAndStep(sqlite3 *db, const QString &sql, const QVariantList &values, QString *error) {
    sqlite3_stmt *stmt = nullptr;
    if (sqlite3_prepare_v2(db, sql.toUtf8().constData(), -1, &stmt, nullptr) != SQLITE_OK) {
        *error = QString::fromUtf8(sqlite3_errmsg(db));
        return false;
    }
    for (int i = 0; i < values.size(); ++i) {
        if (values[i].type() == QVariant::Int)
            sqlite3_bind_int(stmt, i + 1, values[i].toInt());
        else if (values[i].isNull())
            sqlite3_bind_null(stmt, i + 1);
        else
            sqlite3_bind_text(stmt, i + 1, values[i].toString().toUtf8().constData(), -1,
                              SQLITE_TRANSIENT);
    }
    const int rc = sqlite3_step(stmt);
    if (rc != SQLITE_DONE && rc != SQLITE_ROW)
        *error = QString::fromUtf8(sqlite3_errmsg(db));
    sqlite3_finalize(stmt);
    return rc == SQLITE_DONE || rc == SQLITE_ROW;
}

} // namespace

// Built on the first call and shared by every caller afterwards.
const QVector<FixtureSong> &SyncDisks::masterSongs() {
    static const QVector<FixtureSong> songs = {
        {5, 12, 4000}, {7, 2, 30000}, {9, 2, 26000}, {12, 12, 3000}};
    return songs;
}

SyncDisks::SyncDisks() = default;

// The book is opened for this one statement and closed again. A handle returned by a failed open
// is closed as well.
bool SyncDisks::exec(const QString &name, const QString &sql, const QVariantList &values) {
    sqlite3 *db = nullptr;
    if (db_Open(bookPath(root(name)).toUtf8().constData(), &db) != 0) {
        error_ = QStringLiteral("book of %1 not opened").arg(name);
        if (db)
            db_Close(db);
        return false;
    }
    const bool ok = bindAndStep(db, sql, values, &error_);
    db_Close(db);
    return ok;
}

bool SyncDisks::makeDisk(const QString &name, const QVector<FixtureSong> &songs) {
    const QString diskRoot = root(name);
    const QString media = root(name + QStringLiteral("-media"));
    if (!QDir().mkpath(diskRoot + QStringLiteral("/KARAOKE")) || !startCore(diskRoot)) {
        error_ = QStringLiteral("core did not start on %1").arg(name);
        return false;
    }
    char path[2048] = {0};
    std::strncpy(path, diskRoot.toUtf8().constData(), sizeof path - 1);
    sqlite3 *db = nullptr;
    bool ok = ORV_Karaoke_OpenDB(path, &db) == 0;
    if (ok)
        ORV_Karaoke_AttachDB(db);
    for (const FixtureSong &song : songs) {
        if (!ok)
            break;
        const QString title = QStringLiteral("Title%1").arg(song.songNo);
        QString source;
        // Type 12 songs get an mp3 of mediaSize bytes and a 2400-byte cdg beside it. The cdg is
        // seeded with songNo + 100, so its bytes differ from the mp3's. Other types get a single
        // mp4.
        if (song.songType == 12) {
            source = QStringLiteral("%1/%2-Singer.cdg").arg(media, title);
            ok = writeFile(QStringLiteral("%1/%2-Singer.mp3").arg(media, title),
                           patternBytes(song.mediaSize, quint32(song.songNo))) &&
                 writeFile(source, patternBytes(2400, quint32(song.songNo + 100)));
        } else {
            source = QStringLiteral("%1/%2-Singer.mp4").arg(media, title);
            ok = writeFile(source, mp4Bytes(song.mediaSize, quint32(song.songNo)));
        }
        SongCopyRequest r;
        // Zeroing the request leaves every field not set below empty. The strncpy copies stop one
        // byte short, which keeps the terminating zero from the memset.
        std::memset(&r, 0, sizeof r);
        r.songNo = song.songNo;
        r.songType = song.songType;
        r.nationalCode = 12;
        std::strncpy(r.title, title.toUtf8().constData(), sizeof r.title - 1);
        std::strcpy(r.singer, "Singer");
        std::strncpy(r.path, source.toUtf8().constData(), sizeof r.path - 1);
        // The recorder is reset for each song, so values() holds only this copy's progress. The
        // copy counts only if the last value is 100; on an empty list value(-1) gives 0, which
        // fails the check.
        jobrecorder::reset();
        ok = ok && ORV_Karaoke_SongCopy(&r) == 0 && jobrecorder::waitForEnd() &&
             jobrecorder::values().value(jobrecorder::values().size() - 1) == 100;
        if (!ok)
            error_ = QStringLiteral("copy of song %1 failed").arg(song.songNo);
        // The copy's end enters the row, which a full row then replaces:
        // texts, codes, a sort order and a date, so that a row copied without
        // some column shows.
        ok = ok &&
             songchange_FinishCopy(db, {song.songNo, title, "Singer", 12, song.songType}).ok &&
             bindAndStep(
                 db,
                 QStringLiteral("INSERT INTO ORV_SongData (songNo, Index_Title, Index_Singer, "
                                "National_Code, SongType, Genre_Code, Use_YN, Title_Inisial, "
                                "Title_SortOrder, Reserved2, Change_Date) VALUES (?, ?, "
                                "'Singer', '0012', ?, ?, 'Y', 'T', ?, NULL, '20261215')"),
                 {song.songNo, title,
                  QStringLiteral("%1").arg(song.songType, 4, 10, QLatin1Char('0')),
                  QStringLiteral("G%1").arg(song.songNo), song.songNo * 3},
                 &error_);
    }
    // Runs after the loop whatever the outcome; the book is detached before it is closed.
    ORV_Karaoke_Terminate();
    if (db) {
        ORV_Karaoke_AttachDB(nullptr);
        ORV_Karaoke_CloseDB(db);
    }
    return ok;
}

bool SyncDisks::copySong(const QString &from, const QString &to, int songNo) {
    // A source file that does not exist is skipped, so only the song's existing files are copied.
    for (const QString &relative : {CliDisk::songFile(songNo), CliDisk::dataFile(songNo)}) {
        const QString source = root(from) + QLatin1Char('/') + relative;
        if (!QFile::exists(source))
            continue;
        const QString target = root(to) + QLatin1Char('/') + relative;
        // QFile::copy does not overwrite an existing file, hence the removal first.
        QFile::remove(target);
        // As sync copies: the copy keeps its source's modification time.
        struct stat info {};
        if (!QDir().mkpath(QFileInfo(target).path()) || !QFile::copy(source, target) ||
            ::stat(QFile::encodeName(source).constData(), &info) != 0) {
            error_ = QStringLiteral("%1 not copied").arg(relative);
            return false;
        }
        // st_atim then st_mtim is the order utimensat takes, so the target gets the source's times
        // to the nanosecond.
        const struct timespec times[2] = {info.st_atim, info.st_mtim};
        ::utimensat(AT_FDCWD, QFile::encodeName(target).constData(), times, 0);
    }
    // The row and the extension row, cell by cell with their types.
    sqlite3 *src = nullptr, *dst = nullptr;
    // If either book fails to open, ok stays false: each later step is skipped, read and write
    // stay null (which sqlite3_finalize accepts), and the handles that did open are still closed.
    bool ok = db_Open(bookPath(root(from)).toUtf8().constData(), &src) == 0 &&
              db_Open(bookPath(root(to)).toUtf8().constData(), &dst) == 0;
    for (const char *table : {"ORV_SongData", "ORV_Extension"}) {
        sqlite3_stmt *read = nullptr, *write = nullptr;
        ok = ok && sqlite3_prepare_v2(src,
                                      QStringLiteral("SELECT * FROM %1 WHERE songNo = ?")
                                          .arg(QLatin1String(table))
                                          .toUtf8()
                                          .constData(),
                                      -1, &read, nullptr) == SQLITE_OK;
        if (ok)
            sqlite3_bind_int(read, 1, songNo);
        // A table with no row for the song copies nothing, and that still counts as success.
        if (ok && sqlite3_step(read) == SQLITE_ROW) {
            const int columns = sqlite3_column_count(read);
            QStringList names, marks;
            for (int i = 0; i < columns; ++i) {
                names << QString::fromUtf8(sqlite3_column_name(read, i));
                marks << QStringLiteral("?");
            }
            // Column names come from the source statement, so the insert follows whatever columns
            // the source table has, and each cell keeps its stored type through
            // sqlite3_bind_value.
            ok = sqlite3_prepare_v2(dst,
                                    QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                                        .arg(QLatin1String(table), names.join(','), marks.join(','))
                                        .toUtf8()
                                        .constData(),
                                    -1, &write, nullptr) == SQLITE_OK;
            for (int i = 0; ok && i < columns; ++i)
                sqlite3_bind_value(write, i + 1, sqlite3_column_value(read, i));
            ok = ok && sqlite3_step(write) == SQLITE_DONE;
        }
        sqlite3_finalize(read);
        sqlite3_finalize(write);
    }
    if (!ok)
        error_ = QStringLiteral("row of song %1 not copied").arg(songNo);
    if (src)
        db_Close(src);
    if (dst)
        db_Close(dst);
    return ok;
}

bool SyncDisks::copyDisk(const QString &from, const QString &to) {
    const QDir base(root(from));
    if (!QDir().mkpath(root(to)))
        return false;
    // Directories are listed so that empty ones are recreated, and Hidden takes in dot files.
    // QFile::copy refuses an existing target, so copying onto a disk that already holds one of
    // these files fails.
    QDirIterator it(root(from), QDir::Files | QDir::Hidden | QDir::AllDirs | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString copy = root(to) + QLatin1Char('/') + base.relativeFilePath(path);
        const bool ok = it.fileInfo().isDir()
                            ? QDir().mkpath(copy)
                            : QDir().mkpath(QFileInfo(copy).path()) && QFile::copy(path, copy);
        if (!ok) {
            error_ = QStringLiteral("%1 not copied").arg(path);
            return false;
        }
    }
    return true;
}

// Paths are relative to the disk root and sorted, so two disks compare as plain lists; everything
// under KARAOKE/ is left out.
QStringList SyncDisks::songFiles(const QString &name) const {
    QStringList files;
    const QDir base(root(name));
    QDirIterator it(root(name), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString relative = base.relativeFilePath(it.next());
        if (!relative.startsWith(QLatin1String("KARAOKE/")))
            files << relative;
    }
    files.sort();
    return files;
}

// Each entry is the relative path, a space and the SHA-1 hex of the contents, and the list is
// sorted. Directories are listed too: readFile gives nothing for them, so their lines carry the
// hash of no bytes and show only that the directory exists.
QStringList SyncDisks::snapshot(const QString &name) const {
    QStringList files;
    const QDir base(root(name));
    QDirIterator it(root(name), QDir::Files | QDir::Hidden | QDir::AllDirs | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        files
            << base.relativeFilePath(path) + QLatin1Char(' ') +
                   QString::fromLatin1(
                       QCryptographicHash::hash(readFile(path), QCryptographicHash::Sha1).toHex());
    }
    files.sort();
    return files;
}

// Reads the book through the sqlcipher shell rather than this program's database code. The script
// sets the key from ZEPHRA_TEST_PASSPHRASE_HEX (quotes doubled for the SQL string), the
// compatibility level, and list mode with | between columns. Empty lines and lines that are just
// "ok" are dropped. Anything on stderr is appended as one line starting with <stderr>, and a shell
// that does not start gives a single marker line.
QStringList shellRows(const QString &root, const QString &sql) {
    QProcess p;
    p.start(QStringLiteral("/usr/bin/sqlcipher"), {bookPath(root)});
    if (!p.waitForStarted(10000))
        return {QStringLiteral("<shell did not start>")};
    const QByteArray key = QByteArray::fromHex(ZEPHRA_TEST_PASSPHRASE_HEX);
    QByteArray script = "PRAGMA key = '" + QByteArray(key).replace("'", "''") + "';\n";
    script += "PRAGMA cipher_compatibility = 3;\n";
    script += ".mode list\n.separator |\n" + sql.toUtf8() + "\n";
    p.write(script);
    p.closeWriteChannel();
    p.waitForFinished(60000);
    QStringList out;
    for (const QString &line : QString::fromUtf8(p.readAllStandardOutput()).split('\n'))
        if (!line.isEmpty() && line != QLatin1String("ok"))
            out << line;
    const QByteArray err = p.readAllStandardError();
    if (!err.isEmpty())
        out << QStringLiteral("<stderr> ") + QString::fromUtf8(err);
    return out;
}
