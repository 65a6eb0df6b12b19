// Snapshots of the book and the book checked as a database, through the
// built zephra-hdd-cli on real disks: the snapshots a changing command takes
// (the count kept, their order, the key they open with), none from a command
// that only reads, a snapshot put back after an apply, and a book with bytes
// overwritten in its middle found by check and rebuilt by check --fix.
#include "clidisk.h"
#include "clirun.h"
#include "core_api.h"
#include "db_store.h"
#include "testfiles.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

namespace {

const char kBook[] = "KARAOKE/ZephraDevice.db";

// What the sqlcipher shell prints for `sql` on the book file at `path`, with
// the book's key, one line per row (values as SQL literals, comma separated); "<error>"
// when the shell fails (a wrong key: "file is not a database").
QStringList shellRows(const QString &path, const QString &sql) {
    char key[2048] = {0};
    db_MakeKey(key);
    QProcess p;
    p.start(QStringLiteral("sqlcipher"), {path});
    if (!p.waitForStarted(10000))
        return {QStringLiteral("<no shell>")};
    p.write("PRAGMA key = '" + QByteArray(key).replace("'", "''") + "';\n.mode insert t\n" +
            sql.toUtf8() + ";\n");
    p.closeWriteChannel();
    p.waitForFinished(60000);
    QStringList lines;
    for (QByteArray line : p.readAllStandardOutput().split('\n')) {
        if (line.startsWith("INSERT INTO t VALUES(") && line.endsWith(");"))
            line = line.mid(21).chopped(2);
        if (!line.isEmpty() && line != "ok" && line != "'ok'")
            lines << QString::fromUtf8(line);
    }
    if (!p.readAllStandardError().isEmpty())
        lines << QStringLiteral("<error>");
    return lines;
}

QStringList bookRows(const QString &path) {
    return shellRows(path, QStringLiteral("SELECT * FROM ORV_SongData ORDER BY songNo"));
}

QString titleIn(const QString &path, int songNo) {
    const QStringList rows = shellRows(
        path, QStringLiteral("SELECT Index_Title FROM ORV_SongData WHERE songNo = %1").arg(songNo));
    return rows.value(0);
}

// Every file below root (relative path) with a digest of its bytes.
QMap<QString, QByteArray> diskDigest(const QString &root) {
    QMap<QString, QByteArray> files;
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        files.insert(QDir(root).relativeFilePath(path),
                     QCryptographicHash::hash(readFile(path), QCryptographicHash::Sha1));
    }
    return files;
}

QStringList snapshotNames(const QString &root) {
    return QDir(root + "/KARAOKE/Snapshots")
        .entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

// The title and singer the header of song songNo holds.
QString headerTexts(const QString &root, int songNo) {
    SongInfo info;
    const QByteArray path = (root + "/" + CliDisk::songFile(songNo)).toUtf8();
    if (ORV_Karaoke_ReadSongHeader(path.constData(), &info) != 0)
        return QStringLiteral("<unreadable>");
    const auto text = [](const char *bytes) {
        return QString::fromUtf16(reinterpret_cast<const char16_t *>(bytes));
    };
    return text(info.title) + QLatin1Char('|') + text(info.singer);
}

} // namespace

class TestCliSnapshots : public QObject {
    Q_OBJECT

private slots:
    void changingCommandsKeepTheNewestSnapshots();
    void readingCommandsTakeNone_data();
    void readingCommandsTakeNone();
    void syncKeepsEachTargetsBook();
    void restoreAfterApply();
    void restoreRefusesWhatIsNoSnapshot_data();
    void restoreRefusesWhatIsNoSnapshot();
    void damagedBookFoundAndRebuilt();
};

