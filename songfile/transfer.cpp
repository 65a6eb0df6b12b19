#include "transfer.h"

#include "pf_diag.h"
#include "pf_file.h"
#include "songdata.h"
#include "songfile_ops.h"

#include <QThread>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

#ifdef __linux__
#include <fcntl.h>
#endif

namespace {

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
    str_PathToUtf16(utf8, wide, kSongPathSize);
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

// An export is written under its final name + ".part" and renamed to that
// name only when whole, so that a kill never leaves a cut file under a name
// a player or a person takes for the song.
bool exportTemp(const pf_char (&final)[kSongPathSize], pf_char (&temp)[kSongPathSize]) {
    static constexpr char16_t kPart[] = u".part";
    const std::size_t length = pf_strlen(final);
    const std::size_t part = sizeof kPart / sizeof kPart[0]; // with its terminator
    if (length + part > kSongPathSize)
        return false;
    std::memcpy(temp, final, length * sizeof(pf_char));
    std::memcpy(temp + length, kPart, part * sizeof(pf_char));
    return true;
}

// An empty regular file at path (an export name that file_UniqueName gives
// out again: its rule overwrites an empty file of the name).
bool emptyRegularFile(const pf_char *path) {
    std::FILE *f = pf_fopen(path, "rb");
    if (!f)
        return false;
    const bool regular = pf_isRegularFile(f);
    pf_fclose(f);
    return regular && pf_fileSize(path) == 0;
}

// Puts a whole export in place: its final name was free when it was chosen
// (no file, or an empty one, which is replaced), and the move never replaces
// a file with content that came there meanwhile.
bool placeExport(const char *operation, const pf_char *temp, const pf_char *final) {
    if (pf_rename(temp, final) == 0)
        return true;
    if (pf_exists(final) && emptyRegularFile(final) && pf_replace(temp, final) == 0)
        return true;
    PF_DIAG_AS(operation, "Failed to rename file(%s)", pf_lastErrorText().c_str());
    pf_remove(temp);
    return false;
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

// A large output has the disk write its bytes while the transfer goes on,
// every this many bytes, rather than all at the flush that follows the copy.
constexpr std::int64_t kWriteBackBytes = 8 << 20;

// Starts writing `length` bytes of `out` from `offset` to the disk, without
// waiting for them.
void startWriteBack(std::FILE *out, std::int64_t offset, std::int64_t length) {
#ifdef __linux__
    if (std::fflush(out) == 0)
        ::sync_file_range(fileno(out), offset, length, SYNC_FILE_RANGE_WRITE);
#else
    (void)out;
    (void)offset;
    (void)length;
#endif
}

// Moves the chunks of one part between two files with one helper thread: the
// helper reads ahead into a small ring of chunk buffers and writes the chunks
// the transfer hands back, so that the disk works while the transfer takes
// its pause. The transfer sees the chunks in file order, one at a time; only
// the chunks it hands back are written, in order.
class ChunkPipe {
public:
    // limit: bytes to read from `in`, or -1 to read to its end; firstRead: the
    // size of the first read (the head of a video), later reads are chunks.
    ChunkPipe(std::FILE *in, std::FILE *out, std::int64_t limit, std::int64_t firstRead)
        : in(in), out(out), left(limit), firstRead(firstRead), ring(new Slot[kSlots]),
          helper(&ChunkPipe::run, this) {}
    ~ChunkPipe() { finish(); }
    ChunkPipe(const ChunkPipe &) = delete;
    ChunkPipe &operator=(const ChunkPipe &) = delete;

    // Waits for the next chunk of the source; `data` gets its bytes. Returns
    // its length, 0 at the end of the source (or of the limit), -1 after a read error.
    std::int64_t next(unsigned char *&data) {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [this] { return taken < read || readDone; });
        if (taken == read)
            return readFailed ? -1 : 0;
        Slot &slot = ring[taken % kSlots];
        ++taken;
        data = slot.data;
        return slot.length;
    }

    // Hands the chunk last returned by next() back for writing (its first
    // `length` bytes). False when an earlier write failed.
    bool put(std::int64_t length) {
        std::lock_guard<std::mutex> lock(mutex);
        ring[(taken - 1) % kSlots].length = length;
        ++queued;
        changed.notify_all();
        return !writeFailed;
    }

    // Stops reading and waits until every chunk handed back is written.
    // False when a write failed.
    bool finish() {
        {
            std::lock_guard<std::mutex> lock(mutex);
            stopping = true;
            changed.notify_all();
        }
        if (helper.joinable())
            helper.join();
        return !writeFailed;
    }

    // Bytes written to the output so far (all of them once finish() returned).
    std::int64_t bytesWritten() {
        std::lock_guard<std::mutex> lock(mutex);
        return bytesOut;
    }

    static std::atomic<bool> queueWrites; // see transfer_QueueWritesForTests

private:
    static constexpr std::int64_t kSlots = 8;
    struct Slot {
        unsigned char data[TRANSFER_CHUNK + 1];
        std::int64_t length;
    };

    void run() {
        std::unique_lock<std::mutex> lock(mutex);
        for (;;) {
            // Held back (tests only): let the chunks queue up until the ring is
            // full or the transfer has handed back the whole part.
            const bool held = queueWrites.load() && !stopping && read < written + kSlots - 1;
            if (written < queued && !held) {
                Slot &slot = ring[written % kSlots];
                // After a failed write the part has failed: nothing more is
                // written, and the failure stays.
                const bool skip = writeFailed;
                lock.unlock();
                const bool ok = skip || writeAll(out, slot.data, slot.length);
                lock.lock();
                if (!ok)
                    writeFailed = true;
                else if (!skip)
                    bytesOut += slot.length;
                if (ok && !skip && bytesOut - startedOut >= kWriteBackBytes) {
                    lock.unlock();
                    startWriteBack(out, startedOut, bytesOut - startedOut);
                    lock.lock();
                    startedOut = bytesOut;
                }
                ++written;
                changed.notify_all();
                continue;
            }
            if (!readDone && !stopping && read < written + kSlots - 1) {
                std::int64_t wanted = read == 0 ? firstRead : TRANSFER_CHUNK;
                if (left >= 0 && left < wanted)
                    wanted = left;
                if (wanted == 0) {
                    readDone = true;
                    changed.notify_all();
                    continue;
                }
                Slot &slot = ring[read % kSlots];
                lock.unlock();
                std::memset(slot.data, 0, sizeof slot.data);
                const std::int64_t got = readChunk(in, slot.data, wanted);
                lock.lock();
                if (got > 0) {
                    slot.length = got;
                    ++read;
                    if (left >= 0)
                        left -= got;
                }
                // A short read ends the source (its end, or a read error).
                readDone = got < wanted;
                readFailed = got < 0;
                changed.notify_all();
                continue;
            }
            if (stopping && written == queued)
                return;
            changed.wait(lock);
        }
    }

    std::FILE *in;
    std::FILE *out;
    std::int64_t left;
    const std::int64_t firstRead;
    std::unique_ptr<Slot[]> ring;
    std::mutex mutex;
    std::condition_variable changed;
    // Chunks read, taken by the transfer, handed back, written (counts since the start).
    std::int64_t read = 0, taken = 0, queued = 0, written = 0;
    std::int64_t bytesOut = 0;   // bytes of the written chunks that reached the output
    std::int64_t startedOut = 0; // bytes of the output whose write-back was started
    bool readDone = false, readFailed = false, writeFailed = false, stopping = false;
    std::thread helper; // last: starts when everything above is ready
};

std::atomic<bool> ChunkPipe::queueWrites{false};

enum class Transform { None, Scramble, ShuffleHead, UnshuffleHead };

// One part of a transfer: the chunks from `in` to `out` (see ChunkPipe for
// limit and firstRead), each transformed, handed back for writing, counted
// into *count, reported as (count x 100 / total) / divisor + offset, followed
// by the cancel check and the pause. The bytes that reached the output are
// added to *written: only they decide whether a transfer is complete. Returns
// false when a read, a write or a flush failed; a cancel ends the part early
// with true.
struct Phase {
    std::FILE *in;
    std::FILE *out;
    std::int64_t limit;
    std::int64_t firstRead;
    Transform transform;
    const SongFileContext *context; // for Transform::Scramble
    std::int64_t total;
    int divisor;
    int offset;
};

// A part of at most this many bytes is moved in the transfer's own thread:
// for a small file, starting a helper thread costs more than the overlap of
// reads and writes with the pauses gains.
constexpr std::int64_t kInlinePartBytes = 8 * TRANSFER_CHUNK;

// Applies the phase's transform to one chunk (`first`: the part's first).
bool transformChunk(const Phase &phase, unsigned char *data, std::size_t length, bool first) {
    if (phase.transform == Transform::Scramble) {
        songdata_Scramble(phase.context, data, length);
    } else if (first && phase.transform != Transform::None) {
        unsigned char head[kShuffleBlockSize];
        std::memcpy(head, data, length);
        const int rc = phase.transform == Transform::ShuffleHead
                           ? songdata_ShuffleHead(head, data, length)
                           : songdata_UnshuffleHead(head, data, length);
        if (rc != 0)
            return false;
    }
    return true;
}

// runPhase for a small part: the same reads, transforms, writes, reports and
// pauses, one chunk after the other in this thread.
bool runPhaseInline(const Phase &phase, const TransferLink &link, std::int64_t *count,
                    std::int64_t *written) {
    std::unique_ptr<unsigned char[]> buffer(new unsigned char[TRANSFER_CHUNK + 1]);
    std::int64_t left = phase.limit;
    std::int64_t handled = 0;
    for (bool first = true;; first = false) {
        std::int64_t wanted = first ? phase.firstRead : TRANSFER_CHUNK;
        if (left >= 0 && left < wanted)
            wanted = left;
        if (wanted == 0)
            return true;
        std::memset(buffer.get(), 0, TRANSFER_CHUNK + 1);
        const std::int64_t got = readChunk(phase.in, buffer.get(), wanted);
        if (got < 0)
            return false;
        if (got == 0)
            return true; // the end of the source
        if (left >= 0)
            left -= got;
        if (!transformChunk(phase, buffer.get(), static_cast<std::size_t>(got), first) ||
            !writeAll(phase.out, buffer.get(), got))
            return false;
        *written += got;
        *count += got;
        handled += got;
        reportRunning(link, percentOf(*count, phase.total) / phase.divisor + phase.offset);
        // A short read (without a read error) is the end of the source.
        if (stopped(link) || handled == phase.limit || got < wanted)
            return true;
        transfer_Pause();
    }
}

bool runPhase(const Phase &phase, const TransferLink &link, std::int64_t *count,
              std::int64_t *written) {
    const std::int64_t bytes = phase.limit >= 0 ? phase.limit : phase.total;
    if (bytes >= 0 && bytes <= kInlinePartBytes && !ChunkPipe::queueWrites.load())
        return runPhaseInline(phase, link, count, written);
    ChunkPipe pipe(phase.in, phase.out, phase.limit, phase.firstRead);
    bool ok = true;
    bool first = true;
    std::int64_t handled = 0;
    for (;;) {
        unsigned char *data = nullptr;
        const std::int64_t got = pipe.next(data);
        if (got <= 0) {
            ok = got == 0;
            break;
        }
        if (!transformChunk(phase, data, static_cast<std::size_t>(got), first)) {
            ok = false;
            break;
        }
        first = false;
        if (!pipe.put(got)) {
            ok = false;
            break;
        }
        *count += got;
        handled += got;
        reportRunning(link, percentOf(*count, phase.total) / phase.divisor + phase.offset);
        if (stopped(link) || handled == phase.limit)
            break;
        transfer_Pause();
    }
    ok = pipe.finish() && ok;
    *written += pipe.bytesWritten();
    return ok;
}

// How writing an output ended.
enum class Written { Complete, Failed, Stopped };

// Writes a whole video from one file to another, its head through `transform`
// and the rest unchanged. A file that cannot be opened (a null `from` is one)
// gives the diagnostic line under `operation`. An empty source is a failure,
// and so is one that shrank while it was read. Unless complete, the output is
// removed again (when this call created it).
Written writeVideo(const char *operation, const pf_char *from, const pf_char *to,
                   Transform transform, const TransferLink &link) {
    std::FILE *in = from ? pf_fopen(from, "rb") : nullptr;
    if (!in) {
        PF_DIAG_AS(operation, "Failed to open file(%s)", pf_lastErrorText().c_str());
        return Written::Failed;
    }
    // A device would be read without end (a link to /dev/zero fills the
    // disk), a FIFO until its writer stops: only a regular file is a video.
    if (!pf_isRegularFile(in)) {
        PF_DIAG_AS(operation, "Not a regular file");
        closeFile(in);
        return Written::Failed;
    }
    const std::int64_t size = openFileSize(in);
    std::FILE *out = pf_fopen(to, "wb");
    if (!out) {
        PF_DIAG_AS(operation, "Failed to open file(%s)", pf_lastErrorText().c_str());
        closeFile(in);
        return Written::Failed;
    }

    std::int64_t count = 0;
    std::int64_t written = 0;
    bool ok =
        size >= 0 && runPhase({in, out, -1, kShuffleBlockSize, transform, nullptr, size, 1, 0},
                              link, &count, &written);
    closeFile(in);
    ok = closeFile(out) && ok;
    const Written result = stopped(link)                          ? Written::Stopped
                           : ok && written > 0 && written >= size ? Written::Complete
                                                                  : Written::Failed;
    if (result != Written::Complete)
        pf_remove(to);
    return result;
}

// The temporary a copy writes before it moves the file to `path`.
bool tempOf(const char *path, pf_char (&wide)[kSongPathSize]) {
    char temp[kSongPathSize];
    const int n = std::snprintf(temp, sizeof temp, "%s%s", path, kCopyTempSuffix);
    return n >= 0 && n < static_cast<int>(sizeof temp) && toWide(temp, wide);
}

// Moves a copy's complete temporaries into place, in order, and sets the done
// state; under the commit lock, so that a cancel lands either before (nothing
// moved, 0) or after the whole step. Without link.replace a move never
// replaces a file. 11 when a move failed (the temporaries not yet moved are
// removed, and so are files this copy moved into free names), 0 when stored
// (100 reported), cancelled, or ended by the step callback.
int commitCopy(const char *operation, const TransferLink &link, const pf_char *const *temps,
               const pf_char *const *finals, int files) {
    int moved = 0;
    bool cancelled = false;
    bool refused = false;
    {
        std::unique_lock<std::mutex> lock;
        if (link.commitLock)
            lock = std::unique_lock<std::mutex>(*link.commitLock);
        cancelled = stopped(link);
        auto step = [&](int k, int count) {
            return link.commitStep ? link.commitStep(k, count) : 0;
        };
        if (!cancelled) {
            const int before = step(0, 0);
            if (before == kSongChangeStopped)
                return 0;
            refused = before != 0;
        }
        while (!cancelled && !refused && moved < files) {
            const int rc = link.replace ? pf_replace(temps[moved], finals[moved])
                                        : pf_rename(temps[moved], finals[moved]);
            if (rc != 0)
                break;
            ++moved;
            if (step(moved, moved) == kSongChangeStopped)
                return 0;
        }
        if (!cancelled && !refused && moved == files) {
            const int after = step(TRANSFER_MOVES_DONE, moved);
            if (after == kSongChangeStopped)
                return 0;
            if (after == 0)
                link.state->store(link.done);
            else
                refused = true;
        } else if (!cancelled && !refused) {
            PF_DIAG_AS(operation, "Failed to move file into place(%s)", pf_lastErrorText().c_str());
            // Files moved into free names are this copy's own: they go again.
            if (!link.replace)
                for (int i = 0; i < moved; ++i)
                    pf_remove(finals[i]);
            step(TRANSFER_MOVES_FAILED, moved);
        }
    }
    if (!cancelled && !refused && moved == files) {
        if (link.report)
            link.report(TRANSFER_DONE);
        return 0;
    }
    for (int i = moved; i < files; ++i)
        pf_remove(temps[i]);
    return cancelled ? 0 : reportEnd(link, false);
}

// Ends a copy that did not complete: its temporaries are removed; a failure
// (not a cancel) is reported.
int abandonCopy(const TransferLink &link, const pf_char *const *temps, int files) {
    for (int i = 0; i < files; ++i)
        pf_remove(temps[i]);
    return stopped(link) ? 0 : reportEnd(link, false);
}

} // namespace

