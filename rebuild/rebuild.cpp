#include "rebuild.h"

#include "db_store.h"
#include "initials.h"
#include "pf_file.h"
#include "songdata.h"
#include "songfile_ops.h"

#include <QDebug>
#include <QFile>
#include <QLoggingCategory>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <sqlite3.h>

namespace {

const pf_char *wide(const QString &path) {
    return reinterpret_cast<const pf_char *>(path.utf16());
}

// Joins a name to the disk root; a root that ends with a separator ("E:/")
// gets none added.
QString joinRoot(const QString &root, const QString &name) {
    if (root.isEmpty() || root.endsWith(QLatin1Char('/')) || root.endsWith(QLatin1Char('\\')))
        return root + name;
    return root + QLatin1Char('/') + name;
}

bool startsWith(const unsigned char *head, std::size_t size, const char *magic, std::size_t n,
                std::size_t at = 0) {
    return size >= at + n && std::memcmp(head + at, magic, n) == 0;
}

bool contains(const unsigned char *head, std::size_t size, const char *text) {
    const std::size_t n = std::strlen(text);
    if (size < n)
        return false;
    return std::search(head, head + size, text, text + n) != head + size;
}

// MPEG transport stream: sync bytes 0x47 at the start of three packets in a row.
bool transportStream(const unsigned char *head, std::size_t size, std::size_t first,
                     std::size_t packet) {
    for (int i = 0; i < 3; ++i) {
        const std::size_t at = first + std::size_t(i) * packet;
        if (at >= size || head[at] != 0x47)
            return false;
    }
    return true;
}

// The ISO base media formats (MP4 family and QuickTime), from the brand of
// the "ftyp" box or the box types QuickTime files start with.
const char *isoMediaFormat(const unsigned char *head, std::size_t size) {
    if (startsWith(head, size, "ftyp", 4, 4)) {
        if (size < 12)
            return "mp4";
        const QByteArray brand(reinterpret_cast<const char *>(head + 8), 4);
        if (brand == "qt  ")
            return "mov";
        if (brand.startsWith("3g2"))
            return "3g2";
        if (brand.startsWith("3gp") || brand.startsWith("3ge") || brand.startsWith("3gg"))
            return "3gp";
        if (brand.startsWith("M4V"))
            return "m4v";
        return "mp4";
    }
    for (const char *box : {"moov", "mdat", "wide", "free", "skip", "pnot"})
        if (startsWith(head, size, box, 4, 4))
            return "mov";
    return nullptr;
}

} // namespace

// ---- Texts -------------------------------------------------------------------

QString rebuild_DecodeWindows1252(const char *bytes, std::size_t maxBytes) {
    QString out;
    if (!bytes)
        return out;
    for (std::size_t i = 0; i < maxBytes && bytes[i] != '\0'; ++i) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        out += QChar(char_FromWindows1252(b));
    }
    return out;
}

QString rebuild_DecodeUtf16(const char *bytes, std::size_t maxBytes) {
    QString out;
    if (!bytes)
        return out;
    for (std::size_t i = 0; i + 1 < maxBytes; i += 2) {
        const char16_t unit = char16_t(static_cast<unsigned char>(bytes[i]) |
                                       static_cast<unsigned char>(bytes[i + 1]) << 8);
        if (unit == 0)
            break;
        out += QChar(unit);
    }
    return out;
}

// ---- Row mapping -------------------------------------------------------------

int rebuild_SongType(int songKind) {
    switch (songKind) {
    case 0:
        return 1;
    case 5:
    case 6:
        return 2;
    case 12:
        return 12;
    default:
        return 3;
    }
}

