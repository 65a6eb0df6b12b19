/*
 * Builds the on-device paths of a song number, converts UTF-8 paths to UTF-16 for the file-system
 * calls, and renumbers songs or rewrites their header texts. Every path builder reads the
 * mutex-guarded device root; numberFolders turns a number into its folder chain, and songFolder
 * and videoFolder put the tree's prefix in front of it. mtv_Edit checks the request and that the
 * new number is free, then hands a CDG song to cdg_Edit and a video song to editVideoSong. Both
 * write each new file under a temporary name, ask the step callback between moves, and move files
 * back or remove the new ones when a later step fails.
 */
#include "songfile_ops.h"

#include <QMutex>
#include <QMutexLocker>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "pf_diag.h"
#include "songdata.h"

namespace {

// Both songfile_SetDeviceRoot and songfile_DeviceRoot take this lock, so a reader always gets a
// complete copy of the string.
QMutex g_rootLock;
std::string g_deviceRoot;

using WideString = std::vector<pf_char>;

// UTF-16 form of a UTF-8 path, NUL-ended, for the file-system calls.
WideString toWide(const char *utf8) {
    // A null input gives a one-unit vector that holds only the NUL.
    const std::size_t len = utf8 ? std::strlen(utf8) : 0;
    // One unit per input byte plus the NUL is enough: a sequence of n bytes yields at most n units
    // (4 bytes give a surrogate pair), and a malformed byte gives one U+FFFD.
    WideString out(len + 1, 0);
    if (utf8)
        str_PathToUtf16(utf8, out.data(), out.size());
    return out;
}

bool isSeparator(pf_char c) {
    return c == u'/' || c == u'\\';
}

// Copies `text` into `out` when it fits with its NUL; 11 otherwise.
int putText(const std::string &text, char *out, std::size_t outSize) {
    // On overflow nothing is copied, so `out` keeps its previous text.
    if (!out || text.size() + 1 > outSize)
        return 11;
    std::memcpy(out, text.c_str(), text.size() + 1);
    return 0;
}

// Repeated multiplication; e <= 0 gives 1.
std::int64_t powerOfTen(int e) {
    std::int64_t p = 1;
    while (e-- > 0)
        p *= 10;
    return p;
}

// Each level keeps n modulo 10^b and names the folder after its leading digit, padded to b digits.
// For n = 123456, levels 6: b=6 gives "/100000", b=5 (23456) gives "/20000", b=4 (3456) gives
// "/3000". For n = 12: "/000000/00000/0001".
std::string numberFolders(std::int64_t n, int levels) {
    std::string chain;
    for (int b = levels; b >= 4; --b) {
        const std::int64_t r = n % powerOfTen(b);
        n = r;
        const std::int64_t lead = powerOfTen(b - 1);
        const std::int64_t f = lead * (r / lead);
        // At the last level a zero leading digit becomes "0001" rather than "0000", and the chain
        // ends there.
        if (b == 4 && f == 0) {
            chain += "/0001";
            break;
        }
        chain += "/";
        chain += num_Digits(f, b);
    }
    return chain;
}

// An empty root returns `rel` unchanged; a root that already ends in either separator gets no "/"
// added.
QString joinRoot(const QString &root, const QString &rel) {
    if (root.isEmpty() || root.endsWith(QLatin1Char('/')) || root.endsWith(QLatin1Char('\\')))
        return root + rel;
    return root + QLatin1Char('/') + rel;
}

std::string songFolder(const std::string &root, std::int64_t n) {
    return root + "/" + "SONG" + numberFolders(n, 6);
}

std::string videoFolder(const std::string &root, std::int64_t n) {
    // The tree name carries the hundred-thousands digit (123456 -> "MTV1"), and only the five
    // lower levels follow.
    return root + "/" + "MTV" + std::to_string(n / 100000) + numberFolders(n, 5);
}

// Stores UTF-8 text as UTF-16LE into a 64-byte header field (cleared first);
// returns the byte length stored.
std::uint8_t storeHeaderText(std::uint8_t *field, const char *utf8) {
    // Room for 1023 converted units; only the first 32 of them (64 bytes) are stored.
    pf_char units[1024] = {0};
    str_Utf8ToUtf16(utf8 ? utf8 : "", units, 1024);
    std::size_t bytes = pf_strlen(units) * 2;
    if (bytes > 64)
        bytes = 64;
    std::memset(field, 0, 64);
    // Low byte first (UTF-16LE): "Ab" is stored as 41 00 62 00, and 4 is returned.
    for (std::size_t i = 0; i < bytes; ++i) {
        const std::uint16_t unit = units[i / 2];
        field[i] = std::uint8_t((i & 1) ? (unit >> 8) : (unit & 0xFF));
    }
    return std::uint8_t(bytes);
}

// Sets number, national code, title and singer of a header image for a
// renumbering; every other byte stays as it was.
void renumberHeader(SongFileContext *ctx, const SongEditRequest *req) {
    // Both the context's number and the header's own copy change. Only the low byte of the
    // national code is kept (0x1234 -> 0x34).
    ctx->songNumber = req->newSongNo;
    ctx->header.songNumber = req->newSongNo;
    ctx->header.nationalCode = std::uint8_t(req->nationalCode & 0xFF);
    ctx->header.titleLength = storeHeaderText(ctx->header.title, req->title);
    ctx->header.singerLength = storeHeaderText(ctx->header.singer, req->singer);
}

// True when a file of song number n lies on the device: its .ORV or its
// .BMV, under any letter case. Builds the paths without creating folders.
bool numberHasFiles(std::int64_t n) {
    const std::string root = songfile_DeviceRoot();
    const std::string digits = num_Digits(n, 6);
    const std::string header = songFolder(root, n) + "/" + digits + ".ORV";
    const std::string video = videoFolder(root, n) + "/" + digits + ".BMV";
    return pf_existsAnyCase(toWide(header.c_str()).data()) ||
           pf_existsAnyCase(toWide(video.c_str()).data());
}

// Writes a new header-only .ORV file; a file of that name is never replaced
// (kSongNumberInUse). Every write is checked; on a failure the incomplete
// file is removed and 11 returned.
int writeHeaderFile(const SongFileContext *ctx, const pf_char *path) {
    unsigned char image[kSongHeaderSize];
    songdata_WriteHeader(ctx, image);
    std::FILE *f = pf_fopen(path, "wbx");
    if (!f) {
        // errno is read at once, before PF_DIAG and pf_lastErrorText can run other calls that may
        // change it.
        const bool taken = errno == EEXIST;
        PF_DIAG("Failed to _wfopen(%s)", pf_lastErrorText().c_str());
        return taken ? kSongNumberInUse : 11;
    }
    const bool written = pf_fwrite(image, 1, sizeof image, f) == sizeof image;
    // The close is checked on its own, because buffered data may fail to reach the disk only at
    // close. Both are evaluated, so the file is always closed.
    const bool closed = pf_fclose(f) == 0;
    if (!written || !closed) {
        PF_DIAG("Failed to fwrite(%s)", pf_lastErrorText().c_str());
        pf_remove(path);
        return 11;
    }
    return 0;
}

// The temporary beside a final path (UTF-8).
std::string tempPathOf(const char *path) {
    return std::string(path) + kCopyTempSuffix;
}

// An empty callback never stops a change.
bool stopAt(const SongStepCallback &step, int k) {
    return step && step(k);
}

int editVideoSong(const SongEditRequest *req, const SongStepCallback &step) {
    char oldVideo[kSongPathSize], oldHeader[kSongPathSize];
    char newVideo[kSongPathSize], newHeader[kSongPathSize];
    // path_VideoFiles also creates the folders of both numbers.
    if (path_VideoFiles(req->oldSongNo, oldVideo, sizeof oldVideo, oldHeader, sizeof oldHeader) ||
        path_VideoFiles(req->newSongNo, newVideo, sizeof newVideo, newHeader, sizeof newHeader))
        return 11;
    // Equal paths (the same number) are refused with 1 before any file is touched.
    if (std::strcmp(oldVideo, newVideo) == 0 || std::strcmp(oldHeader, newHeader) == 0)
        return 1;
    const WideString oldVideoW = toWide(oldVideo), newVideoW = toWide(newVideo);
    const WideString oldHeaderW = toWide(oldHeader), newHeaderW = toWide(newHeader);
    // The temporary lies beside the new header, in the folder that path_VideoFiles created.
    const WideString tempW = toWide(tempPathOf(newHeader).c_str());

    // Keep every byte of the old header; a song whose header is missing or
    // damaged gets a fresh video header.
    SongFileContext ctx{};
    // The header is read under any letter case, so it counts as present under
    // any case too: a header left under the old number would be a second song.
    const bool hadHeader = pf_existsAnyCase(oldHeaderW.data());
    if (songdata_ReadHeader(&ctx, oldHeaderW.data()) != 0) {
        // The context is reset before filling, so nothing from a partial read remains.
        ctx = SongFileContext{};
        ctx.songKind = kSongKindVideo;
        songdata_FillHeader(&ctx);
    }
    renumberHeader(&ctx, req);
    // A temporary left by an earlier attempt is this change's own.
    pf_remove(tempW.data());
    const int written = writeHeaderFile(&ctx, tempW.data());
    if (written != 0)
        return written == kSongNumberInUse ? 11 : written;
    if (stopAt(step, 1))
        return kSongChangeStopped;

    // Data first: the move never replaces a .BMV that appeared under the new number.
    if (pf_rename(oldVideoW.data(), newVideoW.data()) != 0) {
        // EEXIST from the move of the video data means a .BMV appeared under the new number. The
        // temporary is removed, so nothing is left under that number.
        const bool taken = errno == EEXIST;
        PF_DIAG("Failed to _wrename(%s)", pf_lastErrorText().c_str());
        pf_remove(tempW.data());
        return taken ? kSongNumberInUse : 11;
    }
    if (stopAt(step, 2))
        return kSongChangeStopped;
    // Then the header, which makes the files a song under the new number.
    if (pf_rename(tempW.data(), newHeaderW.data()) != 0) {
        const bool taken = errno == EEXIST;
        PF_DIAG("Failed to _wrename(%s)", pf_lastErrorText().c_str());
        // The temporary is removed only when the video data went back to its old name. Otherwise
        // both files stay under the new number.
        if (pf_rename(newVideoW.data(), oldVideoW.data()) == 0)
            pf_remove(tempW.data());
        return taken ? kSongNumberInUse : 11;
    }
    if (stopAt(step, 3))
        return kSongChangeStopped;
    // Without an old header there is nothing to remove. If removal fails, the video goes back and
    // the new header is removed, so only the old number's files remain.
    if (hadHeader && pf_remove(oldHeaderW.data()) != 0) {
        PF_DIAG("Failed to _wremove(%s)", pf_lastErrorText().c_str());
        // Put the song back under its old number, complete.
        if (pf_rename(newVideoW.data(), oldVideoW.data()) == 0)
            pf_remove(newHeaderW.data());
        return 11;
    }
    return 0;
}

} // namespace

