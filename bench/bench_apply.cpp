// Bulk edit benchmark: a disk of many songs (nine CDG containers to one video
// song, each with its row) and a sheet that gives every song a new title and
// moves some of them to other numbers (a few as swaps). Times the check and
// plan of the sheet, and its apply through the disk's changes, beside the
// same number of bare header rewrites (read the header, write it anew under a
// temporary name, move it into place).
//
//   bench_apply [songs] [renumbers] [--dir <folder>]
//
// Defaults: 10,000 songs, 1,000 renumbers (ten of them five swaps). Targets:
// check within 1 s, apply within 15 s.
#include "catalog.h"
#include "core_api.h"
#include "csv.h"
#include "songchanges.h"
#include "songdata.h"
#include "songfile_ops.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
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

void ignoreProgress(int) {}

bool isVideo(int n) {
    return n % 10 == 0;
}

// The song files of number n: a CDG container with small parts, or a
// header-only container and its data file.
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
    sqlite3_prepare_v2(db,
                       "INSERT INTO ORV_SongData (songNo, Index_Title, Index_Singer, "
                       "National_Code, SongType) VALUES (?, 'Song', 'Song', '0012', ?)",
                       -1, &row, nullptr);
    sqlite3_prepare_v2(db, "INSERT INTO ORV_Extension (songNo, Extension) VALUES (?, 'mp4')", -1,
                       &ext, nullptr);
    bool ok = row && ext;
    for (int n = 1; ok && n <= songs; ++n) {
        sqlite3_bind_int(row, 1, n);
        sqlite3_bind_text(row, 2, isVideo(n) ? "0002" : "0012", -1, SQLITE_STATIC);
        ok = sqlite3_step(row) == SQLITE_DONE;
        sqlite3_reset(row);
        if (ok && isVideo(n)) {
            sqlite3_bind_int(ext, 1, n);
            ok = sqlite3_step(ext) == SQLITE_DONE;
            sqlite3_reset(ext);
        }
    }
    sqlite3_finalize(row);
    sqlite3_finalize(ext);
    return sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK && ok;
}

// Every song a new title; the first `renumbers` songs a new number: ten of
// them swapped in pairs, the rest moved above the book's last number.
QByteArray makeSheet(int songs, int renumbers) {
    QByteArray sheet = "number,title,singer,country,new_number\n";
    for (int n = 1; n <= songs; ++n) {
        QByteArray target;
        if (n <= 10 && n <= renumbers)
            target = QByteArray::number(n % 2 ? n + 1 : n - 1);
        else if (n <= renumbers)
            target = QByteArray::number(songs + n);
        sheet += QByteArray::number(n) + ",\"Title " + QByteArray::number(n) +
                 ", revised\",Singer,English," + target + '\n';
    }
    return sheet;
}

// The baseline: each header read, written anew under a temporary name and
// moved into place, as often as the apply changes songs.
int bareRewrites(int first, int last, int count) {
    int done = 0;
    for (int i = 0; i < count; ++i) {
        const int n = first + i % (last - first + 1);
        char orv[kSongPathSize], tmp[kSongPathSize + 8];
        if (path_SongFile(n, orv, sizeof orv) != 0)
            continue;
        std::snprintf(tmp, sizeof tmp, "%s.tmp", orv);
        unsigned char header[kSongHeaderSize];
        std::FILE *f = std::fopen(orv, "rb");
        const bool read = f && std::fread(header, 1, sizeof header, f) == sizeof header;
        if (f)
            std::fclose(f);
        header[12] = 'T';
        if (read && writeBytes(tmp, header, sizeof header) && std::rename(tmp, orv) == 0)
            ++done;
    }
    return done;
}

// The rows alone: one committed update of a row per change, the part of an
// apply that the disk's flush decides.
double rowCommits(sqlite3 *db, int first, int last, int count) {
    QElapsedTimer clock;
    clock.start();
    sqlite3_stmt *update = nullptr;
    sqlite3_prepare_v2(db, "UPDATE ORV_SongData SET Index_Title = ? WHERE songNo = ?", -1, &update,
                       nullptr);
    for (int i = 0; update && i < count; ++i) {
        sqlite3_bind_text(update, 1, "Row", -1, SQLITE_STATIC);
        sqlite3_bind_int(update, 2, first + i % (last - first + 1));
        sqlite3_step(update);
        sqlite3_reset(update);
    }
    sqlite3_finalize(update);
    return clock.nsecsElapsed() / 1e9;
}

} // namespace

