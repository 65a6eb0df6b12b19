// An import's copy in the caller's thread: the transfer of one media file
// onto its number, recorded in the disk's copy log (see songchange.h).
#include "change_private.h"

#include "db_store.h"
#include "pf_diag.h"
#include "songfile_ops.h"
#include "transfer.h"

#include <QDebug>
#include <atomic>
#include <sqlite3.h>

namespace {

using namespace change;

// Values of the transfer's state while it runs here.
constexpr std::int32_t kRunning = 1, kDone = 2, kCancelled = 3;

// The copy in progress on this thread, for the transfer's callbacks (plain
// function pointers).
struct Transfer {
    SongCopyLog *log = nullptr;
    const ImportedSong *song = nullptr;
    Fields placed;
    const std::function<void(int)> *progress = nullptr;
    const std::function<bool()> *stop = nullptr;
    std::atomic<std::int32_t> state{kRunning};
    bool killed = false;
    bool unfinished = false; // moved in part: its record is kept in a file of its own
};
thread_local Transfer *current = nullptr;

QString extensionOf(const QString &source) {
    char ext[1024] = {0};
    str_FileExtension(source.toUtf8().constData(), ext, sizeof ext);
    return QString::fromUtf8(ext);
}

// What the next open needs to finish the copy: the same fields as a single
// copy's record, which recovery handles alike in the log and in a file.
Fields importRecord(const ImportedSong &song) {
    const bool cdg = song.songType == kSongTypeCdg;
    return {{QStringLiteral("op"), QStringLiteral("copy")},
            {QStringLiteral("no"), QString::number(song.songNo)},
            {QStringLiteral("type"), QString::number(cdg ? kSongTypeCdg : kSongTypeVideo)},
            {QStringLiteral("title"), song.title},
            {QStringLiteral("singer"), song.singer},
            {QStringLiteral("national"), QString::number(song.nationalCode)},
            {QStringLiteral("ext"), extensionOf(song.source)},
            {QStringLiteral("overwrite"), QString::number(song.overwrite ? 1 : 0)}};
}

// The block that says only the number's temporaries may lie about (written
// before they are, and again when they are gone).
QByteArray onlyTemporaries(int songNo) {
    return copyLogBlock({{QStringLiteral("op"), QStringLiteral("copy")},
                         {QStringLiteral("no"), QString::number(songNo)},
                         {QStringLiteral("cells"), QString()},
                         {QStringLiteral("staged"), QStringLiteral("1")}});
}

void report(int value) {
    Transfer *t = current;
    if (!t)
        return;
    if (t->progress && *t->progress)
        (*t->progress)(value);
    // A stop while the bytes move cancels the copy after the chunk; once the
    // files are in place it is the caller's to act on.
    if (value < TRANSFER_DONE && t->stop && *t->stop && (*t->stop)()) {
        std::int32_t running = kRunning;
        t->state.compare_exchange_strong(running, kCancelled);
    }
}

// The copy's steps around its final moves (see TransferLink::commitStep).
int commitStep(int step, int moved) {
    Transfer *t = current;
    const ImportedSong &song = *t->song;
    const QString &root = t->log->root();
    const auto killed = [t] {
        t->killed = true;
        return kSongChangeStopped;
    };
    if (step == 0) {
        // The temporaries are complete: the record of the whole copy comes
        // before its first move.
        if (!t->log->append(copyLogBlock(t->placed), song.overwrite))
            return 1;
        return stopHere() ? killed() : 0;
    }
    if (step == TRANSFER_MOVES_FAILED) {
        // Nothing moved (an overwrite), or a copy onto a free number took
        // its moved files back: only temporaries may be left. Otherwise the
        // record of what is left outlives the log.
        if ((song.overwrite && moved == 0) ||
            (!song.overwrite && !numberHasFiles(root, song.songNo)))
            t->log->append(onlyTemporaries(song.songNo), false);
        else
            t->unfinished = writeRecord(root, recordName(song.songNo), t->placed);
        return 0;
    }
    if (step != TRANSFER_MOVES_DONE)
        return stopHere() ? killed() : 0;
    // The new song is complete: a CDG song over a video song leaves no .BMV
    // behind.
    if (song.overwrite && song.songType == kSongTypeCdg &&
        !removeOne(bmvOf(root, song.songNo), nullptr))
        PF_DIAG_AS("songchange", "Failed to remove the old video data of No. %d", song.songNo);
    return stopHere() ? killed() : 0;
}

} // namespace

