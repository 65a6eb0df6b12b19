// The song change module with the real core on a temporary disk: songs are
// made by the import run, changed through songchange_*, stopped between any
// two steps by the test seam (standing in for a kill), and the disk reopened
// with songchange_Recover. Afterwards each number must hold one whole song
// whose row matches it, or no song and no row; rows are read back with the
// sqlcipher shell, containers unscrambled and unshuffled.
#include "core_api.h"
#include "db_store.h"
#include "importfixture.h"
#include "importrun.h"
#include "progress.h"
#include "rebuild.h"
#include "songchange.h"
#include "songfile_ops.h"
#include "songtrash.h"
#include "testfiles.h"

#include <QDir>
#include <QtTest>
#include <atomic>
#include <cstring>
#include <sqlite3.h>

namespace {

void storePercent(int value) {
    copyPercent.store(value);
}

// The header texts and number of a song file, as the rebuild would read them.
struct HeaderTexts {
    int songNo = 0;
    QString title;
    QString singer;
    int nationalCode = 0;
};

QString utf16Text(const char *bytes) {
    QString out;
    for (int i = 0; i + 1 < 1024; i += 2) {
        const ushort unit = ushort(quint8(bytes[i]) | (quint8(bytes[i + 1]) << 8));
        if (!unit)
            break;
        out.append(QChar(unit));
    }
    return out;
}

HeaderTexts headerOf(int songNo) {
    SongInfo info;
    HeaderTexts out;
    if (ORV_Karaoke_ReadSongHeader(ImportDisk::orvFile(songNo).toUtf8().constData(), &info) != 0)
        return out;
    out.songNo = info.songNo;
    out.title = utf16Text(info.title);
    out.singer = utf16Text(info.singer);
    out.nationalCode = info.nationalCode;
    return out;
}

// One media file the tests import.
struct Media {
    QString name; // "Title - Singer.ext" as listed
    QByteArray video;
    QByteArray mp3, cdg;
    bool isCdg() const { return name.endsWith(QLatin1String(".cdg")); }
    QString title() const { return name.left(name.lastIndexOf('-')); }
};

Media videoMedia(const QString &name, quint32 seed) {
    return {name, patternBytes(30001, seed), {}, {}};
}

Media cdgMedia(const QString &name, quint32 seed) {
    return {name, {}, patternBytes(20000, seed), patternBytes(12002, seed + 1)};
}

// The seam: stops the change at step `at` and remembers that it did.
struct Kill {
    int at = 0;
    std::atomic<bool> fired{false};
    void arm(int step) {
        at = step;
        fired = false;
        songchange_SetStepSeamForTests([this](int k) {
            if (k != at)
                return false;
            fired = true;
            return true;
        });
    }
    ~Kill() { songchange_SetStepSeamForTests({}); }
};

} // namespace

class TestSongChange : public ImportDiskTest {
    Q_OBJECT
    int mediaCount = 0;

    ImportFile place(const Media &m) {
        const QString folder = QStringLiteral("m%1/").arg(++mediaCount);
        if (m.isCdg()) {
            disk->makeMedia(folder + QString(m.name).replace(".cdg", ".mp3"), m.mp3);
            return {m.name, disk->makeMedia(folder + m.name, m.cdg)};
        }
        return {m.name, disk->makeMedia(folder + m.name, m.video)};
    }

    // Imports one file at songNo; `overwrite` answers a conflict; `stop`
    // is the run's stop request.
    ImportOutcome import(const Media &m, int songNo, bool overwrite = false,
                         std::function<bool()> stop = {}) {
        ImportHooks hooks;
        hooks.decide = [overwrite](const NumberTaken &) {
            RunDecision d;
            d.answer = overwrite ? RunAnswer::Overwrite : RunAnswer::Cancel;
            return d;
        };
        hooks.stopRequested = [stop]() { return stop && stop(); };
        ImportOptions options;
        options.files = {place(m)};
        options.firstSongNo = songNo;
        return runImport(disk->db, options, hooks).outcome;
    }

