// A copy onto a number: the worker's steps around its final moves, and the
// copy of a song as another disk holds it (staged, placed, its row).
#include "change_private.h"

#include "core_lock.h"
#include "db_store.h"
#include "pf_diag.h"
#include "songchange_internal.h"
#include "songdata.h"
#include "songfile_ops.h"
#include "transfer.h"
#include "worker.h"

#include <QDebug>
#include <mutex>

namespace {

std::mutex copyDbLock;
sqlite3 *copyDb = nullptr;

} // namespace

namespace change {

QString encodeCell(const SongRowCell &cell) {
    return QString::number(cell.type) + QLatin1Char(':') +
           QString::fromLatin1(cell.bytes.toBase64());
}

SongRowCell decodeCell(const QString &text) {
    SongRowCell cell;
    const int colon = text.indexOf(QLatin1Char(':'));
    cell.type = text.left(colon).toInt();
    cell.bytes = QByteArray::fromBase64(text.mid(colon + 1).toLatin1());
    return cell;
}

// The record of a copy as it is. `staged`: the temporaries are still being
// written (the record then only says which number's temporaries they are).
Fields copyAsIsRecord(const SongCopyAsIs &copy, bool staged) {
    QStringList cells;
    for (const SongRowCell &cell : copy.row)
        cells << encodeCell(cell);
    Fields f = {
        {QStringLiteral("op"), QStringLiteral("copy")},
        {QStringLiteral("no"), QString::number(copy.songNo)},
        {QStringLiteral("data"), QString::number(copy.hasData ? 1 : 0)},
        {QStringLiteral("header"), QString::number(copy.hasHeader ? 1 : 0)},
        {QStringLiteral("cells"), cells.join(QLatin1Char(','))},
        {QStringLiteral("extension"), copy.hasExtension ? encodeCell(copy.extension) : QString()}};
    if (staged)
        f.insert(QStringLiteral("staged"), QStringLiteral("1"));
    return f;
}

SongCopyAsIs copyAsIsFromRecord(const Fields &f) {
    SongCopyAsIs copy;
    copy.songNo = field(f, "no");
    copy.hasData = field(f, "data") != 0;
    copy.hasHeader = field(f, "header") != 0;
    for (const QString &cell :
         f.value(QStringLiteral("cells")).split(QLatin1Char(','), Qt::SkipEmptyParts))
        copy.row << decodeCell(cell);
    const QString extension = f.value(QStringLiteral("extension"));
    copy.hasExtension = !extension.isEmpty();
    if (copy.hasExtension)
        copy.extension = decodeCell(extension);
    return copy;
}

// The final moves of a copy as it is (data first, header last; each replaces
// the old song's file, found whatever its letter case), then the old song's
// file that the new one lacks. A temporary already moved is skipped, so
// recovery runs the same steps. *moved counts the moves made.
bool placeAsIs(const QString &root, const SongCopyAsIs &copy, int *moved, QString *problem,
               bool *stopped) {
    const QString bmv = bmvOf(root, copy.songNo), orv = orvOf(root, copy.songNo);
    const QString finals[2] = {bmv, orv};
    const bool has[2] = {copy.hasData, copy.hasHeader};
    for (int i = 0; i < 2; ++i) {
        const QString temp = tempOf(finals[i]);
        if (!has[i] || !pf_exists(wide(temp)))
            continue;
        const int failed = copy.fresh ? pf_rename(wide(temp), wide(finals[i]))
                                      : pf_replace(wide(temp), wide(actualName(finals[i])));
        if (failed != 0) {
            *problem = QStringLiteral("%1 could not be moved into place: %2")
                           .arg(finals[i], QString::fromLocal8Bit(pf_lastErrorText().c_str()));
            return false;
        }
        ++*moved;
        if (stopHere()) {
            *stopped = true;
            return false;
        }
    }
    // The old song's file that the new one lacks (a CDG song over a video
    // song: the old .BMV) goes once the new song is whole.
    for (int i = 0; i < 2; ++i) {
        if (has[i] || copy.fresh)
            continue;
        QVector<SongFileKept> kept;
        if (!removeOne(finals[i], &kept))
            *problem = QStringLiteral("%1 of the old song could not be removed: %2")
                           .arg(kept.value(0).path, kept.value(0).reason);
        if (stopHere()) {
            *stopped = true;
            return false;
        }
    }
    return (!copy.hasData || present(bmv)) && (!copy.hasHeader || present(orv));
}

} // namespace change

