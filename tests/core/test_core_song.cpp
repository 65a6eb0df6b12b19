// The core song calls with a real song database attached: extension entries
// of video songs, export names, renumbering and header reading.
#include "core_api.h"
#include "db_sql.h"
#include "db_store.h"
#include "jobrecorder.h"
#include "jobwait.h"
#include "songchange.h"
#include "songfile_ops.h"
#include "songfixtures.h"
#include "testfiles.h"
#include "worker.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QtTest>
#include <atomic>
#include <cstring>
#include <limits>
#include <memory>
#include <thread>

namespace {

bool finishedWith100() {
    return jobrecorder::waitForEnd() && jobrecorder::values().last() == 100 &&
           jobrecorder::finalCount() == 1;
}

bool copySong(const SongCopyRequest &r) {
    jobrecorder::reset();
    return ORV_Karaoke_SongCopy(&r) == 0 && finishedWith100();
}

bool exportSong(const SongCopyRequest &r) {
    jobrecorder::reset();
    return ORV_Karaoke_SongExport(&r) == 0 && finishedWith100();
}

// The UTF-16 text at the start of a zero-filled buffer of code units.
QString utf16Text(const char *buffer, std::size_t bytes) {
    QString out;
    for (std::size_t i = 0; i + 1 < bytes; i += 2) {
        const ushort unit = ushort(quint8(buffer[i]) | (quint8(buffer[i + 1]) << 8));
        if (!unit)
            break;
        out.append(QChar(unit));
    }
    return out;
}

QByteArray utf16le(const QString &text) {
    QByteArray out;
    for (QChar c : text) {
        out.append(char(c.unicode() & 0xFF));
        out.append(char(c.unicode() >> 8));
    }
    return out;
}

// How a job waited for with core_WaitForJob ends in the outcome table.
enum WaitEnding {
    RunsToItsEnd,       // no stop
    SourceMissing,      // the copy fails
    NumberHasFiles,     // a copy without overwrite onto a number with files
    StopWhileRunning,   // a stop while the worker is held in a running report
    StopDuringMoves,    // a stop while the worker makes the copy's final moves
    StopButLetItFinish, // an export's wait stopped with OnStop::LetFinish
};

// How a copy ends in the extension test.
enum CopyEnding { CopyFails, CopyCancelled, CopyReplaced };

} // namespace

class TestCoreSong : public QObject {
    Q_OBJECT
    QTemporaryDir device;
    QTemporaryDir media;
    sqlite3 *db = nullptr;
    int nextSong = 500;

    QString mediaFile(const QString &name, const QByteArray &bytes) {
        const QString path = media.filePath(name);
        writeFile(path, bytes);
        return path;
    }
    QString exportFolder() {
        const QString folder = media.filePath(QStringLiteral("out%1/in").arg(nextSong++));
        QDir().mkpath(folder);
        return folder;
    }
    QString extensionOf(int songNo) {
        char out[2048] = {0};
        db_GetExtension(db, songNo, out);
        return QString::fromUtf8(out);
    }
    // The number's ORV_Extension row: its text, or a null string without a row.
    QString extensionRow(int songNo) {
        const SqlValue number = {SqlValue::Integer, songNo, nullptr};
        char out[1024] = {0};
        int found = 0;
        if (SQL_GetTextBound(db, "SELECT Extension FROM ORV_Extension WHERE songNo = ?;", &number,
                             1, out, sizeof out, &found) != DB_OK)
            return QStringLiteral("(query failed)");
        return found ? QString::fromUtf8(out) : QString();
    }

private slots:
    void initTestCase();
    void cleanupTestCase();
    void nullRequests();
    void extensionEntryNamesTheExport_data();
    void extensionEntryNamesTheExport();
    void secondCopyReplacesExtension();
    void copyWithoutConnectionEntersNothing();
    void exportNamesStayInFolder_data();
    void exportNamesStayInFolder();
    void exportTwiceNumbersSecond_data();
    void exportTwiceNumbersSecond();
    void renumberedVideoKeepsExtension_data();
    void renumberedVideoKeepsExtension();
    void cdgNamedInAnotherLetterCase_data();
    void cdgNamedInAnotherLetterCase();
    void pathsOutsideBasicPlane_data();
    void pathsOutsideBasicPlane();
    void numbersOutsideRangeRefused_data();
    void numbersOutsideRangeRefused();
    void extensionComesBackWhenCopyStoresNothing_data();
    void extensionComesBackWhenCopyStoresNothing();
    void waitForJobDecidesOneOutcome_data();
    void waitForJobDecidesOneOutcome();
    void readHeaderOfMissingFile();
    void readHeader_data();
    void readHeader();
    void readEightBitHeader_data();
    void readEightBitHeader();
};

