/*
 * Runs a player disk in temporary folders for the import tests and reads back what the import
 * leaves there. The constructor starts the core with a progress callback and then opens and
 * attaches the song database. The first step that fails is recorded in failure, and db stays null.
 * Helpers empty or seed the song tables through exec. Results are read back without the dialog:
 * rows through an external sqlcipher process keyed with the same passphrase, video data with its
 * head unshuffled, and CDG containers split and run through the song's scramble. ImportDiskTest
 * makes one disk before a case's first test and deletes it after the last.
 */
#include "importfixture.h"

#include "db_store.h"
#include "progress.h"
#include "songdata.h"
#include "songfile_ops.h"
#include "testfiles.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QtEndian>
#include <QtTest>
#include <cstring>
#include <sqlite3.h>

namespace {

// Handed to the core as its progress callback: each reported value lands in the shared
// copyPercent, which the tests' timers poll with load() to act in the middle of a copy.
void storePercent(int value) {
    copyPercent.store(value);
}

// The buffer is zeroed first, so the key db_MakeKey writes ends in a terminator as long as it is
// shorter than the buffer; fromUtf8 stops there.
QString passphrase() {
    char key[2048];
    std::memset(key, 0, sizeof key);
    db_MakeKey(key);
    return QString::fromUtf8(key);
}

} // namespace

// The steps run in order: temporary folders and the KARAOKE folder, then core start, then
// database. Each failure names its step and returns with db still null, so ready() is false and
// initTestCase reports why().
ImportDisk::ImportDisk() {
    if (!disk.isValid() || !media.isValid() ||
        !QDir(disk.path()).mkdir(QStringLiteral("KARAOKE"))) {
        failure = QStringLiteral("temporary folders");
        return;
    }
    CoreInit init;
    std::memset(&init, 0, sizeof init);
    // The root is passed with a trailing slash; strncpy copies at most one byte less than the
    // field into the zeroed struct, so the path always stays terminated.
    const QByteArray rootUtf8 = (disk.path() + QLatin1Char('/')).toUtf8();
    std::strncpy(init.rootPath, rootUtf8.constData(), sizeof init.rootPath - 1);
    init.progress = storePercent;
    if (ORV_Karaoke_Initialize(&init) != 0) {
        failure = QStringLiteral("ORV_Karaoke_Initialize");
        return;
    }
    char path[2048] = {0};
    std::strncpy(path, rootUtf8.constData(), sizeof path - 1);
    sqlite3 *conn = nullptr;
    // Only this failure calls Terminate, because the core was started by the step before; when
    // Initialize itself fails there is nothing to stop.
    if (ORV_Karaoke_OpenDB(path, &conn) != 0) {
        failure = QStringLiteral("ORV_Karaoke_OpenDB");
        ORV_Karaoke_Terminate();
        return;
    }
    ORV_Karaoke_AttachDB(conn);
    // db is set last, after the attach, so ready() turns true only once every step has succeeded.
    db = conn;
}

// The core is stopped before the connection is closed. When opening never succeeded db is null and
// only Terminate runs.
ImportDisk::~ImportDisk() {
    ORV_Karaoke_Terminate();
    if (db)
        ORV_Karaoke_CloseDB(db);
}

QString ImportDisk::makeMedia(const QString &relative, const QByteArray &bytes) {
    const QString path = media.path() + QLatin1Char('/') + relative;
    writeFile(path, bytes);
    return path;
}

bool ImportDisk::exec(const QString &sql) {
    // sqlite3_exec runs each statement of the string in turn, which lets clearSongs pass two
    // deletes at once. Only success is reported; no error text is kept.
    return sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, nullptr) == SQLITE_OK;
}

bool ImportDisk::clearSongs() {
    return exec(QStringLiteral("delete from ORV_SongData; delete from ORV_Extension;"));
}

bool ImportDisk::clearSongsAndFiles() {
    // Files are touched only once both tables were emptied; failures of the single file removals
    // are not checked.
    if (!clearSongs())
        return false;
    for (const QString &f : songFiles())
        QFile::remove(disk.path() + "/" + f);
    // The trash's entries are folders: they go whole.
    QDir(disk.path() + "/KARAOKE/Trash").removeRecursively();
    return true;
}

bool ImportDisk::addSongs(const QList<int> &numbers) {
    // Stops at the first insert that fails and leaves the rows made before it. For example {1, 2}
    // gives the rows 1|Old1|Singer1 and 2|Old2|Singer2, which the conflict tests show as "Existing
    // : Old1-Singer1".
    for (int n : numbers)
        if (!exec(QStringLiteral("insert into ORV_SongData (songNo, Index_Title, Index_Singer) "
                                 "values (%1, 'Old%1', 'Singer%1');")
                      .arg(n)))
            return false;
    return true;
}

