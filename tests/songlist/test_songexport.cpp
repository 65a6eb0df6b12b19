// Export of songs through the real core: songs are imported from media made
// in the test onto a temporary disk, exported back by number range or by a
// list of numbers, and compared byte for byte with their sources.
#include "core_api.h"
#include "progress.h"
#include "songchange.h"
#include "songdisk.h"
#include "songexport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QThread>
#include <QtTest>
#include <cstring>

namespace {

void storePercent(int value) {
    copyPercent = value;
}

// Waits for the running job's final report; its value (100, 101) or -1.
int waitForJob(int timeoutMs = 60000) {
    QElapsedTimer timer;
    timer.start();
    while (copyPercent < 100 && timer.elapsed() < timeoutMs)
        QThread::usleep(200);
    return copyPercent >= 100 ? int(copyPercent) : -1;
}

SongCopyRequest copyRequest(int songNo, int type, const QString &source, const QByteArray &title,
                            const QByteArray &singer) {
    SongCopyRequest r;
    std::memset(&r, 0, sizeof r);
    r.songNo = songNo;
    r.songType = type;
    r.nationalCode = 12;
    std::strncpy(r.title, title.constData(), sizeof r.title - 1);
    std::strncpy(r.singer, singer.constData(), sizeof r.singer - 1);
    std::strncpy(r.path, source.toUtf8().constData(), sizeof r.path - 1);
    return r;
}

struct Progress {
    int done = -1, total = -1, stopCalls = 0, stopFrom = -1;
    QVector<int> failed;
    ExportHooks hooks() {
        ExportHooks h;
        h.progress = [this](std::int64_t d, std::int64_t t) {
            done = int(d);
            total = int(t);
        };
        // Asks to stop from its stopFrom-th question on.
        h.stopRequested = [this] { return stopFrom >= 0 && ++stopCalls >= stopFrom; };
        h.songFailed = [this](int songNo) { failed << songNo; };
        return h;
    }
};

} // namespace

class TestSongExport : public QObject {
    Q_OBJECT
    SongDisk disk;
    QTemporaryDir media;
    int nextFolder = 0;

    QString source(const QString &name, const QByteArray &bytes) {
        const QString path = media.filePath(name);
        writeFile(path, bytes);
        return path;
    }
    QString newFolder() {
        const QString folder = media.filePath(QStringLiteral("out%1").arg(nextFolder++));
        QDir().mkpath(folder);
        return folder;
    }
    // Imports a song through the core and enters its row, as the import does.
    bool import(int songNo, int type, const QString &path, const QByteArray &title) {
        const SongCopyRequest r = copyRequest(songNo, type, path, title, "Singer");
        copyPercent = 0;
        return ORV_Karaoke_SongCopy(&r) == 0 && waitForJob() == 100 &&
               songchange_FinishCopy(disk.db(),
                                     {songNo, QString::fromUtf8(title), "Singer", 12, type})
                   .ok;
    }
    QStringList filesIn(const QString &folder) {
        return QDir(folder).entryList(QDir::Files, QDir::Name);
    }

private slots:
    void initTestCase();
    void cleanupTestCase();
    void rangeExportsCdgAndVideoSongsOnly();
    void listExportsTickedSongs();
    void failedSongAndTheRunGoesOn();
    void refusedExportIsThatSongsFailure();
    void stopWhileWaitingLeavesTheJobToFinish();
    void songQueryThatCannotBePrepared();
    void rowsOutsideTheFileNumbersAreRefused();
    void lookupUnderAHeldBookFailsTheRun();
};

void TestSongExport::initTestCase() {
    QVERIFY(disk.isValid());
    QVERIFY(media.isValid());
    CoreInit init;
    std::memset(&init, 0, sizeof init);
    std::strncpy(init.rootPath, disk.root().toUtf8().constData(), sizeof init.rootPath - 1);
    init.progress = storePercent;
    QCOMPARE(ORV_Karaoke_Initialize(&init), 0);
    QCOMPARE(ORV_Karaoke_AttachDB(disk.db()), 0);
}

void TestSongExport::cleanupTestCase() {
    ORV_Karaoke_Terminate();
}

void TestSongExport::rangeExportsCdgAndVideoSongsOnly() {
    const QByteArray mp3 = patternBytes(70001, 5), cdg = patternBytes(48000, 6);
    source("five.mp3", mp3);
    QVERIFY(import(5, 12, source("five.cdg", cdg), "Five"));
    // A chorus song in the range is skipped.
    QVERIFY(disk.addRow(8, "0003", "Eight"));
    // Song 11 lies outside the range.
    QVERIFY(import(11, 2, source("eleven.mp4", patternBytes(5000, 11)), "Eleven"));

    const QString folder = newFolder();
    Progress p;
    const ExportResult r = songexport_Range(disk.db(), {folder, 1, 10}, p.hooks());
    QCOMPARE(r.status, ExportResult::Finished);
    QCOMPARE(r.summary.stored, 1);
    QCOMPARE(r.summary.done, 1);
    QCOMPARE(r.total, 10);
    // One song of ten numbers: the overall bar ends at 10 %.
    QCOMPARE(p.done * 100 / p.total, 10);
    QCOMPARE(filesIn(folder), (QStringList{"Five-Singer.cdg", "Five-Singer.mp3"}));
    QCOMPARE(readFile(folder + "/Five-Singer.cdg"), cdg);
    QCOMPARE(readFile(folder + "/Five-Singer.mp3"), mp3);
}

