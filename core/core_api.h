// The core calls (ORV_Karaoke_*) through which the dialogs reach the device:
// device state, database opening and closing, and the song calls.
#pragma once

#include <cstdint>

struct sqlite3;

// Called on the worker thread with the progress of the running job:
// 0..99 running, 100 done, 101 failed. A cancelled job makes no final report.
typedef void (*ProgressCallback)(int value);

struct CoreInit {
    char rootPath[1024]; // UTF-8, NUL-ended; root of the chosen drive
    ProgressCallback progress;
};

std::int32_t ORV_Karaoke_Initialize(const CoreInit *init);
std::int32_t ORV_Karaoke_Terminate();
// path: buffer of 2048 bytes; in: the drive text, out: the database path.
std::int32_t ORV_Karaoke_OpenDB(char *path, sqlite3 **conn);
std::int32_t ORV_Karaoke_CloseDB(sqlite3 *conn);
std::int32_t ORV_Karaoke_AttachDB(sqlite3 *conn);

// The core's own copy of the connection (null until ORV_Karaoke_AttachDB).
sqlite3 *core_AttachedDB();

// Opens the book of the disk at `root` (created when missing) through
// ORV_Karaoke_OpenDB into `database` and attaches it to the core; on failure
// `database` is null, nothing is attached, and the open's code is returned.
// The rebuild and the book restore reopen the book with it after a swap.
std::int32_t core_OpenAttachedBook(const char *rootUtf8, sqlite3 *&database);

// --- Song calls ---------------------------------------------------------------
// Jobs queued here run on the background worker; their progress comes through
// the ProgressCallback, their outcome from core_WaitForJob (jobwait.h).

// Request record of the song calls (zero it, then fill it; UTF-8, NUL-ended
// texts of which at most 1023 bytes are read).
struct SongCopyRequest {
    std::int32_t songNo;       // copy: new number; export: song; edit: new number
    std::int32_t songType;     // 2 video song, 12 CDG song
    std::int32_t nationalCode; // copy and edit
    char title[1024];
    char singer[1024];
    char path[1024]; // copy: source media file; export: destination folder
    // copy: nonzero when the operator chose to overwrite the number; only then
    // may the copy replace files of the number (and it removes the old song's
    // other files). 0: a number whose files exist refuses the copy (101).
    std::int32_t overwrite;
};

// One container header as read for the database rebuild.
struct SongInfo {
    std::int32_t songNo;
    std::int32_t songKind;     // header song kind byte
    std::int32_t nationalCode; // header national code byte, sign-extended
    char title[1024];          // stored UTF-16LE bytes, as many as the length byte says
    char singer[1024];
    char titleInitials[1024];
    char singerInitials[1024];
    char titleAlphabet[1024];
    char singerAlphabet[1024];
};

// Queues a copy into the song store. Once its files are in place a video's
// extension is entered in ORV_Extension (before the 100 is reported); a copy
// that stores nothing leaves the row as it was. Every copy writes an intent
// record before its first move (see songchange.h); after the 100 the caller
// hands the song's texts to songchange_FinishCopy, which enters the row and
// removes the record. 1 for a null request
// or a song number outside 1..999999 (nothing queued), else 0.
std::int32_t ORV_Karaoke_SongCopy(const SongCopyRequest *request);
// Queues an export into the folder request->path; a video's extension comes
// from ORV_Extension. 1 for a null request or a song number outside
// 1..999999 (nothing queued), else 0.
std::int32_t ORV_Karaoke_SongExport(const SongCopyRequest *request);
// Asks the running job to stop after its chunk in progress. 0. A copy whose
// files were moved before the cancel is stored, any other stores nothing;
// core_WaitForJob (jobwait.h) says which.
std::int32_t ORV_Karaoke_CancelCopy();
// Reads the header of the container at path (UTF-8) into *info (cleared
// first; song number 0 and empty texts when the read fails). The read's result.
std::int32_t ORV_Karaoke_ReadSongHeader(const char *path, SongInfo *info);
