// Spreadsheet catalogs through the built zephra-hdd-cli: a catalog import at
// scattered numbers, the round trip list --format csv -> edited sheet ->
// apply, sheets with faults that change nothing, and sheets as spreadsheet
// programs save them.
#include "catalog.h"
#include "clidisk.h"
#include "clirun.h"
#include "core_api.h"
#include "csv.h"
#include "testfiles.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// The disk check passes; its findings are shown when it does not.
bool checkClean(const QString &root) {
    // The disk passed in is checked as it stands; a nonzero exit is a failure, and only then is
    // the check's output written as a warning so the failing test shows why.
    const CliRun check = runCli({"check", root});
    if (check.status != 0)
        qWarning("%s", check.out.constData());
    return check.status == 0;
}

// Every file below root with its bytes: the disk as the player would read it.
QMap<QString, QByteArray> diskBytes(const QString &root) {
    QMap<QString, QByteArray> files;
    // QDir::Hidden brings in files whose names start with a dot, so a file the tool leaves behind,
    // hidden or not, still makes two snapshots differ.
    QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        // Keys are relative to root, so two snapshots of the same disk compare equal as maps, and
        // an added, removed or changed file makes them differ.
        files.insert(QDir(root).relativeFilePath(path), readFile(path));
    }
    return files;
}

// Only the fields of each record are kept, so the comparisons see content;
// spreadsheetFormReadsLikePlain relies on a byte order mark, CR LF and quoting making no
// difference here.
QList<QStringList> csvRows(const QByteArray &bytes) {
    QList<QStringList> rows;
    for (const catalog::CsvRecord &r : catalog::readCsv(bytes).records)
        rows << r.fields;
    return rows;
}

QByteArray csvLine(const QStringList &fields, const char *lineEnd = "\n") {
    QByteArray line;
    for (int i = 0; i < fields.size(); ++i)
        line += (i ? "," : "") + catalog::csvField(fields[i].toUtf8());
    return line + lineEnd;
}

// Title, singer and national code of the header of song songNo on the disk.
QString headerOf(const QString &root, int songNo) {
    SongInfo info;
    const QByteArray path = (root + "/" + CliDisk::songFile(songNo)).toUtf8();
    // A header that cannot be read gives a marker string instead of stopping, so the QCOMPARE that
    // follows fails and shows what it got.
    if (ORV_Karaoke_ReadSongHeader(path.constData(), &info) != 0)
        return QStringLiteral("<unreadable>");
    const auto text = [](const char *bytes) {
        // Title and singer hold UTF-16 text; fromUtf16 without a size reads up to the first zero
        // code unit.
        return QString::fromUtf16(reinterpret_cast<const char16_t *>(bytes));
    };
    // Example: song 345 gives "345|Second Song|Singer-B, Jr.|0". Title and singer go in one arg
    // call, so a '%' in a title is not taken for the next marker.
    return QStringLiteral("%1|%2|%3|%4")
        .arg(info.songNo)
        .arg(text(info.title), text(info.singer))
        .arg(info.nationalCode);
}

// One catalog file as makeCatalogDisk writes it: bytes is the file named by the sheet, and mp3 is
// the sound file beside a CDG, empty for a video.
struct Media {
    QString file; // relative to the catalog's folder
    QByteArray bytes, mp3;
};

} // namespace

// The sheet tests that must not change a disk (faulty sheets, dry runs) share the disk made once
// in initTestCase. Tests that change a disk build their own with makeCatalogDisk.
class TestCliCatalog : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void catalogImportAtScatteredNumbers();
    void roundTripThroughASpreadsheet();
    void faultySheetChangesNothing_data();
    void faultySheetChangesNothing();
    void spreadsheetFormReadsLikePlain();
    void repeatedSwapIsMadeEachTime();

private:
    // A disk with six songs imported from a catalog (the fixture's disk).
    bool makeCatalogDisk(const QString &base, QString *root);
    QTemporaryDir shared_;
    QString sharedRoot_;
    // Filled again on every makeCatalogDisk call, so it always holds the media of the last disk
    // made, keyed by song number.
    QMap<int, Media> media_;
};