void transfer_Pause() {
    // The pause lasts 100 microseconds. A sleep wakes up late by the timer's
    // latency (tens of microseconds, more than the pause itself on some
    // systems), so the sleep asked for is shortened by the latency seen on the
    // last pauses and the rest of the pause is waited out on the clock.
    using Clock = std::chrono::steady_clock;
    thread_local std::int64_t latencyNs = 20000;
    const Clock::time_point start = Clock::now();
    const Clock::time_point end = start + std::chrono::microseconds(TRANSFER_PAUSE_US);
    const std::int64_t sleepUs = TRANSFER_PAUSE_US - latencyNs / 1000;
    if (sleepUs > 0) {
        QThread::usleep(static_cast<unsigned long>(sleepUs));
        const std::int64_t slept =
            std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start).count();
        const std::int64_t late = slept - sleepUs * 1000;
        latencyNs = (7 * latencyNs + (late < 0 ? 0 : late)) / 8;
    } else {
        latencyNs = latencyNs * 7 / 8; // look again at the latency soon
    }
    while (Clock::now() < end)
        std::this_thread::yield();
}

void transfer_SafeNamePart(const char *text, char *out, int outSize) {
    if (!out || outSize <= 0)
        return;
    int n = 0;
    for (const char *p = text ? text : ""; *p && n + 1 < outSize;) {
        const unsigned char c = static_cast<unsigned char>(*p);
        if (c >= 0xC0) {
            // A multi-byte character is taken whole or not at all: cut in
            // the middle it would leave a name that is not valid UTF-8.
            int length = 1;
            const int expected = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
            while (length < expected && (static_cast<unsigned char>(p[length]) & 0xC0) == 0x80)
                ++length;
            if (n + length + 1 > outSize)
                break;
            std::memcpy(out + n, p, std::size_t(length));
            n += length;
            p += length;
            continue;
        }
        const bool dotRun = c == '.' && (p[1] == '.' || (p != text && p[-1] == '.'));
        const bool bad = c < 0x20 || c == 0x7F || std::strchr("/\\<>:\"|?*", c) != nullptr;
        out[n++] = (bad || dotRun) ? '_' : static_cast<char>(c);
        ++p;
    }
    out[n] = '\0';
}

