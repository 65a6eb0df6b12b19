// The background worker and the song transfers it runs, driven through the
// core calls on real files below a temporary device root.
#include "core_api.h"
#include "filesizelimit.h"
#include "jobrecorder.h"
#include "songfile_ops.h"
#include "songfixtures.h"
#include "testfiles.h"
#include "transfer.h"
#include "worker.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QThread>
#include <QThreadPool>
#include <QtTest>
#include <atomic>
#include <cstring>
#include <thread>

namespace {

// Kind numbers placed in a request; the helpers here test only for Video and treat every other
// value as a CDG pair.
enum Kind { Video = 2, Cdg = 12 };

// Queues a copy or an export and waits for its final report.
bool runCopy(const SongCopyRequest &r) {
    // Clears the recorder first so values, states and finalCount afterwards cover only this job.
    jobrecorder::reset();
    // True once the job was queued and its final report came; that report may be 101 for a failed
    // job, so callers still check the values.
    return ORV_Karaoke_SongCopy(&r) == 0 && jobrecorder::waitForEnd();
}

bool runExport(const SongCopyRequest &r) {
    jobrecorder::reset();
    return ORV_Karaoke_SongExport(&r) == 0 && jobrecorder::waitForEnd();
}

int activeWorkerThreads() {
    // The tests expect the worker loop to show here as one active thread of the global pool.
    return QThreadPool::globalInstance()->activeThreadCount();
}

} // namespace

// device is the root the core works in; media holds sources and export folders. nextSong hands out
// song numbers and folder suffixes, so no case reuses another's files.
class TestWorker : public QObject {
    Q_OBJECT
    QTemporaryDir device;
    QTemporaryDir media;
    int nextSong = 100;

    QString mediaFile(const QString &name, const QByteArray &bytes) {
        const QString path = media.filePath(name);
        // The write's result is not checked; a later case writing the same name replaces the file.
        writeFile(path, bytes);
        return path;
    }
    // A CDG file with its MP3 beside it; returns the .cdg path.
    QString cdgPair(const QString &stem, const QByteArray &mp3, const QByteArray &cdg) {
        // The MP3 shares the stem of the .cdg; a request names only the .cdg, and CdgMp3Missing
        // shows that a .cdg without its MP3 fails.
        mediaFile(stem + ".mp3", mp3);
        return mediaFile(stem + ".cdg", cdg);
    }
    QString exportFolder() {
        // Uses up a song number for the name, so every call gets a new empty folder.
        const QString folder = media.filePath(QStringLiteral("out%1").arg(nextSong++));
        QDir().mkpath(folder);
        return folder;
    }
    // Every file below the device root with its bytes (a link: its target).
    QMap<QString, QByteArray> songFiles() {
        QMap<QString, QByteArray> files;
        // QDir::System also lists links whose target is not a regular file, such as the /dev links
        // made by the failure cases.
        QDirIterator it(device.path(), QDir::Files | QDir::System, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            const QFileInfo info(path);
            // A link is recorded by its target, so a link to a device is never read.
            files.insert(path, info.isSymLink() ? info.symLinkTarget().toUtf8() : readFile(path));
        }
        return files;
    }
    // Temporaries of copies below the device root.
    QStringList leftovers() {
        QStringList found;
        for (const QString &path : songFiles().keys())
            if (file_IsCopyLeftover(path.toUtf8().constData()))
                found << path;
        return found;
    }
    // Stores a small song of `kind` under the number; returns the song files.
    QMap<QString, QByteArray> storeOldSong(int song, int kind) {
        // Seeded with song + 99 so the old song's bytes differ from those of the job run over it.
        const QByteArray old = patternBytes(30000, song + 99);
        const QString source =
            kind == Video ? mediaFile("old.mp4", old) : cdgPair("old", old, old.left(3000));
        // An empty map reports failure; fullDiskEndsWith101 checks for it.
        if (!runCopy(request(song, kind, source, "Old", "Song")) ||
            jobrecorder::values().last() != 100)
            return {};
        return songFiles();
    }

private slots:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();
    void videoProgress_data();
    void videoProgress();
    void cdgProgress();
    void roundTrip_data();
    void roundTrip();
    void exportBesideAnExistingFile_data();
    void exportBesideAnExistingFile();
    void copyQueuedRightAfterStart();
    void repeatedInitializeKeepsOneLoop();
    void cancelBeforeWorkerWakes();
    void cancelDuringJob_data();
    void cancelDuringJob();
    void fullDiskEndsWith101_data();
    void fullDiskEndsWith101();
    void finalMoveFails();
    void failureReportsOnceAndNextJobRuns_data();
    void failureReportsOnceAndNextJobRuns();
    void stopWhileIdleEndsLoop();
    void terminateCancelsAndWaits();
};

