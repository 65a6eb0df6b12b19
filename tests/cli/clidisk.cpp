/*
 * Builds a player's test disk in a temporary folder and runs SQL against its database. make
 * creates KARAOKE, opens the database through the core, writes three source files, and copies two
 * of them in through the core's copy worker. Each copy is finished with songchange_FinishCopy.
 * close and reopen work as a pair, and close also runs from the destructor. exec and queryText
 * prepare, step and finalize one statement on the same handle.
 */
#include "clidisk.h"

#include "core_api.h"
#include "jobrecorder.h"
#include "songchange.h"
#include "songfile_ops.h"
#include "testfiles.h"

#include <QDir>
#include <QVariant>
#include <cstring>
#include <sqlite3.h>

QByteArray mp4Bytes(int size, quint32 seed) {
    QByteArray bytes = patternBytes(size, seed);
    // The 24-byte header overwrites the start of the pattern, so size must be at least 24. Its
    // first four bytes give the box length of 24.
    static const char box[] = "\x00\x00\x00\x18"
                              "ftypmp42\x00\x00\x00\x00"
                              "mp42isom";
    std::memcpy(bytes.data(), box, sizeof box - 1);
    return bytes;
}

QByteArray mkvBytes(int size, quint32 seed) {
    QByteArray bytes = patternBytes(size, seed);
    // An EBML header whose document type is Matroska.
    static const char head[] = "\x1A\x45\xDF\xA3\x9F\x42\x82\x88matroska";
    // The 16 header bytes replace the start of the pattern, so size must be at least 16.
    std::memcpy(bytes.data(), head, sizeof head - 1);
    return bytes;
}

CliDisk::CliDisk() {
    root_ = dir_.path() + QStringLiteral("/disk");
    sources_ = dir_.path() + QStringLiteral("/sources");
}

CliDisk::~CliDisk() {
    close();
}

QString CliDisk::songFile(int songNo) {
    char path[kSongPathSize] = "SONG";
    path_NumberFolders(songNo, 6, path, sizeof path);
    return QStringLiteral("%1/%2.ORV")
        .arg(QString::fromUtf8(path), QLatin1String(num_Digits(songNo, 6)));
}

QString CliDisk::dataFile(int songNo) {
    char path[kSongPathSize];
    // The top folder comes from the hundred-thousands: song 7 goes under MTV0, song 250000 under
    // MTV2.
    std::snprintf(path, sizeof path, "MTV%d", songNo / 100000);
    path_NumberFolders(songNo, 5, path, sizeof path);
    return QStringLiteral("%1/%2.BMV")
        .arg(QString::fromUtf8(path), QLatin1String(num_Digits(songNo, 6)));
}

bool CliDisk::reopen() {
    // Closing first stops any running core and releases the old handle before a new one is opened.
    close();
    if (!startCore(root_)) {
        error_ = QStringLiteral("core did not start");
        return false;
    }
    char path[2048] = {0};
    // The buffer is zero-filled and at most sizeof path - 1 bytes are copied, so the last byte
    // stays a terminator even when the root is cut short.
    std::strncpy(path, root_.toUtf8().constData(), sizeof path - 1);
    if (ORV_Karaoke_OpenDB(path, &db_) != 0) {
        error_ = QStringLiteral("database did not open");
        return false;
    }
    ORV_Karaoke_AttachDB(db_);
    return true;
}

void CliDisk::close() {
    ORV_Karaoke_Terminate();
    // The core is detached before the handle closes, so it never holds a closed handle. Resetting
    // db_ lets a second close, such as the destructor's, skip the database.
    if (db_) {
        ORV_Karaoke_AttachDB(nullptr);
        ORV_Karaoke_CloseDB(db_);
    }
    db_ = nullptr;
}

