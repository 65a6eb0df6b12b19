#include "worker.h"

#include "db_thread.h"
#include "songchange_internal.h"
#include "songdata.h"
#include "songfile_ops.h"
#include "transfer.h"

#include <QCoreApplication>
#include <QFuture>
#include <QSemaphore>
#include <QtConcurrent>
#include <cstring>
#include <mutex>

#ifdef __linux__
#include <sys/prctl.h>
#endif

namespace {

// The worker lock guards the slot on the callers' side; the worker thread
// takes it only for the short hand-over of the slot. jobLock is held by the
// worker thread for one pass with a job and taken before the worker lock.
std::mutex workerLock;
std::mutex jobLock;

CoreJob job; // the one job slot, guarded by workerLock
std::atomic<std::int32_t> jobState{JOB_IDLE};
std::atomic<int> runFlag{0};
std::atomic<ProgressCallback> progressCallback{nullptr};
std::atomic<std::int32_t> copyOutcome{COPY_NONE};
QSemaphore jobSemaphore(1);
QFuture<void> workerFuture;
// The job the worker runs, taken from the slot when it starts: callers may
// queue over the slot while a cancelled transfer finishes its chunk.
CoreJob runningJob;
char rootPath[2048];

// Settles the outcome of a pending copy, under the worker lock: the done state
// means its files were moved into place (a copy's final moves and its done
// state are one step under this lock); a copy that is over, or will never
// finish now, without that stored nothing.
void settleCopyLocked(bool over) {
    if (copyOutcome.load() != COPY_PENDING)
        return;
    if (jobState.load() == JOB_DONE)
        copyOutcome.store(COPY_STORED);
    else if (over)
        copyOutcome.store(COPY_NOT_STORED);
}

void report(int value) {
    // A failed copy has stored nothing; settled before the caller can see 101.
    if (value == TRANSFER_FAILED && jobState.load() == JOB_COPYING) {
        std::int32_t pending = COPY_PENDING;
        copyOutcome.compare_exchange_strong(pending, COPY_NOT_STORED);
    }
    if (ProgressCallback callback = progressCallback.load())
        callback(value);
}

void copyText(char *to, std::size_t toSize, const char *from, std::size_t fromSize) {
    std::size_t n = 0;
    while (n < fromSize && n + 1 < toSize && from[n])
        ++n;
    std::memcpy(to, from, n);
    to[n] = '\0';
}

TransferJob transferJob(const CoreJob &slot) {
    return TransferJob{slot.songNo, slot.songType, slot.nationalCode, slot.text1,
                       slot.text2,  slot.text3,    slot.text4};
}

// Takes the queued job (queued -> running) into `taken`. Returns the running
// state, or 0 when there is nothing to run; a cancel found here clears the slot.
std::int32_t takeJob(CoreJob &taken) {
    std::lock_guard<std::mutex> lock(workerLock);
    const std::int32_t state = jobState.load();
    if (state == JOB_CANCEL) {
        jobState.store(JOB_IDLE);
        std::memset(&job, 0, sizeof job);
        return 0;
    }
    if (state != JOB_COPY_QUEUED && state != JOB_EXPORT_QUEUED)
        return 0;
    const std::int32_t running = state == JOB_COPY_QUEUED ? JOB_COPYING : JOB_EXPORTING;
    jobState.store(running);
    if (running == JOB_COPYING && job.songType == 2)
        job.songType = 5;
    std::memcpy(&taken, &job, sizeof job);
    return running;
}

// After a job: a cancel that arrived meanwhile clears the slot, unless a new
// job has been queued over it already.
void finishJob() {
    std::lock_guard<std::mutex> lock(workerLock);
    const std::int32_t state = jobState.load();
    if (state == JOB_COPYING || state == JOB_DONE)
        settleCopyLocked(true);
    if (state == JOB_CANCEL) {
        jobState.store(JOB_IDLE);
        std::memset(&job, 0, sizeof job);
    }
}

// The copy's steps around its final moves, on the worker thread (see
// TransferLink::commitStep): the running job is the copy's.
int commitStep(int step, int moved) {
    return songchange_CopyCommitStep(runningJob, step, moved);
}

void runJob(const CoreJob &taken, std::int32_t running) {
    const TransferJob transfer = transferJob(taken);
    const TransferLink link{&jobState,           running, JOB_DONE, report, &workerLock, commitStep,
                            taken.overwrite != 0};
    if (running == JOB_COPYING) {
        if (taken.songType == 12) {
            cdg_Copy(transfer, link);
        } else if (taken.songType == 5) {
            char bmvPath[kSongPathSize] = {0};
            char orvPath[kSongPathSize] = {0};
            if (path_VideoFiles(taken.songNo, bmvPath, sizeof bmvPath, orvPath, sizeof orvPath) ==
                0)
                mtv_Copy(transfer, link, bmvPath, orvPath);
            else if (jobState.load() == running)
                report(101);
        }
    } else {
        if (taken.songType == 12)
            cdg_Extract(transfer, link);
        else if (taken.songType == 2)
            mtv_Extract(transfer, link);
    }
}

void worker_Loop() {
#ifdef __linux__
    // The pause after each chunk is 100 microseconds; the default timer slack
    // of 50 microseconds would stretch it by half.
    const int oldSlack = prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0);
    prctl(PR_SET_TIMERSLACK, 1UL, 0, 0, 0);
#endif
    do {
        jobSemaphore.acquire();
        {
            std::lock_guard<std::mutex> running(jobLock);
            const std::int32_t state = takeJob(runningJob);
            if (state != 0) {
                runJob(runningJob, state);
                finishJob();
            }
        }
        transfer_Pause();
    } while (runFlag.load() == 1);
    // The copies wrote rows from this thread; the pool keeps the thread when the loop ends.
    db_ReleaseThreadState();
#ifdef __linux__
    if (oldSlack > 0)
        prctl(PR_SET_TIMERSLACK, static_cast<unsigned long>(oldSlack), 0, 0, 0);
#endif
}