void TestWorker::initTestCase() {
    QVERIFY(device.isValid());
    QVERIFY(media.isValid());
    // Diagnostics are captured for the whole run; cases compare them by count and prefix.
    jobrecorder::captureDiagnostics();
    QVERIFY(startCore(device.path()));
}

void TestWorker::cleanupTestCase() {
    ORV_Karaoke_Terminate();
}

void TestWorker::cleanup() {
    // Every case leaves the worker started and without a job.
    if (!worker_IsRunning())
        QVERIFY(startCore(device.path()));
    // Clears any cancel or shrink hook so it cannot fire during the next case's jobs.
    jobrecorder::setHook(nullptr);
    // Write queueing is switched on only in the full-disk case; turning it off here also undoes it
    // after a failed check.
    transfer_QueueWritesForTests(false);
}

void TestWorker::videoProgress_data() {
    QTest::addColumn<int>("size");
    QTest::addColumn<QVector<int>>("expected");
    // A head of 8192 bytes, then chunks of 20480: the values fit integer percentages,
    // 8192*100/30000 = 27 and 28672*100/30000 = 95, then the final 100.
    QTest::newRow("30000 bytes") << 30000 << QVector<int>{27, 95, 100};
    // 28672 bytes: the head gives 28, and the chunk that ends the file is told only by the final
    // 100.
    QTest::newRow("head and one chunk") << 8192 + 20480 << QVector<int>{28, 100};
    // A file no larger than the head reports nothing before the final 100.
    QTest::newRow("head only") << 8192 << QVector<int>{100};
    QTest::newRow("one byte") << 1 << QVector<int>{100};
}

void TestWorker::videoProgress() {
    QFETCH(int, size);
    QFETCH(QVector<int>, expected);
    const int song = nextSong++;
    QVERIFY(runCopy(request(song, Video, mediaFile("v.mp4", patternBytes(size, song)))));
    QCOMPARE(jobrecorder::values(), expected);
    QCOMPARE(jobrecorder::states().last(), int(JOB_DONE));
    // After success the worker's state stays JOB_DONE.
    QCOMPARE(worker_State(), int(JOB_DONE));
}

void TestWorker::cdgProgress() {
    const int song = nextSong++;
    const QString cdg = cdgPair("p", patternBytes(1000000, 1), patternBytes(100000, 2));
    QVERIFY(runCopy(request(song, Cdg, cdg)));
    // A 2048-byte header, then 1,000,000 MP3 bytes and 100,000 graphics bytes: 1,102,048.
    QCOMPARE(QFileInfo(orvPath(song)).size(), qint64(1102048));

    const QVector<int> values = jobrecorder::values();
    QCOMPARE(jobrecorder::finalCount(), 1);
    QCOMPARE(values.last(), 100);
    QCOMPARE(jobrecorder::states().last(), int(JOB_DONE));
    // Progress never goes backward across the two phases.
    QVERIFY(std::is_sorted(values.begin(), values.end()));
    // Phase 1 (MP3) ends at 45, phase 2 (CDG) starts at 96.
    const int firstOfPhase2 = int(
        std::find_if(values.begin(), values.end(), [](int v) { return v > 50; }) - values.begin());
    QVERIFY(firstOfPhase2 > 0 && firstOfPhase2 < values.size());
    QCOMPARE(values[firstOfPhase2 - 1], 45);
    QCOMPARE(values[firstOfPhase2], 96);
}

void TestWorker::roundTrip_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("size1"); // video, or the MP3 of a CDG pair
    QTest::addColumn<int>("size2"); // the CDG of a pair
    // Sizes around the 8192-byte head: one under, equal, one over, and three chunks plus 5.
    for (int size : {1, 64, 8191, 8192, 8193, 20480 * 3 + 5})
        QTest::addRow("video %d", size) << int(Video) << size << 0;
    QTest::newRow("cdg 10000 mp3") << int(Cdg) << 10000 << 3001;
    QTest::newRow("cdg several chunks") << int(Cdg) << 45000 << 50003;
    // Empty inputs on either side of the pair must still round-trip.
    QTest::newRow("cdg empty mp3") << int(Cdg) << 0 << 3000;
    QTest::newRow("cdg empty graphics") << int(Cdg) << 5000 << 0;
    QTest::newRow("cdg both empty") << int(Cdg) << 0 << 0;
}

