// The built zephra-hdd-cli on temporary disks: exit statuses, the one-line
// messages, help, and the check's output.
#include "clidisk.h"
#include "clirun.h"
#include "commands.h"
#include "db_store.h"
#include "songchange.h"
#include "testfiles.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTextCodec>
#include <QtTest>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <sqlite3.h>

namespace {

// The number of lines of a text (a last line without line end counts too).
int lineCount(const QByteArray &text) {
    // Counts line ends and adds one for an unterminated last line. For example, "a\nb" gives 1 + 1
    // = 2, "a\n" gives 1 and an empty text 0, so a one-line message passes whether or not it ends
    // with a newline.
    return text.count('\n') + (text.isEmpty() || text.endsWith('\n') ? 0 : 1);
}

// The song book as the list command prints it, lines without their CR LF.
QStringList listLines(const QByteArray &out) {
    // Splits only on CR LF, so a lone LF or CR inside a field stays within its line. The empty
    // piece after the final CR LF is dropped: "H\r\n5|x\r\n" gives ["H", "5|x"].
    QStringList lines = QString::fromUtf8(out).split(QStringLiteral("\r\n"));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

// Reads a stream the tool wrote from its start, in 4 KB chunks. The flush pushes buffered bytes
// into the file before the rewind. The file is closed here (a std::tmpfile is removed when
// closed), so the caller must not touch it afterwards.
QByteArray readBack(std::FILE *file) {
    std::fflush(file);
    std::rewind(file);
    QByteArray bytes;
    char chunk[4096];
    std::size_t n;
    // fread returns 0 at end of file or on error, which ends the loop; each pass appends only the
    // n bytes it read.
    while ((n = std::fread(chunk, 1, sizeof chunk, file)) > 0)
        bytes.append(chunk, int(n));
    std::fclose(file);
    return bytes;
}

// A disk whose song 5 is "Old" (imported from <base>/old) and a folder
// <base>/new with two videos, A and B, to import from number 5 on.
bool makeTakenNumberDisk(const QString &base, const QString &root) {
    // A bare KARAOKE folder is all the import needs here. The && chain stops at the first failing
    // step, so false covers a failed write as well as an import that did not end with status 0.
    return QDir().mkpath(root + "/KARAOKE") &&
           writeFile(base + "/old/Old-Singer.mp4", mp4Bytes(3000, 1)) &&
           writeFile(base + "/new/A-Singer.mp4", mp4Bytes(3000, 2)) &&
           writeFile(base + "/new/B-Singer.mp4", mp4Bytes(3000, 3)) &&
           runCli({"import", root, "--on-invalid", "import", "--start", "5", base + "/old"})
                   .status == 0;
}

// Runs one statement on the disk's book through a connection of its own.
bool execOnBook(const QString &root, const char *sql) {
    sqlite3 *db = nullptr;
    char key[2048] = {0};
    // db_MakeKey fills the buffer with the key text; strlen gives its length for sqlite3_key.
    db_MakeKey(key);
    const bool ok =
        sqlite3_open((root + "/KARAOKE/ZephraDevice.db").toUtf8().constData(), &db) == SQLITE_OK &&
        sqlite3_key(db, key, int(std::strlen(key))) == SQLITE_OK &&
        sqlite3_exec(db, "PRAGMA cipher_compatibility = 3;", nullptr, nullptr, nullptr) ==
            SQLITE_OK &&
        sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    return ok;
}

// Runs the tool in this process as if on a terminal, giving `answers` to its
// questions in order; *asked counts the questions.
CliRun runOnTerminal(const QStringList &arguments, const QStringList &answers, int *asked) {
    // Calls cli_Main inside this process with two temporary files as its outputs and interactive
    // set. The tool then asks its questions through readAnswer, where off a terminal it would
    // refuse or take a default.
    CliIo io;
    io.out = std::tmpfile();
    io.err = std::tmpfile();
    io.interactive = true;
    *asked = 0;
    // Each question takes the next answer and bumps *asked. Past the list's end,
    // QStringList::value gives a default-constructed string, so an extra question still gets an
    // answer and the count stays right.
    io.readAnswer = [&]() { return answers.value((*asked)++); };
    CliRun run;
    run.status = cli_Main(arguments, io);
    // readBack closes each file, so io must not be used after these two lines.
    run.out = readBack(io.out);
    run.err = readBack(io.err);
    return run;
}

} // namespace

// Each private slot is one case. Most start the built tool as a child process through runCli and
// judge it only by exit status, printed text and the files left on a temporary disk. runOnTerminal
// and the CliDisk helpers work inside this process instead.
class TestCli : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void usageErrors_data();
    void usageErrors();
    void helpOnEveryCommand_data();
    void helpOnEveryCommand();
    void wrongDatabase();
    void logFromUnwritableFolder();
    void checkOfHealthyDisk();
    void checkReportsProblems();
    void rebuildTakesHeadersAtTheirPathAndKeepsEveryBook();
    void everyCommandEndToEnd();
    void importAnswersConflicts_data();
    void importAnswersConflicts();
    void importRefusesWhatIsNotAFile();
    void listFormatsKeepOneSongARecord();
    void interruptedImportLeavesNoPartialSong();
    void openFinishesAnInterruptedChange();
    void interruptedExportLeavesNoPartialFile();
    void refusedExportIsThatSongsFailure();
    void questionsOnATerminal_data();
    void questionsOnATerminal();
    void secondProgramIsRefused();
    void busyDatabaseIsInUseNotForeign();
    void deleteCountsEachSongOnceAndFailsOnAKeptRow();
    void importAroundFilesWithoutRow_data();
    void importAroundFilesWithoutRow();

private:
    // The working directory for the whole run. The tool's log.txt lands here, and wrongDatabase,
    // openFinishesAnInterruptedChange and busyDatabaseIsInUseNotForeign read it back. It is
    // removed with the test object.
    QTemporaryDir work_;
};

// Runs once before every slot, so each child process started later inherits this folder as its
// working directory.
void TestCli::initTestCase() {
    // The tool writes its error log into the working directory.
    QVERIFY(QDir::setCurrent(work_.path()));
}