void TestCliSnapshots::changingCommandsKeepTheNewestSnapshots() {
    CliDisk disk;
    QVERIFY2(disk.make(), qPrintable(disk.error()));
    disk.close();
    const QString root = disk.root();
    const QString folder = root + "/KARAOKE/Snapshots";
    // Files of others in the folder are never counted or removed; a snapshot
    // a kill cut off (its temporary) goes.
    QVERIFY(writeFile(folder + "/notes.txt", "mine"));
    QVERIFY(writeFile(folder + "/ZephraDevice-20200101-000000.db.tmp", "cut"));

    // Five edits in a row, most within one second: each snapshot holds the
    // title the song had before its edit, and three are kept.
    for (int i = 1; i <= 5; ++i) {
        const CliRun edit = runCli({"--keep-snapshots", "3", "edit", root, "5", "--title",
                                    QStringLiteral("Title %1").arg(i)});
        QVERIFY2(edit.status == 0, edit.err.constData());
        QVERIFY2(edit.err.isEmpty(), edit.err.constData());
    }
    QStringList names = snapshotNames(root);
    QVERIFY(names.removeOne("notes.txt"));
    QCOMPARE(names.size(), 3);
    // Oldest first by the time and count in their names.
    std::sort(names.begin(), names.end(), [](const QString &a, const QString &b) {
        const auto key = [](const QString &n) {
            const QStringList parts = n.chopped(3).split('-');
            return std::make_tuple(parts[1], parts[2], parts.value(3, "1").toInt());
        };
        return key(a) < key(b);
    });
    QCOMPARE(titleIn(folder + "/" + names[0], 5), QStringLiteral("'Title 2'"));
    QCOMPARE(titleIn(folder + "/" + names[1], 5), QStringLiteral("'Title 3'"));
    QCOMPARE(titleIn(folder + "/" + names[2], 5), QStringLiteral("'Title 4'"));
    // A snapshot opens with the book's key and holds every row and the
    // extension table.
    QCOMPARE(shellRows(folder + "/" + names[2], "PRAGMA quick_check"), QStringList());
    QCOMPARE(shellRows(folder + "/" + names[2], "SELECT songNo FROM ORV_SongData ORDER BY 1"),
             QStringList({"5", "7"}));
    QCOMPARE(shellRows(folder + "/" + names[2], "SELECT songNo FROM ORV_Extension"),
             QStringList({"7"}));
    QCOMPARE(readFile(folder + "/notes.txt"), QByteArray("mine"));

    // The default keeps five; 0 takes none; a count out of range is refused.
    for (int i = 6; i <= 9; ++i)
        QCOMPARE(runCli({"edit", root, "5", "--title", QStringLiteral("Title %1").arg(i)}).status,
                 0);
    QCOMPARE(snapshotNames(root).size(), 5 + 1);
    const QStringList before = snapshotNames(root);
    QCOMPARE(runCli({"--keep-snapshots=0", "edit", root, "5", "--title", "Untracked"}).status, 0);
    QCOMPARE(snapshotNames(root), before);
    const CliRun wrong = runCli({"--keep-snapshots", "many", "edit", root, "5", "--title", "X"});
    QCOMPARE(wrong.status, 2);
    QVERIFY2(wrong.err.contains("--keep-snapshots takes a count"), wrong.err.constData());
    QCOMPARE(titleIn(root + "/" + kBook, 5), QStringLiteral("'Untracked'"));
}

void TestCliSnapshots::readingCommandsTakeNone_data() {
    // DISK, OUT and SHEET stand for the disk, a folder and a sheet holding `sheet`.
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("sheet");
    const QByteArray renames = "number,title\n5,Renamed\n";
    QTest::newRow("list") << QStringList{"list", "DISK", "--format", "json"} << renames;
    QTest::newRow("check") << QStringList{"check", "DISK"} << renames;
    QTest::newRow("export") << QStringList{"export", "DISK", "--songs", "5", "OUT"} << renames;
    QTest::newRow("songbook") << QStringList{"songbook", "DISK", "--format", "html", "OUT/b.html"}
                              << renames;
    QTest::newRow("apply dry run") << QStringList{"apply", "DISK", "SHEET", "--dry-run"} << renames;
    QTest::newRow("apply changing nothing")
        << QStringList{"apply", "DISK", "SHEET"} << QByteArray("number,title\n5,Title\n");
    // Not confirmed (no terminal): refused.
    QTest::newRow("refused delete") << QStringList{"delete", "DISK", "--songs", "5"} << renames;
}

void TestCliSnapshots::readingCommandsTakeNone() {
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, sheet);
    CliDisk disk;
    QVERIFY2(disk.make(), qPrintable(disk.error()));
    disk.close();
    QTemporaryDir out;
    QVERIFY(writeFile(out.path() + "/sheet.csv", sheet));
    for (QString &a : arguments)
        a.replace("DISK", disk.root())
            .replace("OUT", out.path())
            .replace("SHEET", out.path() + "/sheet.csv");
    const QMap<QString, QByteArray> before = diskDigest(disk.root());
    runCli(arguments);
    QVERIFY(!QFileInfo::exists(disk.root() + "/KARAOKE/Snapshots"));
    QCOMPARE(diskDigest(disk.root()), before);
}