void TestCoreSong::initTestCase() {
    QVERIFY(device.isValid());
    QVERIFY(media.isValid());
    QVERIFY(startCore(device.path()));
    QVERIFY(QDir().mkpath(device.filePath("KARAOKE")));
    char path[2048] = {0};
    std::strncpy(path, device.path().toUtf8().constData(), sizeof path - 1);
    QCOMPARE(ORV_Karaoke_OpenDB(path, &db), 0);
    QCOMPARE(ORV_Karaoke_AttachDB(db), 0);
}

void TestCoreSong::cleanupTestCase() {
    ORV_Karaoke_Terminate();
    ORV_Karaoke_CloseDB(db);
}

void TestCoreSong::nullRequests() {
    QCOMPARE(ORV_Karaoke_SongCopy(nullptr), 1);
    QCOMPARE(ORV_Karaoke_SongExport(nullptr), 1);
    QCOMPARE(ORV_Karaoke_ReadSongHeader("x", nullptr), 1);
}

void TestCoreSong::extensionEntryNamesTheExport_data() {
    QTest::addColumn<QString>("sourceName");
    QTest::addColumn<QString>("extension");
    QTest::addColumn<QString>("exportName");
    QTest::newRow("mp4") << "clip.mp4"
                         << "mp4"
                         << "Hello-Adele.mp4";
    QTest::newRow("last dot, case kept") << "song.Final.MKV"
                                         << "MKV"
                                         << "Hello-Adele.MKV";
    QTest::newRow("no extension") << "noextension"
                                  << ""
                                  << "Hello-Adele";
}

void TestCoreSong::extensionEntryNamesTheExport() {
    QFETCH(QString, sourceName);
    QFETCH(QString, extension);
    QFETCH(QString, exportName);
    const int song = nextSong++;
    const QByteArray data = patternBytes(25000, song);
    QVERIFY(copySong(request(song, 2, mediaFile(sourceName, data), "Hello", "Adele")));
    QCOMPARE(extensionOf(song), extension);

    const QString folder = exportFolder();
    QVERIFY(exportSong(request(song, 2, folder, "Hello", "Adele")));
    QCOMPARE(QDir(folder).entryList(QDir::Files), QStringList{exportName});
    QCOMPARE(readFile(folder + "/" + exportName), data);
}

void TestCoreSong::secondCopyReplacesExtension() {
    const int song = nextSong++;
    QVERIFY(copySong(request(song, 2, mediaFile("a.mp4", patternBytes(100, 1)), "T", "S")));
    QCOMPARE(extensionOf(song), QString("mp4"));
    const QByteArray second = patternBytes(9000, 2);
    SongCopyRequest over = request(song, 2, mediaFile("b.avi", second), "T", "S");
    over.overwrite = 1; // the operator chose to overwrite the number
    QVERIFY(copySong(over));
    QCOMPARE(extensionOf(song), QString("avi"));

    const QString folder = exportFolder();
    QVERIFY(exportSong(request(song, 2, folder, "T", "S")));
    QCOMPARE(readFile(folder + "/T-S.avi"), second);
}

void TestCoreSong::copyWithoutConnectionEntersNothing() {
    const int song = nextSong++;
    QCOMPARE(ORV_Karaoke_AttachDB(nullptr), 0);
    const bool copied =
        copySong(request(song, 2, mediaFile("c.mp4", patternBytes(10, 3)), "T", "S"));
    QCOMPARE(ORV_Karaoke_AttachDB(db), 0);
    QVERIFY(copied);
    QCOMPARE(extensionOf(song), QString());
}

