// The recovery of interrupted changes fed a record of arbitrary bytes, as a
// disk someone else prepared may bring one: nothing outside the disk is
// touched (no file beside it changes, none appears, nothing behind a folder
// link that leads out of the disk), and no row outside 1..999999 is written.
//
// Input: the first byte picks the record's name in KARAOKE/Changes (a single
// song's, a renumber's or range's, the group's or the copy log); the rest is
// the record's bytes. The disk: a book with the rows of a CDG song (5) and a
// video song (7), their files, a temporary of number 6, and the folder of
// number 1200's header a link to a folder outside the disk. Before each input
// the disk's files and rows are put back as they were.
#include "fuzz_common.h"

#include "core_api.h"
#include "db_store.h"
#include "jobwait.h"
#include "songchange.h"
#include "songfile_ops.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMap>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <sqlite3.h>
#include <unistd.h>

namespace {

QString g_base;                    // holds the disk and what lies beside it
QString g_root;                    // the disk
QMap<QString, QByteArray> g_files; // the disk's song files, relative to its root
QStringList g_beside;              // the snapshot of everything outside the disk
sqlite3 *g_db = nullptr;
QString g_linkFolder; // the folder of song 1200's header (a link)

const char *const kNames[] = {"000005.chg",        "000006.chg",        "000007.chg",
                              "001200.chg",        "000005-000006.chg", "000007-001200.chg",
                              "000005-000007.chg", "000001-999999.chg", "group.chg",
                              "copies.chg",        "999999.chg",        "000000.chg"};

QString songFolder(int songNo) {
    char path[kSongPathSize] = "SONG";
    path_NumberFolders(songNo, 6, path, sizeof path);
    return QString::fromUtf8(path);
}

// Every file and link below `folder` with its bytes' digest (a link with its
// target), for "nothing changed"; the disk itself is left out.
void snapshot(const QString &folder, QStringList *out) {
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (path == g_root || path.startsWith(g_root + QLatin1Char('/')))
            continue;
        const QFileInfo info(path);
        QString line = path;
        if (info.isSymLink()) {
            line += QStringLiteral(" -> ") + info.symLinkTarget();
        } else if (info.isFile()) {
            QFile file(path);
            file.open(QIODevice::ReadOnly);
            line += QLatin1Char(' ') +
                    QString::fromLatin1(
                        QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha1).toHex());
        }
        *out << line;
    }
    out->sort();
}

void exec(const char *sql) {
    FUZZ_CHECK(sqlite3_exec(g_db, sql, nullptr, nullptr, nullptr) == SQLITE_OK);
}

void putRows() {
    exec("DELETE FROM ORV_SongData; DELETE FROM ORV_Extension;"
         "INSERT INTO ORV_SongData (songNo, Index_Title, Index_Singer, National_Code, SongType) "
         "VALUES (5, 'Title', 'Singer', '0012', '0012'), (7, 'Title', 'Singer', '0012', '0002');"
         "INSERT INTO ORV_Extension (songNo, Extension) VALUES (7, 'mp4');");
}

std::atomic<int> g_progress{0};
void progress(int value) {
    g_progress = value;
}

// Copies a song onto the disk through the core, as the import does.
void copySong(int songNo, int songType, const QString &source) {
    SongCopyRequest r;
    std::memset(&r, 0, sizeof r);
    r.songNo = songNo;
    r.songType = songType;
    r.nationalCode = 12;
    std::strcpy(r.title, "Title");
    std::strcpy(r.singer, "Singer");
    std::strncpy(r.path, source.toUtf8().constData(), sizeof r.path - 1);
    FUZZ_CHECK(ORV_Karaoke_SongCopy(&r) == 0);
    FUZZ_CHECK(core_WaitForJob({}, {}).outcome == JobOutcome::Stored);
    FUZZ_CHECK(songchange_FinishCopy(
                   g_db, {songNo, QStringLiteral("Title"), QStringLiteral("Singer"), 12, songType})
                   .ok);
}

