// The worker's states (jobState) and what moves it from one to the next;
// every change on the callers' side is made under the worker lock:
//
//            queue copy                take              final moves
//   IDLE --+------------> COPY_QUEUED ------> COPYING ----------------> DONE
//    ^     | queue export               take            all written     |
//    |     '------------> EXPORT_QUEUED ----> EXPORTING ---------------->|
//    |                        |                   |                      |
//    |                        '-- cancel, stop ---+---> CANCEL <---------'
//    |                                                    |      cancel
//    '---------------- job ended, or next take -----------'
//
//   Any state: queue a job -> *_QUEUED (the slot is reused); start -> IDLE.
//   A job that failed (101) stays in its running state until the next job.
//
// The end of the job queued last (JobEnd) moves once, from PENDING to
//   STORED     100 was reported, or a cancel (stop, start, new job) found the
//              done state set: a copy's files are in place;
//   FAILED     101 was reported, or the job left without any report;
//   CANCELLED  a cancel, stop, start or a job queued over it found it not done.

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
std::atomic<std::int32_t> lastJobEnd{JOB_END_NONE};
QSemaphore jobSemaphore(1);
QFuture<void> workerFuture;
// The job the worker runs, taken from the slot when it starts: callers may
// queue over the slot while a cancelled transfer finishes its chunk.
CoreJob runningJob;
char rootPath[2048];

// Settles the end of a pending job, under the worker lock: the done state
// means it was stored (a copy's final moves and its done state are one step
// under this lock); otherwise it gets `notDone` (PENDING: not settled yet).
void settleLocked(std::int32_t notDone) {
    if (lastJobEnd.load() != JOB_END_PENDING)
        return;
    if (jobState.load() == JOB_DONE)
        lastJobEnd.store(JOB_END_STORED);
    else if (notDone != JOB_END_PENDING)
        lastJobEnd.store(notDone);
}

void report(int value) {
    if (ProgressCallback callback = progressCallback.load())
        callback(value);
    // The final value settles the job after the callback has taken it: a
    // caller that sees the end finds the final value drawn. A failure is
    // only reported while the job still runs (not cancelled).
    if (value == TRANSFER_DONE || value == TRANSFER_FAILED) {
        std::int32_t pending = JOB_END_PENDING;
        lastJobEnd.compare_exchange_strong(pending, value == TRANSFER_DONE ? JOB_END_STORED
                                                                           : JOB_END_FAILED);
    }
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
    // A job that left without a report (and was not cancelled) stored nothing.
    if (state == JOB_COPYING || state == JOB_EXPORTING || state == JOB_DONE)
        settleLocked(JOB_END_FAILED);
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
        settleLocked(JOB_END_CANCELLED); // a queued job is dropped with the slot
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
            settleLocked(JOB_END_CANCELLED);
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

// Before a job is queued over the slot: a job still queued there never runs.
static void settleBeforeQueueLocked() {
    const std::int32_t state = jobState.load();
    settleLocked(state == JOB_COPY_QUEUED || state == JOB_EXPORT_QUEUED ? JOB_END_CANCELLED
                                                                        : JOB_END_PENDING);
}

std::int32_t worker_QueueCopy(WorkerCopyRequest request) {
    std::lock_guard<std::mutex> lock(workerLock);
    settleBeforeQueueLocked();
    lastJobEnd.store(JOB_END_PENDING);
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
    lastJobEnd.store(JOB_END_PENDING);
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
    // A job that is not done now never moves its files into place.
    settleLocked(JOB_END_CANCELLED);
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

std::int32_t worker_JobEnd() {
    // A look settles nothing: a job in the done state stays pending until its
    // report of 100 (or a cancel) settles it.
    std::lock_guard<std::mutex> lock(workerLock);
    return lastJobEnd.load();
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