void songfile_SetDeviceRoot(const char *root) {
    QMutexLocker lock(&g_rootLock);
    // A null root stores an empty one.
    g_deviceRoot = root ? root : "";
}

std::string songfile_DeviceRoot() {
    QMutexLocker lock(&g_rootLock);
    return g_deviceRoot;
}

// Example: num_Digits(42, 6) is "000042", and num_Digits(1234567, 6) is "234567".
const char *num_Digits(std::int64_t value, int width) {
    thread_local char buffer[16];
    // The width is clamped to 1..15, so the NUL always fits in the 16-byte buffer.
    if (width < 1)
        width = 1;
    if (width > 15)
        width = 15;
    // The magnitude is negated in unsigned arithmetic, so INT64_MIN is handled without overflow.
    std::uint64_t magnitude = value < 0 ? 0 - std::uint64_t(value) : std::uint64_t(value);
    for (int d = width - 1; d >= 0; --d) {
        buffer[d] = char('0' + magnitude % 10);
        magnitude /= 10;
    }
    buffer[width] = '\0';
    return buffer;
}

int path_NumberFolders(std::int64_t n, int levels, char *out, std::size_t outSize) {
    if (!out || n < 0)
        return 1;
    // strnlen reads the existing text only within outSize bytes, even when it has no NUL.
    std::string text(out, strnlen(out, outSize));
    return putText(text + numberFolders(n, levels), out, outSize);
}

