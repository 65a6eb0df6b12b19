// Import benchmark of the command-line tool: zephra-hdd-cli import of a
// folder (listing, media check, duplicate check, numbering, the copies, the
// rows) beside what a user would do instead with the same files: `cp -r` of
// the folder, and one `cp` per file. Three sets, each measured in rounds on a
// new disk each time (min / median):
//   - <files> small videos of 64 KiB;
//   - <files> CDG songs (a 24 KiB .cdg and a 40 KiB .mp3 each);
//   - <large-mib> MiB of videos of <video-mib> MiB each. The transfer pauses
//     100 microseconds after each 20480-byte chunk, which sets a floor of its
//     own for large files; it is computed and printed beside the ratio.
//
//   bench_cli_import [files] [--large-mib N] [--video-mib N] [--rounds N] [--dir <folder>]
//
// Defaults: 1000 files, 1024 MiB of 100 MiB videos, 3 rounds, a new folder in
// the current directory. --large-mib 0 leaves the large videos out.
#include "commands.h"
#include "importbaseline.h"
#include "transfer.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <cstdio>

namespace {

// zephra-hdd-cli import DISK --start 1 FOLDER on a new disk, timed (-1 when
// it fails).
double timedImport(const QString &disk, const QString &folder) {
    QDir().mkpath(disk + QStringLiteral("/KARAOKE"));
    std::FILE *sink = std::fopen("/dev/null", "w");
    CliIo io;
    io.out = sink;
    io.err = sink;
    QElapsedTimer clock;
    clock.start();
    const int status =
        cli_Main({QStringLiteral("import"), disk, QStringLiteral("--on-invalid"),
                  QStringLiteral("import"), QStringLiteral("--start"), QStringLiteral("1"), folder},
                 io);
    const double seconds = clock.nsecsElapsed() / 1e9;
    std::fclose(sink);
    return status == 0 ? seconds : -1;
}

struct Measured {
    BenchTimes import, tree, each;
    bool ok = true;
};

// Rounds of the import and its baselines on the files of `folder`; each
// round's copies are removed again (a large set would fill the disk).
Measured measure(const QString &work, const QString &folder, int rounds, bool copyEach) {
    Measured m;
    for (int r = 0; r < rounds && m.ok; ++r) {
        const QString round = QStringLiteral("%1/round%2").arg(work).arg(r);
        QDir().mkpath(round);
        importbench_Settle();
        const double tree = importbench_CopyTree(folder, round + QStringLiteral("/tree"));
        importbench_Settle();
        const double import = timedImport(round + QStringLiteral("/disk"), folder);
        double each = 0;
        if (copyEach) {
            importbench_Settle();
            each = importbench_CopyEach(folder, round + QStringLiteral("/each"));
        }
        m.ok = tree >= 0 && import >= 0 && each >= 0;
        m.tree.seconds << tree;
        m.import.seconds << import;
        if (copyEach)
            m.each.seconds << each;
        QDir(round).removeRecursively();
    }
    return m;
}

void dropLogMessage(QtMsgType, const QMessageLogContext &, const QString &) {}

} // namespace

int main(int argc, char *argv[]) {
    // The import's debug lines would be timed too; the tool drops them as well.
    qInstallMessageHandler(dropLogMessage);
    QCoreApplication app(argc, argv);
    int files = 1000, largeMib = 1024, videoMib = 100, rounds = 3;
    QString base = QDir::currentPath();
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        const bool valued = i + 1 < args.size();
        if (args[i] == QLatin1String("--dir") && valued)
            base = args[++i];
        else if (args[i] == QLatin1String("--large-mib") && valued)
            largeMib = args[++i].toInt();
        else if (args[i] == QLatin1String("--video-mib") && valued)
            videoMib = args[++i].toInt();
        else if (args[i] == QLatin1String("--rounds") && valued)
            rounds = args[++i].toInt();
        else
            files = args[i].toInt();
    }
    if (files < 1 || rounds < 1 || largeMib < 0 || videoMib < 1) {
        std::fprintf(stderr, "bench_cli_import: give numbers above 0\n");
        return 2;
    }
    QTemporaryDir dir(base + QStringLiteral("/bench_cli_import-XXXXXX"));
    const QString work = dir.path();
    bool ok = true;

    const QString videos = work + QStringLiteral("/videos");
    if (!importbench_MakeVideos(videos, files, 64 << 10)) {
        std::fprintf(stderr, "bench_cli_import: the videos could not be made\n");
        return 1;
    }
    const Measured v = measure(work, videos, rounds, true);
    ok = ok && v.ok;
    importbench_Print(qPrintable(QStringLiteral("%1 videos of 64 KiB").arg(files)), files, v.import,
                      v.tree, v.each);
    QDir(videos).removeRecursively();

    const QString pairs = work + QStringLiteral("/pairs");
    if (!importbench_MakeCdgPairs(pairs, files, 24 << 10, 40 << 10)) {
        std::fprintf(stderr, "bench_cli_import: the CDG songs could not be made\n");
        return 1;
    }
    const Measured c = measure(work, pairs, rounds, true);
    ok = ok && c.ok;
    importbench_Print(
        qPrintable(QStringLiteral("%1 CDG songs (24 KiB .cdg + 40 KiB .mp3)").arg(files)), files,
        c.import, c.tree, c.each);
    QDir(pairs).removeRecursively();

    if (largeMib > 0) {
        const int count = std::max(1, largeMib / videoMib);
        const qint64 size = qint64(videoMib) << 20;
        const QString large = work + QStringLiteral("/large");
        if (!importbench_MakeVideos(large, count, size)) {
            std::fprintf(stderr, "bench_cli_import: the large videos could not be made\n");
            return 1;
        }
        const Measured l = measure(work, large, rounds, false);
        ok = ok && l.ok;
        const QString what = QStringLiteral("%1 videos of %2 MiB").arg(count).arg(videoMib);
        std::printf("%s: import %s (min / median); cp -r %s\n", qPrintable(what),
                    qPrintable(l.import.text()), qPrintable(l.tree.text()));
        // The pause after each chunk alone: the import cannot be quicker.
        const qint64 chunks = count * ((size + TRANSFER_CHUNK - 1) / TRANSFER_CHUNK);
        const double pause = chunks * TRANSFER_PAUSE_US / 1e6;
        const double tree = l.tree.median();
        std::printf("%s: ratio %.2f x cp -r (median; target <= 1.3, or the pause's floor: %lld "
                    "chunks x %d us = %.2f s, %.2f x cp -r)\n",
                    qPrintable(what), tree > 0 ? l.import.median() / tree : 0.0,
                    static_cast<long long>(chunks), TRANSFER_PAUSE_US, pause,
                    tree > 0 ? pause / tree : 0.0);
    }
    if (!ok) {
        std::fprintf(stderr, "bench_cli_import: an import or a copy failed\n");
        return 1;
    }
    return 0;
}
