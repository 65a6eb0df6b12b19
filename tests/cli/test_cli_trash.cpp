// The trash through the tool: delete, trash (text and --json), restore (by
// id, --all, --as onto a free number with a real CDG container rewritten
// for it), trash --empty, and the usage errors of both commands.
#include "clidisk.h"
#include "clirun.h"
#include "testfiles.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

namespace {

// Returns the song's five fields joined by '|', such as "5|title|singer|code|type", or empty text
// if no row has that number. It is used to compare a row before deletion with the same row after
// restore.
QString rowOf(CliDisk &disk, int songNo) {
    return disk.queryText("select songNo || '|' || Index_Title || '|' || Index_Singer || '|' || "
                          "National_Code || '|' || SongType from ORV_SongData where songNo = ?;",
                          {songNo});
}

QJsonArray listed(const QString &root) {
    // Parses "trash --json" output as an array; if the output is not a JSON array, the array is
    // empty.
    const CliRun run = runCli({"trash", root, "--json"});
    return QJsonDocument::fromJson(run.out).array();
}

// Returns the id of the first entry whose number is songNo, or a null string if no entry has it.
QString idOf(const QJsonArray &entries, int songNo) {
    for (const QJsonValue &v : entries)
        if (v.toObject().value("number").toInt() == songNo)
            return v.toObject().value("id").toString();
    return QString();
}

} // namespace

// Each slot builds its own disk, so the trash that one test leaves behind never reaches another.
class TestCliTrash : public QObject {
    Q_OBJECT
private slots:
    void deleteListRestore();
    void restoreUnderAnotherNumber();
    void emptyOlderThan();
    void usageErrors_data();
    void usageErrors();
};

void TestCliTrash::deleteListRestore() {
    CliDisk disk;
    QVERIFY2(disk.make(), qPrintable(disk.error()));
    // Rows and file bytes are captured before the deletion so the restore can be compared exactly.
    // Song 5 is one file, while song 7 has a header file and a data file.
    const QString row5 = rowOf(disk, 5), row7 = rowOf(disk, 7);
    const QByteArray cdg = readFile(disk.path(CliDisk::songFile(5)));
    const QByteArray header = readFile(disk.path(CliDisk::songFile(7)));
    const QByteArray data = readFile(disk.path(CliDisk::dataFile(7)));
    disk.close();

    CliRun run = runCli({"delete", disk.root(), "--songs", "5,7", "--yes"});
    QCOMPARE(run.status, 0);
    QVERIFY2(run.out.startsWith("2 songs deleted\nthe trash holds 2 songs ("), run.out.constData());

    // The list: a head line, one line per song, the size.
    run = runCli({"trash", disk.root()});
    QCOMPARE(run.status, 0);
    // value() gives an empty array for a missing line, so short output fails the checks below
    // instead of crashing.
    const QList<QByteArray> lines = run.out.split('\n');
    QCOMPARE(lines.value(0), QByteArray("id\twhen\tnumber\ttitle\tsinger\tsize"));
    QVERIFY2(lines.value(1).contains("\t5\t") && lines.value(2).contains("\t7\t"),
             run.out.constData());
    QVERIFY(lines.value(3).startsWith("the trash holds 2 songs"));

    const QJsonArray entries = listed(disk.root());
    QCOMPARE(entries.size(), 2);
    for (const QJsonValue &v : entries) {
        const QJsonObject o = v.toObject();
        // QJsonObject keeps its keys sorted, which is why the expected list is alphabetical.
        QCOMPARE(o.keys(), (QStringList{"id", "number", "singer", "size", "title", "when"}));
        QVERIFY(QDateTime::fromString(o.value("when").toString(), Qt::ISODateWithMs).isValid());
        const int n = o.value("number").toInt();
        // JSON numbers arrive as doubles. Song 5's size is its one file; song 7's is the header
        // plus the data file.
        QCOMPARE(qint64(o.value("size").toDouble()),
                 n == 5 ? qint64(cdg.size()) : qint64(header.size() + data.size()));
        // section(1, 2) of "7|T|S|code|type" gives "T|S", the title and singer that the entry must
        // report.
        QCOMPARE(o.value("title").toString() + "|" + o.value("singer").toString(),
                 (n == 5 ? row5 : row7).section('|', 1, 2));
    }

    // One song is restored by its id; the --all call below must then bring back only the remaining
    // one.
    run = runCli({"restore", disk.root(), idOf(entries, 7)});
    QCOMPARE(run.status, 0);
    QVERIFY2(run.out.startsWith("restored " + idOf(entries, 7).toUtf8() +
                                " as song 7\n1 songs "
                                "restored\n"),
             run.out.constData());
    run = runCli({"restore", disk.root(), "--all"});
    QCOMPARE(run.status, 0);
    QVERIFY(run.out.contains("1 songs restored\nthe trash holds 0 songs"));

    QCOMPARE(readFile(disk.path(CliDisk::songFile(5))), cdg);
    QCOMPARE(readFile(disk.path(CliDisk::songFile(7))), header);
    QCOMPARE(readFile(disk.path(CliDisk::dataFile(7))), data);
    // The database is reopened to read the rows the tool put back.
    QVERIFY(disk.reopen());
    QCOMPARE(rowOf(disk, 5), row5);
    QCOMPARE(rowOf(disk, 7), row7);
    disk.close();
    // The disk is whole: the check finds nothing.
    run = runCli({"check", disk.root()});
    QVERIFY2(run.status == 0, run.out + run.err);
}

