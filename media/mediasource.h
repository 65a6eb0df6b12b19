// A window of one song file served to libavformat through a custom
// AVIOContext: the data file of a stored video (its shuffled head read once
// and unshuffled through the disk's own call), the MP3 inside a CDG song's
// container, or a plain source file. Used by the media check and by the
// audio decoding of the duplicates search.
#pragma once

#include "songdata.h"

#include <QFile>
#include <QString>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

extern "C" {
#include <libavformat/avio.h>
#include <libavutil/error.h>
}

namespace media_detail {

// A window [base, base + length) of one file, read with pread. A stored video
// has its first kShuffleBlockSize bytes shuffled: they are read once,
// unshuffled through the disk's own call, and served from memory.
struct Source {
    int fd = -1;
    std::int64_t base = 0;
    std::int64_t length = 0;
    std::int64_t pos = 0;
    bool unshuffle = false;
    unsigned char head[kShuffleBlockSize];
    std::int64_t headLength = 0;
    bool readFailed = false;
    // Interrupt: a stop request or the time limit.
    std::function<bool()> stop;
    std::chrono::steady_clock::time_point deadline;
    bool interrupted = false;

    ~Source() {
        if (fd >= 0)
            ::close(fd);
    }

    bool open(const QString &path) {
        fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return false;
        struct stat st {};
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
            return false;
        length = st.st_size;
        return true;
    }

    bool prepareHead() {
        headLength = std::min<std::int64_t>(length, kShuffleBlockSize);
        unsigned char raw[kShuffleBlockSize];
        if (!readAt(raw, 0, headLength))
            return false;
        songdata_UnshuffleHead(raw, head, std::size_t(headLength));
        unshuffle = true;
        return true;
    }

    bool readAt(unsigned char *out, std::int64_t at, std::int64_t n) const {
        std::int64_t got = 0;
        while (got < n) {
            const ssize_t r = ::pread(fd, out + got, std::size_t(n - got), off_t(base + at + got));
            if (r <= 0)
                return false;
            got += r;
        }
        return true;
    }

    bool shouldStop() {
        if (!interrupted && ((stop && stop()) || std::chrono::steady_clock::now() > deadline))
            interrupted = true;
        return interrupted;
    }

    static int read(void *opaque, std::uint8_t *buf, int size) {
        auto *s = static_cast<Source *>(opaque);
        if (s->pos >= s->length)
            return AVERROR_EOF;
        const std::int64_t n = std::min<std::int64_t>(size, s->length - s->pos);
        std::int64_t done = 0;
        if (s->unshuffle && s->pos < s->headLength) {
            done = std::min<std::int64_t>(n, s->headLength - s->pos);
            std::memcpy(buf, s->head + s->pos, std::size_t(done));
        }
        if (done < n && !s->readAt(buf + done, s->pos + done, n - done)) {
            s->readFailed = true;
            return AVERROR(EIO);
        }
        s->pos += n;
        return int(n);
    }

    static std::int64_t seek(void *opaque, std::int64_t offset, int whence) {
        auto *s = static_cast<Source *>(opaque);
        whence &= ~AVSEEK_FORCE;
        std::int64_t to = 0;
        switch (whence) {
        case AVSEEK_SIZE:
            return s->length;
        case SEEK_SET:
            to = offset;
            break;
        case SEEK_CUR:
            if (__builtin_add_overflow(s->pos, offset, &to))
                return -1;
            break;
        case SEEK_END:
            if (__builtin_add_overflow(s->length, offset, &to))
                return -1;
            break;
        default:
            return -1;
        }
        if (to < 0)
            return -1;
        s->pos = to;
        return to;
    }

    static int interrupt(void *opaque) {
        return static_cast<Source *>(opaque)->shouldStop() ? 1 : 0;
    }
};

} // namespace media_detail