void TestSongExport::listExportsTickedSongs() {
    const QByteArray video = patternBytes(100000, 21);
    QVERIFY(import(21, 2, source("clip.MP4", video), "Clip"));
    QVERIFY(disk.addRow(22, "0001", "Midi"));
    const QByteArray mp3 = patternBytes(9000, 23), cdg = patternBytes(7200, 24);
    source("pair.mp3", mp3);
    QVERIFY(import(23, 12, source("pair.cdg", cdg), "Pair"));

    // Only the first ticked row.
    QString folder = newFolder();
    Progress p;
    ExportResult r = songexport_Numbers(disk.db(), {folder, {21}}, p.hooks());
    QCOMPARE(r.status, ExportResult::Finished);
    QCOMPARE(r.summary.stored, 1);
    QCOMPARE(r.summary.done, 1);
    QCOMPARE(p.done, 0); // every entry ended: the bar starts again
    QCOMPARE(filesIn(folder), QStringList{"Clip-Singer.MP4"});
    QCOMPARE(readFile(folder + "/Clip-Singer.MP4"), video);

    // A MIDI row and a number without a song are skipped; when every ticked
    // entry cannot end, the count stays where the exports left it.
    folder = newFolder();
    r = songexport_Numbers(disk.db(), {folder, {22, 23, 999}}, p.hooks());
    QCOMPARE(r.summary.stored, 1);
    QCOMPARE(r.summary.done, 1);
    QCOMPARE(r.total, 3);
    QCOMPARE(filesIn(folder), (QStringList{"Pair-Singer.cdg", "Pair-Singer.mp3"}));
    QCOMPARE(readFile(folder + "/Pair-Singer.cdg"), cdg);
}

void TestSongExport::failedSongAndTheRunGoesOn() {
    // Song 30 has a row but no container on the disk: its job fails.
    QVERIFY(disk.addRow(30, "0012", "Lost"));
    const QByteArray mp3 = patternBytes(3000, 31), cdg = patternBytes(2400, 32);
    source("next.mp3", mp3);
    QVERIFY(import(31, 12, source("next.cdg", cdg), "Next"));

    const QString folder = newFolder();
    Progress p;
    const ExportResult r = songexport_Range(disk.db(), {folder, 30, 31}, p.hooks());
    QCOMPARE(r.status, ExportResult::Finished);
    QCOMPARE(p.failed, QVector<int>{30});
    QCOMPARE(r.summary.failed, 1);
    QCOMPARE(r.summary.stored, 1);
    QCOMPARE(r.summary.done, 2);
    QCOMPARE(filesIn(folder), (QStringList{"Next-Singer.cdg", "Next-Singer.mp3"}));
}

void TestSongExport::refusedExportIsThatSongsFailure() {
    // Rows whose numbers name no song files (0, above 999999) are refused
    // before any job is queued, so nothing waits for one; the songs after
    // still go.
    QVERIFY(disk.addRow(0, "0002", "Zero"));
    QVERIFY(disk.addRow(1000000, "0002", "Huge"));
    source("fine.mp3", patternBytes(3000, 51));
    QVERIFY(import(999999, 12, source("fine.cdg", patternBytes(2400, 52)), "Fine"));

    struct Case {
        bool range;
        QVector<int> numbers; // the range's ends, or the ticked numbers
        QVector<int> refused;
    };
    const Case cases[] = {
        {true, {999999, 1000000}, {1000000}},
        {false, {0, 999999, 1000000}, {0, 1000000}},
    };
    for (const Case &c : cases) {
        const QString folder = newFolder();
        Progress p;
        // A final report left by an earlier job must not be taken for the
        // refused song's.
        copyPercent = 100;
        const ExportResult r =
            c.range ? songexport_Range(disk.db(), {folder, c.numbers[0], c.numbers[1]}, p.hooks())
                    : songexport_Numbers(disk.db(), {folder, c.numbers}, p.hooks());
        QCOMPARE(r.status, ExportResult::Finished);
        QCOMPARE(r.refused, c.refused);
        QCOMPARE(r.summary.failed, 0);
        QCOMPARE(r.summary.stored, 1);
        QCOMPARE(filesIn(folder), (QStringList{"Fine-Singer.cdg", "Fine-Singer.mp3"}));
    }
    QCOMPARE(sqlite3_exec(disk.db(), "delete from ORV_SongData where songNo in (0, 1000000);",
                          nullptr, nullptr, nullptr),
             SQLITE_OK);
}

