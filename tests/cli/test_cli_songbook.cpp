// The built zephra-hdd-cli's songbook command on temporary disks: its usage
// errors, a book written with no display, the options reaching the PDF, and
// an OUT that cannot be written.
#include "clidisk.h"
#include "clirun.h"
#include "testfiles.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <unistd.h>

namespace {

// Runs pdfinfo on the file and returns the text after "field:" on the first output line that
// starts with it, trimmed. For a line "Pages:          3" and field "Pages" it returns "3". If
// pdfinfo cannot start or prints no such line, the loop finds nothing and the null string comes
// back, so the caller's QCOMPARE fails instead of the test crashing.
QString pdfInfo(const QString &pdf, const QString &field) {
    QProcess p;
    p.start(QStringLiteral("pdfinfo"), {pdf});
    // The result of the wait is not checked: whatever output arrived within the 60 seconds is
    // parsed.
    p.waitForFinished(60000);
    for (const QString &line : QString::fromUtf8(p.readAllStandardOutput()).split('\n'))
        if (line.startsWith(field + QLatin1Char(':')))
            return line.mid(field.size() + 1).trimmed();
    return QString();
}

QString pdfText(const QString &pdf) {
    QProcess p;
    // With -layout and "-" as the output file, pdftotext writes the text to standard output and
    // keeps each page's physical layout, so headings come out in page order.
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    p.waitForFinished(60000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

// Sets an environment variable (or removes it, for a null value) for the
// life of the object.
class EnvironmentValue {
public:
    // Remembers whether the variable was set, and its old value, before changing anything, so the
    // destructor can put back exactly the earlier state. A null QByteArray unsets the variable,
    // while an empty but non-null one sets it to the empty string.
    EnvironmentValue(const char *name, const QByteArray &value)
        : name_(name), had_(qEnvironmentVariableIsSet(name)), old_(qgetenv(name)) {
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value);
    }
    // Restores the old value only if one existed; otherwise removes the variable even if the
    // constructor set it.
    ~EnvironmentValue() {
        if (had_)
            qputenv(name_, old_);
        else
            qunsetenv(name_);
    }

private:
    // Keeps the pointer it was given, so the name must outlive the object; the string literals
    // passed below do.
    const char *name_;
    bool had_;
    QByteArray old_;
};

} // namespace

// QTest runs the slots in declaration order, initTestCase first. The disk it prepares is shared by
// every later slot, each of which runs the tool on it as a separate process.
class TestCliSongbook : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void usageErrors_data();
    void usageErrors();
    void helpAndProgramHelp();
    void writesTheBookWithoutADisplay();
    void optionsReachThePdf_data();
    void optionsReachThePdf();
    void unwritableOutLeavesNoFile();

private:
    // The working directory for the whole run; every output file and the tool's error log go here,
    // and the directory is removed when the test object is destroyed.
    QTemporaryDir work_;
    CliDisk disk_;
};

void TestCliSongbook::initTestCase() {
    // The tool writes its error log into the working directory.
    QVERIFY(QDir::setCurrent(work_.path()));
    // On failure, error() carries the reason into the test log.
    QVERIFY2(disk_.make(), qPrintable(disk_.error()));
    // Song 5 gets a Vietnamese title and singer, so the book has to carry diacritics through to
    // the PDF text.
    QVERIFY(disk_.exec("update ORV_SongData set Index_Title = ?, Index_Singer = ? where songNo = ?",
                       {QString::fromUtf8("Đêm Đông"), QString::fromUtf8("Mỹ Tâm"), 5}));
    // Song 7 gets Korean text and National_Code '0000'; the A4 row below expects --country Korea
    // to keep this song and drop song 5.
    QVERIFY(disk_.exec("update ORV_SongData set Index_Title = ?, Index_Singer = ?, "
                       "National_Code = '0000' where songNo = ?",
                       {QString::fromUtf8("사랑해"), QString::fromUtf8("빅뱅"), 7}));
    // Closed before any slot starts the tool on the disk.
    disk_.close();
}

