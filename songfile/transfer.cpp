#include "transfer.h"

#include "pf_diag.h"
#include "pf_file.h"
#include "songdata.h"
#include "songfile_ops.h"

#include <QThread>
#include <cstdio>
#include <cstring>

namespace {

// A chunk buffer: 20480 bytes used, one spare byte, zero-filled before use.
struct ChunkBuffers {
    unsigned char a[TRANSFER_CHUNK + 1];
    unsigned char b[TRANSFER_CHUNK + 1];
};

bool stopped(const TransferLink &link) {
    return link.state->load() != link.running;
}

// A running report. Values of 100 and above wait for the final report, which
// only comes after every file has been written and closed.
void reportRunning(const TransferLink &link, std::int64_t value) {
    if (value < TRANSFER_DONE && link.report && !stopped(link))
        link.report(static_cast<int>(value));
}

// The final report of a transfer that was not cancelled: 100 together with the
// done state, or 101. A job that left the running state meanwhile (cancelled,
// or replaced by a new job) gets no final report.
int reportEnd(const TransferLink &link, bool complete) {
    if (complete) {
        std::int32_t expected = link.running;
        if (link.state->compare_exchange_strong(expected, link.done) && link.report)
            link.report(TRANSFER_DONE);
        return 0;
    }
    if (!stopped(link) && link.report)
        link.report(TRANSFER_FAILED);
    return 11;
}

// A read of at most one chunk and at most the bytes left of a part.
std::int64_t chunkFor(std::int64_t left) {
    return left < TRANSFER_CHUNK ? left : TRANSFER_CHUNK;
}

std::int64_t percentOf(std::int64_t count, std::int64_t total) {
    return total > 0 ? count * 100 / total : 0;
}

// Closes a file; false when that fails (data that could not be flushed).
bool closeFile(std::FILE *&file) {
    if (!file)
        return true;
    const bool ok = pf_fclose(file) == 0;
    file = nullptr;
    return ok;
}

// Size of an open file (its position is set back to the start), or -1.
std::int64_t openFileSize(std::FILE *file) {
    if (pf_fseek(file, 0, SEEK_END) != 0)
        return -1;
    const std::int64_t size = pf_ftell(file);
    if (pf_fseek(file, 0, SEEK_SET) != 0)
        return -1;
    return size;
}

// Reads up to `wanted` bytes. Returns the count, or -1 for a read error.
std::int64_t readChunk(std::FILE *file, unsigned char *buffer, std::int64_t wanted) {
    const std::size_t got = pf_fread(buffer, 1, static_cast<std::size_t>(wanted), file);
    if (got < static_cast<std::size_t>(wanted) && std::ferror(file))
        return -1;
    return static_cast<std::int64_t>(got);
}

bool writeAll(std::FILE *file, const unsigned char *buffer, std::int64_t length) {
    return pf_fwrite(buffer, 1, static_cast<std::size_t>(length), file) ==
           static_cast<std::size_t>(length);
}

bool toWide(const char *utf8, pf_char (&wide)[kSongPathSize]) {
    std::memset(wide, 0, sizeof wide);
    str_Utf8ToUtf16(utf8, wide, kSongPathSize);
    // A path that did not fit would name another file.
    return std::strlen(utf8) < kSongPathSize - 1 && pf_strlen(wide) < kSongPathSize - 1;
}

// The export name F/T-S (without extension) with title and singer made safe.
bool exportBase(const TransferJob &job, char (&out)[kSongPathSize]) {
    char title[kSongPathSize];
    char singer[kSongPathSize];
    transfer_SafeNamePart(job.title, title, sizeof title);
    transfer_SafeNamePart(job.singer, singer, sizeof singer);
    const int n =
        std::snprintf(out, sizeof out, "%s/%s-%s", job.path ? job.path : "", title, singer);
    return n >= 0 && n < static_cast<int>(sizeof out);
}

// The UTF-16 form of base + suffix made unique among the existing files.
bool exportName(const char *base, const char *suffix, pf_char (&wide)[kSongPathSize]) {
    char path[kSongPathSize];
    const int n = std::snprintf(path, sizeof path, "%s%s", base, suffix);
    if (n < 0 || n >= static_cast<int>(sizeof path) || !toWide(path, wide))
        return false;
    return file_UniqueName(wide, kSongPathSize) == 0;
}

// The MP3 beside a CDG file: the path up to the last "." of its file name,
// then ".mp3" (a name without "." gets ".mp3" appended).
bool mp3PathOf(const char *cdgPath, char (&out)[kSongPathSize]) {
    const std::size_t length = std::strlen(cdgPath);
    std::size_t stem = length;
    for (std::size_t i = length; i > 0; --i) {
        const char c = cdgPath[i - 1];
        if (c == '/' || c == '\\')
            break;
        if (c == '.') {
            stem = i - 1;
            break;
        }
    }
    const int n = std::snprintf(out, sizeof out, "%.*s.mp3", static_cast<int>(stem), cdgPath);
    return n >= 0 && n < static_cast<int>(sizeof out);
}

// Fills a context for a new header from the job; the UTF-16 texts live in the
// caller's buffers.
void fillContext(SongFileContext &context, const TransferJob &job, pf_char *title,
                 pf_char *singer) {
    std::memset(&context, 0, sizeof context);
    context.songNumber = job.songNo;
    context.nationalCode = job.nationalCode;
    context.songKind = job.songType;
    str_Utf8ToUtf16(job.title ? job.title : "", title, kSongPathSize);
    str_Utf8ToUtf16(job.singer ? job.singer : "", singer, kSongPathSize);
    context.titleLength = 2 * static_cast<std::int32_t>(pf_strlen(title));
    context.singerLength = 2 * static_cast<std::int32_t>(pf_strlen(singer));
    context.title = title;
    context.singer = singer;
}

} // namespace

