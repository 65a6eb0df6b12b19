// Changes made as one group (songchange_ApplyGroup) with the real core on a
// temporary disk: songs are made by the import run, the group is stopped
// between any two of its steps by the test seam (standing in for a kill),
// and the disk reopened with songchange_Recover. Afterwards each number must
// hold one whole song whose row and header agree, or no song and no row;
// rows are read back with the sqlcipher shell, containers unscrambled.
#include "core_api.h"
#include "db_store.h"
#include "importfixture.h"
#include "importrun.h"
#include "progress.h"
#include "songchange.h"
#include "songfile_ops.h"
#include "testfiles.h"

#include <QDir>
#include <QtTest>
#include <atomic>
#include <cstring>
#include <functional>
#include <sqlite3.h>

Q_DECLARE_METATYPE(SongChange)

namespace {

void storePercent(int value) {
    copyPercent.store(value);
}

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

// One song the tests import: a video file or a CDG+MP3 pair.
struct Media {
    QString title;
    bool cdg = false;
    QByteArray video, mp3, graphics;
    QString name() const { return title + (cdg ? QStringLiteral(" - S.cdg") : " - S.mp4"); }
};

Media song(const QString &title, bool cdg, quint32 seed) {
    if (cdg)
        return {title, true, {}, patternBytes(9000, seed), patternBytes(6000, seed + 1)};
    return {title, false, patternBytes(20001, seed), {}, {}};
}

// The seam: at step `at`, runs `action` (when set), then stops the change
// there as a kill would unless the action says to go on.
struct Seam {
    int at = 0;
    std::function<bool()> action;
    std::atomic<bool> fired{false};
    void arm(int step, std::function<bool()> run = {}) {
        at = step;
        action = std::move(run);
        fired = false;
        songchange_SetStepSeamForTests([this](int k) {
            if (k != at)
                return false;
            fired = true;
            return !action || action();
        });
    }
    ~Seam() { songchange_SetStepSeamForTests({}); }
};

SongChange retitle(int songNo, const QString &title) {
    SongChange c;
    c.songNo = songNo;
    c.title = title;
    c.singer = QStringLiteral("New singer");
    c.nationalCode = 6;
    return c;
}

SongChange renumber(int from, int to) {
    SongChange c;
    c.songNo = from;
    c.newSongNo = to;
    return c;
}

} // namespace

class TestSongGroups : public ImportDiskTest {
    Q_OBJECT
    int mediaCount = 0;

    // Imports the songs at their numbers with their titles.
    bool importAt(const QVector<QPair<int, Media>> &songs) {
        QVector<ImportFile> files;
        for (const auto &s : songs) {
            const Media &m = s.second;
            const QString folder = QStringLiteral("m%1/").arg(++mediaCount);
            ImportFile f;
            f.name = m.name();
            if (m.cdg) {
                disk->makeMedia(folder + QString(m.name()).replace(".cdg", ".mp3"), m.mp3);
                f.sourcePath = disk->makeMedia(folder + m.name(), m.graphics);
            } else {
                f.sourcePath = disk->makeMedia(folder + m.name(), m.video);
            }
            f.songNo = s.first;
            f.hasTexts = true;
            f.title = m.title;
            f.singer = QStringLiteral("S");
            files << f;
        }
        ImportHooks hooks;
        hooks.decide = [](const NumberTaken &) { return RunDecision{RunAnswer::Cancel, false}; };
        ImportOptions options;
        options.files = files;
        return runImport(disk->db, options, hooks).outcome == ImportOutcome::Completed;
    }

    // The program ends and the disk is opened again.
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

    QMap<int, QStringList> shellRows() {
        QMap<int, QStringList> rows;
        for (const QString &line : disk->shellRows()) {
            const QStringList cells = line.split('|');
            rows.insert(cells.value(0).toInt(), cells);
        }
        return rows;
    }

