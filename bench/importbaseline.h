// What a user would do instead of an import, for the import benchmarks: the
// same source files copied with `cp -r` of their folder, and with one `cp`
// per file; the source sets (small videos, CDG+MP3 pairs, large videos); and
// the min/median of several rounds.
#pragma once

#include <QByteArray>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QVector>

#include <algorithm>
#include <cstdio>

// The times of the rounds of one measurement, in seconds.
struct BenchTimes {
    QVector<double> seconds;
    double min() const {
        return seconds.isEmpty() ? 0 : *std::min_element(seconds.begin(), seconds.end());
    }
    double median() const {
        if (seconds.isEmpty())
            return 0;
        QVector<double> sorted = seconds;
        std::sort(sorted.begin(), sorted.end());
        return sorted[sorted.size() / 2];
    }
    QString text() const { return QString::asprintf("%.3f / %.3f s", min(), median()); }
};

// Writes the dirty pages of every file system out (not timed), so that one
// measurement does not pay for the writes of the one before it.
inline void importbench_Settle() {
    QProcess::execute(QStringLiteral("sync"), {});
}

// Seconds a program takes (-1 when it fails).
inline double importbench_Time(const QString &program, const QStringList &arguments) {
    QElapsedTimer clock;
    clock.start();
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(-1) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0)
        return -1;
    return clock.nsecsElapsed() / 1e9;
}

// `cp -r source target` and one `cp` per file of source into target (a new
// folder each).
inline double importbench_CopyTree(const QString &source, const QString &target) {
    return importbench_Time(QStringLiteral("cp"), {QStringLiteral("-r"), source, target});
}
inline double importbench_CopyEach(const QString &source, const QString &target) {
    QDir().mkpath(target);
    return importbench_Time(
        QStringLiteral("sh"),
        {QStringLiteral("-c"),
         QStringLiteral("for f in \"$1\"/*; do cp \"$f\" \"$2\"/ || exit 1; done"),
         QStringLiteral("sh"), source, target});
}

// A file of `size` bytes whose content depends on `seed` (so that no two are
// alike for the duplicate check), starting with `head`.
inline bool importbench_Write(const QString &path, qint64 size, int seed, const QByteArray &head) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QByteArray block(1 << 20, '\0');
    for (qint64 at = 0; at < size;) {
        const int n = int(std::min<qint64>(block.size(), size - at));
        for (int j = 0; j < n; j += 97)
            block[j] = char(seed + j + at / 97);
        if (at == 0)
            std::copy(head.begin(), head.end(), block.begin());
        if (file.write(block.constData(), n) != n)
            return false;
        at += n;
    }
    return true;
}

// `count` MP4 videos of `size` bytes each, named "Song NNNN-Singer K.mp4".
inline bool importbench_MakeVideos(const QString &folder, int count, qint64 size) {
    QDir().mkpath(folder);
    static const QByteArray box("\x00\x00\x00\x18"
                                "ftypmp42",
                                12);
    for (int i = 0; i < count; ++i)
        if (!importbench_Write(QStringLiteral("%1/Song %2-Singer %3.mp4")
                                   .arg(folder)
                                   .arg(i, 4, 10, QLatin1Char('0'))
                                   .arg(i % 37),
                               size, i, box))
            return false;
    return true;
}

// `count` CDG songs: a .cdg of cdgSize bytes and its .mp3 of mp3Size bytes.
inline bool importbench_MakeCdgPairs(const QString &folder, int count, qint64 cdgSize,
                                     qint64 mp3Size) {
    QDir().mkpath(folder);
    for (int i = 0; i < count; ++i) {
        const QString stem = QStringLiteral("%1/Pair %2-Singer %3.")
                                 .arg(folder)
                                 .arg(i, 4, 10, QLatin1Char('0'))
                                 .arg(i % 37);
        if (!importbench_Write(stem + QStringLiteral("cdg"), cdgSize, i, {}) ||
            !importbench_Write(stem + QStringLiteral("mp3"), mp3Size, i + 7, "ID3"))
            return false;
    }
    return true;
}

// The lines of one comparison: the import's times against cp -r (and one
// cp per file when measured), per song beyond cp -r and the ratio.
inline void importbench_Print(const char *what, int songs, const BenchTimes &import,
                              const BenchTimes &tree, const BenchTimes &each) {
    std::printf("%s: import %s (min / median); cp -r %s", what, qPrintable(import.text()),
                qPrintable(tree.text()));
    if (!each.seconds.isEmpty())
        std::printf("; one cp per file %s", qPrintable(each.text()));
    std::printf(
        "\n%s: %.2f ms per file beyond cp -r (median; target <= 3 ms), ratio %.2f x cp -r\n", what,
        1000 * (import.median() - tree.median()) / songs,
        tree.median() > 0 ? import.median() / tree.median() : 0.0);
}