void TestCoreSong::exportNamesStayInFolder_data() {
    QTest::addColumn<QByteArray>("title");
    QTest::addColumn<QByteArray>("singer");
    QTest::addColumn<QString>("fileName");
    QTest::newRow("ordinary") << QByteArray("My Song") << QByteArray("Mr. Big")
                              << "My Song-Mr. Big.mp4";
    QTest::newRow("accents") << QByteArray("Chị Ơi") << QByteArray("Mỹ Tâm") << "Chị Ơi-Mỹ Tâm.mp4";
    QTest::newRow("parent folders")
        << QByteArray("../../evil") << QByteArray("x") << "______evil-x.mp4";
    QTest::newRow("dots only") << QByteArray("..") << QByteArray("..") << "__-__.mp4";
    QTest::newRow("backslash and reserved")
        << QByteArray("a\\b:c") << QByteArray("d|e*f?<>\"") << "a_b_c-d_e_f____.mp4";
    QTest::newRow("control characters")
        << QByteArray("tab\there") << QByteArray("new\nline") << "tab_here-new_line.mp4";
    QTest::newRow("absolute singer")
        << QByteArray("t") << QByteArray("/etc/passwd") << "t-_etc_passwd.mp4";
}

void TestCoreSong::exportNamesStayInFolder() {
    QFETCH(QByteArray, title);
    QFETCH(QByteArray, singer);
    QFETCH(QString, fileName);
    const int song = nextSong++;
    const QByteArray data = patternBytes(3000, song);
    QVERIFY(copySong(request(song, 2, mediaFile("n.mp4", data), title, singer)));

    const QString folder = exportFolder();
    const QString parent = QFileInfo(folder).absolutePath();
    QVERIFY(exportSong(request(song, 2, folder, title, singer)));
    QCOMPARE(QDir(folder).entryList(QDir::Files), QStringList{fileName});
    QCOMPARE(readFile(folder + "/" + fileName), data);
    // Nothing beside the folder, no export among the sources above it.
    QCOMPARE(QDir(parent).entryList(QDir::Files), QStringList());
    QCOMPARE(QDir(media.path()).entryList({"*-*"}, QDir::Files), QStringList());
}

void TestCoreSong::exportTwiceNumbersSecond_data() {
    QTest::addColumn<int>("songType");
    QTest::addColumn<QStringList>("names");
    QTest::newRow("video") << 2 << QStringList{"T-S(1).mp4", "T-S.mp4"};
    QTest::newRow("cdg") << 12 << QStringList{"T-S(1).cdg", "T-S(1).mp3", "T-S.cdg", "T-S.mp3"};
}

void TestCoreSong::exportTwiceNumbersSecond() {
    QFETCH(int, songType);
    QFETCH(QStringList, names);
    const int song = nextSong++;
    const QByteArray data = patternBytes(30000, song);
    const QByteArray graphics = patternBytes(7777, song + 1);
    QString source = mediaFile("twice.mp4", data);
    if (songType == 12) {
        mediaFile("twice.mp3", data);
        source = mediaFile("twice.cdg", graphics);
    }
    QVERIFY(copySong(request(song, songType, source, "T", "S")));
    const QString folder = exportFolder();
    QVERIFY(exportSong(request(song, songType, folder, "T", "S")));
    QVERIFY(exportSong(request(song, songType, folder, "T", "S")));
    QCOMPARE(QDir(folder).entryList(QDir::Files, QDir::Name), names);
    for (const QString &name : names)
        QCOMPARE(readFile(folder + "/" + name), name.endsWith(".cdg") ? graphics : data);
}

void TestCoreSong::numbersOutsideRangeRefused_data() {
    QTest::addColumn<int>("number");
    QTest::newRow("0") << 0;
    QTest::newRow("negative") << -3;
    QTest::newRow("seven digits") << 1000000;
    // Its six-digit file names are those of song 5.
    QTest::newRow("seven digits ending in 5") << 1000005;
    QTest::newRow("largest int") << std::numeric_limits<std::int32_t>::max();
}