int path_SongFile(std::int64_t n, char *out, std::size_t outSize) {
    if (!out || n < 0)
        return 1;
    const std::string folder = songFolder(songfile_DeviceRoot(), n);
    const std::string file = folder + "/" + num_Digits(n, 6) + ".ORV";
    // The length is checked before the folder is created, so a path that is too long creates
    // nothing.
    if (file.size() + 1 > outSize)
        return 11;
    file_EnsureDir(folder.c_str());
    return putText(file, out, outSize);
}

int path_VideoFiles(std::int64_t n, char *videoOut, std::size_t videoSize, char *headerOut,
                    std::size_t headerSize) {
    if (!videoOut || !headerOut || n < 0)
        return 1;
    const std::string root = songfile_DeviceRoot();
    const std::string vFolder = videoFolder(root, n);
    const std::string video = vFolder + "/" + num_Digits(n, 6) + ".BMV";
    const std::string hFolder = songFolder(root, n);
    const std::string header = hFolder + "/" + num_Digits(n, 6) + ".ORV";
    // Both lengths are checked before either folder is created. After that check the putText calls
    // cannot fail, so their results are ignored.
    if (video.size() + 1 > videoSize || header.size() + 1 > headerSize)
        return 11;
    file_EnsureDir(vFolder.c_str());
    file_EnsureDir(hFolder.c_str());
    putText(video, videoOut, videoSize);
    putText(header, headerOut, headerSize);
    return 0;
}