void TestCliSongbook::usageErrors_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("message");
    // bare is an empty folder with no KARAOKE inside. nobook has a KARAOKE folder but no database,
    // for the last row.
    const QString bare = work_.path() + QStringLiteral("/bare");
    const QString noBook = work_.path() + QStringLiteral("/nobook");
    QVERIFY(QDir().mkpath(bare));
    QVERIFY(QDir().mkpath(noBook + QStringLiteral("/KARAOKE")));
    const QString out = work_.path() + QStringLiteral("/out.pdf");
    // Each row pairs the arguments with the text that standard error must contain; the slot also
    // checks the prefix and the single line.
    QTest::newRow("no OUT") << QStringList{"songbook", bare} << "songbook: missing arguments";
    QTest::newRow("unknown index") << QStringList{"songbook", bare, out, "--by", "artist"}
                                   << "unknown index 'artist'; use title, singer or number";
    QTest::newRow("unknown country") << QStringList{"songbook", bare, out, "--country", "Mars"}
                                     << "unknown country 'Mars'; use one of English, Vietnam";
    QTest::newRow("unknown paper") << QStringList{"songbook", bare, out, "--paper", "a5"}
                                   << "unknown paper 'a5'; use a4 or letter";
    QTest::newRow("too many columns") << QStringList{"songbook", bare, out, "--columns", "7"}
                                      << "--columns takes a number from 1 to 6, not '7'";
    // Only the tail is matched, since the rest of the message is the same as in the row above.
    QTest::newRow("columns not a number")
        << QStringList{"songbook", bare, out, "--columns", "two"} << "not 'two'";
    QTest::newRow("OUT is a folder")
        << QStringList{"songbook", bare, bare} << "is a folder; give a file name";
    QTest::newRow("no KARAOKE folder")
        << QStringList{"songbook", bare, out} << "holds no KARAOKE folder: prepare the disk first";
    QTest::newRow("disk without a book")
        << QStringList{"songbook", noBook, out}
        << "the disk has no song book (KARAOKE/ZephraDevice.db); 'zephra-hdd-cli rebuild' makes "
           "one from the song files";
}

void TestCliSongbook::usageErrors() {
    QFETCH(QStringList, arguments);
    QFETCH(QString, message);
    const CliRun run = runCli(arguments);
    // Status 2 marks a usage error; a failed write gives 1, as unwritableOutLeavesNoFile checks.
    QCOMPARE(run.status, 2);
    QVERIFY2(QString::fromUtf8(run.err).contains(message), run.err.constData());
    QVERIFY2(run.err.startsWith("zephra-hdd-cli songbook: "), run.err.constData());
    // The whole message fits on exactly one newline-terminated line.
    QCOMPARE(run.err.count('\n'), 1);
    QVERIFY(run.out.isEmpty());
    // A rejected command leaves no output file behind, whatever stage rejected it.
    QVERIFY(!QFileInfo::exists(work_.path() + "/out.pdf"));
    // Asking for a book never makes a database where there was none.
    QVERIFY(!QFileInfo::exists(work_.path() + "/nobook/KARAOKE/ZephraDevice.db"));
}

void TestCliSongbook::helpAndProgramHelp() {
    CliRun run = runCli({"songbook", "--help"});
    QCOMPARE(run.status, 0);
    QVERIFY2(run.out.contains("Usage: zephra-hdd-cli songbook [options] DISK OUT"),
             run.out.constData());
    for (const char *option : {"--by <INDEX>", "--country <NAME>", "--paper <SIZE>",
                               "--columns <N>", "--heading <TEXT>", "--midi"})
        QVERIFY2(run.out.contains(option), option);
    // The program-level help also has to list the songbook command and its --by choices.
    run = runCli({"--help"});
    QCOMPARE(run.status, 0);
    QVERIFY2(run.out.contains("songbook DISK [--by title|singer|number]..."), run.out.constData());
}

void TestCliSongbook::writesTheBookWithoutADisplay() {
    // A desktop session's platform with no display to reach: the command
    // must not need one.
    const EnvironmentValue platform("QT_QPA_PLATFORM", "xcb");
    const EnvironmentValue display("DISPLAY", QByteArray());
    const EnvironmentValue wayland("WAYLAND_DISPLAY", QByteArray());
    const QString out = work_.path() + "/book.pdf";
    const CliRun run = runCli({"songbook", disk_.root(), out, "--heading", "Club Lotus"});
    QCOMPARE(run.status, 0);
    // Two songs, and three pages: one cover plus one page for each of the default title and singer
    // indexes, the same 1 + indexes rule that optionsReachThePdf checks.
    QCOMPARE(QString::fromUtf8(run.out), "2 songs, 3 pages written to " + out + "\n");
    QVERIFY2(run.err.isEmpty(), run.err.constData());
    QCOMPARE(pdfInfo(out, "Pages"), QString("3"));
    QCOMPARE(pdfInfo(out, "Title"), QString("Club Lotus"));
    const QString text = pdfText(out);
    QVERIFY2(text.contains("Club Lotus") && text.contains("2 songs"), qPrintable(text));
    QVERIFY2(text.contains(QString::fromUtf8("Đêm Đông")) &&
                 text.contains(QString::fromUtf8("사랑해")),
             qPrintable(text));
    // With no --by given, the title index comes before the singer index.
    QVERIFY(text.indexOf("Songs by Title") < text.indexOf("Songs by Singer"));
}

