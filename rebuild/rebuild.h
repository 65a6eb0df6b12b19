// Rebuilding the song book (ORV_SongData, ORV_Extension) from the song files
// on the disk: every .ORV file below the disk's SONG folder gives one row,
// taken from its 2048-byte header; a video song also gives its extension row,
// taken from the head of its .BMV data file.
//
// No widgets and no message boxes: the rebuild dialog and the command-line
// tool drive the same run through RunHooks and turn its result into their
// own messages.
#pragma once

#include "core_api.h"
#include "db_statement.h"
#include "runcontrol.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVector>

#include <cstddef>
#include <cstdint>
#include <functional>

struct sqlite3;

// Rows are committed in groups of this many (and at the end or a stop), so
// that a large disk is entered in seconds and a stop keeps what was entered.
constexpr int kRebuildBatchRows = 2000;

// The extension entered for a video song whose data is not recognised.
constexpr char kRebuildDefaultExtension[] = "avi";

// ---- Texts -----------------------------------------------------------------
// 8-bit text in the Windows-1252 code page (the code page of the PCs these
// disks are written with), up to its first zero byte or maxBytes.
QString rebuild_DecodeWindows1252(const char *bytes, std::size_t maxBytes);
// UTF-16LE code units, up to the first zero code unit or maxBytes / 2 units.
QString rebuild_DecodeUtf16(const char *bytes, std::size_t maxBytes);

// The header keeps each text in a field of this many bytes (32 UTF-16 code
// units, or 64 bytes of 8-bit text); a text that fills it may have been cut.
constexpr int kHeaderTextBytes = 64;

// True when the header's texts are 8-bit (national code 12 and a kind other
// than 5, 6 and 12), as rebuild_MapRow reads them.
bool rebuild_EightBitTexts(int nationalCode, int songKind);

// True when a row's text agrees with its header's: the same text, or, when
// the header's field is full (its text may have been cut), a longer text
// that the header's begins. A character above U+FFFF in the row counts as
// U+FFFF, as the header stores it.
bool rebuild_TextAgrees(const QString &headerText, bool headerFull, const QString &rowText);

// ---- Row mapping -----------------------------------------------------------
// The values of one ORV_SongData row, texts in UTF-8.
struct RebuildRow {
    std::int32_t songNo = 0;
    int songType = 0;        // 1, 2, 3 or 12
    QByteArray nationalCode; // "%04d" of the header's signed byte: 12 -> "0012", -56 -> "-056"
    QByteArray songTypeText; // "%04d"
    QByteArray title, singer;
    QByteArray titleInitials, singerInitials, titleAlphabet, singerAlphabet;
    QByteArray banjugiKey, genderCode, genderChange, vcdMelody, vcdVolume;
    bool eightBitTexts = false; // texts were read as Windows-1252
};

// The song type of a header's song kind: 0 -> 1, 5 or 6 -> 2, 12 -> 12, else 3.
int rebuild_SongType(int songKind);
// Maps a header (as ORV_Karaoke_ReadSongHeader returns it) to its row. The
// texts are 8-bit when the national code is 12 and the kind is 0 or any kind
// but 5, 6 and 12; UTF-16 otherwise.
RebuildRow rebuild_MapRow(const SongInfo &info);

// The header as ORV_Karaoke_ReadSongHeader gives it, from the 2048 bytes at
// the start of a container (as the file holds them).
void rebuild_SongInfoFromHeader(const unsigned char *image, SongInfo *info);

// ---- Video format ----------------------------------------------------------
// The file extension (lower case, without dot) of the video format whose
// first bytes are `head` (the unshuffled head of the data), or nullptr when
// the format is not recognised. Recognised: MP4, MOV, 3GP, 3G2, M4V, AVI,
// Matroska (mkv) and WebM, MPEG-TS (ts) and M2TS, MPEG-PS (mpg), FLV,
// ASF (wmv), RealMedia (rm).
const char *rebuild_SniffVideoFormat(const unsigned char *head, std::size_t size);

// True when two extensions name one container format (the MP4 family with
// QuickTime, Matroska with WebM, the MPEG transport streams, the MPEG
// program streams, ASF, RealMedia, AVI, FLV), letter case ignored. An
// extension outside them only agrees with itself.
bool rebuild_SameVideoFormat(const QByteArray &a, const QByteArray &b);