int file_EnsureDir(const char *path) {
    if (!path)
        return 1;
    // Any existing entry counts, including a file, and gives 5.
    if (pf_exists(toWide(path).data()))
        return 5;
    file_MakeDirs(path);
    return 0;
}

// Tries the folder itself first. On failure it splits at the last '/', creates the parent
// recursively and tries again. For "R/a/b" with only R present: mkdir R/a/b fails, R/a is created,
// then R/a/b.
int file_MakeDirs(const char *path) {
    if (!path || !*path)
        return 11;
    const WideString wide = toWide(path);
    if (pf_mkdir(wide.data()) == 0 || pf_isDir(wide.data()))
        return 0;
    // Only '/' splits, so a path separated by backslashes alone cannot get its parents created and
    // gives 11.
    const char *cut = std::strrchr(path, '/');
    if (!cut)
        return 11;
    const std::string parent(path, std::size_t(cut - path));
    // An empty parent (a path such as "/x") ends the recursion with 11.
    if (parent.empty() || file_MakeDirs(parent.c_str()) != 0)
        return 11;
    if (pf_mkdir(wide.data()) == 0 || pf_isDir(wide.data()))
        return 0;
    return 11;
}

std::int64_t int_GetFileSize(const pf_char *path) {
    std::FILE *f = pf_fopen(path, "rb");
    if (!f) {
        PF_DIAG("Failed to open file(%s)", pf_lastErrorText().c_str());
        return 0;
    }
    std::int64_t size = 0;
    if (pf_fseek(f, 0, SEEK_END) == 0)
        size = pf_ftell(f);
    pf_fclose(f);
    // A failed seek leaves 0, and a failed ftell (-1) also becomes 0.
    return size < 0 ? 0 : size;
}

int file_UniqueName(pf_char *path, std::size_t capacity) {
    if (!path)
        return 1;
    // Only a non-empty file makes a name taken, so an existing empty file's name is reused as it
    // is.
    auto taken = [](const pf_char *p) { return pf_exists(p) && pf_fileSize(p) != 0; };
    if (!taken(path))
        return 0;
    const std::u16string full(path);
    // The name starts after the last separator, so a dot in a folder name (D:/my.dir/name) is not
    // taken as the extension's dot.
    std::size_t nameStart = 0;
    for (std::size_t i = 0; i < full.size(); ++i)
        if (isSeparator(full[i]))
            nameStart = i + 1;
    const std::size_t dot = full.rfind(u'.');
    const bool hasDot = dot != std::u16string::npos && dot >= nameStart;
    const std::u16string stem = hasDot ? full.substr(0, dot) : full;
    const std::u16string rest = hasDot ? full.substr(dot) : std::u16string();
    // The loop ends only at a free name or at the first candidate too long for `capacity`, and the
    // counter grows without limit until then.
    for (long long k = 1;; ++k) {
        const std::string counter = "(" + std::to_string(k) + ")";
        // The counter text is ASCII, so widening each char to a UTF-16 unit is exact.
        const std::u16string candidate =
            stem + std::u16string(counter.begin(), counter.end()) + rest;
        if (candidate.size() + 1 > capacity)
            return 11;
        if (!taken(candidate.c_str())) {
            std::memcpy(path, candidate.c_str(), (candidate.size() + 1) * sizeof(pf_char));
            return 0;
        }
    }
}

