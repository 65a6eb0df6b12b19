// Rebuilding the song book (ORV_SongData, ORV_Extension) from the song files
// on the disk: every .ORV file below the disk's SONG folder gives one row,
// taken from its 2048-byte header; a video song also gives its extension row,
// taken from the head of its .BMV data file.
//
// No widgets and no message boxes: the rebuild dialog and the command-line
// tool drive the same run through RunHooks and turn its result into their
// own messages.
#pragma once

#include "bookwriter.h"
#include "core_api.h"
#include "diskproblem.h"
#include "runcontrol.h"
#include "songheader.h"
#include "videoformat.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVector>

#include <cstddef>
#include <cstdint>
#include <functional>

struct sqlite3;

// The rows of a rebuild are entered in one transaction, committed at the end
// or a stop (a stop keeps what was entered). The size of the groups other
// writers of many rows commit (bookwriter.h):
constexpr int kRebuildBatchRows = kBookWriterBatchRows;

// ---- Problems -------------------------------------------------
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

struct RebuildOptions {
    QString rootPath; // the disk's root folder
    // The book this one replaces (its backup file), or empty; see rebuild_Run.
    QString previousBook{};
};

// Walks the disk's SONG folder (counting pass, then one pass reading every
// header) and enters a row into `db` for each readable header that lies at
// its own path: file name, folders and the header's number agree, in
// 1..999999, and no other file of the number came first. Rows entered
// before a stop stay.
//
// previousBook: the book this one replaces (its backup file), or empty. For
// a header whose number and kind have a row there, and whose texts agree
// with that row's (songheader_TextAgrees), that row is taken over whole (its
// longer texts, its other columns), with the header's national code; a video
// song keeps its extension row unless the data's format is certain and
// another.
RebuildResult rebuild_Run(sqlite3 *db, const RebuildOptions &options, const RunHooks &hooks);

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
struct RebuildBookOptions {
    QString rootPath; // the disk's root folder
    // False: the book file is no earlier book (the caller created it empty
    // just now) and is not kept as a backup.
    bool keepOldBook = true;
};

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
// old book is open again.
RebuildOutcome rebuild_Book(sqlite3 *&database, const RebuildBookOptions &options,
                            const RunHooks &hooks);
