// The trash on a temporary disk with a real encrypted book: every way a song
// is removed moves it into KARAOKE/Trash, and a restore gives back the disk
// byte for byte and the book cell for cell (read with the sqlcipher shell);
// a kill at any step of either leaves the song whole in one place; what the
// trash holds is read as outside input; emptying and making room.
#include "songchange.h"
#include "songdelete.h"
#include "songdisk.h"
#include "songtrash.h"

#include <QDirIterator>
#include <QtTest>
#include <ctime>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Every file of the disk but the trash and the change records, with its
// bytes: what the player and the check see.
QMap<QString, QByteArray> songFiles(const QString &root) {
    QMap<QString, QByteArray> out;
    QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString rel = QDir(root).relativeFilePath(path);
        if (rel.startsWith("KARAOKE/"))
            continue;
        QFile f(path);
        f.open(QIODevice::ReadOnly);
        out.insert(rel, f.readAll());
    }
    return out;
}

// Both tables, every cell with its storage type, as the sqlcipher shell
// reads them from the file.
QString shellRows(const SongDisk &disk) {
    char key[2048] = {0};
    db_MakeKey(key);
    QProcess p;
    p.start(QStringLiteral("sqlcipher"), {disk.dbPath()});
    if (!p.waitForStarted(10000))
        return QStringLiteral("<no shell>");
    QStringList cells;
    for (int i = 0; i < kSongDataTable.columnCount; ++i)
        cells << QStringLiteral("quote(%1)").arg(kSongDataTable.columns[i].name);
    p.write("PRAGMA key = '" + QByteArray(key).replace("'", "''") + "';\nselect " +
            cells.join("||','||").toUtf8() +
            " from ORV_SongData order by songNo;\n"
            "select quote(songNo)||','||quote(Extension) from ORV_Extension order by songNo;\n");
    p.closeWriteChannel();
    p.waitForFinished(60000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

bool exec(sqlite3 *db, const char *sql) {
    return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

// A disk with a CDG song (3), a video song with its extension row and texts
// that a record's lines must carry unharmed (5), a song with only a data
// file (8), and a bystander (9). Song 5's row has cells of every storage
// type.
void fill(SongDisk &disk) {
    QVERIFY(disk.addSong(3, 12));
    QVERIFY(disk.addRow(5, "0002", "Line\nbreak = 100% \"quoted\", comma", "S\xc3\xa4nger\t&%0A",
                        "0082"));
    QVERIFY(disk.placeFiles(5, 2));
    QVERIFY(disk.addExtension(5, "mp4"));
    QVERIFY(exec(disk.db(), "update ORV_SongData set Reserved1 = x'00ff0a', Title_SortOrder = 2.5, "
                            "Index_Writer = NULL where songNo = 5;"));
    QVERIFY(disk.addSong(8, 3));
    QVERIFY(disk.addSong(9, 12));
}

QStringList ids(const QString &root) {
    QStringList out;
    for (const TrashEntry &e : songtrash_List(root))
        out << e.id;
    return out;
}

// Every entry back at once (one record, one commit for all).
bool restoreAll(const SongDisk &disk) {
    bool ok = true;
    for (const TrashRestore &r : songtrash_RestoreMany(disk.db(), disk.root(), ids(disk.root())))
        ok = r.status == TrashRestore::Restored && ok;
    return ok;
}

} // namespace

class TestSongTrash : public QObject {
    Q_OBJECT
private slots:
    void init() { songchange_SetStepSeamForTests({}); }
    void removeThenRestoreGivesTheDiskBack_data();
    void removeThenRestoreGivesTheDiskBack();
    void listShowsWhatWasRemoved();
    void restoreRefusesATakenNumber();
    void restoreUnderAnotherNumber();
    void killedMoveIntoTheTrashIsSettledOnReopen_data();
    void killedMoveIntoTheTrashIsSettledOnReopen();
    void killedRestoreIsSettledOnReopen();
    void entriesThatCannotBeTrustedAreNotRestored_data();
    void entriesThatCannotBeTrustedAreNotRestored();
    void recordNamingAnotherSongsEntryIsSetAside();
    void entryNamesAreReadAsUtcTimes_data();
    void entryNamesAreReadAsUtcTimes();
    void emptyRemovesForGood();
    void makeRoomEmptiesTheOldestFirst();
};

void TestSongTrash::removeThenRestoreGivesTheDiskBack_data() {
    QTest::addColumn<QString>("path");
    QTest::newRow("delete of picked songs") << "picked";
    QTest::newRow("range delete") << "range";
    QTest::newRow("one song (sync --delete, the song book)") << "single";
    QTest::newRow("an import's Overwrite") << "overwrite";
    // Files without a row (8), a data file beside a CDG song (3): the files
    // found under the number go, whatever the row says.
    QTest::newRow("an Overwrite of stray files") << "overwrite strays";
}

void TestSongTrash::removeThenRestoreGivesTheDiskBack() {
    QFETCH(QString, path);
    SongDisk disk;
    QVERIFY(disk.isValid());
    fill(disk);
    if (path == "overwrite strays") {
        QVERIFY(exec(disk.db(), "delete from ORV_SongData where songNo = 8;"));
        QVERIFY(writeFile(disk.bmv(3), patternBytes(500, 33)));
    }
    const QMap<QString, QByteArray> filesBefore = songFiles(disk.root());
    const QString rowsBefore = shellRows(disk);
    QVERIFY2(rowsBefore.contains("X'00FF0A'") && rowsBefore.contains("5,'mp4'"),
             qPrintable(rowsBefore));

    if (path == "picked") {
        const DeleteResult r =
            songdelete_Picked(disk.db(), {disk.root(), {{3, 12}, {5, 2}, {8, 3}}}, RunHooks());
        QCOMPARE(r.status, DeleteResult::Finished);
    } else if (path == "range") {
        const DeleteResult r = songdelete_Range(disk.db(), {disk.root(), 1, 8, 3}, RunHooks());
        QCOMPARE(r.status, DeleteResult::Finished);
    } else if (path.startsWith("overwrite")) {
        // A free number has nothing to move.
        QCOMPARE(songchange_TrashForOverwrite(disk.db(), disk.root(), 7).status,
                 OverwriteTrash::Free);
        for (int n : {3, 5, 8})
            QCOMPARE(songchange_TrashForOverwrite(disk.db(), disk.root(), n).status,
                     OverwriteTrash::Trashed);
    } else {
        for (const auto &song : {qMakePair(3, 12), qMakePair(5, 2), qMakePair(8, 3)})
            QCOMPARE(songchange_DeleteSong(disk.db(), disk.root(), song.first, song.second).status,
                     SongDeletion::Deleted);
    }
    // Gone from the player's view, whole in the trash, the numbers free.
    QCOMPARE(disk.rows(), QVector<int>{9});
    QCOMPARE(disk.shellSongNumbers("ORV_Extension"), QString());
    QCOMPARE(songFiles(disk.root()).keys(),
             (QStringList{QDir(disk.root()).relativeFilePath(disk.orv(9))}));
    QCOMPARE(ids(disk.root()).size(), 3);
    QCOMPARE(songtrash_Size(disk.root()) > 2 * 2048 + 2 * 300, true);
    QVERIFY(QDir(disk.root() + "KARAOKE/Changes").entryList(QDir::Files).isEmpty());

    QVERIFY(restoreAll(disk));
    QCOMPARE(songFiles(disk.root()), filesBefore);
    QCOMPARE(shellRows(disk), rowsBefore);
    QVERIFY(ids(disk.root()).isEmpty());
    QCOMPARE(songtrash_Size(disk.root()), qint64(0));
}

void TestSongTrash::listShowsWhatWasRemoved() {
    SongDisk disk;
    QVERIFY(disk.isValid());
    fill(disk);
    const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-1);
    QCOMPARE(songchange_DeleteSong(disk.db(), disk.root(), 5, 2).status, SongDeletion::Deleted);
    const QVector<TrashEntry> list = songtrash_List(disk.root());
    QCOMPARE(list.size(), 1);
    const TrashEntry &e = list[0];
    QVERIFY2(QRegularExpression("^\\d{8}-\\d{6}-\\d{3}-000005$").match(e.id).hasMatch(),
             qPrintable(e.id));
    QCOMPARE(e.songNo, 5);
    QCOMPARE(e.songType, 2);
    QCOMPARE(e.title, QString("Line\nbreak = 100% \"quoted\", comma"));
    QCOMPARE(e.singer, QString::fromUtf8("S\xc3\xa4nger\t&%0A"));
    QCOMPARE(e.size, qint64(2048 + 300));
    QVERIFY(e.problem.isEmpty());
    QVERIFY(e.when >= before && e.when <= QDateTime::currentDateTimeUtc());
    // The files lie in the entry's folder by rename, under their own names.
    QVERIFY(QFile::exists(disk.root() + "KARAOKE/Trash/" + e.id + "/000005.ORV"));
    QVERIFY(QFile::exists(disk.root() + "KARAOKE/Trash/" + e.id + "/000005.BMV"));
}

void TestSongTrash::restoreRefusesATakenNumber() {
    SongDisk disk;
    QVERIFY(disk.isValid());
    fill(disk);
    QCOMPARE(songchange_DeleteSong(disk.db(), disk.root(), 3, 12).status, SongDeletion::Deleted);
    const QString id = ids(disk.root()).value(0);
    const QMap<QString, QByteArray> entryBefore = songFiles(disk.root() + "KARAOKE/Trash/" + id);

    // Taken by a row, then by a file only (in another letter case).
    QVERIFY(disk.addRow(3, "0012", "Other"));
    TrashRestore r = songtrash_Restore(disk.db(), disk.root(), id);
    QCOMPARE(r.status, TrashRestore::Taken);
    QVERIFY(exec(disk.db(), "delete from ORV_SongData where songNo = 3;"));
    const QString lower = QFileInfo(disk.orv(3)).path() + "/000003.orv";
    QVERIFY(writeFile(lower, "another song"));
    r = songtrash_Restore(disk.db(), disk.root(), id);
    QCOMPARE(r.status, TrashRestore::Taken);
    QCOMPARE(readFile(lower), QByteArray("another song"));
    // Nothing of the entry moved, no record waits.
    QCOMPARE(songFiles(disk.root() + "KARAOKE/Trash/" + id), entryBefore);
    QVERIFY(QDir(disk.root() + "KARAOKE/Changes").entryList(QDir::Files).isEmpty());
    // An id that names nothing.
    QCOMPARE(songtrash_Restore(disk.db(), disk.root(), "20260101-000000-000-000003").status,
             TrashRestore::NoEntry);
    QCOMPARE(songtrash_Restore(disk.db(), disk.root(), "../../SONG").status, TrashRestore::NoEntry);
}

void TestSongTrash::restoreUnderAnotherNumber() {
    SongDisk disk;
    QVERIFY(disk.isValid());
    fill(disk);
    QVERIFY(songdelete_Range(disk.db(), {disk.root(), 3, 8, 3}, RunHooks()).status ==
            DeleteResult::Finished);
    QVERIFY(disk.addSong(8, 12)); // a new song took number 8
    QString data, video, cdg;
    for (const TrashEntry &e : songtrash_List(disk.root()))
        (e.songNo == 8 ? data : e.songNo == 5 ? video : cdg) = e.id;

    // A song of only a data file goes back under a free number as it was.
    const QByteArray bytes = readFile(disk.root() + "KARAOKE/Trash/" + data + "/000008.BMV");
    TrashRestore r = songtrash_Restore(disk.db(), disk.root(), data, 20);
    QCOMPARE(r.status, TrashRestore::Restored);
    QCOMPARE(readFile(disk.bmv(20)), bytes);
    QCOMPARE(disk.row(20), QString("20|Title|Singer|0012"));
    // A video song's header carries its number: it goes back only under it.
    QCOMPARE(songtrash_Restore(disk.db(), disk.root(), video, 21).status,
             TrashRestore::NotRenumbered);
    // A CDG container is written anew for the number; one that cannot be
    // read as a container stays in the trash whole, nothing is left behind.
    r = songtrash_Restore(disk.db(), disk.root(), cdg, 22);
    QCOMPARE(r.status, TrashRestore::MoveFailed);
    QVERIFY(!QFile::exists(disk.orv(22)) && !QFile::exists(disk.orv(22) + ".tmp"));
    QVERIFY(disk.row(22).isEmpty());
    QCOMPARE(ids(disk.root()).size(), 2);
    QCOMPARE(songtrash_Restore(disk.db(), disk.root(), cdg).status, TrashRestore::Restored);
}

void TestSongTrash::killedMoveIntoTheTrashIsSettledOnReopen_data() {
    QTest::addColumn<QString>("path");
    QTest::newRow("one song") << "single";
    QTest::newRow("range") << "range";
}

void TestSongTrash::killedMoveIntoTheTrashIsSettledOnReopen() {
    QFETCH(QString, path);
    int steps = 0;
    for (int k = 1; k < 40 && !steps; ++k) {
        SongDisk disk;
        QVERIFY(disk.isValid());
        fill(disk);
        const QMap<QString, QByteArray> filesBefore = songFiles(disk.root());
        const QString rowsBefore = shellRows(disk);
        const pid_t child = fork();
        QVERIFY(child >= 0);
        if (child == 0) {
            sqlite3 *db = nullptr;
            if (db_Open(disk.dbPath().toUtf8().constData(), &db) != 0)
                _exit(3);
            songchange_SetStepSeamForTests([k](int step) {
                if (step == k)
                    _exit(9);
                return false;
            });
            bool done = true;
            if (path == "range")
                done = songdelete_Range(db, {disk.root(), 1, 8, 3}, RunHooks()).status ==
                       DeleteResult::Finished;
            else
                for (const auto &song : {qMakePair(3, 12), qMakePair(5, 2), qMakePair(8, 3)})
                    done = songchange_DeleteSong(db, disk.root(), song.first, song.second).status ==
                               SongDeletion::Deleted &&
                           done;
            _exit(done ? 0 : 4);
        }
        int status = 0;
        QCOMPARE(waitpid(child, &status, 0), child);
        QVERIFY(WIFEXITED(status));
        const QString where = QStringLiteral("killed at step %1").arg(k);
        QVERIFY2(WEXITSTATUS(status) == 9 || WEXITSTATUS(status) == 0, qPrintable(where));
        if (WEXITSTATUS(status) == 0)
            steps = k - 1;

        const RecoveryReport report = songchange_Recover(disk.db(), disk.root());
        QVERIFY2(report.failed == 0 && report.setAside == 0,
                 qPrintable(where + ": " + report.lines.join("; ")));
        QVERIFY2(QDir(disk.root() + "KARAOKE/Changes").entryList(QDir::Files).isEmpty(),
                 qPrintable(where));
        // Each song is whole in its place with its row, or whole in the
        // trash without it; nothing else is in the trash.
        const QVector<TrashEntry> list = songtrash_List(disk.root());
        for (int n : {3, 5, 8}) {
            const bool inPlace = !disk.row(n).isEmpty();
            int entries = 0;
            for (const TrashEntry &e : list)
                if (e.songNo == n) {
                    ++entries;
                    QVERIFY2(e.problem.isEmpty(), qPrintable(where + ": " + e.problem));
                }
            const bool header = QFile::exists(disk.orv(n)), data = QFile::exists(disk.bmv(n));
            QVERIFY2(inPlace ? entries == 0 && (n == 8 || header) && (n == 3 || data)
                             : entries == 1 && !header && !data,
                     qPrintable(QStringLiteral("%1: song %2 row %3 entries %4 header %5 data %6")
                                    .arg(where)
                                    .arg(n)
                                    .arg(inPlace)
                                    .arg(entries)
                                    .arg(header)
                                    .arg(data)));
        }
        QCOMPARE(QDir(disk.root() + "KARAOKE/Trash")
                     .entryList(QDir::AllEntries | QDir::NoDotAndDotDot)
                     .size(),
                 list.size());
        // Whatever went to the trash comes back as it was.
        QVERIFY2(restoreAll(disk), qPrintable(where));
        QCOMPARE(songFiles(disk.root()), filesBefore);
        QCOMPARE(shellRows(disk), rowsBefore);
    }
    // The record, the rows file and each file of three songs, the rows.
    QVERIFY2(steps >= 6, qPrintable(QString::number(steps)));
}

void TestSongTrash::killedRestoreIsSettledOnReopen() {
    int steps = 0;
    for (int k = 1; k < 20 && !steps; ++k) {
        SongDisk disk;
        QVERIFY(disk.isValid());
        fill(disk);
        const QMap<QString, QByteArray> filesBefore = songFiles(disk.root());
        const QString rowsBefore = shellRows(disk);
        QCOMPARE(songchange_DeleteSong(disk.db(), disk.root(), 5, 2).status, SongDeletion::Deleted);
        const QString id = ids(disk.root()).value(0);
        const pid_t child = fork();
        QVERIFY(child >= 0);
        if (child == 0) {
            sqlite3 *db = nullptr;
            if (db_Open(disk.dbPath().toUtf8().constData(), &db) != 0)
                _exit(3);
            songchange_SetStepSeamForTests([k](int step) {
                if (step == k)
                    _exit(9);
                return false;
            });
            _exit(songtrash_Restore(db, disk.root(), id).status == TrashRestore::Restored ? 0 : 4);
        }
        int status = 0;
        QCOMPARE(waitpid(child, &status, 0), child);
        QVERIFY(WIFEXITED(status));
        const QString where = QStringLiteral("killed at step %1").arg(k);
        QVERIFY2(WEXITSTATUS(status) == 9 || WEXITSTATUS(status) == 0, qPrintable(where));
        if (WEXITSTATUS(status) == 0)
            steps = k - 1;
        const RecoveryReport report = songchange_Recover(disk.db(), disk.root());
        QVERIFY2(report.failed == 0 && report.setAside == 0,
                 qPrintable(where + ": " + report.lines.join("; ")));
        // Back whole, or still whole in the trash and restorable.
        if (disk.row(5).isEmpty()) {
            QVERIFY2(!QFile::exists(disk.orv(5)) && !QFile::exists(disk.bmv(5)), qPrintable(where));
            QCOMPARE(ids(disk.root()), QStringList{id});
            QCOMPARE(songtrash_Restore(disk.db(), disk.root(), id).status, TrashRestore::Restored);
        }
        QVERIFY2(ids(disk.root()).isEmpty(), qPrintable(where));
        QCOMPARE(songFiles(disk.root()), filesBefore);
        QCOMPARE(shellRows(disk), rowsBefore);
    }
    // The record, the data, the header, the rows.
    QVERIFY2(steps >= 4, qPrintable(QString::number(steps)));
}

void TestSongTrash::entriesThatCannotBeTrustedAreNotRestored_data() {
    // What is done to the entry of song 3's song.txt (text replaced) or its
    // folder.
    QTest::addColumn<QString>("damage");
    QTest::addColumn<QByteArray>("text");
    QTest::newRow("cut short") << "text" << QByteArray("op=trash\nno=3\ntype=12\n");
    QTest::newRow("another number") << "text" << QByteArray("op=trash\nno=9\ntype=12\nend=1\n");
    QTest::newRow("not a trashed song") << "text" << QByteArray("op=copy\nno=3\ntype=12\nend=1\n");
    QTest::newRow("row of too few columns")
        << "text" << QByteArray("op=trash\nno=3\ntype=12\ncells=1:Mw==,3:QQ==\nend=1\n");
    QTest::newRow("row of another number") << "rownumber" << QByteArray();
    QTest::newRow("no song.txt") << "missing" << QByteArray();
    QTest::newRow("header is a link out of the disk") << "link" << QByteArray();
}

void TestSongTrash::entriesThatCannotBeTrustedAreNotRestored() {
    QFETCH(QString, damage);
    QFETCH(QByteArray, text);
    SongDisk disk;
    QVERIFY(disk.isValid());
    fill(disk);
    QCOMPARE(songchange_DeleteSong(disk.db(), disk.root(), 3, 12).status, SongDeletion::Deleted);
    const QString id = ids(disk.root()).value(0);
    const QString entry = disk.root() + "KARAOKE/Trash/" + id;
    const QString songText = entry + "/song.txt";
    if (damage == "text") {
        QVERIFY(writeFile(songText, text));
    } else if (damage == "rownumber") {
        QByteArray t = readFile(songText);
        // The songNo cell (1:Mw== is "3", percent-encoded) made "9".
        QVERIFY(t.contains("cells=1%3AMw%3D%3D%2C"));
        QVERIFY(writeFile(songText, t.replace("cells=1%3AMw%3D%3D%2C", "cells=1%3AOQ%3D%3D%2C")));
    } else if (damage == "missing") {
        QVERIFY(QFile::remove(songText));
    } else {
        QTemporaryDir outside;
        QVERIFY(writeFile(outside.filePath("secret"), "not the disk's"));
        QVERIFY(QFile::remove(entry + "/000003.ORV"));
        QVERIFY(QFile::link(outside.filePath("secret"), entry + "/000003.ORV"));
    }
    const QVector<TrashEntry> list = songtrash_List(disk.root());
    QCOMPARE(list.size(), 1);
    if (damage != "link")
        QVERIFY(!list[0].problem.isEmpty());
    const TrashRestore r = songtrash_Restore(disk.db(), disk.root(), id);
    QCOMPARE(r.status, TrashRestore::NotUsable);
    QVERIFY(!r.problem.isEmpty());
    QVERIFY(!QFile::exists(disk.orv(3)));
    QVERIFY(disk.row(3).isEmpty());
    QVERIFY(QDir(disk.root() + "KARAOKE/Changes").entryList(QDir::Files).isEmpty());
}

void TestSongTrash::recordNamingAnotherSongsEntryIsSetAside() {
    SongDisk disk;
    QVERIFY(disk.isValid());
    fill(disk);
    // A record left on the disk that would move song 9 into an entry of
    // song 3, or restore from an entry whose name is a path.
    QVERIFY(writeFile(disk.root() + "KARAOKE/Changes/000009.chg",
                      "no=9\nop=delete\ntrash=20260101-000000-000-000003\ntype=12\nend=1\n"));
    QVERIFY(writeFile(disk.root() + "KARAOKE/Changes/000003.chg",
                      "entry=..%2F..%2FSONG\nno=3\nop=restore\nend=1\n"));
    const RecoveryReport report = songchange_Recover(disk.db(), disk.root());
    QCOMPARE(report.setAside, 2);
    QCOMPARE(report.finished + report.undone + report.failed, 0);
    QVERIFY(QFile::exists(disk.orv(9)) && QFile::exists(disk.orv(3)));
    QCOMPARE(disk.rows(), (QVector<int>{3, 5, 8, 9}));
}

void TestSongTrash::entryNamesAreReadAsUtcTimes_data() {
    // The time part of an entry's name; what the listing reads from it
    // (empty: the folder is no entry).
    QTest::addColumn<QString>("stamp");
    QTest::addColumn<QString>("when");
    QTest::newRow("last millisecond of a day") << "20260315-235959-999"
                                               << "2026-03-15T23:59:59.999Z";
    // A time that local clocks skip in spring in Berlin (the test runs in
    // that zone): a UTC stamp is still a time.
    QTest::newRow("in a local clock change") << "20260329-023000-000"
                                             << "2026-03-29T02:30:00.000Z";
    QTest::newRow("leap day") << "20280229-120000-000"
                              << "2028-02-29T12:00:00.000Z";
    QTest::newRow("month 13") << "20261301-000000-000"
                              << "";
    QTest::newRow("February 30") << "20260230-000000-000"
                                 << "";
    QTest::newRow("hour 24") << "20260101-240000-000"
                             << "";
    QTest::newRow("a letter") << "2026010a-000000-000"
                              << "";
    QTest::newRow("milliseconds cut") << "20260101-000000-00"
                                      << "";
    QTest::newRow("other digits") << QString::fromUtf8("\xd9\xa2\xd9\xa0\xd9\xa2\xd9\xa6"
                                                       "0101-000000-000")
                                  << "";
}

void TestSongTrash::entryNamesAreReadAsUtcTimes() {
    QFETCH(QString, stamp);
    QFETCH(QString, when);
    const QByteArray zone = qgetenv("TZ");
    qputenv("TZ", "Europe/Berlin");
    tzset();
    SongDisk disk;
    QVERIFY(disk.isValid());
    fill(disk);
    QCOMPARE(songchange_DeleteSong(disk.db(), disk.root(), 3, 12).status, SongDeletion::Deleted);
    const QString id = stamp + "-000003";
    QVERIFY(QDir().rename(disk.root() + "KARAOKE/Trash/" + ids(disk.root()).value(0),
                          disk.root() + "KARAOKE/Trash/" + id));
    const QVector<TrashEntry> list = songtrash_List(disk.root());
    const TrashRestore r = songtrash_Restore(disk.db(), disk.root(), id);
    if (zone.isNull())
        qunsetenv("TZ");
    else
        qputenv("TZ", zone);
    tzset();
    if (when.isEmpty()) {
        QVERIFY(list.isEmpty());
        QCOMPARE(r.status, TrashRestore::NoEntry);
        QVERIFY(disk.row(3).isEmpty());
        return;
    }
    QCOMPARE(list.size(), 1);
    QCOMPARE(list[0].id, id);
    QCOMPARE(list[0].when.toString(Qt::ISODateWithMs), when);
    QCOMPARE(r.status, TrashRestore::Restored);
    QVERIFY(!disk.row(3).isEmpty());
}

void TestSongTrash::emptyRemovesForGood() {
    SongDisk disk;
    QVERIFY(disk.isValid());
    fill(disk);
    QCOMPARE(songchange_DeleteSong(disk.db(), disk.root(), 3, 12).status, SongDeletion::Deleted);
    QCOMPARE(songchange_DeleteSong(disk.db(), disk.root(), 5, 2).status, SongDeletion::Deleted);
    const QStringList both = ids(disk.root());
    QCOMPARE(both.size(), 2);
    // An entry made two days ago, and the leftover of an emptying that was
    // killed (renamed out of the ids, files partly there).
    const QString old =
        QDateTime::currentDateTimeUtc().addDays(-2).toString("yyyyMMdd-HHmmss-zzz") + "-000008";
    QVERIFY(QDir().rename(disk.root() + "KARAOKE/Trash/" + both[0],
                          disk.root() + "KARAOKE/Trash/" + old));
    QVERIFY(writeFile(disk.root() + "KARAOKE/Trash/" + both[1] + "x.gone/000005.BMV", "left"));

    QCOMPARE(songtrash_EmptyOlderThan(disk.root(), QDateTime::currentDateTimeUtc().addDays(-1)),
             QStringList{old});
    QCOMPARE(ids(disk.root()), QStringList{both[1]});
    QCOMPARE(QDir(disk.root() + "KARAOKE/Trash").entryList(QDir::Dirs | QDir::NoDotAndDotDot),
             QStringList{both[1]});
    QCOMPARE(songtrash_EmptyOlderThan(disk.root(), QDateTime()), QStringList{both[1]});
    QCOMPARE(songtrash_Size(disk.root()), qint64(0));
    // The book and the other songs are untouched.
    QCOMPARE(disk.rows(), (QVector<int>{8, 9}));
}

void TestSongTrash::makeRoomEmptiesTheOldestFirst() {
    SongDisk disk;
    QVERIFY(disk.isValid());
    fill(disk);
    for (int n : {5, 3, 8}) {
        QCOMPARE(songchange_DeleteSong(disk.db(), disk.root(), n,
                                       n == 3   ? 12
                                       : n == 5 ? 2
                                                : 3)
                     .status,
                 SongDeletion::Deleted);
        QTest::qWait(5); // distinct times
    }
    // A disk that has 1000 bytes free, and gains what the trash lets go.
    const qint64 full = songtrash_Size(disk.root());
    const auto freeBytes = [&] { return 1000 + full - songtrash_Size(disk.root()); };
    QVERIFY(songtrash_MakeRoom(disk.root(), 900, freeBytes).isEmpty());
    QCOMPARE(ids(disk.root()).size(), 3);
    // Song 5 (2348 bytes) was trashed first: it alone makes room for 3000.
    QVector<TrashEntry> emptied = songtrash_MakeRoom(disk.root(), 3000, freeBytes);
    QCOMPARE(emptied.size(), 1);
    QCOMPARE(emptied[0].songNo, 5);
    emptied = songtrash_MakeRoom(disk.root(), 1 << 30, freeBytes);
    QCOMPARE(emptied.size(), 2);
    QCOMPARE(emptied[0].songNo, 3);
    QCOMPARE(emptied[1].songNo, 8);
    QVERIFY(ids(disk.root()).isEmpty());
}

QTEST_GUILESS_MAIN(TestSongTrash)
#include "test_songtrash.moc"