QByteArray pattern(int size, unsigned seed) {
    QByteArray bytes(size, 0);
    for (int i = 0; i < size; ++i) {
        seed = seed * 1103515245u + 12345u;
        bytes[i] = char(seed >> 16);
    }
    return bytes;
}

bool writeFile(const QString &path, const QByteArray &bytes) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(bytes) == bytes.size();
}

// The disk as it was: its song folders and records made anew from the
// snapshot, the link put back, the rows entered again.
void resetDisk() {
    for (const QString &name : QDir(g_root).entryList(QDir::AllEntries | QDir::Hidden |
                                                      QDir::System | QDir::NoDotAndDotDot)) {
        if (name == QLatin1String("KARAOKE"))
            continue;
        const QString path = g_root + QLatin1Char('/') + name;
        if (QFileInfo(path).isSymLink() || QFileInfo(path).isFile())
            QFile::remove(path);
        else
            QDir(path).removeRecursively(); // does not follow the link below it
    }
    const QString karaoke = g_root + QStringLiteral("/KARAOKE");
    for (const QString &name : QDir(karaoke).entryList(QDir::AllEntries | QDir::Hidden |
                                                       QDir::System | QDir::NoDotAndDotDot)) {
        if (name.startsWith(QLatin1String("ZephraDevice.db")))
            continue;
        const QString path = karaoke + QLatin1Char('/') + name;
        if (QFileInfo(path).isDir() && !QFileInfo(path).isSymLink())
            QDir(path).removeRecursively();
        else
            QFile::remove(path);
    }
    for (auto it = g_files.cbegin(); it != g_files.cend(); ++it)
        FUZZ_CHECK(writeFile(g_root + QLatin1Char('/') + it.key(), it.value()));
    const QString link = g_root + QLatin1Char('/') + g_linkFolder;
    QDir().mkpath(QFileInfo(link).path());
    FUZZ_CHECK(QFile::link(g_base + QStringLiteral("/outside/target"), link));
    putRows();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv) {
    static QCoreApplication app(*argc, *argv);
    fuzz_QuietQtMessages();
    g_base = QDir::tempPath() + QStringLiteral("/zephra-fuzz-recovery-%1").arg(::getpid());
    QDir(g_base).removeRecursively();
    g_root = g_base + QStringLiteral("/disk");
    FUZZ_CHECK(QDir().mkpath(g_root + QStringLiteral("/KARAOKE")));
    // What lies beside the disk: files, and a folder a link on the disk leads to.
    FUZZ_CHECK(writeFile(g_base + QStringLiteral("/outside/sentinel.txt"), "do not touch\n"));
    FUZZ_CHECK(writeFile(g_base + QStringLiteral("/outside/target/001200.ORV"), pattern(300, 12)));
    FUZZ_CHECK(
        writeFile(g_base + QStringLiteral("/outside/target/001200.ORV.tmp"), pattern(300, 13)));
    FUZZ_CHECK(writeFile(g_base + QStringLiteral("/sentinel.ORV"), pattern(100, 14)));

    // The disk's songs, copied through the core.
    CoreInit init;
    std::memset(&init, 0, sizeof init);
    std::strncpy(init.rootPath, g_root.toUtf8().constData(), sizeof init.rootPath - 1);
    init.progress = progress;
    FUZZ_CHECK(ORV_Karaoke_Initialize(&init) == 0);
    // At a normal end (every input passed) the book is closed, the core's
    // worker stopped (the thread pool would wait for it) and the disk made
    // here removed; the process then ends at once, since the worker's pool
    // thread still holds what the cipher library keeps per thread. Each
    // input's own leaks are still found while fuzzing (-detect_leaks).
    std::atexit([] {
        ORV_Karaoke_CloseDB(g_db);
        ORV_Karaoke_Terminate();
        QDir(g_base).removeRecursively();
        std::_Exit(0);
    });
    char path[2048] = {0};
    std::strncpy(path, g_root.toUtf8().constData(), sizeof path - 1);
    FUZZ_CHECK(ORV_Karaoke_OpenDB(path, &g_db) == 0);
    ORV_Karaoke_AttachDB(g_db);
    const QString media = g_base + QStringLiteral("/media");
    FUZZ_CHECK(writeFile(media + QStringLiteral("/Title-Singer.mp3"), pattern(3000, 1)));
    FUZZ_CHECK(writeFile(media + QStringLiteral("/Title-Singer.cdg"), pattern(2400, 2)));
    QByteArray video = pattern(8000, 3);
    std::memcpy(video.data(),
                "\x00\x00\x00\x18"
                "ftypmp42\x00\x00\x00\x00"
                "mp42isom",
                24);
    FUZZ_CHECK(writeFile(media + QStringLiteral("/Clip-Singer.mp4"), video));
    copySong(5, 12, media + QStringLiteral("/Title-Singer.cdg"));
    copySong(7, 2, media + QStringLiteral("/Clip-Singer.mp4"));
    QDir(media).removeRecursively();
    ORV_Karaoke_AttachDB(nullptr);

    QDirIterator it(g_root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        const QString relative = file.mid(g_root.size() + 1);
        if (relative.startsWith(QLatin1String("KARAOKE/")))
            continue;
        QFile f(file);
        FUZZ_CHECK(f.open(QIODevice::ReadOnly));
        g_files.insert(relative, f.readAll());
    }
    FUZZ_CHECK(g_files.size() == 3);
    // A temporary of number 6 (song 5's header), for a copy or renumber to move.
    const QString five = songFolder(5) + QStringLiteral("/000005.ORV");
    g_files.insert(songFolder(6) + QStringLiteral("/000006.ORV.tmp"), g_files.value(five));
    g_linkFolder = songFolder(1200);
    resetDisk();
    snapshot(g_base, &g_beside);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0)
        return 0;
    const QString name = QLatin1String(kNames[data[0] % (sizeof kNames / sizeof *kNames)]);
    const QString changes = g_root + QStringLiteral("/KARAOKE/Changes");
    QDir().mkpath(changes);
    FUZZ_CHECK(writeFile(changes + QLatin1Char('/') + name,
                         QByteArray(reinterpret_cast<const char *>(data + 1), int(size - 1))));

    const QStringList waiting = songchange_Waiting(g_root);
    const RecoveryReport report = songchange_Recover(g_db, g_root);
    // FUZZ_RECOVERY_VERBOSE=1 prints what the recovery made of each input
    // (to see that the seeds are records it acts on).
    if (std::getenv("FUZZ_RECOVERY_VERBOSE"))
        std::fprintf(stderr, "%s: %s | %s\n", qPrintable(name), qPrintable(waiting.join("; ")),
                     qPrintable(report.lines.join("; ")));

    QStringList beside;
    snapshot(g_base, &beside);
    if (beside != g_beside) {
        for (const QString &line : beside)
            if (!g_beside.contains(line))
                std::fprintf(stderr, "appeared or changed: %s\n", qPrintable(line));
        for (const QString &line : g_beside)
            if (!beside.contains(line))
                std::fprintf(stderr, "gone or changed: %s\n", qPrintable(line));
    }
    FUZZ_CHECK(beside == g_beside);
    sqlite3_stmt *stmt = nullptr;
    FUZZ_CHECK(sqlite3_prepare_v2(g_db,
                                  "SELECT (SELECT COUNT(*) FROM ORV_SongData WHERE songNo < 1 OR "
                                  "songNo > 999999 OR typeof(songNo) <> 'integer') + (SELECT "
                                  "COUNT(*) FROM ORV_Extension WHERE songNo < 1 OR songNo > "
                                  "999999 OR typeof(songNo) <> 'integer')",
                                  -1, &stmt, nullptr) == SQLITE_OK);
    FUZZ_CHECK(sqlite3_step(stmt) == SQLITE_ROW);
    const int outside = sqlite3_column_int(stmt, 0);
    sqlite3_finalize(stmt);
    FUZZ_CHECK(outside == 0);
    resetDisk();
    return 0;
}
