// The trash's parts shared with the deletion and the recovery, and by
// nothing else.
#pragma once

#include "change_private.h"

#include <QDateTime>

namespace change {

// A row cell as a record holds it (copy.cpp).
QString encodeCell(const SongRowCell &cell);
SongRowCell decodeCell(const QString &text);

QString trashFolder(const QString &root);
QString entryPath(const QString &root, const QString &id);
// The time a run of moves shares, yyyyMMdd-HHmmss-zzz in UTC.
QString trashStamp();
QString entryId(const QString &when, int songNo);
bool validStamp(const QString &when);
// An entry's id: its time and the number it had. False for any other name.
bool parseEntryId(const QString &id, QString *when, int *songNo);
// The song.txt (and its temporary) of an entry and the folder when empty.
void removeEntryLeftovers(const QString &entry);

// An entry's song.txt as read and checked.
struct TrashSong {
    int songNo = 0;
    int songType = 0;
    QVector<SongRowCell> row; // empty: the song had no row
    bool hasExtension = false;
    SongRowCell extension;
    QDateTime when;
    QString problem; // why it cannot be trusted; empty when it can
};
TrashSong readSongText(const QString &root, const QString &id);

struct TrashStatements;
TrashStatements *newTrashStatements(sqlite3 *db);
void deleteTrashStatements(TrashStatements *st);

// Steps 2 and 3 of a move into the trash (see songtrash.h): the entry and
// its song.txt (flushed when asked), then the header, then the data. A move
// that fails is taken back (the files return, the entry goes) and false
// returned with the file that stayed in *kept; *stopped when the test seam
// ended it.
bool moveIntoTrash(TrashStatements &st, const QString &root, const QString &id, int songNo,
                   int songType, bool flushed, QVector<SongFileKept> *kept, bool *stopped);
// The moves a kill left undone, for the recovery. False when a file stays.
bool finishIntoTrash(const QString &root, const QString &id, int songNo, int songType);

Recovered recoverRestore(sqlite3 *db, const QString &root, const Fields &f);

} // namespace change
