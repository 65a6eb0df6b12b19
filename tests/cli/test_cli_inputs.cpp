// Hostile input through the built zephra-hdd-cli: one table of hostile texts
// judged alike by every entry point of a song's texts, sheets with NUL bytes
// and lone CRs, formula-like cells through list -> apply, song book outputs
// that are no regular file, deletions the book or the disk refuses, a fix
// that does not hold, the MIDI range refused to CDG and video songs, sync's
// quick check, and the messages that must say what is there.
#include "clidisk.h"
#include "clirun.h"
#include "core_api.h"
#include "db_store.h"
#include "hostiletexts.h"
#include "songchange.h"
#include "testfiles.h"
#include "tmpfsmount.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <utime.h>

namespace {

// One value of the book, as the sqlcipher shell reads it from the file (hex,
// so that every byte comes back); a null QString when there is no row.
QString shellValue(const QString &root, const QString &sql) {
    char key[2048] = {0};
    db_MakeKey(key);
    QProcess p;
    // Runs the sqlcipher shell on the book file as it lies on the disk, so each value is read back
    // from the bytes written and not from the tool's own answer.
    p.start(QStringLiteral("sqlcipher"), {root + QStringLiteral("/KARAOKE/ZephraDevice.db")});
    if (!p.waitForStarted(10000))
        return QStringLiteral("<no shell>");
    // The key goes in as an SQL string literal with its single quotes doubled. The query is
    // wrapped in hex(...) and prefixed with 'v:', so its line can be told apart from any other
    // output, and NUL bytes, line breaks or bytes that are not UTF-8 survive the line-based
    // output. For example, a title "A", newline, "B" comes back as v:410A42.
    p.write("PRAGMA key = '" + QByteArray(key).replace("'", "''") + "';\n" +
            "select 'v:' || hex((" + sql.toUtf8() + "));\n");
    // Closing the shell's input lets it exit after the two statements; left open, waitForFinished
    // would sit out its whole minute.
    p.closeWriteChannel();
    p.waitForFinished(60000);
    // Only the first line starting with "v:" counts. A line of just "v:" is what hex() gives for a
    // NULL (no row) or an empty text; both give a null QString.
    for (const QByteArray &line : p.readAllStandardOutput().split('\n'))
        if (line.startsWith("v:"))
            return line.size() == 2 ? QString()
                                    : QString::fromUtf8(QByteArray::fromHex(line.mid(2).trimmed()));
    // No "v:" line at all, as when the key does not open the file or the query fails, also gives a
    // null QString.
    return QString();
}

QString titleOf(const QString &root, int songNo) {
    return shellValue(
        root, QStringLiteral("select Index_Title from ORV_SongData where songNo = %1").arg(songNo));
}

QString singerOf(const QString &root, int songNo) {
    return shellValue(
        root,
        QStringLiteral("select Index_Singer from ORV_SongData where songNo = %1").arg(songNo));
}

// The count comes back through hex like any value: 12 rows print as v:3132, decode to "12" and
// toInt gives 12. The text "<no shell>" and a null QString both give 0.
int rowCount(const QString &root) {
    return shellValue(root, QStringLiteral("select count(*) from ORV_SongData")).toInt();
}

// A sheet field as a spreadsheet program writes it: in quotes, quotes doubled.
QByteArray quoted(const QString &text) {
    // The quotes keep commas, line breaks and NUL bytes inside one field. For example, He said
    // "hi" becomes "He said ""hi""".
    return '"' + text.toUtf8().replace("\"", "\"\"") + '"';
}

// Decodes the error output as UTF-8, so that the checks with contains() also match messages that
// hold letters outside ASCII.
QString errText(const CliRun &run) {
    return QString::fromUtf8(run.err);
}

// Every file below root with its bytes and modification time.
QMap<QString, QByteArray> diskBytes(const QString &root) {
    // Paths are relative to root and joined with '/', one level at a time through the recursion.
    // Without QDir::Hidden, names starting with a dot are not listed.
    QMap<QString, QByteArray> files;
    const QStringList all = QDir(root).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &name : all) {
        const QString path = root + QLatin1Char('/') + name;
        if (QFileInfo(path).isDir()) {
            const auto inner = diskBytes(path);
            for (auto it = inner.cbegin(); it != inner.cend(); ++it)
                files.insert(name + QLatin1Char('/') + it.key(), it.value());
        } else if (!name.endsWith(QLatin1String(".lock"))) {
            files.insert(name, readFile(path));
        }
    }
    return files;
}

// Copies a folder tree (files and folders only).
bool copyTree(const QString &from, const QString &to) {
    // Hidden entries are copied too. The first failure returns false, and what was copied so far
    // stays in place.
    if (!QDir().mkpath(to))
        return false;
    for (const QFileInfo &entry :
         QDir(from).entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden)) {
        const QString target = to + QLatin1Char('/') + entry.fileName();
        if (entry.isDir() ? !copyTree(entry.filePath(), target)
                          : !QFile::copy(entry.filePath(), target))
            return false;
    }
    return true;
}

} // namespace