    // The program ends and the disk is opened again: the core restarted on
    // it, the book attached, the interrupted changes finished or undone.
    RecoveryReport reopen() {
        songchange_SetStepSeamForTests({});
        CoreInit init;
        std::memset(&init, 0, sizeof init);
        std::strncpy(init.rootPath, (disk->root() + "/").toUtf8().constData(),
                     sizeof init.rootPath - 1);
        init.progress = storePercent;
        ORV_Karaoke_Initialize(&init);
        ORV_Karaoke_AttachDB(disk->db);
        return songchange_Recover(disk->db, disk->root());
    }

    // The row of a number read by the sqlcipher shell (empty: no row).
    QStringList shellRow(int songNo) {
        for (const QString &line : disk->shellRows())
            if (line.startsWith(QString::number(songNo) + '|'))
                return line.split('|');
        return {};
    }

    QString extensionRow(int songNo) {
        char out[2048] = {0};
        db_GetExtension(disk->db, songNo, out);
        return QString::fromUtf8(out);
    }

    // Number songNo holds exactly one of `songs`, whole, with a row that
    // names it and a header that agrees; or (allowEmpty) no file and no row.
    // Returns the index of the song found, -1 for none; fails the test on
    // anything in between.
    int wholeSongAt(int songNo, const QVector<Media> &songs, bool allowEmpty) {
        const QStringList row = shellRow(songNo);
        const bool orv = QFile::exists(ImportDisk::orvFile(songNo));
        const bool bmv = QFile::exists(ImportDisk::bmvFile(songNo));
        if (row.isEmpty()) {
            if (!allowEmpty || orv || bmv)
                qWarning() << "number" << songNo << "has files but no row" << orv << bmv;
            return allowEmpty && !orv && !bmv ? -1 : -2;
        }
        for (int i = 0; i < songs.size(); ++i) {
            const Media &m = songs[i];
            if (row.value(1) != m.title())
                continue;
            const HeaderTexts header = headerOf(songNo);
            bool ok = header.songNo == songNo && header.title == m.title();
            if (m.isCdg()) {
                QByteArray mp3, cdg;
                // A CDG song has no extension row (a video it replaced took
                // its own along).
                ok = ok && row.value(7) == "0012" && !bmv && extensionRow(songNo).isEmpty() &&
                     ImportDisk::storedCdg(songNo, &mp3, &cdg) && mp3 == m.mp3 && cdg == m.cdg;
            } else {
                ok = ok && row.value(7) == "0002" && ImportDisk::storedVideo(songNo) == m.video &&
                     extensionRow(songNo) == m.name.mid(m.name.lastIndexOf('.') + 1);
            }
            if (!ok)
                qWarning() << "number" << songNo << "row" << row << "header" << header.title;
            return ok ? i : -2;
        }
        qWarning() << "number" << songNo << "row names no known song" << row;
        return -2;
    }

    // No temporary and no record is left on the disk.
    bool nothingLeftOver() {
        for (const QString &f : disk->songFiles())
            if (f.endsWith(".tmp") || f.contains("KARAOKE/Changes/")) {
                qWarning() << "left over:" << f;
                return false;
            }
        return true;
    }

private slots:
    void init();
    void overwriteSurvivesAKillAtEveryStep_data();
    void overwriteSurvivesAKillAtEveryStep();
    void freshCopySurvivesAKillAtEveryStep_data();
    void freshCopySurvivesAKillAtEveryStep();
    void freshCopyThatCannotBeFinishedIsUndone();
    void renumberSurvivesAKillAtEveryStep_data();
    void renumberSurvivesAKillAtEveryStep();
    void renumberRefusals();
    void headerEditSurvivesAKillAtEveryStep();
    void editsComeBackAfterRebuild();
    void headerThatCannotBeWrittenKeepsTheRow();
    void copyWithoutOverwriteNeverReplacesFiles();
    void deletionUnderAHeldLockKeepsTheFiles();
    void deletionSurvivesAKillAtEveryStep();
    void recordsNameTheirNumbers();
    void rangeRecordWithoutTrashTimeRemovesNothingForGood();
};

void TestSongChange::init() {
    songchange_SetStepSeamForTests({});
    QVERIFY(disk->clearSongsAndFiles());
    QDir(disk->root() + "/KARAOKE/Changes").removeRecursively();
}

void TestSongChange::overwriteSurvivesAKillAtEveryStep_data() {
    QTest::addColumn<bool>("oldCdg");
    QTest::addColumn<bool>("newCdg");
    QTest::newRow("CDG over video") << false << true;
    QTest::newRow("video over CDG") << true << false;
    QTest::newRow("video over video") << false << false;
    QTest::newRow("CDG over CDG") << true << true;
}