// Rows pair an argument list with a fragment of the one-line error. Most rows point at an existing
// folder without KARAOKE, so a row that expects an argument message rather than the
// missing-KARAOKE one shows the arguments are checked before the disk.
void TestCli::usageErrors_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("message");
    // Exists but holds no KARAOKE folder, unlike work_/nowhere, which is never made; that pair
    // tells the missing-disk message from the missing-KARAOKE one.
    const QString bare = work_.path() + QStringLiteral("/bare");
    QDir().mkpath(bare);
    QTest::newRow("no command") << QStringList{} << "no command given; run 'zephra-hdd-cli --help'";
    QTest::newRow("unknown command") << QStringList{"frobnicate"} << "unknown command 'frobnicate'";
    QTest::newRow("missing disk argument") << QStringList{"check"} << "check: missing arguments";
    QTest::newRow("too many arguments")
        << QStringList{"check", bare, bare} << "check: too many arguments";
    // The option is reported by its name without the dashes, as the expected text shows.
    QTest::newRow("unknown option")
        << QStringList{"check", "--bogus", bare} << "Unknown option 'bogus'";
    QTest::newRow("missing disk") << QStringList{"check", work_.path() + "/nowhere"}
                                  << "no disk folder '" + work_.path() + "/nowhere'";
    QTest::newRow("no KARAOKE folder")
        << QStringList{"check", bare} << "holds no KARAOKE folder: prepare the disk first";
    // prepare also needs the folder itself to exist.
    QTest::newRow("prepare without disk")
        << QStringList{"prepare", work_.path() + "/nowhere"} << "no disk folder";
    // 9-2 runs backwards; the message states the A-B form it expects.
    QTest::newRow("range backwards") << QStringList{"export", bare, "--range", "9-2", bare}
                                     << "--range takes two song numbers A-B";
    QTest::newRow("range and songs")
        << QStringList{"delete", bare, "--range", "1-2", "--songs", "3"}
        << "give either --range A-B or --songs N,M,...";
    QTest::newRow("song list with a word")
        << QStringList{"delete", bare, "--songs", "3,x", "--yes"} << "not 'x'";
    // Without a terminal a deletion is refused unless --yes confirms it. The row above has --yes,
    // so it fails on its word instead.
    QTest::newRow("delete without terminal")
        << QStringList{"delete", bare, "--songs", "3"} << "needs --yes";
    // The message goes on to list the accepted names, starting with English and Vietnam.
    QTest::newRow("unknown country") << QStringList{"list", bare, "--country", "Mars"}
                                     << "unknown country 'Mars'; use one of English, Vietnam";
    QTest::newRow("edit without a change")
        << QStringList{"edit", bare, "3"} << "give --title, --singer or --country";
    QTest::newRow("edit to an unknown country")
        << QStringList{"edit", bare, "3", "--country", "Mars"} << "unknown country 'Mars'";
    QTest::newRow("unknown format")
        << QStringList{"list", bare, "--format", "xml"} << "unknown format 'xml'";
    // 800000 is the first number refused, one past the 799999 the message names as the top.
    // Numbers from 800000 up are the ones list hides unless --midi is given.
    QTest::newRow("start in the MIDI range")
        << QStringList{"import", bare, "--start", "800000", bare}
        << "--start takes a number from 1 to 799999";
    QTest::newRow("ask without terminal")
        << QStringList{"import", bare, "--on-conflict", "ask", bare}
        << "--on-conflict ask needs a terminal";
    // OLD and NEW are compared before the disk is looked at, since bare has no KARAOKE.
    QTest::newRow("renumber onto itself")
        << QStringList{"renumber", bare, "4", "4"} << "OLD and NEW are the same number";
    QTest::newRow("import without a path")
        << QStringList{"import", bare} << "import: missing arguments";
    // The combination is refused first, although c.csv does not exist either. The next row gives
    // the missing-file message once --catalog stands alone.
    QTest::newRow("catalog beside paths")
        << QStringList{"import", bare, "--catalog", bare + "/c.csv", bare}
        << "--catalog takes no PATH, --start or --recursive";
    // Alone, --catalog passes the usage checks, and the missing file is reported by its path.
    QTest::newRow("catalog not there") << QStringList{"import", bare, "--catalog", bare + "/c.csv"}
                                       << bare + "/c.csv cannot be read";
    QTest::newRow("sheet not there")
        << QStringList{"apply", bare, bare + "/c.csv"} << bare + "/c.csv cannot be read";
    QTest::newRow("excel without csv")
        << QStringList{"list", bare, "--excel"} << "--excel goes with --format csv";
}

// Every usage error must end with status 2 and exactly one line on stderr starting with the
// program name, with nothing on stdout. run.err is shown when a check fails.
void TestCli::usageErrors() {
    QFETCH(QStringList, arguments);
    QFETCH(QString, message);
    const CliRun run = runCli(arguments);
    QCOMPARE(run.status, 2);
    QVERIFY2(QString::fromUtf8(run.err).contains(message), run.err.constData());
    QVERIFY2(run.err.startsWith("zephra-hdd-cli"), run.err.constData());
    QCOMPARE(lineCount(run.err), 1);
    QVERIFY(run.out.isEmpty());
}

// The program's own help is recognised by check's synopsis line. Each command's help is recognised
// by its usage line, with the command name filled in by arg().
void TestCli::helpOnEveryCommand_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("text");
    QTest::newRow("program") << QStringList{"--help"} << "check DISK [--json] [--fix]";
    for (const char *command :
         {"prepare", "import", "list", "export", "delete", "renumber", "edit", "rebuild", "check"})
        QTest::newRow(command)
            << QStringList{command, "--help"}
            << QStringLiteral("Usage: zephra-hdd-cli %1 [options] DISK").arg(command);
}

// Help ends with status 0 and writes to stdout only, leaving stderr empty.
void TestCli::helpOnEveryCommand() {
    QFETCH(QStringList, arguments);
    QFETCH(QString, text);
    const CliRun run = runCli(arguments);
    QCOMPARE(run.status, 0);
    QVERIFY2(QString::fromUtf8(run.out).contains(text), run.out.constData());
    QVERIFY(run.err.isEmpty());
}

// Fills the book's path with 4096 pattern bytes that SQLite cannot open as a database. The tool
// must refuse with status 2, and the comparison below proves it did not rewrite them.
void TestCli::wrongDatabase() {
    QTemporaryDir dir;
    QVERIFY(writeFile(dir.path() + "/KARAOKE/ZephraDevice.db", patternBytes(4096, 9)));
    const QByteArray before = readFile(dir.path() + "/KARAOKE/ZephraDevice.db");
    const CliRun run = runCli({"check", dir.path()});
    QCOMPARE(run.status, 2);
    QVERIFY2(run.err.contains("ZephraDevice.db cannot be read"), run.err.constData());
    QCOMPARE(lineCount(run.err), 1);
    // Byte-for-byte equal: the failed check left the unreadable book as it found it.
    QCOMPARE(readFile(dir.path() + "/KARAOKE/ZephraDevice.db"), before);
    // The error log in the working directory has the desktop program's line.
    QVERIFY(readFile(work_.path() + "/log.txt").endsWith("]=>DB Open is fail\n"));
}

void TestCli::logFromUnwritableFolder() {
    // Started in a folder that takes no file, the tool logs in the per-user
    // state folder instead.
    QTemporaryDir dir;
    QVERIFY(writeFile(dir.path() + "/KARAOKE/ZephraDevice.db", patternBytes(4096, 9)));
    // XDG_STATE_HOME points the fallback at a folder under work_, so the test knows where the log
    // must appear. Both the variable and the working directory are restored before any assertion
    // can end the slot early.
    const QString state = work_.path() + QStringLiteral("/state");
    qputenv("XDG_STATE_HOME", QFile::encodeName(state));
    QVERIFY(QDir::setCurrent(QStringLiteral("/proc")));
    const CliRun run = runCli({"check", dir.path()});
    QVERIFY(QDir::setCurrent(work_.path()));
    qunsetenv("XDG_STATE_HOME");
    QCOMPARE(run.status, 2);
    QCOMPARE(lineCount(run.err), 1); // the failure only: the log was written
    // The fallback log sits in a zephra-hdd-manager folder under the state folder.
    QVERIFY(readFile(state + "/zephra-hdd-manager/log.txt").endsWith("]=>DB Open is fail\n"));
}

void TestCli::checkOfHealthyDisk() {
    CliDisk disk;
    // CliDisk::make builds a small disk with two songs. close drops the helper's connection before
    // the tool opens the disk.
    QVERIFY2(disk.make(), qPrintable(disk.error()));
    disk.close();
    const CliRun run = runCli({"check", disk.root()});
    QCOMPARE(run.status, 0);
    // The one summary line counts what make built: 2 songs, 1 data file, 2 rows and no problems.
    // The text after the last comma is not checked.
    QVERIFY2(run.out.startsWith("2 songs, 1 data files, 2 rows: no problems, "),
             run.out.constData());
    QCOMPARE(lineCount(run.out), 1);
    // Not a terminal: no progress bar.
    QVERIFY2(run.err.isEmpty(), run.err.constData());
}