// Most tests share disk_, made once with songs 5 and 7, so their changes build on one another: a
// row's text stays on the song for the next row and the next test.
class TestCliInputs : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    // Every hostile text becomes a row. The file name test gets only those marked inFileName,
    // since some texts cannot be part of a file name.
    void editHoldsTextsToTheRule_data() { hostileRows(); }
    void editHoldsTextsToTheRule();
    void applyHoldsTextsToTheRule_data() { hostileRows(); }
    void applyHoldsTextsToTheRule();
    void catalogHoldsTextsToTheRule_data() { hostileRows(); }
    void catalogHoldsTextsToTheRule();
    void fileNamesHeldToTheRule_data() { hostileRows(true); }
    void fileNamesHeldToTheRule();
    void numbersAndCountriesReadAlike();
    void listedSheetAppliesUnchanged();
    void badSheetsRefusedWithTheirLine_data();
    void badSheetsRefusedWithTheirLine();
    void songbookWritesOnlyRegularFiles_data();
    void songbookWritesOnlyRegularFiles();
    void songbookLongHeadingKeepsTheCover();
    void deleteTellsWhatWasNotDone();
    void deleteOnReadOnlyDisk_data();
    void deleteOnReadOnlyDisk();
    void fixReportedOnlyWhenItHolds();
    void videoSongsStayBelowTheMidiRange();
    void syncCopiesChangedBytesPastTheHeader();
    void lockInTheWayIsDescribed();
    void caseTwinDataFileIsAFinding();
    void catalogSaysWhichNumbersItUsed();
    void importOnAFullDiskSaysSo();
    void rebuildWithoutBookKeepsNoBackup();
    void readingWithoutBookCreatesNone();

private:
    // The shared hostile texts as the rows of a table test.
    static void hostileRows(bool fileNamesOnly = false);
    CliDisk disk_;
    // Every catalog and file name row takes the next number from 100, so no import lands on songs
    // 5 and 7 or on an earlier row's song.
    int nextNo_ = 100; // the catalog and file name imports' numbers
    // Holds the sheets and clips. Tests overwrite the same names in it, such as clip.mp4 and
    // changes.csv.
    QTemporaryDir media_;
};

void TestCliInputs::initTestCase() {
    QVERIFY2(disk_.make(), qPrintable(disk_.error()));
    // The disk is closed before any command runs, so this process holds no connection to the book
    // while the tool works on it.
    disk_.close();
    QVERIFY(media_.isValid());
}

void TestCliInputs::cleanupTestCase() {
    disk_.close();
}

void TestCliInputs::hostileRows(bool fileNamesOnly) {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("accepted");
    for (const HostileText &h : hostileTexts())
        if (h.inFileName || !fileNamesOnly)
            QTest::newRow(h.name) << h.text << h.accepted;
}

void TestCliInputs::editHoldsTextsToTheRule() {
    QFETCH(QString, text);
    QFETCH(bool, accepted);
    // The command exits 2 on a refused text, the exit of a usage error. The field read back must
    // then be exactly what it was; on acceptance it must be exactly the text, byte for byte
    // through the hex reading.
    const QString root = disk_.root();
    for (const char *field : {"--title", "--singer"}) {
        const bool title = QByteArray(field) == "--title";
        const QString before = title ? titleOf(root, 5) : singerOf(root, 5);
        const CliRun run = runCli({"edit", root, "5", field, text});
        QCOMPARE(run.status, accepted ? 0 : 2);
        QCOMPARE(title ? titleOf(root, 5) : singerOf(root, 5), accepted ? text : before);
        // A refused edit must say that nothing changed; the comparison above shows that it really
        // did not.
        if (!accepted)
            QVERIFY2(errText(run).contains("nothing changed"), run.err.constData());
    }
}

void TestCliInputs::applyHoldsTextsToTheRule() {
    QFETCH(QString, text);
    QFETCH(bool, accepted);
    const QString root = disk_.root();
    // Song 7 is set to known texts before each row, so that a refused sheet can be checked against
    // them whatever the previous row left.
    QVERIFY(runCli({"edit", root, "7", "--title", "Before", "--singer", "Someone"}).status == 0);
    const QString sheet = media_.path() + "/changes.csv";
    QVERIFY(writeFile(sheet, "number,title,singer\n7," + quoted(text) + "," + quoted(text) + "\n"));
    const CliRun run = runCli({"apply", root, sheet});
    QCOMPARE(run.status, accepted ? 0 : 1);
    QCOMPARE(titleOf(root, 7), accepted ? text : QStringLiteral("Before"));
    QCOMPARE(singerOf(root, 7), accepted ? text : QStringLiteral("Someone"));
    if (!accepted)
        QVERIFY2(errText(run).contains("line 2: error: the title"), run.err.constData());
}

void TestCliInputs::catalogHoldsTextsToTheRule() {
    QFETCH(QString, text);
    QFETCH(bool, accepted);
    const QString root = disk_.root();
    const int songNo = nextNo_++;
    QVERIFY(writeFile(media_.path() + "/clip.mp4", mp4Bytes(3000, quint32(songNo))));
    const QString sheet = media_.path() + "/catalog.csv";
    QVERIFY(writeFile(sheet, "number,title,singer,file\n" + QByteArray::number(songNo) + "," +
                                 quoted(text) + "," + quoted(text) + ",clip.mp4\n"));
    // Rows are counted before the import: an accepted text adds exactly one row, and a refused one
    // adds none and leaves no song file under the number.
    const int rows = rowCount(root);
    const CliRun run = runCli({"import", root, "--catalog", sheet, "--on-invalid", "import"});
    QCOMPARE(run.status, accepted ? 0 : 1);
    QCOMPARE(rowCount(root), rows + (accepted ? 1 : 0));
    QCOMPARE(QFileInfo::exists(root + "/" + CliDisk::songFile(songNo)), accepted);
    if (accepted) {
        QCOMPARE(titleOf(root, songNo), text);
        QCOMPARE(singerOf(root, songNo), text);
    } else {
        QVERIFY2(errText(run).contains("nothing was imported"), run.err.constData());
    }
}

