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
