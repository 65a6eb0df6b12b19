// A temporary folder standing in for the player's disk, with a real encrypted
// song book, for the song list tests. Song files are placed with the core's
// own path helpers; rows are entered with bound values.
#pragma once

#include "db_store.h"
#include "songfile_ops.h"
#include "testfiles.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QVector>
#include <sqlite3.h>

class SongDisk {
public:
    SongDisk() {
        QDir().mkpath(dir_.filePath(QStringLiteral("KARAOKE")));
        db_Open(dbPath().toUtf8().constData(), &db_);
    }
    ~SongDisk() {
        if (db_)
            db_Close(db_);
    }
    SongDisk(const SongDisk &) = delete;
    SongDisk &operator=(const SongDisk &) = delete;

    bool isValid() const { return dir_.isValid() && db_; }
    sqlite3 *db() const { return db_; }
    // The device root as the main window hands it on: ending in a slash.
    QString root() const { return dir_.path() + QLatin1Char('/'); }
    QString dbPath() const { return dir_.filePath(QStringLiteral("KARAOKE/ZephraDevice.db")); }

    // Enters a row; codes are stored as the player's four-digit texts.
    bool addRow(int songNo, const QString &type, const QString &title = QStringLiteral("Title"),
                const QString &singer = QStringLiteral("Singer"),
                const QString &country = QStringLiteral("0012")) {
        sqlite3_stmt *st = nullptr;
        if (sqlite3_prepare_v2(db_,
                               "insert into ORV_SongData (songNo, Index_Title, Index_Singer, "
                               "National_Code, SongType) values (?1, ?2, ?3, ?4, ?5);",
                               -1, &st, nullptr) != SQLITE_OK)
            return false;
        const QByteArray t = title.toUtf8(), s = singer.toUtf8();
        const QByteArray c = country.toUtf8(), k = type.toUtf8();
        sqlite3_bind_int(st, 1, songNo);
        sqlite3_bind_text(st, 2, t.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(st, 3, s.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(st, 4, c.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(st, 5, k.constData(), -1, SQLITE_TRANSIENT);
        const bool ok = sqlite3_step(st) == SQLITE_DONE;
        sqlite3_finalize(st);
        return ok;
    }

    // Enters a video song's extension row.
    bool addExtension(int songNo, const char *extension) {
        sqlite3_stmt *st = nullptr;
        if (sqlite3_prepare_v2(db_,
                               "insert into ORV_Extension (songNo, Extension) values (?1, ?2);", -1,
                               &st, nullptr) != SQLITE_OK)
            return false;
        sqlite3_bind_int(st, 1, songNo);
        sqlite3_bind_text(st, 2, extension, -1, SQLITE_TRANSIENT);
        const bool ok = sqlite3_step(st) == SQLITE_DONE;
        sqlite3_finalize(st);
        return ok;
    }

    // The .ORV and .BMV paths of a number, as the core builds them.
    QString orv(int songNo) const {
        songfile_SetDeviceRoot(dir_.path().toUtf8().constData());
        char path[kSongPathSize] = {0};
        path_SongFile(songNo, path, sizeof path);
        return QDir::cleanPath(QString::fromUtf8(path));
    }
    QString bmv(int songNo) const {
        songfile_SetDeviceRoot(dir_.path().toUtf8().constData());
        char video[kSongPathSize] = {0}, header[kSongPathSize] = {0};
        path_VideoFiles(songNo, video, sizeof video, header, sizeof header);
        return QDir::cleanPath(QString::fromUtf8(video));
    }
    // Places the files a song of this type has on the disk: the container of
    // a CDG song, data and header of a video song, the data file otherwise.
    bool placeFiles(int songNo, int type) {
        bool ok = true;
        if (type != 12)
            ok = writeFile(bmv(songNo), patternBytes(300, songNo)) && ok;
        if (type == 12 || type == 2)
            ok = writeFile(orv(songNo), patternBytes(2048, songNo)) && ok;
        return ok;
    }
    // A song: its row and its files.
    bool addSong(int songNo, int type) {
        return addRow(songNo, QString::asprintf("%04d", type)) && placeFiles(songNo, type);
    }

    // One row as "songNo|title|singer|national code" (empty when missing).
    QString row(int songNo) const {
        QString out;
        sqlite3_stmt *st = nullptr;
        sqlite3_prepare_v2(db_,
                           "select songNo, Index_Title, Index_Singer, National_Code from "
                           "ORV_SongData where songNo = ?1;",
                           -1, &st, nullptr);
        sqlite3_bind_int(st, 1, songNo);
        if (st && sqlite3_step(st) == SQLITE_ROW) {
            QStringList cells;
            for (int c = 0; c < 4; ++c)
                cells << QString::fromUtf8(
                    reinterpret_cast<const char *>(sqlite3_column_text(st, c)));
            out = cells.join(QLatin1Char('|'));
        }
        sqlite3_finalize(st);
        return out;
    }

    QVector<int> rows() const {
        QVector<int> out;
        sqlite3_stmt *st = nullptr;
        sqlite3_prepare_v2(db_, "select songNo from ORV_SongData order by songNo;", -1, &st,
                           nullptr);
        while (st && sqlite3_step(st) == SQLITE_ROW)
            out << sqlite3_column_int(st, 0);
        sqlite3_finalize(st);
        return out;
    }

    // The song numbers as the sqlcipher shell reads them from the file (the
    // passphrase goes in on stdin, never on the command line).
    QString shellSongNumbers(const char *table = "ORV_SongData") const {
        char key[2048] = {0};
        db_MakeKey(key);
        QProcess p;
        p.start(QStringLiteral("sqlcipher"), {dbPath()});
        if (!p.waitForStarted(10000))
            return QStringLiteral("<no shell>");
        p.write("PRAGMA key = '" + QByteArray(key).replace("'", "''") + "';\n" +
                "select group_concat(songNo, ',') from (select songNo from " + table +
                " order by songNo);\n");
        p.closeWriteChannel();
        p.waitForFinished(60000);
        const QStringList lines =
            QString::fromUtf8(p.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
        const QString last = lines.isEmpty() ? QString() : lines.last().trimmed();
        return last == QLatin1String("ok") ? QString() : last;
    }

private:
    QTemporaryDir dir_;
    sqlite3 *db_ = nullptr;
};

// Another program holding the book's exclusive lock while it lives: every
// statement of the disk's own connection then fails. That connection waits
// only briefly for the lock meanwhile (its own busy timeout comes back
// afterwards).
class HeldBook {
public:
    explicit HeldBook(const SongDisk &disk) : disk_(disk) {
        if (db_Open(disk.dbPath().toUtf8().constData(), &other_) == 0)
            held_ =
                sqlite3_exec(other_, "BEGIN EXCLUSIVE;", nullptr, nullptr, nullptr) == SQLITE_OK;
        sqlite3_busy_timeout(disk_.db(), 100);
    }
    ~HeldBook() {
        sqlite3_exec(other_, "ROLLBACK;", nullptr, nullptr, nullptr);
        db_Close(other_);
        sqlite3_busy_timeout(disk_.db(), kDbBusyTimeoutMs);
    }
    HeldBook(const HeldBook &) = delete;
    HeldBook &operator=(const HeldBook &) = delete;

    bool held() const { return held_; }

private:
    const SongDisk &disk_;
    sqlite3 *other_ = nullptr;
    bool held_ = false;
};
