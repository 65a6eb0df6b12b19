// Import benchmark.
//
// 1. Listing: a folder of 2 x <pairs> files (CDG+MP3 pairs) is listed with
//    the import's listing and with `ls` of the same folder in the same run.
// 2. Import run: <imports> small video files go through the import run's
//    own code path (number check, copy request, polling, row insert) into a
//    song store on the same disk; the same files are then copied with bare
//    ORV_Karaoke_SongCopy calls. The difference per file is the run's
//    overhead beyond the copy itself.
//
//   bench_import [pairs] [imports]      (defaults 10000 and 1000)
#include "core_api.h"
#include "folderlisting.h"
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
    const int imports = argc > 2 ? std::atoi(argv[2]) : 1000;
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
    const QString src = work.filePath("videos");
    QDir().mkpath(src);
    QVector<ImportFile> files;
    QByteArray clip(16 * 1024, Qt::Uninitialized);
    for (int i = 0; i < clip.size(); ++i)
        clip[i] = char(i * 131 + 7);
    for (int i = 0; i < imports; ++i) {
        const QString name = QStringLiteral("Title %1 - Singer %1.mp4").arg(i);
        if (!touch(src + "/" + name, clip))
            return 1;
        files.append({name, src + "/" + name});
    }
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

    ImportOptions options;
    options.files = files;
    ImportHooks hooks; // a command line's hooks: nothing to show, nothing to process
    t.restart();
    const ImportResult result = runImport(db, options, hooks);
    const double runTime = seconds(t);

    // The same copies without the run: request, wait, next.
    t.restart();
    for (int i = 0; i < imports; ++i) {
        SongCopyRequest r;
        std::memset(&r, 0, sizeof r);
        r.songNo = 100000 + i;
        r.songType = 2;
        r.nationalCode = 12;
        std::strncpy(r.path, files[i].sourcePath.toUtf8().constData(), sizeof r.path - 1);
        copyPercent.store(0);
        ORV_Karaoke_SongCopy(&r);
        while (copyPercent.load() < 100)
            QThread::usleep(10);
    }
    const double copyTime = seconds(t);

    // One durable row commit on the same disk, alone: the part of the
    // overhead that the disk's flush decides.
    t.restart();
    for (int i = 0; i < imports; ++i)
        songchange_FinishCopy(db, {200000 + i, QStringLiteral("T"), QStringLiteral("S"), 12, 2});
    const double commitTime = seconds(t);
    ORV_Karaoke_Terminate();
    ORV_Karaoke_CloseDB(db);

    const bool ok = result.outcome == ImportOutcome::Completed &&
                    result.summary.stored == imports && result.nextSongNo == imports + 1;
    const double overhead = 1000 * (runTime - copyTime) / imports;
    const double commit = 1000 * commitTime / imports;
    std::printf("import run of %d videos of %d KiB: %.3f s (%.2f ms per file); bare copies: %.3f s "
                "(%.2f ms per file); overhead %.2f ms per file (target <= 5 ms), of which the "
                "row's durable commit %.2f ms and the rest %.2f ms%s\n",
                imports, int(clip.size() / 1024), runTime, 1000 * runTime / imports, copyTime,
                1000 * copyTime / imports, overhead, commit, overhead - commit,
                ok ? "" : "  [RUN FAILED]");
    return ok ? 0 : 1;
}
