// Deletion of one song or of a range of numbers.
#include "change_private.h"

#include "db_statement.h"
#include "songfile_ops.h"
#include "songtrash.h"
#include "trash_private.h"

using namespace change;

SongDeletion songchange_DeleteSong(sqlite3 *db, const QString &root, int songNo, int songType) {
    SongDeletion out;
    if (!validNo(songNo)) {
        out.status = SongDeletion::OutOfRange;
        return out;
    }
    // The row delete is prepared and the book's write lock taken before any
    // file goes: a book that cannot take the delete (another program holds
    // it) keeps the song whole.
    DbStatement del(db, "delete from ORV_SongData where songNo = ?1;");
    const bool bound = del.bind(1, songNo);
    out.statement = del.expandedSql();
    DbTransaction transaction(db, DbTransaction::Immediate);
    if (!bound || !transaction.began()) {
        out.status = SongDeletion::NothingDone;
        return out;
    }
    // The song moves into the trash: its record names the entry, so that
    // the next open finishes or undoes the move.
    const QString id = entryId(trashStamp(), songNo);
    const QString record = recordName(songNo);
    if (!writeRecord(root, record,
                     {{QStringLiteral("op"), QStringLiteral("delete")},
                      {QStringLiteral("no"), QString::number(songNo)},
                      {QStringLiteral("type"), QString::number(songType)},
                      {QStringLiteral("trash"), id}})) {
        out.status = SongDeletion::NothingDone;
        return out;
    }
    if (stopHere())
        return out;
    bool stopped = false;
    TrashStatements *st = newTrashStatements(db);
    const bool moved = moveIntoTrash(*st, root, id, songNo, songType, true, &out.kept, &stopped);
    deleteTrashStatements(st);
    if (!moved) {
        if (stopped)
            return out;
        removeRecord(root, record);
        out.status = SongDeletion::FilesKept;
        return out;
    }
    if (stopHere())
        return out;
    const bool deleted = del.next() == DbStep::Done && deleteExtensionRow(db, songNo);
    del.reset();
    if (!deleted || !transaction.commit()) {
        out.status = SongDeletion::RowNotDeleted; // the record stays for the next open
        return out;
    }
    if (stopHere())
        return out;
    removeRecord(root, record);
    return out;
}

// The record of a range is named by its ends as far as six digits hold them.
static QString rangeRecordName(int first, int last) {
    const int from = qBound(1, first, 999999);
    return recordName(from, qMax(from, qBound(1, last, 999999)));
}

bool songchange_BeginRangeDelete(const QString &root, int first, int last) {
    // The record names the numbers that can have files; the test seam may
    // end the run right after it, as a kill would.
    const int from = qBound(1, first, 999999), to = qBound(1, last, 999999);
    return writeRecord(root, rangeRecordName(first, last),
                       {{QStringLiteral("op"), QStringLiteral("range")},
                        {QStringLiteral("no"), QString::number(from)},
                        {QStringLiteral("last"), QString::number(qMax(from, to))}}) &&
           !stopHere();
}

void songchange_EndRangeDelete(const QString &root, int first, int last) {
    if (stopHere())
        return;
    removeRecord(root, rangeRecordName(first, last));
}

RangeRowsDeletion songchange_DeleteRangeRows(sqlite3 *db, int from, int to,
                                             const QVector<int> &kept) {
    RangeRowsDeletion out;
    QVector<QPair<int, int>> segments;
    qint64 next = from;
    for (int k : kept) {
        if (k > next)
            segments.append({int(next), k - 1});
        next = qint64(k) + 1;
    }
    if (next <= to)
        segments.append({int(next), to});
    if (segments.isEmpty())
        return out;

    DbStatement del(db, "delete from ORV_SongData where songNo between ?1 and ?2;");
    // The deleted songs' extension rows go with them.
    DbStatement extensions(db, "delete from ORV_Extension where songNo between ?1 and ?2;");
    if (!del.prepared() || !extensions.prepared()) {
        out.status = RangeRowsDeletion::NotPrepared;
        out.statement = del.expandedSql();
        return out;
    }
    // All segments or none: a failure leaves every row, and the range's
    // record lets the next open finish the songs whose deletion had begun.
    DbTransaction transaction(db);
    for (const auto &segment : segments) {
        del.bind(1, segment.first);
        del.bind(2, segment.second);
        extensions.bind(1, segment.first);
        extensions.bind(2, segment.second);
        if (del.next() == DbStep::Error) {
            out.status = RangeRowsDeletion::NotDeleted;
            out.statement = del.expandedSql();
            return out;
        }
        if (extensions.next() == DbStep::Error) {
            out.status = RangeRowsDeletion::NotDeleted;
            out.statement = extensions.expandedSql();
            return out;
        }
        del.reset();
        extensions.reset();
    }
    if (stopHere() || !transaction.commit()) {
        del.bind(1, from);
        del.bind(2, to);
        out.status = RangeRowsDeletion::NotDeleted;
        out.statement = del.expandedSql();
    }
    return out;
}

// The song type whose files are every file found under a number: the row's
// own when its files cover them, else the one naming both, the header or
// the data alone (a CDG song has only a header, a song of another type only
// data).
static int typeCovering(int rowType, bool data, bool header) {
    const bool rowData = rowType != kSongTypeCdg;
    const bool rowHeader = rowType == kSongTypeCdg || rowType == kSongTypeVideo;
    if ((!data || rowData) && (!header || rowHeader))
        return rowType;
    if (data && header)
        return kSongTypeVideo;
    return header ? kSongTypeCdg : 0;
}

OverwriteTrash songchange_TrashForOverwrite(sqlite3 *db, const QString &root, int songNo) {
    OverwriteTrash out;
    if (!validNo(songNo)) {
        out.status = OverwriteTrash::NothingDone;
        return out;
    }
    const BookRow row = readRow(db, songNo);
    if (row.failed) {
        out.status = OverwriteTrash::NothingDone;
        return out;
    }
    const bool data = present(bmvOf(root, songNo)), header = present(orvOf(root, songNo));
    if (!row.found && !data && !header)
        return out;
    out.songType = typeCovering(row.found ? row.songType : 0, data, header);
    out.title = row.title;
    out.singer = row.singer;
    const SongDeletion deletion = songchange_DeleteSong(db, root, songNo, out.songType);
    out.kept = deletion.kept;
    switch (deletion.status) {
    case SongDeletion::Deleted:
        out.status = OverwriteTrash::Trashed;
        break;
    case SongDeletion::FilesKept:
        out.status = OverwriteTrash::Kept;
        break;
    case SongDeletion::RowNotDeleted:
        out.status = OverwriteTrash::RowKept;
        break;
    case SongDeletion::OutOfRange:
    case SongDeletion::NothingDone:
        out.status = OverwriteTrash::NothingDone;
        break;
    }
    return out;
}
