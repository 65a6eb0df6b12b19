// Putting a snapshot of the book (booksnapshot.h) back as the disk's book.
//
// The song files stay the truth, so a snapshot's rows are checked against
// them first:
//  - a row whose song's files are gone is reported and not restored;
//  - a row whose number now holds a song of another kind is reported and the
//    number keeps its current row;
//  - a row whose number holds the same song with other texts (an edit since)
//    gets its header rewritten back to the snapshot's texts first, through the
//    change owner's group of header rewrites (files first, row last), so the
//    restored book agrees with the headers;
//  - a current row whose number the snapshot does not list (a song imported
//    since) is kept.
// The new book is then made under the name ".building" (the snapshot copied
// through the online backup, the rows above dropped or taken from the current
// book, in one transaction), renamed ".new" when whole, and put in place with
// the current book moved to its first free backup name (bookswap.h: a kill at
// any step leaves the old book or the new one whole). Run under the disk's
// lock, on a session that changes the disk.
#pragma once

#include <QString>
#include <QStringList>
#include <QVector>

struct sqlite3;

struct BookRestore {
    enum Status {
        Restored,      // the snapshot's book is the disk's book
        NotASnapshot,  // the file is no readable book (or fails its own check); nothing changed
        HeadersFailed, // a header could not be rewritten; the book is unchanged (headers
                       // rewritten before it carry the snapshot's texts, with their rows)
        NotBuilt,      // the new book could not be made; nothing changed
        NotPutInPlace, // the new book could not take the book's place; the old book stays
        NotReopened,   // in place, but the book could not be opened again
    } status = Restored;
    int rows = 0;                  // rows of the restored book taken from the snapshot
    QVector<int> filesGone;        // snapshot rows whose song's files are gone (not restored)
    QVector<int> otherSong;        // snapshot rows whose number holds another kind of song now
    QVector<int> keptFromBook;     // current rows the snapshot does not list (kept)
    QVector<int> headersRewritten; // songs whose header got the snapshot's texts back
    QString backupPath;            // where the book before the restore went (full path)
    QString error;                 // what failed, in words
};

// Restores the snapshot at snapshotPath as the book of the disk at root.
// `database` is the disk's open book (attached to the core); it is closed
// for the swap and opened again (attached), null when that fails.
BookRestore songchange_RestoreBook(sqlite3 *&database, const QString &root,
                                   const QString &snapshotPath);
