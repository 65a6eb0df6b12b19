// Copying the songs of one disk (a player's disk or a song pack laid out
// like one) to other player's disks, as they are: the containers and data
// files byte for byte, then their rows with every column and their extension
// rows. No widgets; the caller opens and locks each disk and hands in its
// root and its book.
//
// Per target a plan sorts every song of the source into one of:
//   added     the target has neither a row nor files of that number
//   replaced  the target holds the number with other bytes or another row
//   kept      as replaced, but the operator asked to keep existing songs
//   same      files (sizes and modification times, the 2048-byte header
//             where the times are not the very same, or every byte with
//             verify), row and extension row all equal
// and, with deleteExtra, each song of the target's book that the source
// lacks as deleted. The files are learned from one listing of each song
// folder on each side, never from an open of a file that is not there.
//
// A target with less free room than its plan's copies take (plus its book
// and a margin) first lets go of the oldest songs of its own trash, and its
// report names them.
//
// The run reads each song of the source once and writes it to every target
// that needs it, through one buffer of kSyncBufferSize bytes (its two halves
// in turn: the targets write one side by side while the next chunk is read
// into the other; a single target is copied by the kernel where it can), as
// the core's song change module lays down a copy (songchange.h), its records
// in the target's copy log (SongCopyLog): a block saying that the song's
// temporaries are being written, each file under <final>.tmp in its final
// folder, the block of the whole change (flushed to the disk unless the
// number is new to the target: SongCopyAsIs::fresh), the final moves (data
// first, header last), the row and the extension row. A song the target holds
// under a replaced number first goes into the target's trash (songtrash.h),
// files and rows, so the copy goes onto a free number; one that cannot move
// keeps its number and is told as a problem. Rows are committed in groups and the log ends with
// each commit, so the next open after a kill finishes every placed song and removes the temporaries
// of the others. A target that cannot be written (full, vanished, its book failing) stops with its
// own report; the others go on. A song already the same is not touched, so a run after an
// interrupted one copies only what is left. Deleted songs go through the core's deletion (record,
// files, row).
#pragma once

#include "runcontrol.h"
#include "songchange.h"
#include "songtrash.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QVector>
#include <cstdint>
#include <functional>

struct sqlite3;

constexpr int kSyncBufferSize = 4 << 20;
constexpr int kSyncHasData = 1;   // the song's .BMV
constexpr int kSyncHasHeader = 2; // the song's .ORV

// A disk taking part in a sync: its root folder (holding KARAOKE and the song
// folders) and its open book.
struct SyncDisk {
    QString root;
    sqlite3 *db = nullptr;
};

struct SyncOptions {
    bool deleteExtra = false;  // delete the target's songs that the source lacks
    bool keepExisting = false; // leave a song the target holds with other bytes
    bool verify = false;       // compare every byte, and read each written file back
    bool dryRun = false;       // plan every target and change nothing
};

// One cell of a row, as the engine stores it.
using SyncCell = SongRowCell;

// A song of a book: every column of its ORV_SongData row (in the table's
// column order) and its extension (hasExtension false: no extension row),
// packed into one block: a plan holds two books of up to a million songs,
// and a cell of its own per column would take hundreds of megabytes. Two
// songs with the same row and extension row have the same block.
struct SyncSong {
    int songNo = 0;
    int songType = 0;
    bool hasExtension = false;
    QByteArray packed;
    // The cells of the row, and the extension's cell.
    QVector<SyncCell> row() const;
    SyncCell extension() const;
};

// Every song of the book in number order. Rows numbered outside 1..999999
// name no song files: they are left out, and their numbers go to *outside
// when given. False with *error when the book cannot be read.
bool sync_ReadBook(sqlite3 *db, QVector<SyncSong> *songs, QString *error,
                   QVector<qint64> *outside = nullptr);

struct SyncPlan {
    QVector<int> added, replaced, kept, deleted, same;
    QVector<int> deletedTypes; // the song type of each of `deleted`, from the target's book
    // The files the source holds of each song to copy (added or replaced):
    // kSyncHasData | kSyncHasHeader.
    QHash<int, int> sourceFiles;
    // Numbers whose files were the same while the row or extension differed:
    // only the row is written for them.
    QVector<int> rowOnly;
    // Songs of the source whose files are missing there (never copied).
    QVector<int> missingAtSource;
    // Rows numbered outside 1..999999 on the source and on this target: they
    // name no song files and are left alone (never copied, never deleted).
    QVector<qint64> outsideAtSource, outsideAtTarget;
    // The room the copies take on this target: the bytes of the source's
    // files to copy, the bytes of the target's files they replace (moved into
    // its trash, so they free no room), and the largest song to copy.
    qint64 copyBytes = 0, replacedBytes = 0, largestCopy = 0;
    // "A added, R replaced, K kept, D deleted, S same"
    QString line() const;
    int toCopy() const { return added.size() + replaced.size(); }
};

// The plan for one target; a target without a book (db null, a disk not yet
// prepared) plans against an empty one. False with *error when the target's book cannot
// be read or a file of the source cannot be read.
bool sync_Plan(const SyncDisk &source, const QVector<SyncSong> &sourceSongs, const SyncDisk &target,
               const SyncOptions &options, SyncPlan *plan, QString *error);

struct SyncTargetReport {
    enum Status {
        Done,    // every planned song handled (see problems for single songs)
        Stopped, // the operator stopped the run
        Failed,  // the target could not be written any more (see failure)
    } status = Done;
    SyncPlan plan;
    int added = 0, replaced = 0, deleted = 0; // songs done
    // Songs of this target's trash emptied for good before the copies, oldest
    // first, because the target had less room than they take.
    QVector<TrashEntry> emptied;
    QString failure;
    QStringList problems; // single songs that could not be handled
};

// The run's hooks: progress counts the songs every target has handled
// against all that their plans hold; CANCEL or Ctrl-C (stopRequested) is
// asked between songs and between the chunks of a file, and a song stopped
// inside leaves nothing.
struct SyncHooks : RunHooks {
    // Target `target` (index into the targets) has handled done of total songs.
    std::function<void(int target, int done, int total)> targetProgress;
    // Before the first change of target `target`'s files or book (once per
    // target whose plan changes anything; never on a dry run): the command
    // keeps a snapshot of its book.
    std::function<void(int target)> beforeChange;
};

// A report per target, in the targets' order, and the run's summary, which
// counts songs over every target: done (each planned song handled, whatever
// its end), stored (added, replaced or deleted), skipped (kept at the
// operator's wish, or already the same), failed (each of a target's
// problems, the planned songs a failed target never reached, and one for a
// target without a plan). stopped: a stop request ended the run.
struct SyncResult {
    RunSummary summary;
    QVector<SyncTargetReport> targets;
};

// Plans every target and, unless options.dryRun, carries the plans out. A
// plan that cannot be made is that target's Failed report.
SyncResult sync_Run(const SyncDisk &source, const QVector<SyncDisk> &targets,
                    const SyncOptions &options, const SyncHooks &hooks = {});

// The paths of a song's two files below root: its .ORV (container or header)
// and its .BMV (video data).
QString sync_HeaderPath(const QString &root, int songNo);
QString sync_DataPath(const QString &root, int songNo);
