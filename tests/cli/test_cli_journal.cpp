// The records of interrupted changes on a disk prepared by someone else: a
// record that cannot be trusted is never acted on (not by a command that only
// reads, not by a sync's dry run, not by check --fix, which sets it aside),
// and one that can is listed by a command that only reads and settled by the
// next command that changes the disk.
#include "clidisk.h"
#include "clirun.h"
#include "db_store.h"
#include "testfiles.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Every file below `root` (relative path) with a digest of its bytes.
QMap<QString, QByteArray> snapshot(const QString &root) {
    QMap<QString, QByteArray> files;
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile file(path);
        QByteArray digest = "unreadable";
        if (file.open(QIODevice::ReadOnly))
            digest = QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha1);
        files.insert(QDir(root).relativeFilePath(path), digest);
    }
    return files;
}

// A copy-log block of song `n` as another disk would hold it, with a row of
// the book's width.
QByteArray copyBlock(int n, int data, int header) {
    QStringList cells;
    for (int i = 0; i < kSongDataTable.columnCount; ++i)
        cells << QStringLiteral("5:");
    return QStringLiteral("\nop=copy\nno=%1\ndata=%2\nheader=%3\ncells=%4\nextension=\nend=1\n")
        .arg(n)
        .arg(data)
        .arg(header)
        .arg(cells.join(QStringLiteral("%2C")))
        .toUtf8();
}

} // namespace

class TestCliJournal : public QObject {
    Q_OBJECT

private slots:
    void untrustedRecordIsNeverActedOn_data();
    void untrustedRecordIsNeverActedOn();
    void dryRunSyncLeavesSourceAndMachineAlone();
    void waitingChangeIsListedThenSettled();
    void recordIsNeverWrittenThroughALink();
};

void TestCliJournal::untrustedRecordIsNeverActedOn_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("text");   // "@OUTSIDE@" stands for a file outside the disk
    QTest::addColumn<QString>("temporary"); // a temporary beside song 5's header, or none

    const QString temp = CliDisk::songFile(CliDisk::kCdgSong) + ".tmp";
    QTest::newRow("header file absolute")
        << "000005.chg" << QByteArray("op=header\nno=5\nfile=@OUTSIDE@\ntitle=X\nend=1\n") << temp;
    QTest::newRow("header file climbing out")
        << "000005.chg"
        << QByteArray("op=header\nno=5\nfile=../../../../../outside.txt\ntitle=X\nend=1\n") << temp;
    QTest::newRow("cut short, no end line")
        << "000005.chg" << QByteArray("op=header\nno=5\nsinger=Sing") << temp;
    QTest::newRow("empty") << "000005.chg" << QByteArray() << temp;
    QTest::newRow("number outside 1..999999")
        << "000005.chg" << QByteArray("op=delete\nno=1000005\ntype=12\nend=1\n") << QString();
    QTest::newRow("name and contents differ")
        << "000005.chg" << QByteArray("op=delete\nno=7\ntype=2\nend=1\n") << QString();
    QTest::newRow("unknown operation")
        << "000005.chg" << QByteArray("op=shred\nno=5\nend=1\n") << QString();
    QTest::newRow("renumber onto itself")
        << "000005-000005.chg" << QByteArray("op=renumber\nno=5\nnew=5\ntype=12\nend=1\n")
        << QString();
    QTest::newRow("renumber onto another song")
        << "000005-000007.chg" << QByteArray("op=renumber\nno=5\nnew=7\ntype=12\nend=1\n")
        << QString();
    QTest::newRow("copy without files")
        << "copies.chg" << QByteArray("op=group\n") + copyBlock(7, 0, 0) << QString();
    // "@HUGE@": a group's record of 100 MB, more than any group can write.
    QTest::newRow("group too large") << "group.chg" << QByteArray("@HUGE@") << QString();
    QTest::newRow("group cut short")
        << "group.chg" << QByteArray("op=group\n\nop=delete\nno=5\ntype=12\nend=1\n") << QString();
}