void TestCli::checkReportsProblems() {
    CliDisk disk;
    QVERIFY2(disk.make(), qPrintable(disk.error()));
    // Two problems are planted. The row of song 5 goes while its files stay, giving missing-row,
    // and a .tmp next to song 8's file path gives leftover-temp.
    QVERIFY(disk.exec("DELETE FROM ORV_SongData WHERE songNo = 5"));
    // The report names the song by its number padded to six digits, read from the path: 8 shows as
    // 000008 and 5 as 000005.
    const QString leftover = CliDisk::songFile(8) + ".tmp";
    QVERIFY(writeFile(disk.path(leftover), "partial"));
    disk.close();

    const CliRun text = runCli({"check", disk.root()});
    // Status 1 means the check ran and found problems. Usage and open errors give 2, and a clean
    // disk gives 0.
    QCOMPARE(text.status, 1);
    QVERIFY2(text.out.contains("missing-row 000005 " + CliDisk::songFile(5).toUtf8() +
                               ": song files without a row in the book\n"),
             text.out.constData());
    QVERIFY(text.out.contains("leftover-temp 000008 " + leftover.toUtf8()));
    QVERIFY(text.out.contains("2 problems (leftover-temp 1, missing-row 1)"));

    const CliRun json = runCli({"check", "--json", disk.root()});
    QCOMPARE(json.status, 1);
    // --json prints one object whose problems array holds the same two entries.
    const QJsonObject doc = QJsonDocument::fromJson(json.out).object();
    QCOMPARE(doc.value("problems").toArray().size(), 2);

    // --fix removes the leftover; the missing row stays until it can be entered.
    const CliRun fix = runCli({"check", "--fix", disk.root()});
    // After the fix the .tmp is gone from its place, and its report line carries the [fixed] mark.
    QVERIFY(!QFile::exists(disk.path(leftover)));
    QVERIFY2(
        fix.out.contains(leftover.toUtf8() + ": temporary file of an interrupted copy [fixed]"),
        fix.out.constData());
}

// A copy of song 5's container placed as song 52 gives no row: the rebuild
// lists it and its counts are the rows made; each rebuild keeps the book it
// replaces under a new name; the check's fix moves the copy aside.
void TestCli::rebuildTakesHeadersAtTheirPathAndKeepsEveryBook() {
    CliDisk disk;
    QVERIFY2(disk.make(), qPrintable(disk.error()));
    disk.close();
    // Song 52's path holds a byte copy of song 5's container, whose header still says 5. The
    // rebuild therefore finds three song files but makes only two rows.
    const QString impostor = CliDisk::songFile(52);
    QVERIFY(QFile::copy(disk.path(CliDisk::songFile(5)), disk.path(impostor)));
    // The book's bytes before any rebuild, to prove .Bak is that book unchanged.
    const QByteArray book = readFile(disk.path("KARAOKE/ZephraDevice.db"));

    CliRun run = runCli({"rebuild", disk.root()});
    // Status 1 because one header was not at its own path. The counts read: 3 files seen (5, 7 and
    // 52), 2 rows made, 1 mismatch, and both rows keep the old book's texts.
    QCOMPARE(run.status, 1);
    QCOMPARE(run.out, "number-mismatch 000052 " + impostor.toUtf8() +
                          ": the header says song 5\n"
                          "2 rows from 3 of 3 song files; 0 unreadable headers, 1 headers not at "
                          "their own path, 0 rows not taken; 2 rows keep the old book's texts; "
                          "the old book is kept as KARAOKE/ZephraDevice.db.Bak\n");
    QCOMPARE(readFile(disk.path("KARAOKE/ZephraDevice.db.Bak")), book);
    const QByteArray firstRebuild = readFile(disk.path("KARAOKE/ZephraDevice.db"));
    // A second rebuild must not overwrite .Bak. The first rebuild's book goes to .Bak2, while .Bak
    // still holds the original bytes.
    run = runCli({"rebuild", disk.root()});
    QVERIFY2(run.out.endsWith("the old book is kept as KARAOKE/ZephraDevice.db.Bak2\n"),
             run.out.constData());
    QCOMPARE(readFile(disk.path("KARAOKE/ZephraDevice.db.Bak")), book);
    QCOMPARE(readFile(disk.path("KARAOKE/ZephraDevice.db.Bak2")), firstRebuild);
    // Only songs 5 and 7 are listed: the copy at 52 got no row.
    QCOMPARE(listLines(runCli({"list", disk.root()}).out),
             (QStringList{"SongNo|Title|Singer|Country|SongType", "5|Title|Singer|English|CDG",
                          "7|Title|Singer|English|MTV"}));

    // The fix moves the copy into KARAOKE/Quarantine under the same relative path. With it gone,
    // check and rebuild both end with status 0.
    run = runCli({"check", "--fix", disk.root()});
    QCOMPARE(run.status, 0);
    QVERIFY2(run.out.contains(impostor.toUtf8() +
                              ": the header says song 5 [fixed] (moved to "
                              "KARAOKE/Quarantine/" +
                              impostor.toUtf8() + ")\n"),
             run.out.constData());
    QCOMPARE(runCli({"check", disk.root()}).status, 0);
    // A rebuild now ends with status 0: nothing is left to report.
    QCOMPARE(runCli({"rebuild", disk.root()}).status, 0);
}

