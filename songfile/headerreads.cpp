#include "headerreads.h"

#include "pf_file.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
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
    // Each reader takes the next index; every result lands in its own slot,
    // so the order is the paths' order whatever the readers' timing.
    std::atomic<int> next{0};
    HeaderRead *slots = results.data(); // detached once, before the readers start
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
        const int index = next_++;
        guard.unlock();
        Slot result;
        readInto(index, result);
        guard.lock();
        Slot &slot = slots_[std::size_t(index % window)];
        slot.read = std::move(result.read);
        slot.followed = std::move(result.followed);
        slot.ready = true;
        if (index == taken_)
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
