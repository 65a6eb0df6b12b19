// How a rebuilt book takes the place of the disk's book, and how the next
// open settles a rebuild that a kill ended.
//
// The rebuild writes its new book under a name of its own and leaves the
// disk's book where it is until the new one is whole:
//
//   KARAOKE/ZephraDevice.db            the book (the old one all along)
//   KARAOKE/ZephraDevice.db.building   the new book while rows go in
//   KARAOKE/ZephraDevice.db.new        the new book, whole and closed
//
// then the old book moves to its backup name (.Bak, .Bak2, ...: the first
// that is free, never replacing a file) and ".new" is renamed to the book.
// A kill leaves one of these states, and bookswap_Settle puts each right:
//   ".building" present          an unfinished new book: removed (the old
//                                book, still in place, stays the book)
//   ".new" present, a book too   the new book is whole: the old book moves
//                                to its backup name, ".new" takes its place
//   ".new" present, no book      the old book went to its backup: ".new"
//                                takes its place
#pragma once

#include <QString>

QString bookswap_BuildingPath(const QString &bookPath);
QString bookswap_ReadyPath(const QString &bookPath);

// The k-th backup name of the book (k = 1: ".Bak", then ".Bak2", ...).
QString bookswap_BackupPath(const QString &bookPath, int k);

// Moves the book to the first backup name that is free; a name taken
// meanwhile is passed over. True with *backup; false with *error (the
// system's words) when it cannot be moved.
bool bookswap_MoveToBackup(const QString &bookPath, QString *backup, QString *error);

// Puts the whole new book in place of the book: the old one (when there is
// one) to its backup, then ".new" to the book's name. *backup is empty when
// there was no book to keep.
bool bookswap_PutInPlace(const QString &bookPath, QString *backup, QString *error);

// Settles what a killed rebuild left beside the book at bookPath (see above).
// Called by an open that changes the disk (it holds the disk's lock) before
// the book is read. What it finished, one line, or an empty text when
// nothing waited.
QString bookswap_Settle(const QString &bookPath);

// For an open that only reads and renames nothing: the book that is whole
// by the swap's state (".new" when a whole new book waits, else the book
// itself).
QString bookswap_ReadablePath(const QString &bookPath);

// What a killed rebuild left waiting beside the book, one line, or an empty
// text when nothing waits.
QString bookswap_Waiting(const QString &bookPath);