// A kill at each step of an overwrite: the old song goes into the trash
// first, then the new one is copied onto the free number. The number then
// holds the old song whole (nothing in the trash), or nothing while the old
// song lies whole in the trash, or the new song whole with its own row and
// extension beside the old one in the trash; never the old row on the new
// files, never the old song's data beside the new header.
void TestSongChange::overwriteSurvivesAKillAtEveryStep() {
    QFETCH(bool, oldCdg);
    QFETCH(bool, newCdg);
    const Media old = oldCdg ? cdgMedia("Old Song - Old Singer.cdg", 1)
                             : videoMedia("Old Song - Old Singer.mpg", 1);
    const Media fresh = newCdg ? cdgMedia("New Song - New Singer.cdg", 5)
                               : videoMedia("New Song - New Singer.mp4", 5);
    const int n = 5;
    int lastStep = 0;
    bool sawFree = false;
    for (int k = 1; k < 30; ++k) {
        init();
        QCOMPARE(import(old, n), ImportOutcome::Completed);
        QCOMPARE(wholeSongAt(n, {old}, false), 0);
        const qint64 oldBytes =
            QFileInfo(ImportDisk::orvFile(n)).size() + QFileInfo(ImportDisk::bmvFile(n)).size();

        Kill kill;
        kill.arm(k);
        import(fresh, n, true, [&kill] { return kill.fired.load();
    });
    const bool killed = kill.fired;
    reopen();
    const QString where = QStringLiteral("killed at step %1").arg(k);
    const int found = wholeSongAt(n, {old, fresh}, true);
    QVERIFY2(found >= -1, qPrintable(where));
    QVERIFY2(nothingLeftOver(), qPrintable(where));
    const QVector<TrashEntry> trash = songtrash_List(disk->root());
    if (found == 0) {
        QVERIFY2(trash.isEmpty(), qPrintable(where));
    } else {
        // The old song is whole in the trash, with its row.
        QVERIFY2(trash.size() == 1 && trash[0].songNo == n && trash[0].problem.isEmpty() &&
                     trash[0].title == old.title() && trash[0].size == oldBytes,
                 qPrintable(where));
    }
    if (found == -1) {
        // Killed between the two: the old song comes back as it was.
        sawFree = true;
        QCOMPARE(songtrash_Restore(disk->db, disk->root(), trash[0].id).status,
                 TrashRestore::Restored);
        QVERIFY2(wholeSongAt(n, {old}, false) == 0, qPrintable(where));
    }
    if (!killed) {
        QCOMPARE(found, 1);
        lastStep = k;
        break;
    }
}
QVERIFY(sawFree);
// The move into the trash (record, entry, header, data, row, record), then
// the copy (record, moves, extension row, row, record): each was a place to
// stop.
QVERIFY2(lastStep >= 9, qPrintable(QString::number(lastStep)));
}

void TestSongChange::freshCopySurvivesAKillAtEveryStep_data() {
    QTest::addColumn<bool>("cdg");
    QTest::newRow("video") << false;
    QTest::newRow("CDG") << true;
}

// A kill at each step of a copy onto a free number: its record is written
// when both temporaries are complete, so the next open always finishes the
// song (files moved, row and extension entered); never files without a row.
void TestSongChange::freshCopySurvivesAKillAtEveryStep() {
    QFETCH(bool, cdg);
    const Media song = cdg ? cdgMedia("Fresh Song - Fresh Singer.cdg", 9)
                           : videoMedia("Fresh Song - Fresh Singer.mkv", 9);
    const int n = 8;
    int lastStep = 0;
    for (int k = 1; k < 20; ++k) {
        init();
        Kill kill;
        kill.arm(k);
        import(song, n, false, [&kill] { return kill.fired.load();
    });
    const bool killed = kill.fired;
    const QString where = QStringLiteral("killed at step %1").arg(k);
    const bool recordLeft = QDir(disk->root() + "/KARAOKE/Changes").count() > 2;
    QVERIFY2(!killed || recordLeft, qPrintable(where));
    const RecoveryReport report = reopen();
    QVERIFY2(wholeSongAt(n, {song}, false) == 0, qPrintable(where));
    QVERIFY2(nothingLeftOver(), qPrintable(where));
    QCOMPARE(report.finished, killed ? 1 : 0);
    if (!killed) {
        lastStep = k;
        break;
    }
}
// Record, moves, the extension row and the record's removal after the
// row: each was a place to stop.
QVERIFY2(lastStep >= (cdg ? 4 : 5), qPrintable(QString::number(lastStep)));
}