// Drives prepare, import, list, export, renumber, delete, edit, rebuild and check in turn on one
// disk, each step starting from what the step before left.
void TestCli::everyCommandEndToEnd() {
    QTemporaryDir dir;
    const QString root = dir.path() + "/disk", src = dir.path() + "/src", out = dir.path() + "/out";
    // root starts as an empty folder; prepare below gives it its tree.
    QVERIFY(QDir().mkpath(root));
    // Videos and CDG pairs in several letter cases, in a folder tree.
    const QByteArray clipOne = mp4Bytes(40000, 1), clipTwo = mp4Bytes(9000, 2);
    const QByteArray duetCdg = patternBytes(2400, 3), duetMp3 = patternBytes(5000, 4);
    const QByteArray upperCdg = patternBytes(960, 5), upperMp3 = patternBytes(1200, 6);
    const QByteArray zedCdg = patternBytes(480, 7), zedMp3 = patternBytes(700, 8);
    QVERIFY(writeFile(src + "/Clip One-Singer A.mp4", clipOne));
    QVERIFY(writeFile(src + "/Pop/Clip Two-Singer B.MP4", clipTwo));
    QVERIFY(writeFile(src + "/Pop/Live/Duet-Singer C.cdg", duetCdg));
    QVERIFY(writeFile(src + "/Pop/Live/Duet-Singer C.mp3", duetMp3));
    QVERIFY(writeFile(src + "/Pop/Upper-Singer D.CDG", upperCdg));
    QVERIFY(writeFile(src + "/Pop/Upper-Singer D.MP3", upperMp3));
    QVERIFY(writeFile(src + "/Pop/Zed-Singer F.cdg", zedCdg));
    QVERIFY(writeFile(src + "/Pop/Zed-Singer F.MP3", zedMp3));
    QVERIFY(writeFile(src + "/Pop/Lonely-Singer G.cdg", patternBytes(96, 9))); // no MP3: not listed
    // notes.txt is neither a video nor a CDG and is not counted among the files below.
    QVERIFY(writeFile(src + "/notes.txt", "not a song"));

    // prepare lays out the folder tree; two of its folders are checked as a sample.
    CliRun run = runCli({"prepare", root});
    QCOMPARE(run.status, 0);
    QVERIFY(QFileInfo(root + "/SONG/900000/90000/9000").isDir());
    QVERIFY(QFileInfo(root + "/USER/BLUE").isDir());

    // Numbered from 100 in the listing's order (names sorted).
    run = runCli({"import", root, "--on-invalid", "import", "--start", "100", "--recursive",
                  "--country", "Korea", src});
    QCOMPARE(run.status, 0);
    QVERIFY2(run.out.startsWith("5 files: 5 imported from song 100 on"), run.out.constData());
    // Lonely's missing MP3 is reported on stderr, yet the import still ends with status 0.
    QVERIFY2(run.err.contains("Lonely-Singer G.cdg Can't find a matching mp3 file"),
             run.err.constData());
    const QStringList imported{
        "SongNo|Title|Singer|Country|SongType", "100|Clip One|Singer A|Korea|MTV",
        "101|Clip Two|Singer B|Korea|MTV",      "102|Duet|Singer C|Korea|CDG",
        "103|Upper|Singer D|Korea|CDG",         "104|Zed|Singer F|Korea|CDG"};
    run = runCli({"list", root});
    QCOMPARE(run.status, 0);
    QCOMPARE(listLines(run.out), imported);
    // Every line of the default format ends with CR LF, the last one included.
    QVERIFY(run.out.endsWith("\r\n"));
    // --title Clip matches both Clip songs, so the JSON array holds two objects.
    run = runCli({"list", root, "--title", "Clip", "--format", "json"});
    QCOMPARE(QJsonDocument::fromJson(run.out).array().size(), 2);
    // No song is English, so CSV prints its header line alone.
    run = runCli({"list", root, "--country", "English", "--format", "csv"});
    QCOMPARE(run.out, QByteArray("number,title,singer,country,type,extension\n"));

    // Export gives back the sources byte for byte.
    run = runCli({"export", root, "--songs", "100,102,103", out});
    QCOMPARE(run.status, 0);
    QCOMPARE(readFile(out + "/Clip One-Singer A.mp4"), clipOne);
    QCOMPARE(readFile(out + "/Duet-Singer C.cdg"), duetCdg);
    QCOMPARE(readFile(out + "/Duet-Singer C.mp3"), duetMp3);
    QCOMPARE(readFile(out + "/Upper-Singer D.cdg"), upperCdg);
    QCOMPARE(readFile(out + "/Upper-Singer D.mp3"), upperMp3);

    // Renumbering moves the files and the row; a taken number is refused.
    run = runCli({"renumber", root, "100", "300"});
    QCOMPARE(run.status, 0);
    QVERIFY(!QFile::exists(root + "/" + CliDisk::songFile(100)));
    QVERIFY(!QFile::exists(root + "/" + CliDisk::dataFile(100)));
    QVERIFY(QFile::exists(root + "/" + CliDisk::songFile(300)));
    QCOMPARE(readFile(root + "/" + CliDisk::dataFile(300)).size(), clipOne.size());
    // 103 is taken, so the renumber fails with status 1 and song 102's file stays in place.
    run = runCli({"renumber", root, "102", "103"});
    QCOMPARE(run.status, 1);
    QVERIFY2(run.err.contains("No. 103 is already a song number assigned"), run.err.constData());
    QVERIFY(QFile::exists(root + "/" + CliDisk::songFile(102)));

    // Deletion removes the files and the rows.
    run = runCli({"delete", root, "--range", "101-102", "--yes"});
    QCOMPARE(run.status, 0);
    QVERIFY(!QFile::exists(root + "/" + CliDisk::songFile(101)));
    QVERIFY(!QFile::exists(root + "/" + CliDisk::dataFile(101)));
    QVERIFY(!QFile::exists(root + "/" + CliDisk::songFile(102)));
    QStringList remaining{"SongNo|Title|Singer|Country|SongType", "300|Clip One|Singer A|Korea|MTV",
                          "103|Upper|Singer D|Korea|CDG", "104|Zed|Singer F|Korea|CDG"};
    run = runCli({"list", root});
    QCOMPARE(listLines(run.out), remaining);

    // An edit rewrites the header, then the row: the rebuild below gives it back.
    run = runCli({"edit", root, "103", "--title", "Upper Edited", "--country", "Vietnam"});
    QCOMPARE(run.status, 0);
    // Index 2 is song 103's line, after the header and song 300; the edit changed its title and
    // country and kept its singer.
    remaining[2] = "103|Upper Edited|Singer D|Vietnam|CDG";
    QCOMPARE(listLines(runCli({"list", root}).out), remaining);
    // A number without a row ends with status 1, and the message names the missing song.
    run = runCli({"edit", root, "999", "--singer", "Nobody"});
    QCOMPARE(run.status, 1);
    QVERIFY2(run.err.contains("no song 999 in the book"), run.err.constData());

    // The rebuild keeps the old book as its backup and finds the same songs.
    const QByteArray book = readFile(root + "/KARAOKE/ZephraDevice.db");
    run = runCli({"rebuild", root});
    QCOMPARE(run.status, 0);
    // 3 rows from 3 song files: songs 300, 103 and 104 each keep a header. The list after the
    // rebuild matches remaining, edit included, so the edit reached the header.
    QVERIFY2(run.out.startsWith("3 rows from 3 of 3 song files"), run.out.constData());
    QCOMPARE(readFile(root + "/KARAOKE/ZephraDevice.db.Bak"), book);
    run = runCli({"list", root});
    QCOMPARE(listLines(run.out), remaining);
    run = runCli({"check", root});
    QCOMPARE(run.status, 0);
    QVERIFY2(run.out.startsWith("3 songs, 1 data files, 3 rows: no problems"), run.out.constData());

    // Songs from 800000 up are listed only on request.
    QCOMPARE(runCli({"renumber", root, "104", "850000"}).status, 0);
    QCOMPARE(listLines(runCli({"list", root}).out),
             (QStringList{remaining[0], remaining[1], remaining[2]}));
    QCOMPARE(
        listLines(runCli({"list", root, "--midi"}).out),
        (QStringList{remaining[0], remaining[1], remaining[2], "850000|Zed|Singer F|Korea|CDG"}));
    QCOMPARE(listLines(runCli({"list", root, "--midi", "--title", "ze", "--singer", "F"}).out),
             (QStringList{remaining[0], "850000|Zed|Singer F|Korea|CDG"}));
}

// Song 5 Old exists, and A then B are imported from 5 on. next gives A 6 and B 7; overwrite puts A
// at 5 and B at 6; skip drops A and gives B 6; no option off a terminal acts as next.
void TestCli::importAnswersConflicts_data() {
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QStringList>("book"); // number|title, by title
    QTest::newRow("next free number") << "next" << QStringList{"6|A", "7|B", "5|Old"};
    QTest::newRow("overwrite") << "overwrite" << QStringList{"5|A", "6|B"};
    QTest::newRow("skip") << "skip" << QStringList{"6|B", "5|Old"};
    QTest::newRow("default off a terminal") << QString() << QStringList{"6|A", "7|B", "5|Old"};
}