void TestCliInputs::fileNamesHeldToTheRule() {
    QFETCH(QString, text);
    QFETCH(bool, accepted);
    const QString root = disk_.root();
    const int songNo = nextNo_++;
    QTemporaryDir folder;
    // The name is the text, a dash and "Band", so the title taken from the file name must be the
    // text itself, as checked after the import.
    const QString file = folder.path() + "/" + text + "-Band.mp4";
    QVERIFY(writeFile(file, mp4Bytes(2000, quint32(songNo))));
    const int rows = rowCount(root);
    const CliRun run = runCli(
        {"import", root, "--on-invalid", "import", "--start", QString::number(songNo), file});
    QCOMPARE(run.status, accepted ? 0 : 1);
    QCOMPARE(rowCount(root), rows + (accepted ? 1 : 0));
    if (accepted)
        QCOMPARE(titleOf(root, songNo), text);
    else
        QVERIFY2(errText(run).contains("the title") && errText(run).contains("not imported"),
                 run.err.constData());
}

// A number in digits and a country name in any letter case, as in a sheet.
void TestCliInputs::numbersAndCountriesReadAlike() {
    const QString root = disk_.root();
    // A number with a sign is refused: exit 2 from edit, exit 1 from apply, and the title stays as
    // it was in both.
    CliRun run = runCli({"edit", root, "+5", "--title", "Signed"});
    QCOMPARE(run.status, 2);
    QVERIFY(titleOf(root, 5) != "Signed");
    const QString sheet = media_.path() + "/signed.csv";
    QVERIFY(writeFile(sheet, "number,title\n+5,Signed\n"));
    QCOMPARE(runCli({"apply", root, sheet}).status, 1);
    QVERIFY(titleOf(root, 5) != "Signed");

    // Spaces around a number are accepted, and a country stored from "kOREA" is found by "korea".
    run = runCli({"edit", root, " 5 ", "--country", "kOREA"});
    QCOMPARE(run.status, 0);
    run = runCli({"list", root, "--country", "korea"});
    QCOMPARE(run.status, 0);
    // The row must start the output or follow a line break, so a row of song 15 or 105 ("15|",
    // "105|") cannot match.
    QVERIFY2(run.out.contains("\n5|") || run.out.startsWith("5|"), run.out.constData());
}

// list --format csv guards formula-like cells with an apostrophe; apply reads
// them back to the texts they were, so an untouched sheet changes nothing,
// even over a text the rule would now refuse.
void TestCliInputs::listedSheetAppliesUnchanged() {
    // A disk of its own, since the texts go into the book straight through SQL and so skip the
    // rule that edit and apply hold.
    CliDisk disk;
    QVERIFY2(disk.make(), qPrintable(disk.error()));
    // Song 5's title starts with '=' and its singer with '@', the kinds of cell a spreadsheet
    // would read as a formula.
    QVERIFY(disk.exec("UPDATE ORV_SongData SET Index_Title = ?, Index_Singer = ? WHERE songNo = 5",
                      {QStringLiteral("=cmd|' C calc'!A0 - x"), QStringLiteral("@user")}));
    // Song 7's singer already starts with an apostrophe, so the guard must be told apart from a
    // text's own first character.
    QVERIFY(disk.exec("UPDATE ORV_SongData SET Index_Title = ?, Index_Singer = ? WHERE songNo = 7",
                      {QStringLiteral("Old\tTabbed"), QStringLiteral("'=quoted")}));
    disk.close();
    const QString root = disk.root();

    // Both the plain sheet and the --excel one must guard the same cells and apply back unchanged.
    for (const bool excel : {false, true}) {
        QStringList arguments{"list", root, "--format", "csv"};
        if (excel)
            arguments << "--excel";
        const CliRun list = runCli(arguments);
        QCOMPARE(list.status, 0);
        // The guard is one apostrophe put in front: "=cmd…" is listed as "'=cmd…", and "'=quoted"
        // as "''=quoted".
        for (const char *guarded : {",'=cmd|' C calc'!A0 - x,'@user,", ",''=quoted,"})
            QVERIFY2(list.out.contains(guarded), list.out.constData());
        const QString sheet = media_.path() + "/listed.csv";
        QVERIFY(writeFile(sheet, list.out));
        // The listing is applied back as it is: two songs unchanged and every file byte for byte
        // the same, so the guards are taken off again and the old texts are not held to today's
        // rule.
        const QMap<QString, QByteArray> before = diskBytes(root);
        const CliRun apply = runCli({"apply", root, sheet});
        QCOMPARE(apply.status, 0);
        QVERIFY2(apply.out.contains("0 retitled, 0 renumbered, 2 unchanged"),
                 apply.out.constData());
        QCOMPARE(diskBytes(root), before);
    }

    // A changed cell, guarded as the program guards it, becomes its text.
    const QString sheet = media_.path() + "/changed.csv";
    // One leading apostrophe is taken off each cell, inside quotes too: '+new gives +new, "'@at"
    // gives @at, and ''twice gives 'twice.
    QVERIFY(writeFile(sheet, "number,title,singer\n5,'+new,'-minus\n7,\"'@at\",''twice\n"));
    const CliRun apply = runCli({"apply", root, sheet});
    QCOMPARE(apply.status, 0);
    QCOMPARE(titleOf(root, 5), QStringLiteral("+new"));
    QCOMPARE(singerOf(root, 5), QStringLiteral("-minus"));
    QCOMPARE(titleOf(root, 7), QStringLiteral("@at"));
    QCOMPARE(singerOf(root, 7), QStringLiteral("'twice"));
}

