// The sync: a master disk made through the core copied to player's disks,
// by the command-line tool and by the library; files compared byte for byte,
// books read back with the sqlcipher shell.
#include "clidisk.h"
#include "clirun.h"
#include "db_store.h"
#include "diskcheck.h"
#include "disklock.h"
#include "filesizelimit.h"
#include "headerreads.h"
#include "songchange.h"
#include "songfile_ops.h"
#include "sync.h"
#include "syncdisks.h"
#include "testfiles.h"
#include "tmpfsmount.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QtTest>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <utime.h>
#include <vector>

namespace {

const char kSongRows[] =
    "SELECT * FROM ORV_SongData WHERE songNo IN (5, 7, 9, 12) ORDER BY songNo;"
    "SELECT * FROM ORV_Extension WHERE songNo IN (5, 7, 9, 12) ORDER BY songNo;";

QString planLine(const SyncDisks &disks, const QString &name, const char *counts) {
    return disks.root(name) + QStringLiteral(": ") + QLatin1String(counts);
}

// Flips one byte of a file (a negative offset counts from its end).
// Flips one byte; the file keeps its modification time unless `newerBy`
// seconds are given.
bool flipByte(const QString &path, qint64 offset, int newerBy = 0) {
    QByteArray bytes = readFile(path);
    if (bytes.isEmpty())
        return false;
    const qint64 at = offset < 0 ? bytes.size() + offset : offset;
    bytes[int(at)] = char(bytes[int(at)] ^ 0x5a);
    const qint64 time = QFileInfo(path).lastModified().toSecsSinceEpoch() + newerBy;
    const struct utimbuf times { time_t(time), time_t(time) };
    return writeFile(path, bytes) && ::utime(QFile::encodeName(path).constData(), &times) == 0;
}

// The master, and "partial": songs 5 and 9 as the master holds them, song 7
// with other bytes in its data file, and an extra song 20.
bool makeMasterAndPartial(SyncDisks &disks) {
    return disks.makeDisk(QStringLiteral("master"), SyncDisks::masterSongs()) &&
           disks.makeDisk(QStringLiteral("partial"), {{20, 2, 12000}}) &&
           disks.copySong(QStringLiteral("master"), QStringLiteral("partial"), 5) &&
           disks.copySong(QStringLiteral("master"), QStringLiteral("partial"), 7) &&
           disks.copySong(QStringLiteral("master"), QStringLiteral("partial"), 9) &&
           flipByte(disks.root(QStringLiteral("partial/")) + CliDisk::dataFile(7), 100);
}

// True when every song file of the master lies on the target with the same
// bytes; *extra receives the target's song files the master lacks.
bool sameSongs(const SyncDisks &disks, const QString &target, QStringList *extra, QString *why) {
    const QStringList master = disks.songFiles(QStringLiteral("master"));
    QStringList theirs = disks.songFiles(target);
    for (const QString &file : master) {
        if (!theirs.removeOne(file)) {
            *why = target + QStringLiteral(" lacks ") + file;
            return false;
        }
        if (readFile(disks.root(QStringLiteral("master/")) + file) !=
            readFile(disks.root(target + QLatin1Char('/')) + file)) {
            *why = target + QStringLiteral(": other bytes in ") + file;
            return false;
        }
    }
    *extra = theirs;
    return true;
}

// Runs the sync command in a process that kills itself at change step
// `killAt` (0: never). *steps receives the count a whole run printed.
CliRun runKilled(int killAt, const QStringList &arguments, int *steps = nullptr) {
    CliRun run;
    QProcess process;
    process.start(QStringLiteral(SYNC_KILLED), QStringList{QString::number(killAt)} + arguments);
    process.closeWriteChannel();
    if (!process.waitForFinished(120000)) {
        process.kill();
        process.waitForFinished();
        return run;
    }
    run.out = process.readAllStandardOutput();
    run.err = process.readAllStandardError();
    if (process.exitStatus() == QProcess::NormalExit)
        run.status = process.exitCode();
    const int at = run.err.lastIndexOf("steps ");
    if (steps && at >= 0)
        *steps = run.err.mid(at + 6).trimmed().toInt();
    return run;
}

// The free bytes of the file system holding `path`.
qint64 freeBytes(const QString &path) {
    struct statvfs info;
    return ::statvfs(QFile::encodeName(path).constData(), &info) == 0
               ? qint64(info.f_bavail) * qint64(info.f_frsize)
               : -1;
}

struct OpenBook {
    SyncDisk disk;
    explicit OpenBook(const QString &root) {
        disk.root = root;
        db_Open((root + QStringLiteral("/KARAOKE/ZephraDevice.db")).toUtf8().constData(), &disk.db);
    }
    ~OpenBook() {
        if (disk.db)
            db_Close(disk.db);
    }
};

} // namespace