// A copy whose record is left but whose new header is gone cannot be
// finished: the number's files that are there go to the quarantine folder,
// the copy's own temporaries are removed, and the number is free again.
void TestSongChange::freshCopyThatCannotBeFinishedIsUndone() {
    const Media song = videoMedia("Half - Done.mp4", 12);
    const int n = 9;
    const QString quarantined = disk->root() + "/KARAOKE/Quarantine/" +
                                QDir(disk->root()).relativeFilePath(ImportDisk::bmvFile(n));
    for (int k : {1, 2}) { // before the first move, after the data's move
        init();
        QDir(disk->root() + "/KARAOKE/Quarantine").removeRecursively();
        Kill kill;
        kill.arm(k);
        import(song, n, false, [&kill] { return kill.fired.load();
    });
    QVERIFY(kill.fired);
    QVERIFY(QFile::remove(ImportDisk::orvFile(n) + ".tmp"));
    const RecoveryReport report = reopen();
    const QString where = QStringLiteral("killed at step %1").arg(k);
    QVERIFY2(report.undone == 1 && report.failed == 0, qPrintable(where));
    QVERIFY2(wholeSongAt(n, {song}, true) == -1, qPrintable(where));
    QVERIFY2(nothingLeftOver(), qPrintable(where));
    // The data that had been moved into place is kept, not deleted.
    QCOMPARE(QFile::exists(quarantined), k == 2);
    if (k == 2)
        QCOMPARE(QFileInfo(quarantined).size(), qint64(song.video.size()));
}
}

void TestSongChange::renumberSurvivesAKillAtEveryStep_data() {
    QTest::addColumn<bool>("cdg");
    QTest::newRow("CDG") << true;
    QTest::newRow("video") << false;
}

// A kill at each step of a renumber: the song is whole under one of the two
// numbers with its row there, and nothing under the other.
void TestSongChange::renumberSurvivesAKillAtEveryStep() {
    QFETCH(bool, cdg);
    const Media song = cdg ? cdgMedia("Moving - Singer.cdg", 9) : videoMedia("Moving - S.avi", 9);
    int lastStep = 0;
    for (int k = 1; k < 20; ++k) {
        init();
        QCOMPARE(import(song, 7), ImportOutcome::Completed);
        Kill kill;
        kill.arm(k);
        const RenumberResult result = songchange_Renumber(disk->db, 7, 9);
        const bool killed = kill.fired;
        reopen();
        const int atOld = wholeSongAt(7, {song}, true);
        const int atNew = wholeSongAt(9, {song}, true);
        const QString where = QStringLiteral("killed at step %1").arg(k);
        QVERIFY2(atOld >= -1 && atNew >= -1, qPrintable(where));
        QVERIFY2((atOld == 0) != (atNew == 0), qPrintable(where));
        QVERIFY2(nothingLeftOver(), qPrintable(where));
        if (!killed) {
            QCOMPARE(result, RenumberResult::Done);
            QCOMPARE(atNew, 0);
            lastStep = k;
            break;
        }
    }
    QVERIFY2(lastStep >= 5, qPrintable(QString::number(lastStep)));
}

void TestSongChange::renumberRefusals() {
    const Media a = cdgMedia("A - S.cdg", 20), b = videoMedia("B - S.mp4", 21);
    QCOMPARE(import(a, 3), ImportOutcome::Completed);
    QCOMPARE(import(b, 4), ImportOutcome::Completed);
    // Files of 6 without a row: another song the book does not list.
    QVERIFY(writeFile(ImportDisk::bmvFile(6), "stray"));
    const QByteArray stray = readFile(ImportDisk::bmvFile(6));

    struct Case {
        int from, to;
        RenumberResult result;
    } cases[] = {{3, 4, RenumberResult::Taken},
                 {3, 6, RenumberResult::FilesInUse},
                 {8, 9, RenumberResult::NoSong},
                 {3, 3, RenumberResult::Invalid},
                 {3, 1000000, RenumberResult::Invalid}};
    for (const Case &c : cases)
        QCOMPARE(songchange_Renumber(disk->db, c.from, c.to), c.result);
    QCOMPARE(wholeSongAt(3, {a}, false), 0);
    QCOMPARE(wholeSongAt(4, {b}, false), 0);
    QCOMPARE(readFile(ImportDisk::bmvFile(6)), stray);
    QVERIFY(!QFile::exists(ImportDisk::orvFile(6)));
}

