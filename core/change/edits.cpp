// Edits of songs: a renumber, a rewrite of the header's texts, and a group of
// such changes made at once.
#include "change_private.h"

#include "core_lock.h"
#include "durable.h"
#include "pf_diag.h"
#include "songdata.h"
#include "songfile_ops.h"
#include "worker.h"

#include <QFileInfo>
#include <QSet>
#include <cstring>
#include <sqlite3.h>

using namespace change;

// ---- Renumber ---------------------------------------------------------------------------

RenumberResult songchange_Renumber(sqlite3 *db, int oldNo, int newNo) {
    if (!validNo(oldNo) || !validNo(newNo) || oldNo == newNo)
        return RenumberResult::Invalid;
    const BookRow row = readRow(db, oldNo);
    if (row.failed)
        return RenumberResult::BookNotRead;
    if (!row.found)
        return RenumberResult::NoSong;
    if (row.songType != kSongTypeCdg && row.songType != kSongTypeVideo)
        return RenumberResult::NotMovable;
    const BookRow target = readRow(db, newNo);
    if (target.failed)
        return RenumberResult::BookNotRead;
    if (target.found)
        return RenumberResult::Taken;

    QMutexLocker lock(&core_Lock());
    const QString root = deviceRoot();
    if (numberHasFiles(root, newNo))
        return RenumberResult::FilesInUse;
    // The record is named by both numbers and written before any file moves, so a kill between the
    // moves and the row leaves the old number, the new number and the type for the next open to
    // finish the change.
    const QString record = recordName(oldNo, newNo);
    if (!writeRecord(root, record,
                     {{QStringLiteral("op"), QStringLiteral("renumber")},
                      {QStringLiteral("no"), QString::number(oldNo)},
                      {QStringLiteral("new"), QString::number(newNo)},
                      {QStringLiteral("type"), QString::number(row.songType)}}))
        return RenumberResult::MoveFailed;
    // A stop here leaves the record on the disk with nothing moved yet, and is reported as
    // MoveFailed.
    if (stopHere())
        return RenumberResult::MoveFailed;

    SongEditRequest edit;
    // Zeroing the request first means each strncpy, limited to one byte short of its field, leaves
    // a terminating NUL; a longer title or singer is cut to fit.
    std::memset(&edit, 0, sizeof edit);
    edit.oldSongNo = oldNo;
    edit.newSongNo = newNo;
    edit.nationalCode = row.nationalCode;
    edit.songType = row.songType;
    const QByteArray title = row.title.toUtf8(), singer = row.singer.toUtf8();
    std::strncpy(edit.title, title.constData(), sizeof edit.title - 1);
    std::strncpy(edit.singer, singer.constData(), sizeof edit.singer - 1);
    // The worker returns 0 when the song's files moved, kSongChangeStopped when the callback
    // stopped it, and any other value as a failure.
    const int moved = worker_EditSong(edit, [](int) { return stopHere(); });
    // A stopped move keeps the record, as a kill would.
    if (moved == kSongChangeStopped)
        return RenumberResult::MoveFailed;
    // On a failed move the record is removed; kSongNumberInUse is reported as FilesInUse and every
    // other code as MoveFailed.
    if (moved != 0) {
        removeRecord(root, record);
        return moved == kSongNumberInUse ? RenumberResult::FilesInUse : RenumberResult::MoveFailed;
    }
    if (stopHere())
        return RenumberResult::MoveFailed;
    // The record stays when the row did not move: the next open moves it.
    if (!moveRow(db, oldNo, newNo))
        return RenumberResult::RowNotMoved;
    // A stop after the row moved still reports Done but leaves the record behind.
    if (stopHere())
        return RenumberResult::Done;
    removeRecord(root, record);
    return RenumberResult::Done;
}

// ---- Header rewrite ---------------------------------------------------------------------