bool CliDisk::copySong(int songNo, int songType, const QString &source) {
    SongCopyRequest r;
    // Zeroing keeps the copied strings terminated. The title, singer, code 12 and type passed here
    // match the row that FinishCopy enters later.
    std::memset(&r, 0, sizeof r);
    r.songNo = songNo;
    r.songType = songType;
    r.nationalCode = 12;
    std::strcpy(r.title, "Title");
    std::strcpy(r.singer, "Singer");
    std::strncpy(r.path, source.toUtf8().constData(), sizeof r.path - 1);
    // The recorder is cleared so its values hold only this copy's progress. The copy counts only
    // if the last value is 100, and an empty list reads as 0.
    jobrecorder::reset();
    ORV_Karaoke_SongCopy(&r);
    if (!jobrecorder::waitForEnd() ||
        jobrecorder::values().value(jobrecorder::values().size() - 1) != 100) {
        error_ = QStringLiteral("copy of song %1 failed").arg(songNo);
        return false;
    }
    // The copy's end enters the row and ends the copy's record.
    return songchange_FinishCopy(
               db_, {songNo, QStringLiteral("Title"), QStringLiteral("Singer"), 12, songType})
        .ok;
}

bool CliDisk::make() {
    if (!QDir().mkpath(path(QStringLiteral("KARAOKE"))) || !reopen())
        return false;
    mp3 = patternBytes(5000, 1);
    cdg = patternBytes(2400, 2);
    video = mp4Bytes(30000);
    if (!writeFile(sources_ + QStringLiteral("/Title-Singer.mp3"), mp3) ||
        !writeFile(sources_ + QStringLiteral("/Title-Singer.cdg"), cdg) ||
        !writeFile(sources_ + QStringLiteral("/Clip-Singer.mp4"), video)) {
        error_ = QStringLiteral("sources not written");
        return false;
    }
    // The video song is copied only if the CDG song, type 12, succeeded.
    return copySong(kCdgSong, 12, sources_ + QStringLiteral("/Title-Singer.cdg")) &&
           copySong(kVideoSong, 2, sources_ + QStringLiteral("/Clip-Singer.mp4"));
}

bool CliDisk::exec(const QString &sql, const QVariantList &values) {
    sqlite3_stmt *stmt = nullptr;
    if (sqlite3_prepare_v2(db_, sql.toUtf8().constData(), -1, &stmt, nullptr) != SQLITE_OK) {
        error_ = QString::fromUtf8(sqlite3_errmsg(db_));
        return false;
    }
    for (int i = 0; i < values.size(); ++i) {
        // Only QVariant::Int binds as an integer; any other type binds as text. SQLITE_TRANSIENT
        // makes SQLite copy the temporary UTF-8 buffer.
        if (values[i].type() == QVariant::Int)
            sqlite3_bind_int(stmt, i + 1, values[i].toInt());
        else
            sqlite3_bind_text(stmt, i + 1, values[i].toString().toUtf8().constData(), -1,
                              SQLITE_TRANSIENT);
    }
    // A statement that yields a row returns SQLITE_ROW, not SQLITE_DONE, so it counts as a
    // failure.
    const bool ok = sqlite3_step(stmt) == SQLITE_DONE;
    if (!ok)
        error_ = QString::fromUtf8(sqlite3_errmsg(db_));
    sqlite3_finalize(stmt);
    return ok;
}

QString CliDisk::queryText(const QString &sql, const QVariantList &values) {
    sqlite3_stmt *stmt = nullptr;
    if (sqlite3_prepare_v2(db_, sql.toUtf8().constData(), -1, &stmt, nullptr) != SQLITE_OK)
        return QString();
    // Every value is bound as an integer through toInt.
    for (int i = 0; i < values.size(); ++i)
        sqlite3_bind_int(stmt, i + 1, values[i].toInt());
    QString text;
    if (sqlite3_step(stmt) == SQLITE_ROW)
        text = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(stmt, 0)));
    sqlite3_finalize(stmt);
    return text;
}
