// Song deletion on a temporary disk with a real encrypted song book: which
// files go, which rows go, CANCEL, and songs whose files cannot be removed.
#include "songbook.h"
#include "songchange.h"
#include "songdelete.h"
#include "songdisk.h"

#include <QDir>
#include <QFileInfo>
#include <QtTest>
#include <sys/wait.h>
#include <unistd.h>

namespace {

bool exists(const QString &path) {
    return QFileInfo::exists(path);
}

// Hooks that record the last progress and answer the stop request with yes
// from its `stopAtLook`-th look on (a range run looks once after each song,
// a run of picked songs before and after each).
struct Recorder {
    int calls = 0;
    std::int64_t lastDone = -1, lastTotal = -1;
    int looks = 0;
    int stopAtLook = -1;
    RunHooks hooks() {
        RunHooks h;
        h.keepResponsive = [this] { ++calls; };
        h.progress = [this](std::int64_t done, std::int64_t total) {
            lastDone = done;
            lastTotal = total;
        };
        h.stopRequested = [this] { return ++looks >= stopAtLook && stopAtLook > 0; };
        return h;
    }
};

} // namespace

class TestSongDelete : public QObject {
    Q_OBJECT
private slots:
    void filesOfSongNumber_data();
    void filesOfSongNumber();
    void filesMatchTheCoreFolders();
    void rangeFromFields_data();
    void rangeFromFields();
    void countInRange_data();
    void countInRange();
    void rangeDeletesSongsOfTheRangeOnly();
    void rangeStoppedAtSong();
    void songWhoseFilesStayKeepsItsRow_data();
    void songWhoseFilesStayKeepsItsRow();
    void fileNamedInAnotherLetterCase();
    void pickedSongs();
    void rowsOutsideTheFileNumbersAreRefused();
    void pickedStopsBeforeNextSong();
    void brokenBookReportsTheStatement();
    void pickedRowThatStaysEndsTheRun();
    void readsUnderAHeldBookAreFailures();
    void rangeKilledAtEveryStepIsFinishedOnReopen();
};

void TestSongDelete::filesOfSongNumber_data() {
    QTest::addColumn<int>("songNo");
    QTest::addColumn<int>("type");
    QTest::addColumn<QStringList>("files");
    QTest::newRow("CDG 123456") << 123456 << 12
                                << QStringList{"E:/SONG/100000/20000/3000/123456.ORV"};
    QTest::newRow("video 1234: data, then header")
        << 1234 << 2
        << QStringList{"E:/MTV0/00000/1000/001234.BMV", "E:/SONG/000000/00000/1000/001234.ORV"};
    QTest::newRow("CDG 5 in folder 0001")
        << 5 << 12 << QStringList{"E:/SONG/000000/00000/0001/000005.ORV"};
    QTest::newRow("chorus 99999: data path only")
        << 99999 << 3 << QStringList{"E:/MTV0/90000/9000/099999.BMV"};
    QTest::newRow("MIDI 800001") << 800001 << 1 << QStringList{"E:/MTV8/00000/0001/800001.BMV"};
    QTest::newRow("unknown type 100000: data path")
        << 100000 << 7 << QStringList{"E:/MTV1/00000/0001/100000.BMV"};
    // Six-digit names cannot hold these: no file is named for them.
    QTest::newRow("1000001 outside") << 1000001 << 12 << QStringList{};
    QTest::newRow("0 outside") << 0 << 2 << QStringList{};
}

void TestSongDelete::filesOfSongNumber() {
    QFETCH(int, songNo);
    QFETCH(int, type);
    QFETCH(QStringList, files);
    QCOMPARE(songdelete_FilesOf(QStringLiteral("E:/"), songNo, type), files);
}

void TestSongDelete::filesMatchTheCoreFolders() {
    // The deletion finds the files where the import put them.
    SongDisk disk;
    QVERIFY(disk.isValid());
    for (int n : {1, 5, 999, 1000, 12345, 99999, 100000, 123456, 799999, 999999}) {
        const QStringList files = songdelete_FilesOf(disk.root(), n, 2);
        QCOMPARE(files.size(), 2);
        QCOMPARE(QDir::cleanPath(files[0]), disk.bmv(n));
        QCOMPARE(QDir::cleanPath(files[1]), disk.orv(n));
    }
}

