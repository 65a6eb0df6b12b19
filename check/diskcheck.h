// The disk check: reads every container header below SONG, the data files
// below the MTV folders and the whole song book, compares each row with its
// song's header (number, kind, title, singer, national code) and a video's
// extension row with the format of its data, and reports each problem with
// the song number and the path (relative to the disk root). Every name is
// seen, also one that is not valid UTF-8, and every folder that cannot be
// read is reported.
//
// The song files are the truth and the book is their index, so `fix` makes
// only repairs that lose nothing, always towards the files:
//  - first it lets the caller finish or undo interrupted changes
//    (CheckOptions::recoverChanges);
//  - a book that fails the engine's check of itself (quick_check, or
//    integrity_check when deep) is rebuilt from the song files by the
//    caller (CheckOptions::rebuildBook), the damaged book kept as a backup;
//  - rows for songs missing from the book (from their headers, as the
//    rebuild enters them), and rows made to agree with their headers (a
//    row's longer text is kept when the header's cut text begins it);
//  - extension rows: a missing one from the data, a wrong one where the
//    data's format is certain;
//  - files that belong to no song (leftover temporaries, orphan data,
//    truncated or misplaced containers, containers without a row that no
//    row can be made for) are moved below KARAOKE/Quarantine/ with their
//    paths kept, never replacing a file there, so that their numbers are
//    free again. A temporary of a song that an unfinished change record in
//    KARAOKE/Changes/ names is left where it is.
// It never deletes a file, and never a row.
//
// No widgets and no output of its own: the command line prints the report.
#pragma once

#include "runcontrol.h"

#include <QByteArray>
#include <QString>
#include <QVector>
#include <cstdint>
#include <functional>

struct sqlite3;

enum class FindingKind {
    UnreadableHeader,  // a container whose header cannot be read
    DamagedHeader,     // size fields, offsets, markers, kind or text lengths wrong
    NumberMismatch,    // the header's number differs from the file name's
    TruncatedCdg,      // a CDG container shorter than its parts
    MissingData,       // a video header without its data file
    OrphanData,        // a data file without its video header
    DuplicateNumber,   // a second container claiming a number
    Misplaced,         // a song file outside the folder of its number
    LeftoverTemp,      // a temporary file of an interrupted copy
    StrayFile,         // any other file below SONG or an MTV folder
    RowWithoutFiles,   // a row of the book whose song has no file on the disk
    MissingRow,        // a container whose song has no row in the book
    MissingExtension,  // a video song without its extension row
    RowHeaderMismatch, // a row whose kind, texts or national code differ from its header
    ExtensionMismatch, // a video's extension row naming another format than its data's
    RowOutOfRange,     // a row numbered outside 1..999999 (no song files can be its)
    InvalidName,       // a file whose name (or a folder's above it) is not valid UTF-8
    UnreadableFolder,  // a folder that cannot be read (its files are not checked)
    ChangeWaiting,     // an interrupted change waiting in KARAOKE/Changes, or a record set aside
    BookUnreadable,    // the book could not be read (nothing compared with it)
    Unplayable,        // a song whose media will not play (the media check; never fixed)
    BookDamaged,       // the book fails the engine's own check of its pages and indexes
};
constexpr int kFindingKindCount = int(FindingKind::BookDamaged) + 1;

struct Finding {
    FindingKind kind;
    std::int32_t songNo = 0; // the number the file or row carries; 0 when none
    QString path;            // relative to the disk root, "/" separated
    QString detail;          // what is wrong, in words
    bool fixed = false;      // repaired by this run
    QString movedTo;         // where the fix moved the file (relative to the root), else empty
    QString reason;          // Unplayable: the media check's reason code
};

// Where the fix moves files that belong to no song, relative to the disk root.
constexpr char kQuarantineFolder[] = "KARAOKE/Quarantine";

struct CheckOptions {
    bool fix = false;
    // With `fix`, called before anything else: finishes or undoes the
    // changes that unfinished records in KARAOKE/Changes/ name, so that the
    // check sees the disk as they leave it.
    std::function<void(sqlite3 *db, const QString &root)> recoverChanges;
    // The book is checked as a database with PRAGMA quick_check; deepBook:
    // with integrity_check (also every index against its table).
    bool deepBook = false;
    // With `fix`, called when the book is damaged: rebuilds it from the song
    // files, keeping the damaged one as a backup. Returns the new book's
    // connection (the old one is closed then) and the backup's path relative
    // to the root, or null with *error (the old connection stays usable).
    std::function<sqlite3 *(QString *backup, QString *error)> rebuildBook;
    // Told of each container in the folder of its number whose header is
    // sound: its number, the header's kind, its paths (relative, full) and
    // its first 2048 bytes as read (the media check judges these songs).
    std::function<void(std::int32_t songNo, int kind, const QString &rel, const QString &abs,
                       const QByteArray &header)>
        containerSeen;
};

struct CheckReport {
    std::int64_t songs = 0;     // containers found in the folder of their number
    std::int64_t dataFiles = 0; // data files found in the folder of their number
    std::int64_t rows = 0;      // rows of the book
    QVector<Finding> findings;  // in the order: files by path, then rows by number
    double seconds = 0;
    // The media check, when it ran: songs whose media were read, and songs
    // whose verdict came from its cache.
    bool mediaChecked = false;
    std::int64_t mediaRead = 0;
    std::int64_t mediaFromCache = 0;
    // done: files handled; stored: findings repaired; failed: findings left
    // open; stopped: a stop request ended the check early.
    RunSummary summary;

    int count(FindingKind kind) const;
    // Findings that this run did not repair.
    int openCount() const;
    int fixedCount() const;
};

// Runs the check on the disk whose root folder is `root`, with its book open
// on `db` (may be null: then only the files are checked and one
// BookUnreadable finding says so). Progress counts the files handled against
// the files found; the stop request is looked at between files.
CheckReport diskcheck_Run(sqlite3 *db, const QString &root, const CheckOptions &options,
                          const RunHooks &hooks = {});

// The short name of a kind, as printed and in JSON ("missing-row").
const char *diskcheck_KindName(FindingKind kind);

// One line per finding: "<kind> <6-digit number> <path>: <detail>" (plus
// " [fixed]" and, for a moved file, " (moved to <path>)"), and the summary
// line: songs, problems by kind, repairs, time.
QString diskcheck_FindingLine(const Finding &finding);
QString diskcheck_SummaryLine(const CheckReport &report);

// The same as one JSON document.
QByteArray diskcheck_Json(const CheckReport &report, const QString &root);