void transfer_Pause() {
    QThread::usleep(TRANSFER_PAUSE_US);
}

void transfer_SafeNamePart(const char *text, char *out, int outSize) {
    if (!out || outSize <= 0)
        return;
    int n = 0;
    for (const char *p = text ? text : ""; *p && n + 1 < outSize; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        const bool dotRun = c == '.' && (p[1] == '.' || (p != text && p[-1] == '.'));
        const bool bad = c < 0x20 || c == 0x7F || std::strchr("/\\<>:\"|?*", c) != nullptr;
        out[n++] = (bad || dotRun) ? '_' : static_cast<char>(c);
    }
    out[n] = '\0';
}

int cdg_Copy(const TransferJob &job, const TransferLink &link) {
    ChunkBuffers buffers{};
    char orvPath[kSongPathSize] = {0};
    char mp3Path[kSongPathSize] = {0};
    pf_char wideCdg[kSongPathSize];
    pf_char wideMp3[kSongPathSize];
    pf_char wideOrv[kSongPathSize];
    pf_char title[kSongPathSize] = {0};
    pf_char singer[kSongPathSize] = {0};
    SongFileContext context;

    const char *cdgPath = job.path ? job.path : "";
    if (path_SongFile(job.songNo, orvPath, sizeof orvPath) != 0 || !mp3PathOf(cdgPath, mp3Path) ||
        !toWide(cdgPath, wideCdg) || !toWide(mp3Path, wideMp3) || !toWide(orvPath, wideOrv))
        return reportEnd(link, false);

    std::FILE *cdg = pf_fopen(wideCdg, "rb");
    std::FILE *mp3 = cdg ? pf_fopen(wideMp3, "rb") : nullptr;
    const std::int64_t cdgSize = cdg ? openFileSize(cdg) : -1;
    const std::int64_t mp3Size = mp3 ? openFileSize(mp3) : -1;
    // The header holds 32-bit part sizes: a larger part would make a
    // container that the header does not describe.
    if (!cdg || !mp3 || cdgSize < 0 || mp3Size < 0 ||
        songdata_CheckPartSizes(mp3Size, cdgSize) != 0) {
        closeFile(cdg);
        closeFile(mp3);
        return reportEnd(link, false);
    }

    fillContext(context, job, title, singer);
    context.part2Size = static_cast<std::uint32_t>(cdgSize);
    context.part1Size = static_cast<std::uint32_t>(mp3Size);
    songdata_MakeKey(&context);
    songdata_FillHeader(&context);
    const std::int64_t total = context.totalSize;

    std::FILE *orv = pf_fopen(wideOrv, "wb");
    if (!orv) {
        closeFile(cdg);
        closeFile(mp3);
        return reportEnd(link, false);
    }
    bool ok =
        songdata_WriteHeader(&context, buffers.a) == 0 && writeAll(orv, buffers.a, kSongHeaderSize);
    std::int64_t count = kSongHeaderSize;

    // Phase 1: the MP3, plain. A cancel moves on to phase 2, which writes one
    // more chunk before it stops.
    std::int64_t left = mp3Size;
    while (ok && left > 0) {
        const std::int64_t got = readChunk(mp3, buffers.a, chunkFor(left));
        if (got <= 0) {
            ok = false; // the MP3 shrank or could not be read
            break;
        }
        if (!writeAll(orv, buffers.a, got)) {
            ok = false;
            break;
        }
        count += got;
        left -= got;
        reportRunning(link, percentOf(count, total) / 2);
        if (stopped(link))
            break;
        transfer_Pause();
    }

    // Phase 2: the CDG, scrambled.
    left = cdgSize;
    while (ok && left > 0) {
        const std::int64_t got = readChunk(cdg, buffers.a, chunkFor(left));
        if (got <= 0) {
            ok = false;
            break;
        }
        songdata_Scramble(&context, buffers.a, static_cast<std::size_t>(got));
        if (!writeAll(orv, buffers.a, got)) {
            ok = false;
            break;
        }
        count += got;
        left -= got;
        reportRunning(link, percentOf(count, total) / 2 + 50);
        if (stopped(link))
            break;
        transfer_Pause();
    }

    closeFile(cdg);
    closeFile(mp3);
    ok = closeFile(orv) && ok;
    if (stopped(link))
        return 0;
    return reportEnd(link, ok && count == total);
}

