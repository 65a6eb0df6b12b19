// Waiting for the job queued last (a copy or an export): one call follows it
// to its end and decides, in one place, what became of it, also when a stop
// request crosses the job's end.
#pragma once

#include <functional>

enum class JobOutcome {
    Stored,    // a copy: its files are in place (and a video's extension row
               // entered); an export: its files are written
    Failed,    // it ended without storing anything, or nothing was queued
    Cancelled, // a stop cancelled it before it was done (it stores nothing),
               // or, with OnStop::LetFinish, ended the wait before its end
};

// What a stop does to the job waited for.
enum class OnStop {
    Cancel,    // the job is cancelled; its outcome is final when the wait returns
    LetFinish, // only the wait ends; the job runs to its end in the background
};

struct JobWaitResult {
    JobOutcome outcome = JobOutcome::Failed;
    // The stop hook asked for a stop during the wait. With Stored the job
    // was done before the cancel: the caller enters its row, then stops.
    bool stopRequested = false;
};

// Waits on the calling thread for the end of the job queued last by
// ORV_Karaoke_SongCopy or ORV_Karaoke_SongExport. Between looks it calls
// keepResponsive (drawing progress, processing events) and stopRequested
// (either may be empty); once the job has ended by itself, keepResponsive is
// called once more, after the progress callback has taken the final value. A stop cancels the job
// (OnStop::Cancel); the worker's done state, set under the same lock as its final moves, says
// whether it was stored first. The progress value the callback reports (copyPercent) is for drawing
// only; the outcome never depends on it.
JobWaitResult core_WaitForJob(const std::function<void()> &keepResponsive,
                              const std::function<bool()> &stopRequested,
                              OnStop onStop = OnStop::Cancel);
