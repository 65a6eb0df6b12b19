// A snapshot of the book (the engine's online backup through the cipher, the
// copy flushed and renamed into KARAOKE/Snapshots/) of an N-song encrypted
// book, beside `cp` of the same file followed by a flush of the copy, in the
// same run; and, to show the cipher's share, the sqlcipher shell reading every
// page of the book. Each is run three times; the middle time counts.
//
//   bench_snapshot [songs] [--dir <folder>]
//
// songs: default 200000. --dir: where the disk is made (default: the
// temporary folder).
#include "booksnapshot.h"
#include "db_store.h"
#include "bookwriter.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <unistd.h>

namespace {

double middle(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// The book of `songs` rows as the rebuild enters them (one video song in four).
bool makeBook(const QString &path, int songs) {
    sqlite3 *db = nullptr;
    if (db_Open(QFile::encodeName(path).constData(), &db) != 0)
        return false;
    {
        BookWriter writer(db);
        for (int i = 0; i < songs; ++i) {
            SongRowValues row;
            row.songNo = 1 + int(std::int64_t(i) * 999998 / std::max(1, songs - 1));
            const bool video = i % 4 == 0;
            row.songType = video ? 2 : 12;
            row.songTypeText = video ? "0002" : "0012";
            row.nationalCode = "0012";
            row.title = QStringLiteral("Song title number %1").arg(row.songNo).toUtf8();
            row.singer = QStringLiteral("Singer %1").arg(row.songNo % 997).toUtf8();
            row.titleInitials = "STN";
            row.singerInitials = "S";
            row.titleAlphabet = "S";
            row.singerAlphabet = "S";
            if (!writer.insert(row, video ? "mp4" : nullptr))
                return false;
        }
    }
    return db_Close(db) == 0;
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    int songs = 200000;
    QString base = QDir::tempPath();
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--dir") && i + 1 < args.size())
            base = args[++i];
        else
            songs = std::max(1, args[i].toInt());
    }
    QTemporaryDir disk(base + QStringLiteral("/bench_snapshot-XXXXXX"));
    const QString root = disk.path();
    QDir(root).mkpath(QStringLiteral("KARAOKE"));
    const QString book = root + QStringLiteral("/KARAOKE/ZephraDevice.db");
    if (!makeBook(book, songs)) {
        std::fprintf(stderr, "the book could not be made\n");
        return 1;
    }
    const double mib = double(QFileInfo(book).size()) / (1024.0 * 1024.0);

    std::vector<double> cpTimes, snapTimes;
    QElapsedTimer clock;
    for (int run = 0; run < 3; ++run) {
        const QString copy = root + QStringLiteral("/KARAOKE/copy%1.db").arg(run);
        clock.start();
        if (QProcess::execute(QStringLiteral("cp"), {book, copy}) != 0)
            return 1;
        QFile written(copy);
        if (!written.open(QIODevice::ReadWrite) || ::fsync(written.handle()) != 0)
            return 1;
        cpTimes.push_back(clock.nsecsElapsed() / 1e9);
        written.close();
        QFile::remove(copy);

        sqlite3 *db = nullptr;
        if (db_Open(QFile::encodeName(book).constData(), &db) != 0)
            return 1;
        clock.restart();
        const BookSnapshot snapshot = booksnapshot_Take(db, root, 5);
        snapTimes.push_back(clock.nsecsElapsed() / 1e9);
        db_Close(db);
        if (!snapshot.taken) {
            std::fprintf(stderr, "no snapshot: %s\n", qPrintable(snapshot.error));
            return 1;
        }
        QFile::remove(snapshot.path);
    }
    // The cipher's share: the sqlcipher shell reading every page of the
    // book (each page decrypted and its HMAC checked once; a snapshot also
    // encrypts each page again).
    std::vector<double> shellTimes;
    char key[2048] = {0};
    db_MakeKey(key);
    for (int run = 0; run < 3; ++run) {
        QProcess shell;
        clock.restart();
        shell.start(QStringLiteral("sqlcipher"), {book});
        shell.write("PRAGMA key = '" + QByteArray(key) +
                    "';\nSELECT count(*) FROM ORV_SongData WHERE Index_Title GLOB '*zz*';\n");
        shell.closeWriteChannel();
        if (!shell.waitForFinished(600000))
            return 1;
        shellTimes.push_back(clock.nsecsElapsed() / 1e9);
    }
    const double cpSeconds = middle(cpTimes), snapSeconds = middle(snapTimes);
    std::printf("book of %d songs, %.1f MiB\n", songs, mib);
    std::printf("cp + flush        %.3f s (%.0f MiB/s)\n", cpSeconds, mib / cpSeconds);
    std::printf("snapshot          %.3f s (%.0f MiB/s)\n", snapSeconds, mib / snapSeconds);
    std::printf("sqlcipher shell reading every page: %.3f s\n", middle(shellTimes));
    std::printf("ratio snapshot / cp: %.2f\n", snapSeconds / cpSeconds);
    std::printf("ratio snapshot / shell read: %.2f\n", snapSeconds / middle(shellTimes));
    return 0;
}