void TestCliInputs::badSheetsRefusedWithTheirLine_data() {
    QTest::addColumn<bool>("catalog");
    QTest::addColumn<QByteArray>("sheet");
    QTest::addColumn<QString>("expected");
    // The NUL is built with an explicit length, since a string literal would end at it. Joined
    // with '+', it stays inside the sheet's bytes.
    const QByteArray nul("\0", 1);
    QTest::newRow("apply: NUL in a field")
        << false << QByteArray("number,title\n5,New One\n7,Two" + nul + "X\n5,Three\n")
        << "line 3: error: the text holds a NUL byte";
    QTest::newRow("apply: NUL after CR line ends")
        << false << QByteArray("number,title\r5,One\r7,T" + nul + "\r")
        << "line 3: error: the text holds a NUL byte";
    QTest::newRow("apply: not UTF-8 after CR line ends")
        << false << QByteArray("number,title\r5,One\r7,\xff\r")
        << "line 3: error: the text is not UTF-8";
    QTest::newRow("apply: CR inside quotes is a line")
        << false << QByteArray("number,title\r5,\"One\rTwo\"\r7,\xff\r")
        << "line 4: error: the text is not UTF-8";
    QTest::newRow("catalog: NUL in a field")
        << true
        << QByteArray("number,title,singer,file\n300,A,B,clip.mp4\n301,C" + nul +
                      ",D,clip.mp4\n302,E,F,clip.mp4\n")
        << "line 3: error: the text holds a NUL byte";
}

void TestCliInputs::badSheetsRefusedWithTheirLine() {
    QFETCH(bool, catalog);
    QFETCH(QByteArray, sheet);
    QFETCH(QString, expected);
    const QString root = disk_.root();
    // The catalog rows name clip.mp4, so it must exist for the catalog sheet to get as far as its
    // bad line.
    QVERIFY(writeFile(media_.path() + "/clip.mp4", mp4Bytes(3000, 77)));
    const QString path = media_.path() + "/bad.csv";
    QVERIFY(writeFile(path, sheet));
    const QMap<QString, QByteArray> before = diskBytes(root);
    const CliRun run =
        catalog ? runCli({"import", root, "--catalog", path}) : runCli({"apply", root, path});
    QCOMPARE(run.status, 1);
    QVERIFY2(errText(run).contains(expected), run.err.constData());
    // A refused sheet writes nothing: every file of the disk, the book included, is as it was.
    QCOMPARE(diskBytes(root), before);
}

void TestCliInputs::songbookWritesOnlyRegularFiles_data() {
    QTest::addColumn<QString>("kind");
    QTest::newRow("character device") << "device";
    QTest::newRow("FIFO") << "fifo";
    QTest::newRow("regular file") << "file";
    QTest::newRow("missing folder") << "missing";
}

void TestCliInputs::songbookWritesOnlyRegularFiles() {
    QFETCH(QString, kind);
    QTemporaryDir dir;
    QString out = dir.path() + "/book.pdf";
    if (kind == "device") {
        // The null device's numbers: a node that is no file.
        if (::mknod(QFile::encodeName(out).constData(), S_IFCHR | 0666, makedev(1, 3)) != 0)
            QSKIP("mknod needs root");
    } else if (kind == "fifo") {
        QVERIFY(makeFifo(out));
    } else if (kind == "file") {
        QVERIFY(writeFile(out, "old"));
    } else {
        out = dir.path() + "/no/such/folder/book.pdf";
    }
    const CliRun run = runCli({"songbook", disk_.root(), out});
    struct stat info {};
    // lstat looks at the node itself and does not follow it, so a FIFO or device that is still
    // there is seen for what it is.
    const bool there = ::lstat(QFile::encodeName(out).constData(), &info) == 0;
    if (kind == "file") {
        QCOMPARE(run.status, 0);
        QVERIFY(readFile(out).startsWith("%PDF"));
    } else if (kind == "missing") {
        // A missing folder is a failure to write (exit 1); an output that is no regular file is
        // refused up front as a usage error (exit 2).
        QCOMPARE(run.status, 1); // a write failure, not a usage error
        QVERIFY2(errText(run).contains("cannot be written"), run.err.constData());
        QVERIFY(!there);
    } else {
        QCOMPARE(run.status, 2);
        QVERIFY2(errText(run).contains("is not a regular file"), run.err.constData());
        QVERIFY(there);
        // The node must still be the same kind of node. The folder must hold nothing else, neither
        // a "book.pdf.pdf" nor a temporary file left behind.
        QVERIFY(kind == "device" ? S_ISCHR(info.st_mode) : S_ISFIFO(info.st_mode));
        QVERIFY(!QFileInfo::exists(out + ".pdf"));
        QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System),
                 QStringList{"book.pdf"});
    }
}

