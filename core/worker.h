// The background job worker: one worker thread serving one job slot.
//
// The user-interface thread queues a job (copy or export of one song), the
// worker thread runs it and reports its progress through the registered
// ProgressCallback: 0..99 while it runs, then exactly one final value, 100 when
// every byte was read and written, 101 otherwise. A cancelled job makes no
// final report.
#pragma once

#include "core_api.h"
#include "songfile_ops.h"

#include <atomic>
#include <cstdint>

// The one job slot of the process.
struct CoreJob {
    std::int32_t songNo;
    std::int32_t songType; // 2 video song (rewritten as 5 when its copy starts), 12 CDG song
    std::int32_t nationalCode;
    char text1[2048];       // title
    char text2[2048];       // singer
    char text3[2048];       // copy: source media path; export: destination folder
    char text4[2048];       // export of a video song: extension without the dot
    std::int32_t overwrite; // copy: its final moves may replace the number's files
};

// Values of the worker state.
enum JobState : std::int32_t {
    JOB_IDLE = 0,
    JOB_COPY_QUEUED = 1,
    JOB_COPYING = 2,
    JOB_EXPORT_QUEUED = 3,
    JOB_EXPORTING = 4,
    JOB_DONE = 5,
    JOB_CANCEL = 6,
};

struct WorkerCopyRequest {
    std::int32_t songNo;
    std::int32_t songType;
    std::int32_t nationalCode;
    char title[1024];
    char singer[1024];
    char path[1024]; // source media file
    std::int32_t overwrite;
};

struct WorkerExportRequest {
    std::int32_t songNo;
    std::int32_t songType;
    char title[1024];
    char singer[1024];
    char path[1024];      // destination folder
    char extension[1024]; // without the dot; empty for a CDG song
};

struct SongFileContext;

// Starts the worker for a device root: clears the job slot, keeps the root,
// prepares the key seed and starts the worker loop. When the loop runs
// already, it stays the one loop: a job in progress is waited for, then the
// slot is cleared and the root replaced.
std::int32_t worker_Start(const char *rootPath);
// Ends the worker: a queued or running job is cancelled (no final report), the
// loop is woken and the call waits until the worker thread has left it.
std::int32_t worker_Stop();
std::int32_t worker_SetProgressCallback(ProgressCallback callback);
std::int32_t worker_QueueCopy(WorkerCopyRequest request);
std::int32_t worker_QueueExport(WorkerExportRequest request);
std::int32_t worker_Cancel();
// Renumbers a song in the caller's thread under the worker lock (see
// mtv_Edit for `step`).
std::int32_t worker_EditSong(const SongEditRequest &request, const SongStepCallback &step = {});
// Reads the header of the container at a UTF-8 path into the context.
std::int32_t worker_ReadHeader(SongFileContext *context, const char *path);

// What became of the job queued last (a copy or an export). A job is stored
// once the done state is set (a copy: its files are in place; an export: its
// files are written), under the worker lock; a failure report, a cancel, or a
// job queued over it before it ran settles it otherwise.
enum JobEnd : std::int32_t {
    JOB_END_NONE = 0,      // no job queued since start
    JOB_END_PENDING = 1,   // queued or running
    JOB_END_STORED = 2,    // done: files in place (copy) or written (export)
    JOB_END_FAILED = 3,    // it reported failure, or ended without a report
    JOB_END_CANCELLED = 4, // cancelled (or replaced) before it was done
};
// The end of the job queued last. Once worker_Cancel has returned it is no
// longer pending.
std::int32_t worker_JobEnd();

// The current worker state (a JobState value).
std::int32_t worker_State();
// True while the worker loop runs.
bool worker_IsRunning();
// The device root handed to worker_Start.
const char *worker_RootPath();
