#include "importrun.h"

#include "jobwait.h"
#include "progress.h"
#include "songchange.h"
#include "songimport.h"

#include <QDebug>

namespace {

void call(const std::function<void()> &f) {
    if (f)
        f();
}

bool stopRequested(const ImportHooks &hooks) {
    return hooks.takeStopRequest && hooks.takeStopRequest();
}

void progress(const ImportHooks &hooks, int totalPercent) {
    if (hooks.progress)
        hooks.progress(totalPercent);
}

void notify(const ImportHooks &hooks, ImportEvent event) {
    if (hooks.notify)
        hooks.notify(event);
}

void countProcessed(ImportState &state) {
    ++state.processedCount;
}

void updateTotal(ImportState &state, const ImportHooks &hooks) {
    state.totalPercent =
        state.checkedCount > 0 ? state.processedCount * 100 / state.checkedCount : 0;
    progress(hooks, state.totalPercent);
}

// Follows the queued copy to its end. A stop may cross the copy's end: the
// core cancels the copy and says whether its files were in place first; the
// row follows that answer, so files and row are both there or both not.
JobWaitResult waitForCopy(const ImportState &state, const ImportHooks &hooks) {
    return core_WaitForJob(
        [&] {
            call(hooks.keepResponsive);
            progress(hooks, state.totalPercent);
        },
        [&] { return stopRequested(hooks); });
}

} // namespace

QString importEventLogLine(const ImportEvent &event) {
    switch (event.kind) {
    case ImportEvent::ConflictQueryFailed:
        return QStringLiteral("fail:") + event.statement;
    case ImportEvent::FreeNumberQueryFailed:
        return QStringLiteral("select songNo from ORV_SongData; fail");
    case ImportEvent::FreeNumberNotInteger:
        return QStringLiteral("Count data No. fail");
    case ImportEvent::NoExtension:
        return QStringLiteral("Not found file extension : ") + event.name;
    case ImportEvent::RequestFailed:
    case ImportEvent::CopyFailed:
        return QStringLiteral("ORV_Karaoke_SongCopy fail:") + event.path;
    case ImportEvent::InsertFailed:
        return QStringLiteral("insert into ORV_SongData fail:") + event.statement;
    }
    return QString();
}