void TestCliInputs::songbookLongHeadingKeepsTheCover() {
    QTemporaryDir dir;
    const QString out = dir.path() + "/book.pdf";
    QString heading;
    // Builds a heading of a hundred words, "Venue0 " to "Venue99 ", far longer than one line of
    // the cover.
    for (int i = 0; i < 100; ++i)
        heading += QStringLiteral("Venue%1 ").arg(i);
    const CliRun run = runCli({"songbook", disk_.root(), out, "--heading", heading});
    QCOMPARE(run.status, 0);
    QProcess p;
    // Only page 1, the cover, is turned to text. The heading must be cut with an ellipsis before
    // "Venue99", and the song count and the title part must still be on the page.
    p.start("pdftotext", {"-f", "1", "-l", "1", out, "-"});
    QVERIFY(p.waitForFinished(60000));
    const QString cover = QString::fromUtf8(p.readAllStandardOutput());
    QVERIFY2(cover.contains(QStringLiteral("\u2026")), qPrintable(cover));
    QVERIFY2(cover.contains(QRegularExpression("\\d+ songs")), qPrintable(cover));
    QVERIFY2(cover.contains("By Title") || cover.contains("Title"), qPrintable(cover));
    QVERIFY2(!cover.contains("Venue99"), qPrintable(cover));
}

// Another program holding the book's write lock: the song keeps its files
// and its row, and the message says so.
void TestCliInputs::deleteTellsWhatWasNotDone() {
    CliDisk disk;
    QVERIFY2(disk.make(), qPrintable(disk.error()));
    // Read before the lock is taken: closing any descriptor of the book's
    // file in this process would drop the lock.
    const QByteArray songFile = readFile(disk.path(CliDisk::songFile(5)));
    // BEGIN IMMEDIATE takes the book's write lock through this process's open connection and holds
    // it while the tool runs. The rollback after the run lets it go again.
    QVERIFY(sqlite3_exec(disk.db(), "BEGIN IMMEDIATE;", nullptr, nullptr, nullptr) == SQLITE_OK);
    const CliRun run = runCli({"delete", disk.root(), "--songs", "5", "--yes"});
    sqlite3_exec(disk.db(), "ROLLBACK;", nullptr, nullptr, nullptr);
    // The run must fail with exit 1, and its message must say that the song is kept and must not
    // claim that files were removed.
    QVERIFY2(run.status == 1, run.out + run.err);
    QVERIFY2(errText(run).contains("song 5 was not deleted") &&
                 errText(run).contains("its files and its row are kept") &&
                 !errText(run).contains("files are removed"),
             run.err.constData());
    QCOMPARE(readFile(disk.path(CliDisk::songFile(5))), songFile);
    disk.close();
    // After closing, the row read from the file still has the title the disk was made with.
    QCOMPARE(titleOf(disk.root(), 5), QStringLiteral("Title"));
}

// A disk mounted read-only: nothing is deleted, and the operator is told
// so, with the reason, whether songs are picked or a range is given.
void TestCliInputs::deleteOnReadOnlyDisk_data() {
    QTest::addColumn<QStringList>("selection");
    QTest::addColumn<QByteArray>("said");
    QTest::newRow("picked songs") << QStringList{"--songs", "5"} << QByteArray("not deleted");
    QTest::newRow("range") << QStringList{"--range", "1-9"} << QByteArray("nothing was deleted");
}

void TestCliInputs::deleteOnReadOnlyDisk() {
    QFETCH(QStringList, selection);
    QFETCH(QByteArray, said);
    CliDisk disk;
    QVERIFY2(disk.make(), qPrintable(disk.error()));
    disk.close();
    QTemporaryDir dir;
    // A 16 MB tmpfs gives a disk that can be made read-only. Without root, or if it cannot be made
    // read-only, the test is skipped.
    TmpfsMount mount(dir.path() + "/ro", "size=16m");
    if (!mount.mounted())
        QSKIP("no tmpfs can be mounted here (needs root)");
    const QString root = dir.path() + "/ro/disk";
    // The disk is copied in while the mount can still be written; only then is it made read-only.
    QVERIFY(copyTree(disk.root(), root));
    if (!mount.readOnly())
        QSKIP("the tmpfs cannot be made read-only");
    const QMap<QString, QByteArray> before = diskBytes(root);
    const CliRun run = runCli(QStringList{"delete", root} + selection + QStringList{"--yes"});
    QVERIFY(run.status != 0);
    // "0 songs deleted" may be printed, but no count from 1 up: "3 songs deleted" fails the test.
    QVERIFY2(
        !errText(run).contains("are removed") &&
            !QString::fromUtf8(run.out).contains(QRegularExpression("[1-9]\\d* songs deleted")),
        run.err.constData());
    // "ead-only" matches both "Read-only" and "read-only" in the reason given.
    QVERIFY2(errText(run).contains(QString::fromUtf8(said)) &&
                 (errText(run).contains("ead-only") || errText(run).contains("readonly")),
             run.err.constData());
    QCOMPARE(diskBytes(root), before);
}