using namespace change;

// ---- Copy ------------------------------------------------------------------------------------

void songchange_SetCopyDatabase(sqlite3 *db) {
    std::lock_guard<std::mutex> lock(copyDbLock);
    copyDb = db;
}

int songchange_CopyCommitStep(const CoreJob &job, int step, int moved) {
    Q_UNUSED(moved);
    const QString root = deviceRoot();
    const int n = job.songNo;
    const bool cdg = job.songType == kSongTypeCdg;
    const bool overwrite = job.overwrite != 0;
    if (step == 0) {
        // Another song's files under the number are never replaced.
        if (!overwrite && numberHasFiles(root, n)) {
            PF_DIAG_AS("songchange", "song files of No. %d exist; not overwritten", n);
            return 1;
        }
        // Every copy, onto a free number too, leaves a record before its
        // first move: a kill between its moves and its row leaves nothing
        // that the next open cannot finish or undo.
        char ext[1024] = {0};
        str_FileExtension(job.text3, ext, sizeof ext);
        if (!writeRecord(
                root, recordName(n),
                {{QStringLiteral("op"), QStringLiteral("copy")},
                 {QStringLiteral("no"), QString::number(n)},
                 {QStringLiteral("type"), QString::number(cdg ? kSongTypeCdg : kSongTypeVideo)},
                 {QStringLiteral("title"), QString::fromUtf8(job.text1)},
                 {QStringLiteral("singer"), QString::fromUtf8(job.text2)},
                 {QStringLiteral("national"), QString::number(job.nationalCode)},
                 {QStringLiteral("ext"), QString::fromUtf8(ext)},
                 {QStringLiteral("overwrite"), QString::number(overwrite ? 1 : 0)}}))
            return 1;
        return stopHere() ? kSongChangeStopped : 0;
    }
    if (step == TRANSFER_MOVES_FAILED) {
        // Nothing moved: the old song is whole, the record has nothing to
        // finish. A copy onto a free number has taken its moved files back;
        // its record goes once none is left.
        if ((overwrite && moved == 0) || (!overwrite && !numberHasFiles(root, n)))
            removeRecord(root, recordName(n));
        return 0;
    }
    if (step != TRANSFER_MOVES_DONE)
        return stopHere() ? kSongChangeStopped : 0;

    // The new song is complete: the old song's other files go (a CDG song
    // over a video song leaves no .BMV behind).
    if (overwrite && cdg && !removeOne(bmvOf(root, n), nullptr))
        PF_DIAG_AS("songchange", "Failed to remove the old video data of No. %d", n);
    if (stopHere())
        return kSongChangeStopped;
    {
        std::lock_guard<std::mutex> lock(copyDbLock);
        if (copyDb && cdg) {
            // A CDG song has no extension row: an overwritten video's goes
            // with its data.
            if (overwrite && !deleteExtensionRow(copyDb, n))
                PF_DIAG_AS("songchange", "Failed to remove the old extension row of No. %d", n);
        } else if (copyDb) {
            char ext[1024] = {0};
            str_FileExtension(job.text3, ext, sizeof ext);
            db_InsertExtension(copyDb, n, ext);
        }
    }
    return stopHere() ? kSongChangeStopped : 0;
}