int str_Utf8ToUtf16(const char *utf8, pf_char *out, std::size_t outUnits) {
    if (!utf8)
        return 0;
    const auto *s = reinterpret_cast<const unsigned char *>(utf8);
    const std::size_t len = std::strlen(utf8);
    if (!out || outUnits == 0)
        return int(len);
    std::size_t i = 0, o = 0;
    // o + 1 < outUnits keeps the last unit unwritten, so it stays as it was (NUL in a zero-filled
    // buffer).
    while (i < len && o + 1 < outUnits) {
        const std::size_t left = len - i;
        const unsigned b0 = s[i];
        std::uint32_t unit;
        if (b0 < 0x80) {
            unit = b0;
            i += 1;
        } else if (b0 <= 0xDF && left >= 2) {
            // Example: "é" (C3 A9) gives (0x03 << 6) + 0x29 = 0xE9.
            unit = ((b0 & 0x1F) << 6) + (s[i + 1] & 0x3F);
            i += 2;
        } else if (b0 <= 0xEF && left >= 3) {
            unit = ((b0 << 12) & 0xFFFF) + ((s[i + 1] & 0x3F) << 6) + (s[i + 2] & 0x3F);
            i += 3;
        } else if (left >= 4) {
            unit = ((b0 & 7) << 18) + ((s[i + 1] & 0x3F) << 12) + ((s[i + 2] & 0x3F) << 6) +
                   (s[i + 3] & 0x3F);
            if (unit > 0xFFFF)
                unit = 0xFFFF;
            i += 4;
        } else {
            // A lead byte whose sequence runs past the end of the text stops the conversion and
            // keeps the units already written.
            break;
        }
        out[o++] = pf_char(unit);
    }
    return int(len);
}

int str_PathToUtf16(const char *utf8, pf_char *out, std::size_t outUnits) {
    if (!utf8)
        return 0;
    const auto *s = reinterpret_cast<const unsigned char *>(utf8);
    const std::size_t len = std::strlen(utf8);
    if (!out || outUnits == 0)
        return int(len);
    auto continuation = [&](std::size_t at) { return at < len && (s[at] & 0xC0) == 0x80; };
    std::size_t i = 0, o = 0;
    while (i < len) {
        const unsigned b0 = s[i];
        std::uint32_t cp = 0xFFFD;
        std::size_t used = 1;
        if (b0 < 0x80) {
            cp = b0;
        } else if (b0 >= 0xC2 && b0 <= 0xDF && continuation(i + 1)) {
            cp = ((b0 & 0x1F) << 6) | (s[i + 1] & 0x3F);
            used = 2;
        } else if (b0 >= 0xE0 && b0 <= 0xEF && continuation(i + 1) && continuation(i + 2)) {
            const std::uint32_t v =
                ((b0 & 0x0F) << 12) | ((s[i + 1] & 0x3F) << 6) | (s[i + 2] & 0x3F);
            // Overlong forms and surrogate code points are rejected. They become U+FFFD, and only
            // the lead byte is consumed.
            if (v >= 0x800 && (v < 0xD800 || v > 0xDFFF)) {
                cp = v;
                used = 3;
            }
        } else if (b0 >= 0xF0 && b0 <= 0xF4 && continuation(i + 1) && continuation(i + 2) &&
                   continuation(i + 3)) {
            const std::uint32_t v = ((b0 & 0x07) << 18) | ((s[i + 1] & 0x3F) << 12) |
                                    ((s[i + 2] & 0x3F) << 6) | (s[i + 3] & 0x3F);
            if (v >= 0x10000 && v <= 0x10FFFF) {
                cp = v;
                used = 4;
            }
        }
        // A unit group is written only when it fits together with the NUL, so a surrogate pair is
        // never split. Example: U+1F600 gives 0xD83D then 0xDE00.
        const std::size_t units = cp > 0xFFFF ? 2 : 1;
        if (o + units + 1 > outUnits)
            break;
        if (units == 2) {
            out[o++] = pf_char(0xD800 + ((cp - 0x10000) >> 10));
            out[o++] = pf_char(0xDC00 + ((cp - 0x10000) & 0x3FF));
        } else {
            out[o++] = pf_char(cp);
        }
        i += used;
    }
    // The fit check keeps o below outUnits, so the NUL always has room.
    out[o] = 0;
    return int(len);
}