void TestWorker::roundTrip() {
    QFETCH(int, kind);
    QFETCH(int, size1);
    QFETCH(int, size2);
    const int song = nextSong++;
    const QByteArray data1 = patternBytes(size1, song);
    const QByteArray data2 = patternBytes(size2, song + 7);
    const QString source = kind == Video ? mediaFile("rt.avi", data1) : cdgPair("rt", data1, data2);

    QVERIFY(runCopy(request(song, kind, source, "Song", "Band")));
    QCOMPARE(jobrecorder::values().last(), 100);
    QCOMPARE(jobrecorder::finalCount(), 1);
    if (kind == Video) {
        const QByteArray stored = readFile(bmvPath(song));
        QCOMPARE(stored.size(), size1);
        // Past the head the video is stored as it is.
        QCOMPARE(stored.mid(8192), data1.mid(8192));
        if (size1 >= 64) // whole records of the head are shuffled
            QVERIFY(stored.left(8192) != data1.left(8192));
        // The container of a video song is the 2048-byte header alone.
        QCOMPARE(QFileInfo(orvPath(song)).size(), qint64(2048));
    } else {
        const QByteArray container = readFile(orvPath(song));
        // The container holds the header, the MP3 as it is, then the graphics bytes, which are
        // stored altered once they are at least 4 bytes long.
        QCOMPARE(container.size(), 2048 + size1 + size2);
        QCOMPARE(container.mid(2048, size1), data1);
        if (size2 >= 4)
            QVERIFY(container.mid(2048 + size1) != data2);
    }

    const QString folder = exportFolder();
    // Exporting restores the original bytes from what was stored.
    QVERIFY(runExport(request(song, kind, folder, "Song", "Band")));
    QCOMPARE(jobrecorder::values().last(), 100);
    QCOMPARE(jobrecorder::finalCount(), 1);
    QCOMPARE(worker_State(), int(JOB_DONE));
    if (kind == Video) {
        // No database is attached here: the export has no extension.
        QCOMPARE(readFile(folder + "/Song-Band"), data1);
        // Only the one exported file is written.
        QCOMPARE(QDir(folder).entryList(QDir::Files).size(), 1);
    } else {
        QCOMPARE(readFile(folder + "/Song-Band.mp3"), data1);
        QCOMPARE(readFile(folder + "/Song-Band.cdg"), data2);
    }
}

// An export's name is made unique among the files with content; an empty
// file of the name is replaced, a file with content is kept and the export
// takes the next counter name. Either way no ".part" is left.
void TestWorker::exportBesideAnExistingFile_data() {
    QTest::addColumn<QByteArray>("existing");
    QTest::addColumn<QString>("exportedAs");
    // An empty file of the export's name is replaced, leaving one file.
    QTest::newRow("empty file replaced") << QByteArray() << "Song-Band";
    // A file with content is kept and the export takes the (1) name.
    QTest::newRow("file with content kept") << QByteArray("keep") << "Song-Band(1)";
}

void TestWorker::exportBesideAnExistingFile() {
    QFETCH(QByteArray, existing);
    QFETCH(QString, exportedAs);
    const int song = nextSong++;
    const QByteArray data = patternBytes(30000, song);
    QVERIFY(runCopy(request(song, Video, mediaFile("ex.avi", data), "Song", "Band")));
    const QString folder = exportFolder();
    QVERIFY(writeFile(folder + "/Song-Band", existing));
    QVERIFY(runExport(request(song, Video, folder, "Song", "Band")));
    QCOMPARE(readFile(folder + "/" + exportedAs), data);
    if (!existing.isEmpty())
        QCOMPARE(readFile(folder + "/Song-Band"), existing);
    QCOMPARE(QDir(folder).entryList(QDir::Files).size(), existing.isEmpty() ? 1 : 2);
}

void TestWorker::copyQueuedRightAfterStart() {
    // Stops the loop first, so the copy is queued right after a fresh start.
    ORV_Karaoke_Terminate();
    QVERIFY(!worker_IsRunning());
    const int song = nextSong++;
    const QString source = mediaFile("start.mp4", patternBytes(30000, 3));
    jobrecorder::reset();
    QVERIFY(startCore(device.path()));
    const SongCopyRequest r = request(song, Video, source);
    QCOMPARE(ORV_Karaoke_SongCopy(&r), 0);
    QVERIFY(jobrecorder::waitForEnd());
    // Gives any stray late report time to arrive before the values are compared; they must hold
    // exactly the one job's three.
    QThread::msleep(50);
    QCOMPARE(jobrecorder::values(), (QVector<int>{27, 95, 100}));
    QCOMPARE(readFile(bmvPath(song)).size(), 30000);
}

void TestWorker::repeatedInitializeKeepsOneLoop() {
    QTemporaryDir other;
    QVERIFY(startCore(device.path()));
    // Lets the pool thread start before the count.
    QThread::msleep(20);
    QCOMPARE(activeWorkerThreads(), 1);
    // Starting again on another root, twice, keeps the single loop and sends later jobs to the new
    // root.
    QVERIFY(startCore(other.path()));
    QVERIFY(startCore(other.path()));
    QThread::msleep(20);
    QCOMPARE(activeWorkerThreads(), 1);

    // The job goes to the new root and runs once.
    const int song = nextSong++;
    QVERIFY(runCopy(request(song, Video, mediaFile("again.mp4", patternBytes(30000, 4)))));
    QThread::msleep(50);
    QCOMPARE(jobrecorder::values(), (QVector<int>{27, 95, 100}));
    const QString video = bmvPath(song);
    QVERIFY2(video.startsWith(other.path()), qPrintable(video));
    QCOMPARE(readFile(video).size(), 30000);

    // Returns the core to the device root; cleanup restarts only a stopped worker, and other is
    // deleted when this case ends.
    QVERIFY(startCore(device.path()));
}