bool TestCliCatalog::makeCatalogDisk(const QString &base, QString *root) {
    *root = base + "/disk";
    media_.clear();
    // The numbers run from 7 to 799999 and are not contiguous. The capitals in .MKV and .CDG check
    // that the extension's letter case is handled.
    media_.insert(7, {"videos/First-Clip.mp4", mp4Bytes(12000, 1), {}});
    media_.insert(345, {"videos/Pop/second.MKV", mkvBytes(9000, 2), {}});
    media_.insert(120000, {"cdg/Duet-Pair.cdg", patternBytes(2400, 3), patternBytes(5000, 4)});
    media_.insert(799999, {"cdg/Loud-Pair.CDG", patternBytes(960, 5), patternBytes(1200, 6)});
    media_.insert(8, {"videos/Third.mp4", mp4Bytes(7000, 7), {}});
    media_.insert(9, {"videos/Fourth.mp4", mp4Bytes(6000, 8), {}});
    for (auto it = media_.cbegin(); it != media_.cend(); ++it) {
        if (!writeFile(base + "/catalog/" + it->file, it->bytes))
            return false;
        if (!it->mp3.isEmpty()) {
            // The MP3 beside a CDG file, its extension in either letter case.
            const QString stem = it->file.left(it->file.lastIndexOf('.'));
            // Only 799999 gets ".MP3", so the import has to find a CDG's sound file whatever the
            // letter case of its extension.
            if (!writeFile(base + "/catalog/" + stem + (it.key() == 799999 ? ".MP3" : ".mp3"),
                           it->mp3))
                return false;
        }
    }
    // The sheet has quoted commas in a title and a singer, backslashes in 345's path, a path whose
    // case differs from the file for 799999, an empty country, and an absolute path for 9.
    const QByteArray sheet = "number,title,singer,country,file\n"
                             "7,\"Hello, World\",Singer A,English,videos/First-Clip.mp4\n"
                             "345,Second Song,\"Singer-B, Jr.\",Korea,videos\\Pop\\second.MKV\n"
                             "120000,Duet,Singer C,Vietnam,cdg/Duet-Pair.cdg\n"
                             "799999,Loud,Singer D,,cdg/loud-pair.cdg\n"
                             "8,Third,Singer E,Japan,videos/Third.mp4\n"
                             "9,Fourth,Singer F,Spain," +
                             (base + "/catalog/videos/Fourth.mp4").toUtf8() + "\n";
    // The sheet is written first, then prepare runs on the empty folder, and then the import reads
    // the sheet. With && the later commands never run once one has failed.
    return QDir().mkpath(*root) && writeFile(base + "/catalog/catalog.csv", sheet) &&
           runCli({"prepare", *root}).status == 0 &&
           runCli({"import", *root, "--on-invalid", "import", "--catalog",
                   base + "/catalog/catalog.csv"})
                   .status == 0;
}

void TestCliCatalog::initTestCase() {
    QVERIFY(shared_.isValid());
    QVERIFY(makeCatalogDisk(shared_.path(), &sharedRoot_));
}

