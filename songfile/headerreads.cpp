#include "headerreads.h"

#include "pf_file.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif
#ifdef ZEPHRA_HAVE_LIBURING
#include <liburing.h>
#endif

namespace {

#ifndef _WIN32
// The common case in four system calls (open, fstat, read, close): a
// regular file at the exact name. False, with nothing read, for anything
// else (no file of that name, a FIFO or a device), which the caller then
// reads through pf_fopen.
bool readRegular(const QString &path, int bytes, HeaderRead *r) {
    const std::string native = pf_toNative(reinterpret_cast<const pf_char *>(path.utf16()));
    // Non-blocking, so that a FIFO cannot hold the open; reads of a regular
    // file are not affected.
    const int fd = ::open(native.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat info;
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return false;
    }
    r->exists = true;
    r->size = std::int64_t(info.st_size);
    r->mtime = std::int64_t(info.st_mtime);
    r->head.resize(int(std::min<std::int64_t>(r->size, bytes)));
    int got = 0;
    while (got < r->head.size()) {
        const ssize_t n = ::read(fd, r->head.data() + got, std::size_t(r->head.size() - got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            r->error = n < 0 ? errno : EIO;
            break;
        }
        got += int(n);
    }
    r->readable = got == r->head.size();
    if (!r->readable)
        r->head.clear();
    ::close(fd);
    return true;
}
#endif

#ifdef ZEPHRA_HAVE_LIBURING
// Reads through io_uring: each file's open, read and size are requests
// handed to the kernel in one call for a whole chunk of files, so that a
// warm cache costs no system call per file and a cold disk has a chunk of
// requests in flight. A file it cannot settle as the plain read would (not
// there under its exact name, not a regular file, an error, a short read) is
// left to headers_ReadOne, so the results are the same as one by one.
//
// The ring is refused where the kernel has no io_uring or a sandbox forbids
// it; the readers then use threads. ZEPHRA_NO_URING=1 forces that too.
class UringReader {
public:
    static constexpr int kChunk = 256;

    UringReader() {
        if (!enabled())
            return;
        if (io_uring_queue_init(3 * kChunk, &ring_, 0) != 0)
            return;
        if (io_uring_register_files_sparse(&ring_, kChunk) != 0) {
            io_uring_queue_exit(&ring_);
            return;
        }
        ready_ = true;
        buffer_.resize(std::size_t(kChunk) * 4096);
        sizes_.resize(std::size_t(kChunk));
    }
    ~UringReader() {
        if (ready_)
            io_uring_queue_exit(&ring_);
    }
    UringReader(const UringReader &) = delete;
    UringReader &operator=(const UringReader &) = delete;

    bool ready() const { return ready_; }

    // Whether rings can be made here at all (tried once).
    static bool available() {
        static const bool can = [] {
            UringReader probe;
            return probe.ready();
        }();
        return can && enabled();
    }

    // Reads paths[0..count) (count <= kChunk) into out; settled[i] false
    // where the caller must read the file itself.
    void read(const QString *paths, int count, int bytes, HeaderRead *out, bool *settled) {
        if (bytes > 4096)
            buffer_.resize(std::size_t(kChunk) * std::size_t(bytes));
        const std::size_t stride = buffer_.size() / kChunk;
        std::vector<std::string> natives(static_cast<std::size_t>(count));
        std::vector<int> opened(std::size_t(count), -1), got(std::size_t(count), -1),
            stated(std::size_t(count), -1);
        for (int k = 0; k < count; ++k) {
            natives[std::size_t(k)] =
                pf_toNative(reinterpret_cast<const pf_char *>(paths[k].utf16()));
            const char *native = natives[std::size_t(k)].c_str();
            // The open (non-blocking, so that a FIFO cannot hold it) into
            // slot k, the read linked after it, and the size by the path.
            io_uring_sqe *sqe = io_uring_get_sqe(&ring_);
            io_uring_prep_openat_direct(sqe, AT_FDCWD, native, O_RDONLY | O_NONBLOCK, 0,
                                        unsigned(k));
            sqe->flags |= IOSQE_IO_LINK;
            io_uring_sqe_set_data64(sqe, std::uint64_t(k) * 3);
            sqe = io_uring_get_sqe(&ring_);
            io_uring_prep_read(sqe, k, buffer_.data() + std::size_t(k) * stride, unsigned(bytes),
                               0);
            sqe->flags |= IOSQE_FIXED_FILE;
            io_uring_sqe_set_data64(sqe, std::uint64_t(k) * 3 + 1);
            sqe = io_uring_get_sqe(&ring_);
            io_uring_prep_statx(sqe, AT_FDCWD, native, 0, STATX_TYPE | STATX_SIZE | STATX_MTIME,
                                &sizes_[std::size_t(k)]);
            io_uring_sqe_set_data64(sqe, std::uint64_t(k) * 3 + 2);
        }
        // Every request handed in is waited for, even after a short
        // submission: none may write into the buffers once they are gone.
        const int submitted = io_uring_submit(&ring_);
        bool failed = submitted != 3 * count;
        int pending = std::max(submitted, 0);
        while (pending > 0) {
            io_uring_cqe *cqe = nullptr;
            const int waited = io_uring_wait_cqe(&ring_, &cqe);
            if (waited == -EINTR)
                continue;
            if (waited != 0) {
                failed = true;
                break;
            }
            const std::uint64_t tag = io_uring_cqe_get_data64(cqe);
            const std::size_t k = std::size_t(tag / 3);
            (tag % 3 == 0 ? opened : tag % 3 == 1 ? got : stated)[k] = cqe->res;
            io_uring_cqe_seen(&ring_, cqe);
            --pending;
        }
        if (failed) {
            // The ring is in an unknown state: nothing from it is used, and
            // it is not used again.
            for (int k = 0; k < count; ++k)
                settled[k] = false;
            io_uring_queue_exit(&ring_);
            ready_ = false;
            return;
        }
        int refused = 0;
        for (int k = 0; k < count; ++k) {
            const std::size_t i = std::size_t(k);
            const struct statx &info = sizes_[i];
            const bool whole = opened[i] == 0 && stated[i] == 0 && S_ISREG(info.stx_mode) &&
                               got[i] >= 0 &&
                               std::uint64_t(got[i]) ==
                                   std::min<std::uint64_t>(info.stx_size, std::uint64_t(bytes));
            settled[k] = whole;
            if (opened[i] == -EINVAL || opened[i] == -EOPNOTSUPP || opened[i] == -EBADF)
                ++refused;
            if (!whole)
                continue;
            HeaderRead &r = out[k];
            r.exists = r.readable = true;
            r.size = std::int64_t(info.stx_size);
            r.mtime = std::int64_t(info.stx_mtime.tv_sec);
            r.head = QByteArray(buffer_.data() + i * stride, got[i]);
        }
        // A kernel without opens into the ring's own file table refuses
        // every one: the threads read instead from now on.
        if (refused == count) {
            disabled().store(true);
            io_uring_queue_exit(&ring_);
            ready_ = false;
        }
    }

private:
    static std::atomic<bool> &disabled() {
        static std::atomic<bool> off{[] {
            const char *env = std::getenv("ZEPHRA_NO_URING");
            return env && *env && *env != '0';
        }()};
        return off;
    }
    static bool enabled() { return !disabled().load(); }

    io_uring ring_{};
    bool ready_ = false;
    std::vector<char> buffer_;
    std::vector<struct statx> sizes_;
};
#endif

} // namespace

HeaderRead headers_ReadOne(const QString &path, int bytes) {
    HeaderRead r;
#ifndef _WIN32
    if (readRegular(path, bytes, &r))
        return r;
#endif
    const pf_char *wide = reinterpret_cast<const pf_char *>(path.utf16());
    std::FILE *f = pf_fopen(wide, "rb");
    if (!f) {
        r.error = errno;
        r.exists = pf_existsAnyCase(wide);
        return r;
    }
    r.exists = true;
    errno = 0;
    if (pf_fseek(f, 0, SEEK_END) == 0 && (r.size = pf_ftell(f)) >= 0 &&
        pf_fseek(f, 0, SEEK_SET) == 0) {
        r.head.resize(int(std::min<std::int64_t>(r.size, bytes)));
        r.readable =
            pf_fread(r.head.data(), 1, std::size_t(r.head.size()), f) == std::size_t(r.head.size());
    }
    if (!r.readable)
        r.error = errno ? errno : EIO;
#ifndef _WIN32
    struct stat info;
    if (::fstat(fileno(f), &info) == 0)
        r.mtime = std::int64_t(info.st_mtime);
#endif
    pf_fclose(f);
    if (!r.readable)
        r.head.clear();
    return r;
}

QVector<HeaderRead> headers_Read(const QVector<QString> &paths, int bytes, int readers) {
    QVector<HeaderRead> results(paths.size());
    const int threads = std::max(1, std::min(readers, int(paths.size())));
    if (threads <= 1) {
        for (int i = 0; i < paths.size(); ++i)
            results[i] = headers_ReadOne(paths[i], bytes);
        return results;
    }
    HeaderRead *slots = results.data(); // detached once, before the readers start
#ifdef ZEPHRA_HAVE_LIBURING
    if (UringReader::available()) {
        // Two rings, each a chunk of files in flight, serve a warm cache
        // and a cold disk alike; more threads would only take turns on the
        // processors. Each takes the next chunk; every result lands in its
        // own slot.
        std::atomic<int> nextChunk{0};
        auto work = [&] {
            UringReader ring;
            bool settled[UringReader::kChunk];
            for (int first = nextChunk++ * UringReader::kChunk; first < paths.size();
                 first = nextChunk++ * UringReader::kChunk) {
                const int count = std::min(UringReader::kChunk, int(paths.size()) - first);
                if (ring.ready())
                    ring.read(paths.constData() + first, count, bytes, slots + first, settled);
                else
                    std::fill(settled, settled + count, false);
                for (int k = 0; k < count; ++k)
                    if (!settled[k])
                        slots[first + k] = headers_ReadOne(paths[first + k], bytes);
            }
        };
        const int rings =
            std::min(2, int(paths.size() + UringReader::kChunk - 1) / UringReader::kChunk);
        std::thread other;
        if (rings > 1)
            other = std::thread(work);
        work();
        if (other.joinable())
            other.join();
        return results;
    }
#endif
    // Each reader takes the next index; every result lands in its own slot,
    // so the order is the paths' order whatever the readers' timing.
    std::atomic<int> next{0};
    auto work = [&] {
        for (int i = next++; i < paths.size(); i = next++)
            slots[i] = headers_ReadOne(paths[i], bytes);
    };
    std::vector<std::thread> pool;
    pool.reserve(std::size_t(threads - 1));
    for (int t = 1; t < threads; ++t)
        pool.emplace_back(work);
    work();
    for (std::thread &t : pool)
        t.join();
    return results;
}

HeaderStream::HeaderStream(QVector<QString> paths, int bytes, int readers, Follow follow,
                           int followBytes, int window)
    : paths_(std::move(paths)), bytes_(bytes), followBytes_(followBytes),
      follow_(std::move(follow)) {
    const int threads = std::min(readers, int(paths_.size()));
    // With one reader (or none needed) take() reads in the calling thread.
    if (threads <= 1)
        return;
    // The window holds at least one file per reader, so that none idles.
    slots_.resize(std::size_t(std::max(window, threads)));
    readers_.reserve(std::size_t(threads));
    for (int t = 0; t < threads; ++t)
        readers_.emplace_back([this] { work(); });
}

HeaderStream::~HeaderStream() {
    {
        std::lock_guard<std::mutex> guard(lock_);
        ending_ = true;
    }
    freed_.notify_all();
    for (std::thread &t : readers_)
        t.join();
}

void HeaderStream::readInto(int index, Slot &slot) const {
    slot.read = headers_ReadOne(paths_[index], bytes_);
    slot.followed = HeaderRead();
    if (follow_) {
        const QString next = follow_(index, slot.read);
        if (!next.isEmpty())
            slot.followed = headers_ReadOne(next, followBytes_);
    }
}

namespace {
// Files a reader of a HeaderStream claims at once.
constexpr int kStreamBatch = 8;
} // namespace

void HeaderStream::work() {
    const int window = int(slots_.size());
    std::unique_lock<std::mutex> guard(lock_);
    for (;;) {
        // A reader waits while the window is full (the caller has not yet
        // taken the result that the next read would overwrite), and is woken
        // when half of it is free again, so that readers and caller do not
        // wake each other for every file.
        if (!ending_ && next_ < size() && next_ >= taken_ + window) {
            ++sleeping_;
            freed_.wait(guard,
                        [&] { return ending_ || next_ >= size() || next_ < taken_ + window; });
            --sleeping_;
        }
        if (ending_ || next_ >= size())
            return;
        // A few files at once, in one turn of the lock each way: with one
        // file a turn, the readers and the caller wake each other for every
        // file of a warm disk.
        const int first = next_;
        const int count = std::min({kStreamBatch, size() - first, taken_ + window - first});
        next_ += count;
        guard.unlock();
        Slot results[kStreamBatch];
        for (int k = 0; k < count; ++k)
            readInto(first + k, results[k]);
        guard.lock();
        for (int k = 0; k < count; ++k) {
            Slot &slot = slots_[std::size_t((first + k) % window)];
            slot.read = std::move(results[k].read);
            slot.followed = std::move(results[k].followed);
            slot.ready = true;
        }
        if (taken_ >= first && taken_ < first + count)
            filled_.notify_one();
    }
}

HeaderRead HeaderStream::take(HeaderRead *followed) {
    Slot result;
    if (readers_.empty()) {
        readInto(taken_++, result);
    } else {
        std::unique_lock<std::mutex> guard(lock_);
        Slot &slot = slots_[std::size_t(taken_ % int(slots_.size()))];
        filled_.wait(guard, [&] { return slot.ready; });
        result.read = std::move(slot.read);
        result.followed = std::move(slot.followed);
        slot.ready = false;
        ++taken_;
        const bool wake = sleeping_ > 0 && next_ - taken_ <= int(slots_.size()) / 2;
        guard.unlock();
        if (wake)
            freed_.notify_all();
    }
    if (followed)
        *followed = std::move(result.followed);
    return std::move(result.read);
}
