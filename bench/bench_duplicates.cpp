// Duplicates benchmark, three measures, each beside a baseline run in the
// same run:
//  1. the name tier over an encrypted book of R rows (default 200,000; a
//     tenth of them alike by name), beside the sqlcipher shell's GROUP BY of
//     the same keys stored in a table of that book (target: <= 2 s);
//  2. the bytes tier over F data files of M MiB all of one size (so every
//     file is read; half of them pairs), beside `xxhsum` of the same files
//     through `xargs -P8`;
//  3. the fingerprints of S songs (a few recordings, each stored under many
//     numbers) beside `fpcalc` of the same source files, one after another.
// The cache is new for each timed run (nothing comes from it).
//
//   bench_duplicates [rows] [files] [mib] [songs]
#include "db_store.h"
#include "dupfind.h"
#include "dupnames.h"
#include "songchange.h"
#include "songdata.h"
#include "songfile_ops.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <sqlite3.h>

namespace {

// Turns the timer's nanoseconds into milliseconds as a double, e.g. 2,500,000 ns gives 2.5 ms.
double ms(const QElapsedTimer &t) {
    return double(t.nsecsElapsed()) / 1e6;
}

// True only for SQLITE_OK; the error message sqlite3_exec could hand back is not asked for.
bool exec(sqlite3 *db, const char *sql) {
    return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

// Runs the command through `bash -c` so that pipes and quotes in it work; the time includes
// starting bash. Standard output goes to the null device so printing costs nothing, while errors
// still reach this process's stderr.
bool shell(const QString &command, double *msOut) {
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.setStandardOutputFile(QProcess::nullDevice());
    QElapsedTimer t;
    t.start();
    p.start(QStringLiteral("bash"), {QStringLiteral("-c"), command});
    // Fails if the command is still running after an hour (3,600,000 ms) or exits non-zero; the
    // time is stored either way, and the callers ignore the result.
    const bool ok = p.waitForFinished(3600000) && p.exitCode() == 0;
    *msOut = ms(t);
    return ok;
}

// Rows 1..count of type `type`; every tenth title is a variant of the one
// before it (case, accents, a tag, singer order).
bool fillBook(sqlite3 *db, int count, int type) {
    // One transaction for all rows, so the inserts are committed together instead of one at a
    // time.
    if (!exec(db, "BEGIN"))
        return false;
    sqlite3_stmt *stmt = nullptr;
    sqlite3_prepare_v2(db,
                       "INSERT INTO ORV_SongData (songNo, Index_Title, Index_Singer, SongType, "
                       "Use_YN) VALUES (?, ?, ?, ?, 'Y')",
                       -1, &stmt, nullptr);
    const char *words[] = {"Love", "Night", "Rain", "Heart", "Dream", "River", "Café", "Light"};
    for (int n = 1; stmt && n <= count; ++n) {
        // A multiple of ten takes the row before it as its base, e.g. n = 20 gives base 19: title
        // "Heart Rain 19", singer "Singer 19 & Band 5". Row 20 becomes "HEART RAIN 19 (Karaoke
        // Version)" by "Band 5, Singer 19".
        const int base = n % 10 == 0 ? n - 1 : n;
        QByteArray title = QByteArray(words[base % 8]) + " " + words[(base / 8) % 8] + " " +
                           QByteArray::number(base);
        QByteArray singer =
            "Singer " + QByteArray::number(base % 5000) + " & Band " + QByteArray::number(base % 7);
        if (n != base) {
            // QByteArray::toUpper changes only ASCII letters, so the é of "Café" keeps its bytes.
            title = title.toUpper() + " (Karaoke Version)";
            singer = "Band " + QByteArray::number(base % 7) + ", Singer " +
                     QByteArray::number(base % 5000);
        }
        sqlite3_bind_int(stmt, 1, n);
        // SQLITE_TRANSIENT makes SQLite copy the text, since title and singer are rebuilt on the
        // next pass.
        sqlite3_bind_text(stmt, 2, title.constData(), title.size(), SQLITE_TRANSIENT);
        sqlite3_bind_text(stmt, 3, singer.constData(), singer.size(), SQLITE_TRANSIENT);
        // The song type is bound as its decimal text.
        const QByteArray t = QByteArray::number(type);
        sqlite3_bind_text(stmt, 4, t.constData(), t.size(), SQLITE_TRANSIENT);
        if (sqlite3_step(stmt) != SQLITE_DONE)
            return false;
        sqlite3_reset(stmt);
    }
    sqlite3_finalize(stmt);
    return exec(db, "COMMIT");
}

bool writeFile(const QString &path, const QByteArray &bytes) {
    // Makes the parent folders first, since a song's file may lie in a folder not yet made.
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    // True only when every byte was written; QFile closes the file when it goes out of scope.
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// The stored form of a video: its head shuffled as the disk holds it.
QByteArray stored(QByteArray video) {
    // Only the first kShuffleBlockSize bytes are shuffled; a video shorter than that is shuffled
    // whole.
    const std::size_t head = std::min<std::size_t>(std::size_t(video.size()), kShuffleBlockSize);
    // In place: the same buffer is source and target. `video` is taken by value and data()
    // detaches Qt's shared copy, so the caller's bytes stay unshuffled.
    songdata_ShuffleHead(reinterpret_cast<unsigned char *>(video.data()),
                         reinterpret_cast<unsigned char *>(video.data()), head);
    return video;
}

// Smallest time of `runs` calls; starting from 1e300 lets any first run replace it.
double bestOf(int runs, const std::function<double()> &once) {
    double best = 1e300;
    for (int i = 0; i < runs; ++i)
        best = std::min(best, once());
    return best;
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    // Bad numbers give the floors, because atoi returns 0 for text, e.g. `abc` for rows gives
    // max(10, 0) = 10.
    const int rows = argc > 1 ? std::max(10, std::atoi(argv[1])) : 200000;
    const int files = argc > 2 ? std::max(2, std::atoi(argv[2])) : 400;
    const int mib = argc > 3 ? std::max(1, std::atoi(argv[3])) : 4;
    const int songs = argc > 4 ? std::max(2, std::atoi(argv[4])) : 1000;
    QTemporaryDir temp;
    // One cache path for all three measures; `fresh` deletes the file so a timed run cannot reuse
    // earlier results.
    const QString cache = temp.filePath("cache/dup.cache");
    auto fresh = [&] { QFile::remove(cache); };

    // 1. Names.
    {
        const QString root = temp.filePath("names");
        QDir().mkpath(root + "/KARAOKE");
        // The book sits in KARAOKE under the root that dup_Find is later given.
        const QByteArray path = QString(root + "/KARAOKE/ZephraDevice.db").toUtf8();
        sqlite3 *db = nullptr;
        if (db_Open(path.constData(), &db) != 0 || !fillBook(db, rows, kSongTypeCdg)) {
            std::fprintf(stderr, "cannot make the book\n");
            return 1;
        }
        DupOptions options;
        // Only the name tier runs here.
        options.bytes = options.recording = false;
        options.cachePath = cache;
        std::size_t groups = 0;
        const double ours = bestOf(3, [&] {
            QElapsedTimer t;
            t.start();
            groups = std::size_t(dup_Find(db, root, options).groups.size());
            return ms(t);
        });
        // The same keys in a table of the book, grouped by the shell.
        exec(db, "CREATE TABLE DupKeys (t TEXT, s TEXT)");
        exec(db, "BEGIN");
        sqlite3_stmt *read = nullptr, *write = nullptr;
        sqlite3_prepare_v2(db, "SELECT Index_Title, Index_Singer FROM ORV_SongData", -1, &read,
                           nullptr);
        sqlite3_prepare_v2(db, "INSERT INTO DupKeys VALUES (?, ?)", -1, &write, nullptr);
        while (sqlite3_step(read) == SQLITE_ROW) {
            const QByteArray t =
                dup_TitleKey(
                    QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(read, 0))))
                    .toUtf8();
            const QByteArray s =
                dup_SingerKey(
                    QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(read, 1))))
                    .toUtf8();
            sqlite3_bind_text(write, 1, t.constData(), t.size(), SQLITE_TRANSIENT);
            sqlite3_bind_text(write, 2, s.constData(), s.size(), SQLITE_TRANSIENT);
            sqlite3_step(write);
            sqlite3_reset(write);
        }
        sqlite3_finalize(read);
        sqlite3_finalize(write);
        exec(db, "COMMIT");
        db_Close(db);
        char key[2048] = {0};
        db_MakeKey(key);
        const QString script = temp.filePath("group.sql");
        writeFile(script, "PRAGMA key = '" + QByteArray(key).replace("'", "''") +
                              "';\nSELECT t, s, count(*) FROM DupKeys GROUP BY t, s HAVING "
                              "count(*) > 1;\n");
        const double base = bestOf(3, [&] {
            double m = 0;
            // The shell reads the script on standard input, and its result rows go to the null
            // device.
            shell(QStringLiteral("sqlcipher '%1' < '%2'").arg(QString::fromUtf8(path), script), &m);
            return m;
        });
        // A ratio above 1 means the name tier is slower than the shell's GROUP BY.
        std::printf("names: %d rows, %zu groups: ours %.0f ms, shell GROUP BY %.0f ms, ratio "
                    "%.2f (target <= 2000 ms)\n",
                    rows, groups, ours, base, ours / base);
    }

    // 2. Bytes.
    {
        const QString root = temp.filePath("bytes");
        QDir().mkpath(root + "/KARAOKE");
        const QByteArray path = QString(root + "/KARAOKE/ZephraDevice.db").toUtf8();
        sqlite3 *db = nullptr;
        if (db_Open(path.constData(), &db) != 0 || !fillBook(db, files, kSongTypeVideo)) {
            std::fprintf(stderr, "cannot make the book\n");
            return 1;
        }
        // mib << 20 bytes per file, e.g. 4 gives 4,194,304, so every file has one size and size
        // alone cannot pair them.
        QByteArray data(mib << 20, '\0');
        for (int n = 1; n <= files; ++n) {
            // Before each odd song one byte in every 4096 is set at random. The even song after it
            // writes the same bytes, so songs 1 and 2, 3 and 4 and so on are pairs.
            if (n % 2 == 1)
                for (int i = 0; i < data.size(); i += 4096)
                    data[i] = char(QRandomGenerator::global()->generate());
            // Only the shuffled stored form is written, at the first path songchange_FilesOf gives
            // for a video.
            writeFile(songchange_FilesOf(root, n, kSongTypeVideo).first(), stored(data));
        }
        DupOptions options;
        options.name = options.recording = false;
        options.cachePath = cache;
        std::size_t groups = 0;
        const double ours = bestOf(3, [&] {
            // Each timed run starts without the cache, so every file is read.
            fresh();
            QElapsedTimer t;
            t.start();
            groups = std::size_t(dup_Find(db, root, options).groups.size());
            return ms(t);
        });
        const double base = bestOf(3, [&] {
            double m = 0;
            // Eight xxhsum processes at a time, each given up to 16 files.
            shell(QStringLiteral("find '%1' -name '*.BMV' -print0 | xargs -0 -P8 -n16 xxhsum -H128")
                      .arg(root),
                  &m);
            return m;
        });
        db_Close(db);
        // MiB/s is files × mib over seconds, e.g. 400 files of 4 MiB in 800 ms gives 2000 MiB/s.
        std::printf("bytes: %d files of %d MiB, %zu groups: ours %.0f ms (%.0f MiB/s), xxhsum -P8 "
                    "%.0f ms, ratio %.2f\n",
                    files, mib, groups, ours, files * mib / (ours / 1000), base, ours / base);
    }

    // 3. Fingerprints.
    {
        const QString root = temp.filePath("prints");
        const QString sources = temp.filePath("sources");
        QDir().mkpath(root + "/KARAOKE");
        QDir().mkpath(sources);
        const QByteArray path = QString(root + "/KARAOKE/ZephraDevice.db").toUtf8();
        sqlite3 *db = nullptr;
        if (db_Open(path.constData(), &db) != 0 || !fillBook(db, songs, kSongTypeVideo)) {
            std::fprintf(stderr, "cannot make the book\n");
            return 1;
        }
        // Song n uses recording n % 8, so 1000 songs store each recording under 125 numbers.
        constexpr int kRecordings = 8;
        QVector<QByteArray> recordings;
        for (int r = 0; r < kRecordings; ++r) {
            const QString file = temp.filePath(QStringLiteral("r%1.mp4").arg(r));
            double m = 0;
            // Each recording gets its own tone: base 180 + 40r Hz plus 0..6 steps of 20 + 9r Hz,
            // the step changing 1.2 + 0.3r times a second. The escaped comma keeps mod's arguments
            // inside one filter option.
            shell(QStringLiteral("ffmpeg -nostdin -v error -y -f lavfi -i "
                                 "'aevalsrc=0.5*sin(2*PI*(%1+%2*floor(mod(t*%3\\,7)))*t):s=44100:"
                                 "d=60' -f lavfi -i testsrc=size=96x64:rate=5:d=60 -shortest "
                                 "-c:v mpeg4 -c:a aac '%4'")
                      .arg(180 + 40 * r)
                      .arg(20 + 9 * r)
                      .arg(1.2 + 0.3 * r)
                      .arg(file),
                  &m);
            // An ffmpeg failure is not checked; a missing file reads as empty.
            QFile f(file);
            f.open(QIODevice::ReadOnly);
            recordings << f.readAll();
        }
        for (int n = 1; n <= songs; ++n) {
            const QByteArray &video = recordings[n % kRecordings];
            writeFile(songchange_FilesOf(root, n, kSongTypeVideo).first(), stored(video));
            // The unshuffled video is kept as a source, so fpcalc reads plain MP4s.
            writeFile(sources + QStringLiteral("/%1.mp4").arg(n), video);
        }
        DupOptions options;
        options.name = options.bytes = false;
        options.cachePath = cache;
        std::size_t groups = 0;
        // A single cold run, not best of three, because the fingerprints are far slower than the
        // other tiers.
        fresh();
        QElapsedTimer t;
        t.start();
        groups = std::size_t(dup_Find(db, root, options).groups.size());
        const double ours = ms(t);
        double base = 0;
        // -n1 without -P runs one fpcalc per file, one after another.
        shell(QStringLiteral("find '%1' -name '*.mp4' -print0 | xargs -0 -n1 fpcalc -raw")
                  .arg(sources),
              &base);
        db_Close(db);
        std::printf("fingerprints: %d songs of 60 s, %zu groups: ours %.0f ms, fpcalc %.0f ms, "
                    "ratio %.2f\n",
                    songs, groups, ours, base, ours / base);
    }
    return 0;
}