RebuildRow rebuild_MapRow(const SongInfo &info) {
    RebuildRow row;
    row.songNo = info.songNo;
    row.songType = rebuild_SongType(info.songKind);
    row.nationalCode = QString::asprintf("%04d", info.nationalCode).toLatin1();
    row.songTypeText = QString::asprintf("%04d", row.songType).toLatin1();

    const bool videoOrCdg = info.songKind == 5 || info.songKind == 6 || info.songKind == 12;
    row.eightBitTexts = info.nationalCode == 12 && !videoOrCdg;
    const auto text = [&row](const char *field) {
        return (row.eightBitTexts ? rebuild_DecodeWindows1252(field, sizeof info.title)
                                  : rebuild_DecodeUtf16(field, sizeof info.title))
            .toUtf8();
    };
    row.title = text(info.title);
    row.singer = text(info.singer);
    row.titleInitials = text(info.titleInitials);
    row.singerInitials = text(info.singerInitials);
    row.titleAlphabet = text(info.titleAlphabet);
    row.singerAlphabet = text(info.singerAlphabet);

    if (row.songType == 1) {
        row.banjugiKey = "C";
        row.genderCode = "0001";
        row.genderChange = "-5+5";
        row.vcdMelody = "N";
        row.vcdVolume = "0.0";
    } else {
        // Empty texts, not NULL: the player's song book holds them so.
        row.banjugiKey = row.genderCode = row.genderChange = row.vcdMelody = row.vcdVolume =
            QByteArray("");
    }
    return row;
}

// ---- Video format ------------------------------------------------------------

const char *rebuild_SniffVideoFormat(const unsigned char *head, std::size_t size) {
    if (!head)
        return nullptr;
    if (const char *iso = isoMediaFormat(head, size))
        return iso;
    if (startsWith(head, size, "RIFF", 4) && startsWith(head, size, "AVI ", 4, 8))
        return "avi";
    if (startsWith(head, size, "\x1A\x45\xDF\xA3", 4))
        return contains(head, std::min<std::size_t>(size, 64), "webm") ? "webm" : "mkv";
    if (transportStream(head, size, 0, 188))
        return "ts";
    if (transportStream(head, size, 4, 192))
        return "m2ts";
    if (startsWith(head, size, "\x00\x00\x01\xBA", 4) ||
        startsWith(head, size, "\x00\x00\x01\xB3", 4))
        return "mpg";
    if (startsWith(head, size, "FLV\x01", 4))
        return "flv";
    if (startsWith(head, size, "\x30\x26\xB2\x75\x8E\x66\xCF\x11\xA6\xD9\x00\xAA\x00\x62\xCE\x6C",
                   16))
        return "wmv";
    if (startsWith(head, size, ".RMF", 4))
        return "rm";
    return nullptr;
}

QString rebuild_VideoDataPath(const QString &rootPath, std::int32_t songNo) {
    char chain[kSongPathSize] = {0};
    path_NumberFolders(songNo, 5, chain, sizeof chain);
    return joinRoot(rootPath, QStringLiteral("MTV%1").arg(songNo / 100000)) +
           QString::fromUtf8(chain) + QLatin1Char('/') +
           QString::fromLatin1(num_Digits(songNo, 6)) + QStringLiteral(".BMV");
}

QByteArray rebuild_VideoExtension(const QString &rootPath, std::int32_t songNo) {
    unsigned char stored[kShuffleBlockSize] = {0};
    unsigned char head[kShuffleBlockSize] = {0};
    std::size_t got = 0;
    if (std::FILE *f = pf_fopen(wide(rebuild_VideoDataPath(rootPath, songNo)), "rb")) {
        got = pf_fread(stored, 1, sizeof stored, f);
        pf_fclose(f);
    }
    if (got == 0)
        return kRebuildDefaultExtension;
    songdata_UnshuffleHead(stored, head, got);
    const char *format = rebuild_SniffVideoFormat(head, got);
    return format ? QByteArray(format) : QByteArray(kRebuildDefaultExtension);
}

// ---- The walk ----------------------------------------------------------------

QString rebuild_SongFolder(const QString &rootPath) {
    return joinRoot(rootPath, QStringLiteral("SONG"));
}

QStringList rebuild_ListSongFiles(const QString &folder,
                                  const std::function<bool()> &stopRequested) {
    namespace fs = std::filesystem;
    QStringList files;
#ifdef _WIN32
    const fs::path start(folder.toStdWString());
#else
    const fs::path start(QFile::encodeName(folder).toStdString());
#endif
    // The directory entries' own types are used (no stat per file); links to
    // files or folders are neither listed nor followed; unreadable folders
    // are passed over.
    std::error_code error;
    fs::recursive_directory_iterator it(start, fs::directory_options::skip_permission_denied,
                                        error);
    for (const fs::recursive_directory_iterator end; !error && it != end; it.increment(error)) {
        if (stopRequested && stopRequested())
            break;
        std::error_code typeError;
        if (it->is_symlink(typeError) || !it->is_regular_file(typeError))
            continue;
            // ".ORV" in any letter case, as on the disks' home system.
#ifdef _WIN32
        const QString name = QString::fromStdWString(it->path().filename().wstring());
#else
        const QString name = QFile::decodeName(it->path().filename().native().c_str());
#endif
        if (!name.endsWith(QLatin1String(".ORV"), Qt::CaseInsensitive))
            continue;
#ifdef _WIN32
        files << QString::fromStdWString(it->path().wstring());
#else
        files << QFile::decodeName(it->path().native().c_str());
#endif
    }
    files.sort();
    return files;
}