// A kill at each step of a header rewrite: row and header agree afterwards
// (both old or both new).
void TestSongChange::headerEditSurvivesAKillAtEveryStep() {
    const Media song = cdgMedia("Before - Singer.cdg", 30);
    int lastStep = 0;
    for (int k = 1; k < 20; ++k) {
        init();
        QCOMPARE(import(song, 11), ImportOutcome::Completed);
        Kill kill;
        kill.arm(k);
        songchange_RewriteHeader(disk->db, 11, "After", "Other", 1);
        const bool killed = kill.fired;
        reopen();
        const QStringList row = shellRow(11);
        const HeaderTexts header = headerOf(11);
        const QString where = QStringLiteral("killed at step %1").arg(k);
        QVERIFY2(row.value(1) == header.title && row.value(2) == header.singer, qPrintable(where));
        QVERIFY2(row.value(3) == QString::asprintf("%04d", header.nationalCode), qPrintable(where));
        QByteArray mp3, cdg;
        QVERIFY2(ImportDisk::storedCdg(11, &mp3, &cdg) && mp3 == song.mp3 && cdg == song.cdg,
                 qPrintable(where));
        QVERIFY2(nothingLeftOver(), qPrintable(where));
        if (!killed) {
            QCOMPARE(row.value(1), QString("After"));
            lastStep = k;
            break;
        }
    }
    QVERIFY2(lastStep >= 3, qPrintable(QString::number(lastStep)));
}

// Title, singer and country edits reach the headers: a rebuild from the song
// files gives every edit back (texts longer than the header's 64 bytes as the
// header cut them), and the song data stays byte for byte.
void TestSongChange::editsComeBackAfterRebuild() {
    const Media cdg = cdgMedia("Cdg - Singer.cdg", 40), video = videoMedia("Vid - Singer.mkv", 41);
    QCOMPARE(import(cdg, 21), ImportOutcome::Completed);
    QCOMPARE(import(video, 22), ImportOutcome::Completed);
    const QString longTitle = QStringLiteral("Một bài hát có tên rất dài hơn ba mươi hai ký tự");
    struct Edit {
        int songNo;
        QString title, singer;
        int country;
    } edits[] = {{21, "Edited Cdg", "New Singer", 1}, {22, longTitle, "Ca sĩ", 6}};
    for (const Edit &e : edits)
        QCOMPARE(songchange_RewriteHeader(disk->db, e.songNo, e.title, e.singer, e.country),
                 HeaderEditResult::Done);
    // The row keeps the whole text.
    QCOMPARE(shellRow(22).value(1), longTitle);

    const RebuildResult rebuilt = rebuild_Run(disk->db, {disk->root()}, {});
    QCOMPARE(rebuilt.summary.stored, qint64(2));
    for (const Edit &e : edits) {
        const QStringList row = shellRow(e.songNo);
        QCOMPARE(row.value(1), e.title.left(32));
        QCOMPARE(row.value(2), e.singer);
        QCOMPARE(row.value(3), QString::asprintf("%04d", e.country));
    }
    QByteArray mp3, data;
    QVERIFY(ImportDisk::storedCdg(21, &mp3, &data));
    QCOMPARE(mp3, cdg.mp3);
    QCOMPARE(data, cdg.cdg);
    QCOMPARE(ImportDisk::storedVideo(22), video.video);
    QVERIFY(nothingLeftOver());
}