// A singer beginning with a byte order mark (from an older program) cannot
// be held by the row as the header has it: the fix is tried, read back and
// not reported as done.
void TestCliInputs::fixReportedOnlyWhenItHolds() {
    CliDisk disk;
    QVERIFY2(disk.make(), qPrintable(disk.error()));
    // The song's header is rewritten with a singer starting with U+FEFF, while the book row keeps
    // the text it had.
    QCOMPARE(int(songchange_RewriteHeader(disk.db(), 5, QStringLiteral("Title"),
                                          QChar(0xFEFF) + QStringLiteral("Singer"), 12)),
             int(HeaderEditResult::Done));
    disk.close();
    const CliRun check = runCli({"check", disk.root()});
    // If the check sees no mismatch, the header kept the mark as the row does, and the test is
    // skipped.
    if (!check.out.contains("row-header-mismatch"))
        QSKIP("the header keeps the mark as the row does: nothing to fix");
    const CliRun fix = runCli({"check", disk.root(), "--fix"});
    const CliRun again = runCli({"check", disk.root()});
    const bool held = !again.out.contains("row-header-mismatch");
    // "[fixed]" must be printed exactly when a later check no longer finds the mismatch; the fix
    // then exits 0, and 1 when the fix did not hold.
    QVERIFY2(fix.out.contains("[fixed]") == held, fix.out.constData());
    QCOMPARE(fix.status, held ? 0 : 1);
}

void TestCliInputs::videoSongsStayBelowTheMidiRange() {
    CliDisk disk;
    QVERIFY2(disk.make(), qPrintable(disk.error()));
    disk.close();
    const QString root = disk.root();
    const QMap<QString, QByteArray> before = diskBytes(root);
    // Song 7 is a video song: both the first MIDI number, 800000, and the top, 999999, are refused
    // with exit 1.
    for (const char *to : {"800000", "999999"}) {
        const CliRun run = runCli({"renumber", root, "7", to});
        QCOMPARE(run.status, 1);
        QVERIFY2(errText(run).contains("above 799999"), run.err.constData());
    }
    const QString sheet = media_.path() + "/midi.csv";
    QVERIFY(writeFile(sheet, "number,new_number\n7,800000\n"));
    const CliRun apply = runCli({"apply", root, sheet});
    QCOMPARE(apply.status, 1);
    QVERIFY2(errText(apply).contains("line 2: error: No. 800000 is above 799999"),
             apply.err.constData());
    // Neither the refused renumbers nor the refused sheet changes any byte. 799999, the last
    // number below the range, is then taken, and the row moves with its title.
    QCOMPARE(diskBytes(root), before);
    QCOMPARE(runCli({"renumber", root, "7", "799999"}).status, 0);
    QCOMPARE(titleOf(root, 799999), QStringLiteral("Title"));
}

// A byte changed past the header, the size kept: the source's newer time
// makes the song copied again, and the copy keeps that time.
void TestCliInputs::syncCopiesChangedBytesPastTheHeader() {
    CliDisk source;
    QVERIFY2(source.make(), qPrintable(source.error()));
    source.close();
    QTemporaryDir dir;
    const QString target = dir.path() + "/target";
    QVERIFY(QDir().mkpath(target));
    QCOMPARE(runCli({"prepare", target}).status, 0);
    QCOMPARE(runCli({"sync", source.root(), target}).status, 0);
    const QString data = CliDisk::dataFile(CliDisk::kVideoSong);
    const QString sourceData = source.root() + "/" + data;
    // The first sync gives the copy the source's modification time; the second sync relies on that
    // time to see the change.
    QCOMPARE(QFileInfo(target + "/" + data).lastModified(), QFileInfo(sourceData).lastModified());

    // Sizes and first 2048 bytes alike, the time an hour later.
    QByteArray bytes = readFile(sourceData);
    QVERIFY(bytes.size() > 3000);
    // The byte at offset 3000, past the 2048 bytes of the header, is changed by XOR while the size
    // stays the same.
    bytes[3000] = char(bytes[3000] ^ 0x5a);
    QVERIFY(writeFile(sourceData, bytes));
    // An hour past the copy's time, set as both the access and modification times, so only the
    // newer time tells the files apart.
    const QDateTime later = QFileInfo(target + "/" + data).lastModified().addSecs(3600);
    struct utimbuf times {
        later.toSecsSinceEpoch(), later.toSecsSinceEpoch()
    };
    QCOMPARE(::utime(QFile::encodeName(sourceData).constData(), &times), 0);
    QCOMPARE(QFileInfo(sourceData).lastModified().toSecsSinceEpoch(), later.toSecsSinceEpoch());

    const CliRun run = runCli({"sync", source.root(), target});
    QCOMPARE(run.status, 0);
    // One file replaced and the copy equal to the changed bytes; a third sync replaces nothing.
    QVERIFY2(run.out.contains("0 added, 1 replaced"), run.out.constData());
    QCOMPARE(readFile(target + "/" + data), bytes);
    QCOMPARE(QFileInfo(target + "/" + data).lastModified(), QFileInfo(sourceData).lastModified());
    const CliRun again = runCli({"sync", source.root(), target});
    QVERIFY2(again.out.contains("0 replaced") && again.out.contains("2 same"),
             again.out.constData());

    // A target inside the source, or the source inside a target.
    for (const QStringList &pair :
         {QStringList{source.root(), source.root() + "/SONG"},
          QStringList{source.root() + "/KARAOKE/..", source.root() + "/MTV"}}) {
        // Each target is given a KARAOKE folder so that it looks like a disk; the refusal must
        // then be about the nesting, with exit 2.
        QDir().mkpath(pair[1] + "/KARAOKE");
        const CliRun inside = runCli({"sync", pair[0], pair[1]});
        QCOMPARE(inside.status, 2);
        QVERIFY2(errText(inside).contains("one inside the other"), inside.err.constData());
    }
}