void TestSongDelete::rangeFromFields_data() {
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("end");
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("last");
    QTest::newRow("defaults") << "1"
                              << "100" << 1 << 100;
    QTest::newRow("start 0 raised") << "0"
                                    << "10" << 1 << 10;
    QTest::newRow("negative start raised") << "-5"
                                           << "10" << 1 << 10;
    QTest::newRow("end not a number") << "1"
                                      << "abc" << 1 << 0;
    QTest::newRow("empty start") << ""
                                 << "7" << 1 << 7;
}

void TestSongDelete::rangeFromFields() {
    QFETCH(QString, start);
    QFETCH(QString, end);
    QFETCH(int, first);
    QFETCH(int, last);
    const SongRange range = songlist_RangeFromFields(start, end);
    QCOMPARE(range.first, first);
    QCOMPARE(range.last, last);
}

void TestSongDelete::countInRange_data() {
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("last");
    QTest::addColumn<int>("count");
    QTest::newRow("1..100") << 1 << 100 << 2;
    QTest::newRow("bounds included") << 7 << 150 << 2;
    QTest::newRow("end below start") << 100 << 1 << 0;
    QTest::newRow("end field not a number") << 1 << 0 << 0;
    QTest::newRow("whole book") << 1 << 999999 << 3;
}

void TestSongDelete::countInRange() {
    QFETCH(int, first);
    QFETCH(int, last);
    QFETCH(int, count);
    SongDisk disk;
    QVERIFY(disk.isValid());
    for (int n : {5, 7, 150})
        QVERIFY(disk.addRow(n, "0012"));
    QString statement;
    QCOMPARE(songlist_CountInRange(disk.db(), first, last, &statement), count);
    QCOMPARE(statement, QStringLiteral("select count(*) from ORV_SongData where songNo between %1 "
                                       "and %2;")
                            .arg(first)
                            .arg(last));
}

void TestSongDelete::rangeDeletesSongsOfTheRangeOnly() {
    SongDisk disk;
    QVERIFY(disk.isValid());
    QVERIFY(disk.addSong(5, 12));
    QVERIFY(disk.addSong(7, 2));
    QVERIFY(disk.addSong(150, 12));
    // A row without files in the range: nothing to remove, the row still goes.
    QVERIFY(disk.addRow(60, "0002"));
    // The videos' extension rows go with their songs, and only theirs.
    QVERIFY(disk.addSong(160, 2));
    for (int n : {7, 60, 160})
        QVERIFY(disk.addExtension(n, "mp4"));

    Recorder rec;
    const int total = songlist_CountInRange(disk.db(), 1, 100);
    const DeleteResult r = songdelete_Range(disk.db(), {disk.root(), 1, 100, total}, rec.hooks());
    QCOMPARE(r.status, DeleteResult::Finished);
    QCOMPARE(r.summary.done, 3);
    QCOMPARE(r.summary.stored, 3);
    QCOMPARE(rec.lastDone, 3);
    QCOMPARE(rec.lastTotal, 3);
    QVERIFY(r.notRemoved.isEmpty());
    QVERIFY(!exists(disk.orv(5)));
    QVERIFY(!exists(disk.bmv(7)));
    QVERIFY(!exists(disk.orv(7))); // the video's header goes with its data
    QVERIFY(exists(disk.orv(150)));
    QCOMPARE(disk.rows(), (QVector<int>{150, 160}));
    QCOMPARE(disk.shellSongNumbers(), QStringLiteral("150,160"));
    QCOMPARE(disk.shellSongNumbers("ORV_Extension"), QStringLiteral("160"));
}

void TestSongDelete::rangeStoppedAtSong() {
    SongDisk disk;
    QVERIFY(disk.isValid());
    for (int n : {2, 4, 6, 8})
        QVERIFY(disk.addSong(n, n == 4 ? 2 : 12));
    Recorder rec;
    rec.stopAtLook = 2;
    const DeleteResult r = songdelete_Range(disk.db(), {disk.root(), 1, 10, 4}, rec.hooks());
    QCOMPARE(r.status, DeleteResult::Stopped);
    QCOMPARE(r.lastHandled, 4);
    QCOMPARE(r.summary.done, 2);
    QVERIFY(r.summary.stopped);
    QCOMPARE(rec.lastDone, 2);
    QVERIFY(!exists(disk.orv(2)));
    QVERIFY(!exists(disk.bmv(4)));
    QVERIFY(exists(disk.orv(6)));
    QVERIFY(exists(disk.orv(8)));
    QCOMPARE(disk.rows(), (QVector<int>{6, 8}));
}