void TestSongChange::headerThatCannotBeWrittenKeepsTheRow() {
    const Media song = videoMedia("Keep - Me.mp4", 50);
    QCOMPARE(import(song, 31), ImportOutcome::Completed);
    const QStringList before = shellRow(31);
    QVERIFY(QFile::remove(ImportDisk::orvFile(31)));
    QCOMPARE(songchange_RewriteHeader(disk->db, 31, "X", "Y", 1),
             HeaderEditResult::HeaderNotWritten);
    QCOMPARE(shellRow(31), before);
    QCOMPARE(songchange_RewriteHeader(disk->db, 32, "X", "Y", 1), HeaderEditResult::NoSong);
    QVERIFY(nothingLeftOver());
}

// Without the operator's Overwrite a copy never replaces a number's files,
// even when the book does not list them.
void TestSongChange::copyWithoutOverwriteNeverReplacesFiles() {
    QVERIFY(writeFile(ImportDisk::orvFile(41), patternBytes(3000, 1)));
    QVERIFY(writeFile(ImportDisk::bmvFile(42), patternBytes(3000, 2)));
    for (int n : {41, 42}) {
        SongCopyRequest r;
        std::memset(&r, 0, sizeof r);
        r.songNo = n;
        r.songType = n == 41 ? 2 : 12;
        const ImportFile file =
            place(n == 41 ? videoMedia("V - S.mp4", 3) : cdgMedia("C - S.cdg", 4));
        std::strncpy(r.path, file.sourcePath.toUtf8().constData(), sizeof r.path - 1);
        copyPercent = 0;
        QCOMPARE(ORV_Karaoke_SongCopy(&r), 0);
        QTRY_VERIFY(copyPercent.load() >= 100);
        QCOMPARE(copyPercent.load(), 101);
    }
    QCOMPARE(readFile(ImportDisk::orvFile(41)), patternBytes(3000, 1));
    QVERIFY(!QFile::exists(ImportDisk::bmvFile(41)));
    QCOMPARE(readFile(ImportDisk::bmvFile(42)), patternBytes(3000, 2));
    QVERIFY(!QFile::exists(ImportDisk::orvFile(42)));
    QVERIFY(nothingLeftOver());
}

// Another program holds the book's write lock: a deletion removes nothing
// and says so.
void TestSongChange::deletionUnderAHeldLockKeepsTheFiles() {
    const Media song = cdgMedia("Locked - S.cdg", 60);
    QCOMPARE(import(song, 51), ImportOutcome::Completed);
    sqlite3 *other = nullptr;
    QCOMPARE(db_Open((disk->root() + "/KARAOKE/ZephraDevice.db").toUtf8().constData(), &other), 0);
    QCOMPARE(sqlite3_exec(other, "BEGIN IMMEDIATE;", nullptr, nullptr, nullptr), SQLITE_OK);
    const SongDeletion held = songchange_DeleteSong(disk->db, disk->root(), 51, 12);
    sqlite3_exec(other, "ROLLBACK;", nullptr, nullptr, nullptr);
    db_Close(other);
    QCOMPARE(held.status, SongDeletion::NothingDone);
    QCOMPARE(wholeSongAt(51, {song}, false), 0);

    QCOMPARE(songchange_DeleteSong(disk->db, disk->root(), 51, 12).status, SongDeletion::Deleted);
    QCOMPARE(wholeSongAt(51, {song}, true), -1);
    QVERIFY(nothingLeftOver());
}

// A kill at each step of a deletion: the song is whole with its row, or gone
// with its row.
void TestSongChange::deletionSurvivesAKillAtEveryStep() {
    const Media song = videoMedia("Going - Away.mp4", 70);
    int lastStep = 0;
    for (int k = 1; k < 10; ++k) {
        init();
        QCOMPARE(import(song, 61), ImportOutcome::Completed);
        Kill kill;
        kill.arm(k);
        const SongDeletion deletion = songchange_DeleteSong(disk->db, disk->root(), 61, 2);
        const bool killed = kill.fired;
        reopen();
        const QString where = QStringLiteral("killed at step %1").arg(k);
        QVERIFY2(wholeSongAt(61, {song}, true) >= -1, qPrintable(where));
        QVERIFY2(nothingLeftOver(), qPrintable(where));
        if (!killed) {
            QCOMPARE(deletion.status, SongDeletion::Deleted);
            QCOMPARE(wholeSongAt(61, {song}, true), -1);
            lastStep = k;
            break;
        }
    }
    QVERIFY2(lastStep >= 3, qPrintable(QString::number(lastStep)));
}