void TestCli::importAnswersConflicts() {
    QFETCH(QString, answer);
    QFETCH(QStringList, book);
    QTemporaryDir dir;
    const QString root = dir.path() + "/disk";
    QVERIFY(makeTakenNumberDisk(dir.path(), root));

    QStringList arguments{"import",  root, "--on-invalid",     "import",
                          "--start", "5",  dir.path() + "/new"};
    // An empty answer leaves --on-conflict out, so the tool's default is used.
    if (!answer.isEmpty())
        arguments << "--on-conflict" << answer;
    const CliRun run = runCli(arguments);
    // Every answer ends with status 0, even when A is skipped.
    QCOMPARE(run.status, 0);
    QStringList rows;
    // mid(1) drops the header, and section(0, 1) keeps number|title: "6|A|Singer|..." becomes
    // "6|A".
    for (const QString &line : listLines(runCli({"list", root}).out).mid(1))
        rows << line.section(QLatin1Char('|'), 0, 1);
    QCOMPARE(rows, book);
    // What the book says is what the disk holds.
    QCOMPARE(runCli({"check", root}).status, 0);
}

// A renumber stopped after the new container was moved into place (the test
// seam stands in for a kill): a command that only reads says it waits and
// changes nothing; the next command that changes the disk finishes it, so
// that the song lives under one number only, with its row.
void TestCli::openFinishesAnInterruptedChange() {
    CliDisk disk;
    QVERIFY2(disk.make(), qPrintable(disk.error()));
    // The step seam stops songchange_Renumber when it reaches step 3. Resetting it with {} right
    // after lets later renumbers run every step.
    songchange_SetStepSeamForTests([](int step) { return step == 3; });
    songchange_Renumber(disk.db(), CliDisk::kCdgSong, 50);
    songchange_SetStepSeamForTests({});
    disk.close();
    // The stop left song 5's container and the new one at 50 side by side.
    QVERIFY(QFile::exists(disk.path(CliDisk::songFile(50))));
    QVERIFY(QFile::exists(disk.path(CliDisk::songFile(CliDisk::kCdgSong))));
    // The single file in Changes is the record of the stopped renumber.
    QCOMPARE(QDir(disk.path("KARAOKE/Changes")).entryList(QDir::Files).size(), 1);

    // list only reads. It reports the waiting renumber on stderr, still ends with status 0, and
    // leaves the old container and the record alone.
    const CliRun look = runCli({"list", disk.root()});
    QCOMPARE(look.status, 0);
    QVERIFY2(look.err.contains("renumber of song 5 to 50 is waiting"), look.err.constData());
    QVERIFY(QFile::exists(disk.path(CliDisk::songFile(CliDisk::kCdgSong))));
    QCOMPARE(QDir(disk.path("KARAOKE/Changes")).entryList(QDir::Files).size(), 1);

    // check --fix opens the disk for a change; that open finishes the renumber and says so on
    // stderr.
    const CliRun fix = runCli({"check", "--fix", disk.root()});
    QVERIFY2(fix.err.contains("Finished the interrupted renumber of song 5 to 50"),
             fix.err.constData());
    // After finishing, 50 has the row, and 5 has neither a row nor a container. The leading \n in
    // each pattern anchors it to a line start.
    const CliRun list = runCli({"list", disk.root()});
    QCOMPARE(list.status, 0);
    QVERIFY2(list.out.contains("\n50|Title|Singer|"), list.out.constData());
    QVERIFY2(!list.out.contains("\n5|"), list.out.constData());
    QVERIFY(!QFile::exists(disk.path(CliDisk::songFile(CliDisk::kCdgSong))));
    // The change record is gone once the renumber is finished.
    QVERIFY(QDir(disk.path("KARAOKE/Changes")).entryList(QDir::Files).isEmpty());
    // The finishing is also written to the log in the working directory.
    QVERIFY(readFile(work_.filePath("log.txt"))
                .contains("Finished the interrupted renumber of song 5 to 50"));
}

void TestCli::importRefusesWhatIsNotAFile() {
    QTemporaryDir dir;
    // QTemporaryDir cannot remove the names Qt cannot read: they go here.
    auto removeAll = qScopeGuard(
        [&] { std::filesystem::remove_all(QFile::encodeName(dir.path()).toStdString()); });
    const QString root = dir.path() + "/disk", src = dir.path() + "/src";
    QVERIFY(QDir().mkpath(root + "/KARAOKE"));
    QVERIFY(writeFile(src + "/Fine-Singer.mp4", mp4Bytes(3000, 1)));
    // Three entries sit beside Fine: a link to /dev/zero, a FIFO, and a name holding a byte that
    // is not valid UTF-8. A second folder holds a CDG whose MP3 is a link to /dev/urandom.
    QVERIFY(QFile::link("/dev/zero", src + "/Zero - Dev.mp4"));
    QVERIFY(makeFifo(src + "/Pipe - Line.mkv"));
    QVERIFY(writeRawNamedFile(src, "Caf\xe9 - Singer.mp4", mp4Bytes(3000, 2)));
    QVERIFY(writeFile(dir.path() + "/cdg/Noise - Dev.cdg", patternBytes(960, 3)));
    QVERIFY(QFile::link("/dev/urandom", dir.path() + "/cdg/Noise - Dev.mp3"));
    // The listing's message for anything that is not a regular file; a file named directly gets a
    // shorter one, as the second run shows.
    const QString notFile = " is not a regular file (a device, pipe, socket, folder or broken "
                            "link): not listed";

    // A folder: every name is either imported or named with its reason.
    CliRun run = runCli({"import", root, "--on-invalid", "import", src});
    // The folder counts 4 entries: Fine, Zero, Pipe and the raw-named one. Only Fine is imported,
    // at song 1; the 3 others fail, and status 1 reports the failures.
    QCOMPARE(run.status, 1);
    QVERIFY2(run.out.startsWith("4 files: 1 imported from song 1 on, 0 skipped, 3 failed"),
             run.out.constData());
    QVERIFY2(run.err.contains(("Zero - Dev.mp4" + notFile).toUtf8()), run.err.constData());
    QVERIFY2(run.err.contains(("Pipe - Line.mkv" + notFile).toUtf8()), run.err.constData());
    // The expected text, with ? where the byte stands, is checked only when the locale's codec is
    // UTF-8 (MIB 106).
    if (QTextCodec::codecForLocale()->mibEnum() == 106)
        QVERIFY2(run.err.contains("Caf? - Singer.mp4 has a name that is not valid text (UTF-8)"),
                 run.err.constData());
    // Header plus Fine's row: two lines.
    QCOMPARE(listLines(runCli({"list", root}).out).size(), 2);

    // Files named directly: refused with the reason, nothing copied.
    run = runCli({"import", root, "--on-invalid", "import", "--start", "10",
                  src + "/Zero - Dev.mp4", dir.path() + "/cdg/Noise - Dev.cdg"});
    QCOMPARE(run.status, 1);
    QVERIFY2(run.out.startsWith("2 files: 0 imported"), run.out.constData());
    QVERIFY2(run.err.contains("Zero - Dev.mp4 is not a regular file (a device, pipe or socket)"),
             run.err.constData());
    QVERIFY2(run.err.contains(("Noise - Dev.mp3" + notFile).toUtf8()), run.err.constData());
    QCOMPARE(listLines(runCli({"list", root}).out).size(), 2);
    QVERIFY(!QFile::exists(root + "/" + CliDisk::songFile(10)));
}