// A sync changes its targets' books, never its source's: each target keeps
// a snapshot of the book it had; a dry run takes none.
void TestCliSnapshots::syncKeepsEachTargetsBook() {
    CliDisk source, target;
    QVERIFY2(source.make(), qPrintable(source.error()));
    QVERIFY2(target.make(), qPrintable(target.error()));
    QVERIFY(target.exec("UPDATE ORV_SongData SET Index_Title = 'Target title' WHERE songNo = 5"));
    source.close();
    target.close();
    const CliRun dry = runCli({"sync", source.root(), target.root(), "--dry-run"});
    QVERIFY2(dry.status == 0, dry.err.constData());
    QVERIFY(!QFileInfo::exists(target.root() + "/KARAOKE/Snapshots"));
    const CliRun sync = runCli({"sync", source.root(), target.root()});
    QVERIFY2(sync.status == 0, sync.err.constData());
    QVERIFY(!QFileInfo::exists(source.root() + "/KARAOKE/Snapshots"));
    const QStringList names = snapshotNames(target.root());
    QCOMPARE(names.size(), 1);
    QCOMPARE(titleIn(target.root() + "/KARAOKE/Snapshots/" + names[0], 5),
             QStringLiteral("'Target title'"));
}

void TestCliSnapshots::restoreAfterApply() {
    CliDisk disk;
    QVERIFY2(disk.make(), qPrintable(disk.error()));
    disk.close();
    const QString root = disk.root();
    const QString book = root + "/" + kBook;
    const QStringList rowsBefore = bookRows(book);
    QCOMPARE(rowsBefore.size(), 2);
    const QString header5 = headerTexts(root, 5);

    // A bad sheet: song 5 retitled, song 7 moved to 9.
    QTemporaryDir dir;
    QVERIFY(writeFile(dir.path() + "/bad.csv",
                      "number,title,singer,new_number\n5,Wrong Title,Singer,\n7,Title,Singer,9\n"));
    const CliRun apply = runCli({"apply", root, dir.path() + "/bad.csv"});
    QVERIFY2(apply.status == 0, apply.err.constData());
    QCOMPARE(headerTexts(root, 5), QStringLiteral("Wrong Title|Singer"));
    const QStringList rowsApplied = bookRows(book);
    const QStringList names = snapshotNames(root);
    QCOMPARE(names.size(), 1);

    // The snapshot back: song 5 whole as before (header and row), song 7's
    // row not restored (its files are now song 9's), song 9 kept.
    const CliRun restore = runCli({"restore", root, "--book", names[0].toUpper()});
    QCOMPARE(restore.status, 1);
    QVERIFY2(restore.out.contains("No. 7: its song files are gone; its row is not restored"),
             restore.out.constData());
    QVERIFY2(restore.out.contains("headers given the snapshot's texts again: 5\n"),
             restore.out.constData());
    QVERIFY2(restore.out.contains("not in the snapshot, kept as the book has them: 9\n"),
             restore.out.constData());
    QVERIFY2(restore.out.contains("kept as KARAOKE/ZephraDevice.db.Bak\n"),
             restore.out.constData());
    QCOMPARE(headerTexts(root, 5), header5);
    const QStringList rowsRestored = bookRows(book);
    QCOMPARE(rowsRestored.size(), 2);
    QCOMPARE(rowsRestored[0], rowsBefore[0]); // song 5, every column
    QVERIFY(rowsRestored[1].startsWith("9,"));
    QCOMPARE(rowsRestored[1], rowsApplied.filter(QRegularExpression("^9,")).value(0));
    QCOMPARE(shellRows(book, "SELECT songNo, Extension FROM ORV_Extension"),
             shellRows(root + "/KARAOKE/ZephraDevice.db.Bak",
                       "SELECT songNo, Extension FROM ORV_Extension"));
    // The book before the restore is kept (every row as the apply left it);
    // the restore took no snapshot of its own (it would push out the one
    // being restored).
    QCOMPARE(bookRows(root + "/KARAOKE/ZephraDevice.db.Bak"), rowsApplied);
    QCOMPARE(snapshotNames(root), names);
    // Book and files agree.
    const CliRun check = runCli({"check", root});
    QVERIFY2(check.status == 0, check.out.constData());
}

