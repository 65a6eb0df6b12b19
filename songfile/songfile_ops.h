// Song file operations: where the files of a song number lie on the device,
// the small file helpers every song operation uses, and renumbering a song.
//
// Paths are built as UTF-8 text (buffers of kSongPathSize bytes) and converted
// to UTF-16 just before a file-system call; every file-system call goes
// through pf_file.h.
//
// Files of song number n (1..999999) below the device root R:
//   R/SONG/<6 digits>/<5 digits>/<4 digits>/nnnnnn.ORV   container or header
//   R/MTV<n / 100000>/<5 digits>/<4 digits>/nnnnnn.BMV   video data
// e.g. n = 123456: SONG/100000/20000/3000/123456.ORV, MTV1/20000/3000/123456.BMV;
// a level whose leading digit is 0 at the four-digit level is "0001".
//
// Status codes: 0 success, 1 invalid argument, 5 folder exists already,
// 11 a file that cannot be opened, read, written, moved or removed,
// kSongNumberInUse (17) a renumbering onto a number whose files exist.
#pragma once

#include <QString>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "pf_file.h"

// Size of a path buffer: UTF-8 bytes, or UTF-16 code units.
constexpr std::size_t kSongPathSize = 1024;

// Status of a renumbering refused because a file of the new number exists
// (its .ORV or its .BMV): another song lives there, and nothing was changed.
constexpr int kSongNumberInUse = 17;

// Status of a change that its step callback ended between two steps (a test
// standing in for a kill): nothing after that step was done or cleaned up.
constexpr int kSongChangeStopped = 19;

// Asked between the steps of a multi-file change with the step's number
// (counting from 1 in the order the steps are taken); true ends the change
// there with kSongChangeStopped. May be empty.
using SongStepCallback = std::function<bool(int step)>;

// ---- Device root -----------------------------------------------------------
// The device root (e.g. "C:/") from which every song path is built. The
// worker stores it at start (worker_Start calls songfile_SetDeviceRoot); tests
// set it to a temporary folder. Safe to call from any thread.
void songfile_SetDeviceRoot(const char *root);
std::string songfile_DeviceRoot();

// ---- Path building ---------------------------------------------------------
// `value` as exactly `width` decimal digits (1..15): zero-padded on the left,
// only the low `width` digits when it has more (a negative value gives the
// digits of its magnitude). The text lies in a buffer of the calling thread,
// valid until that thread's next call; callers on different threads never
// share it.
const char *num_Digits(std::int64_t value, int width);

// Appends the folder chain of song number n with `levels` levels (6: SONG
// tree, 5: MTV tree) to the NUL-ended `out`, each level as "/" + name.
// 11 when `out` (of outSize bytes) cannot hold the result (out unchanged).
int path_NumberFolders(std::int64_t n, int levels, char *out, std::size_t outSize);

// The paths of song n's files as text, for every layer above: the one place
// that spells them for the callers that do not write them here. The Rel
// forms are relative to the disk root, "/" separated; the others join the
// root (a root that ends in a separator gets none added).
QString songpath_HeaderRel(std::int64_t n); // SONG/.../nnnnnn.ORV
QString songpath_DataRel(std::int64_t n);   // MTV<n / 100000>/.../nnnnnn.BMV
QString songpath_Header(const QString &root, std::int64_t n);
QString songpath_Data(const QString &root, std::int64_t n);

// Writes the .ORV path of n into `out` and makes sure its folder exists.
// 11 when the path does not fit into outSize bytes.
int path_SongFile(std::int64_t n, char *out, std::size_t outSize);

// Writes the .BMV path and the .ORV path of n, making sure both folders
// exist. 11 when a path does not fit.
int path_VideoFiles(std::int64_t n, char *videoOut, std::size_t videoSize, char *headerOut,
                    std::size_t headerSize);

// ---- File helpers ----------------------------------------------------------
// Folder at the UTF-8 path: 5 when the path exists already (nothing created);
// otherwise creates it with file_MakeDirs and returns 0 whatever that
// returned (a failure shows when a file in the folder cannot be opened).
int file_EnsureDir(const char *path);

// Creates the folder at the UTF-8 path, creating missing parents first.
// 0 when the folder exists afterwards, 11 when it cannot be created.
int file_MakeDirs(const char *path);

// Size of the file in bytes, measured by seeking to its end; 0 (and the line
// "Failed to open file(...)") when it cannot be opened.
std::int64_t int_GetFileSize(const pf_char *path);

// When a non-empty file exists at the NUL-ended UTF-16 `path` (room for
// `capacity` code units), replaces it in place by the first free name
// stem(k) + rest, k = 1, 2, ..., where the file name is split at its last "."
// (song.mp3 -> song(1).mp3; a name without "." gets the counter at its end:
// D:/my.dir/name -> D:/my.dir/name(1)). A name is free when no file of that
// name exists or the file is empty. 0, or 11 when the new name does not fit
// (path unchanged: do not write to it then).
int file_UniqueName(pf_char *path, std::size_t capacity);