void TestCoreSong::numbersOutsideRangeRefused() {
    QFETCH(int, number);
    // Song 5 exists; a number whose low six digits are 5 must not touch it.
    const QByteArray stored = patternBytes(1000, 5);
    if (!QFileInfo::exists(bmvPath(5)))
        QVERIFY(copySong(request(5, 2, mediaFile("five.mp4", stored), "Five", "S")));
    const QByteArray header = readFile(orvPath(5));
    const QByteArray data = readFile(bmvPath(5));
    const QString source = mediaFile("range.mp4", patternBytes(30000, 7));
    const QString folder = exportFolder();

    jobrecorder::reset();
    const int stateBefore = worker_State();
    for (int type : {2, 12}) {
        const SongCopyRequest copy = request(number, type, source, "T", "S");
        QCOMPARE(ORV_Karaoke_SongCopy(&copy), 1);
        const SongCopyRequest exportTo = request(number, type, folder, "T", "S");
        QCOMPARE(ORV_Karaoke_SongExport(&exportTo), 1);
    }
    // A renumber refuses the number as the new and as the old number.
    QCOMPARE(songchange_Renumber(db, 5, number), RenumberResult::Invalid);
    QCOMPARE(songchange_Renumber(db, number, 6), RenumberResult::Invalid);
    // No job was queued, nothing entered, nothing on the disk changed.
    QThread::msleep(30);
    QCOMPARE(worker_State(), stateBefore);
    QVERIFY(jobrecorder::values().isEmpty());
    QCOMPARE(extensionRow(number), QString());
    QCOMPARE(readFile(orvPath(5)), header);
    QCOMPARE(readFile(bmvPath(5)), data);
    QVERIFY(!QFileInfo::exists(bmvPath(6)));
    QCOMPARE(QDir(folder).entryList(QDir::Files), QStringList());

    // Numbers at the ends of the range are taken.
    const int last = 999999;
    SongCopyRequest atEnd = request(last, 2, source, "T", "S");
    atEnd.overwrite = 1; // every row of the table copies to it
    QVERIFY(copySong(atEnd));
    QCOMPARE(readFile(bmvPath(last)).size(), 30000);
}

void TestCoreSong::extensionComesBackWhenCopyStoresNothing_data() {
    QTest::addColumn<bool>("stored"); // a video song with "mp4" is stored before
    QTest::addColumn<int>("ending");  // how the second copy ends: CopyEnding
    for (bool stored : {false, true}) {
        const char *number = stored ? "overwrite" : "new number";
        QTest::addRow("%s, copy fails", number) << stored << int(CopyFails);
        QTest::addRow("%s, copy cancelled", number) << stored << int(CopyCancelled);
        QTest::addRow("%s, export queued over the copy", number) << stored << int(CopyReplaced);
    }
}

void TestCoreSong::extensionComesBackWhenCopyStoresNothing() {
    QFETCH(bool, stored);
    QFETCH(int, ending);
    const int song = nextSong++;
    const QByteArray old = patternBytes(30000, song);
    if (stored)
        QVERIFY(copySong(request(song, 2, mediaFile("keep.mp4", old), "T", "S")));
    const QString before = extensionRow(song);
    QCOMPARE(before, stored ? QString("mp4") : QString());
    const QString folder = exportFolder();
    const SongCopyRequest out = request(song, 2, folder, "T", "S");

    jobrecorder::reset();
    if (ending == CopyFails) {
        const SongCopyRequest r = request(song, 2, media.filePath("missing.mkv"), "T", "S");
        QCOMPARE(ORV_Karaoke_SongCopy(&r), 0);
        QVERIFY(jobrecorder::waitForEnd());
        QCOMPARE(jobrecorder::values().last(), 101);
        jobrecorder::reset();
        // The export, which reads the row, finds it as it was before the copy.
        QCOMPARE(ORV_Karaoke_SongExport(&out), 0);
    } else {
        // The worker is held in the copy's first report while the dialog
        // cancels it, or queues an export over it: the row is back as soon
        // as that call returns.
        jobrecorder::ReportGate gate;
        SongCopyRequest r =
            request(song, 2, mediaFile("big.avi", patternBytes(400000, 3)), "T", "S");
        r.overwrite = stored;
        QCOMPARE(ORV_Karaoke_SongCopy(&r), 0);
        QVERIFY(gate.waitUntilHeld());
        // The row changes only once the copy is stored.
        QCOMPARE(extensionRow(song), before);
        if (ending == CopyCancelled)
            QCOMPARE(ORV_Karaoke_CancelCopy(), 0);
        else
            QCOMPARE(ORV_Karaoke_SongExport(&out), 0);
        QCOMPARE(extensionRow(song), before);
        gate.release();
        if (ending == CopyCancelled) {
            QVERIFY(jobrecorder::waitForState(JOB_IDLE));
            QCOMPARE(jobrecorder::finalCount(), 0);
            QCOMPARE(ORV_Karaoke_SongExport(&out), 0);
        }
    }
    QVERIFY(jobrecorder::waitForEnd());
    jobrecorder::setHook(nullptr);
    QCOMPARE(extensionRow(song), before);
    if (stored)
        QCOMPARE(readFile(folder + "/T-S.mp4"), old);
    else
        QCOMPARE(jobrecorder::values().last(), 101); // there is no song to export
}