HeaderEditResult songchange_RewriteHeader(sqlite3 *db, int songNo, const QString &title,
                                          const QString &singer, int nationalCode) {
    if (!validNo(songNo))
        return HeaderEditResult::Invalid;
    const BookRow row = readRow(db, songNo);
    if (row.failed)
        return HeaderEditResult::BookNotRead;
    if (!row.found)
        return HeaderEditResult::NoSong;

    QMutexLocker lock(&core_Lock());
    const QString root = deviceRoot();
    const QString record = recordName(songNo);
    // Only CDG and video songs have a header file; for any other type only the row is updated and
    // no record is written.
    const bool hasHeader = row.songType == kSongTypeCdg || row.songType == kSongTypeVideo;
    if (hasHeader) {
        const QString orv = orvOf(root, songNo);
        // The header is taken as it lies on the disk, whatever its letter case, and the temporary
        // is made beside it.
        const QString target = actualName(orv);
        const QString temp = tempOf(orv);
        // A missing header, or a folder in its place, fails the edit before anything is written.
        if (!pf_exists(wide(target)) || pf_isDir(wide(target)))
            return HeaderEditResult::HeaderNotWritten;
        // A temporary left by an earlier attempt is this change's own.
        pf_remove(wide(temp));
        // The complete temporary is written from the current header with the new texts before the
        // record exists; on failure only the temporary is removed.
        if (songfile_WriteWithNewTexts(target.toUtf8().constData(), temp.toUtf8().constData(),
                                       title.toUtf8().constData(), singer.toUtf8().constData(),
                                       nationalCode) != 0) {
            pf_remove(wide(temp));
            return HeaderEditResult::HeaderNotWritten;
        }
        // The record is written only once the temporary is whole, and it carries the file name and
        // the new texts so the rewrite can be redone from it.
        if (!writeRecord(root, record,
                         {{QStringLiteral("op"), QStringLiteral("header")},
                          {QStringLiteral("no"), QString::number(songNo)},
                          {QStringLiteral("file"), QFileInfo(target).fileName()},
                          {QStringLiteral("title"), title},
                          {QStringLiteral("singer"), singer},
                          {QStringLiteral("national"), QString::number(nationalCode)}})) {
            pf_remove(wide(temp));
            return HeaderEditResult::HeaderNotWritten;
        }
        // A stop here leaves both the temporary and the record.
        if (stopHere())
            return HeaderEditResult::HeaderNotWritten;
        // If the replace fails, the temporary and the record both go, so nothing is left for the
        // next open to finish.
        if (pf_replace(wide(temp), wide(target)) != 0) {
            PF_DIAG("Failed to move file into place(%s)", pf_lastErrorText().c_str());
            pf_remove(wide(temp));
            removeRecord(root, record);
            return HeaderEditResult::HeaderNotWritten;
        }
        // Once the header is replaced, a stop is reported as RowNotWritten and the record stays.
        if (stopHere())
            return HeaderEditResult::RowNotWritten;
    }
    // A failed row update keeps the record (for songs with a header), so the header and the row
    // can be brought back together later.
    if (!updateTexts(db, songNo, title, singer, nationalCode))
        return HeaderEditResult::RowNotWritten;
    if (hasHeader) {
        if (stopHere())
            return HeaderEditResult::Done;
        removeRecord(root, record);
    }
    return HeaderEditResult::Done;
}

// ---- Grouped changes ----------------------------------------------------------------------