// The check keeps a number's temporaries while a record names the number:
// a renumber names both of its numbers, a range its two ends.
void TestSongChange::recordsNameTheirNumbers() {
    QVERIFY(songchange_BeginRangeDelete(disk->root(), 12, 1000034));
    for (int n : {12, 999999})
        QVERIFY2(songchange_RecordNames(disk->root(), n), qPrintable(QString::number(n)));
    for (int n : {1, 13, 34})
        QVERIFY2(!songchange_RecordNames(disk->root(), n), qPrintable(QString::number(n)));
    songchange_EndRangeDelete(disk->root(), 12, 1000034);
    QVERIFY(!songchange_RecordNames(disk->root(), 12));

    const Media song = cdgMedia("Named - S.cdg", 80);
    QCOMPARE(import(song, 71), ImportOutcome::Completed);
    Kill kill;
    kill.arm(2); // the new container's temporary is written
    songchange_Renumber(disk->db, 71, 72);
    QVERIFY(kill.fired);
    QVERIFY(QFile::exists(ImportDisk::orvFile(72) + ".tmp"));
    for (int n : {71, 72})
        QVERIFY(songchange_RecordNames(disk->root(), n));
    QVERIFY(!songchange_RecordNames(disk->root(), 7));
    // A record written anew (a copy's, a group's) is complete under another
    // name before it replaces the old one: killed before that, the old
    // record is in force and the part goes at the next open.
    const QString changes = disk->root() + QStringLiteral("/KARAOKE/Changes/");
    QVERIFY(writeFile(changes + QStringLiteral("000071-000072.chg.part"), "op=renumber\nno=71\n"));
    QVERIFY(writeFile(changes + QStringLiteral("group.chg.new"), "op=group\n\nop=delete\nno=71\n"));
    const RecoveryReport report = reopen();
    QCOMPARE(report.undone, 1);
    QCOMPARE(report.finished + report.failed, 0);
    QVERIFY(!songchange_RecordNames(disk->root(), 71));
    QCOMPARE(QDir(changes).entryList(QDir::Files), QStringList());
    QCOMPARE(wholeSongAt(71, {song}, false), 0);
    QVERIFY(nothingLeftOver());
}

// A range record without a trash time (an older program's, or one a hostile
// disk holds, naming every number) finishes only the songs whose header is
// gone: what is left of such a song moves into the trash, a song with no file
// left loses its row, and a song whose header is there stays whole.
void TestSongChange::rangeRecordWithoutTrashTimeRemovesNothingForGood() {
    const Media headless = videoMedia("Headless - Video.mp4", 81);
    const Media gone = cdgMedia("Gone - Cdg.cdg", 82);
    const Media whole = videoMedia("Whole - Video.mp4", 83);
    QCOMPARE(import(headless, 41), ImportOutcome::Completed);
    QCOMPARE(import(gone, 42), ImportOutcome::Completed);
    QCOMPARE(import(whole, 43), ImportOutcome::Completed);
    const QByteArray data = readFile(ImportDisk::bmvFile(41));
    QVERIFY(QFile::remove(ImportDisk::orvFile(41)));
    QVERIFY(QFile::remove(ImportDisk::orvFile(42)));
    QVERIFY(songchange_BeginRangeDelete(disk->root(), 1, 999999));
    const RecoveryReport report = reopen();
    QCOMPARE(report.failed, 0);
    QVERIFY(nothingLeftOver());
    QCOMPARE(wholeSongAt(43, {whole}, false), 0);
    QCOMPARE(wholeSongAt(42, {gone}, true), -1);
    QCOMPARE(wholeSongAt(41, {headless}, true), -1);
    // The data of 41 lies in the trash, byte for byte.
    const QVector<TrashEntry> trashed = songtrash_List(disk->root());
    QCOMPARE(trashed.size(), 1);
    QCOMPARE(trashed.first().songNo, 41);
    const QString entry = disk->root() + QStringLiteral("/KARAOKE/Trash/") + trashed.first().id;
    QStringList held = QDir(entry).entryList({QStringLiteral("*.BMV")}, QDir::Files);
    QCOMPARE(held.size(), 1);
    QCOMPARE(readFile(entry + QLatin1Char('/') + held.first()), data);
}

QTEST_GUILESS_MAIN(TestSongChange)
#include "test_songchange.moc"