void TestWorker::cancelBeforeWorkerWakes() {
    // The worker is held inside the final report of a first job while a
    // second job is queued and cancelled.
    const int first = nextSong++;
    const int second = nextSong++;
    const QString source = mediaFile("wake.mp4", patternBytes(30000, 5));
    jobrecorder::reset();
    // The gate holds the worker inside the report of value 100, the final report of the first job.
    jobrecorder::ReportGate gate([](int value) { return value == 100; });
    SongCopyRequest r = request(first, Video, source);
    QCOMPARE(ORV_Karaoke_SongCopy(&r), 0);
    QVERIFY(gate.waitUntilHeld());
    r = request(second, Video, source);
    // Queued while the worker is held, then cancelled at once; the state shows JOB_CANCEL before
    // the worker can start the job.
    QCOMPARE(ORV_Karaoke_SongCopy(&r), 0);
    QCOMPARE(ORV_Karaoke_CancelCopy(), 0);
    QCOMPARE(worker_State(), int(JOB_CANCEL));
    gate.release();

    // After release the worker skips the cancelled job and goes idle: no file of the second song
    // exists and no reports were added.
    QVERIFY(jobrecorder::waitForState(JOB_IDLE));
    QThread::msleep(50);
    QCOMPARE(jobrecorder::values(), (QVector<int>{27, 95, 100}));
    QCOMPARE(worker_State(), int(JOB_IDLE));
    QVERIFY(!QFileInfo::exists(bmvPath(second)));
    QVERIFY(!QFileInfo::exists(orvPath(second)));
}

void TestWorker::cancelDuringJob_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<bool>("exporting");
    // The count of the report inside which the hook cancels.
    QTest::addColumn<int>("cancelAtReport");
    QTest::addColumn<int>("oldKind"); // a song stored under the number before a copy, or 0
    QTest::newRow("video copy") << int(Video) << false << 3 << 0;
    QTest::newRow("video copy over a video song") << int(Video) << false << 3 << int(Video);
    QTest::newRow("video copy over a cdg song") << int(Video) << false << 2 << int(Cdg);
    QTest::newRow("video export") << int(Video) << true << 2 << 0;
    // A cancel in the MP3 phase lets the CDG phase run one more chunk.
    QTest::newRow("cdg copy") << int(Cdg) << false << 2 << 0;
    QTest::newRow("cdg copy over a cdg song") << int(Cdg) << false << 2 << int(Cdg);
    QTest::newRow("cdg copy over a video song") << int(Cdg) << false << 1 << int(Video);
    QTest::newRow("cdg export") << int(Cdg) << true << 1 << 0;
}

void TestWorker::cancelDuringJob() {
    QFETCH(int, kind);
    QFETCH(bool, exporting);
    QFETCH(int, cancelAtReport);
    QFETCH(int, oldKind);
    const int song = nextSong++;
    const QByteArray big = patternBytes(300000, song);
    // Both sides of a CDG pair are 300000 bytes, enough for several reports.
    const QString source = kind == Video ? mediaFile("c.mp4", big) : cdgPair("c", big, big);
    const QString folder = exportFolder();
    // An export needs the song stored first.
    if (exporting)
        QVERIFY(runCopy(request(song, kind, source, "T", "S")));
    // The snapshot is taken after any old song is stored, so the check below also covers keeping
    // that song whole.
    const QMap<QString, QByteArray> before = oldKind ? storeOldSong(song, oldKind) : songFiles();

    jobrecorder::reset();
    // The counter is shared because the hook is copied into the recorder and runs on the worker
    // thread; it lives as long as the hook does.
    auto reports = std::make_shared<std::atomic<int>>(0);
    jobrecorder::setHook([reports, cancelAtReport](int) {
        // Cancels from inside the Nth report, while the job is mid-transfer.
        if (++*reports == cancelAtReport)
            worker_Cancel();
    });
    const SongCopyRequest r = request(song, kind, exporting ? folder : source, "T", "S");
    QCOMPARE(exporting ? ORV_Karaoke_SongExport(&r) : ORV_Karaoke_SongCopy(&r), 0);
    QVERIFY(jobrecorder::waitForState(JOB_IDLE));
    QThread::msleep(50);

    // No report follows the one that cancelled, and a cancelled job sends no final report.
    QCOMPARE(jobrecorder::values().size(), cancelAtReport);
    QCOMPARE(jobrecorder::finalCount(), 0);
    QCOMPARE(worker_State(), int(JOB_IDLE));
    // Nothing of the job stays: the song files are as before (with the
    // song that was stored under the number whole), the export folder empty.
    QCOMPARE(songFiles(), before);
    QCOMPARE(QDir(folder).entryList(QDir::Files), QStringList());
}

