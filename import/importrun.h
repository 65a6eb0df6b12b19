// The import run: each ticked file in turn gets a song number (checked
// against the song book and the song files on the disk, with the operator's
// answer on a conflict; a lookup that fails ends the run), is copied onto the
// disk in the run's own thread (songchange_ImportCopy), and is entered in the
// song book. The rows of a group of songs are committed together, once the
// copied data is on the disk (see songchange.h, "An import's copies").
//
// The run needs the outside world only through ImportHooks (the shared run
// hooks and a failure notice), so the import dialog and a command line drive
// the same run: the dialog shows its boxes and processes events in the
// hooks, a command line answers from its options.
// copyPercent, which the run keeps during each copy, only draws the file's
// progress. A front end's hooks are called in the run's thread, also during
// a copy: a stop asked there ends the copy after the chunk in progress.
#pragma once

#include "core_api.h"
#include "runcontrol.h"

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

// What happened to one file, for the caller to tell the operator.
struct ImportEvent {
    enum Kind {
        ConflictQueryFailed, // the number could not be looked up; the run ends
        FreeNumberQueryFailed,
        FreeNumberNotInteger,
        NoExtension,   // name
        RequestFailed, // the copy could not be queued (or its path is too long); path
        CopyFailed,    // the copy failed (the number keeps what it had); path
        InsertFailed,  // the song is on the disk but its row was not entered; row
        TextRefused,   // the title or singer breaks the song text rule; reason
        Unplayable,    // left out: the file will not play; path, reason, sentence
        Duplicate,     // already on the disk; path, reason ("bytes" or "recording"),
                       // sentence ("already on the disk as No. 1234")
        // Not failures: told so that the operator knows where a song went.
        Trashed,      // an Overwrite moved the song of songNo into the trash; path
                      // (the file replacing it), sentence ("No. 7 (Title - Singer)")
        TrashEmptied, // the disk was short of room: the trash's song songNo was
                      // removed for good; sentence names it and when it was trashed
        // A failure: the song of songNo could not go into the trash, so the
        // file was not copied over it; path, reason
        NotTrashed,
    } kind;
    QString name;
    QString path;
    QString statement;     // ConflictQueryFailed, InsertFailed: the statement
    QString escapedTitle;  // InsertFailed
    QString escapedSinger; // InsertFailed
    QString reason{};      // TextRefused: "the title ... holds a tab (U+0009)";
                           // Unplayable: the media check's reason code
    QString sentence{};    // Unplayable: what is wrong, for people
    int songNo = 0;        // Trashed, TrashEmptied, NotTrashed: the song's number
};

// The error log's line for an event, the same for every front end.
QString importEventLogLine(const ImportEvent &event);

// The operator's answer for a file that will not play.
enum class UnplayableAnswer {
    Import,  // copied all the same
    Skip,    // left out
    SkipAll, // left out, and so is every later file that will not play, unasked
};

// The operator's answer for a file that is already on the disk: the same
// three (import anyway, skip it, skip every such file).
using DuplicateAnswer = UnplayableAnswer;

class DupDiskIndex;

struct ImportHooks : RunHooks {
    // Tells of one file's failure, or (Unplayable) of a file left out.
    std::function<void(const ImportEvent &)> notify;
    // Tells of a file stored with its row, and the number it got (another
    // than it asked for after "Next No."). The row is told when it is
    // entered into the group's transaction; should that group's commit fail,
    // each of its files is told again as InsertFailed (its record stays, and
    // the next open enters the row).
    std::function<void(const ImportFile &, int songNo)> stored{};
    // When set, each file is judged (the media check's fast stage) before
    // it takes a number, and this is asked about each one that will not
    // play (the event: name, path, reason, sentence). Unset: no file is
    // judged.
    std::function<UnplayableAnswer(const ImportEvent &)> unplayable;
    // When set (with ImportOptions::duplicates), each file is compared with
    // the songs already on the disk before it takes a number, and this is
    // asked about each one found there (the event: name, path, reason,
    // sentence).
    std::function<DuplicateAnswer(const ImportEvent &)> duplicate{};
};

struct ImportOptions {
    QVector<ImportFile> files;
    int firstSongNo = 1;   // number of the first file that brings none of its own
    int nationalCode = 12; // country of the files that bring none of their own
    // The disk's songs to compare each file with (hook `duplicate`): by their
    // media data, and with compareRecordings by their recording too.
    DupDiskIndex *duplicates = nullptr;
    bool compareRecordings = false;
    // The disk's free bytes, asked before the run: a disk short of room for
    // the files lets go of its oldest trashed songs first (each told as a
    // TrashEmptied event). Empty: the file system's own figure.
    std::function<qint64()> freeBytes{};
};

enum class ImportOutcome {
    Completed,         // every file was processed
    Stopped,           // a stop request ended the run
    ConflictCancelAll, // "Cancel" for all conflicts ended the run
    QueryFailed,       // a number could not be looked up
};

// The summary counts files: done (each file whose handling ended), stored
// (copied with its row entered), skipped (left out at a taken number by a
// Skip or Cancel answer, or left out because it will not play) and failed
// (one ImportEvent each).
struct ImportResult {
    ImportOutcome outcome = ImportOutcome::Completed;
    RunSummary summary;
    int nextSongNo = 1;         // the number the next file would have taken
    bool endedAtCancel = false; // the last file handled was left out by a Cancel answer
    int unplayable = 0;         // files left out because they will not play (in skipped too)
    int duplicates = 0;         // files left out because they are on the disk (in skipped too)
    int trashed = 0;            // songs an Overwrite moved into the trash
    int emptied = 0;            // songs removed from the trash for good to make room
};

// The bytes an import of `files` needs on the disk: each file (a CDG file's
// MP3 beside it too) and a MiB to spare.
qint64 importNeededBytes(const QVector<ImportFile> &files);

// Imports options.files in turn from options.firstSongNo on. A disk short of
// room first empties its oldest trashed songs (see ImportOptions::freeBytes).
// An answer Overwrite moves the number's song (files and rows) into the
// trash before the copy, which then goes onto the free number. Progress counts the files
// handled against the number of files; during a copy it is told again (by
// time) so that a front end can draw the copy's share from copyPercent. A
// Skip or Cancel answer for all leaves out (or ends the run at) every later
// taken number without asking again.
ImportResult runImport(sqlite3 *db, const ImportOptions &options, const ImportHooks &hooks);