// ---- The database ------------------------------------------------------------

RebuildWriter::RebuildWriter(sqlite3 *db) : db_(db) {
    if (!db_)
        return;
    static const char songColumns[] =
        " INTO ORV_SongData (songNo, Index_Title, Index_Singer, National_Code, SongType, "
        "Volume_Code, Title_Inisial, Singer_Inisial, Title_Alphabet, Singer_Alphabet, "
        "Banjugi_Key, Gender_Code, Gender_Change, Use_YN, VCD_Melody_YN, VCD_Volume, Device) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17);";
    static const char extColumns[] = " INTO ORV_Extension (songNo, Extension) VALUES (?1, ?2);";
    const QByteArray sql[4] = {
        QByteArray("INSERT OR FAIL") + songColumns, QByteArray("INSERT") + songColumns,
        QByteArray("INSERT OR FAIL") + extColumns, QByteArray("INSERT") + extColumns};
    DbStatement *stmts[4] = {&songStmt_[0], &songStmt_[1], &extStmt_[0], &extStmt_[1]};
    for (int i = 0; i < 4; ++i) {
        if (!stmts[i]->prepare(db_, sql[i].constData())) {
            for (DbStatement *stmt : stmts)
                stmt->finalize();
            return;
        }
    }
}

// The statements are finalized after the pending rows are committed.
RebuildWriter::~RebuildWriter() {
    commit();
}

bool RebuildWriter::begin() {
    if (inTransaction_)
        return true;
    inTransaction_ = sqlite3_exec(db_, "BEGIN;", nullptr, nullptr, nullptr) == SQLITE_OK;
    return inTransaction_;
}

bool RebuildWriter::commit() {
    if (!inTransaction_)
        return true;
    inTransaction_ = false;
    const int rows = pending_;
    pending_ = 0;
    if (sqlite3_exec(db_, "COMMIT;", nullptr, nullptr, nullptr) == SQLITE_OK)
        return true;
    sqlite3_exec(db_, "ROLLBACK;", nullptr, nullptr, nullptr);
    failed_ += rows;
    return false;
}

bool RebuildWriter::step(DbStatement (&pair)[2], const std::function<void(sqlite3_stmt *)> &bind) {
    for (int i = 0; i < 2; ++i) {
        bind(pair[i].get());
        const int rc = pair[i].step();
        pair[i].reset();
        sqlite3_clear_bindings(pair[i].get());
        if (rc == SQLITE_DONE)
            return true;
        if (rc != SQLITE_CONSTRAINT)
            return false;
    }
    return false;
}

bool RebuildWriter::insert(const RebuildRow &row, const char *extension) {
    if (!ready()) {
        ++failed_;
        return false;
    }
    begin();
    static const QByteArray volumeCode = QByteArray::number(kVolumeCode);
    const QByteArray *texts[] = {&row.title,          &row.singer,        &row.nationalCode,
                                 &row.songTypeText,   &volumeCode,        &row.titleInitials,
                                 &row.singerInitials, &row.titleAlphabet, &row.singerAlphabet,
                                 &row.banjugiKey,     &row.genderCode,    &row.genderChange};
    bool ok = step(songStmt_, [&](sqlite3_stmt *stmt) {
        sqlite3_bind_int(stmt, 1, row.songNo);
        int index = 2;
        for (const QByteArray *text : texts)
            sqlite3_bind_text(stmt, index++, text->constData(), text->size(), SQLITE_STATIC);
        sqlite3_bind_text(stmt, 14, "Y", 1, SQLITE_STATIC);
        sqlite3_bind_text(stmt, 15, row.vcdMelody.constData(), row.vcdMelody.size(), SQLITE_STATIC);
        sqlite3_bind_text(stmt, 16, row.vcdVolume.constData(), row.vcdVolume.size(), SQLITE_STATIC);
        sqlite3_bind_text(stmt, 17, "0001", 4, SQLITE_STATIC);
    });
    if (ok && extension) {
        ok = step(extStmt_, [&](sqlite3_stmt *stmt) {
            sqlite3_bind_int(stmt, 1, row.songNo);
            sqlite3_bind_text(stmt, 2, extension, -1, SQLITE_STATIC);
        });
    }
    if (!ok) {
        ++failed_;
        return false;
    }
    if (++pending_ >= kRebuildBatchRows)
        commit();
    return true;
}