    // "" when number n holds song m whole: its data byte for byte, a header
    // of this number whose texts are the row's, and the row of its type;
    // else what is wrong.
    QString wholeAt(int n, const Media &m, const QStringList &row) {
        if (row.isEmpty())
            return QStringLiteral("no row");
        SongInfo info;
        if (ORV_Karaoke_ReadSongHeader(ImportDisk::orvFile(n).toUtf8().constData(), &info) != 0)
            return QStringLiteral("no header");
        if (info.songNo != n || utf16Text(info.title) != row.value(1) ||
            utf16Text(info.singer) != row.value(2) ||
            QString::asprintf("%04d", info.nationalCode) != row.value(3))
            return QStringLiteral("header %1 %2 against row %3")
                .arg(info.songNo)
                .arg(utf16Text(info.title), row.join('|'));
        if (m.cdg) {
            QByteArray mp3, graphics;
            if (row.value(7) != "0012" || QFile::exists(ImportDisk::bmvFile(n)) ||
                !ImportDisk::storedCdg(n, &mp3, &graphics) || mp3 != m.mp3 ||
                graphics != m.graphics)
                return QStringLiteral("CDG data");
        } else if (row.value(7) != "0002" || ImportDisk::storedVideo(n) != m.video) {
            return QStringLiteral("video data");
        }
        return QString();
    }

    bool noSongAt(int n, const QMap<int, QStringList> &rows) {
        return !rows.contains(n) && !QFile::exists(ImportDisk::orvFile(n)) &&
               !QFile::exists(ImportDisk::bmvFile(n));
    }

    // No temporary and no record is left on the disk.
    QStringList leftOver() {
        QStringList out;
        for (const QString &f : disk->songFiles())
            if (f.endsWith(".tmp") || f.contains("KARAOKE/Changes/"))
                out << f;
        return out;
    }

private slots:
    void init();
    void groupSurvivesAKillAtEveryStep();
    void groupEndsBeforeAChangeThatCannotBeMade_data();
    void groupEndsBeforeAChangeThatCannotBeMade();
    void failedMoveCutsTheGroup();
    void recordKeepsWhatRecoveryCouldNotSettle();
};

void TestSongGroups::init() {
    songchange_SetStepSeamForTests({});
    QVERIFY(disk->clearSongsAndFiles());
    QDir(disk->root() + "/KARAOKE/Changes").removeRecursively();
}

// A group of two header rewrites (a CDG song, a video song) and two
// renumbers (likewise), killed at each of its steps: afterwards every song
// is whole under one of its numbers with a row that agrees with its header.
void TestSongGroups::groupSurvivesAKillAtEveryStep() {
    const Media a = song("Alpha", true, 1), b = song("Beta", false, 2);
    const Media c = song("Gamma", true, 3), d = song("Delta", false, 4);
    const QVector<SongChange> group = {retitle(1, "Alpha new"), retitle(2, "Beta new"),
                                       renumber(3, 13), renumber(4, 14)};
    int lastStep = 0;
    for (int k = 1; k < 60 && lastStep == 0; ++k) {
        init();
        QVERIFY(importAt({{1, a}, {2, b}, {3, c}, {4, d}}));
        Seam seam;
        QStringList named;
        // Right after the record is whole: it names every number of the group.
        seam.arm(k, [&] {
            for (int n : {1, 2, 3, 13, 4, 14, 5})
                if (songchange_RecordNames(disk->root(), n))
                    named << QString::number(n);
            return true;
        });
        const SongGroupOutcome outcome = songchange_ApplyGroup(disk->db, group);
        const bool killed = seam.fired;
        if (k == 1)
            QCOMPARE(named.join(' '), QStringLiteral("1 2 3 13 4 14"));
        const RecoveryReport report = reopen();
        const QString where = QStringLiteral("killed at step %1").arg(k);
        QVERIFY2(report.failed == 0, qPrintable(where + ": " + report.lines.join("; ")));

        const QMap<int, QStringList> rows = shellRows();
        for (const auto &s : {qMakePair(1, a), qMakePair(2, b)}) {
            const QString fault = wholeAt(s.first, s.second, rows.value(s.first));
            QVERIFY2(fault.isEmpty(), qPrintable(where + ": " + fault));
            const QString title = rows.value(s.first).value(1);
            QVERIFY2(title == s.second.title || title == s.second.title + " new",
                     qPrintable(where + ": " + title));
        }
        for (const auto &s : {qMakePair(3, c), qMakePair(4, d)}) {
            const int from = s.first, to = s.first + 10;
            const bool moved = !rows.contains(from);
            const int at = moved ? to : from;
            const QString fault = wholeAt(at, s.second, rows.value(at));
            QVERIFY2(fault.isEmpty(), qPrintable(where + QString(": No. %1 ").arg(at) + fault));
            QVERIFY2(noSongAt(moved ? from : to, rows), qPrintable(where));
        }
        QVERIFY2(leftOver().isEmpty(), qPrintable(where + ": " + leftOver().join(", ")));
        if (!killed) {
            QCOMPARE(outcome.done, 4);
            QCOMPARE(rows.value(1).value(1), QString("Alpha new"));
            QCOMPARE(rows.value(2).value(3), QString("0006"));
            QVERIFY(rows.contains(13) && rows.contains(14));
            lastStep = k;
        }
    }
    // The record, each move (a renumber has several), the rows before and
    // after their commit: each was a place to stop.
    QVERIFY2(lastStep >= 10, qPrintable(QString::number(lastStep)));
}