int mtv_Copy(const TransferJob &job, const TransferLink &link, const char *bmvPath,
             const char *orvPath) {
    ChunkBuffers buffers{};
    pf_char wideBmv[kSongPathSize];
    pf_char wideOrv[kSongPathSize];
    pf_char wideSource[kSongPathSize];
    pf_char title[kSongPathSize] = {0};
    pf_char singer[kSongPathSize] = {0};
    SongFileContext context;

    fillContext(context, job, title, singer);
    songdata_MakeKey(&context);
    songdata_FillHeader(&context);

    // The header file, written whole and closed; it stays when a later step fails.
    if (!bmvPath || !orvPath || !toWide(orvPath, wideOrv) || !toWide(bmvPath, wideBmv))
        return reportEnd(link, false);
    std::FILE *orv = pf_fopen(wideOrv, "wb");
    if (!orv)
        return reportEnd(link, false);
    bool ok =
        songdata_WriteHeader(&context, buffers.a) == 0 && writeAll(orv, buffers.a, kSongHeaderSize);
    ok = closeFile(orv) && ok;
    if (!ok)
        return reportEnd(link, false);

    const char *sourcePath = job.path ? job.path : "";
    std::FILE *source = toWide(sourcePath, wideSource) ? pf_fopen(wideSource, "rb") : nullptr;
    if (!source) {
        PF_DIAG("Failed to open file(%s)", pf_lastErrorText().c_str());
        return reportEnd(link, false);
    }
    const std::int64_t size = openFileSize(source);
    std::FILE *bmv = pf_fopen(wideBmv, "wb");
    if (!bmv) {
        PF_DIAG("Failed to open file(%s)", pf_lastErrorText().c_str());
        closeFile(source);
        return reportEnd(link, false);
    }

    // The head of the video, shuffled; an empty source is a failure.
    std::int64_t count = readChunk(source, buffers.a, kShuffleBlockSize);
    ok = size >= 0 && count > 0 &&
         songdata_ShuffleHead(buffers.a, buffers.b, static_cast<std::size_t>(count)) == 0 &&
         writeAll(bmv, buffers.b, count);
    if (ok)
        reportRunning(link, percentOf(count, size));

    // The rest, unchanged.
    while (ok && !stopped(link)) {
        const std::int64_t got = readChunk(source, buffers.a, TRANSFER_CHUNK);
        if (got <= 0) {
            ok = got == 0;
            break;
        }
        if (!writeAll(bmv, buffers.a, got)) {
            ok = false;
            break;
        }
        count += got;
        reportRunning(link, percentOf(count, size));
        if (stopped(link))
            break;
        transfer_Pause();
    }

    closeFile(source);
    ok = closeFile(bmv) && ok;
    if (stopped(link))
        return 0;
    // A source that shrank while it was copied left part of the video behind.
    return reportEnd(link, ok && count >= size);
}

