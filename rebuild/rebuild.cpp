#include "rebuild.h"

#include "bookswap.h"

#include "db_store.h"
#include "diskwalk.h"
#include "headerreads.h"
#include "initials.h"
#include "pf_file.h"
#include "songdata.h"
#include "songfile_ops.h"

#include <QDebug>
#include <QFile>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QSet>
#include <QtEndian>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>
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

bool rebuild_EightBitTexts(int nationalCode, int songKind) {
    return nationalCode == 12 && songKind != 5 && songKind != 6 && songKind != 12;
}

bool rebuild_TextAgrees(const QString &headerText, bool headerFull, const QString &rowText) {
    QString row = rowText;
    // The header keeps one code unit, U+FFFF, for a character above U+FFFF.
    for (int i = 0; i + 1 < row.size(); ++i)
        if (row.at(i).isHighSurrogate() && row.at(i + 1).isLowSurrogate())
            row.replace(i, 2, QChar(0xFFFF));
    return headerFull ? row.startsWith(headerText) : row == headerText;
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

    row.eightBitTexts = rebuild_EightBitTexts(info.nationalCode, info.songKind);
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

bool rebuild_SameVideoFormat(const QByteArray &a, const QByteArray &b) {
    static const char *const families[] = {" mp4 m4v mov 3gp 3g2 f4v ",
                                           " mkv webm ",
                                           " ts m2ts m2t mts tp trp ",
                                           " mpg mpeg vob m1v m2v m2p ",
                                           " wmv asf ",
                                           " rm rmvb ",
                                           " avi divx ",
                                           " flv "};
    const QByteArray x = a.toLower(), y = b.toLower();
    if (x == y)
        return true;
    if (x.isEmpty() || y.isEmpty() || x.contains(' ') || y.contains(' '))
        return false;
    for (const char *family : families) {
        const QByteArray f(family);
        if (f.contains(' ' + x + ' ') && f.contains(' ' + y + ' '))
            return true;
    }
    return false;
}

namespace {

// The format of stored data whose first bytes (at most kShuffleBlockSize)
// are `stored`; empty when there are none or the format is not recognised.
QByteArray sniffStored(const unsigned char *stored, std::size_t got) {
    if (got == 0)
        return QByteArray();
    unsigned char head[kShuffleBlockSize] = {0};
    songdata_UnshuffleHead(stored, head, got);
    return QByteArray(rebuild_SniffVideoFormat(head, got));
}

} // namespace

QByteArray rebuild_SniffStoredVideo(const QString &dataPath) {
    unsigned char stored[kShuffleBlockSize] = {0};
    std::size_t got = 0;
    if (std::FILE *f = pf_fopen(wide(dataPath), "rb")) {
        got = pf_fread(stored, 1, sizeof stored, f);
        pf_fclose(f);
    }
    return sniffStored(stored, got);
}

QString rebuild_VideoDataPath(const QString &rootPath, std::int32_t songNo) {
    char chain[kSongPathSize] = {0};
    path_NumberFolders(songNo, 5, chain, sizeof chain);
    return joinRoot(rootPath, QStringLiteral("MTV%1").arg(songNo / 100000)) +
           QString::fromUtf8(chain) + QLatin1Char('/') +
           QString::fromLatin1(num_Digits(songNo, 6)) + QStringLiteral(".BMV");
}

QByteArray rebuild_VideoExtension(const QString &rootPath, std::int32_t songNo) {
    const QByteArray format = rebuild_SniffStoredVideo(rebuild_VideoDataPath(rootPath, songNo));
    return format.isEmpty() ? QByteArray(kRebuildDefaultExtension) : format;
}

// ---- Song paths and problems ---------------------------------------------------

QString rebuild_SongFileRel(std::int32_t n) {
    char path[kSongPathSize] = "SONG";
    path_NumberFolders(n, 6, path, sizeof path);
    return QStringLiteral("%1/%2.ORV")
        .arg(QString::fromUtf8(path), QLatin1String(num_Digits(n, 6)));
}

QString rebuild_DataFileRel(std::int32_t n) {
    char path[kSongPathSize];
    std::snprintf(path, sizeof path, "MTV%d", n / 100000);
    path_NumberFolders(n, 5, path, sizeof path);
    return QStringLiteral("%1/%2.BMV")
        .arg(QString::fromUtf8(path), QLatin1String(num_Digits(n, 6)));
}

QString rebuild_ProblemLine(const QString &kind, std::int32_t songNo, const QString &path,
                            const QString &detail) {
    return QStringLiteral("%1 %2 %3: %4")
        .arg(kind)
        .arg(songNo, 6, 10, QLatin1Char('0'))
        .arg(path, detail);
}

// ---- The walk ----------------------------------------------------------------

QString rebuild_SongFolder(const QString &rootPath) {
    return joinRoot(rootPath, QStringLiteral("SONG"));
}

QStringList rebuild_ListSongFiles(const QString &folder,
                                  const std::function<bool()> &stopRequested) {
    const DiskListing listing = diskwalk_List(
        folder, QString(),
        [](const QString &name) {
            return name.endsWith(QLatin1String(".ORV"), Qt::CaseInsensitive);
        },
        stopRequested);
    QStringList files;
    for (const DiskFile &file : listing.files)
        if (file.utf8)
            files << file.abs;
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
        const DbStep step = pair[i].next();
        const int code = pair[i].code();
        pair[i].reset();
        sqlite3_clear_bindings(pair[i].get());
        if (step == DbStep::Done)
            return true;
        if ((code & 0xff) != SQLITE_CONSTRAINT)
            return false;
    }
    return false;
}