// The application object waits for the threads of Qt's global pool when it
// ends; a worker still waiting for jobs then would keep the process alive.
void stopAtExit() {
    worker_Stop();
}

} // namespace

std::int32_t worker_Start(const char *root) {
    // A running loop keeps serving the slot: wait for a job in progress, then
    // re-target it. The key seed is only written while no job runs.
    std::lock_guard<std::mutex> running(jobLock);
    const std::int32_t seed = songdata_InitKeySeed();
    if (seed != 0)
        return seed;
    {
        std::lock_guard<std::mutex> lock(workerLock);
        settleCopyLocked(true); // a queued copy is dropped with the slot
        std::memset(&job, 0, sizeof job);
        jobState.store(JOB_IDLE);
        copyText(rootPath, sizeof rootPath, root ? root : "", sizeof rootPath);
        songfile_SetDeviceRoot(rootPath);
    }
    if (workerFuture.isRunning())
        return 0;
    static const bool stopRegistered = (qAddPostRoutine(stopAtExit), true);
    Q_UNUSED(stopRegistered);
    runFlag.store(1);
    workerFuture = QtConcurrent::run(worker_Loop);
    return 0;
}

std::int32_t worker_Stop() {
    if (!workerFuture.isRunning())
        return 0;
    {
        std::lock_guard<std::mutex> lock(workerLock);
        runFlag.store(0);
        const std::int32_t state = jobState.load();
        if (state >= JOB_COPY_QUEUED && state <= JOB_EXPORTING) {
            settleCopyLocked(true);
            jobState.store(JOB_CANCEL);
        }
    }
    jobSemaphore.release();
    workerFuture.waitForFinished();
    return 0;
}

std::int32_t worker_SetProgressCallback(ProgressCallback callback) {
    std::lock_guard<std::mutex> lock(workerLock);
    progressCallback.store(callback);
    return 0;
}

// Before a job is queued over the slot: a copy still queued there never runs.
static void settleBeforeQueueLocked() {
    settleCopyLocked(jobState.load() == JOB_COPY_QUEUED);
}

std::int32_t worker_QueueCopy(WorkerCopyRequest request) {
    std::lock_guard<std::mutex> lock(workerLock);
    settleBeforeQueueLocked();
    copyOutcome.store(COPY_PENDING);
    job.songNo = request.songNo;
    job.songType = request.songType;
    job.nationalCode = request.nationalCode;
    copyText(job.text1, sizeof job.text1, request.title, sizeof request.title);
    copyText(job.text2, sizeof job.text2, request.singer, sizeof request.singer);
    copyText(job.text3, sizeof job.text3, request.path, sizeof request.path);
    job.overwrite = request.overwrite;
    jobState.store(JOB_COPY_QUEUED);
    jobSemaphore.release();
    return 0;
}

std::int32_t worker_QueueExport(WorkerExportRequest request) {
    std::lock_guard<std::mutex> lock(workerLock);
    settleBeforeQueueLocked();
    job.songNo = request.songNo;
    job.songType = request.songType;
    copyText(job.text1, sizeof job.text1, request.title, sizeof request.title);
    copyText(job.text2, sizeof job.text2, request.singer, sizeof request.singer);
    copyText(job.text3, sizeof job.text3, request.path, sizeof request.path);
    copyText(job.text4, sizeof job.text4, request.extension, sizeof request.extension);
    job.overwrite = 0;
    jobState.store(JOB_EXPORT_QUEUED);
    jobSemaphore.release();
    return 0;
}

std::int32_t worker_Cancel() {
    std::lock_guard<std::mutex> lock(workerLock);
    // A copy that is not done now never moves its files into place.
    settleCopyLocked(true);
    jobState.store(JOB_CANCEL);
    return 0;
}

std::int32_t worker_EditSong(const SongEditRequest &request, const SongStepCallback &step) {
    std::lock_guard<std::mutex> lock(workerLock);
    return mtv_Edit(&request, step);
}

std::int32_t worker_ReadHeader(SongFileContext *context, const char *path) {
    std::lock_guard<std::mutex> lock(workerLock);
    pf_char wide[kSongPathSize] = {0};
    str_PathToUtf16(path ? path : "", wide, kSongPathSize);
    return songdata_ReadHeader(context, wide);
}

std::int32_t worker_CopyOutcome() {
    std::lock_guard<std::mutex> lock(workerLock);
    settleCopyLocked(false);
    return copyOutcome.load();
}

std::int32_t worker_State() {
    return jobState.load();
}

bool worker_IsRunning() {
    return workerFuture.isRunning();
}

const char *worker_RootPath() {
    return rootPath;
}