void TestWorker::fullDiskEndsWith101_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<bool>("exporting");
    QTest::addColumn<int>("oldKind"); // a song stored under the number before a copy, or 0
    QTest::addColumn<qint64>("limit");
    // The video: a head of 8192 bytes and two chunks; the CDG pair: an MP3 of
    // three chunks and a small graphics file. The limit makes the first chunk
    // after the head (video) or the second MP3 chunk fail, with the chunks
    // behind it handed over already.
    const qint64 videoLimit = 8192 + 4096;
    QTest::newRow("video copy") << int(Video) << false << 0 << videoLimit;
    QTest::newRow("video copy over a video song")
        << int(Video) << false << int(Video) << videoLimit;
    QTest::newRow("video copy over a cdg song") << int(Video) << false << int(Cdg) << videoLimit;
    QTest::newRow("video export") << int(Video) << true << 0 << videoLimit;
    // 26624 bytes: the header and the first MP3 chunk fit, the second chunk crosses the limit.
    const qint64 cdgLimit = 2048 + 20480 + 4096;
    QTest::newRow("cdg copy") << int(Cdg) << false << 0 << cdgLimit;
    QTest::newRow("cdg copy over a cdg song") << int(Cdg) << false << int(Cdg) << cdgLimit;
    QTest::newRow("cdg copy over a video song") << int(Cdg) << false << int(Video) << cdgLimit;
    // Only the MP3 output runs full; the graphics output stays below the limit.
    QTest::newRow("cdg export") << int(Cdg) << true << 0 << qint64(20480 + 4096);
}

void TestWorker::fullDiskEndsWith101() {
    QFETCH(int, kind);
    QFETCH(bool, exporting);
    QFETCH(int, oldKind);
    QFETCH(qint64, limit);
    const int song = nextSong++;
    // The head plus two chunks, 49152 bytes; the MP3 is three chunks, 61440 bytes.
    const QByteArray video = patternBytes(8192 + 2 * 20480, song);
    const QByteArray mp3 = patternBytes(3 * 20480, song + 1);
    const QByteArray graphics = patternBytes(1000, song + 2);
    const QString source =
        kind == Video ? mediaFile("full.mp4", video) : cdgPair("full", mp3, graphics);
    const QString folder = exportFolder();
    if (exporting)
        QVERIFY(runCopy(request(song, kind, source, "T", "S")));
    const QMap<QString, QByteArray> before = oldKind ? storeOldSong(song, oldKind) : songFiles();
    // storeOldSong returns empty on failure, which would make the comparison below vacuous.
    QVERIFY(!before.isEmpty() || !oldKind);

    SongCopyRequest r = request(song, kind, exporting ? folder : source, "T", "S");
    r.overwrite = oldKind != 0; // a copy over a stored song is the operator's overwrite
    // On only around the limited run, and off again before the retry.
    transfer_QueueWritesForTests(true);
    {
        // The limit holds only inside these braces; active() fails the case when no limit took
        // effect, since the job would then succeed.
        FileSizeLimit full(limit);
        QVERIFY(full.active());
        QVERIFY(exporting ? runExport(r) : runCopy(r));
    }
    transfer_QueueWritesForTests(false);
    // 101 marks the failed final report, sent once.
    QCOMPARE(jobrecorder::values().last(), 101);
    QCOMPARE(jobrecorder::finalCount(), 1);
    // The song files are as they were (a song stored under the number whole,
    // no temporary left); an export leaves no partial file.
    QCOMPARE(songFiles(), before);
    QCOMPARE(QDir(folder).entryList(QDir::Files), QStringList());

    // With room on the disk the same job completes, replacing the old song.
    QVERIFY(exporting ? runExport(r) : runCopy(r));
    QCOMPARE(jobrecorder::values().last(), 100);
    QCOMPARE(leftovers(), QStringList());
    if (exporting && kind == Video) {
        QCOMPARE(readFile(folder + "/T-S"), video);
    } else if (exporting) {
        QCOMPARE(readFile(folder + "/T-S.mp3"), mp3);
        QCOMPARE(readFile(folder + "/T-S.cdg"), graphics);
    } else if (kind == Video) {
        // Past the 8192-byte head the stored video matches the source.
        QCOMPARE(readFile(bmvPath(song)).mid(8192), video.mid(8192));
        QCOMPARE(QFileInfo(orvPath(song)).size(), qint64(2048));
    } else {
        const QByteArray container = readFile(orvPath(song));
        QCOMPARE(container.size(), 2048 + mp3.size() + graphics.size());
        QCOMPARE(container.mid(2048, mp3.size()), mp3);
    }
}

