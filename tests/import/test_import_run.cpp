// The import run with the real core on a temporary disk: numbering, the
// conflict answers, stops and failures, the rows read back through the
// sqlcipher shell and every container compared with its source.
#include "db_store.h"
#include "folderlisting.h"
#include "importfixture.h"
#include "importrun.h"
#include "progress.h"
#include "songchange.h"
#include "songimport.h"
#include "songtrash.h"
#include "testfiles.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>
#include <QtTest>
#include <cstring>
#include <sqlite3.h>
#include <utility>

namespace {

// Drives a run with scripted answers and records what it reports.
struct Driver {
    QList<RunDecision> answers;
    QList<NumberTaken> asked;
    QList<ImportEvent> events;
    QList<int> totals;
    std::function<bool()> stop;

    ImportHooks hooks() {
        ImportHooks h;
        h.keepResponsive = []() {};
        h.stopRequested = [this]() { return stop && stop(); };
        h.decide = [this](const NumberTaken &q) {
            asked << q;
            return answers.isEmpty() ? RunDecision{} : answers.takeFirst();
        };
        h.notify = [this](const ImportEvent &e) { events << e; };
        h.progress = [this](std::int64_t done, std::int64_t total) {
            const int percent = total > 0 ? int(done * 100 / total) : 0;
            if (totals.isEmpty() || totals.last() != percent)
                totals << percent;
        };
        return h;
    }
    QList<int> eventKinds() const {
        QList<int> out;
        for (const ImportEvent &e : events)
            out << int(e.kind);
        return out;
    }
};

RunDecision answer(RunAnswer a, bool forAll = false) {
    RunDecision d;
    d.answer = a;
    d.forAll = forAll;
    return d;
}

QString vol() {
    return QString::number(kVolumeCode);
}

} // namespace

class TestImportRun : public ImportDiskTest {
    Q_OBJECT
    int mediaCount = 0;

    // A video file of its own below the media folder.
    ImportFile video(const QString &name, int size = 30000) {
        const int n = ++mediaCount;
        const QString path =
            disk->makeMedia(QStringLiteral("v%1/").arg(n) + name, patternBytes(size, quint32(n)));
        return {name, path};
    }
    ImportOutcome run(const QVector<ImportFile> &files, int start, Driver &driver,
                      ImportResult *out = nullptr, int nationalCode = 12) {
        ImportOptions options;
        options.files = files;
        options.firstSongNo = start;
        options.nationalCode = nationalCode;
        const ImportResult result = runImport(disk->db, options, driver.hooks());
        if (out)
            *out = result;
        return result.outcome;
    }
    // Waits until the worker has left no file behind but the expected ones.
    bool settlesTo(const QStringList &files) {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 5000) {
            if (disk->songFiles() == files)
                return true;
            QThread::msleep(10);
        }
        return false;
    }

private slots:
    void init();
    void importsVideoAndCdgByteForByte();
    void nextNumberSkipsUsedNumbers();
    void overwriteForAllAsksOnce();
    void cancelSkipsOneFile();
    void cancelForAllEndsRun();
    void stopDuringCopyLeavesNothing();
    void stopBeforeFirstFile();
    void stopAfterTheCopyEndedKeepsFilesAndRow();
    void stopWhileAskedHoldsTheCopy();
    void stopAtAnyMomentKeepsFilesAndRowTogether();
    void failedFilesKeepTheNumber();
    void rowNotEnteredIsReported();
    void groupCommitRefusedKeepsEachSongsRecord();
    void numberLookupFailureEndsRun();
    void filesWithoutRowTakeTheNumber_data();
    void filesWithoutRowTakeTheNumber();
    void lookupUnderWriteLockFailsTheRun();
    void summaryCounts_data();
    void summaryCounts();
    void overwriteMovesTheOldSongIntoTheTrash_data();
    void overwriteMovesTheOldSongIntoTheTrash();
    void shortOfRoomEmptiesTheOldestTrashedSongs();
};

void TestImportRun::init() {
    QVERIFY(disk->clearSongsAndFiles());
}