void TestSongDelete::songWhoseFilesStayKeepsItsRow_data() {
    // Which file of song 5 has a folder in its place; what must stay.
    QTest::addColumn<int>("type");
    QTest::addColumn<bool>("blockData");
    QTest::addColumn<bool>("headerStays");
    QTest::addColumn<bool>("dataStays");
    QTest::newRow("CDG container") << 12 << false << true << false;
    // The header moves into the trash first and comes back when its data
    // cannot follow: the song stays whole.
    QTest::newRow("video data: header comes back") << 2 << true << true << true;
    QTest::newRow("video header, data already gone") << 2 << false << true << false;
}

void TestSongDelete::songWhoseFilesStayKeepsItsRow() {
    QFETCH(int, type);
    QFETCH(bool, blockData);
    QFETCH(bool, headerStays);
    QFETCH(bool, dataStays);
    SongDisk disk;
    QVERIFY(disk.isValid());
    QVERIFY(disk.addRow(5, QString::asprintf("%04d", type)));
    const QString blocked = blockData ? disk.bmv(5) : disk.orv(5);
    if (type == 2 && blockData)
        QVERIFY(writeFile(disk.orv(5), "header"));
    QVERIFY(QDir().mkpath(blocked + "/inside"));
    QVERIFY(disk.addSong(7, 12));
    QVERIFY(disk.addSong(9, 2));

    for (bool range : {true, false}) {
        DeleteResult r = range
                             ? songdelete_Range(disk.db(), {disk.root(), 1, 10, 3}, RunHooks())
                             : songdelete_Picked(disk.db(), {disk.root(), {{5, type}}}, RunHooks());
        QCOMPARE(r.status, DeleteResult::Finished);
        QCOMPARE(r.keptRows, QVector<int>{5});
        QCOMPARE(r.notRemoved.size(), 1);
        QCOMPARE(QDir::cleanPath(r.notRemoved[0].path), blocked);
        QVERIFY(!r.notRemoved[0].reason.isEmpty());
        QCOMPARE(exists(disk.orv(5)), headerStays);
        QCOMPARE(exists(disk.bmv(5)), dataStays);
        // The other songs of the range go as usual.
        QCOMPARE(disk.rows(), QVector<int>{5});
        QVERIFY(!exists(disk.orv(7)));
        QVERIFY(!exists(disk.bmv(9)));
    }
}

void TestSongDelete::fileNamedInAnotherLetterCase() {
    // Disks come from Windows, where 000005.orv is the file 000005.ORV.
    SongDisk disk;
    QVERIFY(disk.isValid());
    QVERIFY(disk.addSong(5, 2));
    const QString lowerData = QFileInfo(disk.bmv(5)).path() + "/000005.bmv";
    const QString lowerHeader = QFileInfo(disk.orv(5)).path() + "/000005.orv";
    QVERIFY(QFile::rename(disk.bmv(5), lowerData));
    QVERIFY(QFile::rename(disk.orv(5), lowerHeader));
    // Two names for one file: which one is the song's is not known, so both stay.
    QVERIFY(disk.addSong(6, 12));
    const QString lowerContainer = QFileInfo(disk.orv(6)).path() + "/000006.orv";
    const QString mixedContainer = QFileInfo(disk.orv(6)).path() + "/000006.Orv";
    QVERIFY(QFile::rename(disk.orv(6), lowerContainer));
    QVERIFY(writeFile(mixedContainer, "other"));

    const DeleteResult r = songdelete_Range(disk.db(), {disk.root(), 1, 10, 2}, RunHooks());
    QVERIFY(!exists(lowerData));
    QVERIFY(!exists(lowerHeader));
    QVERIFY(exists(lowerContainer));
    QVERIFY(exists(mixedContainer));
    QCOMPARE(r.keptRows, QVector<int>{6});
    QCOMPARE(disk.rows(), QVector<int>{6});
}

void TestSongDelete::pickedSongs() {
    SongDisk disk;
    QVERIFY(disk.isValid());
    QVERIFY(disk.addSong(1, 12));
    QVERIFY(disk.addSong(2, 2));
    QVERIFY(disk.addSong(3, 3));
    QVERIFY(disk.addSong(4, 12));
    QVERIFY(disk.addExtension(2, "mkv"));
    QVERIFY(disk.addSong(5, 2));
    QVERIFY(disk.addExtension(5, "avi"));
    Recorder rec;
    // The first row of the page alone, then a video and a chorus song.
    DeleteResult r = songdelete_Picked(disk.db(), {disk.root(), {{1, 12}}}, rec.hooks());
    QCOMPARE(r.status, DeleteResult::Finished);
    QCOMPARE(disk.rows(), (QVector<int>{2, 3, 4, 5}));
    QVERIFY(!exists(disk.orv(1)));

    r = songdelete_Picked(disk.db(), {disk.root(), {{2, 2}, {3, 3}}}, rec.hooks());
    QCOMPARE(r.summary.done, 2);
    QCOMPARE(rec.lastTotal, 2);
    QCOMPARE(disk.rows(), (QVector<int>{4, 5}));
    QCOMPARE(disk.shellSongNumbers("ORV_Extension"), QStringLiteral("5"));
    QVERIFY(!exists(disk.bmv(2)));
    QVERIFY(!exists(disk.orv(2)));
    QVERIFY(!exists(disk.bmv(3)));
    QVERIFY(exists(disk.orv(4)));
}