void TestWorker::finalMoveFails() {
    // The container's name is taken by a folder that is not empty: the
    // complete container cannot be moved into place.
    const int song = nextSong++;
    // A non-empty folder at the container's path blocks the final move.
    const QString blocker = orvPath(song);
    QVERIFY(QDir().mkpath(blocker));
    QVERIFY(writeFile(blocker + "/keep", "kept"));
    // With the operator's overwrite, so that the move itself is tried.
    SongCopyRequest r = request(song, Cdg, cdgPair("move", patternBytes(30000, 1), "graphics"));
    r.overwrite = 1;
    QVERIFY(runCopy(r));
    // The job ends with 101 and the state stays JOB_COPYING, not JOB_DONE; the diagnostic names
    // the CDG copy.
    QCOMPARE(jobrecorder::values().last(), 101);
    QCOMPARE(jobrecorder::finalCount(), 1);
    QCOMPARE(worker_State(), int(JOB_COPYING));
    QVERIFY(jobrecorder::diagnostics().last().startsWith("E/cdg_Copy|"));
    // The blocking folder and its file are left as they were, and no temporary remains.
    QCOMPARE(readFile(blocker + "/keep"), QByteArray("kept"));
    QCOMPARE(leftovers(), QStringList());
}

namespace {
// Each value names one way a job fails; the data rows pair it with the number of diagnostic lines
// that failure must log.
enum Failure {
    VideoSourceMissing,
    VideoSourceEmpty,
    VideoSourceShrinks,
    VideoDataWriteFails,
    VideoHeaderWriteFails,
    VideoSourceDevice,
    VideoSourceFifo,
    CdgMp3Missing,
    CdgMp3Device,
    CdgMp3Fifo,
    CdgSourceDevice,
    CdgMp3Shrinks,
    CdgContainerWriteFails,
    VideoExportMissingSong,
    VideoExportFolderUnderFile,
    VideoExportWriteFails,
    CdgExportMissingSong,
    CdgExportTruncatedContainer,
    CdgExportShortHeader,
    CdgExportWriteFails,
};
} // namespace
// Registers Failure so it can be a test data column.
Q_DECLARE_METATYPE(Failure)

void TestWorker::failureReportsOnceAndNextJobRuns_data() {
    QTest::addColumn<Failure>("failure");
    QTest::addColumn<int>("diagnosticLines");
    QTest::newRow("video source missing") << VideoSourceMissing << 1;
    QTest::newRow("video source empty") << VideoSourceEmpty << 0;
    QTest::newRow("video source shrinks") << VideoSourceShrinks << 0;
    QTest::newRow("video data write fails") << VideoDataWriteFails << 0;
    QTest::newRow("video header write fails") << VideoHeaderWriteFails << 0;
    QTest::newRow("video source a link to /dev/zero") << VideoSourceDevice << 1;
    QTest::newRow("video source a FIFO") << VideoSourceFifo << 1;
    QTest::newRow("cdg mp3 missing") << CdgMp3Missing << 0;
    QTest::newRow("cdg mp3 a link to /dev/urandom") << CdgMp3Device << 0;
    QTest::newRow("cdg mp3 a FIFO") << CdgMp3Fifo << 0;
    QTest::newRow("cdg file a link to /dev/zero") << CdgSourceDevice << 0;
    QTest::newRow("cdg mp3 shrinks") << CdgMp3Shrinks << 0;
    QTest::newRow("cdg container write fails") << CdgContainerWriteFails << 0;
    QTest::newRow("video export of a missing song") << VideoExportMissingSong << 1;
    QTest::newRow("video export below a file") << VideoExportFolderUnderFile << 1;
    QTest::newRow("video export write fails") << VideoExportWriteFails << 0;
    QTest::newRow("cdg export of a missing song") << CdgExportMissingSong << 0;
    QTest::newRow("cdg export of a truncated container") << CdgExportTruncatedContainer << 0;
    QTest::newRow("cdg export of a short header") << CdgExportShortHeader << 1;
    QTest::newRow("cdg export write fails") << CdgExportWriteFails << 0;
}

