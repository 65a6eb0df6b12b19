// Disk check benchmark: builds a disk of many songs (CDG containers and
// video songs, half and half, each with its row, the videos with their
// extension rows), then times a raw walk that only lists SONG and the MTV folders and reads
// every container's 2048-byte header, and the disk check of the same disk
// (which also compares every row with its header and sniffs every video's
// data). Prints the best of three runs of each and their ratio; the check
// should stay within 1.5 x the raw walk for 100,000 songs. Each check opens
// the book afresh, as the command line does, so the engine's check of the
// book (quick_check, a decrypting pass over every page) is paid in each run;
// that pass is also timed alone.
//
// Then, when it runs as root on a disk file system (not tmpfs), the same
// with a cold cache: the page cache dropped before `find | xargs -P8 cat` of
// every file the check reads (containers and video data), before the same
// with `head -c 2048` (only the bytes a header holds), and before the check;
// the check should stay within 1.1 x the cats.
//
//   bench_check [songs] [--dir <folder>]
//
// songs: how many songs the disk holds (default 100000). --dir: where the
// disk is built (default: a new folder in the current directory).
#include "coldcache.h"
#include "core_api.h"
#include "diskcheck.h"
#include "songdata.h"
#include "songfile_ops.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sqlite3.h>

namespace {

bool writeBytes(const char *path, const void *data, std::size_t size) {
    std::FILE *f = std::fopen(path, "wb");
    if (!f)
        return false;
    const bool ok = std::fwrite(data, 1, size, f) == size;
    return std::fclose(f) == 0 && ok;
}

// Whether song n is a video song (every other one) or a CDG song.
bool isVideo(int n) {
    return n % 2 == 0;
}

// Writes the song files of number n: a CDG container with small parts, or
// a header-only container and its data file.
bool writeSong(int n) {
    const bool video = isVideo(n);
    char16_t title[16] = {'S', 'o', 'n', 'g'};
    SongFileContext c{};
    c.songNumber = n;
    c.nationalCode = 12;
    c.songKind = video ? kSongKindVideo : kSongKindCdg;
    c.title = title;
    c.titleLength = 8;
    c.singer = title;
    c.singerLength = 8;
    c.part1Size = video ? 0 : 64;
    c.part2Size = video ? 0 : 96;
    songdata_FillHeader(&c);
    unsigned char file[kSongHeaderSize + 160] = {0};
    songdata_WriteHeader(&c, file);
    char orv[kSongPathSize], bmv[kSongPathSize];
    if (!video)
        return path_SongFile(n, orv, sizeof orv) == 0 &&
               writeBytes(orv, file, kSongHeaderSize + 160);
    static const unsigned char mp4[64] = {0, 0, 0, 0x18, 'f', 't', 'y', 'p', 'm', 'p', '4', '2'};
    return path_VideoFiles(n, bmv, sizeof bmv, orv, sizeof orv) == 0 &&
           writeBytes(orv, file, kSongHeaderSize) && writeBytes(bmv, mp4, sizeof mp4);
}

bool enterRows(sqlite3 *db, int songs) {
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt *row = nullptr, *ext = nullptr;
    // The rows agree with the headers writeSong makes.
    sqlite3_prepare_v2(db,
                       "INSERT INTO ORV_SongData (songNo, SongType, National_Code, Index_Title, "
                       "Index_Singer) VALUES (?, ?, '0012', 'Song', 'Song')",
                       -1, &row, nullptr);
    sqlite3_prepare_v2(db, "INSERT INTO ORV_Extension (songNo, Extension) VALUES (?, 'mp4')", -1,
                       &ext, nullptr);
    bool ok = row && ext;
    for (int n = 1; ok && n <= songs; ++n) {
        const bool video = isVideo(n);
        sqlite3_bind_int(row, 1, n);
        sqlite3_bind_text(row, 2, video ? "0002" : "0012", -1, SQLITE_STATIC);
        ok = sqlite3_step(row) == SQLITE_DONE;
        sqlite3_reset(row);
        if (ok && video) {
            sqlite3_bind_int(ext, 1, n);
            ok = sqlite3_step(ext) == SQLITE_DONE;
            sqlite3_reset(ext);
        }
    }
    sqlite3_finalize(row);
    sqlite3_finalize(ext);
    return sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK && ok;
}

// Lists SONG and MTV0..MTV9 and reads the first 2048 bytes of every .ORV file.
qint64 rawWalk(const QString &root) {
    qint64 headers = 0;
    unsigned char header[kSongHeaderSize];
    QStringList folders{QStringLiteral("SONG")};
    for (int i = 0; i < 10; ++i)
        folders << QStringLiteral("MTV%1").arg(i);
    for (const QString &folder : folders) {
        QDirIterator it(root + QLatin1Char('/') + folder, QDir::Files,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            if (!path.endsWith(QLatin1String(".ORV")))
                continue;
            std::FILE *f = std::fopen(QFile::encodeName(path).constData(), "rb");
            if (f && std::fread(header, 1, sizeof header, f) == sizeof header)
                ++headers;
            if (f)
                std::fclose(f);
        }
    }
    return headers;
}

} // namespace