void TestImportRun::importsVideoAndCdgByteForByte() {
    // A listed folder with a video, a CDG pair and a video without a dash.
    const QByteArray clip = patternBytes(50001, 7); // head shuffled, odd tail
    const QByteArray mp3 = patternBytes(25000, 8);
    const QByteArray cdg = patternBytes(30002, 9);
    disk->makeMedia("src/Don't Stop - Guns N' Roses.mp4", clip);
    disk->makeMedia("src/sub/Hello - Adele.CDG", cdg); // listed as .cdg
    disk->makeMedia("src/sub/Hello - Adele.MP3", mp3);
    disk->makeMedia("src/sub/Karaoke.mkv", "tiny");
    const QString folder = disk->mediaFolder() + "/src";
    const FolderListing listing = listMediaFiles(folder, true);
    QVector<ImportFile> files;
    for (const ListedFile &f : listing.files)
        files.append({f.name, listedFilePath(folder, listing.subDirs, f.subDirIndex, f.name)});
    QCOMPARE(files.size(), 3);

    Driver driver;
    ImportResult state;
    QCOMPARE(int(run(files, 799998, driver, &state, 1)), int(ImportOutcome::Completed));
    QVERIFY(driver.events.isEmpty());
    QVERIFY(driver.asked.isEmpty());
    QCOMPARE(state.nextSongNo, 800001);
    QCOMPARE(driver.totals.last(), 100);

    QString error;
    QCOMPARE(disk->shellRows(&error),
             (QStringList{"799998|Don't Stop | Guns N' Roses|0001|DS|GNR|" + vol() + "|0002|Y|0001",
                          "799999|Hello | Adele|0001|H|A|" + vol() + "|0012|Y|0001",
                          "800000|Karaoke|unknown|0001|K||" + vol() + "|0002|Y|0001"}));
    QCOMPARE(ImportDisk::storedVideo(799998), clip);
    QByteArray gotMp3, gotCdg;
    QVERIFY(ImportDisk::storedCdg(799999, &gotMp3, &gotCdg));
    QCOMPARE(gotMp3, mp3);
    QCOMPARE(gotCdg, cdg);
    QCOMPARE(ImportDisk::storedVideo(800000), QByteArray("tiny"));
    QCOMPARE(readFile(ImportDisk::orvFile(799998)).size(), 2048);
}

void TestImportRun::nextNumberSkipsUsedNumbers() {
    QVERIFY(disk->addSongs({5, 6, 8}));
    const ImportFile first = video("First - One.mp4");
    const ImportFile second = video("Second - Two.mp4");
    Driver driver;
    driver.answers = {answer(RunAnswer::NextNo), answer(RunAnswer::NextNo)};
    QCOMPARE(int(run({first, second}, 5, driver)), int(ImportOutcome::Completed));
    QCOMPARE(driver.asked.size(), 2);
    QCOMPARE(driver.asked[0].songNo, 5);
    QCOMPARE(driver.asked[0].newName, first.name);
    QCOMPARE(driver.asked[0].existingTitle, QStringLiteral("Old5"));
    QCOMPARE(driver.asked[0].existingSinger, QStringLiteral("Singer5"));
    QCOMPARE(driver.asked[1].songNo, 8);
    const QStringList rows = disk->shellRows();
    QCOMPARE(rows.size(), 5);
    QVERIFY(rows[2].startsWith("7|First | One|"));
    QVERIFY(rows[4].startsWith("9|Second | Two|"));
    QCOMPARE(ImportDisk::storedVideo(7), readFile(first.sourcePath));
    QCOMPARE(ImportDisk::storedVideo(9), readFile(second.sourcePath));
    QVERIFY(!QFile::exists(ImportDisk::bmvFile(5)));
    QVERIFY(!QFile::exists(ImportDisk::bmvFile(8)));
}

void TestImportRun::overwriteForAllAsksOnce() {
    QVERIFY(disk->addSongs({1, 2, 3}));
    Driver driver;
    driver.answers = {answer(RunAnswer::Overwrite, true)};
    const QVector<ImportFile> files{video("A - a.mp4"), video("B - b.mp4"), video("C - c.mp4")};
    QCOMPARE(int(run(files, 1, driver)), int(ImportOutcome::Completed));
    QCOMPARE(driver.asked.size(), 1);
    const QStringList rows = disk->shellRows();
    QCOMPARE(rows.size(), 3);
    QVERIFY(rows[0].startsWith("1|A | a|"));
    QVERIFY(rows[2].startsWith("3|C | c|"));
    QCOMPARE(ImportDisk::storedVideo(2), readFile(files[1].sourcePath));
}