// ---- The run -----------------------------------------------------------------

RebuildResult rebuild_Run(sqlite3 *db, const QString &rootPath, const RebuildHooks &hooks) {
    RebuildResult result;
    const auto stop = [&hooks]() { return hooks.stopRequested && hooks.stopRequested(); };
    const QStringList files = rebuild_ListSongFiles(rebuild_SongFolder(rootPath), stop);
    result.total = files.size();
    const bool dump = QLoggingCategory::defaultCategory()->isDebugEnabled();

    RebuildWriter writer(db);
    for (const QString &file : files) {
        if (hooks.keepResponsive)
            hooks.keepResponsive();
        if (stop()) {
            result.stopped = true;
            break;
        }
        ++result.done;
        if (hooks.progress)
            hooks.progress(result.done, result.total);

        SongInfo info;
        const QByteArray path = file.toUtf8().left(1023);
        if (ORV_Karaoke_ReadSongHeader(path.constData(), &info) != 0) {
            ++result.unreadable;
            continue;
        }
        const RebuildRow row = rebuild_MapRow(info);
        if (dump) {
            qDebug() << " ========================================================";
            qDebug() << "file : " << file;
            qDebug() << "no. : " << row.songNo;
            qDebug() << "title : " << QString::fromUtf8(row.title);
            qDebug() << "singer : " << QString::fromUtf8(row.singer);
            qDebug() << "Nation : " << info.nationalCode;
            qDebug() << "Type : " << row.songType;
        }
        QByteArray extension;
        if (row.songType == 2)
            extension = rebuild_VideoExtension(rootPath, row.songNo);
        writer.insert(row, row.songType == 2 ? extension.constData() : nullptr);
    }
    writer.commit();
    result.failedRows = writer.failedRows();
    // Rows of a group whose commit failed count as failed, not as entered.
    result.rows = result.done - result.unreadable - result.failedRows;
    return result;
}

// ---- Backup and reopen -------------------------------------------------------

QString rebuild_DatabasePath(const QString &rootPath) {
    return joinRoot(rootPath, QStringLiteral("KARAOKE/ZephraDevice.db"));
}

QString rebuild_BackupPath(const QString &rootPath) {
    return rebuild_DatabasePath(rootPath) + QStringLiteral(".Bak");
}

ReopenResult rebuild_ReopenDatabase(const QString &rootPath, sqlite3 *&database) {
    ReopenResult result;
    if (database) {
        const std::int32_t closed = ORV_Karaoke_CloseDB(database);
        if (closed != 0) {
            result.status = ReopenStatus::CloseFailed;
            result.code = closed;
            return result;
        }
        database = nullptr;
        ORV_Karaoke_AttachDB(nullptr);
        // Never replaces an earlier backup: with one present the rename fails
        // and the current file is opened again.
        result.backedUp = pf_rename(wide(rebuild_DatabasePath(rootPath)),
                                    wide(rebuild_BackupPath(rootPath))) == 0;
    }

    char path[2048] = {0};
    const QByteArray root = rootPath.toUtf8().left(1023);
    std::memcpy(path, root.constData(), std::size_t(root.size()));
    sqlite3 *opened = nullptr;
    const std::int32_t code = ORV_Karaoke_OpenDB(path, &opened);
    if (code != 0) {
        // A failed table creation leaves the connection open: close it, so
        // that no one is handed a database the open did not accept.
        if (opened)
            ORV_Karaoke_CloseDB(opened);
        ORV_Karaoke_AttachDB(nullptr);
        result.status = ReopenStatus::OpenFailed;
        result.code = code;
        return result;
    }
    database = opened;
    ORV_Karaoke_AttachDB(database);
    result.status = ReopenStatus::Opened;
    return result;
}