void TestCliJournal::untrustedRecordIsNeverActedOn() {
    QFETCH(QString, name);
    QFETCH(QByteArray, text);
    QFETCH(QString, temporary);
    QTemporaryDir outside;
    QVERIFY(outside.isValid());
    const QString victim = outside.filePath(QStringLiteral("victim.txt"));
    QVERIFY(writeFile(victim, "not the disk's"));
    CliDisk disk;
    QVERIFY2(disk.make(), qPrintable(disk.error()));
    // The climbing path ends beside the disk's folder.
    QVERIFY(writeFile(QFileInfo(disk.root()).dir().filePath(QStringLiteral("outside.txt")),
                      "beside the disk"));
    text.replace("@OUTSIDE@", QUrl::toPercentEncoding(victim));
    QVERIFY(writeFile(disk.path("KARAOKE/Changes/" + name), text));
    const qint64 size = text == "@HUGE@" ? qint64(100) << 20 : text.size();
    QVERIFY(QFile::resize(disk.path("KARAOKE/Changes/" + name), size));
    if (!temporary.isEmpty())
        QVERIFY(writeFile(disk.path(temporary), "a header from nowhere"));
    const char kTexts[] = "select group_concat(songNo || ':' || Index_Title || '/' || "
                          "Index_Singer, ' ') from ORV_SongData";
    const QString texts = disk.queryText(kTexts);
    disk.close();
    const QMap<QString, QByteArray> before = snapshot(disk.root());

    // A command that only reads writes nothing and names the record.
    const CliRun list = runCli({"list", disk.root()});
    QCOMPARE(list.status, 0);
    QVERIFY2(list.err.contains(name.toUtf8()), list.err.constData());
    QCOMPARE(snapshot(disk.root()), before);
    // The check lists it as a finding and changes nothing either.
    const CliRun check = runCli({"check", disk.root()});
    QVERIFY2(check.out.contains(name.toUtf8()), check.out.constData());
    QCOMPARE(check.status, 1);
    QCOMPARE(snapshot(disk.root()), before);

    // check --fix sets it aside, never acts on it.
    const CliRun fix = runCli({"check", "--fix", disk.root()});
    QVERIFY2(fix.err.contains("Set aside the change record " + name.toUtf8()), fix.err.constData());
    QVERIFY(!QFile::exists(disk.path("KARAOKE/Changes/" + name)));
    QCOMPARE(QFileInfo(disk.path("KARAOKE/Quarantine/KARAOKE/Changes/" + name)).size(), size);
    QCOMPARE(readFile(victim), QByteArray("not the disk's"));
    QCOMPARE(readFile(QFileInfo(disk.root()).dir().filePath(QStringLiteral("outside.txt"))),
             QByteArray("beside the disk"));
    const QMap<QString, QByteArray> after = snapshot(disk.root());
    for (const QString &song : {CliDisk::songFile(5), CliDisk::songFile(7), CliDisk::dataFile(7)})
        QCOMPARE(after.value(song), before.value(song));
    QVERIFY(disk.reopen());
    QCOMPARE(disk.queryText("select count(*) from ORV_SongData where songNo in (5, 7)"),
             QStringLiteral("2"));
    QCOMPARE(disk.queryText(kTexts), texts);
    // Set aside, it is still a finding until someone looks at it.
    disk.close();
    const CliRun again = runCli({"check", disk.root()});
    QVERIFY2(again.out.contains(name.toUtf8()), again.out.constData());
}