void TestCliCatalog::catalogImportAtScatteredNumbers() {
    QTemporaryDir dir;
    QString root;
    QVERIFY(makeCatalogDisk(dir.path(), &root));
    // Rows come in title order, not number order. The empty country of 799999 lists as English.
    // The MKV keeps its capitals, while the file saved as .CDG lists as cdg.
    const QList<QStringList> expected{
        {"number", "title", "singer", "country", "type", "extension"},
        {"120000", "Duet", "Singer C", "Vietnam", "CDG", "cdg"},
        {"9", "Fourth", "Singer F", "Spain", "MTV", "mp4"},
        {"7", "Hello, World", "Singer A", "English", "MTV", "mp4"},
        {"799999", "Loud", "Singer D", "English", "CDG", "cdg"},
        {"345", "Second Song", "Singer-B, Jr.", "Korea", "MTV", "MKV"},
        {"8", "Third", "Singer E", "Japan", "MTV", "mp4"}};
    const CliRun list = runCli({"list", root, "--format", "csv"});
    QCOMPARE(list.status, 0);
    QCOMPARE(csvRows(list.out), expected);
    // Korea becomes national code 0 in the header, the same code the round-trip test maps Korea
    // to.
    QCOMPARE(headerOf(root, 345), QStringLiteral("345|Second Song|Singer-B, Jr.|0"));

    // Exported back, every song gives its media byte for byte.
    const QString out = dir.path() + "/out";
    // Exported files are named "title-singer.ext". The singer "Singer-B, Jr." ends in a period,
    // which gives the double dot in "Jr..MKV". Each CDG song also brings out its .mp3.
    QCOMPARE(runCli({"export", root, "--songs", "7,345,120000,799999", out}).status, 0);
    QCOMPARE(readFile(out + "/Hello, World-Singer A.mp4"), media_[7].bytes);
    QCOMPARE(readFile(out + "/Second Song-Singer-B, Jr..MKV"), media_[345].bytes);
    QCOMPARE(readFile(out + "/Duet-Singer C.cdg"), media_[120000].bytes);
    QCOMPARE(readFile(out + "/Duet-Singer C.mp3"), media_[120000].mp3);
    QCOMPARE(readFile(out + "/Loud-Singer D.cdg"), media_[799999].bytes);
    QCOMPARE(readFile(out + "/Loud-Singer D.mp3"), media_[799999].mp3);

    // A second catalog: a taken number is skipped (the disk keeps its song),
    // a free one imported; the summary names the lines.
    QVERIFY(writeFile(dir.path() + "/more.csv",
                      "number,title,file\n8,Intruder,catalog/videos/Fourth.mp4\n"
                      "10,Tenth,catalog/videos/Fourth.mp4\n"));
    // Snapshot of song 8's data file, to prove that the skipped line left it byte for byte.
    const QByteArray kept = readFile(root + "/" + CliDisk::dataFile(8));
    const CliRun more = runCli({"import", root, "--on-invalid", "import", "--catalog",
                                dir.path() + "/more.csv", "--on-conflict", "skip"});
    QCOMPARE(more.status, 0);
    QVERIFY2(more.out.contains("2 to import, 1 at taken numbers"), more.out.constData());
    QVERIFY2(more.out.contains("imported: lines 3\nskipped: lines 2\nfailed: lines none"),
             more.out.constData());
    QVERIFY2(more.err.contains("line 2: No. 8 is taken by Third - Singer E"), more.err.constData());
    QCOMPARE(readFile(root + "/" + CliDisk::dataFile(8)), kept);
    // With no singer or country column, the singer is empty and the code is 12, which is the code
    // the round-trip test gives English.
    QCOMPARE(headerOf(root, 10), QStringLiteral("10|Tenth||12"));
    QVERIFY(checkClean(root));

    // Song files that the book does not list are never replaced: such a
    // number stops the sheet before anything is imported.
    QVERIFY(writeFile(root + "/" + CliDisk::songFile(11), patternBytes(2048, 9)));
    QVERIFY(writeFile(dir.path() + "/stray.csv",
                      "number,title,file\n12,Twelfth,catalog/videos/Fourth.mp4\n"
                      "11,Eleventh,catalog/videos/Fourth.mp4\n"));
    const QMap<QString, QByteArray> untouched = diskBytes(root);
    const CliRun stray = runCli({"import", root, "--on-invalid", "import", "--catalog",
                                 dir.path() + "/stray.csv", "--on-conflict", "overwrite"});
    QCOMPARE(stray.status, 1);
    QVERIFY2(stray.err.contains("line 3: error: No. 11 holds song files that the book does not "
                                "list"),
             stray.err.constData());
    QVERIFY(diskBytes(root) == untouched);
}