void TestCli::listFormatsKeepOneSongARecord() {
    CliDisk disk;
    QVERIFY2(disk.make(), qPrintable(disk.error()));
    // The title mixes a newline, a pipe, a tab, a CR, a comma and double quotes. The video song
    // then moves to 1234567, in the range list shows only with --midi.
    const QString title = "Two\nLines|and\ta\rreturn, \"quoted\"";
    QVERIFY(disk.exec("update ORV_SongData set Index_Title = ?1 where songNo = ?2",
                      {title, CliDisk::kCdgSong}));
    QVERIFY(disk.exec("update ORV_SongData set songNo = 1234567 where songNo = ?1",
                      {CliDisk::kVideoSong}));
    disk.close();

    // The list format: one line per song, five fields, the texts' breaks as spaces.
    // --midi: the numbers from 800000 up are listed only with it.
    CliRun run = runCli({"list", disk.root(), "--midi"});
    QCOMPARE(run.status, 0);
    const QStringList lines = listLines(run.out);
    // Header and two songs. Four pipes a line means the title's pipe became a space along with its
    // breaks: "Two\nLines|and\ta\rreturn" reads "Two Lines and a return".
    QCOMPARE(lines.size(), 3);
    for (const QString &line : lines)
        QCOMPARE(line.count('|'), 4);
    // The CDG song's line is picked by its number at the line start, 5 followed by the pipe.
    const QString cdgLine = lines.filter(QRegularExpression("^5\\|")).value(0);
    QCOMPARE(cdgLine.section('|', 1, 1), QString("Two Lines and a return, \"quoted\""));
    QVERIFY(lines.filter(QRegularExpression("^1234567\\|")).size() == 1);

    // JSON and CSV keep the text as it is, escaped as their formats do.
    run = runCli({"list", disk.root(), "--midi", "--format", "json"});
    QCOMPARE(run.status, 0);
    QJsonParseError error;
    const QJsonArray songs = QJsonDocument::fromJson(run.out, &error).array();
    // The JSON must parse cleanly despite the control characters, and the title must come back
    // unchanged.
    QCOMPARE(error.error, QJsonParseError::NoError);
    QStringList titles;
    QList<qint64> numbers;
    for (const QJsonValue &song : songs) {
        titles << song.toObject().value("title").toString();
        // JSON numbers come back as doubles; 1234567 converts back exactly.
        numbers << qint64(song.toObject().value("songNo").toDouble());
    }
    QVERIFY2(titles.contains(title), qPrintable(titles.join(',')));
    QVERIFY(numbers.contains(1234567));
    run = runCli({"list", disk.root(), "--midi", "--format", "csv"});
    QCOMPARE(run.status, 0);
    // CSV keeps the breaks and the pipe raw, wraps the field in quotes and doubles each inner
    // quote, so "quoted" becomes ""quoted"".
    QVERIFY2(run.out.contains(",\"Two\nLines|and\ta\rreturn, \"\"quoted\"\"\","),
             run.out.constData());
}

// A Ctrl-C during an import's copy must leave no trace: no temporary, no data file, no song file,
// no row, and a clean check.
void TestCli::interruptedImportLeavesNoPartialSong() {
    QTemporaryDir dir;
    const QString root = dir.path() + "/disk";
    QVERIFY(QDir().mkpath(root + "/KARAOKE"));
    // Large enough that the copy is still running when Ctrl-C comes.
    QFile video(dir.path() + "/Long-Singer.mp4");
    QVERIFY(video.open(QIODevice::WriteOnly));
    // Only the first 4096 bytes are written; resize pads the file out to 256 MiB (256 << 20).
    QVERIFY(video.write(mp4Bytes(4096)) == 4096);
    QVERIFY(video.resize(qint64(256) << 20));
    video.close();

    QProcess process;
    process.start(cliPath(),
                  {"import", root, "--on-invalid", "import", "--start", "7", video.fileName()});
    QVERIFY(process.waitForStarted());
    // The copy writes song 7's data file under a .tmp name first. Its appearance, polled every
    // millisecond for up to 60 s, shows the copy is under way.
    const QString temporary = root + "/" + CliDisk::dataFile(7) + ".tmp";
    QElapsedTimer clock;
    clock.start();
    while (!QFile::exists(temporary) && clock.elapsed() < 60000)
        QThread::msleep(1);
    QVERIFY2(QFile::exists(temporary), "the copy did not start");
    ::kill(pid_t(process.processId()), SIGINT);
    QVERIFY(process.waitForFinished(60000));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 1);
    QVERIFY(process.readAllStandardError().contains("stopped"));
    // The interrupted copy's .tmp is removed, and neither the data file nor the song file was put
    // in place.
    QVERIFY(!QFile::exists(temporary));
    QVERIFY(!QFile::exists(root + "/" + CliDisk::dataFile(7)));
    QVERIFY(!QFile::exists(root + "/" + CliDisk::songFile(7)));
    const CliRun list = runCli({"list", root});
    QCOMPARE(listLines(list.out), QStringList{"SongNo|Title|Singer|Country|SongType"});
    const CliRun check = runCli({"check", root});
    QCOMPARE(check.status, 0);
}

// The same test for export: the song is first imported whole, then SIGINT comes once the first
// file shows in out.
void TestCli::interruptedExportLeavesNoPartialFile() {
    QTemporaryDir dir;
    const QString root = dir.path() + "/disk", out = dir.path() + "/out";
    QVERIFY(QDir().mkpath(root + "/KARAOKE"));
    QFile video(dir.path() + "/Long-Singer.mp4");
    QVERIFY(video.open(QIODevice::WriteOnly));
    QVERIFY(video.write(mp4Bytes(4096)) == 4096);
    // 192 MiB keeps the export busy long enough for the poll below to see a file.
    QVERIFY(video.resize(qint64(192) << 20));
    video.close();
    QCOMPARE(
        runCli({"import", root, "--on-invalid", "import", "--start", "7", video.fileName()}).status,
        0);

    QProcess process;
    process.start(cliPath(), {"export", root, "--songs", "7", out});
    QVERIFY(process.waitForStarted());
    QElapsedTimer clock;
    clock.start();
    // Polls for the first file in out every millisecond, for up to 60 s.
    while (QDir(out).entryList(QDir::Files).isEmpty() && clock.elapsed() < 60000)
        QThread::msleep(1);
    QVERIFY2(!QDir(out).entryList(QDir::Files).isEmpty(), "the export did not start");
    ::kill(pid_t(process.processId()), SIGINT);
    QVERIFY(process.waitForFinished(60000));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 1);
    QVERIFY(process.readAllStandardError().contains("stopped"));
    // out holds no file at all after the stop, not even the one that had started.
    QCOMPARE(QDir(out).entryList(QDir::Files), QStringList());
    // The song itself is untouched.
    QCOMPARE(runCli({"check", root}).status, 0);
}

// A row whose number does not read as a song number (2.5 reads as 0) is
// refused with a message and exit status 1; the run goes on and ends,
// exporting the other songs of the range.
void TestCli::refusedExportIsThatSongsFailure() {
    CliDisk disk;
    QVERIFY2(disk.make(), qPrintable(disk.error()));
    // The row's number is bound as the real 2.5, beside texts for the other columns.
    QVERIFY(disk.exec("INSERT INTO ORV_SongData (songNo, Index_Title, Index_Singer, "
                      "National_Code, SongType) VALUES (?, ?, ?, ?, ?);",
                      {2.5, "Half", "Singer", "0012", "0002"}));
    disk.close();
    QTemporaryDir out;
    // Range 1-10 covers songs 5 and 7 and the 2.5 row; after 30 s runCli kills the tool.
    const CliRun run = runCli({"export", disk.root(), "--range", "1-10", out.path()}, 30000);
    QCOMPARE(run.status, 1);
    // 2.5, read as 0, is reported as outside 1..999999, and the run still reaches its summary.
    QVERIFY2(run.err.contains("Song No. 0 lies outside 1..999999"), run.err.constData());
    QVERIFY2(run.out.startsWith("2 songs exported to "), run.out.constData());
    // Three files for the two good songs: song 5's CDG and MP3 and song 7's video.
    QCOMPARE(QDir(out.path()).entryList(QDir::Files).size(), 3); // CDG, MP3, video
}