int str_FileExtension(const char *path, char *out, std::size_t outSize) {
    if (!path || !out || outSize == 0)
        return 0;
    const char *name = path;
    // Only the last path component is searched, so "a.b/c" has no extension and `out` is left
    // unchanged.
    for (const char *p = path; *p; ++p)
        if (*p == '/' || *p == '\\')
            name = p + 1;
    const char *dot = std::strrchr(name, '.');
    if (!dot)
        return 0;
    std::size_t n = std::strlen(dot + 1);
    // The extension is cut to fit: "song.flac" with outSize 3 gives "fl".
    if (n + 1 > outSize)
        n = outSize - 1;
    std::memcpy(out, dot + 1, n);
    out[n] = '\0';
    return 0;
}

int mtv_Edit(const SongEditRequest *request, const SongStepCallback &step) {
    // A new number outside 1..999999 is refused before any file is looked at.
    if (!request || request->newSongNo < 1 || request->newSongNo > 999999)
        return 1;
    // Other song types return 0 without touching any file.
    if (request->songType != kSongTypeCdg && request->songType != kSongTypeVideo)
        return 0;
    // Another song's files under the new number are never touched: neither
    // its container nor its video data. (The song's own number is refused
    // below as an invalid request.)
    if (request->newSongNo != request->oldSongNo && numberHasFiles(request->newSongNo))
        return kSongNumberInUse;
    if (request->songType == kSongTypeCdg) {
        char oldPath[kSongPathSize], newPath[kSongPathSize];
        // path_SongFile also creates the .ORV folders of both numbers.
        if (path_SongFile(request->oldSongNo, oldPath, sizeof oldPath) ||
            path_SongFile(request->newSongNo, newPath, sizeof newPath))
            return 11;
        return cdg_Edit(request, oldPath, newPath, step);
    }
    return editVideoSong(request, step);
}

