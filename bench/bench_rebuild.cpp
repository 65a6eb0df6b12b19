// Rebuild of the song book from N .ORV files spread over the SONG tree (one
// video song in four, with its .BMV data file), through the rebuild's own
// code path (reopen, walk, header reads, grouped inserts into the encrypted
// database), beside a raw walk of the same tree that reads the 2048-byte
// header of each file, in the same run.
//
// Then, when it runs as root on a disk file system (not tmpfs), the same
// with a cold cache: the page cache dropped before `find | xargs -P8 cat` of
// every file the rebuild reads (headers and video data), before the same
// with `head -c 2048`, and before a second rebuild into a fresh book; the
// rebuild should stay within 1.1 x the cats.
//
//   bench_rebuild [files] [--dir <folder>]
//
// files: default 20000; the target is set for 100000. --dir: where the disk
// is built (default: the temporary folder).
#include "rebuild.h"

#include "benchdisk.h"
#include "coldcache.h"
#include "core_api.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QTemporaryDir>
#include <QtEndian>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

namespace {

// The raw walk: every file below folder ending in ".ORV", its first 2048 bytes read.
std::int64_t rawWalk(const QString &folder) {
    std::int64_t files = 0;
    char buf[2048];
    for (const auto &entry : std::filesystem::recursive_directory_iterator(folder.toStdString())) {
        if (!entry.is_regular_file() || entry.path().extension() != ".ORV")
            continue;
        std::FILE *f = std::fopen(entry.path().c_str(), "rb");
        if (f && std::fread(buf, 1, sizeof buf, f) == sizeof buf)
            ++files;
        if (f)
            std::fclose(f);
    }
    return files;
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));
    int count = 20000;
    QString base = QDir::tempPath();
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--dir") && i + 1 < args.size())
            base = args[++i];
        else
            count = std::max(1, args[i].toInt());
    }

    QTemporaryDir disk(base + QStringLiteral("/bench_rebuild-XXXXXX"));
    const QString root = disk.path() + QLatin1Char('/');
    benchdisk_MakeSongs(root, count);
    QElapsedTimer clock;

    // The raw walk first: it also brings the tree into the cache for both.
    clock.start();
    const std::int64_t rawFiles = rawWalk(root + QStringLiteral("SONG"));
    const double rawSeconds = clock.nsecsElapsed() / 1e9;

    clock.restart();
    sqlite3 *db = nullptr;
    if (rebuild_ReopenDatabase(root, db).status != ReopenStatus::Opened) {
        std::fprintf(stderr, "cannot open the database\n");
        return 1;
    }
    const double openSeconds = clock.nsecsElapsed() / 1e9;
    double firstFileSeconds = 0;
    RunHooks hooks;
    // The first report comes when the walk is done, before the first file.
    hooks.progress = [&](std::int64_t, std::int64_t) {
        if (firstFileSeconds == 0)
            firstFileSeconds = clock.nsecsElapsed() / 1e9;
    };
    const RebuildResult result = rebuild_Run(db, {root}, hooks);
    ORV_Karaoke_CloseDB(db);
    ORV_Karaoke_AttachDB(nullptr);
    db = nullptr;
    const double rebuildSeconds = clock.nsecsElapsed() / 1e9;

    // Warm: eight `head -c 2048` at once over the same tree, as a shell user
    // would read the headers; then the usual rebuild of a disk that has a
    // book (its rows read for the texts it keeps) beside the same rebuild
    // told to keep nothing of it, both through the whole swap of books.
    // Three rounds, taken in turns so that a busy moment of the machine
    // does not decide a ratio; the best and the median of each are told.
    std::vector<double> heads, freshes, keeps;
    RebuildOutcome fresh, kept;
    for (int round = 0; round < 3; ++round) {
        heads.push_back(coldcache::parallelRead(root, QStringLiteral("head -q -c 2048")));
        clock.restart();
        fresh = rebuild_Book(db, {root, false}, RunHooks());
        freshes.push_back(clock.nsecsElapsed() / 1e9);
        clock.restart();
        kept = rebuild_Book(db, {root, true}, RunHooks());
        keeps.push_back(clock.nsecsElapsed() / 1e9);
    }
    for (std::vector<double> *times : {&heads, &freshes, &keeps})
        std::sort(times->begin(), times->end());
    const double warmHead = heads[0], freshSeconds = freshes[0], keptSeconds = keeps[0];
    if (db) {
        ORV_Karaoke_CloseDB(db);
        ORV_Karaoke_AttachDB(nullptr);
        db = nullptr;
    }

    // Cold cache: one run of each, the cache dropped before each; the
    // rebuild enters its rows into a fresh book as the first one did.
    coldcache::Baselines baseline;
    QString whyNot = coldcache::baselines(root, &baseline);
    double coldSeconds = -1;
    RebuildResult cold;
    if (whyNot.isEmpty() && !QFile::remove(rebuild_DatabasePath(root)))
        whyNot = QStringLiteral("the first rebuild's book cannot be removed");
    if (whyNot.isEmpty())
        whyNot = coldcache::drop();
    if (whyNot.isEmpty()) {
        clock.restart();
        db = nullptr;
        if (rebuild_ReopenDatabase(root, db).status != ReopenStatus::Opened) {
            std::fprintf(stderr, "cannot open the database\n");
            return 1;
        }
        cold = rebuild_Run(db, {root}, RunHooks());
        ORV_Karaoke_CloseDB(db);
        ORV_Karaoke_AttachDB(nullptr);
        coldSeconds = clock.nsecsElapsed() / 1e9;
    }

    std::printf("raw walk + header read: %lld files in %.3f s\n", static_cast<long long>(rawFiles),
                rawSeconds);
    std::printf("rebuild:                %lld rows in %.3f s (%.1f us per file)\n",
                static_cast<long long>(result.summary.stored), rebuildSeconds,
                1e6 * rebuildSeconds / std::max<std::int64_t>(1, result.summary.done));
    std::printf("  of which: database open %.3f s, walk %.3f s, reading and inserting %.3f s\n",
                openSeconds, firstFileSeconds - openSeconds, rebuildSeconds - firstFileSeconds);
    std::printf("ratio rebuild / raw walk: %.2f (target <= 3; <= 10 s for 100000 files)\n",
                rebuildSeconds / std::max(rawSeconds, 1e-9));
    std::printf("warm, best and median of three: find | xargs -P8 head -c 2048: %.3f / %.3f s; "
                "rebuild without the old book %.3f / %.3f s; with it %.3f / %.3f s\n",
                heads[0], heads[1], freshes[0], freshes[1], keeps[0], keeps[1]);
    std::printf("warm, medians: with the old book %.2f x xargs head, %.2f x without it\n",
                keeps[1] / std::max(heads[1], 1e-9), keeps[1] / std::max(freshes[1], 1e-9));
    std::printf("warm: rebuild without the old book: %lld rows in %.3f s, %.2f x xargs head\n",
                static_cast<long long>(fresh.run.summary.stored), freshSeconds,
                freshSeconds / std::max(warmHead, 1e-9));
    std::printf("warm: rebuild with the old book:    %lld rows in %.3f s, %.2f x xargs head "
                "(target <= 2.5 x), %.2f x without it (target <= 1.2 x)\n",
                static_cast<long long>(kept.run.summary.stored), keptSeconds,
                keptSeconds / std::max(warmHead, 1e-9), keptSeconds / std::max(freshSeconds, 1e-9));
    if (!whyNot.isEmpty()) {
        std::printf("cold cache: skipped: %s\n", qPrintable(whyNot));
    } else {
        std::printf("cold cache, every header and video data file: find | xargs -P8 cat %.3f s, "
                    "find | xargs -P8 head -c 2048 %.3f s\n",
                    baseline.cat, baseline.head);
        std::printf("cold cache: rebuild: %lld rows in %.3f s, %.2f x xargs -P8 cat (limit 1.1 x), "
                    "%.2f x xargs -P8 head\n",
                    static_cast<long long>(cold.summary.stored), coldSeconds,
                    coldSeconds / std::max(baseline.cat, 1e-9),
                    coldSeconds / std::max(baseline.head, 1e-9));
    }
    return result.summary.stored == count && rawFiles == count &&
                   fresh.run.summary.stored == count && kept.run.keptRows == count &&
                   (!whyNot.isEmpty() || cold.summary.stored == count)
               ? 0
               : 1;
}
