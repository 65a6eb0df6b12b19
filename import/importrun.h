// The import run: each ticked file in turn gets a song number (checked
// against the song book and the song files on the disk, with the operator's
// answer on a conflict; a lookup that fails ends the run), is handed
// to the background worker as a copy request, is followed until the worker
// reports its end, and is entered in the song book.
//
// The run needs the outside world only through ImportHooks, so the import
// dialog and a command line drive the same run: the dialog shows its boxes
// and processes events in the hooks, a command line answers from its options.
// The copy's end comes from core_WaitForJob; copyPercent, which the core's
// progress callback keeps, only draws the file's progress.
#pragma once

#include "core_api.h"

#include <QString>
#include <QVector>
#include <functional>

struct sqlite3;

struct ImportFile {
    QString name;       // the listed name (title, singer and type come from it)
    QString sourcePath; // full path of the file to copy
    // A file of a catalog comes with its own number (0: the run's next
    // number), texts (else split from the name) and country (-1: the run's).
    int songNo = 0;
    bool hasTexts = false;
    QString title{};
    QString singer{};
    int nationalCode = -1;
};

enum class ConflictAnswer { Overwrite, NextNo, Cancel };

struct ConflictQuestion {
    int songNo;
    QString newName;
    QString existingTitle; // empty when filesWithoutRow
    QString existingSinger;
    // The number's song files lie on the disk but the book lists no song there.
    bool filesWithoutRow = false;
};

struct ConflictDecision {
    ConflictAnswer answer = ConflictAnswer::Overwrite;
    bool forAll = false; // apply the answer to every later conflict of the run
};

// What happened to one file, for the caller to tell the operator.
struct ImportEvent {
    enum Kind {
        ConflictQueryFailed, // the number could not be looked up; the run ends
        FreeNumberQueryFailed,
        FreeNumberNotInteger,
        NoExtension,   // name
        RequestFailed, // the copy could not be queued (or its path is too long); path
        CopyFailed,    // the worker reported a failure; path
        InsertFailed,  // the song is on the disk but its row was not entered; row
    } kind;
    QString name;
    QString path;
    QString statement;     // ConflictQueryFailed, InsertFailed: the statement
    QString escapedTitle;  // InsertFailed
    QString escapedSinger; // InsertFailed
};

// The error log's line for an event, the same for every front end.
QString importEventLogLine(const ImportEvent &event);

struct ImportHooks {
    // Runs before each file, on every poll of the worker and before each
    // step of the free-number search.
    std::function<void()> keepResponsive;
    // True once when a stop was asked for since the last look (consumes it).
    std::function<bool()> takeStopRequest;
    // Answers a number conflict.
    std::function<ConflictDecision(const ConflictQuestion &)> decide;
    // Tells of one file's failure.
    std::function<void(const ImportEvent &)> notify;
    // The share of files processed changed (0..100), or the copy progressed.
    std::function<void(int totalPercent)> progress;
};

// State of a run, kept by the caller between runs.
struct ImportState {
    bool conflictForAll = false;
    bool conflictNextNo = false;
    bool conflictCancel = false;
    int checkedCount = 0; // files of the run: divisor of the total share
    int nextSongNo = 1;   // number of the next copied file
    int nationalCode = 12;
    int processedCount = 0;
    int importedCount = 0; // songs stored with their row in this run
    int totalPercent = 0;
    SongCopyRequest copyRequest{};
};

enum class ImportOutcome {
    Completed,         // every file was processed
    Stopped,           // a stop request ended the run
    ConflictCancelAll, // "Cancel" for all conflicts ended the run
    QueryFailed,       // a number could not be looked up
};

// Imports `files` from state.nextSongNo on. Resets the conflict answers and
// counters of `state` first; sets checkedCount to the number of files.
ImportOutcome runImport(sqlite3 *db, const QVector<ImportFile> &files, ImportState &state,
                        const ImportHooks &hooks);
