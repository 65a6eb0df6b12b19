// Reads the first bytes of many files with a few requests in flight: on a
// cold disk one reader at a time waits for every seek, while several
// readers let the disk and the file system serve them in their own order.
// The results come back in the order of the paths, so a caller sees exactly
// what reading them one by one would give.
#pragma once

#include <QByteArray>
#include <QString>
#include <QVector>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

struct HeaderRead {
    bool exists = false;    // a file is at the path, or under another letter case
    bool readable = false;  // it could be opened and its first bytes read
    std::int64_t size = 0;  // its size in bytes
    std::int64_t mtime = 0; // its modification time, seconds since 1970 (0: unknown)
    QByteArray head;        // its first min(size, bytes) bytes
    int error = 0;          // when not readable: the system's error number (errno)
};

// How many readers headers_Read uses unless told.
constexpr int kHeaderReaders = 8;

// Reads each file's size and first `bytes` bytes (a file found only under
// another letter case is read, as Windows finds it). results[i] belongs to
// paths[i]. `readers` threads at most (1 reads in the calling thread).
QVector<HeaderRead> headers_Read(const QVector<QString> &paths, int bytes,
                                 int readers = kHeaderReaders);

// One file, in the calling thread.
HeaderRead headers_ReadOne(const QString &path, int bytes);

// The same reads for a list too long to hold every result at once (a whole
// disk): the readers stay at most `window` files ahead of the caller, who
// takes the results one by one in the order of the paths while the next ones
// are read. The caller may stop taking at any point; the destructor lets the
// reads in progress end and waits for the readers.
//
// A file read may name one more file to read with it (a video header its
// data file): `follow` is called in a reader thread with the index and the
// result, so it must be safe to call from several threads at once; the path
// it returns, when not empty, is read too (its first `followBytes` bytes).
class HeaderStream {
public:
    using Follow = std::function<QString(int index, const HeaderRead &read)>;

    HeaderStream(QVector<QString> paths, int bytes, int readers = kHeaderReaders,
                 Follow follow = {}, int followBytes = 0, int window = 256);
    ~HeaderStream();
    HeaderStream(const HeaderStream &) = delete;
    HeaderStream &operator=(const HeaderStream &) = delete;

    int size() const { return int(paths_.size()); }
    // The result of the next path (paths[0] first), waiting for it; the
    // followed file's result in *followed when asked (an empty result when
    // none was named). Called at most size() times.
    HeaderRead take(HeaderRead *followed = nullptr);

private:
    struct Slot {
        bool ready = false;
        HeaderRead read, followed;
    };
    void readInto(int index, Slot &slot) const;
    void work();

    const QVector<QString> paths_;
    const int bytes_, followBytes_;
    const Follow follow_;
    std::vector<Slot> slots_; // a ring: path i lands in slots_[i % window]
    std::mutex lock_;
    std::condition_variable filled_, freed_;
    int next_ = 0;     // the next path a reader takes
    int taken_ = 0;    // results handed out
    int sleeping_ = 0; // readers waiting for room in the window
    bool ending_ = false;
    std::vector<std::thread> readers_;
};