ImportOutcome runImport(sqlite3 *db, const QVector<ImportFile> &files, ImportState &state,
                        const ImportHooks &hooks) {
    state.conflictForAll = state.conflictNextNo = state.conflictCancel = false;
    state.checkedCount = files.size();
    state.processedCount = 0;
    state.importedCount = 0;
    state.totalPercent = 0;

    for (const ImportFile &file : files) {
        call(hooks.keepResponsive);
        if (stopRequested(hooks))
            return ImportOutcome::Stopped;
        if (file.songNo > 0)
            state.nextSongNo = file.songNo;

        // The number: ask on a conflict unless an answer for all applies.
        if (state.conflictCancel && state.conflictForAll) {
            state.conflictCancel = state.conflictForAll = false;
            return ImportOutcome::ConflictCancelAll;
        }
        // An answer "Overwrite" (for this file or for all) lets the copy
        // replace the number's files.
        bool overwrite = state.conflictForAll && !state.conflictNextNo && !state.conflictCancel;
        if (state.conflictCancel || !state.conflictForAll) {
            const ExistingSong existing = findSong(db, state.nextSongNo);
            state.conflictForAll = state.conflictNextNo = state.conflictCancel = false;
            if (existing.status == ExistingSong::QueryFailed) {
                ImportEvent event{ImportEvent::ConflictQueryFailed,
                                  file.name,
                                  file.sourcePath,
                                  existing.statement,
                                  {},
                                  {}};
                notify(hooks, event);
                ++state.nextSongNo;
                return ImportOutcome::QueryFailed;
            }
            // Files on the disk take the number as a row does: nothing replaces
            // them unless the operator answers Overwrite.
            if (existing.status == ExistingSong::Found ||
                existing.status == ExistingSong::FilesOnly) {
                ConflictDecision decision;
                if (hooks.decide)
                    decision =
                        hooks.decide({state.nextSongNo, file.name, existing.title, existing.singer,
                                      existing.status == ExistingSong::FilesOnly});
                state.conflictForAll = decision.forAll;
                if (decision.answer == ConflictAnswer::Cancel) {
                    state.conflictCancel = true;
                    countProcessed(state);
                    updateTotal(state, hooks);
                    continue;
                }
                state.conflictNextNo = decision.answer == ConflictAnswer::NextNo;
                overwrite = decision.answer == ConflictAnswer::Overwrite;
            }
        }

        if (state.conflictNextNo) {
            overwrite = false;
            if (!state.conflictForAll)
                state.conflictNextNo = false;
            const FreeNumber free = firstFreeNumber(db, state.nextSongNo, hooks.keepResponsive);
            if (free.status == FreeNumber::QueryFailed) {
                notify(
                    hooks,
                    {ImportEvent::FreeNumberQueryFailed, file.name, file.sourcePath, {}, {}, {}});
                ++state.nextSongNo;
                continue;
            }
            if (free.status == FreeNumber::NotInteger) {
                notify(hooks,
                       {ImportEvent::FreeNumberNotInteger, file.name, file.sourcePath, {}, {}, {}});
                continue;
            }
            state.nextSongNo = free.number;
        }

        const SongName song = splitSongName(file.name);
        if (!song.hasExtension) {
            countProcessed(state);
            updateTotal(state, hooks);
            notify(hooks, {ImportEvent::NoExtension, file.name, file.sourcePath, {}, {}, {}});
            continue;
        }
        const int songType = songTypeOf(song.extension);
        const QString title = file.hasTexts ? file.title : song.title;
        const QString singer = file.hasTexts ? file.singer : song.singer;
        const int nationalCode = file.nationalCode >= 0 ? file.nationalCode : state.nationalCode;

        copyPercent.store(0);
        const bool filled = fillCopyRequest(state.copyRequest, state.nextSongNo, songType,
                                            nationalCode, title, singer, file.sourcePath);
        state.copyRequest.overwrite = overwrite ? 1 : 0;
        if (!filled || ORV_Karaoke_SongCopy(&state.copyRequest) != 0) {
            notify(hooks, {ImportEvent::RequestFailed, file.name, file.sourcePath, {}, {}, {}});
            countProcessed(state);
            continue;
        }

        countProcessed(state);
        const JobWaitResult copy = waitForCopy(state, hooks);
        if (copy.outcome == JobOutcome::Cancelled)
            return ImportOutcome::Stopped;
        if (copy.outcome == JobOutcome::Failed) {
            // The number stays for the next file; no row is entered.
            notify(hooks, {ImportEvent::CopyFailed, file.name, file.sourcePath, {}, {}, {}});
            if (copy.stopRequested)
                return ImportOutcome::Stopped;
            continue;
        }
        // Stored: the song is on the disk and gets its row (then a stop that
        // crossed the copy's end ends the run).
        const bool stopAfterRow = copy.stopRequested;

        state.totalPercent = state.processedCount * 100 / state.checkedCount;
        const QString national = QStringLiteral("%1").arg(nationalCode, 4, 10, QLatin1Char('0'));
        const RowInsert row =
            insertSongRow(db, state.nextSongNo, title, singer, national, songType);
        if (!row.ok)
            notify(hooks, {ImportEvent::InsertFailed, file.name, file.sourcePath, row.statement,
                           row.escapedTitle, row.escapedSinger});
        else {
            ++state.importedCount;
            // The row is in: the copy's record has nothing left to finish
            // (without the row it stays, and the next open enters it).
            songchange_FinishCopy(db, state.nextSongNo);
        }
        ++state.nextSongNo;
        progress(hooks, state.totalPercent);
        if (stopAfterRow)
            return ImportOutcome::Stopped;
    }
    return ImportOutcome::Completed;
}