void TestCliInputs::lockInTheWayIsDescribed() {
    CliDisk disk;
    QVERIFY2(disk.make(), qPrintable(disk.error()));
    disk.close();
    const QString lock = disk.path("KARAOKE/ZephraDevice.lock");

    // A folder with something in it under the lock file's name.
    QVERIFY(writeFile(lock + "/inside.txt", "x"));
    CliRun run = runCli({"check", disk.root(), "--fix"}); // a command that takes the lock
    QCOMPARE(run.status, 2);
    QVERIFY2(errText(run).contains("is a folder, not a lock file"), run.err.constData());
    // The folder is removed, so that the holder below can take the lock file.
    QVERIFY(QDir(lock).removeRecursively());

    // A live holder whose name holds control characters: shown escaped.
    QProcess holder;
    // The holder program takes the disk's lock and prints "taken" once it holds it. The loop reads
    // until a full line is there, waiting up to ten seconds each time.
    holder.start(QStringLiteral(DISKLOCK_HOLDER), {disk.root()});
    QVERIFY(holder.waitForStarted(10000));
    while (!holder.canReadLine() && holder.waitForReadyRead(10000)) {
    }
    QCOMPARE(holder.readLine().trimmed(), QByteArray("taken"));
    QByteArray text = readFile(lock);
    // The lock file's program name is given an ESC sequence, a BEL, a screen clear and the UTF-8
    // bytes of U+202E. Printed raw, these would act on the terminal.
    text.replace("program=disklock-holder", "program=evil\x1b]0;owned\x07\x1b[2J\xe2\x80\xae");
    QVERIFY(writeFile(lock, text));
    // Shown escaped both where the lock is taken and where a reader is
    // refused the disk.
    run = runCli({"check", disk.root(), "--fix"});
    const CliRun reader = runCli({"list", disk.root()});
    // The holder is let go only after both runs, so each of them met a live lock.
    holder.closeWriteChannel();
    holder.waitForFinished(10000);
    QFile::remove(lock);
    QCOMPARE(run.status, 2);
    QVERIFY2(!run.err.contains('\x1b') && !run.err.contains('\x07') &&
                 !run.err.contains("\xe2\x80\xae"),
             run.err.constData());
    QVERIFY2(run.err.contains("evil\\x1b]0;owned\\x07\\x1b[2J\\u202e"), run.err.constData());
    QCOMPARE(reader.status, 2);
    QVERIFY2(!reader.err.contains('\x1b') && !reader.err.contains('\x07') &&
                 !reader.err.contains("\xe2\x80\xae"),
             reader.err.constData());
    QVERIFY2(reader.err.contains("evil\\x1b]0;owned\\x07\\x1b[2J\\u202e"), reader.err.constData());
}

void TestCliInputs::caseTwinDataFileIsAFinding() {
    CliDisk disk;
    QVERIFY2(disk.make(), qPrintable(disk.error()));
    disk.close();
    QCOMPARE(runCli({"check", disk.root()}).status, 0);
    const QString data = disk.path(CliDisk::dataFile(CliDisk::kVideoSong));
    // The same name with its last three characters in lower case. The comparison makes sure the
    // name really differs, so that the copy is a second file.
    const QString twin = data.left(data.size() - 3) + data.right(3).toLower();
    QVERIFY(twin != data);
    QVERIFY(QFile::copy(data, twin));
    const CliRun run = runCli({"check", disk.root()});
    // The check must report the two names as one number, since the player would see them as one
    // name.
    QCOMPARE(run.status, 1);
    QVERIFY2(run.out.contains("duplicate-number") && run.out.contains("one name on the player"),
             run.out.constData());
}

