/*
 * Builds media test fixtures: it runs the ffmpeg command line to make short synthetic videos and
 * MP3s, and builds the bytes a song is expected to be stored as. codecArguments picks the encoder
 * and container flags for each extension that mediaFixtureExtensions lists, and makeVideo and
 * makeMp3 pass their inputs through runFfmpeg. storedVideo and storedCdg apply the songdata
 * routines to raw media and return the expected stored bytes, so tests can compare them with files
 * on disk.
 */
#include "mediafixtures.h"

#include "songdata.h"

#include <QProcess>

#include <cstring>
#include <vector>

namespace {

// Matches case-insensitively, so "MP4" gets the mp4 flags. An unknown extension gets no flags,
// leaving encoder and format to ffmpeg's choice from the output path.
QStringList codecArguments(const QString &ext) {
    const QString e = ext.toLower();
    auto args = [](const char *text) { return QString::fromLatin1(text).split(QLatin1Char(' ')); };
    if (e == "mp4" || e == "mov" || e == "m4v")
        return args("-c:v mpeg4 -c:a aac -f mp4");
    if (e == "f4v")
        return args("-c:v libx264 -preset ultrafast -c:a aac -f f4v");
    if (e == "avi" || e == "divx")
        return args("-c:v mpeg4 -c:a mp2 -f avi");
    if (e == "rm" || e == "rmvb")
        return args("-c:v rv10 -c:a ac3 -f rm");
    if (e == "mpg" || e == "dat")
        return args("-c:v mpeg1video -c:a mp2 -f mpeg");
    if (e == "mpeg" || e == "vob" || e == "m2p")
        return args("-c:v mpeg2video -c:a mp2 -f vob");
    if (e == "mkv")
        return args("-c:v mpeg4 -c:a mp2 -f matroska");
    if (e == "ts" || e == "m2ts" || e == "m2t" || e == "mts" || e == "tp" || e == "trp")
        return args("-c:v mpeg2video -c:a mp2 -f mpegts");
    if (e == "flv")
        return args("-c:v flv -c:a libmp3lame -ar 22050 -f flv");
    if (e == "asf" || e == "wmv")
        return args("-c:v wmv2 -c:a wmav2 -f asf");
    // The 3gp and 3g2 container names equal the extension, so the lowercased extension is appended
    // as the -f value.
    if (e == "3gp" || e == "3g2")
        return args("-c:v h263 -s 128x96 -c:a aac -ar 8000 -ac 1 -f") + QStringList{e};
    if (e == "m1v")
        return args("-an -c:v mpeg1video -f mpeg1video");
    if (e == "m2v")
        return args("-an -c:v mpeg2video -f mpeg2video");
    if (e == "webm")
        return args("-c:v libvpx -c:a libvorbis -f webm");
    return {};
}

} // namespace

// Every extension listed here has its own branch in codecArguments.
QStringList mediaFixtureExtensions() {
    return {"mp4",  "mov", "avi", "divx", "rmvb", "rm",  "mpg",  "mpeg", "mkv", "ts",
            "m2ts", "m2t", "mts", "flv",  "vob",  "dat", "m4v",  "asf",  "f4v", "3gp",
            "3g2",  "m1v", "m2v", "tp",   "trp",  "m2p", "webm", "wmv"};
}

// The fixed flags disable stdin, print only errors and overwrite existing output. The wait is
// capped at 120000 ms, two minutes. Failure covers a timeout, a crash or a nonzero exit, and
// stderr is copied only on failure and only when error is non-null.
bool runFfmpeg(const QStringList &arguments, QString *error) {
    QProcess p;
    p.start(QStringLiteral("ffmpeg"), QStringList{"-nostdin", "-v", "error", "-y"} + arguments);
    const bool ok =
        p.waitForFinished(120000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    if (!ok && error)
        *error = QString::fromLocal8Bit(p.readAllStandardError());
    return ok;
}

// Uses two generated inputs of the same length, a 64x48 test pattern at 25 frames per second and a
// 440 Hz tone. -shortest ends the output with the shorter input.
bool makeVideo(const QString &path, const QString &ext, QString *error, int seconds) {
    const QString d = QString::number(seconds);
    QStringList args{"-f", "lavfi", "-i", "testsrc=size=64x48:rate=25:duration=" + d,
                     "-f", "lavfi", "-i", "sine=frequency=440:duration=" + d};
    return runFfmpeg(args + codecArguments(ext) + QStringList{"-shortest", path}, error);
}

bool makeMp3(const QString &path, double seconds, QString *error) {
    return runFfmpeg({"-f", "lavfi", "-i",
                      QStringLiteral("sine=frequency=330:duration=%1").arg(seconds), "-c:a",
                      "libmp3lame", "-b:a", "64k", "-f", "mp3", path},
                     error);
}

// Returns a zero-filled buffer of 300 packets of 24 bytes per second plus extra bytes; for
// example, 2 seconds with extra 5 gives 600*24+5 = 14405 bytes.
QByteArray cdgBytes(double seconds, int extra) {
    return QByteArray(int(seconds * 300) * 24 + extra, '\0');
}

QByteArray storedVideo(const QByteArray &video) {
    QByteArray out = video;
    // Shuffles only the first kShuffleBlockSize bytes, or the whole video if it is shorter. Bytes
    // after that stay as copied into out.
    const std::size_t head = std::size_t(std::min<int>(video.size(), kShuffleBlockSize));
    songdata_ShuffleHead(reinterpret_cast<const unsigned char *>(video.constData()),
                         reinterpret_cast<unsigned char *>(out.data()), head);
    return out;
}

// Builds a header with empty title and singer, national code 12 and the two part sizes, then
// scrambles only the CDG part with the same context. The MP3 sits unchanged between the header and
// the scrambled part.
QByteArray storedCdg(int songNo, const QByteArray &mp3, const QByteArray &cdg) {
    SongFileContext ctx{};
    static const pf_char noText[1] = {0};
    ctx.title = noText;
    ctx.singer = noText;
    ctx.songNumber = songNo;
    ctx.songKind = kSongKindCdg;
    ctx.nationalCode = 12;
    ctx.part1Size = std::uint32_t(mp3.size());
    ctx.part2Size = std::uint32_t(cdg.size());
    songdata_FillHeader(&ctx);
    songdata_MakeKey(&ctx);
    std::vector<unsigned char> header(kSongHeaderSize);
    songdata_WriteHeader(&ctx, header.data());
    QByteArray scrambled = cdg;
    songdata_Scramble(&ctx, scrambled.data(), std::size_t(scrambled.size()));
    return QByteArray(reinterpret_cast<const char *>(header.data()), kSongHeaderSize) + mp3 +
           scrambled;
}