namespace {

// A change of a group once checked: its row, and for a header rewrite the
// file as it lies on the disk and the complete temporary beside it.
struct GroupChange {
    // Points into the caller's vector of changes and is valid only while that vector lives.
    const SongChange *change = nullptr;
    BookRow row;
    QString target, temp; // a header rewrite of a song that has a header
};

// A nonzero newSongNo makes this a renumber entry; otherwise it is a header entry naming the file
// by its on-disk name.
Fields groupEntry(const GroupChange &g) {
    const SongChange &c = *g.change;
    if (c.newSongNo)
        return {{QStringLiteral("op"), QStringLiteral("renumber")},
                {QStringLiteral("no"), QString::number(c.songNo)},
                {QStringLiteral("new"), QString::number(c.newSongNo)},
                {QStringLiteral("type"), QString::number(g.row.songType)}};
    return {{QStringLiteral("op"), QStringLiteral("header")},
            {QStringLiteral("no"), QString::number(c.songNo)},
            {QStringLiteral("file"), QFileInfo(g.target).fileName()},
            {QStringLiteral("title"), c.title},
            {QStringLiteral("singer"), c.singer},
            {QStringLiteral("national"), QString::number(c.nationalCode)}};
}

// Only the first count changes are listed. A header change with no temporary (a song without a
// header) is left out, because nothing on the disk moves for it.
QVector<Fields> groupEntries(const QVector<GroupChange> &group, int count) {
    QVector<Fields> entries;
    for (int i = 0; i < count; ++i)
        if (group[i].change->newSongNo || !group[i].temp.isEmpty())
            entries << groupEntry(group[i]);
    return entries;
}

// Checks one change against the book and the disk and writes a header
// rewrite's temporary; false (with the reason in *out) when it cannot be made.
bool prepareChange(const SongChange &c, const QString &root, DbStatement &rows, QSet<int> &named,
                   GroupChange *g, SongGroupOutcome *out) {
    g->change = &c;
    if (c.newSongNo) {
        // This refusal sets only the renumber result and leaves the header result as it was.
        const auto refuse = [&](RenumberResult r) {
            out->renumber = r;
            return false;
        };
        // named holds every number an earlier change of the group already uses. For example, after
        // 5→7 is accepted, a later header edit of 7 or a renumber of 5 is refused as Invalid.
        if (!validNo(c.songNo) || !validNo(c.newSongNo) || c.songNo == c.newSongNo ||
            named.contains(c.songNo) || named.contains(c.newSongNo))
            return refuse(RenumberResult::Invalid);
        // Reads go through the shared prepared statement rows, not a fresh one.
        g->row = readRow(rows, c.songNo);
        if (g->row.failed)
            return refuse(RenumberResult::BookNotRead);
        if (!g->row.found)
            return refuse(RenumberResult::NoSong);
        if (g->row.songType != kSongTypeCdg && g->row.songType != kSongTypeVideo)
            return refuse(RenumberResult::NotMovable);
        const BookRow target = readRow(rows, c.newSongNo);
        if (target.failed)
            return refuse(RenumberResult::BookNotRead);
        if (target.found)
            return refuse(RenumberResult::Taken);
        if (numberHasFiles(root, c.newSongNo))
            return refuse(RenumberResult::FilesInUse);
        // Both ends are claimed only after every check has passed.
        named << c.songNo << c.newSongNo;
        return true;
    }
    const auto refuse = [&](HeaderEditResult r) {
        out->header = r;
        return false;
    };
    if (!validNo(c.songNo) || named.contains(c.songNo))
        return refuse(HeaderEditResult::Invalid);
    g->row = readRow(rows, c.songNo);
    if (g->row.failed)
        return refuse(HeaderEditResult::BookNotRead);
    if (!g->row.found)
        return refuse(HeaderEditResult::NoSong);
    // The number is claimed before the header checks, so a failure below still leaves it in named;
    // the group ends at that failure anyway.
    named << c.songNo;
    if (g->row.songType != kSongTypeCdg && g->row.songType != kSongTypeVideo)
        return true; // no header: only the row changes
    const QString orv = orvOf(root, c.songNo);
    const QString target = actualName(orv);
    const QString temp = tempOf(orv);
    if (!pf_exists(wide(target)) || pf_isDir(wide(target)))
        return refuse(HeaderEditResult::HeaderNotWritten);
    // A temporary left by an earlier attempt is this change's own.
    pf_remove(wide(temp));
    if (songfile_WriteWithNewTexts(target.toUtf8().constData(), temp.toUtf8().constData(),
                                   c.title.toUtf8().constData(), c.singer.toUtf8().constData(),
                                   c.nationalCode) != 0) {
        pf_remove(wide(temp));
        return refuse(HeaderEditResult::HeaderNotWritten);
    }
    // target and temp are set only when the temporary is complete; a non-empty temp is what marks
    // a header change that has a file to move.
    g->target = target;
    g->temp = temp;
    return true;
}

// The moves of one change of a group. 0 when done, kSongChangeStopped when
// the test seam ended it, else the failure (set in *out).
int moveChange(const GroupChange &g, SongGroupOutcome *out) {
    const SongChange &c = *g.change;
    if (!c.newSongNo) {
        // An empty temp means the song has no header, so this counts as done with nothing moved.
        if (g.temp.isEmpty() || pf_replace(wide(g.temp), wide(g.target)) == 0)
            return 0;
        PF_DIAG("Failed to move file into place(%s)", pf_lastErrorText().c_str());
        out->header = HeaderEditResult::HeaderNotWritten;
        return 1;
    }
    SongEditRequest edit;
    std::memset(&edit, 0, sizeof edit);
    edit.oldSongNo = c.songNo;
    edit.newSongNo = c.newSongNo;
    edit.nationalCode = g.row.nationalCode;
    edit.songType = g.row.songType;
    const QByteArray title = g.row.title.toUtf8(), singer = g.row.singer.toUtf8();
    std::strncpy(edit.title, title.constData(), sizeof edit.title - 1);
    std::strncpy(edit.singer, singer.constData(), sizeof edit.singer - 1);
    // The worker's return codes map to the same results as in songchange_Renumber.
    const int moved = worker_EditSong(edit, [](int) { return stopHere(); });
    if (moved == 0 || moved == kSongChangeStopped)
        return moved;
    out->renumber =
        moved == kSongNumberInUse ? RenumberResult::FilesInUse : RenumberResult::MoveFailed;
    return 1;
}

} // namespace