void TestSongExport::stopWhileWaitingLeavesTheJobToFinish() {
    const QByteArray video = patternBytes(3 * 1024 * 1024, 40);
    QVERIFY(import(40, 2, source("long.avi", video), "Long"));
    source("after.mp3", patternBytes(3000, 41));
    QVERIFY(import(41, 12, source("after.cdg", patternBytes(2400, 42)), "After"));

    for (bool range : {true, false}) {
        const QString folder = newFolder();
        Progress p;
        // The first question comes before the song is queued, the next ones
        // while its job is waited for.
        p.stopFrom = 2;
        copyPercent = 0;
        const ExportResult r = range ? songexport_Range(disk.db(), {folder, 40, 41}, p.hooks())
                                     : songexport_Numbers(disk.db(), {folder, {40, 41}}, p.hooks());
        QCOMPARE(r.status, ExportResult::Stopped);
        QCOMPARE(r.summary.done, 1);
        // The worker still finishes the song it was working on; the next song
        // is never queued.
        QCOMPARE(waitForJob(), 100);
        QThread::msleep(50);
        QCOMPARE(filesIn(folder), QStringList{"Long-Singer.avi"});
        QCOMPARE(readFile(folder + "/Long-Singer.avi"), video);
    }
}

void TestSongExport::songQueryThatCannotBePrepared() {
    sqlite3 *empty = nullptr;
    QCOMPARE(sqlite3_open(":memory:", &empty), SQLITE_OK);
    ExportResult r = songexport_Range(empty, {newFolder(), 1, 10}, ExportHooks());
    QCOMPARE(r.status, ExportResult::QueryFailed);
    QVERIFY(r.statement.startsWith("select songNo, Index_Title, Index_singer, National_Code, "
                                   "SongType from ORV_SongData where songNo"));
    r = songexport_Numbers(empty, {newFolder(), {7}}, ExportHooks());
    QCOMPARE(r.status, ExportResult::QueryFailed);
    QCOMPARE(r.statement, songexport_SongStatement(7));
    QCOMPARE(r.statement, QStringLiteral("select songNo, Index_Title, Index_singer, "
                                         "National_Code, SongType from ORV_SongData where songNo "
                                         "= 7;"));
    sqlite3_close(empty);
}

// A row numbered 1000061 would name song 61's files by its low six digits:
// it is refused, ticked or in a range, and song 61 is not written out for it.
void TestSongExport::rowsOutsideTheFileNumbersAreRefused() {
    QVERIFY(import(61, 2, source("low.mp4", patternBytes(5000, 61)), "Low"));
    QVERIFY(disk.addRow(1000061, "0002", "High"));
    for (bool range : {false, true}) {
        const QString folder = newFolder();
        Progress p;
        const ExportResult r =
            range ? songexport_Range(disk.db(), {folder, 1000001, 1000061}, p.hooks())
                  : songexport_Numbers(disk.db(), {folder, {1000061}}, p.hooks());
        QCOMPARE(r.status, ExportResult::Finished);
        QCOMPARE(r.refused, QVector<int>{1000061});
        QCOMPARE(r.summary.stored, 0);
        QCOMPARE(filesIn(folder), QStringList());
    }
}

// Another program holds the book: the song's lookup fails, which ends the run
// as a failure naming the statement; a ticked song is not passed over as if
// it were not there.
void TestSongExport::lookupUnderAHeldBookFailsTheRun() {
    source("held.mp3", patternBytes(3000, 81));
    QVERIFY(import(81, 12, source("held.cdg", patternBytes(2400, 82)), "Held"));
    for (bool range : {false, true}) {
        const QString folder = newFolder();
        ExportResult r;
        {
            HeldBook held(disk);
            QVERIFY(held.held());
            r = range ? songexport_Range(disk.db(), {folder, 81, 81}, ExportHooks())
                      : songexport_Numbers(disk.db(), {folder, {81}}, ExportHooks());
        }
        QCOMPARE(r.status, ExportResult::QueryFailed);
        QCOMPARE(r.summary.stored, std::int64_t(0));
        QCOMPARE(r.statement, range ? QStringLiteral("select songNo, Index_Title, Index_singer, "
                                                     "National_Code, SongType from ORV_SongData "
                                                     "where songNo between 81 and 81 order by "
                                                     "songNo;")
                                    : songexport_SongStatement(81));
        QVERIFY(filesIn(folder).isEmpty());
    }
}

QTEST_GUILESS_MAIN(TestSongExport)
#include "test_songexport.moc"