void TestImportRun::cancelSkipsOneFile() {
    QVERIFY(disk->addSongs({1}));
    Driver driver;
    driver.answers = {answer(RunAnswer::Cancel), answer(RunAnswer::Overwrite)};
    const QVector<ImportFile> files{video("A - a.mp4"), video("B - b.mp4"), video("C - c.mp4")};
    ImportResult state;
    QCOMPARE(int(run(files, 1, driver, &state)), int(ImportOutcome::Completed));
    // Asked again at the next file, which takes the number the first kept.
    QCOMPARE(driver.asked.size(), 2);
    QCOMPARE(driver.asked[1].songNo, 1);
    QCOMPARE(driver.asked[1].newName, QStringLiteral("B - b.mp4"));
    QVERIFY(!state.endedAtCancel);
    const QStringList rows = disk->shellRows();
    QCOMPARE(rows.size(), 2);
    QVERIFY(rows[0].startsWith("1|B | b|"));
    QVERIFY(rows[1].startsWith("2|C | c|"));

    // "Cancel" for the last file: the run completes but says no "Copy Completed".
    Driver last;
    last.answers = {answer(RunAnswer::Cancel)};
    QCOMPARE(int(run({video("D - d.mp4")}, 2, last, &state)), int(ImportOutcome::Completed));
    QVERIFY(state.endedAtCancel);
    QCOMPARE(last.totals.last(), 100);
}

void TestImportRun::cancelForAllEndsRun() {
    QVERIFY(disk->addSongs({1, 2}));
    Driver driver;
    driver.answers = {answer(RunAnswer::Cancel, true)};
    const QVector<ImportFile> files{video("A - a.mp4"), video("B - b.mp4")};
    QCOMPARE(int(run(files, 1, driver)), int(ImportOutcome::ConflictCancelAll));
    QCOMPARE(driver.asked.size(), 1);
    QCOMPARE(disk->shellRows().size(), 2);
    QVERIFY(disk->songFiles().isEmpty());
}

void TestImportRun::stopDuringCopyLeavesNothing() {
    // Big enough that the copy is still running at its first progress report.
    const ImportFile big = video("Big - One.mp4", 8 << 20);
    Driver driver;
    bool asked = false;
    driver.stop = [&asked]() {
        const int percent = copyPercent.load();
        if (!asked && percent > 0 && percent < 100) {
            asked = true;
            ORV_Karaoke_CancelCopy();
            return true;
        }
        return false;
    };
    QCOMPARE(int(run({big, video("Next - Two.mp4")}, 20, driver)), int(ImportOutcome::Stopped));
    QVERIFY(asked);
    QVERIFY(disk->shellRows().isEmpty());
    QVERIFY2(settlesTo({}), qPrintable(disk->songFiles().join(", ")));
}

// A stop that arrives once the copy has reported 100, as CANCEL does (the
// dialog cancels the copy before the run looks at the stop): the song is on
// the disk, so it gets its row; the run then stops before the next file.
void TestImportRun::stopAfterTheCopyEndedKeepsFilesAndRow() {
    Driver driver;
    driver.stop = []() {
        if (copyPercent.load() != 100)
            return false;
        ORV_Karaoke_CancelCopy();
        return true;
    };
    QCOMPARE(int(run({video("Done - One.mp4"), video("Never - Two.mp4")}, 30, driver)),
             int(ImportOutcome::Stopped));
    const QStringList rows = disk->shellRows();
    QCOMPARE(rows.size(), 1);
    QVERIFY2(rows[0].startsWith("30|Done | One|"), qPrintable(rows[0]));
    const QDir root(disk->root());
    QVERIFY2(settlesTo({root.relativeFilePath(ImportDisk::bmvFile(30)),
                        root.relativeFilePath(ImportDisk::orvFile(30))}),
             qPrintable(disk->songFiles().join(", ")));
}

// A stop asked while a question was open (the dialog's "Stop it and close?")
// during a copy: the copy runs in the run's own thread, so it waits where it
// is until the answer comes; the answer stops it, no files are left without
// an entry, and the next file is not copied.
void TestImportRun::stopWhileAskedHoldsTheCopy() {
    const ImportFile big = video("Big - One.mp4", 8 << 20);
    Driver driver;
    bool stop = false, asked = false, heldWhileAsked = false;
    ImportHooks hooks = driver.hooks();
    hooks.stopRequested = [&]() {
        const int percent = copyPercent.load();
        if (!asked && percent > 0 && percent < 100) {
            asked = true;
            QThread::msleep(50); // the operator reads the question
            heldWhileAsked = copyPercent.load() == percent;
            stop = true;
        }
        return stop;
    };
    ImportOptions options;
    options.files = {big, video("Next - Two.mp4")};
    options.firstSongNo = 30;
    copyPercent.store(0); // not what an earlier test's stopped copy left
    const ImportResult result = runImport(disk->db, options, hooks);
    QCOMPARE(int(result.outcome), int(ImportOutcome::Stopped));
    QVERIFY(asked);
    QVERIFY(heldWhileAsked);
    QCOMPARE(result.summary.stored, 0);
    QVERIFY(result.summary.stopped);
    QVERIFY(disk->shellRows().isEmpty());
    QVERIFY2(settlesTo({}), qPrintable(disk->songFiles().join(", ")));
}

