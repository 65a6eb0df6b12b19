// Import benchmark: imports a folder of small videos with zephra-hdd-cli's
// import (listing, numbering, the worker's copy, the row of each song), and
// copies the same files through the core alone (the copy and nothing else)
// onto a second disk. Prints both times and the import's overhead per file
// beyond the copy, which should stay within 5 ms.
//
//   bench_cli_import [files] [--dir <folder>]
//
// files: how many videos (default 1000, 64 KiB each). --dir: where the disks
// and the videos go (default: a new folder in the current directory).
#include "commands.h"
#include "core_api.h"
#include "device.h"
#include "progress.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <cstdio>
#include <cstring>

namespace {

bool makeVideos(const QString &folder, int count) {
    QDir().mkpath(folder);
    QByteArray video(64 * 1024, '\0');
    static const char box[] = "\x00\x00\x00\x18"
                              "ftypmp42";
    std::memcpy(video.data(), box, sizeof box - 1);
    for (int i = 0; i < count; ++i) {
        for (int j = 64; j < video.size(); j += 97)
            video[j] = char(i + j);
        QFile file(QStringLiteral("%1/Song %2-Singer %3.mp4")
                       .arg(folder)
                       .arg(i, 4, 10, QLatin1Char('0'))
                       .arg(i % 37));
        if (!file.open(QIODevice::WriteOnly) || file.write(video) != video.size())
            return false;
    }
    return true;
}

// The copies alone: each video queued through the core and waited for, as
// the import waits for it.
bool copyAlone(const QString &disk, const QStringList &videos) {
    DeviceSession device;
    QString message;
    if (device.open(disk, true, &message) != 0) {
        std::fprintf(stderr, "bench_cli_import: %s\n", qPrintable(message));
        return false;
    }
    int songNo = 1;
    for (const QString &video : videos) {
        SongCopyRequest request;
        std::memset(&request, 0, sizeof request);
        request.songNo = songNo++;
        request.songType = 2;
        request.nationalCode = 12;
        std::strncpy(request.path, video.toUtf8().constData(), sizeof request.path - 1);
        copyPercent.store(0);
        ORV_Karaoke_SongCopy(&request);
        int percent;
        while ((percent = copyPercent.load()) < 100)
            QThread::usleep(10);
        if (percent != 100)
            return false;
    }
    return true;
}

// zephra-hdd-cli import DISK --start 1 FOLDER, timed.
void runImport(const QString &disk, const QString &folder, double *seconds, int *status) {
    std::FILE *sink = std::fopen("/dev/null", "w");
    CliIo io;
    io.out = sink;
    QElapsedTimer clock;
    clock.start();
    *status =
        cli_Main({QStringLiteral("import"), disk, QStringLiteral("--on-invalid"),
                  QStringLiteral("import"), QStringLiteral("--start"), QStringLiteral("1"), folder},
                 io);
    *seconds = clock.nsecsElapsed() / 1e9;
    std::fclose(sink);
}

void dropLogMessage(QtMsgType, const QMessageLogContext &, const QString &) {}

} // namespace

int main(int argc, char *argv[]) {
    // The import's debug lines would be timed too; the tool drops them as well.
    qInstallMessageHandler(dropLogMessage);
    QCoreApplication app(argc, argv);
    int count = 1000;
    QString base = QDir::currentPath();
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--dir") && i + 1 < args.size())
            base = args[++i];
        else
            count = args[i].toInt();
    }
    if (count < 1) {
        std::fprintf(stderr, "bench_cli_import: give a number of files above 0\n");
        return 2;
    }
    QTemporaryDir dir(base + QStringLiteral("/bench_cli_import-XXXXXX"));
    const QString videos = dir.path() + QStringLiteral("/videos");
    const QString importDisk = dir.path() + QStringLiteral("/import");
    const QString copyDisk = dir.path() + QStringLiteral("/copy");
    double importSeconds = 0;
    int importStatus = -1;
    if (!makeVideos(videos, count) || !QDir().mkpath(importDisk + QStringLiteral("/KARAOKE"))) {
        std::fprintf(stderr, "bench_cli_import: the files could not be made\n");
        return 1;
    }
    QStringList paths;
    for (const QString &name : QDir(videos).entryList(QDir::Files, QDir::Name))
        paths << videos + QLatin1Char('/') + name;

    // The copies alone run before and after the import; their mean is the
    // baseline, so that a cache warming up or a machine getting busier
    // does not count for or against the import.
    QElapsedTimer clock;
    double copies[2];
    for (int run = 0; run < 2; ++run) {
        if (run == 1)
            runImport(importDisk, videos, &importSeconds, &importStatus);
        const QString disk = copyDisk + QString::number(run);
        QDir().mkpath(disk + QStringLiteral("/KARAOKE"));
        clock.start();
        if (!copyAlone(disk, paths)) {
            std::fprintf(stderr, "bench_cli_import: a copy failed\n");
            return 1;
        }
        copies[run] = clock.nsecsElapsed() / 1e9;
    }
    if (importStatus != 0) {
        std::fprintf(stderr, "bench_cli_import: the import ended with status %d\n", importStatus);
        return 1;
    }
    const double copy = (copies[0] + copies[1]) / 2;
    const double import = importSeconds;
    std::printf("copies alone of %d videos of 64 KiB: %.2f s and %.2f s\n", count, copies[0],
                copies[1]);
    std::printf("import of the same videos: %.2f s, %.2f ms per file beyond the copy (limit 5 "
                "ms)\n",
                import, (import - copy) * 1000.0 / count);
    return 0;
}