ImportCopyResult songchange_ImportCopy(SongCopyLog &log, const ImportedSong &song,
                                       const std::function<void(int)> &progress,
                                       const std::function<bool()> &stop) {
    ImportCopyResult out;
    const bool cdg = song.songType == kSongTypeCdg;
    if (!validNo(song.songNo) || (!cdg && song.songType != kSongTypeVideo))
        return out;
    // Another song's files under the number are never replaced.
    if (!song.overwrite && !song.numberFree && numberHasFiles(log.root(), song.songNo)) {
        out.status = ImportCopyResult::Refused;
        return out;
    }
    if (!log.append(onlyTemporaries(song.songNo), false))
        return out;

    const QByteArray title = song.title.toUtf8(), singer = song.singer.toUtf8(),
                     source = song.source.toUtf8();
    // A new header names a video song kind 5.
    const TransferJob job{song.songNo,
                          cdg ? kSongTypeCdg : 5,
                          song.nationalCode,
                          title.constData(),
                          singer.constData(),
                          source.constData(),
                          ""};
    Transfer t;
    t.log = &log;
    t.song = &song;
    t.placed = importRecord(song);
    t.progress = &progress;
    t.stop = &stop;
    const TransferLink link{&t.state, kRunning, kDone, report, nullptr, commitStep, song.overwrite};
    Transfer *const outer = current;
    current = &t;
    if (cdg) {
        cdg_Copy(job, link);
    } else {
        char bmvPath[kSongPathSize] = {0};
        char orvPath[kSongPathSize] = {0};
        if (path_VideoFiles(song.songNo, bmvPath, sizeof bmvPath, orvPath, sizeof orvPath) == 0)
            mtv_Copy(job, link, bmvPath, orvPath);
    }
    current = outer;

    if (t.killed) {
        out.status = ImportCopyResult::Killed;
    } else if (t.state.load() == kDone) {
        out.status = ImportCopyResult::Stored;
        out.stopRequested = stop && stop();
    } else {
        // The transfer removed its temporaries (a move that failed part way
        // has its record in a file of its own).
        out.status =
            t.state.load() == kCancelled ? ImportCopyResult::Stopped : ImportCopyResult::Failed;
        if (!t.unfinished)
            log.append(onlyTemporaries(song.songNo), false);
    }
    return out;
}

bool songchange_EnterImportRow(sqlite3 *db, const ImportedSong &song, QString *statement) {
    if (!validNo(song.songNo) || stopHere())
        return false;
    const bool cdg = song.songType == kSongTypeCdg;
    const bool entered = enterCopiedRow(db, song.songNo, song.title, song.singer, song.nationalCode,
                                        cdg ? kSongTypeCdg : kSongTypeVideo, statement);
    if (statement)
        qDebug().noquote() << *statement;
    if (!entered)
        return false;
    // A CDG song has no extension row: an overwritten video's goes with its data.
    if (cdg)
        return !song.overwrite || deleteExtensionRow(db, song.songNo);
    return db_InsertExtension(db, song.songNo, extensionOf(song.source).toUtf8().constData()) == 0;
}

bool songchange_KeepImportRecord(const QString &root, const ImportedSong &song) {
    return validNo(song.songNo) && writeRecord(root, recordName(song.songNo), importRecord(song));
}

void songchange_DropImportRecord(const QString &root, int songNo) {
    if (validNo(songNo))
        removeRecord(root, recordName(songNo));
}