void TestCliCatalog::roundTripThroughASpreadsheet() {
    QTemporaryDir dir;
    QString root;
    QVERIFY(makeCatalogDisk(dir.path(), &root));
    const CliRun list = runCli({"list", root, "--format", "csv"});
    QCOMPARE(list.status, 0);

    // The operator's edits: two titles, a country, a swap of 7 and 8, and a
    // chain of three (9 -> 345 -> 120000 -> 500).
    const QMap<QString, QString> newNumber{
        {"7", "8"}, {"8", "7"}, {"9", "345"}, {"345", "120000"}, {"120000", "500"}};
    QByteArray sheet;
    QMap<int, QStringList> expected; // number -> title, singer, country
    // The row is taken by value, so the edits change only the sheet being built.
    for (QStringList row : csvRows(list.out)) {
        if (row[0] == "number") {
            // The header gains a new_number column. Rows that keep their number get an empty value
            // there, because QMap::value returns an empty QString for a missing key.
            sheet += csvLine(row << "new_number");
            continue;
        }
        if (row[0] == "8")
            row[1] = "Third, Revised";
        if (row[0] == "799999")
            row[1] = QString::fromUtf8("Loud Đêm");
        if (row[0] == "345")
            row[3] = "Thai";
        // The expected book is keyed by the song's final number. For example, row 9 ends up under
        // 345.
        const QString target = newNumber.value(row[0], row[0]);
        expected.insert(target.toInt(), {row[1], row[2], row[3]});
        sheet += csvLine(row << newNumber.value(row[0]));
    }
    QVERIFY(writeFile(dir.path() + "/changes.csv", sheet));

    const QMap<QString, QByteArray> untouched = diskBytes(root);
    const CliRun dry = runCli({"apply", root, dir.path() + "/changes.csv", "--dry-run"});
    QCOMPARE(dry.status, 0);
    // Six rows, none unchanged. 8, 345 and 799999 are retitled, a country change counting as one.
    // 7, 8, 9, 345 and 120000 are renumbered, so 8 and 345 count in both figures.
    QVERIFY2(dry.out.startsWith("3 retitled, 5 renumbered, 0 unchanged\n"), dry.out.constData());
    QVERIFY2(dry.out.contains("for a swap"), dry.out.constData());
    QVERIFY(diskBytes(root) == untouched);

    const CliRun apply = runCli({"apply", root, dir.path() + "/changes.csv"});
    QVERIFY2(apply.status == 0, apply.err.constData());
    QVERIFY2(apply.out.contains("3 retitled, 5 renumbered, 0 unchanged"), apply.out.constData());

    // The book, the headers and the data files say what the sheet says.
    QMap<int, QStringList> listed;
    // Kept for the rebuild comparison at the end.
    const QByteArray after = runCli({"list", root, "--format", "csv"}).out;
    for (const QStringList &row : csvRows(after).mid(1))
        listed.insert(row[0].toInt(), row.mid(1, 3));
    QCOMPARE(listed, expected);
    const QMap<QString, int> codes{{"English", 12}, {"Korea", 0}, {"Vietnam", 1},
                                   {"Japan", 11},   {"Spain", 6}, {"Thai", 9}};
    for (auto it = expected.cbegin(); it != expected.cend(); ++it)
        QCOMPARE(headerOf(root, it.key()), QStringLiteral("%1|%2|%3|%4")
                                               .arg(it.key())
                                               .arg(it->at(0).left(32), it->at(1))
                                               .arg(codes.value(it->at(2))));
    // The data files move with the songs: 7 and 8 trade data, and 345 now holds what was at 9.
    QCOMPARE(readFile(root + "/" + CliDisk::dataFile(7)), untouched.value(CliDisk::dataFile(8)));
    QCOMPARE(readFile(root + "/" + CliDisk::dataFile(8)), untouched.value(CliDisk::dataFile(7)));
    QCOMPARE(readFile(root + "/" + CliDisk::dataFile(345)), untouched.value(CliDisk::dataFile(9)));
    QVERIFY(checkClean(root));

    // The same sheet again has nothing left to do.
    const CliRun again = runCli({"apply", root, dir.path() + "/changes.csv"});
    QCOMPARE(again.status, 0);
    // All six rows now match the disk, so each counts as unchanged.
    QVERIFY2(again.out.startsWith("0 retitled, 0 renumbered, 6 unchanged"), again.out.constData());

    // A rebuild from the headers gives the same book (a video's extension is
    // not in its header: the rebuild cannot know it).
    QCOMPARE(runCli({"rebuild", root}).status, 0);
    const auto withoutExtension = [](const QByteArray &csv) {
        QList<QStringList> rows = csvRows(csv);
        // The extension is the last column of the list.
        for (QStringList &row : rows)
            row.removeLast();
        return rows;
    };
    QCOMPARE(withoutExtension(runCli({"list", root, "--format", "csv"}).out),
             withoutExtension(after));
}

