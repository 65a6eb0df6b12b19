// Import benchmark.
//
// 1. Listing: a folder of 2 x <pairs> files (CDG+MP3 pairs) is listed with
//    the import's listing and with `ls` of the same folder in the same run.
// 2. Import run: <imports> small videos (64 KiB), then <imports> CDG songs
//    (a 24 KiB .cdg and a 40 KiB .mp3 each), go through the import run's own
//    code path (number check, copy, rows) onto a disk in the same folder,
//    beside what a user would do instead: `cp -r` of the same folder, and one
//    `cp` per file; <rounds> rounds each, min / median.
//
//   bench_import [pairs] [imports] [rounds]      (defaults 10000, 1000 and 3)
#include "core_api.h"
#include "folderlisting.h"
#include "importbaseline.h"
#include "importrun.h"
#include "progress.h"
#include "songchange.h"
#include "songimport.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLoggingCategory>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <cstdio>
#include <cstring>
#include <tuple>

namespace {

void onProgress(int value) {
    copyPercent.store(value);
}

bool touch(const QString &path, const QByteArray &bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

double seconds(const QElapsedTimer &t) {
    return double(t.nsecsElapsed()) / 1e9;
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    // The statements and pairing lines the import writes at debug level.
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));
    const int pairs = argc > 1 ? std::atoi(argv[1]) : 10000;
    const int imports = argc > 2 ? std::max(1, std::atoi(argv[2])) : 1000;
    const int rounds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 3;
    QTemporaryDir work(QDir::currentPath() + "/bench_import_XXXXXX");
    if (!work.isValid())
        return 1;

    // ---- Listing ----
    const QString folder = work.filePath("pairs");
    QDir().mkpath(folder);
    for (int i = 0; i < pairs; ++i) {
        const QString stem =
            folder + QStringLiteral("/Song %1 - Singer %1.").arg(i, 5, 10, QChar('0'));
        if (!touch(stem + "cdg", {}) || !touch(stem + "mp3", {}))
            return 1;
    }
    QElapsedTimer t;
    t.start();
    QProcess ls;
    ls.setStandardOutputFile(QProcess::nullDevice());
    ls.start("ls", {folder});
    ls.waitForFinished(-1);
    const double lsTime = seconds(t);
    t.restart();
    const FolderListing listing = listMediaFiles(folder, false);
    const double listTime = seconds(t);
    std::printf("listing %d files (%d CDG+MP3 pairs): %.3f s, %d listed; ls: %.3f s; ratio %.1f "
                "(target <= 1 s)\n",
                2 * pairs, pairs, listTime, int(listing.files.size()), lsTime,
                lsTime > 0 ? listTime / lsTime : 0.0);

    // ---- Import run ----
    const QString root = work.filePath("disk");
    QDir().mkpath(root + "/KARAOKE");
    const QString videos = work.filePath("videos");
    const QString cdgs = work.filePath("pairs-media");
    if (!importbench_MakeVideos(videos, imports, 64 << 10) ||
        !importbench_MakeCdgPairs(cdgs, imports, 24 << 10, 40 << 10))
        return 1;
    CoreInit init;
    std::memset(&init, 0, sizeof init);
    std::strncpy(init.rootPath, (root + "/").toUtf8().constData(), sizeof init.rootPath - 1);
    init.progress = onProgress;
    if (ORV_Karaoke_Initialize(&init) != 0)
        return 1;
    char dbPath[2048] = {0};
    std::strncpy(dbPath, init.rootPath, sizeof dbPath - 1);
    sqlite3 *db = nullptr;
    if (ORV_Karaoke_OpenDB(dbPath, &db) != 0)
        return 1;
    ORV_Karaoke_AttachDB(db);

    // The run of one folder's songs from `first` on, timed; -1 when a file
    // was not stored.
    const auto timedRun = [&](const QString &folder, const QString &suffix, int first) {
        ImportOptions options;
        for (const QString &name :
             QDir(folder).entryList({QStringLiteral("*.") + suffix}, QDir::Files, QDir::Name))
            options.files.append({name, folder + "/" + name});
        options.firstSongNo = first;
        ImportHooks hooks; // a command line's hooks: nothing to show, nothing to process
        QElapsedTimer clock;
        clock.start();
        const ImportResult result = runImport(db, options, hooks);
        const double seconds = clock.nsecsElapsed() / 1e9;
        return result.outcome == ImportOutcome::Completed && result.summary.stored == imports
                   ? seconds
                   : -1.0;
    };
    bool ok = true;
    int next = 1;
    for (const auto &[folder, suffix, what] :
         {std::make_tuple(videos, QStringLiteral("mp4"),
                          QStringLiteral("import run of %1 videos of 64 KiB").arg(imports)),
          std::make_tuple(cdgs, QStringLiteral("cdg"),
                          QStringLiteral("import run of %1 CDG songs (24 KiB .cdg + 40 KiB .mp3)")
                              .arg(imports))}) {
        BenchTimes run, tree, each;
        for (int r = 0; r < rounds; ++r) {
            const QString copies = work.filePath(QStringLiteral("copies%1").arg(r));
            QDir().mkpath(copies);
            importbench_Settle();
            tree.seconds << importbench_CopyTree(folder, copies + "/tree");
            importbench_Settle();
            run.seconds << timedRun(folder, suffix, next);
            next += imports;
            importbench_Settle();
            each.seconds << importbench_CopyEach(folder, copies + "/each");
            QDir(copies).removeRecursively();
        }
        for (const BenchTimes *t : {&run, &tree, &each})
            ok = ok && t->min() >= 0;
        importbench_Print(qPrintable(what), imports, run, tree, each);
    }
    ORV_Karaoke_Terminate();
    ORV_Karaoke_CloseDB(db);
    if (!ok)
        std::printf("  [RUN FAILED]\n");
    return ok ? 0 : 1;
}