// questionsOnATerminal feeds these answers through runOnTerminal; questions is how often the tool
// must ask.
void TestCli::questionsOnATerminal_data() {
    QTest::addColumn<QString>("command"); // import or delete
    QTest::addColumn<QStringList>("answers");
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("questions");
    QTest::addColumn<QStringList>("book"); // number|title, by title
    QTest::addColumn<bool>("sixTaken");    // song 6 "Old2" is in the book too
    const QString import = QStringLiteral("import"), remove = QStringLiteral("delete");
    // Song 5 "Old" is in the book; the import brings A and B from number 5 on.
    QTest::newRow("import: next free number")
        << import << QStringList{"n"} << 0 << 1 << QStringList{"6|A", "7|B", "5|Old"} << false;
    QTest::newRow("import: overwrite")
        << import << QStringList{"o"} << 0 << 1 << QStringList{"5|A", "6|B"} << false;
    QTest::newRow("import: skip") << import << QStringList{"s"} << 0 << 1
                                  << QStringList{"6|B", "5|Old"} << false;
    // Cancelling ends with status 1 after the one question and imports nothing.
    QTest::newRow("import: cancel")
        << import << QStringList{"c"} << 1 << 1 << QStringList{"5|Old"} << false;
    // Two numbers taken: a skip is asked again at the next; "s!" skips both.
    QTest::newRow("import: skip, asked again")
        << import << QStringList{"s", "s"} << 0 << 2 << QStringList{"5|Old", "6|Old2"} << true;
    QTest::newRow("import: skip for all")
        << import << QStringList{"s!"} << 0 << 1 << QStringList{"5|Old", "6|Old2"} << true;
    // Delete asks once for confirmation: n keeps song 5 with status 1, and yes empties the book.
    QTest::newRow("delete: no") << remove << QStringList{"n"} << 1 << 1 << QStringList{"5|Old"}
                                << false;
    QTest::newRow("delete: yes") << remove << QStringList{"yes"} << 0 << 1 << QStringList{}
                                 << false;
}

// Builds the taken-number disk, with Old2 at 6 when sixTaken is set. It runs import or delete in
// this process with the row's answers, then compares status, question count and book.
void TestCli::questionsOnATerminal() {
    QFETCH(QString, command);
    QFETCH(QStringList, answers);
    QFETCH(int, status);
    QFETCH(int, questions);
    QFETCH(QStringList, book);
    QFETCH(bool, sixTaken);
    QTemporaryDir dir;
    const QString root = dir.path() + "/disk";
    QVERIFY(makeTakenNumberDisk(dir.path(), root));
    // Old2 at 6 is imported the same way as Old at 5, from a folder of its own.
    if (sixTaken)
        QVERIFY(
            writeFile(dir.path() + "/old2/Old2-Singer.mp4", mp4Bytes(3000, 4)) &&
            runCli({"import", root, "--on-invalid", "import", "--start", "6", dir.path() + "/old2"})
                    .status == 0);

    int asked = 0;
    // The tool runs inside this process, so only stdout, stderr and status come back; the list and
    // check after it run the executable.
    const CliRun run = command == "import"
                           ? runOnTerminal({"import", root, "--on-invalid", "import", "--start",
                                            "5", dir.path() + "/new"},
                                           answers, &asked)
                           : runOnTerminal({"delete", root, "--songs", "5"}, answers, &asked);
    // QVERIFY2 rather than QCOMPARE, so that a wrong status shows what the tool wrote to stderr.
    QVERIFY2(run.status == status, run.err.constData());
    QCOMPARE(asked, questions);
    QStringList rows;
    for (const QString &line : listLines(runCli({"list", root}).out).mid(1))
        rows << line.section(QLatin1Char('|'), 0, 1);
    QCOMPARE(rows, book);
    // Whatever the answer, the book and the disk agree afterwards.
    QCOMPARE(runCli({"check", root}).status, 0);
}

// Another program holds the disk: every command that opens it is refused with
// the holder named and changes nothing; once the holder is killed its stale
// lock is taken over, and a command that ends lets go of the disk.
void TestCli::secondProgramIsRefused() {
    CliDisk disk;
    QVERIFY2(disk.make(), qPrintable(disk.error()));
    disk.close();
    QProcess holder;
    // The helper named by DISKLOCK_HOLDER prints "taken" once it holds the disk. The empty loop
    // reads until a whole line is in, and gives up when 10 s pass without data.
    holder.start(QStringLiteral(DISKLOCK_HOLDER), {disk.root()});
    QVERIFY(holder.waitForStarted(10000));
    while (!holder.canReadLine() && holder.waitForReadyRead(10000)) {
    }
    QCOMPARE(holder.readLine().trimmed(), QByteArray("taken"));
    const QString lock = disk.path("KARAOKE/ZephraDevice.lock");
    // The refusal names the holder by program name and process id, as in disklock-holder (process
    // 4321 on ...), and gives the lock file's path.
    const QByteArray named =
        QStringLiteral("disklock-holder (process %1 on ").arg(holder.processId()).toUtf8();
    // A read-only command and two changing ones are each refused with status 2 and a single line.
    const QList<QStringList> commands{{"list", disk.root()},
                                      {"delete", disk.root(), "--songs", "5", "--yes"},
                                      {"prepare", disk.root()}};
    for (const QStringList &arguments : commands) {
        const CliRun run = runCli(arguments);
        QCOMPARE(run.status, 2);
        QVERIFY2(run.err.contains(named), run.err.constData());
        QVERIFY2(run.err.contains(lock.toUtf8()), run.err.constData());
        QCOMPARE(lineCount(run.err), 1);
    }
    // The refused delete left song 5's file where it was.
    QVERIFY(QFile::exists(disk.path(CliDisk::songFile(5))));

    // QProcess::kill ends the holder with SIGKILL, giving it no chance to remove its lock file,
    // which stays behind as a stale lock.
    holder.kill();
    QVERIFY(holder.waitForFinished(10000));
    QVERIFY(QFile::exists(lock));
    // With the holder dead, a read-only list runs again and shows the header plus songs 5 and 7.
    const CliRun run = runCli({"list", disk.root()});
    QCOMPARE(run.status, 0);
    QCOMPARE(listLines(run.out).size(), 3);
    // A command that only reads writes nothing, not even the takeover of a
    // stale lock; the next command that changes the disk takes it over and
    // lets go of it.
    QVERIFY(QFile::exists(lock));
    // check --fix changes the disk, so it takes the stale lock over and removes the file when it
    // ends.
    QCOMPARE(runCli({"check", "--fix", disk.root()}).status, 0);
    QVERIFY(!QFile::exists(lock));
}