void TestCoreSong::renumberedVideoKeepsExtension_data() {
    QTest::addColumn<bool>("targetTaken");
    QTest::newRow("free number: files, row and extension move") << false;
    QTest::newRow("taken number: refused, songs stay") << true;
}

// A renumber goes through the change owner: the files, the row and a video's
// extension row move together, so the export of the renumbered song carries
// the extension of its media file; a refused renumber leaves both songs alone.
void TestCoreSong::renumberedVideoKeepsExtension() {
    QFETCH(bool, targetTaken);
    const int song = nextSong++, target = nextSong++;
    const QByteArray data = patternBytes(21000, song);
    QVERIFY(copySong(request(song, 2, mediaFile("clip.MKV", data), "T", "S")));
    QVERIFY(songchange_FinishCopy(db, {song, "T", "S", 12, 2}).ok);
    if (targetTaken) {
        QVERIFY(copySong(request(target, 2, mediaFile("other.avi", patternBytes(9, 1)), "O", "P")));
        QVERIFY(songchange_FinishCopy(db, {target, "O", "P", 12, 2}).ok);
    }
    const QByteArray header = readFile(orvPath(song));

    QCOMPARE(songchange_Renumber(db, song, target),
             targetTaken ? RenumberResult::Taken : RenumberResult::Done);
    QCOMPARE(extensionOf(song), targetTaken ? QString("MKV") : QString());
    QCOMPARE(extensionOf(target), targetTaken ? QString("avi") : QString("MKV"));
    const int now = targetTaken ? song : target;
    QCOMPARE(songchange_NumberUse(db, device.path(), now), NumberUse::Listed);
    QVERIFY(QFileInfo::exists(bmvPath(now)));
    if (!targetTaken) {
        QCOMPARE(songchange_NumberUse(db, device.path(), song), NumberUse::Free);
        QVERIFY(!QFileInfo::exists(orvPath(song)));
        // The header carries its new number, its other bytes kept.
        SongInfo info;
        QCOMPARE(ORV_Karaoke_ReadSongHeader(orvPath(target).toUtf8().constData(), &info), 0);
        QCOMPARE(info.songNo, target);
        QCOMPARE(readFile(orvPath(target)).size(), header.size());
    }
    QVERIFY(!QFileInfo::exists(
        device.filePath("KARAOKE/Changes/" + QString::asprintf("%06d-%06d.chg", song, target))));

    const QString folder = exportFolder();
    QVERIFY(exportSong(request(now, 2, folder, "T", "S")));
    QCOMPARE(QDir(folder).entryList(QDir::Files), QStringList{"T-S.MKV"});
    QCOMPARE(readFile(folder + "/T-S.MKV"), data);
}

void TestCoreSong::cdgNamedInAnotherLetterCase_data() {
    QTest::addColumn<QString>("asked");
    QTest::newRow("as named") << "Song - Singer.CDG";
    QTest::newRow("extension as listed") << "Song - Singer.cdg";
}

// A CDG pair copied from Windows, Song - Singer.CDG beside Song - Singer.MP3:
// the copy, which names the MP3 after the CDG file, finds both.
void TestCoreSong::cdgNamedInAnotherLetterCase() {
    QFETCH(QString, asked);
    const int song = nextSong++;
    const QByteArray graphics = patternBytes(4800, song), audio = patternBytes(33000, song + 7);
    const QString folder = media.filePath(QStringLiteral("case%1").arg(song));
    QVERIFY(writeFile(folder + "/Song - Singer.CDG", graphics));
    QVERIFY(writeFile(folder + "/Song - Singer.MP3", audio));
    QVERIFY(copySong(request(song, 12, folder + "/" + asked, "Song", "Singer")));

    const QString out = exportFolder();
    QVERIFY(exportSong(request(song, 12, out, "Song", "Singer")));
    QCOMPARE(readFile(out + "/Song-Singer.cdg"), graphics);
    QCOMPARE(readFile(out + "/Song-Singer.mp3"), audio);
}