void TestSongGroups::groupEndsBeforeAChangeThatCannotBeMade_data() {
    QTest::addColumn<int>("failing");       // the change's number in the group
    QTest::addColumn<SongChange>("change"); // put there
    QTest::addColumn<int>("header");        // HeaderEditResult, or
    QTest::addColumn<int>("renumber");      // RenumberResult of that change
    QTest::newRow("target listed in the book")
        << 1 << renumber(3, 2) << int(HeaderEditResult::Done) << int(RenumberResult::Taken);
    QTest::newRow("no song to rewrite")
        << 1 << retitle(8, "X") << int(HeaderEditResult::NoSong) << int(RenumberResult::Done);
    QTest::newRow("a number named twice")
        << 2 << renumber(2, 13) << int(HeaderEditResult::Done) << int(RenumberResult::Invalid);
    QTest::newRow("stray files at the target")
        << 1 << renumber(3, 9) << int(HeaderEditResult::Done) << int(RenumberResult::FilesInUse);
    QTest::newRow("the first change")
        << 0 << renumber(3, 1000000) << int(HeaderEditResult::Done) << int(RenumberResult::Invalid);
}

// The group is made up to the change that cannot be made; that change and
// those after it leave the disk as it was.
void TestSongGroups::groupEndsBeforeAChangeThatCannotBeMade() {
    QFETCH(int, failing);
    QFETCH(SongChange, change);
    QFETCH(int, header);
    QFETCH(int, renumber);
    const Media a = song("Alpha", true, 1), b = song("Beta", false, 2), c = song("Gamma", true, 3);
    QVERIFY(importAt({{1, a}, {2, b}, {3, c}}));
    QVERIFY(writeFile(ImportDisk::bmvFile(9), "stray"));
    QVector<SongChange> group = {retitle(1, "Alpha new"), retitle(2, "Beta new"),
                                 retitle(3, "Gamma new")};
    group.insert(failing, change);

    const SongGroupOutcome outcome = songchange_ApplyGroup(disk->db, group);
    QCOMPARE(outcome.done, failing);
    QCOMPARE(int(outcome.header), header);
    QCOMPARE(int(outcome.renumber), renumber);
    const QMap<int, QStringList> rows = shellRows();
    const Media songs[] = {a, b, c};
    for (int n = 1; n <= 3; ++n) {
        QVERIFY2(wholeAt(n, songs[n - 1], rows.value(n)).isEmpty(), qPrintable(QString::number(n)));
        QCOMPARE(rows.value(n).value(1), songs[n - 1].title + (n <= failing ? " new" : ""));
    }
    QCOMPARE(rows.keys(), (QList<int>{1, 2, 3}));
    QCOMPARE(readFile(ImportDisk::bmvFile(9)), QByteArray("stray"));
    QVERIFY2(leftOver().isEmpty(), qPrintable(leftOver().join(", ")));
}