void TestWorker::failureReportsOnceAndNextJobRuns() {
    QFETCH(Failure, failure);
    QFETCH(int, diagnosticLines);
    const int song = nextSong++;
    // Larger than what the transfer reads ahead, so that a shrink shows.
    const QByteArray data = patternBytes(400000, song);
    // Not const: the folder-under-file case points it below a regular file.
    QString folder = exportFolder();
    const QString video = mediaFile("f.mp4", data);
    const QString cdg = cdgPair("f", data, data);
    // The default job is a video copy of data, which VideoSourceShrinks uses as it is.
    SongCopyRequest r = request(song, Video, video, "T", "S");
    bool exporting = false;
    // Makes the path a link to a device on which every write fails.
    auto toFullDevice = [](const QString &path) {
        QFile::remove(path);
        QDir().mkpath(QFileInfo(path).absolutePath());
        return QFile::link(QStringLiteral("/dev/full"), path);
    };
    auto shrinkAtFirstReport = [](const QString &path) {
        // Truncates the source to 10000 bytes at the first report; the size check keeps later
        // reports from resizing again.
        jobrecorder::setHook([path](int) {
            if (QFileInfo(path).size() > 10000)
                QFile::resize(path, 10000);
        });
    };

    switch (failure) {
    case VideoSourceMissing:
        r = request(song, Video, media.filePath("missing.mp4"));
        break;
    case VideoSourceEmpty:
        r = request(song, Video, mediaFile("empty.mp4", QByteArray()));
        break;
    case VideoSourceShrinks:
        break;
    case VideoDataWriteFails:
        // kCopyTempSuffix names the temporary the copy writes; here the data temporary, and in the
        // next case the header temporary, is made unwritable.
        QVERIFY(toFullDevice(bmvPath(song) + kCopyTempSuffix));
        break;
    case VideoHeaderWriteFails:
        QVERIFY(toFullDevice(orvPath(song) + kCopyTempSuffix));
        break;
    case VideoSourceDevice:
        // A link to a character device; it must be refused as not a regular file.
        QVERIFY(QFile::link(QStringLiteral("/dev/zero"), media.filePath("Zero - Dev.mp4")));
        r = request(song, Video, media.filePath("Zero - Dev.mp4"));
        break;
    case VideoSourceFifo:
        QVERIFY(makeFifo(media.filePath("Pipe - Line.mp4")));
        r = request(song, Video, media.filePath("Pipe - Line.mp4"));
        break;
    case CdgMp3Missing:
        // A .cdg with no MP3 beside it.
        r = request(song, Cdg, mediaFile("alone.cdg", data));
        break;
    case CdgMp3Device:
    case CdgMp3Fifo:
    case CdgSourceDevice: {
        const QString mp3 = media.filePath("Noise - Dev.mp3");
        const QString graphics = media.filePath("Noise - Dev.cdg");
        QFile::remove(mp3);
        QFile::remove(graphics);
        // The pair shares one stem; one side is a device link or FIFO, the other a regular file.
        QVERIFY(failure == CdgMp3Device ? QFile::link(QStringLiteral("/dev/urandom"), mp3)
                : failure == CdgMp3Fifo ? makeFifo(mp3)
                                        : writeFile(mp3, data));
        QVERIFY(failure == CdgSourceDevice ? QFile::link(QStringLiteral("/dev/zero"), graphics)
                                           : writeFile(graphics, data));
        // The request names the graphics file; the MP3 is found by its stem.
        r = request(song, Cdg, graphics);
        break;
    }
    case CdgMp3Shrinks:
    case CdgContainerWriteFails:
        r = request(song, Cdg, cdg);
        if (failure == CdgContainerWriteFails)
            QVERIFY(toFullDevice(orvPath(song) + kCopyTempSuffix));
        break;
    case VideoExportFolderUnderFile:
        // A regular file stands where a folder is needed, so the export folder below it cannot
        // exist; the case then falls into the export setup.
        writeFile(folder + "/file", "x");
        folder += "/file/sub";
        Q_FALLTHROUGH();
    case VideoExportWriteFails:
    case VideoExportMissingSong:
        exporting = true;
        // Every export case but the missing-song one stores the song first, using the default
        // video request.
        if (failure != VideoExportMissingSong)
            QVERIFY(runCopy(r));
        if (failure == VideoExportWriteFails)
            QVERIFY(toFullDevice(folder + "/T-S.part")); // where the export is written
        r = request(song, Video, folder, "T", "S");
        break;
    case CdgExportMissingSong:
    case CdgExportTruncatedContainer:
    case CdgExportShortHeader:
    case CdgExportWriteFails:
        exporting = true;
        r = request(song, Cdg, cdg, "T", "S");
        if (failure != CdgExportMissingSong)
            QVERIFY(runCopy(r));
        // Leaves 50000 bytes after the header, far fewer than the 800000 the pair stored.
        if (failure == CdgExportTruncatedContainer)
            QVERIFY(QFile::resize(orvPath(song), 2048 + 50000));
        // 100 bytes, shorter than the 2048-byte header.
        if (failure == CdgExportShortHeader)
            QVERIFY(QFile::resize(orvPath(song), 100));
        if (failure == CdgExportWriteFails)
            QVERIFY(toFullDevice(folder + "/T-S.cdg.part"));
        r = request(song, Cdg, folder, "T", "S");
        break;
    }

    // Were a device read as a file, the copy would end at this size instead
    // of filling the disk.
    FileSizeLimit bounded(50 * 1024 * 1024);
    // Reset after the setup copies so the checks below see only the failing job.
    jobrecorder::reset();
    if (failure == VideoSourceShrinks)
        shrinkAtFirstReport(video);
    if (failure == CdgMp3Shrinks)
        shrinkAtFirstReport(media.filePath("f.mp3"));
    QCOMPARE(exporting ? ORV_Karaoke_SongExport(&r) : ORV_Karaoke_SongCopy(&r), 0);
    QVERIFY(jobrecorder::waitForEnd());
    // Leaves time for any stray report after the final one.
    QThread::msleep(30);
    const QVector<int> values = jobrecorder::values();
    QCOMPARE(values.last(), 101);
    QCOMPARE(jobrecorder::finalCount(), 1);
    // A failed job leaves the state at its job type rather than idle or done.
    QCOMPARE(worker_State(), exporting ? int(JOB_EXPORTING) : int(JOB_COPYING));
    QCOMPARE(jobrecorder::diagnostics().size(), diagnosticLines);
    if (failure == VideoSourceMissing)
        QVERIFY(jobrecorder::diagnostics().first().startsWith("E/mtv_Copy|"));
    if (failure == VideoSourceDevice || failure == VideoSourceFifo)
        QVERIFY(jobrecorder::diagnostics().first().endsWith("|Not a regular file"));
    // A failed copy leaves no song and no temporary behind; a failed export
    // removes what it wrote.
    if (!exporting) {
        // A failed copy leaves no song and no temporary; a failed export leaves no file in its
        // folder.
        QVERIFY(!QFileInfo::exists(orvPath(song)));
        QVERIFY(!QFileInfo::exists(bmvPath(song)));
        QCOMPARE(leftovers(), QStringList());
    } else {
        QCOMPARE(QDir(folder).entryList(QDir::Files), QStringList());
    }
    if (failure == VideoExportMissingSong || failure == VideoExportFolderUnderFile)
        QVERIFY(jobrecorder::diagnostics().first().startsWith("E/mtv_Extract|"));
    if (failure == CdgExportShortHeader || failure == CdgExportMissingSong)
        QCOMPARE(QDir(folder).entryList(QDir::Files).size(), 0);

    // The next job runs normally.
    const int next = nextSong++;
    // The worker still runs jobs after any of these failures.
    QVERIFY(runCopy(request(next, Video, mediaFile("next.mp4", data))));
    QCOMPARE(jobrecorder::values().last(), 100);
    QCOMPARE(jobrecorder::finalCount(), 1);
    QCOMPARE(readFile(bmvPath(next)).size(), data.size());
}