int cdg_Copy(const TransferJob &job, const TransferLink &link) {
    char orvPath[kSongPathSize] = {0};
    char mp3Path[kSongPathSize] = {0};
    pf_char wideCdg[kSongPathSize];
    pf_char wideMp3[kSongPathSize];
    pf_char wideOrv[kSongPathSize];
    pf_char wideTemp[kSongPathSize];
    pf_char title[kSongPathSize] = {0};
    pf_char singer[kSongPathSize] = {0};
    unsigned char header[kSongHeaderSize];
    SongFileContext context;

    const char *cdgPath = job.path ? job.path : "";
    if (path_SongFile(job.songNo, orvPath, sizeof orvPath) != 0 || !mp3PathOf(cdgPath, mp3Path) ||
        !toWide(cdgPath, wideCdg) || !toWide(mp3Path, wideMp3) || !toWide(orvPath, wideOrv) ||
        !tempOf(orvPath, wideTemp))
        return reportEnd(link, false);

    std::FILE *cdg = pf_fopen(wideCdg, "rb");
    std::FILE *mp3 = cdg ? pf_fopen(wideMp3, "rb") : nullptr;
    const std::int64_t cdgSize = cdg ? openFileSize(cdg) : -1;
    const std::int64_t mp3Size = mp3 ? openFileSize(mp3) : -1;
    // Both parts must be regular files: a device or a FIFO (a link to
    // /dev/urandom as the MP3) has no size that the header could describe.
    // The header holds 32-bit part sizes: a larger part would make a
    // container that the header does not describe.
    if (!pf_isRegularFile(cdg) || !pf_isRegularFile(mp3) || cdgSize < 0 || mp3Size < 0 ||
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

    // The container is written under its temporary name; a song stored under
    // the number stays as it is until the new container is complete.
    std::FILE *orv = pf_fopen(wideTemp, "wb");
    if (!orv) {
        closeFile(cdg);
        closeFile(mp3);
        return reportEnd(link, false);
    }
    bool ok = songdata_WriteHeader(&context, header) == 0 && writeAll(orv, header, kSongHeaderSize);
    std::int64_t count = kSongHeaderSize;
    std::int64_t written = ok ? kSongHeaderSize : 0;

    // Phase 1: the MP3, plain. A cancel moves on to phase 2, which writes one
    // more chunk before it stops.
    if (ok)
        ok = runPhase({mp3, orv, mp3Size, TRANSFER_CHUNK, Transform::None, nullptr, total, 2, 0},
                      link, &count, &written);
    // Phase 2: the CDG, scrambled (after an MP3 that did not shrink).
    ok = ok && (written == kSongHeaderSize + mp3Size || stopped(link));
    if (ok)
        ok = runPhase(
            {cdg, orv, cdgSize, TRANSFER_CHUNK, Transform::Scramble, &context, total, 2, 50}, link,
            &count, &written);

    closeFile(cdg);
    closeFile(mp3);
    ok = closeFile(orv) && ok;
    const pf_char *temps[] = {wideTemp};
    const pf_char *finals[] = {wideOrv};
    // A source that shrank while it was read leaves the container short of
    // what its header says.
    if (stopped(link) || !ok || written != total)
        return abandonCopy(link, temps, 1);
    return commitCopy("cdg_Copy", link, temps, finals, 1);
}

int mtv_Copy(const TransferJob &job, const TransferLink &link, const char *bmvPath,
             const char *orvPath) {
    pf_char wideBmv[kSongPathSize];
    pf_char wideOrv[kSongPathSize];
    pf_char bmvTemp[kSongPathSize];
    pf_char orvTemp[kSongPathSize];
    pf_char wideSource[kSongPathSize];
    pf_char title[kSongPathSize] = {0};
    pf_char singer[kSongPathSize] = {0};
    unsigned char header[kSongHeaderSize];
    SongFileContext context;

    fillContext(context, job, title, singer);
    songdata_MakeKey(&context);
    songdata_FillHeader(&context);

    if (!bmvPath || !orvPath || !toWide(orvPath, wideOrv) || !toWide(bmvPath, wideBmv) ||
        !tempOf(orvPath, orvTemp) || !tempOf(bmvPath, bmvTemp))
        return reportEnd(link, false);

    // The data file first, under its temporary name.
    const char *sourcePath = job.path ? job.path : "";
    const bool named = toWide(sourcePath, wideSource);
    const Written data =
        writeVideo("mtv_Copy", named ? wideSource : nullptr, bmvTemp, Transform::ShuffleHead, link);
    if (data != Written::Complete)
        return data == Written::Stopped ? 0 : reportEnd(link, false);

    // Then the header, which is what makes the files a song for the rebuild.
    const pf_char *temps[] = {bmvTemp, orvTemp};
    const pf_char *finals[] = {wideBmv, wideOrv};
    std::FILE *orv = pf_fopen(orvTemp, "wb");
    bool ok = orv && songdata_WriteHeader(&context, header) == 0 &&
              writeAll(orv, header, kSongHeaderSize);
    ok = closeFile(orv) && ok;
    if (stopped(link) || !ok)
        return abandonCopy(link, temps, 2);
    return commitCopy("mtv_Copy", link, temps, finals, 2);
}

int cdg_Extract(const TransferJob &job, const TransferLink &link) {
    char orvPath[kSongPathSize] = {0};
    char base[kSongPathSize] = {0};
    pf_char wideOrv[kSongPathSize];
    pf_char wideMp3[kSongPathSize];
    pf_char wideCdg[kSongPathSize];
    pf_char mp3Temp[kSongPathSize];
    pf_char cdgTemp[kSongPathSize];
    SongFileContext context;
    std::memset(&context, 0, sizeof context);

    if (path_SongFile(job.songNo, orvPath, sizeof orvPath) != 0 || !toWide(orvPath, wideOrv) ||
        !exportBase(job, base) || !exportName(base, ".cdg", wideCdg) ||
        !exportName(base, ".mp3", wideMp3) || !exportTemp(wideMp3, mp3Temp) ||
        !exportTemp(wideCdg, cdgTemp))
        return reportEnd(link, false);

    // A header that cannot be read (missing or short file) describes no parts.
    if (songdata_ReadHeader(&context, wideOrv) != 0)
        return reportEnd(link, false);
    songdata_MakeKey(&context);
    const SongHeader &header = context.header;

    std::FILE *orv = pf_fopen(wideOrv, "rb");
    std::FILE *mp3 = orv ? pf_fopen(mp3Temp, "wb") : nullptr;
    std::FILE *cdg = mp3 ? pf_fopen(cdgTemp, "wb") : nullptr;
    const bool mp3Created = mp3 != nullptr;
    const bool cdgCreated = cdg != nullptr;
    bool ok = cdg != nullptr;

    // Phase 1: the MP3. A cancel moves on to phase 2, which writes one more
    // chunk before it stops.
    const std::int64_t size1 = header.part1Size;
    std::int64_t count = 0;
    std::int64_t written = 0;
    if (ok)
        ok = pf_fseek(orv, header.part1Offset, SEEK_SET) == 0 &&
             runPhase({orv, mp3, size1, TRANSFER_CHUNK, Transform::None, nullptr, size1, 2, 0},
                      link, &count, &written);
    // A container shorter than its header says leaves a part short.
    ok = ok && (written == size1 || stopped(link));

    // Phase 2: the CDG, unscrambled.
    const std::int64_t size2 = header.part2Size;
    count = 0;
    written = 0;
    if (ok)
        ok =
            pf_fseek(orv, header.part2Offset, SEEK_SET) == 0 &&
            runPhase({orv, cdg, size2, TRANSFER_CHUNK, Transform::Scramble, &context, size2, 2, 50},
                     link, &count, &written);

    closeFile(orv);
    ok = closeFile(mp3) && ok;
    ok = closeFile(cdg) && ok;
    const bool stop = stopped(link);
    if (!stop && ok && written == size2) {
        // Both whole: the MP3 first, the CDG that names the song last.
        if (!placeExport("cdg_Extract", mp3Temp, wideMp3)) {
            pf_remove(cdgTemp);
            return reportEnd(link, false);
        }
        if (!placeExport("cdg_Extract", cdgTemp, wideCdg)) {
            pf_remove(wideMp3);
            return reportEnd(link, false);
        }
        return reportEnd(link, true);
    }
    // Half an export is no export: the files it was writing go again.
    if (mp3Created)
        pf_remove(mp3Temp);
    if (cdgCreated)
        pf_remove(cdgTemp);
    return stop ? 0 : reportEnd(link, false);
}

int mtv_Extract(const TransferJob &job, const TransferLink &link) {
    char bmvPath[kSongPathSize] = {0};
    char orvPath[kSongPathSize] = {0};
    char base[kSongPathSize] = {0};
    pf_char wideBmv[kSongPathSize];
    pf_char wideOut[kSongPathSize];
    pf_char outTemp[kSongPathSize];

    char suffix[kSongPathSize] = {0};
    if (job.extension && job.extension[0]) {
        char extension[kSongPathSize / 2];
        transfer_SafeNamePart(job.extension, extension, sizeof extension);
        std::snprintf(suffix, sizeof suffix, ".%s", extension);
    }
    if (path_VideoFiles(job.songNo, bmvPath, sizeof bmvPath, orvPath, sizeof orvPath) != 0 ||
        !toWide(bmvPath, wideBmv) || !exportBase(job, base) || !exportName(base, suffix, wideOut) ||
        !exportTemp(wideOut, outTemp))
        return reportEnd(link, false);

    // An export that does not complete removes its output.
    const Written result =
        writeVideo("mtv_Extract", wideBmv, outTemp, Transform::UnshuffleHead, link);
    if (result == Written::Stopped)
        return 0;
    return reportEnd(link,
                     result == Written::Complete && placeExport("mtv_Extract", outTemp, wideOut));
}

void transfer_QueueWritesForTests(bool on) {
    ChunkPipe::queueWrites.store(on);
}