int cdg_Edit(const SongEditRequest *request, const char *oldPath, const char *newPath,
             const SongStepCallback &step) {
    if (!request || !oldPath || !newPath || std::strcmp(oldPath, newPath) == 0)
        return 1;
    const WideString oldW = toWide(oldPath), finalW = toWide(newPath);
    // Written under the temporary name: a kill leaves no partial container
    // under the new number.
    const WideString newW = toWide(tempPathOf(newPath).c_str());
    // Checked under any letter case, before the old file is even opened.
    if (pf_existsAnyCase(finalW.data()))
        return kSongNumberInUse;

    std::FILE *in = pf_fopen(oldW.data(), "rb");
    if (!in) {
        PF_DIAG("Failed to _wfopen(%s)", pf_lastErrorText().c_str());
        return 11;
    }
    SongFileContext oldCtx{};
    // songdata_ReadHeader opens the file by its path, separately from `in`.
    if (songdata_ReadHeader(&oldCtx, oldW.data()) != 0) {
        pf_fclose(in);
        return 11;
    }
    // Starting from a copy of the old context keeps every header byte that renumberHeader does not
    // set.
    SongFileContext newCtx = oldCtx;
    renumberHeader(&newCtx, request);

    // A temporary left by an earlier attempt is this change's own.
    pf_remove(newW.data());
    std::FILE *out = pf_fopen(newW.data(), "wbx");
    if (!out) {
        PF_DIAG("Failed to _wfopen(%s)", pf_lastErrorText().c_str());
        pf_fclose(in);
        return 11;
    }
    // From here on a failure removes the incomplete new container and keeps
    // the old one.
    auto fail = [&]() {
        pf_fclose(in);
        pf_fclose(out);
        pf_remove(newW.data());
        return 11;
    };

    unsigned char image[kSongHeaderSize];
    songdata_WriteHeader(&newCtx, image);
    if (pf_fwrite(image, 1, sizeof image, out) != sizeof image) {
        PF_DIAG("Failed to fwrite(%s)", pf_lastErrorText().c_str());
        return fail();
    }
    // Positions `in` after the old header, which the new header image replaces.
    if (pf_fseek(in, kSongHeaderSize, SEEK_SET) != 0) {
        PF_DIAG("file read error");
        return fail();
    }
    // The keys are made after the header is written and before the data is copied; each context
    // gets its own.
    songdata_MakeKey(&oldCtx);
    songdata_MakeKey(&newCtx);

    // thread_local keeps the large buffer off the stack without sharing it between threads that
    // edit at the same time.
    static thread_local unsigned char chunk[kSongChunkSize];
    // Part 1, its size taken from the old header, is copied byte for byte. A short read is a
    // failure, because the file must be at least that long.
    std::int64_t left = oldCtx.header.part1Size;
    while (left > 0) {
        const std::size_t want = left < kSongChunkSize ? std::size_t(left) : kSongChunkSize;
        if (pf_fread(chunk, 1, want, in) != want) {
            PF_DIAG("file read error");
            return fail();
        }
        if (pf_fwrite(chunk, 1, want, out) != want) {
            PF_DIAG("Failed to fwrite(%s)", pf_lastErrorText().c_str());
            return fail();
        }
        left -= std::int64_t(want);
    }
    for (;;) {
        const std::size_t got = pf_fread(chunk, 1, kSongChunkSize, in);
        // A short read with the error flag set is a failure; a short read without it is the end of
        // the file.
        if (got < std::size_t(kSongChunkSize) && std::ferror(in)) {
            PF_DIAG("file read error");
            return fail();
        }
        if (got == 0)
            break;
        // Each chunk of the rest goes through the old context's scramble and then the new
        // context's, in that order.
        songdata_Scramble(&oldCtx, chunk, got);
        songdata_Scramble(&newCtx, chunk, got);
        if (pf_fwrite(chunk, 1, got, out) != got) {
            PF_DIAG("Failed to fwrite(%s)", pf_lastErrorText().c_str());
            return fail();
        }
    }
    pf_fclose(in);
    // Closing the output is checked, because the last buffered bytes are written there.
    if (pf_fclose(out) != 0) {
        PF_DIAG("Failed to fwrite(%s)", pf_lastErrorText().c_str());
        pf_remove(newW.data());
        return 11;
    }
    if (stopAt(step, 1))
        return kSongChangeStopped;
    // The complete container moves into place only when the name is free:
    // another song's container is never replaced.
    if (pf_rename(newW.data(), finalW.data()) != 0) {
        const bool taken = errno == EEXIST;
        PF_DIAG("Failed to _wrename(%s)", pf_lastErrorText().c_str());
        pf_remove(newW.data());
        return taken ? kSongNumberInUse : 11;
    }
    if (stopAt(step, 2))
        return kSongChangeStopped;
    // If the old container cannot be removed, the new one is removed, so the song never lives
    // under two numbers.
    if (pf_remove(oldW.data()) != 0) {
        PF_DIAG("Failed to _wremove(%s)", pf_lastErrorText().c_str());
        // The song stays under its old number only.
        pf_remove(finalW.data());
        return 11;
    }
    return 0;
}