// The format of a stored data file (its head unshuffled), or an empty text
// when the file cannot be read or its format is not recognised.
QByteArray rebuild_SniffStoredVideo(const QString &dataPath);

// The .BMV data file of a video song number below the disk root.
QString rebuild_VideoDataPath(const QString &rootPath, std::int32_t songNo);
// The extension for the video song: read from the head of its .BMV file
// (unshuffled), kRebuildDefaultExtension when the file is missing or its
// format is not recognised.
QByteArray rebuild_VideoExtension(const QString &rootPath, std::int32_t songNo);

// ---- Song paths and problems -------------------------------------------------
// Where the files of song n (1..999999) lie, relative to the disk root.
QString rebuild_SongFileRel(std::int32_t n);
QString rebuild_DataFileRel(std::int32_t n);

// A song file that the rebuild did not take, or a folder it could not read,
// with the kind names of the disk check ("number-mismatch", "misplaced-file",
// "duplicate-number", "stray-file", "invalid-name", "unreadable-header",
// "unreadable-folder").
struct RebuildProblem {
    QString kind;
    std::int32_t songNo = 0; // the number the file carries; 0 when none
    QString path;            // relative to the disk root, "/" separated
    QString detail;
};
// "<kind> <6-digit number> <path>: <detail>", as the disk check prints a finding.
QString rebuild_ProblemLine(const QString &kind, std::int32_t songNo, const QString &path,
                            const QString &detail);

// ---- The walk --------------------------------------------------------------
// The SONG folder of the disk.
QString rebuild_SongFolder(const QString &rootPath);
// Every file below `folder` (recursively, symbolic links not followed) whose
// name ends in ".ORV" in any letter case, sorted by path so that a run is
// repeatable (of two files with one number, the later path gives the row).
// Temporary copies ("*.ORV.tmp") do not end in ".ORV" and are not listed,
// nor are names that are not valid UTF-8 (rebuild_Run reports those).
// Stops early, with what it found so far, when stopRequested says so.
QStringList rebuild_ListSongFiles(const QString &folder,
                                  const std::function<bool()> &stopRequested = {});

// ---- The database ----------------------------------------------------------
// Inserts rows and extension rows through two prepared statements (bound
// values), grouping them in transactions of kRebuildBatchRows rows.
class RebuildWriter {
public:
    explicit RebuildWriter(sqlite3 *db);
    ~RebuildWriter(); // commits what is pending
    RebuildWriter(const RebuildWriter &) = delete;
    RebuildWriter &operator=(const RebuildWriter &) = delete;

    bool ready() const {
        return songStmt_[0].prepared() && songStmt_[1].prepared() && extStmt_[0].prepared() &&
               extStmt_[1].prepared();
    }
    // Inserts (or replaces: songNo is UNIQUE ON CONFLICT REPLACE) one row; a
    // video song's extension row too when extension is not null. False when
    // a statement failed.
    bool insert(const RebuildRow &row, const char *extension);
    // Inserts a row kept from an earlier book: the current row of `source`,
    // whose columns are those given to keepColumns, with nationalCode in
    // column nationalColumn (a video song's extension row too when extension
    // is not null). False when a statement failed.
    bool insertKept(sqlite3_stmt *source, int nationalColumn, const QByteArray &nationalCode,
                    std::int32_t songNo, const char *extension);
    // Prepares the statement of insertKept for these columns of ORV_SongData.
    bool keepColumns(const QList<QByteArray> &columns);
    // Commits the open group. False when the commit failed (its rows are lost).
    bool commit();
    // Rows whose insert or commit failed so far.
    std::int64_t failedRows() const { return failed_; }

private:
    bool begin();
    // Steps the first statement of the pair; when the song number is there
    // already, the second one, which replaces the existing row. bind fills
    // the one that runs.
    bool step(DbStatement (&pair)[2], const std::function<void(sqlite3_stmt *)> &bind);

    sqlite3 *db_;
    // [0]: INSERT OR FAIL, [1]: INSERT (replacing through the songNo column's
    // ON CONFLICT REPLACE). A replacing insert needs a statement journal
    // inside a transaction, which the encrypted database makes costly (each
    // page it saves is encrypted); a new song number never does.
    DbStatement songStmt_[2];
    DbStatement extStmt_[2];
    DbStatement keptStmt_;
    bool inTransaction_ = false;
    int pending_ = 0;
    std::int64_t failed_ = 0;
};