// A renumber whose target is taken between the group's checks and its move
// (stray files appear once the record is written): the group is cut there.
// The changes before it are made, the rest never reach the disk, and no
// record or temporary is left to be finished by the next open.
void TestSongGroups::failedMoveCutsTheGroup() {
    const Media a = song("Alpha", true, 1), b = song("Beta", false, 2), c = song("Gamma", true, 3);
    QVERIFY(importAt({{1, a}, {2, b}, {3, c}}));
    Seam seam;
    seam.arm(1, [] { return !writeFile(ImportDisk::orvFile(13), "stray"); });
    const SongGroupOutcome outcome = songchange_ApplyGroup(
        disk->db, {retitle(1, "Alpha new"), renumber(3, 13), retitle(2, "Beta new")});
    QVERIFY(seam.fired);
    QCOMPARE(outcome.done, 1);
    QCOMPARE(outcome.renumber, RenumberResult::FilesInUse);
    QVERIFY2(leftOver().isEmpty(), qPrintable(leftOver().join(", ")));
    const RecoveryReport report = reopen();
    QCOMPARE(report.lines, QStringList());
    const QMap<int, QStringList> rows = shellRows();
    QCOMPARE(rows.keys(), (QList<int>{1, 2, 3}));
    QCOMPARE(rows.value(1).value(1), QString("Alpha new"));
    QCOMPARE(rows.value(2).value(1), QString("Beta"));
    QVERIFY(wholeAt(1, a, rows.value(1)).isEmpty());
    QVERIFY(wholeAt(2, b, rows.value(2)).isEmpty());
    QVERIFY(wholeAt(3, c, rows.value(3)).isEmpty());
    QCOMPARE(readFile(ImportDisk::orvFile(13)), QByteArray("stray"));
}

// Recovery settles each entry of a group's record alone. An entry it cannot
// settle stays in the record; the others leave it, so that a later change
// of their numbers is never redone or undone by it.
void TestSongGroups::recordKeepsWhatRecoveryCouldNotSettle() {
    const Media a = song("Alpha", true, 1), c = song("Gamma", true, 3);
    QVERIFY(importAt({{1, a}, {3, c}}));
    Seam seam;
    seam.arm(1); // killed once the record is whole: no move made yet
    songchange_ApplyGroup(disk->db, {retitle(1, "Alpha new"), renumber(3, 13)});
    QVERIFY(seam.fired);

    // The rewritten header cannot be moved into place: a folder holds the
    // temporary's name.
    const QString temp = ImportDisk::orvFile(1) + ".tmp";
    const QString aside = disk->root() + "/aside.tmp";
    QVERIFY(QFile::rename(temp, aside));
    QVERIFY(QDir().mkpath(temp));
    RecoveryReport report = reopen();
    QCOMPARE(report.failed, 1);
    QCOMPARE(report.undone, 1);
    QVERIFY(songchange_RecordNames(disk->root(), 1));
    QVERIFY(!songchange_RecordNames(disk->root(), 3));
    QVERIFY(!songchange_RecordNames(disk->root(), 13));

    QVERIFY(QDir(temp).removeRecursively());
    QVERIFY(QFile::rename(aside, temp));
    report = reopen();
    QCOMPARE(report.finished, 1);
    QCOMPARE(report.failed + report.undone, 0);
    const QMap<int, QStringList> rows = shellRows();
    QCOMPARE(rows.keys(), (QList<int>{1, 3}));
    QCOMPARE(rows.value(1).value(1), QString("Alpha new"));
    QVERIFY(wholeAt(1, a, rows.value(1)).isEmpty());
    QVERIFY(wholeAt(3, c, rows.value(3)).isEmpty());
    QVERIFY2(leftOver().isEmpty(), qPrintable(leftOver().join(", ")));
}

QTEST_GUILESS_MAIN(TestSongGroups)
#include "test_songgroups.moc"