// The shell gets the database path as its argument and the whole script on standard input. Closing
// the write channel ends its input, so it exits after the select. It may take up to ten seconds to
// start and sixty to finish.
QStringList ImportDisk::shellRows(QString *error) const {
    QProcess p;
    p.start(QStringLiteral("/usr/bin/sqlcipher"),
            {disk.path() + QStringLiteral("/KARAOKE/ZephraDevice.db")});
    if (!p.waitForStarted(10000)) {
        if (error)
            *error = QStringLiteral("sqlcipher shell did not start");
        return {};
    }
    const QString script =
        QStringLiteral("PRAGMA key = '") + passphrase().replace(QLatin1Char('\''), "''") +
        QStringLiteral("';\n.headers off\n.mode list\n"
                       "select songNo, Index_Title, Index_Singer, National_Code, Title_Inisial, "
                       "Singer_Inisial, Volume_Code, SongType, Use_YN, Device from ORV_SongData "
                       "order by songNo;\n");
    p.write(script.toUtf8());
    p.closeWriteChannel();
    p.waitForFinished(60000);
    // error always receives the shell's standard error, even when rows came back, so callers can
    // print it beside a failed comparison.
    if (error)
        *error = QString::fromUtf8(p.readAllStandardError());
    QStringList rows =
        QString::fromUtf8(p.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // Newer shells echo "ok" for the key pragma.
    rows.removeAll(QStringLiteral("ok"));
    return rows;
}

QString ImportDisk::orvFile(int songNo) {
    // The core fills the zeroed buffer with the song file's path for this number. bmvFile below
    // asks for both the video and header paths and keeps only the video path.
    char path[kSongPathSize] = {0};
    path_SongFile(songNo, path, sizeof path);
    return QString::fromUtf8(path);
}

QString ImportDisk::bmvFile(int songNo) {
    char video[kSongPathSize] = {0};
    char header[kSongPathSize] = {0};
    path_VideoFiles(songNo, video, sizeof video, header, sizeof header);
    return QString::fromUtf8(video);
}

QByteArray ImportDisk::storedVideo(int songNo) {
    // Only the first kShuffleBlockSize bytes are unshuffled in place, or the whole file when it is
    // shorter; a missing file gives an empty array.
    QByteArray data = readFile(bmvFile(songNo));
    const int head = qMin(data.size(), kShuffleBlockSize);
    auto *bytes = reinterpret_cast<unsigned char *>(data.data());
    songdata_UnshuffleHead(bytes, bytes, std::size_t(head));
    return data;
}

bool ImportDisk::storedCdg(int songNo, QByteArray *mp3, QByteArray *cdg) {
    const QByteArray file = readFile(orvFile(songNo));
    // A file shorter than the header, or one whose fields do not describe header, MP3 part and CDG
    // part laid end to end up to the file's end, returns false and leaves the outputs as they
    // were.
    if (file.size() < kSongHeaderSize)
        return false;
    const auto *h = reinterpret_cast<const uchar *>(file.constData());
    const quint32 mp3Size = qFromBigEndian<quint32>(h + 788);
    const quint32 cdgOffset = qFromBigEndian<quint32>(h + 2036);
    const quint32 cdgSize = qFromBigEndian<quint32>(h + 2040);
    // The sum is taken in 64 bits, so a huge CDG size cannot wrap around and match the file size
    // by accident.
    if (cdgOffset != kSongHeaderSize + mp3Size || qint64(cdgOffset) + cdgSize != file.size())
        return false;
    *mp3 = file.mid(kSongHeaderSize, int(mp3Size));
    *cdg = file.mid(int(cdgOffset));
    // The key is made from the song number alone, and the same scramble call is run over the CDG
    // part to give the bytes the import was handed.
    SongFileContext ctx{};
    ctx.songNumber = songNo;
    songdata_MakeKey(&ctx);
    songdata_Scramble(&ctx, cdg->data(), std::size_t(cdg->size()));
    return true;
}

QStringList ImportDisk::songFiles() const {
    QStringList out;
    // Hidden files are included, so leftovers such as temporaries are seen too. The database is
    // skipped wherever its path matches. Paths are sorted and relative to the disk, so comparisons
    // do not depend on directory order.
    QDirIterator it(disk.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (!path.contains(QStringLiteral("/KARAOKE/ZephraDevice.db")))
            out << QDir(disk.path()).relativeFilePath(path);
    }
    out.sort();
    return out;
}

void ImportDiskTest::initTestCase() {
    disk = new ImportDisk;
    // A disk that is not ready stops the whole case here with the failing step, before any test
    // touches a null connection.
    QVERIFY2(disk->ready(), qPrintable(disk->why()));
}

void ImportDiskTest::cleanupTestCase() {
    delete disk;
    disk = nullptr;
}
