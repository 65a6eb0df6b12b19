// The core song calls: they turn the dialogs' song requests into worker jobs,
// keep the extension table of video songs and read headers. A renumber goes
// through the change owner (songchange_Renumber), never through here.
#include "core_api.h"
#include "core_lock.h"
#include "db_sql.h"
#include "db_store.h"
#include "initials.h"
#include "jobwait.h"
#include "songchange_internal.h"
#include "songdata.h"
#include "songfile_ops.h"
#include "songheader.h"
#include "songnumber.h"
#include "worker.h"

#include <QThread>
#include <cstring>

namespace {

// Copies at most 1023 bytes of a request text (up to its NUL) into a field.
template <std::size_t N> void takeText(char (&to)[N], const char (&from)[1024]) {
    static_assert(N >= 1024, "field too small");
    std::size_t n = 0;
    while (n < 1023 && from[n])
        ++n;
    std::memset(to, 0, N);
    std::memcpy(to, from, n);
}

// Song numbers that the six-digit file names can hold.
bool validSongNo(std::int32_t songNo) {
    return songno_Valid(songNo);
}

// The copy queued last while its outcome is not known, guarded by the core
// lock. Its extension row is entered by the worker once its files are in
// place (songchange_CopyCommitStep), so a copy that stores nothing leaves the
// row of the number as it was.
struct PendingCopy {
    bool active;
    std::int32_t songNo;
};
PendingCopy pending;

} // namespace

void core_SettleCopyExtension(bool connectionEnds) {
    if (!pending.active)
        return;
    const std::int32_t end = worker_JobEnd();
    if (end == JOB_END_PENDING && !connectionEnds)
        return;
    // A copy still running when its connection ends enters no extension row.
    if (end == JOB_END_PENDING)
        songchange_SetCopyDatabase(nullptr);
    pending.active = false;
}

namespace {

// Before a job goes into the slot. A copy still pending there (queued, or
// running: the dialogs wait for a job's end, so only a caller that did not
// finds one) would be stopped by the new job without a word; it is cancelled
// first, which makes its outcome known and puts its extension row back.
void settleBeforeNewJob() {
    core_SettleCopyExtension(false);
    if (pending.active) {
        worker_Cancel();
        core_SettleCopyExtension(false);
    }
}

} // namespace

std::int32_t ORV_Karaoke_SongCopy(const SongCopyRequest *request) {
    QMutexLocker lock(&core_Lock());
    if (!request || !validSongNo(request->songNo))
        return 1;
    settleBeforeNewJob();
    WorkerCopyRequest copy;
    std::memset(&copy, 0, sizeof copy);
    copy.songNo = request->songNo;
    copy.songType = request->songType;
    copy.nationalCode = request->nationalCode;
    takeText(copy.title, request->title);
    takeText(copy.singer, request->singer);
    takeText(copy.path, request->path);
    copy.overwrite = request->overwrite != 0;
    // A stored video's extension row goes to the connection attached now.
    songchange_SetCopyDatabase(core_AttachedDB());
    pending.active = true;
    pending.songNo = copy.songNo;
    worker_QueueCopy(copy);
    return 0;
}

std::int32_t ORV_Karaoke_SongExport(const SongCopyRequest *request) {
    QMutexLocker lock(&core_Lock());
    if (!request || !validSongNo(request->songNo))
        return 1;
    settleBeforeNewJob();
    WorkerExportRequest exportJob;
    std::memset(&exportJob, 0, sizeof exportJob);
    exportJob.songNo = request->songNo;
    exportJob.songType = request->songType;
    takeText(exportJob.title, request->title);
    takeText(exportJob.singer, request->singer);
    takeText(exportJob.path, request->path);
    if (exportJob.songType == kSongTypeVideo) {
        char extension[2048] = {0};
        if (sqlite3 *db = core_AttachedDB())
            db_GetExtension(db, exportJob.songNo, extension);
        extension[1023] = '\0';
        std::memcpy(exportJob.extension, extension, sizeof exportJob.extension);
    }
    worker_QueueExport(exportJob);
    return 0;
}

std::int32_t ORV_Karaoke_CancelCopy() {
    QMutexLocker lock(&core_Lock());
    worker_Cancel();
    // After the cancel a copy either has its files in place or stores nothing.
    core_SettleCopyExtension(false);
    return 0;
}

namespace {

JobOutcome outcomeOf(std::int32_t end) {
    switch (end) {
    case JOB_END_STORED:
        return JobOutcome::Stored;
    case JOB_END_CANCELLED:
        return JobOutcome::Cancelled;
    default:
        return JobOutcome::Failed;
    }
}

// The job's end once it is no longer pending (the copy's extension row is
// settled with it); JOB_END_PENDING while it runs.
std::int32_t settledEnd() {
    QMutexLocker lock(&core_Lock());
    const std::int32_t end = worker_JobEnd();
    if (end != JOB_END_PENDING)
        core_SettleCopyExtension(false);
    return end;
}

} // namespace

JobWaitResult core_WaitForJob(const std::function<void()> &keepResponsive,
                              const std::function<bool()> &stopRequested, OnStop onStop) {
    JobWaitResult result;
    for (;;) {
        if (keepResponsive)
            keepResponsive();
        const std::int32_t end = settledEnd();
        if (end != JOB_END_PENDING) {
            // Once more, so that the final value the callback took is drawn.
            if (keepResponsive)
                keepResponsive();
            result.outcome = outcomeOf(end);
            return result;
        }
        if (stopRequested && stopRequested()) {
            // The cancel and the copy's final moves take the worker lock in
            // turn: after it the end is known. A job done before the cancel
            // stays stored; any other stores nothing.
            if (onStop == OnStop::Cancel)
                ORV_Karaoke_CancelCopy();
            result.stopRequested = true;
            const std::int32_t after = settledEnd();
            result.outcome = after == JOB_END_PENDING ? JobOutcome::Cancelled : outcomeOf(after);
            return result;
        }
        QThread::usleep(10);
    }
}

std::int32_t ORV_Karaoke_ReadSongHeader(const char *path, SongInfo *info) {
    if (!info)
        return 1;
    std::memset(info, 0, sizeof *info);
    SongFileContext context;
    std::memset(&context, 0, sizeof context);
    const std::int32_t result = worker_ReadHeader(&context, path ? path : "");

    songheader_Info(context.header, info);
    return result;
}
