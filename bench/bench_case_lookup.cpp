// Cost of finding a file to read under another letter case (Song.MP3 asked
// as Song.mp3) in a large folder, against `ls -f` listing the same folder in
// the same run: the lookup lists the folder once, so its time should stay
// near one listing. Also prints an open under the exact name, which the
// lookup leaves as it was.
//   bench_case_lookup [files_in_folder]
// Not a test: nothing is asserted.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "pf_file.h"

namespace {

using Clock = std::chrono::steady_clock;

template <typename Op> double bestSeconds(Op op, int rounds) {
    double best = 1e9;
    for (int round = 0; round < rounds; ++round) {
        const auto start = Clock::now();
        op();
        const std::chrono::duration<double> d = Clock::now() - start;
        if (d.count() < best)
            best = d.count();
    }
    return best;
}

bool openAndClose(const QString &path) {
    std::FILE *f = pf_fopen(path.toStdU16String().c_str(), "rb");
    return f && pf_fclose(f) == 0;
}

} // namespace

int main(int argc, char **argv) {
    const int files = argc > 1 ? std::atoi(argv[1]) : 20000;
    QTemporaryDir dir;
    for (int i = 0; i < files; ++i) {
        QFile f(dir.filePath(QStringLiteral("Song %1 - Singer.MP3").arg(i)));
        if (!f.open(QIODevice::WriteOnly))
            return 1;
    }
    const QString exact = dir.filePath(QStringLiteral("Song %1 - Singer.MP3").arg(files / 2));
    const QString otherCase = dir.filePath(QStringLiteral("Song %1 - Singer.mp3").arg(files / 2));
    if (!openAndClose(exact) || !openAndClose(otherCase))
        return 1;

    const double listing = bestSeconds(
        [&] {
            QProcess ls;
            ls.setStandardOutputFile(QProcess::nullDevice());
            ls.start(QStringLiteral("ls"), {QStringLiteral("-f"), dir.path()});
            ls.waitForFinished(-1);
        },
        5);
    const double lookup = bestSeconds([&] { openAndClose(otherCase); }, 5);
    const double direct = bestSeconds([&] { openAndClose(exact); }, 5);
    std::printf("folder of %d files\n", files);
    std::printf("open under another letter case %10.3f ms\n", lookup * 1e3);
    std::printf("ls -f of the folder             %10.3f ms   ratio %.2fx\n", listing * 1e3,
                lookup / listing);
    std::printf("open under the exact name       %10.3f ms\n", direct * 1e3);
    return 0;
}
