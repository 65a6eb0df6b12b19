// A full disk for tests: while a FileSizeLimit lives, every file this process
// writes stops at `limit` bytes and a write beyond fails (EFBIG) as on a full
// disk, also for root and without a special mount. SIGXFSZ is ignored so
// that the write fails instead of ending the process.
#pragma once

#include <csignal>
#include <sys/resource.h>

class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t limit) {
        std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &m_saved);
        rlimit l = m_saved;
        l.rlim_cur = limit;
        m_active = setrlimit(RLIMIT_FSIZE, &l) == 0;
    }
    ~FileSizeLimit() { setrlimit(RLIMIT_FSIZE, &m_saved); }
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;

    // False when the limit could not be set.
    bool active() const { return m_active; }

private:
    rlimit m_saved{};
    bool m_active = false;
};