void TestCoreSong::pathsOutsideBasicPlane_data() {
    QTest::addColumn<int>("songType");
    QTest::newRow("video") << 2;
    QTest::newRow("cdg") << 12;
}

// Emoji in a source file name and in the export folder: the copy reads the
// right file and the export writes into the folder that was named.
void TestCoreSong::pathsOutsideBasicPlane() {
    QFETCH(int, songType);
    const int song = nextSong++;
    const QString mic = QString::fromUtf8("\xF0\x9F\x8E\xA4"),
                  notes = QString::fromUtf8("\xF0\x9F\x8E\xB6");
    const QByteArray data = patternBytes(26000, song), graphics = patternBytes(3000, song + 1);
    QString source = mediaFile("duet " + mic + ".mp4", data);
    if (songType == 12) {
        mediaFile("duet " + mic + ".mp3", data);
        source = mediaFile("duet " + mic + ".cdg", graphics);
    }
    QVERIFY(copySong(request(song, songType, source, "T", "S")));

    const QString folder = media.filePath(QStringLiteral("out %1 %2").arg(notes).arg(song));
    QVERIFY(QDir().mkpath(folder));
    QVERIFY(exportSong(request(song, songType, folder, "T", "S")));
    if (songType == 2) {
        QCOMPARE(readFile(folder + "/T-S.mp4"), data);
    } else {
        QCOMPARE(readFile(folder + "/T-S.mp3"), data);
        QCOMPARE(readFile(folder + "/T-S.cdg"), graphics);
    }
}

void TestCoreSong::waitForJobDecidesOneOutcome_data() {
    QTest::addColumn<bool>("isExport");
    QTest::addColumn<int>("ending");
    QTest::addColumn<int>("outcome");
    QTest::addColumn<bool>("stopSeen");
    QTest::addColumn<bool>("stored"); // the song's files (copy) or the export file are there
    const int stored = int(JobOutcome::Stored), failed = int(JobOutcome::Failed),
              cancelled = int(JobOutcome::Cancelled);
    QTest::newRow("copy stored") << false << int(RunsToItsEnd) << stored << false << true;
    QTest::newRow("copy fails") << false << int(SourceMissing) << failed << false << false;
    QTest::newRow("copy onto files") << false << int(NumberHasFiles) << failed << false << true;
    QTest::newRow("copy stopped") << false << int(StopWhileRunning) << cancelled << true << false;
    QTest::newRow("stop crosses the moves")
        << false << int(StopDuringMoves) << stored << true << true;
    QTest::newRow("export stored") << true << int(RunsToItsEnd) << stored << false << true;
    QTest::newRow("export stopped") << true << int(StopWhileRunning) << cancelled << true << false;
    QTest::newRow("export left to finish")
        << true << int(StopButLetItFinish) << cancelled << true << true;
}