int main(int argc, char *argv[]) {
    QCoreApplication app(argc, argv);
    int songs = 100000;
    QString base = QDir::currentPath();
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--dir") && i + 1 < args.size())
            base = args[++i];
        else
            songs = args[i].toInt();
    }
    if (songs < 1 || songs > 799999) {
        std::fprintf(stderr, "bench_check: songs must lie in 1..799999\n");
        return 2;
    }
    QTemporaryDir dir(base + QStringLiteral("/bench_check-XXXXXX"));
    const QString root = dir.path();
    QDir().mkpath(root + QStringLiteral("/KARAOKE"));
    songfile_SetDeviceRoot(root.toUtf8().constData());

    QElapsedTimer clock;
    clock.start();
    for (int n = 1; n <= songs; ++n)
        if (!writeSong(n)) {
            std::fprintf(stderr, "bench_check: song %d could not be written\n", n);
            return 1;
        }
    // The book of the disk opened (the opening writes its path into the buffer).
    const auto openBook = [&root](sqlite3 **db) {
        char path[2048] = {0};
        std::strncpy(path, root.toUtf8().constData(), sizeof path - 1);
        return ORV_Karaoke_OpenDB(path, db) == 0;
    };
    sqlite3 *db = nullptr;
    if (!openBook(&db) || !enterRows(db, songs)) {
        std::fprintf(stderr, "bench_check: the book could not be written\n");
        return 1;
    }
    ORV_Karaoke_CloseDB(db);
    db = nullptr;
    // The check of a freshly opened book, as the command line runs it; the
    // opening (the key's derivation) is timed apart.
    double open = 1e9;
    auto checkFresh = [&](double *seconds) {
        clock.restart();
        sqlite3 *fresh = nullptr;
        if (!openBook(&fresh)) {
            std::fprintf(stderr, "bench_check: the book could not be opened\n");
            std::exit(1);
        }
        open = std::min(open, clock.nsecsElapsed() / 1e9);
        clock.restart();
        const CheckReport result = diskcheck_Run(fresh, root, {});
        *seconds = std::min(*seconds, clock.nsecsElapsed() / 1e9);
        ORV_Karaoke_CloseDB(fresh);
        return result;
    };
    std::printf("disk of %d songs built in %.1f s\n", songs, clock.nsecsElapsed() / 1e9);

    // Best of three runs of each, taken in turns, so that a busy moment of
    // the machine does not decide the ratio; the first raw walk brings the
    // folders into the cache for both.
    rawWalk(root);
    qint64 headers = 0;
    double raw = 1e9, check = 1e9, warmHead = 1e9;
    CheckReport report;
    for (int run = 0; run < 3; ++run) {
        clock.restart();
        headers = rawWalk(root);
        raw = std::min(raw, clock.nsecsElapsed() / 1e9);
        // What a shell user would run: eight `head -c 2048` at once.
        const double head = coldcache::parallelRead(root, QStringLiteral("head -q -c 2048"));
        if (head > 0)
            warmHead = std::min(warmHead, head);
        report = checkFresh(&check);
    }
    // The engine's check of the book alone, on a freshly opened book.
    double quickCheck = 1e9;
    for (int run = 0; run < 3; ++run) {
        sqlite3 *fresh = nullptr;
        if (!openBook(&fresh))
            return 1;
        clock.restart();
        sqlite3_exec(fresh, "PRAGMA quick_check(20);", nullptr, nullptr, nullptr);
        quickCheck = std::min(quickCheck, clock.nsecsElapsed() / 1e9);
        ORV_Karaoke_CloseDB(fresh);
    }

    // Cold cache: one run of each, the cache dropped before each.
    coldcache::Baselines cold;
    QString whyNot = coldcache::baselines(root, &cold);
    double coldCheck = 1e9;
    CheckReport coldReport;
    if (whyNot.isEmpty())
        whyNot = coldcache::drop();
    if (whyNot.isEmpty())
        coldReport = checkFresh(&coldCheck);

    std::printf("raw walk reading %lld headers: %.2f s\n", static_cast<long long>(headers), raw);
    std::printf("check of %lld songs (%d problems): %.2f s, %.2f x the raw walk (limit for "
                "100,000 songs: 1.5 x)\n",
                static_cast<long long>(report.songs), int(report.findings.size()), check,
                raw > 0 ? check / raw : 0.0);
    std::printf("warm: find | xargs -P8 head -c 2048: %.2f s; the check %.2f x it (target <= "
                "1.5 x)\n",
                warmHead, check / warmHead);
    std::printf("  the book: opened in %.2f s (not in the check's time); its quick_check alone "
                "%.2f s (%.0f %% of the check's time, run beside the walk)\n",
                open, quickCheck, 100 * quickCheck / check);
    if (!whyNot.isEmpty()) {
        std::printf("cold cache: skipped: %s\n", qPrintable(whyNot));
    } else {
        std::printf("cold cache, every container and video data file: find | xargs -P8 cat "
                    "%.2f s, find | xargs -P8 head -c 2048 %.2f s\n",
                    cold.cat, cold.head);
        std::printf("cold cache: check of %lld songs (%d problems): %.2f s, %.2f x xargs -P8 cat "
                    "(limit 1.1 x), %.2f x xargs -P8 head (target <= 1.2 x)\n",
                    static_cast<long long>(coldReport.songs), int(coldReport.findings.size()),
                    coldCheck, cold.cat > 0 ? coldCheck / cold.cat : 0.0,
                    cold.head > 0 ? coldCheck / cold.head : 0.0);
    }
    return report.findings.isEmpty() && coldReport.findings.isEmpty() ? 0 : 1;
}