// A stop at any moment of a copy, earlier or later than its end: the number
// then holds the song's files and its row, or neither; never one without the
// other.
void TestImportRun::stopAtAnyMomentKeepsFilesAndRowTogether() {
    const ImportFile file = video("Race - One.mp4", 60 << 10);
    const QDir root(disk->root());
    const QStringList song{root.relativeFilePath(ImportDisk::bmvFile(40)),
                           root.relativeFilePath(ImportDisk::orvFile(40))};
    int stored = 0, stopped = 0;
    for (int delayUs = 0; delayUs <= 12000; delayUs += 400) {
        QVERIFY(disk->clearSongsAndFiles());
        QElapsedTimer clock;
        ImportHooks hooks;
        hooks.stopRequested = [&]() {
            if (!clock.isValid())
                clock.start();
            return clock.nsecsElapsed() >= qint64(delayUs) * 1000;
        };
        ImportOptions options;
        options.files = {file};
        options.firstSongNo = 40;
        const ImportResult result = runImport(disk->db, options, hooks);
        const QStringList rows = disk->shellRows();
        const QString at = QStringLiteral("stop after %1 us").arg(delayUs);
        QVERIFY2(rows.size() == result.summary.stored, qPrintable(at));
        QVERIFY2(settlesTo(rows.isEmpty() ? QStringList() : song),
                 qPrintable(at + ": " + disk->songFiles().join(", ")));
        ++(rows.isEmpty() ? stopped : stored);
    }
    qDebug() << "stored" << stored << "stopped before storing" << stopped;
}

void TestImportRun::stopBeforeFirstFile() {
    Driver driver;
    driver.stop = []() { return true; };
    QCOMPARE(int(run({video("A - a.mp4")}, 1, driver)), int(ImportOutcome::Stopped));
    QVERIFY(disk->songFiles().isEmpty());
}

void TestImportRun::failedFilesKeepTheNumber() {
    const ImportFile missing{"Gone - Away.mp4", disk->mediaFolder() + "/nowhere/Gone - Away.mp4"};
    const ImportFile noExtension = video("noext");
    const ImportFile longPath{"Long - Path.mp4", "/" + QString(1100, QLatin1Char('p'))};
    const ImportFile good = video("Good - One.mp4");
    Driver driver;
    QCOMPARE(int(run({missing, noExtension, longPath, good}, 10, driver)),
             int(ImportOutcome::Completed));
    QCOMPARE(driver.eventKinds(), (QList<int>{ImportEvent::CopyFailed, ImportEvent::NoExtension,
                                              ImportEvent::RequestFailed}));
    QCOMPARE(driver.events[0].path, missing.sourcePath);
    QCOMPARE(driver.events[1].name, QStringLiteral("noext"));
    const QStringList rows = disk->shellRows();
    QCOMPARE(rows.size(), 1);
    QVERIFY(rows[0].startsWith("10|Good | One|"));
    // The last file entered shows 100 although others failed.
    QCOMPARE(driver.totals.last(), 100);
    const QDir root(disk->root());
    QVERIFY(settlesTo({root.relativeFilePath(ImportDisk::bmvFile(10)),
                       root.relativeFilePath(ImportDisk::orvFile(10))}));
}