int songfile_WriteWithNewTexts(const char *path, const char *outPath, const char *title,
                               const char *singer, int nationalCode) {
    if (!path || !outPath)
        return 11;
    const WideString inW = toWide(path), outW = toWide(outPath);
    SongFileContext ctx{};
    // The header is read through its path before the data stream is opened; a bad header stops
    // everything before an output exists.
    if (songdata_ReadHeader(&ctx, inW.data()) != 0)
        return 11;
    std::FILE *in = pf_fopen(inW.data(), "rb");
    if (!in) {
        PF_DIAG("Failed to _wfopen(%s)", pf_lastErrorText().c_str());
        return 11;
    }
    // "wbx" creates the output only when no file has that name; EEXIST gives kSongNumberInUse.
    std::FILE *out = pf_fopen(outW.data(), "wbx");
    if (!out) {
        const bool taken = errno == EEXIST;
        PF_DIAG("Failed to _wfopen(%s)", pf_lastErrorText().c_str());
        pf_fclose(in);
        return taken ? kSongNumberInUse : 11;
    }
    ctx.header.nationalCode = std::uint8_t(nationalCode & 0xFF);
    ctx.header.titleLength = storeHeaderText(ctx.header.title, title);
    ctx.header.singerLength = storeHeaderText(ctx.header.singer, singer);
    // An initials-rule byte of 5 is stored as 0 together with the UTF-16LE texts; every other
    // value is kept.
    if (ctx.header.initialsRule == 5)
        ctx.header.initialsRule = 0;
    unsigned char image[kSongHeaderSize];
    songdata_WriteHeader(&ctx, image);
    // The seek runs only after the full header image was written.
    bool ok = pf_fwrite(image, 1, sizeof image, out) == sizeof image &&
              pf_fseek(in, kSongHeaderSize, SEEK_SET) == 0;
    // The rest of the file (a CDG container's parts) unchanged: the key
    // depends on the number only.
    static thread_local unsigned char chunk[kSongChunkSize];
    while (ok) {
        const std::size_t got = pf_fread(chunk, 1, sizeof chunk, in);
        if (got < sizeof chunk && std::ferror(in))
            ok = false;
        else if (got == 0)
            break;
        else
            ok = pf_fwrite(chunk, 1, got, out) == got;
    }
    pf_fclose(in);
    // The output is always closed; ok keeps any earlier failure even when the close succeeds.
    ok = pf_fclose(out) == 0 && ok;
    if (!ok) {
        PF_DIAG("Failed to fwrite(%s)", pf_lastErrorText().c_str());
        pf_remove(outW.data());
        return 11;
    }
    return 0;
}

bool file_IsCopyLeftover(const char *path) {
    if (!path)
        return false;
    const char *name = path;
    for (const char *p = path; *p; ++p)
        if (*p == '/' || *p == '\\')
            name = p + 1;
    const std::size_t suffixLength = sizeof kCopyTempSuffix - 1;
    // The name must be exactly 14 characters: six digits, a four-character extension and ".tmp"
    // (000123.ORV.tmp).
    if (std::strlen(name) != 6 + 4 + suffixLength)
        return false;
    for (int i = 0; i < 6; ++i)
        if (name[i] < '0' || name[i] > '9')
            return false;
    // Upper-cases each text character before comparing it with the upper-case pattern, so ".bmv"
    // and ".TMP" both match.
    auto sameText = [](const char *text, const char *upper, std::size_t n) {
        for (std::size_t i = 0; i < n; ++i) {
            char c = text[i];
            if (c >= 'a' && c <= 'z')
                c = char(c - 'a' + 'A');
            if (c != upper[i])
                return false;
        }
        return true;
    };
    return (sameText(name + 6, ".ORV", 4) || sameText(name + 6, ".BMV", 4)) &&
           sameText(name + 10, ".TMP", suffixLength);
}

// num_Digits's text is taken first: numberFolders writes the same buffer.
QString songpath_HeaderRel(std::int64_t n) {
    // For 123456: "SONG/100000/20000/3000/123456.ORV".
    const std::string name = std::string(num_Digits(n, 6)) + ".ORV";
    return QString::fromStdString("SONG" + numberFolders(n, 6) + "/" + name);
}

QString songpath_DataRel(std::int64_t n) {
    // For 123456: "MTV1/20000/3000/123456.BMV"; the name is copied out before numberFolders reuses
    // the buffer.
    const std::string name = std::string(num_Digits(n, 6)) + ".BMV";
    return QString::fromStdString("MTV" + std::to_string(n / 100000) + numberFolders(n, 5) + "/" +
                                  name);
}

QString songpath_Header(const QString &root, std::int64_t n) {
    // Root "D:" gives "D:/SONG/..."; root "D:/" gets no second separator.
    return joinRoot(root, songpath_HeaderRel(n));
}

QString songpath_Data(const QString &root, std::int64_t n) {
    return joinRoot(root, songpath_DataRel(n));
}
