#include "songdelete.h"

#include "db_statement.h"
#include "songfile_ops.h"
#include "songtrash.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <sqlite3.h>

namespace {

// Deletes the rows from..to except the kept ones (ascending) through the
// core, in one transaction. Fills status and statement of *result on a
// failure.
void deleteRows(sqlite3 *db, int from, int to, const QVector<int> &kept, DeleteResult *result) {
    const RangeRowsDeletion rows = songchange_DeleteRangeRows(db, from, to, kept);
    if (rows.status == RangeRowsDeletion::Deleted)
        return;
    result->status = rows.status == RangeRowsDeletion::NotPrepared
                         ? DeleteResult::DeletePrepareFailed
                         : DeleteResult::DeleteStepFailed;
    result->statement = rows.statement;
}

int typeCode(const char *text) {
    return QByteArray(text).trimmed().toInt();
}

// The counts of a deletion that has ended: the rows refused were skipped,
// the other kept rows failed, and so did the `rowsNotDeleted` other songs
// whose rows the book did not let go.
void countDeleted(DeleteResult *result, std::int64_t rowsNotDeleted = 0) {
    RunSummary &summary = result->summary;
    summary.skipped = result->refused.size();
    summary.failed = result->keptRows.size() - summary.skipped + rowsNotDeleted;
    summary.stored = summary.done - summary.skipped - summary.failed;
    summary.stopped = result->status == DeleteResult::Stopped;
}

} // namespace

SongRange songlist_RangeFromFields(const QString &start, const QString &end) {
    return {qMax(1, start.toInt()), end.toInt()};
}

int songlist_CountInRange(sqlite3 *db, int first, int last, QString *statement) {
    DbStatement count(db, "select count(*) from ORV_SongData where songNo between ?1 and ?2;");
    count.bind(1, first);
    count.bind(2, last);
    if (statement)
        *statement = count.expandedSql();
    // A count that cannot be read is a failure, not an empty range.
    if (count.next() != DbStep::Row)
        return -1;
    return sqlite3_column_int(count.get(), 0);
}

QStringList songdelete_FilesOf(const QString &root, int songNo, int songType) {
    return songchange_FilesOf(root, songNo, songType);
}

QString songdelete_RefusedText(int songNo) {
    return QStringLiteral("Song No. %1 lies outside 1..999999 and names no song files; it is not "
                          "deleted")
        .arg(songNo);
}

QString songdelete_NotRemovedLogLine(const FileNotRemoved &file) {
    return QStringLiteral("Failed to remove song file %1 (%2)").arg(file.path, file.reason);
}