void TestImportRun::rowNotEnteredIsReported() {
    // When the copy has ended, another connection takes the write lock, so
    // the song is on the disk but its row cannot be entered.
    sqlite3 *other = nullptr;
    QCOMPARE(sqlite3_open((disk->root() + "/KARAOKE/ZephraDevice.db").toUtf8().constData(), &other),
             SQLITE_OK);
    char key[2048] = {0};
    db_MakeKey(key);
    QCOMPARE(sqlite3_key(other, key, int(std::strlen(key))), SQLITE_OK);
    bool locked = false;
    Driver driver;
    ImportHooks hooks = driver.hooks();
    // Every step is passed on, so keep-responsive runs once more after the
    // copy's end, before the row.
    copyPercent.store(0); // not what an earlier test's copy left
    const auto savedInterval = RunPacer::interval();
    RunPacer::interval() = std::chrono::milliseconds(0);
    hooks.keepResponsive = [&]() {
        if (!locked && copyPercent.load() == 100)
            locked =
                sqlite3_exec(other, "BEGIN EXCLUSIVE;", nullptr, nullptr, nullptr) == SQLITE_OK;
    };
    ImportOptions options;
    options.files = {video("Locked - Out.mp4")};
    options.firstSongNo = 30;
    const ImportResult state = runImport(disk->db, options, hooks);
    RunPacer::interval() = savedInterval;
    const ImportOutcome outcome = state.outcome;
    sqlite3_exec(other, "ROLLBACK;", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    QVERIFY(locked);
    QCOMPARE(int(outcome), int(ImportOutcome::Completed));
    QCOMPARE(driver.eventKinds(), QList<int>{ImportEvent::InsertFailed});
    QCOMPARE(driver.events[0].escapedTitle, QStringLiteral("Locked "));
    QVERIFY(driver.events[0].statement.startsWith("insert into ORV_SongData"));
    QCOMPARE(state.nextSongNo, 31);
    QVERIFY(disk->shellRows().isEmpty());
    // The copy's record stays: the next open enters the row the files lack.
    const RecoveryReport report = songchange_Recover(disk->db, disk->root());
    QCOMPARE(report.finished, 1);
    const QStringList rows = disk->shellRows();
    QCOMPARE(rows.size(), 1);
    QVERIFY2(rows[0].startsWith("30|Locked | Out|0012|L|O|"), qPrintable(rows[0]));
}

// The rows of a group are committed together at its end; when the commit is
// refused (a reader holds the book), no song of the group may be left with
// files but without a row for good: each is told as not entered, keeps a
// record of its own, and the next open enters its row.
void TestImportRun::groupCommitRefusedKeepsEachSongsRecord() {
    sqlite3 *other = nullptr;
    QCOMPARE(sqlite3_open((disk->root() + "/KARAOKE/ZephraDevice.db").toUtf8().constData(), &other),
             SQLITE_OK);
    char key[2048] = {0};
    db_MakeKey(key);
    QCOMPARE(sqlite3_key(other, key, int(std::strlen(key))), SQLITE_OK);
    bool reading = false;
    Driver driver;
    ImportHooks hooks = driver.hooks();
    // Once the first row is in the group, a reader holds the book open.
    hooks.stored = [&](const ImportFile &, int) {
        if (!reading)
            reading = sqlite3_exec(other, "BEGIN; SELECT count(*) FROM sqlite_master;", nullptr,
                                   nullptr, nullptr) == SQLITE_OK;
    };
    ImportOptions options;
    options.files = {video("One - A.mp4"), video("Two - B.mp4"), video("Three - C.mp4")};
    options.firstSongNo = 30;
    const ImportResult state = runImport(disk->db, options, hooks);
    sqlite3_exec(other, "ROLLBACK;", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    QVERIFY(reading);
    QCOMPARE(int(state.outcome), int(ImportOutcome::Completed));
    QCOMPARE(driver.eventKinds(), (QList<int>{ImportEvent::InsertFailed, ImportEvent::InsertFailed,
                                              ImportEvent::InsertFailed}));
    QVERIFY(driver.events[0].statement.startsWith("insert into ORV_SongData"));
    QCOMPARE(state.summary.stored, 0);
    QCOMPARE(state.summary.failed, 3);
    QVERIFY(disk->shellRows().isEmpty());
    const RecoveryReport report = songchange_Recover(disk->db, disk->root());
    QCOMPARE(report.finished, 3);
    const QStringList rows = disk->shellRows();
    QCOMPARE(rows.size(), 3);
    QVERIFY2(rows[0].startsWith("30|One | A|") && rows[2].startsWith("32|Three | C|"),
             qPrintable(rows.join('\n')));
    QCOMPARE(QDir(disk->root() + "/KARAOKE/Changes").entryList(QDir::Files), QStringList());
}

void TestImportRun::numberLookupFailureEndsRun() {
    sqlite3 *bare = nullptr;
    QCOMPARE(sqlite3_open(":memory:", &bare), SQLITE_OK);
    Driver driver;
    ImportOptions options;
    options.files = {video("A - a.mp4"), video("B - b.mp4")};
    options.firstSongNo = 5;
    const ImportResult state = runImport(bare, options, driver.hooks());
    const ImportOutcome outcome = state.outcome;
    sqlite3_close(bare);
    QCOMPARE(int(outcome), int(ImportOutcome::QueryFailed));
    QCOMPARE(driver.eventKinds(), QList<int>{ImportEvent::ConflictQueryFailed});
    QCOMPARE(
        driver.events[0].statement,
        QStringLiteral("select Index_Title, Index_Singer from ORV_SongData where songNo = 5;"));
    QCOMPARE(state.nextSongNo, 6);
    QVERIFY(disk->songFiles().isEmpty());
}

void TestImportRun::filesWithoutRowTakeTheNumber_data() {
    QTest::addColumn<int>("answer");
    QTest::addColumn<int>("storedAt"); // where the new song lands; 0: nowhere
    QTest::newRow("cancel") << int(RunAnswer::Cancel) << 0;
    QTest::newRow("next free number") << int(RunAnswer::NextNo) << 8;
    QTest::newRow("overwrite") << int(RunAnswer::Overwrite) << 5;
}

// A book that lost rows: songs 5 and 6 are on the disk without a row, 7 has
// one. Their numbers are asked about as taken, the next free number passes
// them all, and only Overwrite replaces the files.
void TestImportRun::filesWithoutRowTakeTheNumber() {
    QFETCH(int, answer);
    QFETCH(int, storedAt);
    Driver setup;
    ImportResult before;
    const QVector<ImportFile> old{video("Old - Five.mp4"), video("Old - Six.mp4"),
                                  video("Old - Seven.mp4")};
    QCOMPARE(int(run(old, 5, setup, &before)), int(ImportOutcome::Completed));
    QCOMPARE(before.summary.stored, 3);
    QVERIFY(disk->exec("delete from ORV_SongData where songNo in (5, 6);"));

    const ImportFile fresh = video("New - One.mp4");
    Driver driver;
    driver.answers = {::answer(RunAnswer(answer))};
    ImportResult state;
    QCOMPARE(int(run({fresh}, 5, driver, &state)), int(ImportOutcome::Completed));
    QCOMPARE(driver.asked.size(), 1);
    QCOMPARE(driver.asked[0].songNo, 5);
    QVERIFY(driver.asked[0].filesWithoutRow);
    QVERIFY(driver.asked[0].existingTitle.isEmpty());
    QCOMPARE(state.summary.stored, storedAt ? 1 : 0);

    QCOMPARE(ImportDisk::storedVideo(5),
             storedAt == 5 ? readFile(fresh.sourcePath) : readFile(old[0].sourcePath));
    QCOMPARE(ImportDisk::storedVideo(6), readFile(old[1].sourcePath));
    QCOMPARE(ImportDisk::storedVideo(7), readFile(old[2].sourcePath));
    QStringList numbers;
    for (const QString &row : disk->shellRows())
        numbers << row.section(QLatin1Char('|'), 0, 1);
    QStringList expected{"7|Old "};
    if (storedAt == 5)
        expected.prepend("5|New ");
    if (storedAt == 8)
        expected.append("8|New ");
    QCOMPARE(numbers, expected);
    if (storedAt == 8)
        QCOMPARE(ImportDisk::storedVideo(8), readFile(fresh.sourcePath));
}

// Another program holds the book's write lock while the run looks up a taken
// number: the lookup fails after the busy wait and the run ends; the song on
// the disk is not copied over.
void TestImportRun::lookupUnderWriteLockFailsTheRun() {
    Driver setup;
    const ImportFile old = video("Old - Five.mp4");
    QCOMPARE(int(run({old}, 5, setup)), int(ImportOutcome::Completed));

    sqlite3 *other = nullptr;
    QCOMPARE(sqlite3_open((disk->root() + "/KARAOKE/ZephraDevice.db").toUtf8().constData(), &other),
             SQLITE_OK);
    char key[2048] = {0};
    db_MakeKey(key);
    QCOMPARE(sqlite3_key(other, key, int(std::strlen(key))), SQLITE_OK);
    QCOMPARE(sqlite3_exec(other, "PRAGMA cipher_compatibility = 3; BEGIN EXCLUSIVE;", nullptr,
                          nullptr, nullptr),
             SQLITE_OK);
    Driver driver;
    driver.answers = {answer(RunAnswer::Overwrite)};
    ImportResult state;
    const ImportOutcome outcome = run({video("New - One.mp4")}, 5, driver, &state);
    sqlite3_exec(other, "ROLLBACK;", nullptr, nullptr, nullptr);
    sqlite3_close(other);

    QCOMPARE(int(outcome), int(ImportOutcome::QueryFailed));
    QVERIFY(driver.asked.isEmpty());
    QCOMPARE(driver.eventKinds(), QList<int>{ImportEvent::ConflictQueryFailed});
    QCOMPARE(state.summary.stored, 0);
    QCOMPARE(ImportDisk::storedVideo(5), readFile(old.sourcePath));
    const QStringList rows = disk->shellRows();
    QCOMPARE(rows.size(), 1);
    QVERIFY(rows[0].startsWith("5|Old |"));
}

void TestImportRun::overwriteMovesTheOldSongIntoTheTrash_data() {
    QTest::addColumn<bool>("movable"); // false: a folder lies in the place of its header
    QTest::newRow("the old song moves") << true;
    QTest::newRow("the old song cannot move") << false;
}

// Overwrite: the number's song goes whole into the trash (files and row)
// before the new song is copied onto the free number. One that cannot move
// keeps its number, files and row; the file is not copied and the next file
// tries the next number.
void TestImportRun::overwriteMovesTheOldSongIntoTheTrash() {
    QFETCH(bool, movable);
    Driver setup;
    const ImportFile old = video("Old - Five.mp4");
    QCOMPARE(int(run({old}, 5, setup)), int(ImportOutcome::Completed));
    const qint64 oldBytes =
        QFileInfo(ImportDisk::orvFile(5)).size() + QFileInfo(ImportDisk::bmvFile(5)).size();
    if (!movable) {
        QVERIFY(QFile::remove(ImportDisk::orvFile(5)));
        QVERIFY(QDir().mkdir(ImportDisk::orvFile(5)));
    }

    Driver driver;
    driver.answers = {answer(RunAnswer::Overwrite)};
    const QVector<ImportFile> files{video("New - One.mp4"), video("Next - Two.mp4")};
    ImportResult state;
    QCOMPARE(int(run(files, 5, driver, &state)), int(ImportOutcome::Completed));
    const QVector<TrashEntry> trash = songtrash_List(disk->root());
    QCOMPARE(driver.events.size(), 1);
    const ImportEvent &event = driver.events[0];
    QCOMPARE(event.songNo, 5);
    QCOMPARE(event.path, files[0].sourcePath);
    QStringList numbers;
    for (const QString &row : disk->shellRows())
        numbers << row.section(QLatin1Char('|'), 0, 1);
    if (movable) {
        QCOMPARE(int(event.kind), int(ImportEvent::Trashed));
        QVERIFY2(event.sentence.startsWith("No. 5 (Old "), qPrintable(event.sentence));
        QCOMPARE(state.trashed, 1);
        QCOMPARE(state.summary.stored, 2);
        QCOMPARE(numbers, (QStringList{"5|New ", "6|Next "}));
        QCOMPARE(ImportDisk::storedVideo(5), readFile(files[0].sourcePath));
        QCOMPARE(trash.size(), 1);
        QCOMPARE(trash[0].songNo, 5);
        QCOMPARE(trash[0].title, QStringLiteral("Old "));
        QCOMPARE(trash[0].size, oldBytes);
        QVERIFY(trash[0].problem.isEmpty());
    } else {
        QCOMPARE(int(event.kind), int(ImportEvent::NotTrashed));
        QVERIFY2(event.reason.contains("a folder is in the place of the file"),
                 qPrintable(event.reason));
        QVERIFY(importEventLogLine(event).startsWith(
            "Not imported, song No. 5 could not be moved to the trash"));
        QCOMPARE(state.trashed, 0);
        QCOMPARE(state.summary.failed, 1);
        QCOMPARE(numbers, (QStringList{"5|Old ", "6|Next "}));
        QCOMPARE(readFile(ImportDisk::bmvFile(5)).isEmpty(), false);
        QVERIFY(QFileInfo(ImportDisk::orvFile(5)).isDir());
        QVERIFY(trash.isEmpty());
        QVERIFY(QDir().rmdir(ImportDisk::orvFile(5)));
    }
    QVERIFY(QDir(disk->root() + "/KARAOKE/Changes").entryList(QDir::Files).isEmpty());
}

// A disk short of room for the files lets go of its oldest trashed songs
// first, each told to the operator, until the files fit; the rest stay.
void TestImportRun::shortOfRoomEmptiesTheOldestTrashedSongs() {
    Driver setup;
    QCOMPARE(int(run({video("Old - One.mp4"), video("Old - Two.mp4"), video("Old - Three.mp4")}, 1,
                     setup)),
             int(ImportOutcome::Completed));
    for (int n : {2, 1, 3}) {
        QCOMPARE(songchange_DeleteSong(disk->db, disk->root(), n, 2).status, SongDeletion::Deleted);
        QThread::msleep(5); // each its own time
    }
    QCOMPARE(songtrash_List(disk->root()).size(), 3);

    // Room for the files once no more than one song is left in the trash.
    ImportOptions options;
    options.files = {video("New - One.mp4")};
    options.firstSongNo = 1;
    const QString root = disk->root();
    options.freeBytes = [root] {
        return songtrash_List(root).size() <= 1 ? qint64(1) << 40 : qint64(0);
    };
    Driver driver;
    const ImportResult state = runImport(disk->db, options, driver.hooks());
    QCOMPARE(int(state.outcome), int(ImportOutcome::Completed));
    QCOMPARE(state.emptied, 2);
    QCOMPARE(driver.eventKinds(),
             (QList<int>{ImportEvent::TrashEmptied, ImportEvent::TrashEmptied}));
    QVERIFY2(driver.events[0].sentence.startsWith("No. 2 (Old "),
             qPrintable(driver.events[0].sentence));
    QVERIFY2(driver.events[1].sentence.startsWith("No. 1 (Old "),
             qPrintable(driver.events[1].sentence));
    QVERIFY(importEventLogLine(driver.events[0]).startsWith("The disk is short of room"));
    const QVector<TrashEntry> left = songtrash_List(disk->root());
    QCOMPARE(left.size(), 1);
    QCOMPARE(left[0].songNo, 3);
    QCOMPARE(state.summary.stored, 1);

    // Room enough: nothing goes.
    options.files = {video("New - Two.mp4")};
    options.firstSongNo = 2;
    options.freeBytes = [] { return qint64(1) << 40; };
    Driver roomy;
    QCOMPARE(runImport(disk->db, options, roomy.hooks()).emptied, 0);
    QCOMPARE(songtrash_List(disk->root()).size(), 1);
}

QTEST_GUILESS_MAIN(TestImportRun)
#include "test_import_run.moc"

// An answer in the table of summaryCounts: the answer, plus kForAll when it holds for all.
constexpr int kForAll = 16;

void TestImportRun::summaryCounts_data() {
    QTest::addColumn<QList<int>>("taken");     // numbers the book holds before the run
    QTest::addColumn<QList<int>>("answers");   // one per question
    QTest::addColumn<int>("failing");          // of the three files, the first ones missing
    QTest::addColumn<bool>("stopAtFirstCopy"); // a stop once the first copy reported 100
    QTest::addColumn<QList<qint64>>("counts"); // done, stored, skipped, failed
    QTest::addColumn<int>("nextSongNo");
    const QList<int> none;
    const int skip = int(RunAnswer::Skip), cancel = int(RunAnswer::Cancel);
    QTest::newRow("all stored") << none << none << 0 << false << QList<qint64>{3, 3, 0, 0} << 4;
    // A failed copy leaves its number to the next file.
    QTest::newRow("some failed") << none << none << 2 << false << QList<qint64>{3, 1, 0, 2} << 2;
    // Skip leaves the number to its song; the next file tries the next one.
    QTest::newRow("skipped") << QList<int>{1} << QList<int>{skip} << 0 << false
                             << QList<qint64>{3, 2, 1, 0} << 4;
    // Skip for all: the later taken numbers are passed over without a question.
    QTest::newRow("skipped for all") << QList<int>{1, 2} << QList<int>{skip + kForAll} << 0 << false
                                     << QList<qint64>{3, 1, 2, 0} << 4;
    // Cancel asks again about the same number at the next file; Cancel for
    // all ends the run at the file after it.
    QTest::newRow("cancelled") << QList<int>{1} << QList<int>{cancel, cancel + kForAll} << 0
                               << false << QList<qint64>{2, 0, 2, 0} << 1;
    // The copy had ended: the song keeps files and row, and counts as stored.
    QTest::newRow("stopped") << none << none << 0 << true << QList<qint64>{1, 1, 0, 0} << 2;
}

// The summary every front end builds its texts from: the files handled,
// stored, skipped and failed, and whether a stop ended the run.
void TestImportRun::summaryCounts() {
    QFETCH(QList<int>, taken);
    QFETCH(QList<int>, answers);
    QFETCH(int, failing);
    QFETCH(bool, stopAtFirstCopy);
    QFETCH(QList<qint64>, counts);
    QFETCH(int, nextSongNo);
    QVERIFY(taken.isEmpty() || disk->addSongs(taken));

    QVector<ImportFile> files{video("A - a.mp4"), video("B - b.mp4"), video("C - c.mp4")};
    for (int i = 0; i < failing; ++i)
        files[i].sourcePath = disk->mediaFolder() + "/nowhere/" + files[i].name;
    Driver driver;
    for (const int a : answers)
        driver.answers << answer(RunAnswer(a % kForAll), a >= kForAll);
    copyPercent.store(0); // not what an earlier test's copy left
    if (stopAtFirstCopy)
        driver.stop = []() { return copyPercent.load() == 100; };

    ImportResult result;
    run(files, 1, driver, &result);
    const RunSummary &summary = result.summary;
    QCOMPARE((QList<qint64>{summary.done, summary.stored, summary.skipped, summary.failed}),
             counts);
    QCOMPARE(summary.stopped, stopAtFirstCopy);
    QCOMPARE(result.nextSongNo, nextSongNo);
    QCOMPARE(driver.asked.size(), answers.size());
    QCOMPARE(driver.events.size(), int(summary.failed));
    QCOMPARE(disk->shellRows().size(), int(summary.stored) + taken.size());
}