void TestCliTrash::restoreUnderAnotherNumber() {
    CliDisk disk;
    QVERIFY2(disk.make(), qPrintable(disk.error()));
    disk.close();
    QCOMPARE(runCli({"delete", disk.root(), "--songs", "5", "--yes"}).status, 0);
    const QString id = idOf(listed(disk.root()), 5);
    QVERIFY(!id.isEmpty());
    // Another song's row took number 5.
    QVERIFY(disk.reopen());
    // A new row takes number 5, so restoring the deleted song under its own number must be
    // refused.
    QVERIFY(disk.exec("insert into ORV_SongData (songNo, Index_Title, Index_Singer, National_Code, "
                      "SongType) values (5, 'Other', 'Singer', '0012', '0012');"));
    disk.close();
    CliRun run = runCli({"restore", disk.root(), id});
    // Status 1: the arguments are valid, but the restore cannot be done. The entry stays in the
    // trash, as the next check shows.
    QCOMPARE(run.status, 1);
    QVERIFY2(run.err.contains("song 5 is taken; give a free number with --as N"),
             run.err.constData());
    QCOMPARE(listed(disk.root()).size(), 1);
    // Onto a free number: the container is written anew for it.
    run = runCli({"restore", disk.root(), id, "--as", "9"});
    QCOMPARE(run.status, 0);
    QVERIFY2(run.out.startsWith("restored " + id.toUtf8() + " as song 9\n"), run.out.constData());
    QVERIFY(QFile::exists(disk.path(CliDisk::songFile(9))));
    QVERIFY(disk.reopen());
    // Removes the row inserted above, which has no song files, before the check runs.
    QVERIFY(disk.exec("delete from ORV_SongData where songNo = 5;"));
    QVERIFY(rowOf(disk, 9).startsWith("9|"));
    disk.close();
    // The header carries the new number and agrees with its row.
    run = runCli({"check", disk.root()});
    QVERIFY2(run.status == 0, run.out + run.err);
}

void TestCliTrash::emptyOlderThan() {
    CliDisk disk;
    QVERIFY2(disk.make(), qPrintable(disk.error()));
    disk.close();
    // The range covers every song on the built disk; two go into the trash.
    QCOMPARE(runCli({"delete", disk.root(), "--range", "1-10", "--yes"}).status, 0);
    // Entries made a moment ago are younger than one day, so none are removed.
    CliRun run = runCli({"trash", disk.root(), "--empty", "--older-than", "1"});
    QCOMPARE(run.status, 0);
    QVERIFY2(run.out.startsWith("0 songs removed from the trash for good\nthe trash holds 2 songs"),
             run.out.constData());
    run = runCli({"trash", disk.root(), "--empty"});
    QCOMPARE(run.status, 0);
    QVERIFY2(run.out.startsWith("2 songs removed from the trash for good\nthe trash holds 0 songs"),
             run.out.constData());
    run = runCli({"trash", disk.root()});
    QCOMPARE(run.out, QByteArray("the trash is empty\n"));
    // Emptying removes the songs for good; the file does not come back.
    QVERIFY(!QFile::exists(disk.path(CliDisk::songFile(5))));
}

void TestCliTrash::usageErrors_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("message");
    // Rows hold the arguments without the disk; usageErrors inserts the disk root right after the
    // command name.
    QTest::newRow("restore without songs") << QStringList{"restore"} << "or --all, one of";
    QTest::newRow("restore ids and --all")
        << QStringList{"restore", "20260101-000000-000-000005", "--all"} << "or --all, one of";
    QTest::newRow("--as with --all")
        << QStringList{"restore", "--all", "--as", "9"} << "--as goes with one song's id";
    // 0 is rejected, though it parses as a number.
    QTest::newRow("--as not a number")
        << QStringList{"restore", "20260101-000000-000-000005", "--as", "0"} << "--as takes";
    QTest::newRow("--older-than without --empty")
        << QStringList{"trash", "--older-than", "3"} << "--older-than goes with --empty";
    QTest::newRow("--older-than not days")
        << QStringList{"trash", "--empty", "--older-than", "x"} << "number of days";
    QTest::newRow("--empty --json")
        << QStringList{"trash", "--empty", "--json"} << "does not go with --empty";
}

void TestCliTrash::usageErrors() {
    QFETCH(QStringList, args);
    QFETCH(QString, message);
    CliDisk disk;
    QVERIFY2(disk.make(), qPrintable(disk.error()));
    disk.close();
    // Makes the arguments read "restore ROOT ..." or "trash ROOT ...".
    args.insert(1, disk.root());
    const CliRun run = runCli(args);
    QCOMPARE(run.status, 2);
    QVERIFY2(run.err.contains(message.toUtf8()), run.err.constData());
    // A usage error leaves the songs in place.
    QVERIFY(QFile::exists(disk.path(CliDisk::songFile(5))));
}

QTEST_GUILESS_MAIN(TestCliTrash)
#include "test_cli_trash.moc"
