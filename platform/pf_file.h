// Wide-character (UTF-16) file calls used by the song-file layer.
//
// On Windows these map onto the C runtime's wide calls (_wfopen and friends);
// elsewhere the UTF-16 path is converted to UTF-8 before the native call.
// Sizes and positions are 64-bit.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

using pf_char = char16_t;

// Length of a NUL-ended UTF-16 string in code units.
std::size_t pf_strlen(const pf_char *s);

// Converts a NUL-ended UTF-16 path to the native narrow form (UTF-8 outside Windows).
std::string pf_toNative(const pf_char *path);

// mode as for fopen ("rb", "wb", "ab", "r+b", "wbx" ...). A file opened only
// for reading ("r", "rb") that does not exist under its exact name is taken
// under the one name in its folder that differs only in letter case, as
// Windows finds it; when several such names exist, none is taken. Writing
// modes always use the exact name.
std::FILE *pf_fopen(const pf_char *path, const char *mode);
std::size_t pf_fread(void *buf, std::size_t size, std::size_t count, std::FILE *f);
std::size_t pf_fwrite(const void *buf, std::size_t size, std::size_t count, std::FILE *f);
// origin: SEEK_SET, SEEK_CUR or SEEK_END. Returns 0 on success.
int pf_fseek(std::FILE *f, std::int64_t offset, int origin);
// Current position, or -1.
std::int64_t pf_ftell(std::FILE *f);
// Returns 0 on success (a failed flush of buffered data counts as failure).
int pf_fclose(std::FILE *f);

// Each returns 0 on success, -1 on failure (errno set).
// pf_rename never replaces an existing file: when `to` exists it fails with
// EEXIST and both files stay as they were.
int pf_rename(const pf_char *from, const pf_char *to);
// The same guarantee where the file system cannot refuse a replacement itself
// (no RENAME_NOREPLACE): a hard link under the new name, made only when the
// name is free, then the old name removed; where hard links are missing too,
// a look at the new name before the rename. pf_rename falls back on it.
int pf_renameByLink(const pf_char *from, const pf_char *to);
int pf_remove(const pf_char *path);
int pf_mkdir(const pf_char *path);

// True when a file or folder exists at the path.
bool pf_exists(const pf_char *path);
// True when a file or folder exists at the path or under a name in its folder
// that differs only in letter case (a name Windows would take for it).
bool pf_existsAnyCase(const pf_char *path);
// True when the path is an existing folder.
bool pf_isDir(const pf_char *path);
// True when the open file is a regular file (not a device, FIFO, socket or
// folder); asked after the open, so that a name swapped meanwhile cannot slip
// through. Opening for reading never blocks on a FIFO.
bool pf_isRegularFile(std::FILE *f);
// Size in bytes of the file, or -1 when it cannot be examined.
std::int64_t pf_fileSize(const pf_char *path);

// The system's text for the last failed call on this thread (strerror(errno)).
std::string pf_lastErrorText();

// Moves a finished file into place: like pf_rename, but an existing file at
// `to` is replaced (in one step where the system allows it). Used for the last move
// of a copy, whose temporary file lies in the target's folder, and for an
// export put over an empty file of its name.
// Returns 0 on success, -1 on failure (errno set).
int pf_replace(const pf_char *from, const pf_char *to);
