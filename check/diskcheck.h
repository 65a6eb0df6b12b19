// The disk check: reads every container header below SONG, the data files
// below the MTV folders and the whole song book, and reports each problem
// with the song number and the path (relative to the disk root).
//
// With `fix` it makes only repairs that lose nothing: rows for songs missing
// from the book (from their headers, as the rebuild enters them), extension
// rows for video songs (the format read from the data file, as the rebuild
// does) and the removal of leftover temporary files of an interrupted copy.
// It never removes a song file, and never a row.
//
// No widgets and no output of its own: the command line prints the report.
#pragma once

#include <QByteArray>
#include <QString>
#include <QVector>
#include <cstdint>
#include <functional>

struct sqlite3;

enum class FindingKind {
    UnreadableHeader, // a container whose header cannot be read
    DamagedHeader,    // size fields, offsets, markers, kind or text lengths wrong
    NumberMismatch,   // the header's number differs from the file name's
    TruncatedCdg,     // a CDG container shorter than its parts
    MissingData,      // a video header without its data file
    OrphanData,       // a data file without its video header
    DuplicateNumber,  // a second container claiming a number
    Misplaced,        // a song file outside the folder of its number
    LeftoverTemp,     // a temporary file of an interrupted copy
    StrayFile,        // any other file below SONG or an MTV folder
    RowWithoutFiles,  // a row of the book whose song has no file on the disk
    MissingRow,       // a container whose song has no row in the book
    MissingExtension, // a video song without its extension row
    BookUnreadable,   // the book could not be read (nothing compared with it)
};
constexpr int kFindingKindCount = int(FindingKind::BookUnreadable) + 1;

struct Finding {
    FindingKind kind;
    std::int32_t songNo = 0; // the number the file or row carries; 0 when none
    QString path;            // relative to the disk root, "/" separated
    QString detail;          // what is wrong, in words
    bool fixed = false;      // repaired by this run
};

struct CheckOptions {
    bool fix = false;
    // Called with the files handled so far and the files found.
    std::function<void(std::int64_t done, std::int64_t total)> progress;
    // Asked between files; true ends the check early (report marked stopped).
    std::function<bool()> stopRequested;
};

struct CheckReport {
    std::int64_t songs = 0;     // containers found in the folder of their number
    std::int64_t dataFiles = 0; // data files found in the folder of their number
    std::int64_t rows = 0;      // rows of the book
    QVector<Finding> findings;  // in the order: files by path, then rows by number
    double seconds = 0;
    bool stopped = false;

    int count(FindingKind kind) const;
    // Findings that this run did not repair.
    int openCount() const;
    int fixedCount() const;
};

// Runs the check on the disk whose root folder is `root`, with its book open
// on `db` (may be null: then only the files are checked and one
// BookUnreadable finding says so).
CheckReport diskcheck_Run(sqlite3 *db, const QString &root, const CheckOptions &options);

// The short name of a kind, as printed and in JSON ("missing-row").
const char *diskcheck_KindName(FindingKind kind);

// One line per finding: "<kind> <6-digit number> <path>: <detail>" (plus
// " [fixed]"), and the summary line: songs, problems by kind, repairs, time.
QString diskcheck_FindingLine(const Finding &finding);
QString diskcheck_SummaryLine(const CheckReport &report);

// The same as one JSON document.
QByteArray diskcheck_Json(const CheckReport &report, const QString &root);