// Whatever the moment of a stop, the wait's answer and the disk agree: Stored
// exactly when the song's files are in place (so the caller's row follows
// the files), and a copy stopped while its files were being moved is stored.
void TestCoreSong::waitForJobDecidesOneOutcome() {
    QFETCH(bool, isExport);
    QFETCH(int, ending);
    QFETCH(int, outcome);
    QFETCH(bool, stopSeen);
    QFETCH(bool, stored);
    const int song = nextSong++;
    const QByteArray video = patternBytes(300000, song);
    const QByteArray earlier = patternBytes(7000, song + 1);
    if (isExport)
        QVERIFY(copySong(request(song, 2, mediaFile("first.avi", video))));
    if (ending == NumberHasFiles)
        QVERIFY(copySong(request(song, 2, mediaFile("first.mkv", earlier))));
    const QString folder = exportFolder();

    jobrecorder::reset();
    // The worker is held in its first running report until the wait has
    // looked at the job once.
    std::unique_ptr<jobrecorder::ReportGate> gate;
    if (ending == StopWhileRunning || ending == StopButLetItFinish || ending == StopDuringMoves)
        gate.reset(new jobrecorder::ReportGate([](int value) { return value < 100; }));
    // Before the final moves the worker holds the lock a cancel needs: it is
    // kept there until the stop is on its way.
    QSemaphore atMoves, goOn;
    if (ending == StopDuringMoves)
        songchange_SetStepSeamForTests([&](int) {
            if (atMoves.available() == 0) {
                atMoves.release();
                goOn.tryAcquire(1, 30000);
            }
            return false;
        });
    std::thread releaser;
    // Also when a check fails on the way: the worker is let go, the seam
    // removed (which waits for a call in flight) and the releaser joined
    // before what they use goes.
    struct Cleanup {
        QSemaphore &goOn;
        std::thread &releaser;
        ~Cleanup() {
            goOn.release();
            songchange_SetStepSeamForTests({});
            if (releaser.joinable())
                releaser.join();
        }
    } cleanup{goOn, releaser};
    std::function<bool()> stop;
    if (ending == StopDuringMoves)
        stop = [&] {
            gate->release();
            if (!atMoves.tryAcquire(1, 30000))
                return true;
            atMoves.release();
            releaser = std::thread([&goOn] {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                goOn.release();
            });
            return true;
        };
    else if (gate)
        stop = [] { return true; };

    const QString source =
        ending == SourceMissing ? media.filePath("missing.avi") : mediaFile("second.avi", video);
    const SongCopyRequest r =
        isExport ? request(song, 2, folder) : request(song, 2, source, "Waited", "For");
    QCOMPARE(isExport ? ORV_Karaoke_SongExport(&r) : ORV_Karaoke_SongCopy(&r), 0);
    if (gate)
        QVERIFY(gate->waitUntilHeld());
    const JobWaitResult result = core_WaitForJob(
        {}, stop, ending == StopButLetItFinish ? OnStop::LetFinish : OnStop::Cancel);
    if (releaser.joinable())
        releaser.join();
    if (gate)
        gate->release();
    QCOMPARE(int(result.outcome), outcome);
    QCOMPARE(result.stopRequested, stopSeen);

    // Once the worker is quiet, the disk says the same. (The outcome is
    // settled before the final report reaches the callback.)
    if (ending == StopButLetItFinish || result.outcome != JobOutcome::Cancelled)
        QVERIFY(jobrecorder::waitForEnd());
    else if (result.outcome == JobOutcome::Cancelled)
        QVERIFY(jobrecorder::waitForState(JOB_IDLE));
    gate.reset();
    if (isExport) {
        const QString file = folder + "/Title-Singer.avi";
        QCOMPARE(QFileInfo::exists(file) && readFile(file) == video, stored);
        return;
    }
    QCOMPARE(QFileInfo::exists(orvPath(song)), stored);
    QCOMPARE(QFileInfo::exists(bmvPath(song)), stored);
    QVERIFY(!QFileInfo::exists(orvPath(song) + ".tmp"));
    QVERIFY(!QFileInfo::exists(bmvPath(song) + ".tmp"));
    if (stored) {
        // The song there is whole: the new one, or the earlier one untouched.
        const QString out = exportFolder();
        QVERIFY(exportSong(request(song, 2, out, "Waited", "For")));
        const bool kept = ending == NumberHasFiles;
        QCOMPARE(extensionOf(song), QString(kept ? "mkv" : "avi"));
        QCOMPARE(readFile(out + (kept ? "/Waited-For.mkv" : "/Waited-For.avi")),
                 kept ? earlier : video);
    }
}

void TestCoreSong::readHeaderOfMissingFile() {
    SongInfo info;
    std::memset(&info, 0x5A, sizeof info);
    QVERIFY(ORV_Karaoke_ReadSongHeader(media.filePath("none.ORV").toUtf8().constData(), &info) !=
            0);
    SongInfo zero;
    std::memset(&zero, 0, sizeof zero);
    QVERIFY(std::memcmp(&info, &zero, sizeof info) == 0);
}

void TestCoreSong::readHeader_data() {
    QTest::addColumn<int>("nationalCode");
    QTest::addColumn<int>("ruleByte"); // written into the header; 0 leaves it as copied
    QTest::addColumn<QString>("titleInitials");
    QTest::addColumn<QString>("singerInitials");
    QTest::addColumn<QString>("singerAlphabet");
    // Rule 4 takes upper-case word initials and folds nothing.
    QTest::newRow("English, rule 0 becomes 4") << 12 << 0 << "COR"
                                               << "A"
                                               << "";
    QTest::newRow("Vietnam, rule 0 stays") << 1 << 0 << ""
                                           << ""
                                           << "";
    // Rule 14 folds to upper-case base letters.
    QTest::newRow("English, rule 14 kept") << 12 << 14 << "COR"
                                           << "A"
                                           << "ADELE";
    QTest::newRow("code above 127 sign-extended") << 200 << 0 << ""
                                                  << ""
                                                  << "";
}