SongGroupOutcome songchange_ApplyGroup(sqlite3 *db, const QVector<SongChange> &changes) {
    SongGroupOutcome out;
    // The core lock is held from the first check to the return.
    QMutexLocker lock(&core_Lock());
    const QString root = deviceRoot();
    DbStatement rows(db, kReadRowSql);

    // 1. Checks and the headers' temporaries; the group ends before the
    // first change that cannot be made.
    QVector<GroupChange> group;
    QSet<int> named;
    // An earlier group's record is checked for once. If it exists, the first pass through the loop
    // sets both results and stops, the group stays empty, and the function returns at the empty
    // check.
    const bool recordLeft =
        QFileInfo::exists(changesFolder(root) + QLatin1Char('/') + QLatin1String(kGroupRecord));
    for (const SongChange &c : changes) {
        GroupChange g;
        if (recordLeft) {
            // The earlier group's record is never written over.
            out.header = HeaderEditResult::HeaderNotWritten;
            out.renumber = RenumberResult::MoveFailed;
            break;
        }
        if (!prepareChange(c, root, rows, named, &g, &out))
            break;
        group << g;
    }
    // Removes the temporaries of the changes from index from onward.
    const auto dropTemporaries = [&](int from) {
        for (int i = from; i < group.size(); ++i)
            if (!group[i].temp.isEmpty())
                pf_remove(wide(group[i].temp));
    };
    // An empty group returns with the first refusal's result, or with defaults when no changes
    // were given.
    if (group.isEmpty())
        return out;

    // 2. The record, whole on the disk before the first move.
    const bool recorded = groupEntries(group, group.size()).isEmpty() ||
                          writeGroupRecord(root, groupEntries(group, group.size()));
    // A failed record removes every temporary before any file has moved.
    if (!recorded) {
        dropTemporaries(0);
        out.header = HeaderEditResult::HeaderNotWritten;
        out.renumber = RenumberResult::MoveFailed;
        return out;
    }
    // A stop leaves the record and all the temporaries.
    if (stopHere())
        return out;

    // 3. The moves. A change that fails cuts the group before it: the record
    // first names only the changes before it, then the rest's temporaries go.
    int moved = 0;
    for (; moved < group.size(); ++moved) {
        const int rc = moveChange(group[moved], &out);
        // On a stop the record still names the whole group.
        if (rc == kSongChangeStopped)
            return out;
        if (rc != 0)
            break;
        if (stopHere())
            return out;
    }
    // For example, in a group of four where the third change fails, moved is 2: the record is
    // rewritten to name the first two, and the temporaries at indexes 2 and 3 are removed.
    if (moved < group.size()) {
        const QVector<Fields> left = groupEntries(group, moved);
        if (left.isEmpty())
            removeRecord(root, QLatin1String(kGroupRecord));
        else if (!writeGroupRecord(root, left))
            return out; // the record names the rest too; the next open settles them
        dropTemporaries(moved);
        // With nothing moved there are no rows to write; the failed change's result is already
        // set.
        if (moved == 0)
            return out;
    }

    // 4. The rows of the changes that moved, in one transaction.
    const bool own = sqlite3_get_autocommit(db) != 0;
    if (own && !exec(db, "BEGIN IMMEDIATE;")) {
        out.done = 0;
        out.header = HeaderEditResult::RowNotWritten;
        out.renumber = RenumberResult::RowNotMoved;
        return out;
    }
    DbStatement texts(db, kUpdateTextsSql);
    bool written = true;
    // Writing stops at the first row that fails.
    for (int i = 0; i < moved && written; ++i) {
        const SongChange &c = *group[i].change;
        written = c.newSongNo ? moveRow(db, c.songNo, c.newSongNo)
                              : updateTexts(texts, c.songNo, c.title, c.singer, c.nationalCode);
    }
    if (stopHere()) {
        // A kill loses the open transaction.
        if (own)
            exec(db, "ROLLBACK;");
        return out;
    }
    if (!written || (own && !exec(db, "COMMIT;"))) {
        if (own)
            exec(db, "ROLLBACK;");
        // The record stays: the next open finishes the group's changes.
        out.header = HeaderEditResult::RowNotWritten;
        out.renumber = RenumberResult::RowNotMoved;
        return out;
    }
    // done is set only after the rows are written and committed, when the transaction is this
    // function's own.
    out.done = moved;
    if (stopHere())
        return out;

    // 5. The record goes, for good.
    removeRecord(root, QLatin1String(kGroupRecord));
    // The folder is flushed so the record's removal is also on the disk.
    durable_FlushFolder(changesFolder(root));
    return out;
}