void TestCliInputs::catalogSaysWhichNumbersItUsed() {
    CliDisk disk;
    QVERIFY2(disk.make(), qPrintable(disk.error()));
    disk.close();
    QTemporaryDir dir;
    QVERIFY(writeFile(dir.path() + "/a.mp4", mp4Bytes(2000, 1)));
    QVERIFY(writeFile(dir.path() + "/b.mp4", mp4Bytes(2000, 2)));
    const QString sheet = dir.path() + "/catalog.csv";
    QVERIFY(writeFile(sheet, "number,title,singer,file\n7,A,S,a.mp4\n8,B,S,b.mp4\n"));
    // With "next", a taken number moves the song to the next free number and says so on its line.
    const CliRun run = runCli({"import", disk.root(), "--catalog", sheet, "--on-conflict", "next",
                               "--on-invalid", "import"});
    QCOMPARE(run.status, 0);
    // 7 is taken: the first free number from there is 8, and line 3 then
    // finds 8 taken by line 2's song.
    QVERIFY2(run.out.contains("line 2: imported as No. 8 (No. 7 is taken)"), run.out.constData());
    QVERIFY2(run.out.contains("line 3: imported as No. 9 (No. 8 is taken)"), run.out.constData());
    QCOMPARE(titleOf(disk.root(), 8), QStringLiteral("A"));
    QCOMPARE(titleOf(disk.root(), 9), QStringLiteral("B"));
}

void TestCliInputs::importOnAFullDiskSaysSo() {
    QTemporaryDir dir;
    const QString root = dir.path() + "/small";
    // A 768 KB tmpfs, against a 2 MB file (2 << 20 bytes), so the copy cannot fit.
    TmpfsMount mount(root, "size=768k");
    if (!mount.mounted())
        QSKIP("no tmpfs can be mounted here (needs root)");
    QCOMPARE(runCli({"prepare", root}).status, 0);
    const QString file = media_.path() + "/Big-Band.mp4";
    QVERIFY(writeFile(file, mp4Bytes(2 << 20, 9)));
    const CliRun run = runCli({"import", root, "--on-invalid", "import", file});
    QCOMPARE(run.status, 1);
    QVERIFY2(errText(run).contains("the copy failed: the disk is full"), run.err.constData());
    // The failed copy leaves no row behind.
    QCOMPARE(rowCount(root), 0);
}

void TestCliInputs::rebuildWithoutBookKeepsNoBackup() {
    CliDisk disk;
    QVERIFY2(disk.make(), qPrintable(disk.error()));
    disk.close();
    // With the book removed, rebuild has no book to back up and leaves no .Bak file; it finds the
    // disk's two songs from their files.
    QVERIFY(QFile::remove(disk.path("KARAOKE/ZephraDevice.db")));
    const CliRun run = runCli({"rebuild", disk.root()});
    QCOMPARE(run.status, 0);
    QVERIFY2(run.out.contains("there was no book to keep"), run.out.constData());
    QCOMPARE(QDir(disk.path("KARAOKE")).entryList({"*.Bak*"}, QDir::Files), QStringList());
    QCOMPARE(rowCount(disk.root()), 2);
    // With a book, the book is kept.
    QCOMPARE(runCli({"rebuild", disk.root()}).status, 0);
    // A second rebuild, now with a book, keeps the old one as the .Bak copy.
    QCOMPARE(QDir(disk.path("KARAOKE")).entryList({"*.Bak*"}, QDir::Files),
             QStringList{"ZephraDevice.db.Bak"});
}

// A disk whose book is missing is read as an empty book: the commands that
// only read create no book file and write nothing, and say that the book is
// missing; the first command that changes the disk makes it.
void TestCliInputs::readingWithoutBookCreatesNone() {
    CliDisk disk;
    QVERIFY2(disk.make(), qPrintable(disk.error()));
    disk.close();
    const QString book = disk.path("KARAOKE/ZephraDevice.db");
    QVERIFY(QFile::remove(book));
    const QMap<QString, QByteArray> before = diskBytes(disk.root());
    const QString out = media_.path() + "/nobook";
    // Each of these only reads. Any exit from 0 to 2 is accepted, since findings or a missing book
    // may give 1 or 2, but each must say that the book is missing.
    const QList<QStringList> reading{{"list", disk.root()},
                                     {"list", disk.root(), "--format", "csv"},
                                     {"check", disk.root()},
                                     {"check", "--json", disk.root()},
                                     {"trash", disk.root()},
                                     {"duplicates", disk.root(), "--by", "name"},
                                     {"songbook", disk.root(), out + ".html"}};
    for (const QStringList &arguments : reading) {
        const CliRun run = runCli(arguments);
        QVERIFY2(run.status >= 0 && run.status <= 2, qPrintable(arguments.join(' ')));
        QVERIFY2(errText(run).contains("no song book"),
                 qPrintable(arguments.join(' ') + ": " + errText(run)));
        // No book file is created, and no file changes under the disk.
        QVERIFY2(!QFile::exists(book), qPrintable(arguments.join(' ')));
        QVERIFY2(diskBytes(disk.root()) == before, qPrintable(arguments.join(' ')));
    }
    // The check finds the two songs without their rows.
    const CliRun check = runCli({"check", disk.root()});
    QCOMPARE(check.status, 1);
    int missing = 0;
    // Each line starting with "missing-row" adds 1 through the bool. The disk's two songs must
    // both be found without a row.
    for (const QByteArray &line : check.out.split('\n'))
        missing += line.startsWith("missing-row");
    QVERIFY2(missing == 2, check.out.constData());
    // --fix is the first command that changes the disk: it makes the book and gives the two songs
    // their rows.
    QCOMPARE(runCli({"check", "--fix", disk.root()}).status, 0);
    QCOMPARE(rowCount(disk.root()), 2);
}

QTEST_GUILESS_MAIN(TestCliInputs)
#include "test_cli_inputs.moc"