DeleteResult songdelete_Range(sqlite3 *db, const DeleteRangeOptions &options,
                              const RunHooks &hooks) {
    const QString &root = options.root;
    const int first = options.first;
    const int last = options.last;
    const int total = options.total;
    DeleteResult result;
    DbStatement songs(db, "select songNo, SongType from ORV_SongData where songNo between ?1 "
                          "and ?2 order by songNo;");
    songs.bind(1, first);
    songs.bind(2, last);
    result.statement = songs.expandedSql();
    if (!songs.prepared()) {
        result.status = DeleteResult::QueryFailed;
        return result;
    }
    // One record for the run: a kill leaves songs moved into the trash whose
    // rows are still there, which the next open deletes.
    SongTrashRun trash(db, root);
    if (!trash.beginRange(first, last)) {
        // Nothing is removed without its record: the reason is the system's.
        const int error = errno;
        result.status = DeleteResult::RecordNotWritten;
        result.statement = QStringLiteral("nothing was deleted: the change record of songs "
                                          "%1..%2 could not be written (%3)")
                               .arg(first)
                               .arg(last)
                               .arg(QString::fromLocal8Bit(std::strerror(error)));
        return result;
    }

    RunPacer pacer(hooks, total);
    bool stopped = false;
    DbStep step;
    while ((step = songs.next()) == DbStep::Row) {
        pacer.step(result.summary.done);
        const qint64 number = sqlite3_column_int64(songs.get(), 0);
        const int songNo = int(qBound<qint64>(INT_MIN, number, INT_MAX));
        if (songchange_FilesOf(root, songNo, kSongTypeCdg).isEmpty()) {
            // Six-digit file names cannot hold it: another song's files would go.
            result.refused.append(songNo);
            result.keptRows.append(songNo);
        } else if (!trash.moveFiles(songNo, typeCode(songs.utf8(1)), &result.notRemoved, nullptr)) {
            result.keptRows.append(songNo);
        }
        ++result.summary.done;
        result.lastHandled = songNo;
        if (pacer.stop()) {
            stopped = true;
            break;
        }
    }
    pacer.finish(result.summary.done);
    const bool readAll = stopped || step == DbStep::Done;
    songs.reset(); // no read left open while the rows go
    if (!readAll) {
        // The rest of the range was not seen: delete only the rows whose files are gone.
        result.status = DeleteResult::QueryFailed;
        if (result.summary.done > 0)
            deleteRows(db, first, result.lastHandled, result.keptRows, &result);
        if (result.status == DeleteResult::QueryFailed)
            trash.endRange(first, last);
        // Without the row delete no song of the run is gone from the book.
        countDeleted(&result, result.status == DeleteResult::QueryFailed
                                  ? 0
                                  : result.summary.done - result.keptRows.size());
        return result;
    }
    result.statement.clear();
    result.status = stopped ? DeleteResult::Stopped : DeleteResult::Finished;
    deleteRows(db, first, stopped ? result.lastHandled : last, result.keptRows, &result);
    // Rows that could not be deleted keep the record: the next open deletes them.
    if (result.status == DeleteResult::Finished || result.status == DeleteResult::Stopped)
        trash.endRange(first, last);
    countDeleted(&result,
                 result.status == DeleteResult::Finished || result.status == DeleteResult::Stopped
                     ? 0
                     : result.summary.done - result.keptRows.size());
    return result;
}

DeleteResult songdelete_Picked(sqlite3 *db, const DeletePickedOptions &options,
                               const RunHooks &hooks) {
    const QString &root = options.root;
    const QVector<PickedSong> &songs = options.songs;
    DeleteResult result;
    RunPacer pacer(hooks, songs.size());
    for (const PickedSong &song : songs) {
        pacer.step(result.summary.done);
        if (pacer.stop()) {
            result.status = DeleteResult::Stopped;
            break;
        }
        // Files, then the row: the core prepares the row delete first and
        // keeps the files when the book cannot take it.
        const SongDeletion deletion = songchange_DeleteSong(db, root, song.songNo, song.songType);
        ++result.summary.done;
        result.lastHandled = song.songNo;
        result.notRemoved += deletion.kept;
        switch (deletion.status) {
        case SongDeletion::Deleted:
            break;
        case SongDeletion::OutOfRange:
            result.refused.append(song.songNo);
            result.keptRows.append(song.songNo);
            break;
        case SongDeletion::FilesKept:
            result.keptRows.append(song.songNo);
            break;
        case SongDeletion::NothingDone:
        case SongDeletion::RowNotDeleted:
            result.status = deletion.status == SongDeletion::NothingDone
                                ? DeleteResult::DeletePrepareFailed
                                : DeleteResult::DeleteStepFailed;
            result.statement = deletion.statement;
            result.filePath = songdelete_FilesOf(root, song.songNo, song.songType).value(0);
            if (deletion.status == SongDeletion::NothingDone)
                result.keptRows.append(song.songNo);
            countDeleted(&result, deletion.status == SongDeletion::RowNotDeleted ? 1 : 0);
            pacer.finish(result.summary.done);
            return result;
        }
        if (pacer.stop()) {
            result.status = DeleteResult::Stopped;
            break;
        }
    }
    pacer.finish(result.summary.done);
    countDeleted(&result);
    return result;
}