void TestCliJournal::dryRunSyncLeavesSourceAndMachineAlone() {
    QTemporaryDir outside;
    QVERIFY(outside.isValid());
    const QString victim = outside.filePath(QStringLiteral("victim.txt"));
    QVERIFY(writeFile(victim, "not the disk's"));
    CliDisk pack;
    QVERIFY2(pack.make(), qPrintable(pack.error()));
    QVERIFY(writeFile(pack.path("KARAOKE/Changes/000005.chg"),
                      "op=header\nno=5\nfile=" + QUrl::toPercentEncoding(victim) +
                          "\ntitle=\nsinger=\nend=1\n"));
    QVERIFY(writeFile(pack.path(CliDisk::songFile(5) + ".tmp"), "a header from nowhere"));
    // A whole record the source could settle is left for its own next open.
    QVERIFY(writeFile(pack.path("KARAOKE/Changes/000007.chg"), "op=delete\nno=7\ntype=2\nend=1\n"));
    pack.close();
    const QMap<QString, QByteArray> before = snapshot(pack.root());
    QTemporaryDir target;
    QVERIFY(target.isValid());

    for (const bool dryRun : {true, false}) {
        QStringList arguments{"sync", pack.root(), target.path()};
        if (dryRun)
            arguments.insert(1, "--dry-run");
        const CliRun sync = runCli(arguments);
        QVERIFY2(sync.status >= 0, sync.err.constData());
        QCOMPARE(snapshot(pack.root()), before);
        QCOMPARE(readFile(victim), QByteArray("not the disk's"));
    }
}

void TestCliJournal::waitingChangeIsListedThenSettled() {
    CliDisk disk;
    QVERIFY2(disk.make(), qPrintable(disk.error()));
    QVERIFY(
        writeFile(disk.path("KARAOKE/Changes/000005.chg"), "op=delete\nno=5\ntype=12\nend=1\n"));
    disk.close();
    const QMap<QString, QByteArray> before = snapshot(disk.root());

    for (const QString &reader : {QStringLiteral("list"), QStringLiteral("check")}) {
        const CliRun run = runCli({reader, disk.root()});
        QVERIFY2(run.err.contains("deletion of song 5 is waiting") ||
                     run.out.contains("deletion of song 5 is waiting"),
                 qPrintable(reader + ": " + run.err));
        QCOMPARE(snapshot(disk.root()), before);
    }
    // The check lists the waiting change once, and --fix settles it once.
    const CliRun check = runCli({"check", disk.root()});
    QCOMPARE(check.status, 1);
    const CliRun fix = runCli({"check", "--fix", disk.root()});
    QCOMPARE(fix.err.count("Finished the interrupted deletion of song 5"), 1);
    QVERIFY(!QFile::exists(disk.path("KARAOKE/Changes/000005.chg")));
    QVERIFY(!QFile::exists(disk.path(CliDisk::songFile(5))));
    QVERIFY(disk.reopen());
    QCOMPARE(disk.queryText("select count(*) from ORV_SongData where songNo = 5"),
             QStringLiteral("0"));
}

// A link the disk brings under the name a record is written under first:
// the change writes its record anew beside it, never through it to the file
// it points to outside the disk.
void TestCliJournal::recordIsNeverWrittenThroughALink() {
    CliDisk disk;
    QVERIFY2(disk.make(), qPrintable(disk.error()));
    disk.close();
    QTemporaryDir outside;
    const QString victim = outside.path() + "/victim";
    QVERIFY(writeFile(victim, "keep"));
    QVERIFY(QDir().mkpath(disk.path("KARAOKE/Changes")));
    QVERIFY(QFile::link(victim, disk.path("KARAOKE/Changes/000007.chg.new")));
    const CliRun run = runCli({"edit", disk.root(), "7", "--title", "Renamed"});
    QCOMPARE(run.status, 0);
    QCOMPARE(readFile(victim), QByteArray("keep"));
    QVERIFY(disk.reopen());
    QCOMPARE(disk.queryText("select Index_Title from ORV_SongData where songNo = 7"),
             QStringLiteral("Renamed"));
}

QTEST_GUILESS_MAIN(TestCliJournal)
#include "test_cli_journal.moc"