// A book another program keeps locked is waited for, then reported as in use:
// never as a foreign file to move aside.
void TestCli::busyDatabaseIsInUseNotForeign() {
    CliDisk disk;
    QVERIFY2(disk.make(), qPrintable(disk.error()));
    const QByteArray book = readFile(disk.path("KARAOKE/ZephraDevice.db"));
    // BEGIN EXCLUSIVE on the helper's own connection locks the book for the whole tool run. The
    // rollback follows right after, before any assertion can end the slot with the lock still
    // held.
    QVERIFY2(disk.exec("BEGIN EXCLUSIVE;"), qPrintable(disk.error()));
    const CliRun run = runCli({"list", disk.root()});
    QVERIFY(disk.exec("ROLLBACK;"));
    // Status 2, the same as for a disk that cannot be opened, and one line.
    QCOMPARE(run.status, 2);
    QVERIFY2(run.err.contains("is in use by another program"), run.err.constData());
    QVERIFY2(!run.err.contains("move it aside"), run.err.constData());
    QCOMPARE(lineCount(run.err), 1);
    // The bytes are unchanged: the busy book was neither moved aside nor rewritten.
    QCOMPARE(readFile(disk.path("KARAOKE/ZephraDevice.db")), book);
    // The log line adds the in-use reason to the plain open failure seen in wrongDatabase.
    QVERIFY(readFile(work_.path() + "/log.txt")
                .endsWith("]=>DB Open is fail: the song database is in use by another program\n"));
}

void TestCli::deleteCountsEachSongOnceAndFailsOnAKeptRow() {
    CliDisk disk;
    QVERIFY2(disk.make(), qPrintable(disk.error()));
    disk.close();
    // Duplicates in --songs collapse: 5,5,5 deletes one song and counts 1, and the trash then
    // holds that one song.
    CliRun run = runCli({"delete", disk.root(), "--songs", "5,5,5", "--yes"});
    QCOMPARE(run.status, 0);
    // The song went to the trash, and the tool says how much the trash holds.
    QVERIFY2(run.out.startsWith("1 songs deleted\nthe trash holds 1 songs ("), run.out.constData());

    // Another program holds the book's write lock: the row cannot go.
    QVERIFY(disk.reopen());
    QVERIFY2(disk.exec("BEGIN IMMEDIATE;"), qPrintable(disk.error()));
    run = runCli({"delete", disk.root(), "--songs", "7", "--yes"});
    // The files are checked while the lock is still held, before the range run and the rollback.
    const bool songSevenKept = QFile::exists(disk.path(CliDisk::songFile(7))) &&
                               QFile::exists(disk.path(CliDisk::dataFile(7)));
    // A range deletion claims no deleted songs either.
    const CliRun range = runCli({"delete", disk.root(), "--range", "1-10", "--yes"});
    // The lock is released before the assertions, so a failure cannot leave the book locked.
    QVERIFY(disk.exec("ROLLBACK;"));
    QCOMPARE(run.status, 1);
    // The failed run counts 0 deleted, and the trash still holds the 1 song from the first run.
    QVERIFY2(run.out.startsWith("0 songs deleted\nthe trash holds 1 songs ("), run.out.constData());
    // The row delete could not even begin: nothing was removed, and the
    // message says so.
    QVERIFY2(run.err.contains("song 7 was not deleted") &&
                 run.err.contains("its files and its row are kept"),
             run.err.constData());
    QVERIFY(songSevenKept);
    QCOMPARE(range.status, 1);
    QVERIFY2(range.out.isEmpty(), range.out.constData());
    QVERIFY2(range.err.contains("rows could not all be deleted"), range.err.constData());
    // Song 7's row is still in the book, read through the helper's connection.
    QCOMPARE(disk.queryText("select count(*) from ORV_SongData where songNo = 7;"),
             QStringLiteral("1"));
}

// Song 5's row is removed but its files kept, and A then B are imported from 5. next and the
// default off a terminal give them 6 and 7, skip drops A, and overwrite puts A at 5. said is the
// end of the tool's line about 5's files.
void TestCli::importAroundFilesWithoutRow_data() {
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QStringList>("book"); // number|title, by number
    QTest::addColumn<int>("imported");
    QTest::addColumn<QString>("said"); // how the number's files are told of
    QTest::newRow("next") << QStringList{"--start", "5", "--on-conflict", "next"}
                          << QStringList{"6|A", "7|B"} << 2 << "(the next free number is taken)";
    QTest::newRow("default answer off a terminal")
        << QStringList{"--start", "5"} << QStringList{"6|A", "7|B"} << 2
        << "(the next free number is taken)";
    QTest::newRow("skip") << QStringList{"--start", "5", "--on-conflict", "skip"}
                          << QStringList{"6|B"} << 1 << "(skipped)";
    QTest::newRow("overwrite") << QStringList{"--start", "5", "--on-conflict", "overwrite"}
                               << QStringList{"5|A", "6|B"} << 2 << "(overwritten)";
}

// A book that lost the row of song 5, whose files are still on the disk: the
// number counts as taken, the tool says so, and only overwrite replaces it.
void TestCli::importAroundFilesWithoutRow() {
    QFETCH(QStringList, options);
    QFETCH(QStringList, book);
    QFETCH(int, imported);
    QFETCH(QString, said);
    QTemporaryDir dir;
    const QString root = dir.path() + "/disk";
    QVERIFY(makeTakenNumberDisk(dir.path(), root));
    // This disk was built by the tool, not by CliDisk, so the row goes through execOnBook's own
    // connection.
    QVERIFY(execOnBook(root, "delete from ORV_SongData where songNo = 5;"));
    // Song 5's data file bytes, to prove that every answer but overwrite leaves them as they were.
    const QByteArray oldData = readFile(root + "/" + CliDisk::dataFile(5));
    QVERIFY(!oldData.isEmpty());

    // options supplies the start and the conflict answer; the default row gives no answer, like a
    // run off a terminal.
    const CliRun run = runCli(QStringList{"import", root, "--on-invalid", "import"}
                              << options << dir.path() + "/new");
    // Status 0 in every row: files without a row do not make the import fail.
    QCOMPARE(run.status, 0);
    QVERIFY2(run.out.startsWith(QStringLiteral("2 files: %1 imported").arg(imported).toUtf8()),
             run.out.constData());
    // The message names the number and ends with the row's said text.
    const QString line =
        "No. 5 is taken by song files on the disk that the book does not list " + said;
    QVERIFY2(run.err.contains(line.toUtf8()), run.err.constData());
    QStringList rows;
    for (const QString &line : listLines(runCli({"list", root}).out).mid(1))
        rows << line.section(QLatin1Char('|'), 0, 1);
    // Sorted as strings, which orders these rows by number since each starts with one digit: "5|A"
    // comes before "6|B".
    rows.sort();
    QCOMPARE(rows, book);
    // The first row is 5|A only after an overwrite; in the other cases song 5's old data must be
    // intact.
    if (book.first() != QLatin1String("5|A"))
        QCOMPARE(readFile(root + "/" + CliDisk::dataFile(5)), oldData);
    // The files an overwrite replaced lie in the trash, and the tool says so.
    const bool overwritten = book.first() == QLatin1String("5|A");
    // Compared with overwritten, so the trash lines must be absent in the next and skip cases.
    QVERIFY2(run.err.contains("No. 5 moved to the trash, replaced by ") == overwritten,
             run.err.constData());
    QVERIFY2(run.out.contains("\nthe trash holds 1 songs") == overwritten, run.out.constData());
}

// A main that needs no GUI and runs every slot of TestCli.
QTEST_GUILESS_MAIN(TestCli)
#include "test_cli.moc"