void TestWorker::stopWhileIdleEndsLoop() {
    QVERIFY(worker_IsRunning());
    // Terminating an idle worker ends its loop; a second Terminate also returns 0.
    QCOMPARE(ORV_Karaoke_Terminate(), 0);
    QVERIFY(!worker_IsRunning());
    QCOMPARE(ORV_Karaoke_Terminate(), 0);
    // Restarted so that later cases find it running.
    QVERIFY(startCore(device.path()));
    QVERIFY(worker_IsRunning());
}

void TestWorker::terminateCancelsAndWaits() {
    const int song = nextSong++;
    // 2,000,000 bytes, so the job is still running while held.
    const QByteArray data = patternBytes(2000000, song);
    const QString source = mediaFile("term.mp4", data);
    jobrecorder::reset();
    // The gate holds the worker inside one of this job's reports, so Terminate meets a job in
    // flight.
    jobrecorder::ReportGate gate;
    const SongCopyRequest r = request(song, Video, source);
    QCOMPARE(ORV_Karaoke_SongCopy(&r), 0);
    QVERIFY(gate.waitUntilHeld());

    std::atomic<bool> terminated{false};
    // Terminate blocks until the worker ends, so it runs on its own thread while the test watches.
    std::thread stopper([&] {
        ORV_Karaoke_Terminate();
        terminated = true;
    });
    // Also after a failed check the stopper ends before the test does.
    auto joinStopper = qScopeGuard([&] {
        gate.release();
        stopper.join();
    });
    // Terminate cancels the job first.
    QVERIFY(jobrecorder::waitForState(JOB_CANCEL, 30000));
    QThread::msleep(20);
    // Still blocked: the worker is held in its report.
    QVERIFY(!terminated); // waits for the worker, which is still in its report
    // Dismissed so the release and join happen here, before the checks that follow.
    joinStopper.dismiss();
    gate.release();
    stopper.join();
    QVERIFY(terminated);
    QVERIFY(!worker_IsRunning());
    // The cancelled job sends no final report.
    QCOMPARE(jobrecorder::finalCount(), 0);
    // Cancelled after the head: nothing stored, nothing left behind.
    QVERIFY(!QFileInfo::exists(bmvPath(song)));
    QVERIFY(!QFileInfo::exists(orvPath(song)));
    QCOMPARE(leftovers(), QStringList());
}

QTEST_GUILESS_MAIN(TestWorker)
#include "test_worker.moc"