bool RebuildWriter::keepColumns(const QList<QByteArray> &columns) {
    QByteArray names, values;
    for (int i = 0; i < columns.size(); ++i) {
        // Column names come from the books' own tables; quoted as identifiers.
        names += (i ? ", \"" : "\"") + QByteArray(columns[i]).replace('"', "\"\"") + '"';
        values += (i ? ", ?" : "?") + QByteArray::number(i + 1);
    }
    return keptStmt_.prepare(db_,
                             "INSERT INTO ORV_SongData (" + names + ") VALUES (" + values + ");");
}

bool RebuildWriter::insertKept(sqlite3_stmt *source, int nationalColumn,
                               const QByteArray &nationalCode, std::int32_t songNo,
                               const char *extension) {
    if (!ready() || !keptStmt_.prepared() || !source) {
        ++failed_;
        return false;
    }
    begin();
    sqlite3_stmt *stmt = keptStmt_.get();
    const int columns = sqlite3_column_count(source);
    for (int i = 0; i < columns; ++i) {
        if (i == nationalColumn)
            sqlite3_bind_text(stmt, i + 1, nationalCode.constData(), nationalCode.size(),
                              SQLITE_TRANSIENT);
        else
            sqlite3_bind_value(stmt, i + 1, sqlite3_column_value(source, i));
    }
    bool ok = keptStmt_.next() == DbStep::Done;
    keptStmt_.reset();
    sqlite3_clear_bindings(stmt);
    if (ok && extension) {
        ok = step(extStmt_, [&](sqlite3_stmt *ext) {
            sqlite3_bind_int(ext, 1, songNo);
            sqlite3_bind_text(ext, 2, extension, -1, SQLITE_STATIC);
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

namespace {

// The book a rebuild replaces, read row by row as the headers come.
class PreviousBook {
public:
    // Opens the book at `path` (when given) and prepares its lookups for the
    // columns it shares with the fresh book `fresh`.
    PreviousBook(const QString &path, sqlite3 *fresh) {
        if (path.isEmpty() || !QFile::exists(path))
            return;
        if (db_Connect(QFile::encodeName(path).constData(), &db_) != 0) {
            if (db_)
                db_Close(db_);
            db_ = nullptr;
            return;
        }
        const QList<QByteArray> freshColumns = tableColumns(fresh);
        const QList<QByteArray> oldColumns = tableColumns(db_);
        QByteArray select;
        for (const QByteArray &column : freshColumns) {
            if (!oldColumns.contains(column))
                continue;
            if (column == "SongType")
                typeColumn_ = columns_.size();
            else if (column == "Index_Title")
                titleColumn_ = columns_.size();
            else if (column == "Index_Singer")
                singerColumn_ = columns_.size();
            else if (column == "National_Code")
                nationalColumn_ = columns_.size();
            select += (columns_.isEmpty() ? "\"" : ", \"") + column + '"';
            columns_ << column;
        }
        if (typeColumn_ < 0 || titleColumn_ < 0 || singerColumn_ < 0 ||
            !columns_.contains("songNo") ||
            !row_.prepare(db_, "SELECT " + select + " FROM ORV_SongData WHERE songNo = ?1;"))
            return;
        extension_.prepare(db_, "SELECT Extension FROM ORV_Extension WHERE songNo = ?1;");
    }
    ~PreviousBook() {
        row_.finalize();
        extension_.finalize();
        if (db_)
            db_Close(db_);
    }
    PreviousBook(const PreviousBook &) = delete;
    PreviousBook &operator=(const PreviousBook &) = delete;

    bool usable() const { return row_.prepared(); }
    const QList<QByteArray> &columns() const { return columns_; }
    int nationalColumn() const { return nationalColumn_; }

    // The row of the header's song when it describes the same song (same
    // kind, texts that agree): then its statement holds the row, else null.
    sqlite3_stmt *sameSong(const SongInfo &info, const RebuildRow &mapped) {
        if (!usable())
            return nullptr;
        row_.reset();
        row_.bind(1, info.songNo);
        // No row, or a row that cannot be read: the header's texts stand.
        if (row_.next() != DbStep::Row)
            return nullptr;
        bool typeOk = false;
        const int type = row_.text(typeColumn_).trimmed().toInt(&typeOk);
        if (!typeOk || type != mapped.songType)
            return nullptr;
        if (!rebuild_TextAgrees(QString::fromUtf8(mapped.title), titleFull_,
                                row_.text(titleColumn_)) ||
            !rebuild_TextAgrees(QString::fromUtf8(mapped.singer), singerFull_,
                                row_.text(singerColumn_)))
            return nullptr;
        return row_.get();
    }
    void setFull(bool title, bool singer) {
        titleFull_ = title;
        singerFull_ = singer;
    }
    QByteArray extension(std::int32_t songNo) {
        if (!extension_.prepared())
            return QByteArray();
        extension_.reset();
        extension_.bind(1, songNo);
        return extension_.next() == DbStep::Row ? QByteArray(extension_.utf8(0)) : QByteArray();
    }

private:
    static QList<QByteArray> tableColumns(sqlite3 *db) {
        QList<QByteArray> columns;
        DbStatement info(db, "PRAGMA table_info(ORV_SongData);");
        while (info.next() == DbStep::Row)
            columns << QByteArray(info.utf8(1));
        return columns;
    }

    sqlite3 *db_ = nullptr;
    DbStatement row_, extension_;
    QList<QByteArray> columns_;
    int typeColumn_ = -1, titleColumn_ = -1, singerColumn_ = -1, nationalColumn_ = -1;
    bool titleFull_ = false, singerFull_ = false;
};

const QRegularExpression &songFileName() {
    static const QRegularExpression re(QStringLiteral("^(\\d{6})\\.ORV$"),
                                       QRegularExpression::CaseInsensitiveOption);
    return re;
}

// The number in the first six characters of a name when they are digits, else 0.
std::int32_t leadingNumber(const QString &name) {
    if (name.size() < 6)
        return 0;
    for (int i = 0; i < 6; ++i)
        if (name.at(i) < QLatin1Char('0') || name.at(i) > QLatin1Char('9'))
            return 0;
    return name.left(6).toInt();
}

// Where a listed file lies: at its own path (its number, > 0), or the
// kind and words of the problem that keeps it from giving a row.
struct Placed {
    std::int32_t n = 0;
    const char *problem = nullptr;
    QString detail;
};

Placed placeOf(const DiskFile &file) {
    const QString name = file.name();
    if (!file.utf8)
        return {leadingNumber(name), "invalid-name", QStringLiteral("the name is not valid UTF-8")};
    const QRegularExpressionMatch m = songFileName().match(name);
    if (!m.hasMatch())
        return {leadingNumber(name), "stray-file",
                QStringLiteral("not a song file name (six digits and .ORV)")};
    const std::int32_t n = m.captured(1).toInt();
    const QString expected = rebuild_SongFileRel(n);
    if (n == 0 || file.rel.compare(expected, Qt::CaseInsensitive) != 0)
        return {n, "misplaced-file",
                n == 0 ? QStringLiteral("song number 0 does not exist")
                       : QStringLiteral("not in the folder of its number (%1)").arg(expected)};
    return {n, nullptr, QString()};
}

// The song kind and number a header's first bytes give (-1 when too short).
int headerKind(const QByteArray &head) {
    return head.size() >= kSongHeaderSize ? static_cast<unsigned char>(head.at(9)) : -1;
}
std::int32_t headerNumber(const QByteArray &head) {
    return head.size() >= 4 ? qFromBigEndian<qint32>(head.constData()) : 0;
}

} // namespace

void rebuild_SongInfoFromHeader(const unsigned char *image, SongInfo *info) {
    std::memset(info, 0, sizeof *info);
    unsigned char swapped[kSongHeaderSize];
    std::memcpy(swapped, image, sizeof swapped);
    songdata_SwapHeader(swapped);
    SongHeader header;
    std::memcpy(&header, swapped, sizeof header);
    info->songNo = header.songNumber;
    info->songKind = header.songKind;
    info->nationalCode = static_cast<std::int8_t>(header.nationalCode);
    // The length bytes may say up to 255: the texts are then read on into the
    // header bytes that follow their fields, as the player's tools store them.
    const int titleLength = header.titleLength;
    const int singerLength = header.singerLength;
    std::memcpy(info->title, swapped + offsetof(SongHeader, title), std::size_t(titleLength));
    std::memcpy(info->singer, swapped + offsetof(SongHeader, singer), std::size_t(singerLength));
    const int rule = songdata_InitialsRule(info->nationalCode, header.initialsRule);
    // An older header's 8-bit texts give their initials from their characters.
    const SongTextForm form = songdata_TextForm(info->nationalCode, header.songKind);
    songdata_MakeTextInitials(info->title, titleLength, info->titleInitials, rule, form);
    songdata_MakeTextInitials(info->singer, singerLength, info->singerInitials, rule, form);
    songdata_MakeTextAlphabet(info->title, titleLength, info->titleAlphabet, rule, form);
    songdata_MakeTextAlphabet(info->singer, singerLength, info->singerAlphabet, rule, form);
}

RebuildResult rebuild_Run(sqlite3 *db, const QString &rootPath, const RunHooks &hooks,
                          const QString &previousBook) {
    RebuildResult result;
    RunSummary &summary = result.summary;
    RunPacer pacer(hooks);
    const auto stop = [&pacer]() { return pacer.stop(); };
    const DiskListing listing = diskwalk_List(
        rootPath, QStringLiteral("SONG"),
        [](const QString &name) {
            return name.endsWith(QLatin1String(".ORV"), Qt::CaseInsensitive);
        },
        stop);
    result.total = listing.files.size();
    pacer.setTotal(result.total);
    summary.stopped = listing.stopped;
    const bool dump = QLoggingCategory::defaultCategory()->isDebugEnabled();
    auto report = [&result](const char *kind, std::int32_t n, const QString &path,
                            const QString &detail) {
        result.problems.push_back({QLatin1String(kind), n, path, detail});
    };

    RebuildWriter writer(db);
    PreviousBook previous(previousBook, db);
    if (previous.usable())
        writer.keepColumns(previous.columns());
    // The headers of the files at their own path are read by a few readers
    // at once, a window ahead of this loop, and taken in the order of the
    // walk; a video header's data file is read with it (its format gives the
    // extension row).
    QVector<Placed> placed;
    QVector<QString> headerPaths;
    QVector<std::int32_t> headerNumbers;
    placed.reserve(listing.files.size());
    for (const DiskFile &file : listing.files) {
        placed.push_back(placeOf(file));
        if (!placed.back().problem) {
            headerPaths.push_back(file.abs);
            headerNumbers.push_back(placed.back().n);
        }
    }
    HeaderStream headers(
        headerPaths, kSongHeaderSize, kHeaderReaders,
        [&rootPath, &headerNumbers](int i, const HeaderRead &read) {
            const std::int32_t n = headerNumbers[i];
            return rebuild_SongType(headerKind(read.head)) == kSongTypeVideo &&
                           headerNumber(read.head) == n
                       ? rebuild_VideoDataPath(rootPath, n)
                       : QString();
        },
        kShuffleBlockSize);
    QHash<std::int32_t, QString> taken; // number -> the file that gave its row
    for (int i = 0; i < listing.files.size(); ++i) {
        pacer.step(summary.done);
        if (stop()) {
            summary.stopped = true;
            break;
        }
        ++summary.done;

        // Only a header at its own path gives a row: the name's number, the
        // folders of that number and the header's number agree.
        const DiskFile &file = listing.files[i];
        if (placed[i].problem) {
            ++result.notTaken;
            report(placed[i].problem, placed[i].n, file.rel, placed[i].detail);
            continue;
        }
        const std::int32_t n = placed[i].n;
        HeaderRead data;
        const HeaderRead head = headers.take(&data);
        if (!head.readable || head.head.size() < kSongHeaderSize) {
            ++result.unreadable;
            report("unreadable-header", n, file.rel, QStringLiteral("header cannot be read"));
            continue;
        }
        SongInfo info;
        rebuild_SongInfoFromHeader(reinterpret_cast<const unsigned char *>(head.head.constData()),
                                   &info);
        if (info.songNo != n) {
            ++result.notTaken;
            report("number-mismatch", n, file.rel,
                   QStringLiteral("the header says song %1").arg(info.songNo));
            continue;
        }
        if (taken.contains(n)) {
            ++result.notTaken;
            report("duplicate-number", n, file.rel,
                   QStringLiteral("song %1 is claimed by %2 too").arg(n).arg(taken.value(n)));
            continue;
        }
        taken.insert(n, file.rel);

        const RebuildRow row = rebuild_MapRow(info);
        if (dump) {
            qDebug() << " ========================================================";
            qDebug() << "file : " << file.abs;
            qDebug() << "no. : " << row.songNo;
            qDebug() << "title : " << QString::fromUtf8(row.title);
            qDebug() << "singer : " << QString::fromUtf8(row.singer);
            qDebug() << "Nation : " << info.nationalCode;
            qDebug() << "Type : " << row.songType;
        }
        sqlite3_stmt *kept = nullptr;
        if (previous.usable()) {
            // A text whose length fills its field may have been cut.
            previous.setFull(static_cast<unsigned char>(head.head.at(10)) >= kHeaderTextBytes,
                             static_cast<unsigned char>(head.head.at(11)) >= kHeaderTextBytes);
            kept = previous.sameSong(info, row);
        }
        QByteArray extension;
        if (row.songType == kSongTypeVideo) {
            // The data's format when it is certain; else what the replaced
            // book said; else the default.
            const QByteArray sniffed =
                data.readable
                    ? sniffStored(reinterpret_cast<const unsigned char *>(data.head.constData()),
                                  std::size_t(data.head.size()))
                    : QByteArray();
            const QByteArray before = kept ? previous.extension(n) : QByteArray();
            if (!before.isEmpty() &&
                (sniffed.isEmpty() || rebuild_SameVideoFormat(before, sniffed)))
                extension = before;
            else
                extension = sniffed.isEmpty() ? QByteArray(kRebuildDefaultExtension) : sniffed;
        }
        const char *ext = row.songType == kSongTypeVideo ? extension.constData() : nullptr;
        if (kept) {
            if (writer.insertKept(kept, previous.nationalColumn(), row.nationalCode, n, ext))
                ++result.keptRows;
        } else {
            writer.insert(row, ext);
        }
    }
    writer.commit();
    for (const DiskFolderError &folder : listing.unreadable) {
        ++result.unreadableFolders;
        report("unreadable-folder", 0, folder.rel,
               QStringLiteral("the folder cannot be read (%1): its song files are not in the book")
                   .arg(folder.reason));
    }
    result.failedRows = writer.failedRows();
    // Rows of a group whose commit failed count as failed, not as entered.
    summary.stored = summary.done - result.unreadable - result.notTaken - result.failedRows;
    summary.skipped = result.notTaken;
    summary.failed = result.unreadable + result.failedRows;
    pacer.finish(summary.done);
    return result;
}

// ---- Backup and reopen -------------------------------------------------------

QString rebuild_DatabasePath(const QString &rootPath) {
    return joinRoot(rootPath, QStringLiteral("KARAOKE/ZephraDevice.db"));
}

QString rebuild_BackupPath(const QString &rootPath) {
    return rebuild_BackupPath(rootPath, 1);
}

QString rebuild_BackupPath(const QString &rootPath, int k) {
    return bookswap_BackupPath(rebuild_DatabasePath(rootPath), k);
}

namespace {

// Moves the book to the first backup name that is free; the move never
// replaces a file, so a name taken meanwhile is passed over.
bool moveToBackup(const QString &rootPath, ReopenResult &result) {
    if (!bookswap_MoveToBackup(rebuild_DatabasePath(rootPath), &result.backupPath, &result.error))
        return false;
    result.backedUp = true;
    return true;
}

// Opens the disk's book (created when missing) into `database`, attached to
// the core; on failure `database` is null and detached.
std::int32_t openBook(const QString &rootPath, sqlite3 *&database) {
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
        return code;
    }
    database = opened;
    ORV_Karaoke_AttachDB(database);
    return 0;
}

// Closes and detaches the open book, if any. False (CloseFailed in
// *result) when it cannot be closed: then nothing else may happen to it.
bool closeBook(sqlite3 *&database, ReopenResult *result) {
    if (!database)
        return true;
    const std::int32_t closed = ORV_Karaoke_CloseDB(database);
    if (closed != 0) {
        result->status = ReopenStatus::CloseFailed;
        result->code = closed;
        return false;
    }
    database = nullptr;
    ORV_Karaoke_AttachDB(nullptr);
    return true;
}

ReopenResult reopen(const QString &rootPath, sqlite3 *&database, bool backUp) {
    ReopenResult result;
    if (!closeBook(database, &result))
        return result;
    // What a killed rebuild left is settled first: the book moved aside is
    // the whole one.
    bookswap_Settle(rebuild_DatabasePath(rootPath));
    if (backUp && pf_exists(wide(rebuild_DatabasePath(rootPath))) &&
        !moveToBackup(rootPath, result)) {
        // Nothing may be rebuilt over a book that is not kept: the old book
        // is opened again as it was.
        result.status = ReopenStatus::BackupFailed;
        openBook(rootPath, database);
        return result;
    }
    result.code = openBook(rootPath, database);
    result.status = result.code == 0 ? ReopenStatus::Opened : ReopenStatus::OpenFailed;
    return result;
}

} // namespace

ReopenResult rebuild_ReopenDatabase(const QString &rootPath, sqlite3 *&database) {
    return reopen(rootPath, database, database != nullptr);
}

RebuildOutcome rebuild_Book(const QString &rootPath, sqlite3 *&database, const RunHooks &hooks,
                            bool keepOldBook) {
    RebuildOutcome outcome;
    ReopenResult &result = outcome.reopen;
    if (!closeBook(database, &result))
        return outcome;
    // The new book is built under a name of its own; the disk's book stays
    // the book until the new one is whole (see bookswap.h). A leftover of an
    // earlier kill goes first.
    const QString book = rebuild_DatabasePath(rootPath);
    bookswap_Settle(book);
    const QString building = bookswap_BuildingPath(book);
    std::FILE *made = pf_fopen(wide(building), "wb");
    if (!made) {
        // A disk that takes no new file (read-only) cannot keep the old book
        // either: nothing is rebuilt, the old book is opened again. Without
        // a KARAOKE folder there is no book to open.
        result.error = QString::fromLocal8Bit(pf_lastErrorText().c_str());
        result.code = openBook(rootPath, database);
        result.status = result.code == 0 ? ReopenStatus::BackupFailed : ReopenStatus::OpenFailed;
        return outcome;
    }
    pf_fclose(made);
    sqlite3 *fresh = nullptr;
    result.code = db_Open(QFile::encodeName(building).constData(), &fresh);
    if (result.code != 0) {
        if (fresh)
            db_Close(fresh);
        pf_remove(wide(building));
        result.status = ReopenStatus::OpenFailed;
        openBook(rootPath, database);
        return outcome;
    }
    outcome.run = rebuild_Run(fresh, rootPath, hooks,
                              keepOldBook && pf_exists(wide(book)) ? book : QString());
    const std::int32_t closed = db_Close(fresh);
    // Whole and closed: the new book is named ready, then put in place.
    QString error;
    if (closed != 0 || pf_rename(wide(building), wide(bookswap_ReadyPath(book))) != 0 ||
        !bookswap_PutInPlace(book, &result.backupPath, &error)) {
        if (closed != 0)
            error =
                QStringLiteral("the new book could not be closed (status 0x%1)").arg(closed, 0, 16);
        else if (error.isEmpty())
            error = QString::fromLocal8Bit(pf_lastErrorText().c_str());
        // The old book stays the book; the new one is given up.
        pf_remove(wide(building));
        pf_remove(wide(bookswap_ReadyPath(book)));
        result.status = ReopenStatus::BackupFailed;
        result.error = error;
        result.backupPath.clear();
        outcome.run = RebuildResult();
        openBook(rootPath, database);
        return outcome;
    }
    // A book the caller created empty just now is no earlier book: its
    // backup goes once the new book is in place (a failed swap above moves
    // it back as the book).
    if (!keepOldBook && !result.backupPath.isEmpty() && pf_remove(wide(result.backupPath)) == 0)
        result.backupPath.clear();
    result.backedUp = !result.backupPath.isEmpty();
    result.code = openBook(rootPath, database);
    result.status = result.code == 0 ? ReopenStatus::Opened : ReopenStatus::OpenFailed;
    return outcome;
}