// A row numbered 1000001 (from an older header) is refused, ticked or in a
// range: the files of song 1, which its low six digits would name, stay.
void TestSongDelete::rowsOutsideTheFileNumbersAreRefused() {
    SongDisk disk;
    QVERIFY(disk.isValid());
    QVERIFY(disk.addSong(1, 12));
    QVERIFY(disk.addSong(2, 2));
    QVERIFY(disk.addRow(1000001, "0012"));
    const DeleteResult picked =
        songdelete_Picked(disk.db(), {disk.root(), {{1000001, 12}}}, RunHooks());
    QCOMPARE(picked.status, DeleteResult::Finished);
    QCOMPARE(picked.refused, QVector<int>{1000001});
    QVERIFY(exists(disk.orv(1)));
    QCOMPARE(disk.rows(), (QVector<int>{1, 2, 1000001}));

    const DeleteResult range =
        songdelete_Range(disk.db(), {disk.root(), 2, 1000001, 2}, RunHooks());
    QCOMPARE(range.status, DeleteResult::Finished);
    QCOMPARE(range.refused, QVector<int>{1000001});
    QVERIFY(exists(disk.orv(1)));
    QVERIFY(!exists(disk.bmv(2)));
    QCOMPARE(disk.shellSongNumbers(), QStringLiteral("1,1000001"));
    QVERIFY(!QDir(disk.root() + "KARAOKE/Changes").exists() ||
            QDir(disk.root() + "KARAOKE/Changes").isEmpty());
}

void TestSongDelete::pickedStopsBeforeNextSong() {
    SongDisk disk;
    QVERIFY(disk.isValid());
    QVERIFY(disk.addSong(1, 12));
    QVERIFY(disk.addSong(2, 12));
    Recorder rec;
    rec.stopAtLook = 2; // after the first song
    const DeleteResult r =
        songdelete_Picked(disk.db(), {disk.root(), {{1, 12}, {2, 12}}}, rec.hooks());
    QCOMPARE(r.status, DeleteResult::Stopped);
    QCOMPARE(r.summary.done, 1);
    QCOMPARE(disk.rows(), QVector<int>{2});
    QVERIFY(exists(disk.orv(2)));
}

void TestSongDelete::brokenBookReportsTheStatement() {
    // A connection without the song table: nothing is removed.
    SongDisk disk;
    QVERIFY(disk.isValid());
    QVERIFY(disk.addSong(5, 12));
    sqlite3 *empty = nullptr;
    QCOMPARE(sqlite3_open(":memory:", &empty), SQLITE_OK);
    QString statement;
    QCOMPARE(songlist_CountInRange(empty, 1, 100, &statement), -1);
    DeleteResult r = songdelete_Range(empty, {disk.root(), 1, 100, 1}, RunHooks());
    QCOMPARE(r.status, DeleteResult::QueryFailed);
    QVERIFY(r.statement.startsWith("select songNo, SongType from ORV_SongData"));
    r = songdelete_Picked(empty, {disk.root(), {{5, 12}}}, RunHooks());
    QCOMPARE(r.status, DeleteResult::DeletePrepareFailed);
    QCOMPARE(r.statement, QStringLiteral("delete from ORV_SongData where songNo = 5;"));
    QCOMPARE(QDir::cleanPath(r.filePath), disk.orv(5));
    sqlite3_close(empty);
}