void TestCliCatalog::faultySheetChangesNothing_data() {
    QTest::addColumn<QByteArray>("sheet");
    QTest::addColumn<QString>("message");
    QTest::newRow("unknown column")
        << QByteArray("number,title,rating\n7,A,5\n") << "line 1: error: unknown column 'rating'";
    QTest::newRow("song not on the disk")
        << QByteArray("number,title\n7,A\n11,B\n") << "line 3: error: song 11 is not on the disk";
    QTest::newRow("target taken") << QByteArray("number,new_number\n7,8\n")
                                  << "line 2: error: No. 8 is taken by Third - Singer E";
    QTest::newRow("one song twice") << QByteArray("number,title\n7,A\n8,B\n7,C\n")
                                    << "line 4: error: song 7 is on line 2 already";
    QTest::newRow("one target twice") << QByteArray("number,new_number\n7,20\n8,20\n")
                                      << "line 3: error: No. 20 is the number of line 2 too";
    QTest::newRow("refused character")
        << QByteArray("number,singer\n7,Bidi\xe2\x80\xaeX\n")
        << "line 2: error: the singer 'Bidi\\u202eX' holds a bidirectional control (U+202E)";
    QTest::newRow("unknown country") << QByteArray("number,country\n7,Atlantis\n")
                                     << "line 2: error: unknown country 'Atlantis'";
    QTest::newRow("bad number") << QByteArray("number,title\nseven,A\n")
                                << "line 2: error: 'seven' is not a song number";
    QTest::newRow("broken quoting")
        << QByteArray("number,title\n7,\"A\n") << "line 2: error: a quoted field is never closed";
    QTest::newRow("errors beside a valid change")
        << QByteArray("number,title,new_number\n7,Fine,30\n8,Bad\x1bTitle,\n")
        << "line 3: error: the title 'Bad\\x1bTitle' holds an escape character (U+001B)";
}

void TestCliCatalog::faultySheetChangesNothing() {
    QFETCH(QByteArray, sheet);
    QFETCH(QString, message);
    const QString path = shared_.path() + "/faulty.csv";
    QVERIFY(writeFile(path, sheet));
    const QMap<QString, QByteArray> before = diskBytes(sharedRoot_);
    // Each sheet is run once as a real apply and once with --dry-run. The empty string stands for
    // no extra argument.
    for (const QString &dry : {QString(), QStringLiteral("--dry-run")}) {
        QStringList arguments{"apply", sharedRoot_, path};
        if (!dry.isEmpty())
            arguments << dry;
        const CliRun run = runCli(arguments);
        QCOMPARE(run.status, 1);
        // Each message is prefixed by the sheet's path. Nothing goes to standard output.
        QVERIFY2(run.err.contains((path + ": " + message).toUtf8()), run.err.constData());
        QVERIFY2(run.err.contains("nothing was changed"), run.err.constData());
        QVERIFY(run.out.isEmpty());
    }
    // Checked after both runs, so the shared disk stays as initTestCase made it for the other
    // tests.
    QVERIFY(diskBytes(sharedRoot_) == before);
}

void TestCliCatalog::spreadsheetFormReadsLikePlain() {
    // The list for a spreadsheet program: byte order mark, CR LF.
    const CliRun plain = runCli({"list", sharedRoot_, "--format", "csv"});
    const CliRun excel = runCli({"list", sharedRoot_, "--format", "csv", "--excel"});
    QCOMPARE(excel.status, 0);
    // The header line starts with the UTF-8 byte order mark.
    QVERIFY(excel.out.startsWith("\xEF\xBB\xBFnumber,title,singer,country,type,extension\r\n"));
    // Equal counts mean every line of the plain list becomes a CR LF line.
    QCOMPARE(excel.out.count("\r\n"), plain.out.count('\n'));
    QCOMPARE(csvRows(excel.out), csvRows(plain.out));

    // The same edits saved plainly and as a spreadsheet program saves them
    // (every field quoted, CR LF, an empty last line) plan the same.
    const QByteArray plainSheet = "number,title,singer\n7,\"Hi, you\",Singer A\n"
                                  "8,Third,\"Two, Names\"\n";
    // Every field is quoted and the sheet ends with an empty line. Matching output shows that the
    // empty line adds no row.
    const QByteArray excelSheet = "\xEF\xBB\xBF\"number\",\"title\",\"singer\"\r\n"
                                  "\"7\",\"Hi, you\",\"Singer A\"\r\n"
                                  "\"8\",\"Third\",\"Two, Names\"\r\n\r\n";
    QVERIFY(writeFile(shared_.path() + "/plain.csv", plainSheet));
    QVERIFY(writeFile(shared_.path() + "/excel.csv", excelSheet));
    const CliRun fromPlain =
        runCli({"apply", sharedRoot_, shared_.path() + "/plain.csv", "--dry-run"});
    const CliRun fromExcel =
        runCli({"apply", sharedRoot_, shared_.path() + "/excel.csv", "--dry-run"});
    QVERIFY2(fromPlain.status == 0, fromPlain.err.constData());
    QVERIFY2(fromPlain.out.startsWith("2 retitled, 0 renumbered, 0 unchanged\n"),
             fromPlain.out.constData());
    // Song 7 stays English because its country comes from the fixture's catalog.
    QVERIFY(fromPlain.out.contains("song 7 becomes Hi, you - Singer A (English)"));
    QCOMPARE(fromExcel.status, 0);
    QCOMPARE(fromExcel.out, fromPlain.out);
}

