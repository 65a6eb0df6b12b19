// Reads the first bytes of many files with a few requests in flight: on a
// cold disk one reader at a time waits for every seek, while several
// readers let the disk and the file system serve them in their own order.
// The results come back in the order of the paths, so a caller sees exactly
// what reading them one by one would give.
#pragma once

#include <QByteArray>
#include <QString>
#include <QVector>
#include <cstdint>

struct HeaderRead {
    bool exists = false;   // a file is at the path, or under another letter case
    bool readable = false; // it could be opened and its first bytes read
    std::int64_t size = 0; // its size in bytes
    QByteArray head;       // its first min(size, bytes) bytes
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