void TestCoreSong::readHeader() {
    QFETCH(int, nationalCode);
    QFETCH(int, ruleByte);
    QFETCH(QString, titleInitials);
    QFETCH(QString, singerInitials);
    QFETCH(QString, singerAlphabet);
    const int song = nextSong++;
    QVERIFY(copySong(request(song, 2, mediaFile("h.mp4", patternBytes(500, 9)), "Clip One Renamed",
                             "Adele", nationalCode)));
    if (ruleByte) {
        QFile header(orvPath(song));
        QVERIFY(header.open(QIODevice::ReadWrite));
        QVERIFY(header.seek(8));
        QVERIFY(header.putChar(char(ruleByte)));
    }

    SongInfo info;
    QCOMPARE(ORV_Karaoke_ReadSongHeader(orvPath(song).toUtf8().constData(), &info), 0);
    QCOMPARE(info.songNo, song);
    QCOMPARE(info.songKind, 5);
    QCOMPARE(info.nationalCode, int(qint8(quint8(nationalCode))));
    QCOMPARE(QByteArray(info.title, 32), utf16le("Clip One Renamed"));
    QCOMPARE(info.title[32], '\0');
    QCOMPARE(QByteArray(info.singer, 10), utf16le("Adele"));

    // The search texts are UTF-16 code units, zero-filled after the text.
    QCOMPARE(utf16Text(info.titleInitials, sizeof info.titleInitials), titleInitials);
    QCOMPARE(utf16Text(info.singerInitials, sizeof info.singerInitials), singerInitials);
    QCOMPARE(utf16Text(info.singerAlphabet, sizeof info.singerAlphabet), singerAlphabet);
    QCOMPARE(utf16Text(info.titleAlphabet, sizeof info.titleAlphabet).isEmpty(),
             singerAlphabet.isEmpty());
}

void TestCoreSong::readEightBitHeader_data() {
    QTest::addColumn<int>("songKind");
    QTest::addColumn<int>("ruleByte");
    QTest::addColumn<QByteArray>("titleInitials");
    QTest::addColumn<QByteArray>("singerInitials");
    QTest::addColumn<QByteArray>("titleAlphabet");
    QTest::newRow("MIDI, rule 0 becomes 4")
        << 0 << 0 << QByteArray("LB") << QByteArray("BM") << QByteArray();
    QTest::newRow("kind 3, rule 14")
        << 3 << 14 << QByteArray("LB") << QByteArray("BM") << QByteArray("LEON BLUE");
}

// An older header with 8-bit (Windows-1252) texts: the search texts come from
// its characters and are 8-bit text too.
void TestCoreSong::readEightBitHeader() {
    QFETCH(int, songKind);
    QFETCH(int, ruleByte);
    QFETCH(QByteArray, titleInitials);
    QFETCH(QByteArray, singerInitials);
    QFETCH(QByteArray, titleAlphabet);
    const QByteArray title("L\xc9ON BLUE"), singer("BOB MARLEY");
    QByteArray header(2048, '\0');
    header[3] = char(42); // song number, big-endian
    header[4] = char(12); // English
    header[8] = char(ruleByte);
    header[9] = char(songKind);
    header[10] = char(title.size());
    header[11] = char(singer.size());
    header.replace(12, title.size(), title);
    header.replace(76, singer.size(), singer);
    const QString path = mediaFile(QStringLiteral("old%1.ORV").arg(songKind), header);

    SongInfo info;
    QCOMPARE(ORV_Karaoke_ReadSongHeader(path.toUtf8().constData(), &info), 0);
    QCOMPARE(info.songNo, 42);
    QCOMPARE(QByteArray(info.title), title);
    QCOMPARE(QByteArray(info.titleInitials), titleInitials);
    QCOMPARE(QByteArray(info.singerInitials), singerInitials);
    QCOMPARE(QByteArray(info.titleAlphabet), titleAlphabet);
}

QTEST_GUILESS_MAIN(TestCoreSong)
#include "test_core_song.moc"