int main(int argc, char *argv[]) {
    QCoreApplication app(argc, argv);
    int songs = 10000, renumbers = 1000;
    QString base = QDir::currentPath();
    const QStringList args = app.arguments();
    int positional = 0;
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--dir") && i + 1 < args.size())
            base = args[++i];
        else if (positional++ == 0)
            songs = args[i].toInt();
        else
            renumbers = args[i].toInt();
    }
    if (songs < 10 || songs > 399999 || renumbers < 0 || renumbers > songs) {
        std::fprintf(stderr, "bench_apply: songs must lie in 10..399999, renumbers in 0..songs\n");
        return 2;
    }
    QTemporaryDir dir(base + QStringLiteral("/bench_apply-XXXXXX"));
    const QString root = dir.path();
    QDir().mkpath(root + QStringLiteral("/KARAOKE"));

    CoreInit init{};
    init.progress = ignoreProgress;
    std::strncpy(init.rootPath, root.toUtf8().constData(), sizeof init.rootPath - 1);
    if (ORV_Karaoke_Initialize(&init) != 0) {
        std::fprintf(stderr, "bench_apply: the core did not start\n");
        return 1;
    }
    QElapsedTimer clock;
    clock.start();
    for (int n = 1; n <= songs; ++n)
        if (!writeSong(n)) {
            std::fprintf(stderr, "bench_apply: song %d could not be written\n", n);
            return 1;
        }
    char path[2048] = {0};
    std::strncpy(path, root.toUtf8().constData(), sizeof path - 1);
    sqlite3 *db = nullptr;
    if (ORV_Karaoke_OpenDB(path, &db) != 0 || !enterRows(db, songs)) {
        std::fprintf(stderr, "bench_apply: the book could not be written\n");
        return 1;
    }
    ORV_Karaoke_AttachDB(db);
    std::printf("disk of %d songs built in %.1f s\n", songs, clock.nsecsElapsed() / 1e9);
    const QByteArray bytes = makeSheet(songs, renumbers);

    clock.restart();
    const catalog::ChangeSheet sheet = catalog::readChangeSheet(bytes);
    const catalog::ChangePlan plan = catalog::planChanges(db, root, sheet);
    const double check = clock.nsecsElapsed() / 1e9;
    if (catalog::errorCount(plan.problems) > 0) {
        std::fprintf(stderr, "bench_apply: the sheet has errors: %s\n",
                     qPrintable(catalog::problemText(plan.problems.first())));
        return 1;
    }
    std::printf("check and plan of %d lines: %.2f s (target 1 s); %s, %d changes\n",
                int(sheet.lines.size()), check, qPrintable(plan.summary()), int(plan.steps.size()));

    clock.restart();
    const catalog::RunOutcome outcome =
        catalog::runChanges({plan, sheet, root}, catalog::diskChangeHooks(db));
    const double apply = clock.nsecsElapsed() / 1e9;
    if (outcome.status != catalog::RunOutcome::Completed) {
        std::fprintf(stderr, "bench_apply: the apply stopped after %d changes (%s)\n",
                     int(outcome.summary.stored),
                     qPrintable(catalog::changeResultText(outcome.result)));
        return 1;
    }

    const int made = int(outcome.summary.stored);
    clock.restart();
    // Songs that kept their numbers, so that every rewrite finds its header.
    const int bare = bareRewrites(renumbers + 1, songs, made);
    const double baseline = clock.nsecsElapsed() / 1e9;
    // The commits are timed over at most 1,000 rows and counted for all.
    const int sampled = std::min(made, 1000);
    const double commits =
        sampled > 0 ? rowCommits(db, renumbers + 1, songs, sampled) * made / sampled : 0;
    std::printf("bare header rewrites: %d in %.2f s; as many committed row updates alone: %.2f s "
                "(%.2f ms each)\n",
                bare, baseline, commits, made > 0 ? 1000 * commits / made : 0.0);
    std::printf("apply of %d changes: %.2f s (target 15 s), %.1f x the bare rewrites, %.1f x "
                "bare rewrites plus row commits (%.2f ms per change)\n",
                made, apply, baseline > 0 ? apply / baseline : 0.0,
                baseline + commits > 0 ? apply / (baseline + commits) : 0.0,
                made > 0 ? 1000 * apply / made : 0.0);
    ORV_Karaoke_AttachDB(nullptr);
    ORV_Karaoke_CloseDB(db);
    ORV_Karaoke_Terminate();
    return 0;
}
