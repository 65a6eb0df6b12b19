// Transfer benchmark: copies one video into the song store and exports it back
// through the background worker, and copies the same file with cp on the same
// disk. Prints the throughputs, the ratio to cp, the ratio to the pause-bound
// ideal (chunks x 100 microseconds) and the peak resident memory.
//
//   bench_transfer [size_mib] [--sparse] [--dir <folder>]
//
// size_mib: size of the generated video (default 512). --sparse makes the
// video a sparse file (quick to make at 2 GiB and more). --dir: where the
// files go (default: a new folder in the current directory).
#include "core_api.h"
#include "transfer.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <sys/resource.h>
#include <unistd.h>

namespace {

std::atomic<int> lastReport{0};
void onProgress(int value) {
    lastReport.store(value);
}

// Waits for the final report of the running job; returns it.
int waitForEnd() {
    int value;
    while ((value = lastReport.load()) < 100)
        QThread::usleep(200);
    return value;
}

bool makeVideo(const QString &path, qint64 size, bool sparse) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    if (sparse)
        return file.resize(size);
    QByteArray block(1 << 20, Qt::Uninitialized);
    quint32 x = 2463534242u;
    for (qint64 written = 0; written < size;) {
        for (int i = 0; i < block.size(); ++i) {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            block[i] = char(x);
        }
        const qint64 n = qMin<qint64>(block.size(), size - written);
        if (file.write(block.constData(), n) != n)
            return false;
        written += n;
    }
    return true;
}

bool sameContent(const QString &a, const QString &b) {
    QFile fa(a), fb(b);
    if (!fa.open(QIODevice::ReadOnly) || !fb.open(QIODevice::ReadOnly) || fa.size() != fb.size())
        return false;
    while (!fa.atEnd())
        if (fa.read(1 << 20) != fb.read(1 << 20))
            return false;
    return true;
}

double mibPerSecond(qint64 bytes, qint64 ns) {
    return (bytes / 1048576.0) / (ns / 1e9);
}

long peakRssKib() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss; // KiB on Linux
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    qint64 sizeMib = 512;
    bool sparse = false;
    QString dirArg;
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--sparse"))
            sparse = true;
        else if (args[i] == QLatin1String("--dir") && i + 1 < args.size())
            dirArg = args[++i];
        else
            sizeMib = args[i].toLongLong();
    }
    if (sizeMib <= 0) {
        std::fprintf(stderr, "usage: bench_transfer [size_mib] [--sparse] [--dir <folder>]\n");
        return 2;
    }

    QTemporaryDir work((dirArg.isEmpty() ? QDir::currentPath() : dirArg) +
                       QStringLiteral("/bench_transfer_XXXXXX"));
    if (!work.isValid()) {
        std::fprintf(stderr, "cannot make a work folder\n");
        return 1;
    }
    const qint64 size = sizeMib * 1048576;
    const QString source = work.filePath("video.mp4");
    const QString device = work.filePath("device");
    const QString out = work.filePath("out");
    QDir().mkpath(device);
    QDir().mkpath(out);
    std::printf("video: %lld MiB%s in %s\n", static_cast<long long>(sizeMib),
                sparse ? " (sparse)" : "", qPrintable(work.path()));
    if (!makeVideo(source, size, sparse)) {
        std::fprintf(stderr, "cannot write the video\n");
        return 1;
    }
    const long rssBefore = peakRssKib();

    CoreInit init;
    std::memset(&init, 0, sizeof init);
    std::strncpy(init.rootPath, device.toUtf8().constData(), sizeof init.rootPath - 1);
    init.progress = onProgress;
    if (ORV_Karaoke_Initialize(&init) != 0) {
        std::fprintf(stderr, "cannot start the core\n");
        return 1;
    }

    SongCopyRequest request;
    std::memset(&request, 0, sizeof request);
    request.songNo = 1;
    request.songType = 2;
    request.nationalCode = 12;
    std::strcpy(request.title, "Bench");
    std::strcpy(request.singer, "Mark");
    std::strncpy(request.path, source.toUtf8().constData(), sizeof request.path - 1);

    QElapsedTimer timer;
    ::sync();
    lastReport = 0;
    timer.start();
    ORV_Karaoke_SongCopy(&request);
    const int copyEnd = waitForEnd();
    const qint64 copyNs = timer.nsecsElapsed();

    std::strncpy(request.path, out.toUtf8().constData(), sizeof request.path - 1);
    ::sync();
    lastReport = 0;
    timer.restart();
    ORV_Karaoke_SongExport(&request);
    const int exportEnd = waitForEnd();
    const qint64 exportNs = timer.nsecsElapsed();
    ORV_Karaoke_Terminate();
    const long rssTransfers = peakRssKib();

    ::sync();
    timer.restart();
    // cp writes every byte, also of a sparse video, as the transfers do.
    const int cpStatus =
        QProcess::execute("cp", {"--sparse=never", source, work.filePath("cp-copy.mp4")});
    const qint64 cpNs = timer.nsecsElapsed();

    const bool identical =
        copyEnd == 100 && exportEnd == 100 && sameContent(source, out + "/Bench-Mark");

    // One 8192-byte head read, then 20480-byte chunks, each followed by the pause.
    const qint64 chunks = 1 + (size - 8192 + TRANSFER_CHUNK - 1) / TRANSFER_CHUNK;
    const double idealNs = double(chunks) * TRANSFER_PAUSE_US * 1000.0;
    const double cpRate = mibPerSecond(size, cpNs);
    std::printf("%-8s %10s %10s %12s %14s\n", "", "seconds", "MiB/s", "ratio to cp",
                "ratio to ideal");
    std::printf("%-8s %10.3f %10.1f %12s %14s\n", "cp", cpNs / 1e9, cpRate, "1.00", "-");
    std::printf("%-8s %10.3f %10.1f %12.2f %14.2f\n", "copy", copyNs / 1e9,
                mibPerSecond(size, copyNs), mibPerSecond(size, copyNs) / cpRate, idealNs / copyNs);
    std::printf("%-8s %10.3f %10.1f %12.2f %14.2f\n", "export", exportNs / 1e9,
                mibPerSecond(size, exportNs), mibPerSecond(size, exportNs) / cpRate,
                idealNs / exportNs);
    std::printf("pause-bound ideal: %lld chunks x %d us = %.3f s (%.1f MiB/s)\n",
                static_cast<long long>(chunks), TRANSFER_PAUSE_US, idealNs / 1e9,
                mibPerSecond(size, qint64(idealNs)));
    std::printf("peak RSS: %.1f MiB after the transfers (%.1f MiB before them)\n",
                rssTransfers / 1024.0, rssBefore / 1024.0);
    std::printf("round trip byte-identical: %s; cp exit status %d\n", identical ? "yes" : "NO",
                cpStatus);
    return identical && cpStatus == 0 ? 0 : 1;
}
