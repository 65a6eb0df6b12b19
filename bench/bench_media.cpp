// Media check benchmark, three measures, each beside a baseline run on the
// same files in the same run:
//  1. the fast stage over N stored videos (data files with their head
//     shuffled, read through the unshuffling) beside `ffprobe -v error
//     -show_format -show_streams` of each source file (target: <= 1 x);
//  2. the deep stage over a few longer videos beside `ffmpeg -v error -i F
//     -f null -` of each (target: <= 1.1 x);
//  3. a second check with the media check of an unchanged disk of S songs
//     (every verdict from the cache) beside a plain check of it (target:
//     <= 1.5 x). Best of three runs of each, taken in turns.
//
//   bench_media [videos] [songs] [--dir <folder>]
//
// videos: stored videos for the fast stage (default 1000); songs: songs of
// the disk of measure 3 (default 100000); --dir: where the files are made.
#include "core_api.h"
#include "diskcheck.h"
#include "mediacache.h"
#include "mediadisk.h"
#include "mediaprobe.h"
#include "songdata.h"
#include "songfile_ops.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

bool run(const QString &program, const QStringList &args) {
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.setStandardOutputFile(QProcess::nullDevice());
    p.start(program, args);
    return p.waitForFinished(600000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

bool makeVideo(const QString &path, const QStringList &codec, int seconds, const char *size) {
    const QString d = QString::number(seconds);
    return run(
        "ffmpeg",
        QStringList{
            "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
            QStringLiteral("testsrc=size=%1:rate=25:duration=%2").arg(QLatin1String(size), d), "-f",
            "lavfi", "-i", "sine=duration=" + d} +
            codec + QStringList{"-shortest", path});
}

QByteArray readAll(const QString &path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool writeAll(const QString &path, const QByteArray &bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// The song files of number n for measure 3: a CDG container with a small MP3
// part, or (every tenth) a video header and a small MP4 data file.
bool writeSong(int n, const QByteArray &mp3, const QByteArray &mp4) {
    const bool video = n % 10 == 0;
    char16_t title[4] = {'S', 'o', 'n', 'g'};
    SongFileContext c{};
    c.songNumber = n;
    c.nationalCode = 12;
    c.songKind = video ? kSongKindVideo : kSongKindCdg;
    c.title = title;
    c.titleLength = 8;
    c.singer = title;
    c.singerLength = 8;
    c.part1Size = video ? 0 : std::uint32_t(mp3.size());
    c.part2Size = video ? 0 : 24 * 300 * 2;
    songdata_FillHeader(&c);
    QByteArray header(kSongHeaderSize, '\0');
    songdata_WriteHeader(&c, reinterpret_cast<unsigned char *>(header.data()));
    char orv[kSongPathSize], bmv[kSongPathSize];
    if (!video)
        return path_SongFile(n, orv, sizeof orv) == 0 &&
               writeAll(QString::fromUtf8(orv), header + mp3 + QByteArray(int(c.part2Size), 0));
    QByteArray stored = mp4;
    songdata_ShuffleHead(reinterpret_cast<const unsigned char *>(mp4.constData()),
                         reinterpret_cast<unsigned char *>(stored.data()),
                         std::size_t(std::min(mp4.size(), kShuffleBlockSize)));
    return path_VideoFiles(n, bmv, sizeof bmv, orv, sizeof orv) == 0 &&
           writeAll(QString::fromUtf8(orv), header) && writeAll(QString::fromUtf8(bmv), stored);
}

} // namespace

int main(int argc, char *argv[]) {
    QCoreApplication app(argc, argv);
    int videos = 1000, songs = 100000;
    QString base = QDir::currentPath();
    QStringList numbers;
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--dir") && i + 1 < args.size())
            base = args[++i];
        else
            numbers << args[i];
    }
    if (numbers.size() > 0)
        videos = numbers[0].toInt();
    if (numbers.size() > 1)
        songs = numbers[1].toInt();
    if (videos < 1 || songs < 10 || songs > 799999) {
        std::fprintf(stderr, "bench_media: videos above 0, songs in 10..799999\n");
        return 2;
    }
    songdata_InitKeySeed();
    QTemporaryDir dir(base + QStringLiteral("/bench_media-XXXXXX"));
    const QString root = dir.path();

    // 1. Fast stage: four kinds of source, each copied videos / 4 times.
    const QStringList kinds{"mp4", "mkv", "avi", "ts"};
    const QList<QStringList> codecs{{"-c:v", "mpeg4", "-c:a", "aac", "-f", "mp4"},
                                    {"-c:v", "mpeg4", "-c:a", "mp2", "-f", "matroska"},
                                    {"-c:v", "mpeg4", "-c:a", "mp2", "-f", "avi"},
                                    {"-c:v", "mpeg2video", "-c:a", "mp2", "-f", "mpegts"}};
    QDir().mkpath(root + "/src");
    QDir().mkpath(root + "/stored");
    QStringList sources, stored;
    for (int k = 0; k < kinds.size(); ++k) {
        const QString made = root + "/made." + kinds[k];
        if (!makeVideo(made, codecs[k], 10, "320x240")) {
            std::fprintf(stderr, "bench_media: ffmpeg could not make the videos\n");
            return 1;
        }
        const QByteArray bytes = readAll(made);
        QByteArray shuffled = bytes;
        songdata_ShuffleHead(reinterpret_cast<const unsigned char *>(bytes.constData()),
                             reinterpret_cast<unsigned char *>(shuffled.data()),
                             std::size_t(std::min(bytes.size(), kShuffleBlockSize)));
        for (int i = k; i < videos; i += kinds.size()) {
            sources << QStringLiteral("%1/src/%2.%3").arg(root).arg(i).arg(kinds[k]);
            stored << QStringLiteral("%1/stored/%2.BMV").arg(root).arg(i);
            writeAll(sources.last(), bytes);
            writeAll(stored.last(), shuffled);
        }
    }
    QElapsedTimer clock;
    double fast = 1e9, probe = 1e9;
    int unplayable = 0;
    for (int round = 0; round < 3; ++round) {
        clock.restart();
        unplayable = 0;
        for (const QString &path : stored)
            unplayable += media_JudgeStoredVideo(path, MediaOptions{}).playable() ? 0 : 1;
        fast = std::min(fast, clock.nsecsElapsed() / 1e9);
        if (round == 0) { // ffprobe once: its process starts dwarf any noise
            clock.restart();
            for (const QString &path : sources)
                run("ffprobe", {"-v", "error", "-show_format", "-show_streams", path});
            probe = std::min(probe, clock.nsecsElapsed() / 1e9);
        }
    }
    std::printf("fast stage of %d stored videos (%d unplayable): %.2f s; ffprobe of the sources: "
                "%.2f s; %.3f x (target <= 1 x)\n",
                int(stored.size()), unplayable, fast, probe, probe > 0 ? fast / probe : 0.0);

    // 2. Deep stage: one source of each kind, 30 s each.
    QStringList longer;
    for (int k = 0; k < kinds.size(); ++k) {
        longer << root + "/long." + kinds[k];
        if (!makeVideo(longer.last(), codecs[k], 30, "640x360")) {
            std::fprintf(stderr, "bench_media: ffmpeg could not make the videos\n");
            return 1;
        }
    }
    MediaOptions deep;
    deep.deep = true;
    double ours = 1e9, theirs = 1e9;
    int errors = 0;
    for (int round = 0; round < 3; ++round) {
        clock.restart();
        errors = 0;
        for (const QString &path : longer)
            errors += media_JudgeFile(path, deep).decodeErrors;
        ours = std::min(ours, clock.nsecsElapsed() / 1e9);
        clock.restart();
        for (const QString &path : longer)
            run("ffmpeg", {"-nostdin", "-v", "error", "-i", path, "-f", "null", "-"});
        theirs = std::min(theirs, clock.nsecsElapsed() / 1e9);
    }
    std::printf("deep stage of %d videos of 30 s (%d decode errors): %.2f s; ffmpeg -f null: "
                "%.2f s; %.3f x (target <= 1.1 x)\n",
                int(longer.size()), errors, ours, theirs, theirs > 0 ? ours / theirs : 0.0);

    // 3. A disk of songs: the second check with the media check against a plain check.
    const QString disk = root + "/disk";
    QDir().mkpath(disk + "/KARAOKE");
    songfile_SetDeviceRoot(disk.toUtf8().constData());
    if (!run("ffmpeg", {"-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i", "sine=duration=2",
                        "-c:a", "libmp3lame", "-b:a", "32k", "-f", "mp3", root + "/s.mp3"})) {
        std::fprintf(stderr, "bench_media: ffmpeg could not make the MP3\n");
        return 1;
    }
    const QByteArray mp3 = readAll(root + "/s.mp3");
    const QByteArray mp4 = readAll(root + "/made.mp4");
    clock.restart();
    for (int n = 1; n <= songs; ++n)
        if (!writeSong(n, mp3, mp4)) {
            std::fprintf(stderr, "bench_media: song %d could not be written\n", n);
            return 1;
        }
    std::printf("disk of %d songs built in %.1f s\n", songs, clock.nsecsElapsed() / 1e9);
    double mediaPass = 1e9; // the media pass alone, after the check's walk
    auto mediaCheck = [&disk, &mediaPass](MediaDiskReport *media) {
        QVector<StoredSong> seen;
        CheckOptions options;
        options.containerSeen = [&seen](std::int32_t n, int kind, const QString &rel,
                                        const QString &abs, const QByteArray &header) {
            seen.push_back({n, kind, rel, abs,
                            media_HeaderHash(header.constData(), std::size_t(header.size()))});
        };
        CheckReport report = diskcheck_Run(nullptr, disk, options);
        QElapsedTimer pass;
        pass.start();
        *media = media_CheckSongs(disk, seen, MediaOptions{});
        mediaPass = std::min(mediaPass, pass.nsecsElapsed() / 1e9);
    };
    MediaDiskReport media;
    clock.restart();
    mediaCheck(&media); // the first: every song judged, the cache written
    std::printf("first check with the media check: %.2f s (%lld songs read)\n",
                clock.nsecsElapsed() / 1e9, static_cast<long long>(media.judged));
    double plain = 1e9, second = 1e9;
    for (int round = 0; round < 3; ++round) {
        clock.restart();
        diskcheck_Run(nullptr, disk, {});
        plain = std::min(plain, clock.nsecsElapsed() / 1e9);
        clock.restart();
        mediaCheck(&media);
        second = std::min(second, clock.nsecsElapsed() / 1e9);
    }
    std::printf("second check with the media check of %d songs (%lld read, %lld from the "
                "cache): %.2f s (the media pass %.2f s); plain check: %.2f s; %.3f x (target <= "
                "1.5 x)\n",
                songs, static_cast<long long>(media.judged),
                static_cast<long long>(media.fromCache), second, mediaPass, plain,
                plain > 0 ? second / plain : 0.0);
    return 0;
}
