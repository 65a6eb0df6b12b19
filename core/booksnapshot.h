// Snapshots of the song book: before a command changes the book, the book is
// copied whole into KARAOKE/Snapshots/ so that a bad sheet or a mistaken range
// delete can be undone (songchange_RestoreBook).
//
//   KARAOKE/Snapshots/ZephraDevice-YYYYMMDD-HHMMSS.db      a snapshot (UTC)
//   KARAOKE/Snapshots/ZephraDevice-YYYYMMDD-HHMMSS-N.db    a second one that second
//   KARAOKE/Snapshots/<name>.tmp                           a snapshot being written
//
// The copy is made with the engine's online backup from the open book, page by
// page through the cipher, so it carries the book's key and cipher settings and
// opens like the book. It is written under its temporary name, flushed, and
// renamed into place without replacing anything; only the newest `keep`
// snapshots stay. Only names of this form are counted or removed: any other
// file in the folder is left alone, and a Snapshots folder that is a link is
// refused (nothing read from a disk leads elsewhere).
#pragma once

#include <QString>
#include <QStringList>

struct sqlite3;

// The folder of the snapshots, relative to the disk's root.
extern const char kSnapshotsFolder[]; // "KARAOKE/Snapshots"

// How many snapshots a disk keeps unless told otherwise.
constexpr int kSnapshotsKeptDefault = 5;
// The most a disk may be told to keep.
constexpr int kSnapshotsKeptMax = 1000;

struct BookSnapshot {
    bool taken = false;
    QString path;        // the snapshot made (full path), else empty
    QString error;       // why none was made, in words
    QStringList removed; // older snapshots removed to keep the count (full paths)
};

// Copies the open book `db` of the disk at `root` into a new snapshot, then
// removes the oldest snapshots beyond `keep`. keep 0 takes none and removes
// none.
BookSnapshot booksnapshot_Take(sqlite3 *db, const QString &root, int keep);

// The snapshots of the disk (full paths), oldest first.
QStringList booksnapshot_List(const QString &root);

// Copies the open database `source` into the new file `target` (which must not
// exist) through the online backup, with the book's key when the source is
// encrypted. False with *error (the engine's words); a partial target is
// removed.
bool booksnapshot_CopyOpenBook(sqlite3 *source, const QString &target, QString *error);
