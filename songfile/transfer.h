// The four song transfers run by the background worker: a CDG graphics file
// and its MP3 into one container (cdg_Copy), a video file into a header file
// and a data file (mtv_Copy), and both back out to ordinary media files
// (cdg_Extract, mtv_Extract).
//
// Data moves in chunks of 20480 bytes with a pause of 100 microseconds after
// each. Progress goes to link.report: 0..99 while the transfer runs, then one
// final report, 100 when every byte was read and written, 101 otherwise. A
// transfer stops after the chunk in progress as soon as *link.state leaves
// link.running (a cancel or a new job queued over it) and then makes no final
// report. The song files lie below the device root kept by the path helpers.
//
// Nothing half-written is left behind: a copy writes its files under
// temporary names (kCopyTempSuffix) beside their final paths and moves them
// into place only once every byte is written and every file closed (a video:
// its data file first, its header last). The moves never replace a file
// unless the link allows it (the operator chose to overwrite the number). A failed or cancelled
// copy removes its temporaries and leaves the song that was there whole; a failed or cancelled
// export removes the files it was writing.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

// The fields of the job a transfer works on (UTF-8, NUL-ended texts).
struct TransferJob {
    std::int32_t songNo;
    std::int32_t songType; // song kind written to a new header (12 CDG, 5 video)
    std::int32_t nationalCode;
    const char *title;
    const char *singer;
    const char *path;      // copy: source media file; export: destination folder
    const char *extension; // video export: extension without the dot, or empty
};

// How a transfer reports and learns of a cancel.
struct TransferLink {
    std::atomic<std::int32_t> *state; // the worker state
    std::int32_t running;             // its value while this job runs
    std::int32_t done;                // the value set together with the report of 100
    void (*report)(int value);        // may be null
    // Taken around a copy's final moves and the change to the done state, so
    // that a cancel (which sets the state under the same lock) comes either
    // before them (nothing is stored) or after them. May be null.
    std::mutex *commitLock;
    // Asked around a copy's final moves, under the commit lock (may be null):
    // step 0 before the first move (nonzero: the copy fails with nothing
    // moved), 1..n after each move, TRANSFER_MOVES_DONE after the last one
    // (nonzero: the copy fails), TRANSFER_MOVES_FAILED when a move failed
    // (with the count of files moved). kSongChangeStopped from any of them
    // ends the copy right there, as a kill would: nothing cleaned up, nothing
    // reported.
    int (*commitStep)(int step, int moved);
    // The final moves may replace existing files (an overwrite).
    bool replace;
};

constexpr int TRANSFER_CHUNK = 20480;      // bytes per read
constexpr int TRANSFER_PAUSE_US = 100;     // pause after each chunk
constexpr int TRANSFER_DONE = 100;         // final report: every byte read and written
constexpr int TRANSFER_FAILED = 101;       // final report: the transfer failed
constexpr int TRANSFER_MOVES_DONE = 100;   // commitStep: every file moved into place
constexpr int TRANSFER_MOVES_FAILED = 101; // commitStep: a move failed

// Each returns 0 when the transfer reported 100, 11 after a failure report and
// 0 as well after a cancel (the caller looks at the state for that). A copy
// sets link.done only after its files are in place.
int cdg_Copy(const TransferJob &job, const TransferLink &link);
// bmvPath and orvPath: the song's data and header files (UTF-8), built by the caller.
int mtv_Copy(const TransferJob &job, const TransferLink &link, const char *bmvPath,
             const char *orvPath);
int cdg_Extract(const TransferJob &job, const TransferLink &link);
int mtv_Extract(const TransferJob &job, const TransferLink &link);

// The pause after a chunk (and of the worker's idle pass).
void transfer_Pause();

// Makes a title or singer a safe part of one file name: path separators,
// control characters and the characters a Windows file name cannot hold become
// "_", and so does every dot of a run of two or more. out gets at most
// outSize - 1 bytes and a NUL.
void transfer_SafeNamePart(const char *text, char *out, int outSize);

// For tests: while on, the writer thread of a transfer lets the chunks handed
// back to it queue up, as behind a slow disk, and writes them only when its
// ring of chunk buffers is full or the part has been handed back whole. Set it
// only while no job runs.
void transfer_QueueWritesForTests(bool on);
