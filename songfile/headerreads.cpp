#include "headerreads.h"

#include "pf_file.h"

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

HeaderRead headers_ReadOne(const QString &path, int bytes) {
    HeaderRead r;
    const pf_char *wide = reinterpret_cast<const pf_char *>(path.utf16());
    std::FILE *f = pf_fopen(wide, "rb");
    if (!f) {
        r.exists = pf_existsAnyCase(wide);
        return r;
    }
    r.exists = true;
    if (pf_fseek(f, 0, SEEK_END) == 0 && (r.size = pf_ftell(f)) >= 0 &&
        pf_fseek(f, 0, SEEK_SET) == 0) {
        r.head.resize(int(std::min<std::int64_t>(r.size, bytes)));
        r.readable =
            pf_fread(r.head.data(), 1, std::size_t(r.head.size()), f) == std::size_t(r.head.size());
    }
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