CopyFinish songchange_FinishCopy(sqlite3 *db, const CopiedSong &song) {
    CopyFinish out;
    if (!validNo(song.songNo))
        return out;
    if (stopHere())
        return out;
    out.ok = enterCopiedRow(db, song.songNo, song.title, song.singer, song.nationalCode,
                            song.songType, &out.statement);
    qDebug().noquote() << out.statement;
    // Without its row the record stays: the next open enters the row from it.
    if (!out.ok || stopHere())
        return out;
    removeRecord(deviceRoot(), recordName(song.songNo));
    return out;
}

// ---- Copy of a song as another disk holds it -------------------------------------------------

bool songchange_EnterCopyRow(sqlite3 *db, const SongCopyAsIs &copy) {
    if (stopHere())
        return false;
    return inTransaction(db, [&] { return enterRowAsIs(db, copy); });
}

SongCopyPlacement songchange_StageCopy(SongCopyLog &log, const SongCopyAsIs &copy) {
    SongCopyPlacement out;
    // Not flushed, as a single staged record is not.
    if (!validNo(copy.songNo) || !log.append(copyLogBlock(copyAsIsRecord(copy, true)), false)) {
        out.status = SongCopyPlacement::NotPlaced;
        out.problem =
            QStringLiteral("the change record of song %1 could not be written").arg(copy.songNo);
    } else if (stopHere()) {
        out.status = SongCopyPlacement::Stopped;
    }
    return out;
}

SongCopyPlacement songchange_PlaceCopy(SongCopyLog &log, const SongCopyAsIs &copy) {
    SongCopyPlacement out;
    const Fields placed = copyAsIsRecord(copy, false);
    if (!validNo(copy.songNo) || !log.append(copyLogBlock(placed), !copy.fresh)) {
        out.status = SongCopyPlacement::NotPlaced;
        out.problem =
            QStringLiteral("the change record of song %1 could not be written").arg(copy.songNo);
        songchange_DropCopy(log, copy.songNo);
        return out;
    }
    if (stopHere()) {
        out.status = SongCopyPlacement::Stopped;
        return out;
    }
    int moved = 0;
    bool stopped = false;
    if (placeAsIs(log.root(), copy, &moved, &out.problem, &stopped))
        return out;
    if (stopped) {
        out.status = SongCopyPlacement::Stopped;
    } else if (moved == 0) {
        // The old song is whole: nothing is left to finish.
        songchange_DropCopy(log, copy.songNo);
        out.status = SongCopyPlacement::NotPlaced;
    } else {
        // The record of what is left goes to a file of its own, which
        // outlives the log.
        writeRecord(log.root(), recordName(copy.songNo), placed);
        out.status = SongCopyPlacement::Unfinished;
    }
    return out;
}

void songchange_DropCopy(SongCopyLog &log, int songNo) {
    if (!validNo(songNo))
        return;
    removeTemporaries(log.root(), songNo);
    // The copy's last block says again that only its temporaries may lie
    // about, so that the next open does not take it for placed.
    log.append(copyLogBlock({{QStringLiteral("op"), QStringLiteral("copy")},
                             {QStringLiteral("no"), QString::number(songNo)},
                             {QStringLiteral("cells"), QString()},
                             {QStringLiteral("staged"), QStringLiteral("1")}}),
               false);
}

bool songchange_BeginCopyRows(sqlite3 *db) {
    return sqlite3_exec(db, "BEGIN IMMEDIATE;", nullptr, nullptr, nullptr) == SQLITE_OK;
}

bool songchange_CommitCopyRows(SongCopyLog &log, sqlite3 *db, QString *error) {
    if (sqlite3_exec(db, "COMMIT;", nullptr, nullptr, nullptr) != SQLITE_OK) {
        *error = QString::fromUtf8(sqlite3_errmsg(db));
        sqlite3_exec(db, "ROLLBACK;", nullptr, nullptr, nullptr);
        return false;
    }
    // Every copy the log names is settled now: placed and committed,
    // dropped, or (placed in part) in a record of its own.
    log.end();
    return true;
}