void TestCliSnapshots::restoreRefusesWhatIsNoSnapshot_data() {
    QTest::addColumn<QByteArray>("file"); // written as KARAOKE/Snapshots/other.db; empty: none
    QTest::addColumn<QString>("given");
    QTest::addColumn<QString>("message");
    QTest::newRow("unknown name") << QByteArray() << "ZephraDevice-20990101-000000.db"
                                  << "no snapshot 'ZephraDevice-20990101-000000.db'";
    QTest::newRow("not a book") << patternBytes(8192, 4) << "SNAPSHOTS/other.db"
                                << "is no sound book";
    QTest::newRow("a plain database without songs") << QByteArray() << "PLAIN"
                                                    << "is no sound book";
}

void TestCliSnapshots::restoreRefusesWhatIsNoSnapshot() {
    QFETCH(QByteArray, file);
    QFETCH(QString, given);
    QFETCH(QString, message);
    CliDisk disk;
    QVERIFY2(disk.make(), qPrintable(disk.error()));
    disk.close();
    const QString folder = disk.root() + "/KARAOKE/Snapshots";
    if (!file.isEmpty())
        QVERIFY(writeFile(folder + "/other.db", file));
    QTemporaryDir dir;
    if (given == "PLAIN") {
        given = dir.path() + "/plain.db";
        QProcess p;
        p.start("sqlcipher", {given, "CREATE TABLE t(x); INSERT INTO t VALUES (1);"});
        QVERIFY(p.waitForFinished(30000));
    }
    given.replace("SNAPSHOTS", folder);
    const QMap<QString, QByteArray> before = diskDigest(disk.root());
    const CliRun run = runCli({"restore", disk.root(), "--book", given});
    QCOMPARE(run.status, 2);
    QVERIFY2(run.err.contains(message.toUtf8()), run.err.constData());
    QCOMPARE(diskDigest(disk.root()), before);
}

void TestCliSnapshots::damagedBookFoundAndRebuilt() {
    CliDisk disk;
    QVERIFY2(disk.make(), qPrintable(disk.error()));
    // Enough rows that the middle of the file is a page of rows, not the
    // schema. The filler rows have no song files: the rebuilt book holds
    // the two songs only, their rows back from their headers.
    QVERIFY(disk.exec("BEGIN"));
    for (int n = 100; n < 700; ++n)
        QVERIFY(disk.exec("INSERT INTO ORV_SongData (songNo, Index_Title, Index_Singer, "
                          "National_Code, SongType) VALUES (?, ?, 'Filler', '0012', 12)",
                          {n, QStringLiteral("Filler title %1").arg(n)}));
    QVERIFY(disk.exec("COMMIT"));
    disk.close();
    const QString root = disk.root();
    const QString book = root + "/" + kBook;
    const QString songsOnly = "SELECT songNo, Index_Title, Index_Singer, National_Code FROM "
                              "ORV_SongData WHERE songNo < 100 ORDER BY songNo";
    const QStringList songRows = shellRows(book, songsOnly);
    QCOMPARE(songRows.size(), 2);
    QByteArray bytes = readFile(book);
    QVERIFY(bytes.size() > 16 * 1024);
    const int middle = bytes.size() / 2;
    bytes.replace(middle, 700, patternBytes(700, 11));
    QVERIFY(writeFile(book, bytes));

    // The check finds it and changes nothing.
    const CliRun check = runCli({"check", root});
    QCOMPARE(check.status, 1);
    QVERIFY2(check.out.contains("book-damaged 000000 KARAOKE/ZephraDevice.db: the book is "
                                "damaged (quick_check)"),
             check.out.constData());
    QCOMPARE(readFile(book), bytes);

    // The fix rebuilds it from the song files and keeps the damaged one.
    const CliRun fix = runCli({"check", root, "--fix"});
    QVERIFY2(fix.out.contains("book-damaged"), fix.out.constData());
    QVERIFY2(fix.out.contains("[fixed]"), fix.out.constData());
    QCOMPARE(readFile(root + "/KARAOKE/ZephraDevice.db.Bak"), bytes);
    QCOMPARE(shellRows(book, "PRAGMA integrity_check"), QStringList());
    QCOMPARE(shellRows(book, "SELECT count(*) FROM ORV_SongData"), QStringList{"2"});
    QCOMPARE(shellRows(book, songsOnly), songRows);
    const CliRun again = runCli({"check", root});
    QVERIFY2(again.status == 0, again.out.constData());
}

QTEST_GUILESS_MAIN(TestCliSnapshots)
#include "test_cli_snapshots.moc"