// Another connection holds the book's write lock: the first song's row
// cannot be deleted, which is a failure naming it; neither that song nor the
// songs after it are touched.
void TestSongDelete::pickedRowThatStaysEndsTheRun() {
    SongDisk disk;
    QVERIFY(disk.isValid());
    QVERIFY(disk.addSong(1, 12));
    QVERIFY(disk.addSong(2, 12));
    sqlite3 *other = nullptr;
    QCOMPARE(db_Open(disk.dbPath().toUtf8().constData(), &other), 0);
    QCOMPARE(sqlite3_exec(other, "BEGIN IMMEDIATE;", nullptr, nullptr, nullptr), SQLITE_OK);
    const DeleteResult r =
        songdelete_Picked(disk.db(), {disk.root(), {{1, 12}, {2, 12}}}, RunHooks());
    sqlite3_exec(other, "ROLLBACK;", nullptr, nullptr, nullptr);
    db_Close(other);
    // The book's write lock is taken before any file goes, so the row delete
    // fails before it starts and the song keeps its files as well as its row.
    QCOMPARE(r.status, DeleteResult::DeletePrepareFailed);
    QCOMPARE(r.lastHandled, 1);
    QCOMPARE(r.statement, QStringLiteral("delete from ORV_SongData where songNo = 1;"));
    QCOMPARE(disk.rows(), (QVector<int>{1, 2}));
    QVERIFY(exists(disk.orv(1)));
    QVERIFY(exists(disk.orv(2)));
}

// Another program holds the book: every read of it is a failure, never an
// empty range, a free number or a shorter book; nothing is removed.
void TestSongDelete::readsUnderAHeldBookAreFailures() {
    SongDisk disk;
    QVERIFY(disk.isValid());
    QVERIFY(disk.addSong(3, 12));
    QVERIFY(disk.addSong(4, 2));
    {
        HeldBook held(disk);
        QVERIFY(held.held());
        QString statement;
        QCOMPARE(songlist_CountInRange(disk.db(), 1, 100, &statement), -1);
        QCOMPARE(
            statement,
            QStringLiteral("select count(*) from ORV_SongData where songNo between 1 and 100;"));
        const DeleteResult range =
            songdelete_Range(disk.db(), {disk.root(), 1, 100, 2}, RunHooks());
        QCOMPARE(range.status, DeleteResult::QueryFailed);
        QCOMPARE(range.summary.done, std::int64_t(0));
        QVERIFY(!songbook::loadPage(disk.db(), songbook::Filter(), 0).prepared);
        QVERIFY(songbook::countSongs(disk.db(), songbook::Filter()).isEmpty());
        QCOMPARE(songchange_NumberUse(disk.db(), disk.root(), 50), NumberUse::NotRead);
    }
    QCOMPARE(disk.rows(), (QVector<int>{3, 4}));
    QVERIFY(exists(disk.orv(3)));
    QVERIFY(exists(disk.orv(4)));
    QCOMPARE(songbook::loadPage(disk.db(), songbook::Filter(), 0).rows.size(), 2);
}

// A range deletion killed (a real kill: a child process ends itself at the
// k-th step of the change) at every step, then the disk reopened: each song
// of the range is whole with its row or gone with its row, never a header
// left without its data, and no record is left behind.
void TestSongDelete::rangeKilledAtEveryStepIsFinishedOnReopen() {
    int steps = 0;
    for (int k = 1; k < 40 && !steps; ++k) {
        SongDisk disk;
        QVERIFY(disk.isValid());
        const QVector<int> songs{3, 4, 5, 6};
        for (int n : songs)
            QVERIFY(disk.addSong(n, n % 2 ? 12 : 2));
        const pid_t child = fork();
        QVERIFY(child >= 0);
        if (child == 0) {
            // The child has a connection of its own.
            sqlite3 *db = nullptr;
            if (db_Open(disk.dbPath().toUtf8().constData(), &db) != 0)
                _exit(3);
            songchange_SetStepSeamForTests([k](int step) {
                if (step == k)
                    _exit(9);
                return false;
            });
            const DeleteResult r = songdelete_Range(db, {disk.root(), 1, 10, 4}, RunHooks());
            _exit(r.status == DeleteResult::Finished ? 0 : 4);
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
        for (int n : songs) {
            const bool header = exists(disk.orv(n));
            const bool data = n % 2 ? header : exists(disk.bmv(n));
            const bool row = !disk.row(n).isEmpty();
            QVERIFY2(header == data && data == row,
                     qPrintable(QStringLiteral("%1: song %2 header %3 data %4 row %5")
                                    .arg(where)
                                    .arg(n)
                                    .arg(header)
                                    .arg(data)
                                    .arg(row)));
        }
    }
    // The record, a step between each video's two files, the rows, the end.
    QVERIFY2(steps >= 4, qPrintable(QString::number(steps)));
}

QTEST_GUILESS_MAIN(TestSongDelete)
#include "test_songdelete.moc"