void TestCliSongbook::optionsReachThePdf_data() {
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QString>("size");
    QTest::addColumn<QStringList>("indexes");
    QTest::addColumn<QStringList>("present");
    QTest::addColumn<QStringList>("absent");
    // Columns: the options, the page size as pdfinfo reports it, the index headings in the order
    // they must appear, and words that must or must not appear in the text.
    QTest::newRow("letter, by number then title")
        << QStringList{"--paper", "letter", "--by", "number", "--by", "title"}
        << "612 x 792 pts (letter)" << QStringList{"Songs by Number", "Songs by Title"}
        << QStringList{"Đêm Đông", "사랑해"} << QStringList{"Songs by Singer"};
    // "A4" is given in upper case and must still be accepted. --country Korea keeps only song 7,
    // so song 5's title and singer must be missing, as must the unrequested title index.
    QTest::newRow("a4, one country, one column")
        << QStringList{"--paper", "A4", "--country", "Korea", "--columns", "1", "--by", "singer"}
        << "595 x 842 pts (A4)" << QStringList{"Songs by Singer"} << QStringList{"사랑해", "빅뱅"}
        << QStringList{"Đêm Đông", "Mỹ Tâm", "Songs by Title"};
}

void TestCliSongbook::optionsReachThePdf() {
    QFETCH(QStringList, options);
    QFETCH(QString, size);
    QFETCH(QStringList, indexes);
    QFETCH(QStringList, present);
    QFETCH(QStringList, absent);
    const QString out = work_.path() + "/options.pdf";
    const CliRun run = runCli(QStringList{"songbook", disk_.root(), out} + options);
    QCOMPARE(run.status, 0);
    QCOMPARE(pdfInfo(out, "Page size"), size);
    // One cover plus one page per index: 1 + 2 = 3 for the letter row and 1 + 1 = 2 for the A4
    // row.
    QCOMPARE(pdfInfo(out, "Pages").toInt(), 1 + indexes.size());
    const QString text = pdfText(out);
    // Each heading is searched for from the previous one's position, so an index printed earlier
    // than requested is not found and the row fails.
    int at = 0;
    for (const QString &index : indexes) { // in the order given
        const int next = text.indexOf(index, at);
        QVERIFY2(next >= 0, qPrintable(index));
        at = next;
    }
    for (const QString &word : present)
        QVERIFY2(text.contains(word), qPrintable(word));
    for (const QString &word : absent)
        QVERIFY2(!text.contains(word), qPrintable(word));
}

void TestCliSongbook::unwritableOutLeavesNoFile() {
    // A separate temporary folder keeps the permission change away from work_.
    QTemporaryDir dir;
    const QString locked = dir.path() + "/locked";
    QVERIFY(QDir().mkpath(locked));
    // Read and search only: the folder can be listed, but no file can be created in it.
    QVERIFY(QFile::setPermissions(locked, QFile::ReadOwner | QFile::ExeOwner));
    // When the process runs as root, or the folder still reports itself writable, mode bits will
    // not block the write, so the locked case is skipped; the missing-folder case always runs.
    const bool rootIgnoresModes = QFileInfo(locked).isWritable() || ::geteuid() == 0;
    // Two ways to fail: a parent folder that does not exist, and one without write permission.
    const QStringList outs{dir.path() + "/missing/book.pdf", locked + "/book.pdf"};
    for (const QString &out : outs) {
        if (out.startsWith(locked) && rootIgnoresModes)
            continue; // permissions do not stop root
        const CliRun run = runCli({"songbook", disk_.root(), out});
        // The message names the path, ends the line, and has nothing after it.
        QCOMPARE(run.status, 1); // a failed write, not a usage error
        QCOMPARE(QString::fromUtf8(run.err),
                 "zephra-hdd-cli songbook: " + out + " cannot be written\n");
        QVERIFY(!QFileInfo::exists(out));
    }
    // Write permission is given back so the folder can be listed and later removed with the
    // temporary folder.
    QFile::setPermissions(locked, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // The failed write left nothing in the folder, not even a partial or temporary file.
    QCOMPARE(QDir(locked).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
}

QTEST_MAIN(TestCliSongbook)
#include "test_cli_songbook.moc"