class TestSync : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        QVERIFY2(QFile::exists(QStringLiteral("/usr/bin/sqlcipher")), "sqlcipher shell missing");
    }

    // One master to an empty disk and to one holding some of its songs:
    // every file byte-identical, the books agree row for row, the extra song
    // stays, no temporary is left, and a second sync finds nothing to do.
    void syncsTwoTargets() {
        SyncDisks disks;
        QVERIFY2(makeMasterAndPartial(disks), qPrintable(disks.error()));
        QVERIFY(QDir().mkpath(disks.root(QStringLiteral("fresh"))));

        const CliRun run =
            runCli({QStringLiteral("sync"), disks.root(QStringLiteral("master")),
                    disks.root(QStringLiteral("fresh")), disks.root(QStringLiteral("partial"))});
        QVERIFY2(run.status == 0, run.err.constData());
        const QString out = QString::fromUtf8(run.out);
        QVERIFY2(out.contains(planLine(disks, QStringLiteral("fresh"),
                                       "4 added, 0 replaced, 0 kept, 0 deleted, 0 same")),
                 qPrintable(out));
        QVERIFY2(out.contains(planLine(disks, QStringLiteral("partial"),
                                       "1 added, 1 replaced, 0 kept, 0 deleted, 2 same")),
                 qPrintable(out));

        const QStringList masterRows = shellRows(disks.root(QStringLiteral("master")), kSongRows);
        QVERIFY2(masterRows.size() >= 4 && !masterRows.join('\n').contains("<stderr>"),
                 qPrintable(masterRows.join('\n')));
        for (const QString &target : {QStringLiteral("fresh"), QStringLiteral("partial")}) {
            QStringList extra;
            QString why;
            QVERIFY2(sameSongs(disks, target, &extra, &why), qPrintable(why));
            const QStringList expectedExtra =
                target == QLatin1String("fresh")
                    ? QStringList()
                    : QStringList{CliDisk::dataFile(20), CliDisk::songFile(20)};
            QCOMPARE(extra, expectedExtra);
            QCOMPARE(shellRows(disks.root(target), kSongRows), masterRows);
        }
        QCOMPARE(shellRows(disks.root(QStringLiteral("partial")),
                           "SELECT songNo, Index_Title FROM ORV_SongData WHERE songNo = 20;"),
                 QStringList{"20|Title20"});

        const QStringList before =
            disks.snapshot(QStringLiteral("fresh")) + disks.snapshot(QStringLiteral("partial"));
        const CliRun again =
            runCli({QStringLiteral("sync"), disks.root(QStringLiteral("master")),
                    disks.root(QStringLiteral("fresh")), disks.root(QStringLiteral("partial"))});
        QVERIFY2(again.status == 0, again.err.constData());
        for (const QString &target : {QStringLiteral("fresh"), QStringLiteral("partial")})
            QVERIFY2(QString::fromUtf8(again.out).contains(
                         planLine(disks, target, "0 added, 0 replaced, 0 kept, 0 deleted, 4 same")),
                     again.out.constData());
        QCOMPARE(disks.snapshot(QStringLiteral("fresh")) +
                     disks.snapshot(QStringLiteral("partial")),
                 before);
    }

    // The options against the partial disk: the plan line, what song 7 holds
    // afterwards, whether the extra song 20 is still there, and which songs
    // went into the partial disk's trash (the old song 7 that the master's
    // replaced, song 20 that --delete took off).
    void options_data() {
        QTest::addColumn<QString>("option");
        QTest::addColumn<QString>("plan");
        QTest::addColumn<bool>("song7IsMasters");
        QTest::addColumn<bool>("extraStays");
        QTest::addColumn<QStringList>("trashed");
        QTest::newRow("default") << QString() << "1 added, 1 replaced, 0 kept, 0 deleted, 2 same"
                                 << true << true << QStringList{"7"};
        QTest::newRow("keep-existing")
            << "--keep-existing"
            << "1 added, 0 replaced, 1 kept, 0 deleted, 2 same" << false << true << QStringList();
        QTest::newRow("delete") << "--delete"
                                << "1 added, 1 replaced, 0 kept, 1 deleted, 2 same" << true << false
                                << QStringList{"7", "20"};
        QTest::newRow("verify") << "--verify"
                                << "1 added, 1 replaced, 0 kept, 0 deleted, 2 same" << true << true
                                << QStringList{"7"};
    }
    void options() {
        QFETCH(QString, option);
        QFETCH(QString, plan);
        QFETCH(bool, song7IsMasters);
        QFETCH(bool, extraStays);
        QFETCH(QStringList, trashed);
        SyncDisks disks;
        QVERIFY2(makeMasterAndPartial(disks), qPrintable(disks.error()));
        const char song7Rows[] = "SELECT * FROM ORV_SongData WHERE songNo = 7;"
                                 "SELECT * FROM ORV_Extension WHERE songNo = 7;";
        const QString partialRoot = disks.root(QStringLiteral("partial"));
        const QStringList old7Rows = shellRows(partialRoot, song7Rows);
        const QByteArray old7Header = readFile(partialRoot + '/' + CliDisk::songFile(7));
        const QByteArray old7Data = readFile(partialRoot + '/' + CliDisk::dataFile(7));
        QStringList args{QStringLiteral("sync"), disks.root(QStringLiteral("master")),
                         disks.root(QStringLiteral("partial"))};
        if (!option.isEmpty())
            args << option;
        const CliRun run = runCli(args);
        QVERIFY2(run.status == 0, run.err.constData());
        QVERIFY2(QString::fromUtf8(run.out).contains(disks.root(QStringLiteral("partial")) +
                                                     QStringLiteral(": ") + plan),
                 run.out.constData());
        const QString data7 = CliDisk::dataFile(7);
        QCOMPARE(readFile(disks.root(QStringLiteral("partial/")) + data7) ==
                     readFile(disks.root(QStringLiteral("master/")) + data7),
                 song7IsMasters);
        const QString partial = disks.root(QStringLiteral("partial"));
        QCOMPARE(QFile::exists(partial + QLatin1Char('/') + CliDisk::songFile(20)), extraStays);
        QCOMPARE(QFile::exists(partial + QLatin1Char('/') + CliDisk::dataFile(20)), extraStays);
        QCOMPARE(shellRows(partial, "SELECT count(*) FROM ORV_SongData WHERE songNo = 20;"),
                 QStringList{extraStays ? "1" : "0"});

        // The trash holds the songs taken off, whole: the old song 7 comes
        // back byte for byte and row for row once the master's is deleted.
        QStringList inTrash, ids;
        for (const QString &line : QString::fromUtf8(runCli({"trash", partial}).out).split('\n'))
            if (line.count('\t') == 5 && !line.startsWith("id\t")) {
                inTrash << line.section('\t', 2, 2);
                ids << line.section('\t', 0, 0);
            }
        QCOMPARE(inTrash, trashed);
        if (!trashed.contains("7"))
            return;
        QCOMPARE(runCli({"delete", partial, "--songs", "7", "--yes"}).status, 0);
        const CliRun restored = runCli({"restore", partial, ids[trashed.indexOf("7")]});
        QVERIFY2(restored.status == 0, restored.err.constData());
        QCOMPARE(readFile(partial + '/' + CliDisk::songFile(7)), old7Header);
        QCOMPARE(readFile(partial + '/' + CliDisk::dataFile(7)), old7Data);
        QCOMPARE(shellRows(partial, song7Rows), old7Rows);
    }

    // --dry-run prints the plan and changes nothing, on a prepared disk and
    // on a bare folder alike.
    void dryRunChangesNothing() {
        SyncDisks disks;
        QVERIFY2(makeMasterAndPartial(disks), qPrintable(disks.error()));
        QVERIFY(QDir().mkpath(disks.root(QStringLiteral("fresh"))));
        const QStringList before =
            disks.snapshot(QStringLiteral("fresh")) + disks.snapshot(QStringLiteral("partial"));
        const CliRun run =
            runCli({QStringLiteral("sync"), QStringLiteral("--dry-run"), QStringLiteral("--delete"),
                    disks.root(QStringLiteral("master")), disks.root(QStringLiteral("fresh")),
                    disks.root(QStringLiteral("partial"))});
        QVERIFY2(run.status == 0, run.err.constData());
        const QString out = QString::fromUtf8(run.out);
        QVERIFY2(out.contains(planLine(disks, QStringLiteral("fresh"),
                                       "4 added, 0 replaced, 0 kept, 0 deleted, 0 same")),
                 qPrintable(out));
        QVERIFY2(out.contains(planLine(disks, QStringLiteral("partial"),
                                       "1 added, 1 replaced, 0 kept, 1 deleted, 2 same")),
                 qPrintable(out));
        QCOMPARE(disks.snapshot(QStringLiteral("fresh")) +
                     disks.snapshot(QStringLiteral("partial")),
                 before);
    }

    // A source left by a killed rebuild (its old book moved to the backup,
    // the whole new book waiting as ".new") is only read: the plan comes from
    // the whole book, the waiting swap is told, and the source's tree stays
    // as it was, in a dry run and in a real run alike.
    void sourceOfAKilledRebuildIsOnlyRead() {
        SyncDisks disks;
        QVERIFY2(makeMasterAndPartial(disks), qPrintable(disks.error()));
        const QString book =
            disks.root(QStringLiteral("master")) + QStringLiteral("/KARAOKE/ZephraDevice.db");
        QVERIFY(QFile::copy(book, book + QStringLiteral(".new")));
        QVERIFY(QFile::rename(book, book + QStringLiteral(".Bak")));
        const QStringList before = disks.snapshot(QStringLiteral("master"));
        for (const bool dry : {true, false}) {
            QVERIFY(QDir().mkpath(disks.root(QStringLiteral("fresh"))));
            QStringList args{QStringLiteral("sync")};
            if (dry)
                args << QStringLiteral("--dry-run");
            args << disks.root(QStringLiteral("master")) << disks.root(QStringLiteral("fresh"));
            const CliRun run = runCli(args);
            QVERIFY2(run.status == 0, run.err.constData());
            QVERIFY2(run.err.contains("interrupted rebuild"), run.err.constData());
            QVERIFY2(QString::fromUtf8(run.out).contains(
                         planLine(disks, QStringLiteral("fresh"),
                                  "4 added, 0 replaced, 0 kept, 0 deleted, 0 same")),
                     run.out.constData());
            QCOMPARE(disks.snapshot(QStringLiteral("master")), before);
        }
    }

    // Rows numbered outside 1..999999 in either book (a hand-edited book, a
    // number past the range of int that would wrap onto song 5) name no song
    // files: the sync plans the real songs only, copies none of the odd rows,
    // deletes none, and reports each one.
    void rowsOutsideTheNumbers() {
        SyncDisks disks;
        QVERIFY2(makeMasterAndPartial(disks), qPrintable(disks.error()));
        QVERIFY2(disks.makeDisk(QStringLiteral("fresh"), {}), qPrintable(disks.error()));
        const QString insert = QStringLiteral(
            "INSERT INTO ORV_SongData (songNo, Index_Title, SongType) VALUES (?, 'Odd', 2)");
        for (qint64 n : {qint64(1000000), qint64(0), qint64(-4), (qint64(1) << 32) + 5})
            QVERIFY2(disks.exec(QStringLiteral("master"), insert, {n}), qPrintable(disks.error()));
        QVERIFY2(disks.exec(QStringLiteral("master"),
                            "INSERT INTO ORV_Extension (songNo, Extension) VALUES (?, 'x')",
                            {(qint64(1) << 32) + 7}),
                 qPrintable(disks.error()));
        QVERIFY2(disks.exec(QStringLiteral("partial"), insert, {qint64(1000001)}),
                 qPrintable(disks.error()));

        {
            OpenBook master(disks.root(QStringLiteral("master")));
            QVERIFY(master.disk.db);
            QVector<SyncSong> songs;
            QVector<qint64> outside;
            QString error;
            QVERIFY2(sync_ReadBook(master.disk.db, &songs, &error, &outside), qPrintable(error));
            QCOMPARE(songs.size(), SyncDisks::masterSongs().size());
            std::sort(outside.begin(), outside.end());
            QCOMPARE(outside, (QVector<qint64>{-4, 0, 1000000, (qint64(1) << 32) + 5}));
            // No song takes the extension row numbered 2^32 + 7.
            for (const SyncSong &song : songs)
                QVERIFY2(song.extension().bytes != "x", "an extension row wrapped onto a song");

            // A caller's list holding such a number plans without it.
            songs.push_back(songs.first());
            songs.last().songNo = 1000000;
            SyncPlan plan;
            OpenBook fresh(disks.root(QStringLiteral("fresh")));
            QVERIFY2(sync_Plan(master.disk, songs, fresh.disk, {}, &plan, &error),
                     qPrintable(error));
            QCOMPARE(plan.line(), QStringLiteral("4 added, 0 replaced, 0 kept, 0 deleted, 0 same"));
            QCOMPARE(plan.outsideAtSource, QVector<qint64>{1000000});
        }

        const CliRun run =
            runCli({QStringLiteral("sync"), QStringLiteral("--delete"),
                    disks.root(QStringLiteral("master")), disks.root(QStringLiteral("fresh")),
                    disks.root(QStringLiteral("partial"))});
        QCOMPARE(run.status, 1);
        const QString out = QString::fromUtf8(run.out), err = QString::fromUtf8(run.err);
        QVERIFY2(out.contains(planLine(disks, QStringLiteral("fresh"),
                                       "4 added, 0 replaced, 0 kept, 0 deleted, 0 same")),
                 qPrintable(out));
        QVERIFY2(out.contains(planLine(disks, QStringLiteral("partial"),
                                       "1 added, 1 replaced, 0 kept, 1 deleted, 2 same")),
                 qPrintable(out));
        QVERIFY2(out.contains(disks.root(QStringLiteral("fresh")) +
                              QStringLiteral(": done: 4 added, 0 replaced, 0 deleted")),
                 qPrintable(out));
        for (const char *n : {"1000000", "0", "-4", "4294967301"})
            QVERIFY2(err.contains(QStringLiteral("the source's row numbered %1 lies outside")
                                      .arg(QLatin1String(n))),
                     qPrintable(err));
        QVERIFY2(err.contains(disks.root(QStringLiteral("partial")) +
                              QStringLiteral(": the row numbered 1000001 lies outside")),
                 qPrintable(err));
        QStringList extra;
        QString why;
        QVERIFY2(sameSongs(disks, QStringLiteral("fresh"), &extra, &why), qPrintable(why));
        QVERIFY(extra.isEmpty());
        const char *numbers = "SELECT songNo FROM ORV_SongData ORDER BY songNo;";
        QCOMPARE(shellRows(disks.root(QStringLiteral("fresh")), numbers),
                 (QStringList{"5", "7", "9", "12"}));
        QCOMPARE(shellRows(disks.root(QStringLiteral("partial")), numbers),
                 (QStringList{"5", "7", "9", "12", "1000001"}));
    }

    // A target another program holds is left alone with its own message;
    // the other target is synced.
    void heldTargetLeftAlone() {
        SyncDisks disks;
        QVERIFY2(makeMasterAndPartial(disks), qPrintable(disks.error()));
        QVERIFY(QDir().mkpath(disks.root(QStringLiteral("fresh"))));
        DiskLock other;
        QCOMPARE(other.acquire(disks.root(QStringLiteral("partial")), QStringLiteral("other-tool")),
                 DiskLock::Taken);
        const QStringList before = disks.snapshot(QStringLiteral("partial"));
        const CliRun run =
            runCli({QStringLiteral("sync"), disks.root(QStringLiteral("master")),
                    disks.root(QStringLiteral("partial")), disks.root(QStringLiteral("fresh"))});
        QCOMPARE(run.status, 1);
        QVERIFY2(QString::fromUtf8(run.err).contains(disks.root(QStringLiteral("partial"))) &&
                     QString::fromUtf8(run.err).contains(QLatin1String("other-tool")),
                 run.err.constData());
        QVERIFY2(QString::fromUtf8(run.out).contains(
                     disks.root(QStringLiteral("fresh")) +
                     QStringLiteral(": done: 4 added, 0 replaced, 0 deleted")),
                 run.out.constData());
        QCOMPARE(disks.snapshot(QStringLiteral("partial")), before);
    }

    // How a target's song compares with the master's, on a target that is a
    // full copy of it with one change made.
    void plan_data() {
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("verify");
        QTest::addColumn<QString>("expected"); // same | replaced | rowOnly
        QTest::newRow("untouched") << "none" << false << "same";
        QTest::newRow("untouched, verified") << "none" << true << "same";
        QTest::newRow("header byte") << "orvHead" << false << "replaced";
        // The quick check sees sizes, times and headers: a change past the
        // header that keeps the time is seen only with --verify.
        QTest::newRow("data byte past the header, time kept") << "bmvTail" << false << "same";
        QTest::newRow("data byte past the header, newer time")
            << "bmvTailNewer" << false << "replaced";
        QTest::newRow("data byte past the header, verified") << "bmvTail" << true << "replaced";
        QTest::newRow("data one byte longer") << "bmvLonger" << false << "replaced";
        QTest::newRow("data file missing") << "bmvMissing" << false << "replaced";
        QTest::newRow("row text") << "rowTitle" << false << "rowOnly";
        QTest::newRow("row cell NULL instead of text") << "rowNull" << false << "rowOnly";
        QTest::newRow("extension text") << "extText" << false << "rowOnly";
        QTest::newRow("extension row missing") << "extMissing" << false << "rowOnly";
        QTest::newRow("header under a lower-case name") << "orvLowerCase" << false << "same";
        // Size and time to the nanosecond equal: the plan reads no header
        // (a copy keeps its source's time); --verify still reads every byte.
        QTest::newRow("header byte, time kept to the nanosecond")
            << "orvHeadExactTime" << false << "same";
        QTest::newRow("header byte, time kept to the nanosecond, verified")
            << "orvHeadExactTime" << true << "replaced";
        QTest::newRow("a folder in the place of the data file")
            << "bmvFolder" << false << "replaced";
    }
    void plan() {
        QFETCH(QString, change);
        QFETCH(bool, verify);
        QFETCH(QString, expected);
        SyncDisks disks;
        QVERIFY2(disks.makeDisk(QStringLiteral("master"), SyncDisks::masterSongs()),
                 qPrintable(disks.error()));
        QVERIFY2(disks.makeDisk(QStringLiteral("copy"), {}), qPrintable(disks.error()));
        for (const FixtureSong &song : SyncDisks::masterSongs())
            QVERIFY2(disks.copySong(QStringLiteral("master"), QStringLiteral("copy"), song.songNo),
                     qPrintable(disks.error()));
        const int songNo = 7;
        const QString copy = disks.root(QStringLiteral("copy/"));
        const QString orv = copy + CliDisk::songFile(songNo);
        const QString bmv = copy + CliDisk::dataFile(songNo);
        if (change == QLatin1String("orvHead")) {
            QVERIFY(flipByte(orv, 40));
        } else if (change == QLatin1String("bmvTail")) {
            QVERIFY(flipByte(bmv, -1));
        } else if (change == QLatin1String("bmvTailNewer")) {
            QVERIFY(flipByte(bmv, -1, 60));
        } else if (change == QLatin1String("bmvLonger")) {
            QVERIFY(writeFile(bmv, readFile(bmv) + QByteArray(1, 'x')));
        } else if (change == QLatin1String("bmvMissing")) {
            QVERIFY(QFile::remove(bmv));
        } else if (change == QLatin1String("rowTitle")) {
            QVERIFY(disks.exec(QStringLiteral("copy"),
                               "UPDATE ORV_SongData SET Index_Title = 'Other' WHERE songNo = ?",
                               {songNo}));
        } else if (change == QLatin1String("rowNull")) {
            QVERIFY(disks.exec(QStringLiteral("copy"),
                               "UPDATE ORV_SongData SET Genre_Code = NULL WHERE songNo = ?",
                               {songNo}));
        } else if (change == QLatin1String("extText")) {
            QVERIFY(disks.exec(QStringLiteral("copy"),
                               "UPDATE ORV_Extension SET Extension = 'xyz' WHERE songNo = ?",
                               {songNo}));
        } else if (change == QLatin1String("extMissing")) {
            QVERIFY(disks.exec(QStringLiteral("copy"), "DELETE FROM ORV_Extension WHERE songNo = ?",
                               {songNo}));
        } else if (change == QLatin1String("orvHeadExactTime")) {
            struct stat info {};
            QVERIFY(::stat(QFile::encodeName(orv).constData(), &info) == 0);
            QVERIFY(flipByte(orv, 40));
            const struct timespec times[2] = {info.st_atim, info.st_mtim};
            QVERIFY(::utimensat(AT_FDCWD, QFile::encodeName(orv).constData(), times, 0) == 0);
        } else if (change == QLatin1String("bmvFolder")) {
            QVERIFY(QFile::remove(bmv) && QDir().mkpath(bmv));
        } else if (change == QLatin1String("orvLowerCase")) {
            QVERIFY(QFile::rename(orv, orv.left(orv.size() - 3) + QStringLiteral("orv")));
        }

        OpenBook master(disks.root(QStringLiteral("master")));
        OpenBook target(disks.root(QStringLiteral("copy")));
        QVERIFY(master.disk.db && target.disk.db);
        QVector<SyncSong> songs;
        QString error;
        QVERIFY2(sync_ReadBook(master.disk.db, &songs, &error), qPrintable(error));
        QCOMPARE(songs.size(), SyncDisks::masterSongs().size());
        SyncOptions options;
        options.verify = verify;
        SyncPlan plan;
        QVERIFY2(sync_Plan(master.disk, songs, target.disk, options, &plan, &error),
                 qPrintable(error));
        const QVector<int> others{5, 9, 12};
        if (expected == QLatin1String("same")) {
            QCOMPARE(plan.same, (QVector<int>{5, 7, 9, 12}));
            QVERIFY(plan.replaced.isEmpty());
        } else {
            QCOMPARE(plan.same, others);
            QCOMPARE(plan.replaced, QVector<int>{songNo});
            QCOMPARE(plan.rowOnly,
                     expected == QLatin1String("rowOnly") ? QVector<int>{songNo} : QVector<int>());
        }
        QVERIFY(plan.added.isEmpty() && plan.kept.isEmpty() && plan.deleted.isEmpty());
    }

    // A target whose files cannot grow past a small size (as on a full disk)
    // fails alone with its own report, leaves no temporary behind and keeps
    // the songs it completed; the other target completes. A second run copies
    // only what is left.
    void fullTargetFailsAlone() {
        SyncDisks disks;
        QVERIFY2(disks.makeDisk(QStringLiteral("master"), SyncDisks::masterSongs()),
                 qPrintable(disks.error()));
        // "small" lacks only song 12, a small CDG container; "big" lacks all.
        QVERIFY2(disks.makeDisk(QStringLiteral("small"), {}), qPrintable(disks.error()));
        for (int n : {5, 7, 9})
            QVERIFY(disks.copySong(QStringLiteral("master"), QStringLiteral("small"), n));
        QVERIFY(QDir().mkpath(disks.root(QStringLiteral("big"))));
        const QStringList args{QStringLiteral("sync"), disks.root(QStringLiteral("master")),
                               disks.root(QStringLiteral("big")),
                               disks.root(QStringLiteral("small"))};
        CliRun run;
        {
            // Every CDG container fits, no video data file does.
            FileSizeLimit limit(20000);
            QVERIFY(limit.active());
            run = runCli(args);
        }
        QCOMPARE(run.status, 1);
        const QString big = disks.root(QStringLiteral("big"));
        QVERIFY2(
            QString::fromUtf8(run.err).contains(big + QStringLiteral(": failed after 1 added")),
            run.err.constData());
        QVERIFY2(QString::fromUtf8(run.out).contains(
                     disks.root(QStringLiteral("small")) +
                     QStringLiteral(": done: 1 added, 0 replaced, 0 deleted")),
                 run.out.constData());
        QCOMPARE(disks.songFiles(QStringLiteral("big")), QStringList{CliDisk::songFile(5)});
        QCOMPARE(shellRows(big, "SELECT songNo FROM ORV_SongData ORDER BY songNo;"),
                 QStringList{"5"});
        QStringList extra;
        QString why;
        QVERIFY2(sameSongs(disks, QStringLiteral("small"), &extra, &why), qPrintable(why));

        const CliRun again = runCli(args);
        QVERIFY2(again.status == 0, again.err.constData());
        QVERIFY2(QString::fromUtf8(again.out).contains(
                     big + QStringLiteral(": 3 added, 0 replaced, 0 kept, 0 deleted, 1 same")),
                 again.out.constData());
        QVERIFY2(sameSongs(disks, QStringLiteral("big"), &extra, &why), qPrintable(why));
        QVERIFY(extra.isEmpty());
    }

    // A target short of room lets go of the oldest songs of its own trash,
    // no more of them than the copies need, and the operator is told which;
    // a target with room keeps its trash whole.
    void fullTargetEmptiesItsOldestTrash() {
        SyncDisks disks;
        TmpfsMount mount(disks.root(QStringLiteral("small")), "size=8m");
        if (!mount.mounted())
            QSKIP("no tmpfs can be mounted here (needs root)");
        QVERIFY2(disks.makeDisk(QStringLiteral("master"), SyncDisks::masterSongs()),
                 qPrintable(disks.error()));
        // Each target trashes two songs of 1.5 MB, song 30 first.
        const QVector<FixtureSong> trashed{{30, 2, 1500000}, {31, 2, 1500000}};
        for (const QString &name : {QStringLiteral("small"), QStringLiteral("roomy")}) {
            QVERIFY2(disks.makeDisk(name, trashed), qPrintable(disks.error()));
            OpenBook book(disks.root(name));
            for (const FixtureSong &song : trashed) {
                QCOMPARE(
                    songchange_DeleteSong(book.disk.db, book.disk.root, song.songNo, song.songType)
                        .status,
                    SongDeletion::Deleted);
                QTest::qWait(20); // distinct times in the trash
            }
        }
        // "small" is filled up to 0.9 MiB of free room: less than the
        // copies' margin alone, while one trashed song makes enough.
        const QString small = disks.root(QStringLiteral("small"));
        const qint64 fill = freeBytes(small) - (900 << 10);
        QVERIFY(fill > 0);
        QVERIFY(
            writeFile(small + QStringLiteral("/KARAOKE/filler.bin"), QByteArray(int(fill), 'x')));

        const CliRun run = runCli({QStringLiteral("sync"), disks.root(QStringLiteral("master")),
                                   small, disks.root(QStringLiteral("roomy"))});
        QVERIFY2(run.status == 0, run.err.constData());
        const QString err = QString::fromUtf8(run.err);
        QVERIFY2(err.contains(small + QStringLiteral(": the disk is short of room: removed song "
                                                     "30 (Title30 - Singer, trashed ")),
                 run.err.constData());
        QCOMPARE(err.count(QStringLiteral("short of room")), 1);
        const auto trashedNos = [&](const QString &name) {
            QVector<int> nos;
            for (const TrashEntry &e : songtrash_List(disks.root(name)))
                nos << e.songNo;
            return nos;
        };
        QCOMPARE(trashedNos(QStringLiteral("small")), QVector<int>{31});
        QCOMPARE(trashedNos(QStringLiteral("roomy")), (QVector<int>{30, 31}));
        for (const QString &name : {QStringLiteral("small"), QStringLiteral("roomy")}) {
            QStringList extra;
            QString why;
            QVERIFY2(sameSongs(disks, name, &extra, &why), qPrintable(why));
            QVERIFY2(extra.isEmpty(), qPrintable(extra.join(QLatin1Char(' '))));
            QCOMPARE(
                shellRows(disks.root(name), "SELECT songNo FROM ORV_SongData ORDER BY songNo;"),
                (QStringList{"5", "7", "9", "12"}));
        }
    }

    // The log of a target's copies, left as a kill leaves it: each copy is
    // settled by its last whole block (a placed copy finished with its row,
    // a staged one's temporaries removed, a dropped one left alone), a block
    // cut short counts for nothing, and the log goes.
    void copyLogLeftByAKill() {
        SyncDisks disks;
        QVERIFY2(disks.makeDisk(QStringLiteral("master"), SyncDisks::masterSongs()),
                 qPrintable(disks.error()));
        QVERIFY2(disks.makeDisk(QStringLiteral("t"), {}), qPrintable(disks.error()));
        OpenBook master(disks.root(QStringLiteral("master")));
        OpenBook target(disks.root(QStringLiteral("t")));
        QVector<SyncSong> songs;
        QString error;
        QVERIFY2(sync_ReadBook(master.disk.db, &songs, &error), qPrintable(error));
        const auto copyOf = [&](int songNo) {
            SongCopyAsIs copy;
            for (const SyncSong &song : songs)
                if (song.songNo == songNo) {
                    copy.songNo = songNo;
                    copy.row = song.row();
                    copy.hasExtension = song.hasExtension;
                    copy.extension = song.extension();
                }
            copy.hasHeader = QFile::exists(sync_HeaderPath(master.disk.root, songNo));
            copy.hasData = QFile::exists(sync_DataPath(master.disk.root, songNo));
            copy.fresh = true;
            return copy;
        };
        const auto writeTemporaries = [&](int songNo) {
            for (const auto &path : {&sync_DataPath, &sync_HeaderPath}) {
                const QByteArray bytes = readFile(path(master.disk.root, songNo));
                if (!bytes.isEmpty() &&
                    !writeFile(path(target.disk.root, songNo) + QLatin1String(kCopyTempSuffix),
                               bytes))
                    return false;
            }
            return true;
        };
        {
            SongCopyLog log(target.disk.root);
            // 7: placed, its row never entered; 9: staged, temporaries
            // written; 12: staged, then dropped.
            QCOMPARE(songchange_StageCopy(log, copyOf(7)).status, SongCopyPlacement::Placed);
            QVERIFY(writeTemporaries(7));
            QCOMPARE(songchange_PlaceCopy(log, copyOf(7)).status, SongCopyPlacement::Placed);
            QCOMPARE(songchange_StageCopy(log, copyOf(9)).status, SongCopyPlacement::Placed);
            QVERIFY(writeTemporaries(9));
            QCOMPARE(songchange_StageCopy(log, copyOf(12)).status, SongCopyPlacement::Placed);
            QVERIFY(writeTemporaries(12));
            songchange_DropCopy(log, 12);
        }
        // A placed block for 9 cut short: were it read, 9's temporaries
        // would be moved into place.
        const QString logPath = target.disk.root + QStringLiteral("/KARAOKE/Changes/copies.chg");
        QFile cut(logPath);
        QVERIFY(cut.open(QIODevice::Append));
        cut.write("\nop=copy\nno=9\ndata=1\nheader=1\ncells=");
        cut.close();
        QVERIFY(songchange_RecordNames(target.disk.root, 9));

        const RecoveryReport report = songchange_Recover(target.disk.db, target.disk.root);
        QVERIFY2(report.failed == 0, qPrintable(report.lines.join('\n')));
        QCOMPARE(report.finished, 1);
        QCOMPARE(report.undone, 2);
        QVERIFY(!QFile::exists(logPath));
        QCOMPARE(disks.songFiles(QStringLiteral("t")),
                 (QStringList{CliDisk::dataFile(7), CliDisk::songFile(7)}));
        for (const QString &file : disks.songFiles(QStringLiteral("t")))
            QCOMPARE(readFile(target.disk.root + QLatin1Char('/') + file),
                     readFile(master.disk.root + QLatin1Char('/') + file));
        QCOMPARE(shellRows(target.disk.root, "SELECT * FROM ORV_SongData;"),
                 shellRows(master.disk.root, "SELECT * FROM ORV_SongData WHERE songNo = 7;"));
    }

    // A stop inside a long file leaves neither the song nor a temporary on
    // the target; the next run copies it whole.
    void stopInsideFile() {
        SyncDisks disks;
        QVERIFY2(disks.makeDisk(QStringLiteral("master"), {{3, 2, 3 * kSyncBufferSize + 100}}),
                 qPrintable(disks.error()));
        QVERIFY2(disks.makeDisk(QStringLiteral("one"), {}), qPrintable(disks.error()));
        OpenBook master(disks.root(QStringLiteral("master")));
        OpenBook one(disks.root(QStringLiteral("one")));
        int asked = 0;
        SyncHooks hooks;
        hooks.stopRequested = [&] { return ++asked >= 3; }; // before the song, chunk 1, chunk 2
        QVector<SyncTargetReport> reports = sync_Run(master.disk, {one.disk}, {}, hooks).targets;
        QCOMPARE(reports[0].status, SyncTargetReport::Stopped);
        QCOMPARE(reports[0].added, 0);
        QCOMPARE(disks.songFiles(QStringLiteral("one")), QStringList());
        QCOMPARE(shellRows(one.disk.root, "SELECT count(*) FROM ORV_SongData;"), QStringList{"0"});

        reports = sync_Run(master.disk, {one.disk}, {}).targets;
        QCOMPARE(reports[0].status, SyncTargetReport::Done);
        QCOMPARE(reports[0].added, 1);
        QStringList extra;
        QString why;
        QVERIFY2(sameSongs(disks, QStringLiteral("one"), &extra, &why), qPrintable(why));
    }

    // A file of several chunks written to the targets side by side (the
    // kernel's copy is not used with more than one target, nor with verify):
    // every target byte-identical to the master; a stop inside the file
    // leaves no song and no temporary on any target, and the next run
    // completes them all.
    void longFileToSeveralTargets_data() {
        QTest::addColumn<int>("targets");
        QTest::addColumn<bool>("verify");
        QTest::addColumn<bool>("elsewhere"); // the targets on another file system
        QTest::newRow("two targets") << 2 << false << false;
        QTest::newRow("one target, verified") << 1 << true << false;
        QTest::newRow("three targets, verified") << 3 << true << false;
        QTest::newRow("one target on another file system") << 1 << false << true;
        QTest::newRow("two targets on another file system") << 2 << false << true;
    }
    void longFileToSeveralTargets() {
        QFETCH(int, targets);
        QFETCH(bool, verify);
        QFETCH(bool, elsewhere);
        SyncDisks disks;
        QVERIFY2(disks.makeDisk(QStringLiteral("master"),
                                {{3, 2, 3 * kSyncBufferSize + 100}, {4, 12, 7000}}),
                 qPrintable(disks.error()));
        // Another file system: the kernel copies between two of them
        // otherwise than within one (sendfile, not copy_file_range).
        QTemporaryDir other(QStringLiteral("/dev/shm/zephra-sync-XXXXXX"));
        if (elsewhere) {
            struct stat here, there;
            if (!other.isValid() || ::stat(QFile::encodeName(other.path()).constData(), &there) ||
                ::stat(QFile::encodeName(disks.root(QString())).constData(), &here) ||
                here.st_dev == there.st_dev)
                QSKIP("no other file system at /dev/shm");
            QVERIFY(QFile::link(other.path(), disks.root(QStringLiteral("other"))));
        }
        QStringList names;
        for (int i = 0; i < targets; ++i) {
            names << (elsewhere ? QStringLiteral("other/t%1") : QStringLiteral("t%1")).arg(i);
            QVERIFY2(disks.makeDisk(names.last(), {}), qPrintable(disks.error()));
        }
        OpenBook master(disks.root(QStringLiteral("master")));
        std::vector<std::unique_ptr<OpenBook>> books;
        QVector<SyncDisk> disksOf;
        for (const QString &name : names) {
            books.push_back(std::make_unique<OpenBook>(disks.root(name)));
            disksOf << books.back()->disk;
        }
        SyncOptions options;
        options.verify = verify;
        int asked = 0;
        SyncHooks hooks;
        hooks.stopRequested = [&] { return ++asked >= 3; }; // before the song, chunk 1, chunk 2
        QVector<SyncTargetReport> reports = sync_Run(master.disk, disksOf, options, hooks).targets;
        for (int i = 0; i < targets; ++i) {
            QCOMPARE(reports[i].status, SyncTargetReport::Stopped);
            QCOMPARE(disks.songFiles(names[i]), QStringList()); // no temporary either
        }

        reports = sync_Run(master.disk, disksOf, options).targets;
        for (int i = 0; i < targets; ++i) {
            QCOMPARE(reports[i].status, SyncTargetReport::Done);
            QCOMPARE(reports[i].added, 2);
            QStringList extra;
            QString why;
            QVERIFY2(sameSongs(disks, names[i], &extra, &why), qPrintable(why));
            QVERIFY(extra.isEmpty());
            QCOMPARE(shellRows(disksOf[i].root, "SELECT songNo FROM ORV_SongData ORDER BY songNo;"),
                     (QStringList{"3", "4"}));
        }
    }

    // A sync to an empty disk and to one holding a changed and an extra song,
    // killed (SIGKILL) at each step of its changes: after the next open's
    // recovery every target passes the disk check, and a rerun completes it
    // with files byte-identical to the master's and rows equal to its rows.
    void killThenCheck() {
        SyncDisks disks;
        QVERIFY2(makeMasterAndPartial(disks), qPrintable(disks.error()));
        // Song 9 becomes a CDG song on the master: its old .BMV must go.
        QVERIFY2(disks.makeDisk(QStringLiteral("cdg9"), {{9, 12, 5000}}),
                 qPrintable(disks.error()));
        QVERIFY(disks.copySong(QStringLiteral("cdg9"), QStringLiteral("master"), 9));
        QVERIFY(QFile::remove(disks.root(QStringLiteral("master/")) + CliDisk::dataFile(9)));
        QVERIFY(disks.exec(QStringLiteral("master"), "DELETE FROM ORV_Extension WHERE songNo = 9"));

        // A whole run first (0) counts the steps; then kills at: a staged
        // record (2), an old .BMV removed (4), a row entered but not
        // committed (5), a placed record while the other target's
        // temporaries lie complete (8), between the data's and the header's
        // move (9), the middle, after the rows' commit, inside the deletion.
        int steps = 0;
        QVector<int> points{0};
        for (int p = 0; p < points.size(); ++p) {
            const int killAt = points[p];
            const QString fresh = QStringLiteral("fresh%1").arg(killAt);
            const QString partial = QStringLiteral("partial%1").arg(killAt);
            QVERIFY(QDir().mkpath(disks.root(fresh)));
            QVERIFY2(disks.copyDisk(QStringLiteral("partial"), partial), qPrintable(disks.error()));
            const QStringList args{disks.root(QStringLiteral("master")), disks.root(fresh),
                                   disks.root(partial), QStringLiteral("--delete")};
            const CliRun killed = runKilled(killAt, args, killAt == 0 ? &steps : nullptr);
            if (killAt == 0) {
                QVERIFY2(killed.status == 0 && steps > 12, killed.err.constData());
                points << 2 << 4 << 5 << 8 << 9 << steps / 2 + 1 << steps - 4 << steps - 1;
            } else {
                QVERIFY2(killed.status == -1, qPrintable(QStringLiteral("step %1 of %2 did not "
                                                                        "kill: %3")
                                                             .arg(killAt)
                                                             .arg(steps)
                                                             .arg(QString::fromUtf8(killed.err))));
            }
            for (const QString &target : {fresh, partial}) {
                if (!QFile::exists(disks.root(target) + QStringLiteral("/KARAOKE/ZephraDevice.db")))
                    continue; // killed before its book was made
                OpenBook book(disks.root(target));
                QVERIFY(book.disk.db);
                const RecoveryReport recovered = songchange_Recover(book.disk.db, book.disk.root);
                QVERIFY2(recovered.failed == 0, qPrintable(recovered.lines.join('\n')));
                const CheckReport check = diskcheck_Run(book.disk.db, book.disk.root, {});
                QStringList findings;
                for (const Finding &finding : check.findings)
                    findings << diskcheck_FindingLine(finding);
                QVERIFY2(findings.isEmpty(), qPrintable(QStringLiteral("step %1, %2: %3")
                                                            .arg(killAt)
                                                            .arg(target, findings.join('\n'))));
            }
            const CliRun rerun = runCli(QStringList{QStringLiteral("sync")} + args);
            QVERIFY2(rerun.status == 0, rerun.err.constData());
            const QStringList masterRows =
                shellRows(disks.root(QStringLiteral("master")),
                          "SELECT * FROM ORV_SongData ORDER BY songNo;"
                          "SELECT * FROM ORV_Extension WHERE songNo IN (SELECT songNo FROM "
                          "ORV_SongData) ORDER BY songNo;");
            for (const QString &target : {fresh, partial}) {
                QStringList extra;
                QString why;
                QVERIFY2(sameSongs(disks, target, &extra, &why), qPrintable(why));
                QVERIFY2(extra.isEmpty(), qPrintable(extra.join(' ')));
                QCOMPARE(shellRows(disks.root(target),
                                   "SELECT * FROM ORV_SongData ORDER BY songNo;"
                                   "SELECT * FROM ORV_Extension WHERE songNo IN (SELECT "
                                   "songNo FROM ORV_SongData) ORDER BY songNo;"),
                         masterRows);
                QCOMPARE(QDir(disks.root(target) + QStringLiteral("/KARAOKE/Changes"))
                             .entryList(QDir::Files),
                         QStringList());
            }
        }
    }

    // Headers read by several readers come back in the paths' order, equal
    // to reading them one by one: files of every size around the header's,
    // missing files, and a file found only under another letter case.
    void headerReadsKeepOrder() {
        QTemporaryDir dir;
        QVector<QString> paths;
        for (int i = 0; i < 300; ++i) {
            const QString path = dir.path() + QStringLiteral("/%1/%2.ORV").arg(i % 7).arg(i);
            paths << path;
            if (i % 11 == 5)
                continue; // missing
            const int size = i % 3 == 0 ? 2048 + i - 150 : i * 13;
            QVERIFY(
                writeFile(i % 17 == 3 ? path.left(path.size() - 3) + QStringLiteral("orv") : path,
                          patternBytes(size, quint32(i))));
        }
        QVector<HeaderRead> oneByOne;
        for (const QString &path : paths)
            oneByOne << headers_ReadOne(path, 2048);
        for (int readers : {1, 3, 8, 64}) {
            const QVector<HeaderRead> pooled = headers_Read(paths, 2048, readers);
            QCOMPARE(pooled.size(), paths.size());
            for (int i = 0; i < paths.size(); ++i) {
                QCOMPARE(pooled[i].exists, oneByOne[i].exists);
                QCOMPARE(pooled[i].size, oneByOne[i].size);
                QCOMPARE(pooled[i].head, oneByOne[i].head);
            }
        }
        QVERIFY(!oneByOne[5].exists);
        QCOMPARE(oneByOne[3].head, patternBytes(2048 - 147, 3)); // lower-case name
        QCOMPARE(oneByOne[7].head, patternBytes(91, 7));
        QCOMPARE(oneByOne[201].head, patternBytes(2099, 201).left(2048));
    }

    // A stop between songs ends every target as stopped with the songs done
    // so far complete; the next run copies only the rest.
    void stopThenRerun() {
        SyncDisks disks;
        QVERIFY2(disks.makeDisk(QStringLiteral("master"), SyncDisks::masterSongs()),
                 qPrintable(disks.error()));
        QVERIFY2(disks.makeDisk(QStringLiteral("one"), {}), qPrintable(disks.error()));
        QVERIFY2(disks.makeDisk(QStringLiteral("two"), {}), qPrintable(disks.error()));
        OpenBook master(disks.root(QStringLiteral("master")));
        QVector<SyncDisk> targets;
        OpenBook one(disks.root(QStringLiteral("one"))), two(disks.root(QStringLiteral("two")));
        targets << one.disk << two.disk;

        int copied = 0;
        SyncHooks hooks;
        hooks.targetProgress = [&](int target, int done, int) {
            if (target == 1)
                copied = done;
        };
        hooks.stopRequested = [&] { return copied >= 2; };
        // The run's own progress counts both targets' songs together.
        std::int64_t runDone = 0, runTotal = 0;
        RunPacer::interval() = std::chrono::milliseconds(0);
        hooks.progress = [&](std::int64_t done, std::int64_t total) {
            QVERIFY(done >= runDone);
            runDone = done;
            runTotal = total;
        };
        SyncResult result = sync_Run(master.disk, targets, {}, hooks);
        RunPacer::interval() = std::chrono::milliseconds(33);
        QCOMPARE(runTotal, std::int64_t(8));
        QCOMPARE(runDone, std::int64_t(4));
        QVERIFY(result.summary.stopped);
        QCOMPARE(result.summary.done, std::int64_t(4));
        QCOMPARE(result.summary.stored, std::int64_t(4));
        QCOMPARE(result.summary.failed, std::int64_t(0));
        QVector<SyncTargetReport> reports = result.targets;
        QCOMPARE(reports.size(), 2);
        for (const SyncTargetReport &r : reports) {
            QCOMPARE(r.status, SyncTargetReport::Stopped);
            QCOMPARE(r.added, 2);
        }
        for (const QString &target : {QStringLiteral("one"), QStringLiteral("two")})
            for (const QString &file : disks.songFiles(target))
                QVERIFY2(!file.endsWith(QLatin1String(".tmp")), qPrintable(file));

        // A dry run plans and changes nothing.
        SyncOptions dry;
        dry.dryRun = true;
        const QStringList before = disks.snapshot(QStringLiteral("one"));
        result = sync_Run(master.disk, targets, dry);
        QCOMPARE(disks.snapshot(QStringLiteral("one")), before);
        QCOMPARE(result.targets[0].plan.line(),
                 QStringLiteral("2 added, 0 replaced, 0 kept, 0 deleted, 2 same"));
        QCOMPARE(result.summary.stored, std::int64_t(0));

        result = sync_Run(master.disk, targets, {});
        QVERIFY(!result.summary.stopped);
        QCOMPARE(result.summary.done, std::int64_t(4));
        QCOMPARE(result.summary.stored, std::int64_t(4));
        QCOMPARE(result.summary.skipped, std::int64_t(4)); // the same songs
        QCOMPARE(result.summary.failed, std::int64_t(0));
        reports = result.targets;
        for (const SyncTargetReport &r : reports) {
            QCOMPARE(r.status, SyncTargetReport::Done);
            QCOMPARE(r.plan.line(),
                     QStringLiteral("2 added, 0 replaced, 0 kept, 0 deleted, 2 same"));
            QCOMPARE(r.added, 2);
        }
        QStringList extra;
        QString why;
        QVERIFY2(sameSongs(disks, QStringLiteral("one"), &extra, &why), qPrintable(why));
        QVERIFY2(sameSongs(disks, QStringLiteral("two"), &extra, &why), qPrintable(why));
    }
};

QTEST_GUILESS_MAIN(TestSync)
#include "test_sync.moc"
