// The trash: a removed song is moved, not deleted.
//
// Every removal of a song (a deletion of one song or of a range, and every
// other change that takes a song off its number) moves the song's files by
// rename into a folder of their own below the disk's trash folder, with the
// song's rows beside them, and only then deletes the rows:
//
//   <root>/KARAOKE/Trash/<when>-<NNNNNN>/song.txt     its rows ("key=value"
//                                                     lines, values encoded,
//                                                     an end line)
//   <root>/KARAOKE/Trash/<when>-<NNNNNN>/NNNNNN.ORV    its header or container
//   <root>/KARAOKE/Trash/<when>-<NNNNNN>/NNNNNN.BMV    its data
//
// <when> is the time of the removal in UTC, yyyyMMdd-HHmmss-zzz; the folder's
// name is the entry's id. The player reads only the book and the song
// folders, so it never sees the trash; a number whose song went to the
// trash is free.
//
// Order of a move into the trash (each a step of the test seam):
//   1. the change's record (KARAOKE/Changes), naming the entry
//   2. the entry's folder (made new) and its song.txt (whole once it ends
//      in its end line)
//   3. the header, then the data, renamed into the entry
//   4. the rows deleted, then the record removed
// The next open finishes a move whose song.txt is whole (moves the files
// left, deletes the rows) and undoes one whose song.txt is not (the entry's
// leftovers go; the song never moved).
//
// A restore is the same the other way round: its record, the data then the
// header back into place (never replacing a file), the rows entered as they
// were (the new number when asked), the entry removed, the record removed.
// The next open finishes a restore whose header (a song without one: its
// data) is in place and undoes one whose header is not.
//
// Everything read from the trash is input from outside: an entry is used
// only when its id has the form above, its song.txt is whole and names the
// id's number, its row has the book's columns, and its files are the
// number's own song files.
#pragma once

#include "songchange.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVector>
#include <cstdint>
#include <functional>

struct sqlite3;

// The trash folder, relative to the disk's root.
extern const char kTrashFolder[]; // "KARAOKE/Trash"

// One song in the trash, as listed.
struct TrashEntry {
    QString id;       // the entry's folder name
    QDateTime when;   // of the removal, UTC
    int songNo = 0;   // the number it had
    int songType = 0; // 12 CDG, 2 video, other: data only
    QString title, singer;
    qint64 size = 0; // bytes of its files
    QString problem; // why it cannot be restored; empty when it can
};

// Every entry of the trash, oldest first. Reads only.
QVector<TrashEntry> songtrash_List(const QString &root);
// The bytes the trash holds (every file below it).
qint64 songtrash_Size(const QString &root);

// A run of moves into the trash that share one time (a range deletion, or a
// list of songs). Statements are prepared once per run.
class SongTrashRun {
public:
    SongTrashRun(sqlite3 *db, QString root);
    ~SongTrashRun();
    SongTrashRun(const SongTrashRun &) = delete;
    SongTrashRun &operator=(const SongTrashRun &) = delete;

    const QString &when() const { return when_; }
    // A range's one record, naming the run's time: written before the first
    // move. False when it cannot be written (nothing may move then).
    bool beginRange(int first, int last);
    // The range's record removed, once its rows are deleted.
    void endRange(int first, int last);
    // Steps 2 and 3 of one song of the range (its rows stay: the range
    // deletes them at its end). True when none of its files is left in
    // place; each that stays is appended to *kept. *stopped: the test seam
    // ended the run here.
    bool moveFiles(int songNo, int songType, QVector<SongFileKept> *kept, bool *stopped);

private:
    struct Statements;
    QString root_, when_;
    Statements *st_;
};

// Restoring one entry.
struct TrashRestore {
    enum Status {
        Restored,      // files back in place, rows entered, entry gone
        NoEntry,       // no entry of that id
        NotUsable,     // the entry cannot be trusted (see problem)
        Taken,         // the number has a row or files; nothing changed
        NotRenumbered, // a video song goes back only under its own number
        MoveFailed,    // a file could not be moved back; the entry is whole again
        RowNotEntered, // the files are back, the row not; the next open finishes it
        NothingDone,   // the record could not be written
    } status = Restored;
    int songNo = 0; // the number it went back to
    QString problem;
};

// Puts entry `id` back under its own number, or under asNo when asNo > 0.
// Byte for byte: the same files (a CDG container put back under another
// number is rewritten for it), the same cells of the row and its extension.
TrashRestore songtrash_Restore(sqlite3 *db, const QString &root, const QString &id, int asNo = 0);

// Puts many entries back under their own numbers at once: one record for
// all of them, their moves, their rows in one transaction, one flush. The
// outcome of each id, in order (a number taken, also by an earlier id of the
// list, is refused as Taken).
QVector<TrashRestore> songtrash_RestoreMany(sqlite3 *db, const QString &root,
                                            const QStringList &ids);

// Removes entries for good: each is first renamed out of the trash's ids
// (<id>.gone), then its files removed. The ids of the entries removed.
QStringList songtrash_Empty(const QString &root, const QStringList &ids);
// Every entry removed before `before` (all when invalid).
QStringList songtrash_EmptyOlderThan(const QString &root, const QDateTime &before);

// When the disk has fewer than `needed` bytes free, the oldest entries are
// emptied until it has them (or the trash is empty). `freeBytes` tells the
// disk's free bytes (empty: the file system's own figure). The entries
// emptied, oldest first, for the operator.
QVector<TrashEntry> songtrash_MakeRoom(const QString &root, qint64 needed,
                                       std::function<qint64()> freeBytes = {});

// ---- A song replaced by an import ------------------------------------------------
// An import that replaces the song under a number first moves that song into
// the trash (its files and rows, as a deletion does: record, entry, files,
// rows); the copy then goes onto the number as onto any free one. A kill
// between the two leaves the old song whole in the trash and the number
// free; the copy's own record covers the rest.
struct OverwriteTrash {
    enum Status {
        Free,        // no row and no file under the number: nothing moved
        Trashed,     // the old song is in the trash, the number is free
        Kept,        // a file could not move (see kept); the number keeps its song
        RowKept,     // the files are in the trash, the row not yet deleted; the
                     // next open finishes it, nothing may be copied there now
        NothingDone, // the book could not be read or the record not written
    } status = Free;
    int songType = 0;      // the type its entry holds (the one naming every file found)
    QString title, singer; // of its row; empty without one
    QVector<SongFileKept> kept;
};
OverwriteTrash songchange_TrashForOverwrite(sqlite3 *db, const QString &root, int songNo);