int cdg_Extract(const TransferJob &job, const TransferLink &link) {
    ChunkBuffers buffers{};
    char orvPath[kSongPathSize] = {0};
    char base[kSongPathSize] = {0};
    pf_char wideOrv[kSongPathSize];
    pf_char wideMp3[kSongPathSize];
    pf_char wideCdg[kSongPathSize];
    SongFileContext context;
    std::memset(&context, 0, sizeof context);

    if (path_SongFile(job.songNo, orvPath, sizeof orvPath) != 0 || !toWide(orvPath, wideOrv) ||
        !exportBase(job, base) || !exportName(base, ".cdg", wideCdg) ||
        !exportName(base, ".mp3", wideMp3))
        return reportEnd(link, false);

    // A header that cannot be read (missing or short file) describes no parts.
    if (songdata_ReadHeader(&context, wideOrv) != 0)
        return reportEnd(link, false);
    songdata_MakeKey(&context);
    const SongHeader &header = context.header;

    std::FILE *orv = pf_fopen(wideOrv, "rb");
    std::FILE *mp3 = orv ? pf_fopen(wideMp3, "wb") : nullptr;
    std::FILE *cdg = mp3 ? pf_fopen(wideCdg, "wb") : nullptr;
    bool ok = cdg != nullptr;

    // Phase 1: the MP3. A cancel moves on to phase 2, which writes one more
    // chunk before it stops.
    const std::int64_t size1 = header.part1Size;
    std::int64_t count = 0;
    if (ok)
        ok = pf_fseek(orv, header.part1Offset, SEEK_SET) == 0;
    while (ok && count < size1) {
        const std::int64_t left = size1 - count;
        const std::int64_t got = readChunk(orv, buffers.a, chunkFor(left));
        if (got <= 0 || !writeAll(mp3, buffers.a, got)) {
            ok = false; // a container shorter than its header says, or a failed write
            break;
        }
        count += got;
        reportRunning(link, percentOf(count, size1) / 2);
        if (stopped(link))
            break;
        transfer_Pause();
    }

    // Phase 2: the CDG, unscrambled.
    const std::int64_t size2 = header.part2Size;
    count = 0;
    if (ok)
        ok = pf_fseek(orv, header.part2Offset, SEEK_SET) == 0;
    while (ok && count < size2) {
        const std::int64_t left = size2 - count;
        const std::int64_t got = readChunk(orv, buffers.a, chunkFor(left));
        if (got <= 0) {
            ok = false;
            break;
        }
        songdata_Scramble(&context, buffers.a, static_cast<std::size_t>(got));
        if (!writeAll(cdg, buffers.a, got)) {
            ok = false;
            break;
        }
        count += got;
        const std::int64_t value = percentOf(count, size2) / 2 + 50;
        reportRunning(link, value);
        if (value >= TRANSFER_DONE || stopped(link))
            break;
        transfer_Pause();
    }

    closeFile(orv);
    ok = closeFile(mp3) && ok;
    ok = closeFile(cdg) && ok;
    if (stopped(link))
        return 0;
    return reportEnd(link, ok && count == size2);
}

int mtv_Extract(const TransferJob &job, const TransferLink &link) {
    ChunkBuffers buffers{};
    char bmvPath[kSongPathSize] = {0};
    char orvPath[kSongPathSize] = {0};
    char base[kSongPathSize] = {0};
    pf_char wideBmv[kSongPathSize];
    pf_char wideOut[kSongPathSize];

    char suffix[kSongPathSize] = {0};
    if (job.extension && job.extension[0]) {
        char extension[kSongPathSize / 2];
        transfer_SafeNamePart(job.extension, extension, sizeof extension);
        std::snprintf(suffix, sizeof suffix, ".%s", extension);
    }
    if (path_VideoFiles(job.songNo, bmvPath, sizeof bmvPath, orvPath, sizeof orvPath) != 0 ||
        !toWide(bmvPath, wideBmv) || !exportBase(job, base) || !exportName(base, suffix, wideOut))
        return reportEnd(link, false);

    std::FILE *bmv = pf_fopen(wideBmv, "rb");
    if (!bmv) {
        PF_DIAG("Failed to open file(%s)", pf_lastErrorText().c_str());
        return reportEnd(link, false);
    }
    const std::int64_t size = openFileSize(bmv);
    std::FILE *out = pf_fopen(wideOut, "wb");
    if (!out) {
        PF_DIAG("Failed to open file(%s)", pf_lastErrorText().c_str());
        closeFile(bmv);
        return reportEnd(link, false);
    }

    // The head of the video, unshuffled; an empty data file is a failure.
    std::int64_t count = readChunk(bmv, buffers.a, kShuffleBlockSize);
    bool ok = size >= 0 && count > 0 &&
              songdata_UnshuffleHead(buffers.a, buffers.b, static_cast<std::size_t>(count)) == 0 &&
              writeAll(out, buffers.b, count);
    if (ok)
        reportRunning(link, percentOf(count, size));

    while (ok && !stopped(link)) {
        const std::int64_t got = readChunk(bmv, buffers.a, TRANSFER_CHUNK);
        if (got <= 0) {
            ok = got == 0;
            break;
        }
        if (!writeAll(out, buffers.a, got)) {
            ok = false;
            break;
        }
        count += got;
        reportRunning(link, percentOf(count, size));
        if (stopped(link))
            break;
        transfer_Pause();
    }

    closeFile(bmv);
    ok = closeFile(out) && ok;
    if (stopped(link))
        return 0;
    return reportEnd(link, ok && count >= size);
}