// ---- The run ---------------------------------------------------------------
// The hooks: progress counts the files processed against the files found
// (by time, and always the final count); the stop request is looked at
// before each file and stops the run before that file.
struct RebuildResult {
    // done: files processed; stored: rows entered; skipped: headers not
    // taken (notTaken); failed: unreadable headers and rows the database did
    // not take; stopped: a stop was requested before the last file.
    RunSummary summary;
    std::int64_t total = 0;      // .ORV files found
    std::int64_t unreadable = 0; // files whose header could not be read (no row)
    std::int64_t notTaken = 0;   // headers not at their own path, or a second one (no row)
    std::int64_t failedRows = 0; // rows the database did not take
    std::int64_t keptRows = 0;   // of the rows entered: taken over from the replaced book
    std::int64_t unreadableFolders = 0;
    // What was not taken, in the order of the walk: every unreadable header,
    // every header not taken, every folder that could not be read.
    QVector<RebuildProblem> problems;
};

// Walks the disk's SONG folder (counting pass, then one pass reading every
// header) and enters a row into `db` for each readable header that lies at
// its own path: file name, folders and the header's number agree, in
// 1..999999, and no other file of the number came first. Rows entered
// before a stop stay.
//
// previousBook: the book this one replaces (its backup file), or empty. For
// a header whose number and kind have a row there, and whose texts agree
// with that row's (rebuild_TextAgrees), that row is taken over whole (its
// longer texts, its other columns), with the header's national code; a video
// song keeps its extension row unless the data's format is certain and
// another.
RebuildResult rebuild_Run(sqlite3 *db, const QString &rootPath, const RunHooks &hooks,
                          const QString &previousBook = QString());

// ---- Backup and reopen -------------------------------------------------------
// The database file of the disk and the name of its first backup.
QString rebuild_DatabasePath(const QString &rootPath);
QString rebuild_BackupPath(const QString &rootPath);
// The name of the k-th backup: k = 1 the first (rebuild_BackupPath), then
// "ZephraDevice.db.Bak2", "ZephraDevice.db.Bak3", ...
QString rebuild_BackupPath(const QString &rootPath, int k);

enum class ReopenStatus {
    Opened,       // `database` is the fresh database, attached to the core
    CloseFailed,  // the open database could not be closed; nothing changed
    BackupFailed, // the book could not be kept as a backup: nothing changed,
                  // the old book is open again in `database` (null when that failed)
    OpenFailed,   // the database could not be opened; `database` is null and detached
};

struct ReopenResult {
    ReopenStatus status = ReopenStatus::OpenFailed;
    bool backedUp = false; // the old book was moved to backupPath
    QString backupPath;    // the backup made by this reopen (full path), else empty
    QString error;         // BackupFailed: the system's words
    std::int32_t code = 0; // the failed core call's status
};

// Closes `database` when it is open, moves the disk's book aside under the
// first backup name that is free (never replacing a file and never opening
// an earlier book as the base of the new one), opens a fresh book into
// `database` and attaches it to the core. Without a book on the disk nothing
// is moved. When the book cannot be moved (a read-only disk) nothing is
// rebuilt: BackupFailed. On failure `database` is never left pointing at a
// closed connection.
ReopenResult rebuild_ReopenDatabase(const QString &rootPath, sqlite3 *&database);

// ---- The whole rebuild -------------------------------------------------------
struct RebuildOutcome {
    ReopenResult reopen; // the run took place only when reopen.status is Opened
    RebuildResult run;
};

// The rebuild as both front ends offer it: `database` is closed, a fresh
// book is built by rebuild_Run under a name of its own (the disk's book, the
// replaced book, stays in place and is the book until then), and when it is
// whole the old book moves to the first free backup name and the new one
// takes its place (bookswap.h; a kill at any point leaves the old book or
// the new one whole). The book is then opened into `database` and attached.
// A disk that takes no new file is BackupFailed: nothing is rebuilt and the
// old book is open again. keepOldBook false: the book file is no earlier
// book (the caller created it empty just now) and is not kept as a backup.
RebuildOutcome rebuild_Book(const QString &rootPath, sqlite3 *&database, const RunHooks &hooks,
                            bool keepOldBook = true);