// A swap of two videos applied, then the same swap with new titles, then the
// first sheet again: each sheet is made as it reads (the data and the header
// go together), none counts as done because an earlier sheet had the same
// moves; the same sheet right after it has nothing left to do.
void TestCliCatalog::repeatedSwapIsMadeEachTime() {
    QTemporaryDir dir;
    QString root;
    QVERIFY(makeCatalogDisk(dir.path(), &root));
    const QByteArray data7 = readFile(root + "/" + CliDisk::dataFile(7));
    const QByteArray data8 = readFile(root + "/" + CliDisk::dataFile(8));
    // The two data files must differ, or a swap could not be seen in them.
    QVERIFY(!data7.isEmpty() && data7 != data8);
    const QByteArray first = "number,title,new_number\n7,One,8\n8,Two,7\n";
    const QByteArray second = "number,title,new_number\n7,Three,8\n8,Four,7\n";
    struct Run {
        QByteArray sheet;
        const char *summary;
        QByteArray dataAt7, dataAt8;
        const char *titleAt7, *titleAt8;
    };
    // Each row gives the disk state expected after its sheet. The third run repeats the first
    // sheet after the second and must swap again; the fourth repeats the third and finds both
    // songs unchanged.
    const Run runs[] = {
        {first, "2 retitled, 2 renumbered, 0 unchanged", data8, data7, "Two", "One"},
        {second, "2 retitled, 2 renumbered, 0 unchanged", data7, data8, "Four", "Three"},
        {first, "2 retitled, 2 renumbered, 0 unchanged", data8, data7, "Two", "One"},
        {first, "0 retitled, 0 renumbered, 2 unchanged", data8, data7, "Two", "One"},
    };
    int i = 0;
    for (const Run &r : runs) {
        const QString sheet = dir.path() + QStringLiteral("/sheet%1.csv").arg(i++);
        QVERIFY(writeFile(sheet, r.sheet));
        const CliRun apply = runCli({"apply", root, sheet});
        QVERIFY2(apply.status == 0, apply.err.constData());
        QVERIFY2(apply.out.startsWith(r.summary), apply.out.constData());
        QCOMPARE(readFile(root + "/" + CliDisk::dataFile(7)), r.dataAt7);
        QCOMPARE(readFile(root + "/" + CliDisk::dataFile(8)), r.dataAt8);
        QVERIFY2(headerOf(root, 7).startsWith(QStringLiteral("7|%1|").arg(r.titleAt7)),
                 qPrintable(headerOf(root, 7)));
        QVERIFY2(headerOf(root, 8).startsWith(QStringLiteral("8|%1|").arg(r.titleAt8)),
                 qPrintable(headerOf(root, 8)));
        // No journal file may remain after an apply.
        QVERIFY(!QFile::exists(catalog::journalPath(root)));
        QVERIFY(checkClean(root));
    }
}

// Runs the tests without a GUI application. The moc include is needed because the Q_OBJECT class
// is declared in this .cpp.
QTEST_GUILESS_MAIN(TestCliCatalog)
#include "test_cli_catalog.moc"