// Writes the UTF-16 form of the NUL-ended UTF-8 text into `out` (size
// outUnits code units) without terminator, at most outUnits - 1 code units so
// that a zero-filled output stays NUL-ended. Code points above U+FFFF become
// U+FFFF; a sequence cut off by the end of the text ends the conversion.
// Returns the byte length of the input.
int str_Utf8ToUtf16(const char *utf8, pf_char *out, std::size_t outUnits);

// Writes the UTF-16 form of the NUL-ended UTF-8 path into `out` (size
// outUnits code units, at most outUnits - 1 written, then a NUL): characters
// above U+FFFF become surrogate pairs, so that every file name, emoji
// included, names the same file afterwards; a malformed byte becomes U+FFFD.
// A pair that does not fit is left out whole. Header texts keep
// str_Utf8ToUtf16. Returns the byte length of the input.
int str_PathToUtf16(const char *utf8, pf_char *out, std::size_t outUnits);

// Copies the text after the last "." of the file name of `path` into `out`
// (outSize bytes, NUL-ended, cut to fit); leaves `out` as it was when the file
// name has no ".". Returns 0.
int str_FileExtension(const char *path, char *out, std::size_t outSize);

// ---- Renumbering -------------------------------------------------------------
// Song type codes of requests and jobs.
constexpr int kSongTypeVideo = 2;
constexpr int kSongTypeCdg = 12;

// A renumbering request (the worker's edit job).
struct SongEditRequest {
    std::int32_t oldSongNo;
    std::int32_t newSongNo;
    std::int32_t nationalCode;
    std::int32_t songType; // 12 CDG song, 2 video song
    char title[1024];      // UTF-8, NUL-ended
    char singer[1024];     // UTF-8, NUL-ended
};

// Moves a song to its new number, in the caller's thread.
//  - CDG song (12): cdg_Edit rewrites the container under the new number.
//  - video song (2): writes the header under the new number (new number,
//    national code, title, singer; other header bytes kept from the old
//    header) as a temporary, moves the .BMV, moves the header into place,
//    then removes the old header.
//  - other types: nothing.
// Every new file is written under a temporary name (kCopyTempSuffix) and
// moved into place without replacing anything. Steps (for `step`): 1 new
// temporary written, 2 first move done, 3 second move done (video only),
// then the old file removed.
// 0 on success (also for other types); 11 when the song could not be moved
// (the song stays complete under its old number); 1 for a missing request, a
// new number outside 1..999999 or a new number whose files are the old ones;
// kSongNumberInUse when a file of the new number (.ORV or .BMV, in any letter
// case) exists: no file is written, moved or removed then, on any system;
// kSongChangeStopped when `step` ended it.
int mtv_Edit(const SongEditRequest *request, const SongStepCallback &step = {});

// Rewrites the CDG container at oldPath (UTF-8) as newPath under the request's
// new number, national code, title and singer, re-scrambling part 2 with the
// new number's key: written as newPath + kCopyTempSuffix, moved to newPath
// only when no file has that name (kSongNumberInUse otherwise, nothing
// changed), then the old container is removed. Every read and write is
// checked: on any failure the incomplete new container is removed, the old
// one is kept and 11 is returned. 1 for missing arguments or equal paths.
int cdg_Edit(const SongEditRequest *request, const char *oldPath, const char *newPath,
             const SongStepCallback &step = {});

// ---- Header texts -------------------------------------------------------------
// Writes a copy of the song file at `path` (UTF-8; a header-only .ORV or a
// CDG container) to `outPath`, created only when no file has that name, with
// new header texts: title and singer (UTF-8, cut to the header's 64 bytes),
// their length bytes and the national code. Every other byte is kept. A
// header whose initials-rule byte says 8-bit texts gets them as Windows-1252
// when every character has a Windows-1252 form, else UTF-16LE and rule 0.
// 0, 11 on a failure (the incomplete output removed), kSongNumberInUse when
// outPath exists.
int songfile_WriteWithNewTexts(const char *path, const char *outPath, const char *title,
                               const char *singer, int nationalCode);

// ---- Temporaries of a copy -------------------------------------------------
// A copy, a renumber and a header rewrite write each new song file under its
// final path followed by this suffix, in the same folder (000123.ORV.tmp,
// 000123.BMV.tmp), and move it into place only when it is complete and
// closed. A cancel or a failure removes it; a crash may leave one behind,
// which the intent record of the change (songchange.h) may still need.
constexpr char kCopyTempSuffix[] = ".tmp";

// True when the last component of `path` (UTF-8; "/" or "\" separate) is the
// name of a copy's temporary: six digits, ".ORV" or ".BMV", then the suffix
// (letter case ignored, as on the player's disks). Such a file is never a song.
bool file_IsCopyLeftover(const char *path);
