// The disk check on a healthy disk made through the core, with one problem
// planted at a time, and its repairs.
#include "clidisk.h"
#include "diskcheck.h"
#include "modebits.h"
#include "songchange.h"
#include "songdata.h"
#include "testfiles.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtEndian>
#include <QtTest>
#include <dirent.h>
#include <filesystem>
#include <functional>
#include <sys/stat.h>

namespace {

using Plant = std::function<bool(CliDisk &)>;

// Overwrites `bytes` at `offset` of a file.
bool patch(const QString &path, qint64 offset, const QByteArray &bytes) {
    // Opens for reading and writing without truncating, so only the `bytes.size()` bytes from
    // `offset` change and the length stays. The chain stops at the first step that fails and
    // returns false. For example, patch(path, 9, one byte) changes the tenth byte alone.
    QFile f(path);
    return f.open(QIODevice::ReadWrite) && f.seek(offset) && f.write(bytes) == bytes.size();
}

// Grows the file with zero bytes or cuts it to `size`; the rows below use it both ways, e.g. 2048
// + 5000 + 2400 + 7 bytes for a container longer than its parts.
bool resize(const QString &path, qint64 size) {
    return QFile::resize(path, size);
}

// UTF-16LE bytes of a text, as the headers store it.
QByteArray utf16le(const QString &text) {
    // Takes text.size() * 2 bytes of the string's 16-bit units, with no terminator; "Ab" gives
    // four bytes.
    return QByteArray(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
}

// Gives the header of `relative` the title `title` (at most 32 characters).
bool setHeaderTitle(CliDisk &d, const QString &relative, const QString &title) {
    // The field holds 32 characters at 2 bytes each, and bytes past the title stay zero. For
    // example, "Title" writes 10 bytes of text and 54 zeros.
    QByteArray field(64, '\0');
    field.replace(0, title.size() * 2, utf16le(title));
    // The byte at offset 10 gets the title's length in bytes, not characters, so a 5-character
    // title gives 10. The 64-byte field goes at offset 12, and both writes must succeed.
    return patch(d.path(relative), 10, QByteArray(1, char(title.size() * 2))) &&
           patch(d.path(relative), 12, field);
}

// Replaces the stored data of a video song by `video`, stored as the copy
// stores it (the head shuffled).
bool setStoredVideo(CliDisk &d, int songNo, const QByteArray &video) {
    // `stored` begins as a full copy, so bytes past the shuffled block keep the video's bytes.
    QByteArray stored = video;
    // Reads from `video` and writes into `stored`, so the shuffle never reads a byte it has
    // already changed; data shorter than kShuffleBlockSize is shuffled whole.
    songdata_ShuffleHead(reinterpret_cast<const uchar *>(video.constData()),
                         reinterpret_cast<uchar *>(stored.data()),
                         std::size_t(qMin(video.size(), kShuffleBlockSize)));
    return writeFile(d.path(CliDisk::dataFile(songNo)), stored);
}

QByteArray aviBytes() {
    // 30000 pattern bytes whose first 16 become a RIFF AVI beginning, so the check takes the
    // format as avi (a finding below says "the data is avi"), while pattern bytes alone leave the
    // format uncertain.
    QByteArray avi = patternBytes(30000, 5);
    // The explicit length 16 keeps the embedded zero bytes that would otherwise end the literal.
    avi.replace(0, 16, QByteArray("RIFF\x10\0\0\0AVI LIST", 16));
    return avi;
}

// Writes a file whose name is given as raw bytes (not necessarily UTF-8).
bool writeRawName(const QString &folder, const QByteArray &name, const QByteArray &bytes) {
    // mkpath also succeeds when the folder already exists.
    if (!QDir().mkpath(folder))
        return false;
    // Only the folder goes through encodeName, and `name` is appended as raw bytes, so a byte such
    // as 0xE9 reaches the file system unchanged. A '/' in `name` (as in "Caf\xE9/000005.ORV"
    // below) puts the file in an existing subfolder.
    const QByteArray path = QFile::encodeName(folder) + '/' + name;
    std::FILE *f = std::fopen(path.constData(), "wb");
    if (!f)
        return false;
    // A short write is remembered rather than returned at once, so the file is closed on every
    // path after a successful open.
    const bool ok = std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), f) ==
                    std::size_t(bytes.size());
    return std::fclose(f) == 0 && ok;
}

// Removes the disk's files whatever their names (QTemporaryDir cannot remove
// a name that is not valid UTF-8).
void removeRawNames(CliDisk &d) {
    std::error_code ignored;
    // The error_code overload reports a failure into `ignored` instead of throwing, so cleanup
    // never fails a test.
    std::filesystem::remove_all(QFile::encodeName(d.root()).toStdString(), ignored);
}

// Options for a run that repairs; every other field keeps its default.
CheckOptions fixing() {
    CheckOptions options;
    options.fix = true;
    return options;
}

// Keeps only the findings marked fixed, as sorted "kind number" text, so the check's order does
// not matter; a repaired leftover of song 8 becomes "leftover-temp 8".
QStringList fixedOf(const CheckReport &report) {
    QStringList fixed;
    for (const Finding &f : report.findings)
        if (f.fixed)
            fixed << QStringLiteral("%1 %2")
                         .arg(QLatin1String(diskcheck_KindName(f.kind)))
                         .arg(f.songNo);
    fixed.sort();
    return fixed;
}

// One line per finding in report order, used as the failure message when a report that should be
// empty is not.
QString findingsText(const CheckReport &report) {
    QStringList lines;
    for (const Finding &f : report.findings)
        lines << diskcheck_FindingLine(f);
    return lines.join(QLatin1Char('\n'));
}

// (kind, number) pairs of a report, sorted.
QStringList kindsOf(const CheckReport &report) {
    // Duplicates are kept, so two leftovers of song 8 give "leftover-temp 8" twice. Sorting makes
    // the comparison independent of report order, which other tests check on their own.
    QStringList kinds;
    for (const Finding &f : report.findings)
        kinds
            << QStringLiteral("%1 %2").arg(QLatin1String(diskcheck_KindName(f.kind))).arg(f.songNo);
    kinds.sort();
    return kinds;
}

} // namespace

// Lets QTest::addColumn<Plant> and QFETCH carry the planting lambdas through the data table.
Q_DECLARE_METATYPE(Plant)

class TestDiskCheck : public QObject {
    Q_OBJECT
private slots:
    void healthyDiskHasNoFinding();
    void plantedProblemIsFound_data();
    void plantedProblemIsFound();
    void jsonCarriesTheSameFindings();
    void fixRepairsOnlyWhatLosesNothing();
    void fixMakesRowsAgreeWithHeaders();
    void fixMovesFilesOfNoSongToQuarantine();
    void quarantineTakesOnlyPathsOfTheDisk_data();
    void quarantineTakesOnlyPathsOfTheDisk();
    void fixLeavesAnotherDisksTreeAlone();
    void fixKeepsTemporaryThatChangeRecordNames();
    void namesThatAreNotUtf8AreShown();
    void unreadableFolderIsReportedAndMovesNothing();
    void withoutBookTheFilesAreStillChecked();
    void manySongsKeepTheOrderOfTheirFindings();
    void findingsComeInTheOrderOfPaths();
    void damagedBookIsSaidFirstAndTheFixStillMovesLeftovers();
};

void TestDiskCheck::healthyDiskHasNoFinding() {
    CliDisk disk;
    QVERIFY2(disk.make(), qPrintable(disk.error()));
    // Default options run the check without repairing; the made disk holds two songs, one data
    // file and two rows, as the counts below confirm, and any finding fails with every finding
    // line shown.
    const CheckReport report = diskcheck_Run(disk.db(), disk.root(), {});
    QVERIFY2(report.findings.isEmpty(), qPrintable(findingsText(report)));
    QCOMPARE(report.songs, qint64(2));
    QCOMPARE(report.dataFiles, qint64(1));
    QCOMPARE(report.rows, qint64(2));
    // Only the beginning of the summary is compared; what follows "no problems, " is left
    // unchecked.
    QVERIFY(diskcheck_SummaryLine(report).startsWith(
        QStringLiteral("2 songs, 1 data files, 2 rows: no problems, ")));
}

void TestDiskCheck::plantedProblemIsFound_data() {
    // Each row plants one problem on a fresh disk and lists the findings expected, so no row sees
    // another row's damage.
    QTest::addColumn<Plant>("plant");
    QTest::addColumn<QStringList>("expected"); // "kind number", sorted

    // Songs 5 (CDG) and 7 (video) are the made disk's two songs, as the expected findings show by
    // their numbers.
    const int cdg = CliDisk::kCdgSong, video = CliDisk::kVideoSong;
    const QString cdgFile = CliDisk::songFile(cdg), videoFile = CliDisk::songFile(video);
    // Header 2048 + MP3 5000 + CDG 2400.
    const qint64 cdgSize = 2048 + 5000 + 2400;

    // Lambdas that use locals capture by value, so the file names outlive this function when QTest
    // calls them later; rows that need nothing use [] instead. 1000 bytes is less than the
    // 2048-byte header.
    QTest::newRow("short header") << Plant([=](CliDisk &d) {
        return resize(d.path(cdgFile), 1000);
    }) << QStringList{"unreadable-header 5"};
    // Four zero bytes at offset 1192 make the header damaged, not unreadable.
    QTest::newRow("marker") << Plant([=](CliDisk &d) {
        return patch(d.path(cdgFile), 1192, QByteArray(4, '\0'));
    }) << QStringList{"damaged-header 5"};
    // A value of 42 in the byte at offset 9 is not a kind the check knows.
    QTest::newRow("unknown kind") << Plant([=](CliDisk &d) {
        return patch(d.path(cdgFile), 9, QByteArray(1, char(42)));
    }) << QStringList{"damaged-header 5"};
    // 7 bytes beyond the 9448 that the parts account for. Cutting 10 bytes off instead is reported
    // as a short CDG, as the "truncated CDG" row shows.
    QTest::newRow("longer than its parts")
        << Plant([=](CliDisk &d) { return resize(d.path(cdgFile), cdgSize + 7); })
        << QStringList{"damaged-header 5"};
    // A video header carrying part values is damaged; the four bytes placed at 788 are enough.
    QTest::newRow("video header with parts") << Plant([=](CliDisk &d) {
        return patch(d.path(videoFile), 788, QByteArray("\x00\x00\x01\x00", 4));
    }) << QStringList{"damaged-header 7"};
    QTest::newRow("truncated CDG")
        << Plant([=](CliDisk &d) { return resize(d.path(cdgFile), cdgSize - 10); })
        << QStringList{"truncated-cdg 5"};
    // A container's first four bytes hold its number in big-endian order (the many-songs test
    // writes them with qToBigEndian), so this makes the header of 000005.ORV say 9.
    QTest::newRow("number differs from name") << Plant([=](CliDisk &d) {
        return patch(d.path(cdgFile), 0, QByteArray("\x00\x00\x00\x09", 4));
    }) << QStringList{"number-mismatch 5"};
    QTest::newRow("video header without data")
        << Plant([=](CliDisk &d) { return QFile::remove(d.path(CliDisk::dataFile(video))); })
        << QStringList{"missing-data 7"};
    // Song 7's data file stays while its header goes, so the number is known only from the data
    // file's name.
    QTest::newRow("data without header")
        << Plant([=](CliDisk &d) { return QFile::remove(d.path(videoFile)); })
        << QStringList{"orphan-data 7"};
    // A row numbered 9 that has neither a container nor data.
    QTest::newRow("row without files") << Plant([](CliDisk &d) {
        return d.exec(
            QStringLiteral("INSERT INTO ORV_SongData (songNo, SongType) VALUES (9, '0012')"));
    }) << QStringList{"row-without-files 9"};
    QTest::newRow("song without row") << Plant([](CliDisk &d) {
        return d.exec(QStringLiteral("DELETE FROM ORV_SongData WHERE songNo = 5"));
    }) << QStringList{"missing-row 5"};
    QTest::newRow("video without extension row") << Plant([](CliDisk &d) {
        return d.exec(QStringLiteral("DELETE FROM ORV_Extension WHERE songNo = 7"));
    }) << QStringList{"missing-extension 7"};
    // A second container with the lower-case extension in the same folder counts as the same
    // number 5, not as a stray file.
    QTest::newRow("two containers, one number") << Plant([=](CliDisk &d) {
        return QFile::copy(d.path(cdgFile),
                           d.path(cdgFile).replace(QLatin1String(".ORV"), QLatin1String(".orv")));
    }) << QStringList{"duplicate-number 5"};
    // Song 6's file is a byte copy whose header still says 5. With a row for 6, both a duplicate
    // of 5 and a mismatch on 6 are expected, and no missing-row.
    QTest::newRow("header claims another song's number") << Plant([=](CliDisk &d) {
        const QString copy = d.path(CliDisk::songFile(6));
        return QFile::copy(d.path(cdgFile), copy) &&
               d.exec(QStringLiteral(
                   "INSERT INTO ORV_SongData (songNo, SongType) VALUES (6, '0012')"));
    }) << QStringList{"duplicate-number 5", "number-mismatch 6"};
    // Two .tmp files for song 8 give two findings with the same kind and number.
    QTest::newRow("leftovers of a copy") << Plant([=](CliDisk &d) {
        return writeFile(d.path(CliDisk::songFile(8) + ".tmp"), "partial") &&
               writeFile(d.path(CliDisk::dataFile(8) + ".tmp"), "partial");
    }) << QStringList{"leftover-temp 8", "leftover-temp 8"};
    // A name with no song number is reported under 0, and "000011-copy.mp4" under the 11 that
    // begins it.
    QTest::newRow("stray files") << Plant([=](CliDisk &d) {
        return writeFile(d.path(QStringLiteral("SONG/000000/00000/0001/notes.txt")), "x") &&
               writeFile(d.path(QStringLiteral("MTV0/00000/0001/000011-copy.mp4")), "x");
    }) << QStringList{"stray-file 0", "stray-file 11"};
    // The container keeps its name 000005.ORV but sits under a folder for other numbers, so song
    // 5's row no longer counts as having files.
    QTest::newRow("container in another number's folder") << Plant([=](CliDisk &d) {
        return QDir().mkpath(d.path(QStringLiteral("SONG/100000/00000/0001"))) &&
               QFile::rename(d.path(cdgFile),
                             d.path(QStringLiteral("SONG/100000/00000/0001/000005.ORV")));
    }) << QStringList{"misplaced-file 5", "row-without-files 5"};

    // Rows against their headers and data.
    const QString longTitle = QStringLiteral("Karaoke Night Goes On And On And").left(32);
    QTest::newRow("row kind differs from the header") << Plant([](CliDisk &d) {
        return d.exec(QStringLiteral("UPDATE ORV_SongData SET SongType = '0002' WHERE songNo = 5"));
    }) << QStringList{"row-header-mismatch 5"};
    QTest::newRow("row title differs") << Plant([](CliDisk &d) {
        return d.exec(
            QStringLiteral("UPDATE ORV_SongData SET Index_Title = 'Another' WHERE songNo = 5"));
    }) << QStringList{"row-header-mismatch 5"};
    // The made disk's header title is "Title" (the fix test reads it back as such), shorter than
    // the field, so a longer row title is a real difference.
    QTest::newRow("row title longer than a header title that was not cut") << Plant([](CliDisk &d) {
        return d.exec(QStringLiteral(
            "UPDATE ORV_SongData SET Index_Title = 'Title (Live)' WHERE songNo = 5"));
    }) << QStringList{"row-header-mismatch 5"};
    // The header title fills all 32 characters, so it may be a cut of a longer one. A row title
    // that begins with it agrees, and no finding is expected. "Karaoke Night Goes On And On And"
    // is exactly 32 characters, so left(32) keeps it whole.
    QTest::newRow("row title longer than the header's cut one") << Plant([=](CliDisk &d) {
        return setHeaderTitle(d, cdgFile, longTitle) &&
               d.exec(QStringLiteral("UPDATE ORV_SongData SET Index_Title = ? WHERE songNo = 5"),
                      {longTitle + QStringLiteral(" (Extended Mix)")});
    }) << QStringList{};
    QTest::newRow("row singer differs") << Plant([](CliDisk &d) {
        return d.exec(
            QStringLiteral("UPDATE ORV_SongData SET Index_Singer = 'Someone' WHERE songNo = 7"));
    }) << QStringList{"row-header-mismatch 7"};
    QTest::newRow("row country differs") << Plant([](CliDisk &d) {
        return d.exec(
            QStringLiteral("UPDATE ORV_SongData SET National_Code = '0001' WHERE songNo = 5"));
    }) << QStringList{"row-header-mismatch 5"};
    // Song 7's data becomes an avi while its extension row names mkv, so the row disagrees with a
    // format the data makes certain.
    QTest::newRow("extension mkv on an avi") << Plant([](CliDisk &d) {
        return setStoredVideo(d, 7, aviBytes()) &&
               d.exec(
                   QStringLiteral("UPDATE ORV_Extension SET Extension = 'mkv' WHERE songNo = 7"));
    }) << QStringList{"extension-mismatch 7"};
    // The made disk's data is mp4 (the fix test restores 'mp4' from it), and M4V in upper case is
    // accepted for it.
    QTest::newRow("extension of the same format family") << Plant([](CliDisk &d) {
        return d.exec(
            QStringLiteral("UPDATE ORV_Extension SET Extension = 'M4V' WHERE songNo = 7"));
    }) << QStringList{};
    // The pattern bytes carry no signature, so an mkv row cannot be shown wrong and nothing is
    // reported.
    QTest::newRow("data whose format is not certain") << Plant([](CliDisk &d) {
        return setStoredVideo(d, 7, patternBytes(30000, 6)) &&
               d.exec(
                   QStringLiteral("UPDATE ORV_Extension SET Extension = 'mkv' WHERE songNo = 7"));
    }) << QStringList{};
    // Rows numbered above 999999 fall outside the range of song numbers.
    QTest::newRow("row numbered above 999999") << Plant([](CliDisk &d) {
        return d.exec(
            QStringLiteral("INSERT INTO ORV_SongData (songNo, SongType) VALUES (1000005, '0012')"));
    }) << QStringList{"row-out-of-range 1000005"};
    // The name ends in the byte 0xE9, not valid UTF-8, so the file is reported as an invalid name
    // under 0 rather than as a stray file.
    QTest::newRow("name that is not UTF-8") << Plant([](CliDisk &d) {
        return writeRawName(d.path(QStringLiteral("SONG/000000/00000/0001")), "Caf\xE9.txt", "x");
    }) << QStringList{"invalid-name 0"};
}

void TestDiskCheck::plantedProblemIsFound() {
    QFETCH(Plant, plant);
    QFETCH(QStringList, expected);
    CliDisk disk;
    QVERIFY2(disk.make(), qPrintable(disk.error()));
    // A plant that fails is reported with the disk's last error.
    QVERIFY2(plant(disk), qPrintable(disk.error()));
    const CheckReport report = diskcheck_Run(disk.db(), disk.root(), {});
    QCOMPARE(kindsOf(report), expected);
    // Without fixing, every finding stays open, so the open count must equal the number expected.
    QCOMPARE(report.openCount(), expected.size());
    // Every finding, whatever its kind, must name a path and give a detail.
    for (const Finding &f : report.findings) {
        QVERIFY(!f.path.isEmpty());
        QVERIFY(!f.detail.isEmpty());
    }
    // Needed for the non-UTF-8 row, whose file QTemporaryDir cannot remove.
    removeRawNames(disk);
}

void TestDiskCheck::jsonCarriesTheSameFindings() {
    CliDisk disk;
    QVERIFY2(disk.make(), qPrintable(disk.error()));
    // Song 5's row goes and song 7's data file goes, giving one missing-row and one missing-data
    // finding; the song count stays 2 since both containers remain.
    QVERIFY(disk.exec(QStringLiteral("DELETE FROM ORV_SongData WHERE songNo = 5")));
    QVERIFY(QFile::remove(disk.path(CliDisk::dataFile(7))));
    const CheckReport report = diskcheck_Run(disk.db(), disk.root(), {});
    const QJsonObject doc = QJsonDocument::fromJson(diskcheck_Json(report, disk.root())).object();
    QCOMPARE(doc.value("songs").toInt(), 2);
    QCOMPARE(doc.value("counts").toObject().value("missing-row").toInt(), 1);
    QCOMPARE(doc.value("counts").toObject().value("missing-data").toInt(), 1);
    const QJsonArray problems = doc.value("problems").toArray();
    QCOMPARE(problems.size(), 2);
    // missing-data for song 7 comes first, and its path is song 7's container, not the data file
    // that is gone.
    const QJsonObject first = problems.at(0).toObject();
    QCOMPARE(first.value("kind").toString(), QStringLiteral("missing-data"));
    QCOMPARE(first.value("songNo").toInt(), 7);
    QCOMPARE(first.value("path").toString(), CliDisk::songFile(7));
    // A run without fix leaves every finding marked not fixed.
    QCOMPARE(first.value("fixed").toBool(), false);
}

void TestDiskCheck::fixRepairsOnlyWhatLosesNothing() {
    CliDisk disk;
    QVERIFY2(disk.make(), qPrintable(disk.error()));
    // Song 6: a copy of song 5's container whose header still says 5. It
    // has no row, and must not get one (the row would describe song 5).
    QVERIFY(QFile::copy(disk.path(CliDisk::songFile(5)), disk.path(CliDisk::songFile(6))));
    // A leftover of song 8, which has no song, and a stray note whose content must survive the
    // fix.
    const QString leftover = disk.path(CliDisk::songFile(8) + ".tmp");
    const QString stray = disk.path(QStringLiteral("SONG/000000/00000/0001/notes.txt"));
    QVERIFY(writeFile(leftover, "partial"));
    QVERIFY(writeFile(stray, "keep me"));
    // Row 9 has no files. Deleting rows 5 and 7 and every extension row leaves the headers and
    // data as the only source for rebuilding them.
    QVERIFY(disk.exec(
        QStringLiteral("INSERT INTO ORV_SongData (songNo, SongType) VALUES (9, '0012')")));
    QVERIFY(disk.exec(QStringLiteral("DELETE FROM ORV_SongData WHERE songNo IN (5, 7)")));
    QVERIFY(disk.exec(QStringLiteral("DELETE FROM ORV_Extension")));
    // Song 5's container bytes before the fix; both the container left in place and song 6's
    // quarantined copy must equal them.
    const QByteArray songBefore = readFile(disk.path(CliDisk::songFile(5)));

    CheckOptions fix;
    fix.fix = true;
    const CheckReport first = diskcheck_Run(disk.db(), disk.root(), fix);
    // row-without-files 9 and stray-file 0 are found but stay open, since fixing them would delete
    // a row or a file.
    QCOMPARE(kindsOf(first),
             (QStringList{"duplicate-number 5", "leftover-temp 8", "missing-extension 7",
                          "missing-row 5", "missing-row 6", "missing-row 7", "number-mismatch 6",
                          "row-without-files 9", "stray-file 0"}));
    // Song 6's container can get no row: it goes to the quarantine folder
    // with the leftover, and every finding about it is settled.
    QCOMPARE(fixedOf(first),
             (QStringList{"duplicate-number 5", "leftover-temp 8", "missing-extension 7",
                          "missing-row 5", "missing-row 6", "missing-row 7", "number-mismatch 6"}));

    // The rows are the rebuild's, taken from the headers; the extension is
    // read from the video data.
    QVERIFY(!QFile::exists(leftover));
    // The quarantine folder mirrors the disk-relative path of what it moves.
    QCOMPARE(
        readFile(disk.path(QStringLiteral("KARAOKE/Quarantine/") + CliDisk::songFile(8) + ".tmp")),
        QByteArray("partial"));
    QCOMPARE(readFile(disk.path(QStringLiteral("KARAOKE/Quarantine/") + CliDisk::songFile(6))),
             songBefore);
    QCOMPARE(readFile(stray), QByteArray("keep me"));
    QCOMPARE(readFile(disk.path(CliDisk::songFile(5))), songBefore);
    // Song 5's row is rebuilt from its header: title, singer and kind 0012.
    QCOMPARE(disk.queryText(QStringLiteral("SELECT Index_Title || '|' || Index_Singer || '|' || "
                                           "SongType FROM ORV_SongData WHERE songNo = 5")),
             QStringLiteral("Title|Singer|0012"));
    // Song 7 gets kind 0002 from its header and the extension 'mp4' from its data.
    QCOMPARE(disk.queryText(QStringLiteral("SELECT SongType FROM ORV_SongData WHERE songNo = 7")),
             QStringLiteral("0002"));
    QCOMPARE(disk.queryText(QStringLiteral("SELECT Extension FROM ORV_Extension WHERE songNo = 7")),
             QStringLiteral("mp4"));
    // No row is made for song 6, whose header claims 5.
    QVERIFY(disk.queryText(QStringLiteral("SELECT songNo FROM ORV_SongData WHERE songNo = 6"))
                .isNull());
    QCOMPARE(disk.queryText(QStringLiteral("SELECT songNo FROM ORV_SongData WHERE songNo = 9")),
             QStringLiteral("9"));

    // A plain run afterwards finds only what the fix left open, so the rest really were repaired.
    const CheckReport second = diskcheck_Run(disk.db(), disk.root(), {});
    QCOMPARE(kindsOf(second), (QStringList{"row-without-files 9", "stray-file 0"}));
}

void TestDiskCheck::fixMakesRowsAgreeWithHeaders() {
    CliDisk disk;
    QVERIFY2(disk.make(), qPrintable(disk.error()));
    const QString cut = QStringLiteral("Karaoke Night Goes On And On And").left(32);
    // The header title becomes the full 32 characters, so a row title that starts with it and goes
    // on counts as agreeing.
    QVERIFY(setHeaderTitle(disk, CliDisk::songFile(5), cut));
    // Song 5: the kind and the country differ; the longer title begins with
    // the header's cut one and stays. Song 7: the singer differs, and the
    // extension row names another format than the data's.
    QVERIFY(disk.exec(QStringLiteral("UPDATE ORV_SongData SET SongType = '0002', National_Code "
                                     "= '0001', Index_Title = ? WHERE songNo = 5"),
                      {cut + QStringLiteral(" Till The Morning")}));
    QVERIFY(disk.exec(
        QStringLiteral("UPDATE ORV_SongData SET Index_Singer = 'Someone' WHERE songNo = 7")));
    // Song 7's data becomes an avi while its row is set to mkv.
    QVERIFY(setStoredVideo(disk, 7, aviBytes()));
    QVERIFY(
        disk.exec(QStringLiteral("UPDATE ORV_Extension SET Extension = 'mkv' WHERE songNo = 7")));
    // Header bytes before the fix, to show that only rows change.
    const QByteArray header5 = readFile(disk.path(CliDisk::songFile(5)));
    const QByteArray header7 = readFile(disk.path(CliDisk::songFile(7)));

    const CheckReport first = diskcheck_Run(disk.db(), disk.root(), fixing());
    QCOMPARE(kindsOf(first), (QStringList{"extension-mismatch 7", "row-header-mismatch 5",
                                          "row-header-mismatch 7"}));
    // Every finding is fixed.
    QCOMPARE(fixedOf(first), kindsOf(first));
    // The kind and country take the header's 0012, while the longer row title is kept as it was.
    QCOMPARE(disk.queryText(QStringLiteral("SELECT SongType || '|' || National_Code || '|' || "
                                           "Index_Title FROM ORV_SongData WHERE songNo = 5")),
             QStringLiteral("0012|0012|") + cut + QStringLiteral(" Till The Morning"));
    // The singer goes back to the header's "Singer", and Singer_Inisial follows with "S".
    QCOMPARE(disk.queryText(QStringLiteral("SELECT Index_Singer || '|' || Singer_Inisial FROM "
                                           "ORV_SongData WHERE songNo = 7")),
             QStringLiteral("Singer|S"));
    // The extension comes from the data: avi.
    QCOMPARE(disk.queryText(QStringLiteral("SELECT Extension FROM ORV_Extension WHERE songNo = 7")),
             QStringLiteral("avi"));
    // Never the other way: the headers are as they were.
    QCOMPARE(readFile(disk.path(CliDisk::songFile(5))), header5);
    QCOMPARE(readFile(disk.path(CliDisk::songFile(7))), header7);
    // A plain run after the fix finds nothing left.
    QVERIFY(diskcheck_Run(disk.db(), disk.root(), {}).findings.isEmpty());
}

void TestDiskCheck::fixMovesFilesOfNoSongToQuarantine() {
    CliDisk disk;
    QVERIFY2(disk.make(), qPrintable(disk.error()));
    // Four files of no song: song 5's container cut inside its CDG (2048 + 5000 + 100 bytes), song
    // 7's data once its header is removed, a data file in a folder not for number 12, and a
    // leftover of song 8.
    const QString truncated = CliDisk::songFile(5), orphan = CliDisk::dataFile(7);
    const QString misplaced = QStringLiteral("MTV0/10000/0001/000012.BMV");
    const QString leftover = CliDisk::songFile(8) + ".tmp";
    QVERIFY(resize(disk.path(truncated), 2048 + 5000 + 100));
    QVERIFY(QFile::remove(disk.path(CliDisk::songFile(7))));
    QVERIFY(writeFile(disk.path(misplaced), "misplaced data"));
    QVERIFY(writeFile(disk.path(leftover), "partial"));
    // An earlier quarantine already holds a file of the orphan's path.
    const QString quarantined = QStringLiteral("KARAOKE/Quarantine/");
    QVERIFY(writeFile(disk.path(quarantined + orphan), "moved aside earlier"));
    // Contents before the fix, keyed by the old path, to compare with the moved files.
    QMap<QString, QByteArray> before;
    for (const QString &rel : {truncated, orphan, misplaced, leftover})
        before.insert(rel, readFile(disk.path(rel)));

    const CheckReport first = diskcheck_Run(disk.db(), disk.root(), fixing());
    QCOMPARE(kindsOf(first), (QStringList{"leftover-temp 8", "misplaced-file 12", "orphan-data 7",
                                          "truncated-cdg 5"}));
    QCOMPARE(fixedOf(first), kindsOf(first));
    // The orphan's quarantine place is already taken, so it gets "(2)" before its extension, and
    // the file already there stays as it was.
    const QString orphanMoved = QStringLiteral("MTV0/00000/0001/000007(2).BMV");
    const QMap<QString, QString> expectedPlace{{truncated, quarantined + truncated},
                                               {orphan, quarantined + orphanMoved},
                                               {misplaced, quarantined + misplaced},
                                               {leftover, quarantined + leftover}};
    // For each finding, the move target, the end of the finding line, the old file being gone and
    // the moved content are all checked.
    for (const Finding &f : first.findings) {
        QCOMPARE(f.movedTo, expectedPlace.value(f.path));
        QVERIFY(diskcheck_FindingLine(f).endsWith(" [fixed] (moved to " + f.movedTo + ")"));
        QVERIFY2(!QFile::exists(disk.path(f.path)), qPrintable(f.path));
        QCOMPARE(readFile(disk.path(f.movedTo)), before.value(f.path));
    }
    QCOMPARE(readFile(disk.path(quarantined + orphan)), QByteArray("moved aside earlier"));

    // The numbers are free: only the two rows are left without files.
    const CheckReport second = diskcheck_Run(disk.db(), disk.root(), {});
    // With the files moved aside, songs 5 and 7 keep only their rows.
    QCOMPARE(kindsOf(second), (QStringList{"row-without-files 5", "row-without-files 7"}));
}

// The one quarantine moves only files inside the disk, below the disk's own
// KARAOKE folder in whatever letter case the disk has it; a path that
// leads out of the disk is refused and its file stays.
void TestDiskCheck::quarantineTakesOnlyPathsOfTheDisk_data() {
    // Each row names the KARAOKE folder as the disk spells it, the path given to the quarantine,
    // and the place it should return, empty for a refusal.
    QTest::addColumn<QString>("karaoke");
    QTest::addColumn<QString>("rel"); // "@" stands for the folder beside the disk
    QTest::addColumn<QString>("movedTo");
    QTest::newRow("inside") << "KARAOKE"
                            << "SONG/x.ORV"
                            << "KARAOKE/Quarantine/SONG/x.ORV";
    QTest::newRow("inside, lower-case folder") << "karaoke"
                                               << "SONG/x.ORV"
                                               << "karaoke/Quarantine/SONG/x.ORV";
    QTest::newRow("up and out") << "KARAOKE"
                                << "../outside/x.ORV"
                                << "";
    QTest::newRow("absolute") << "KARAOKE"
                              << "@/x.ORV"
                              << "";
}

void TestDiskCheck::quarantineTakesOnlyPathsOfTheDisk() {
    QFETCH(QString, karaoke);
    QFETCH(QString, rel);
    QFETCH(QString, movedTo);
    QTemporaryDir dir;
    // The disk lives in "disk", with a sibling "outside" beside it, so "../outside" leads out of
    // the disk.
    const QString root = dir.path() + "/disk", outside = dir.path() + "/outside";
    QVERIFY(QDir().mkpath(root + "/" + karaoke) && QDir().mkpath(root + "/SONG") &&
            QDir().mkpath(outside));
    // "@" becomes the absolute path of the sibling folder.
    rel.replace("@", outside);
    // An absolute `rel` is written as is; any other is taken below the disk's root.
    const QString file = rel.startsWith("/") ? rel : root + "/" + rel;
    QVERIFY(writeFile(file, "song bytes"));
    QString error;
    // The call returns the disk-relative place it moved the file to, or an empty string with
    // `error` set.
    QCOMPARE(songchange_Quarantine(root, rel, &error), movedTo);
    // A refusal must give a reason, leave the file's bytes and create no quarantine folder.
    if (movedTo.isEmpty()) {
        QVERIFY(!error.isEmpty());
        QCOMPARE(readFile(file), QByteArray("song bytes"));
        QVERIFY(!QDir(root + "/" + karaoke + "/Quarantine").exists());
    } else {
        QVERIFY(!QFile::exists(file));
        QCOMPARE(readFile(root + "/" + movedTo), QByteArray("song bytes"));
        // The "karaoke" filter matches whatever the case, so getting exactly `karaoke` back shows
        // the disk still has one such folder, spelled as before, and the quarantine went inside
        // it.
        QCOMPARE(QDir(root).entryList({"karaoke"}, QDir::Dirs), QStringList{karaoke});
    }
}

// Another disk copied whole into this disk's SONG folder, and its song
// tree alone into one of this disk's MTV folders: their containers, data
// files and a leftover temporary are none of this disk's songs. The fix
// reports them and leaves every one of them where it is; this disk's own
// songs stay as they were.
void TestDiskCheck::fixLeavesAnotherDisksTreeAlone() {
    CliDisk disk;
    QVERIFY2(disk.make(), qPrintable(disk.error()));
    // The disk's own files under SONG and MTV0, relative to its root.
    QStringList own;
    for (const QString &top : {QStringLiteral("SONG"), QStringLiteral("MTV0")}) {
        QDirIterator it(disk.path(top), QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext())
            own << QDir(disk.root()).relativeFilePath(it.next());
    }
    own.sort();
    // Three files: the two containers and song 7's data.
    QCOMPARE(own, (QStringList{CliDisk::dataFile(7), CliDisk::songFile(5), CliDisk::songFile(7)}));
    // Two nests: a whole disk copied under SONG, and only its song tree under MTV0.
    const QStringList nests{QStringLiteral("SONG/Copy of disk/"), QStringLiteral("MTV0/old/")};
    // Maps each planted relative path to the bytes written there.
    QMap<QString, QByteArray> planted;
    for (const QString &nest : nests) {
        for (const QString &rel : own)
            planted.insert(nest + rel, readFile(disk.path(rel)));
        // A leftover temporary of song 8 goes in each nest as well.
        planted.insert(nest + CliDisk::songFile(8) + ".tmp", "partial");
    }
    // A book file also goes inside the copied disk's KARAOKE folder, making 2 × 4 + 1 = 9 files in
    // all.
    planted.insert(QStringLiteral("SONG/Copy of disk/KARAOKE/ZephraDevice.db"), "another book");
    for (auto it = planted.cbegin(); it != planted.cend(); ++it)
        QVERIFY(writeFile(disk.path(it.key()), it.value()));

    const CheckReport report = diskcheck_Run(disk.db(), disk.root(), fixing());
    QStringList reported;
    for (const Finding &f : report.findings) {
        // Every finding, even one about a byte copy of this disk's own container, must be a stray
        // file with nothing moved.
        QVERIFY2(f.kind == FindingKind::StrayFile && f.movedTo.isEmpty(),
                 qPrintable(diskcheck_FindingLine(f)));
        reported << f.path;
    }
    reported.sort();
    // QMap keys come sorted, so the sorted reported paths must equal them one for one: each
    // planted file is reported once, and nothing else.
    QCOMPARE(reported, planted.keys());
    for (auto it = planted.cbegin(); it != planted.cend(); ++it)
        QCOMPARE(readFile(disk.path(it.key())), it.value());
    // Nothing was moved, so no quarantine folder was made.
    QVERIFY(!QDir(disk.path(QStringLiteral("KARAOKE/Quarantine"))).exists());
    for (const QString &rel : own)
        QVERIFY(QFile::exists(disk.path(rel)));
}

void TestDiskCheck::fixKeepsTemporaryThatChangeRecordNames() {
    CliDisk disk;
    QVERIFY2(disk.make(), qPrintable(disk.error()));
    // The new header of song 5 exists only as the temporary of an
    // unfinished change; song 7's is named by the one record of a group of
    // changes; song 8's temporary has no record; song 6's is one that the
    // recovery finishes.
    const QString named = CliDisk::songFile(5) + ".tmp", unnamed = CliDisk::songFile(8) + ".tmp";
    const QString grouped = CliDisk::songFile(7) + ".tmp";
    const QString recovered = CliDisk::songFile(6) + ".tmp";
    // A record whose name carries song 5's number names song 5's temporary.
    QVERIFY(writeFile(disk.path(QStringLiteral("KARAOKE/Changes/000005.overwrite")), "record"));
    // A group record holding a header change and a renumber whose new number is 7.
    QVERIFY(writeFile(disk.path(QStringLiteral("KARAOKE/Changes/group.chg")),
                      "op=group\n\nop=header\nno=3\nend=1\n\nop=renumber\nno=4\nnew=7\n"
                      "type=12\nend=1\n\nend=group\n"));
    QVERIFY(writeFile(disk.path(named), "the only copy of the new header"));
    QVERIFY(writeFile(disk.path(grouped), "the new header of a grouped change"));
    QVERIFY(writeFile(disk.path(unnamed), "partial"));

    // Runs once without fixing and once with, on the same disk. Song 6's temporary is written
    // fresh each time, because the hook deletes it.
    for (const bool fix : {false, true}) {
        QVERIFY(writeFile(disk.path(recovered), "finished by the recovery"));
        CheckOptions options;
        options.fix = fix;
        QStringList calls;
        // The hook records each call and removes song 6's temporary, as a recovery that finishes
        // that change would.
        options.recoverChanges = [&](sqlite3 *db, const QString &root) {
            calls << root;
            QCOMPARE(db, disk.db());
            QVERIFY(QFile::remove(disk.path(recovered)));
        };
        const CheckReport report = diskcheck_Run(disk.db(), disk.root(), options);
        // The hook runs only when fixing, once, with the disk's root and database.
        QCOMPARE(calls, fix ? QStringList{disk.root()} : QStringList{});
        // The group's two changes still wait (the recovery here is a stand-in).
        QCOMPARE(kindsOf(report),
                 fix ? (QStringList{"change-waiting 0", "change-waiting 0", "leftover-temp 5",
                                    "leftover-temp 7", "leftover-temp 8"})
                     : (QStringList{"change-waiting 0", "change-waiting 0", "leftover-temp 5",
                                    "leftover-temp 6", "leftover-temp 7", "leftover-temp 8"}));
        for (const Finding &f : report.findings) {
            // Only song 8's leftover, named by no record, is fixed; the temporaries that records
            // name stay in either mode.
            QCOMPARE(f.fixed, fix && f.songNo == 8 && f.kind == FindingKind::LeftoverTemp);
            // The detail of a named temporary names the record that keeps it.
            if (f.songNo == 5)
                QVERIFY2(f.detail.contains("KARAOKE/Changes/000005.overwrite"),
                         qPrintable(f.detail));
            if (f.songNo == 7)
                QVERIFY2(f.detail.contains("KARAOKE/Changes/group.chg"), qPrintable(f.detail));
        }
        // Clears song 6's temporary when no hook call removed it, so the next pass starts the same
        // way.
        QFile::remove(disk.path(recovered));
    }
    QCOMPARE(readFile(disk.path(named)), QByteArray("the only copy of the new header"));
    QCOMPARE(readFile(disk.path(grouped)), QByteArray("the new header of a grouped change"));
    // The unnamed leftover was moved aside by the fixing pass.
    QVERIFY(!QFile::exists(disk.path(unnamed)));
}

void TestDiskCheck::namesThatAreNotUtf8AreShown() {
    CliDisk disk;
    QVERIFY2(disk.make(), qPrintable(disk.error()));
    // A Latin-1 folder name with a song file in it, and a Latin-1 file name.
    const QString song = disk.path(QStringLiteral("SONG"));
    QVERIFY(QDir().mkpath(song + "/000000"));
    // ::mkdir takes the raw bytes, so the folder's name keeps the Latin-1 byte.
    QCOMPARE(::mkdir((QFile::encodeName(song) + "/000000/Caf\xE9").constData(), 0755), 0);
    // The slash in the raw name places 000005.ORV inside the Latin-1 folder.
    QVERIFY(writeRawName(song + "/000000", "Caf\xE9/000005.ORV", "x"));
    QVERIFY(writeRawName(song, "Se\xF1or.txt", "x"));
    const CheckReport report = diskcheck_Run(disk.db(), disk.root(), {});
    QStringList shown;
    for (const Finding &f : report.findings)
        shown << diskcheck_FindingLine(f).section(QLatin1Char(':'), 0, 0);
    shown.sort();
    QCOMPARE(shown, (QStringList{"invalid-name 000000 SONG/Se\\xF1or.txt",
                                 "invalid-name 000005 SONG/000000/Caf\\xE9/000005.ORV"}));
    removeRawNames(disk);
}

void TestDiskCheck::unreadableFolderIsReportedAndMovesNothing() {
    CliDisk disk;
    QVERIFY2(disk.make(), qPrintable(disk.error()));
    const QString folder = disk.path(QStringLiteral("SONG/000000/00000/0001"));
    // Takes every permission from the folder that holds both containers.
    QVERIFY(QFile::setPermissions(folder, QFileDevice::Permissions()));
    CheckReport report;
    bool shut = false;
    {
        // The folder is probed and the check run only while `obeyed` exists.
        ModeBitsObeyed obeyed;
        // Some systems open a folder whatever its mode bits. The probe finds out, and the check
        // runs only if the folder really is shut.
        DIR *probe = ::opendir(QFile::encodeName(folder).constData());
        shut = probe == nullptr;
        if (probe)
            ::closedir(probe);
        if (shut)
            report = diskcheck_Run(disk.db(), disk.root(), fixing());
    }
    // Permissions come back before any skip or comparison, so the temporary disk can be removed
    // even if the test fails.
    QFile::setPermissions(folder,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    if (!shut)
        QSKIP("this system lets the tests read any folder");
    // The video's header is in the folder not read: its data is not taken
    // for an orphan's, and stays where it is.
    QCOMPARE(kindsOf(report),
             (QStringList{"orphan-data 7", "row-without-files 5", "unreadable-folder 0"}));
    // Even with fix set, nothing is counted as repaired.
    QCOMPARE(report.fixedCount(), 0);
    // In report order the unreadable folder comes first, with its disk-relative path.
    QCOMPARE(report.findings.at(0).path, QStringLiteral("SONG/000000/00000/0001"));
    QVERIFY(QFile::exists(disk.path(CliDisk::dataFile(7))));
}

void TestDiskCheck::withoutBookTheFilesAreStillChecked() {
    CliDisk disk;
    QVERIFY2(disk.make(), qPrintable(disk.error()));
    // Song 5's container is cut to 100 bytes, less than its header.
    QVERIFY(resize(disk.path(CliDisk::songFile(5)), 100));
    // With a null database the book is reported unreadable, yet the file checks still run.
    const CheckReport report = diskcheck_Run(nullptr, disk.root(), {});
    QCOMPARE(kindsOf(report), (QStringList{"book-unreadable 0", "unreadable-header 5"}));
}

// More songs than the header readers keep in hand at once, with problems
// planted at the start, the middle and the end, and video songs whose data
// alternate between two formats: the findings come in the order of the
// files, each about its own song, and a stop part way ends the check with
// what came before it.
void TestDiskCheck::manySongsKeepTheOrderOfTheirFindings() {
    CliDisk disk;
    QVERIFY2(disk.make(), qPrintable(disk.error()));
    const QByteArray cdgHeader = readFile(disk.path(CliDisk::songFile(CliDisk::kCdgSong)));
    const QByteArray videoHeader = readFile(disk.path(CliDisk::songFile(CliDisk::kVideoSong)));
    const QByteArray mp4Data = readFile(disk.path(CliDisk::dataFile(CliDisk::kVideoSong)));
    // Songs 1000..1599 copy song 5 (CDG); every 50th copies song 7 (video),
    // its data MP4 on hundreds and AVI between them, the rows agreeing.
    for (int n = 1000; n < 1600; ++n) {
        // 600 songs, of which n % 50 == 0 gives 12 video songs. The 6 with n % 100 == 0 keep the
        // mp4 data, and the other 6 get avi data.
        const bool video = n % 50 == 0;
        QByteArray header = video ? videoHeader : cdgHeader;
        // The header's first four bytes take the new number in big-endian order, so each copy
        // agrees with its file name.
        qToBigEndian(qint32(n), reinterpret_cast<uchar *>(header.data()));
        QVERIFY(writeFile(disk.path(CliDisk::songFile(n)), header));
        if (video)
            QVERIFY(n % 100 == 0 ? writeFile(disk.path(CliDisk::dataFile(n)), mp4Data)
                                 : setStoredVideo(disk, n, aviBytes()));
    }
    // A recursive common table expression gives the numbers 1000 to 1599 for both inserts.
    const QString numbers = QStringLiteral(
        "WITH RECURSIVE n(x) AS (SELECT 1000 UNION ALL SELECT x + 1 FROM n WHERE x < 1599) ");
    // Each new row copies its fields from row 7 for video songs and from row 5 otherwise, so rows
    // agree with headers.
    QVERIFY(disk.exec(
        numbers + QStringLiteral("INSERT INTO ORV_SongData (songNo, SongType, National_Code, "
                                 "Index_Title, Index_Singer) SELECT x, SongType, National_Code, "
                                 "Index_Title, Index_Singer FROM n JOIN ORV_SongData ON songNo "
                                 "= CASE WHEN x % 50 = 0 THEN 7 ELSE 5 END")));
    // Extension rows are added only for video songs, each matching its song's data.
    QVERIFY(disk.exec(numbers + QStringLiteral("INSERT INTO ORV_Extension (songNo, Extension) "
                                               "SELECT x, CASE WHEN x % 100 = 0 THEN 'mp4' ELSE "
                                               "'avi' END FROM n WHERE x % 50 = 0")));
    // The larger disk must start healthy, so each later finding comes from one plant.
    QCOMPARE(diskcheck_Run(disk.db(), disk.root(), {}).findings.size(), 0);

    // Plants: 1001 is cut below its header, 1299 gets four zero bytes at 1192 as in the marker
    // row, and 1450's header is made to say 9999.
    QVERIFY(resize(disk.path(CliDisk::songFile(1001)), 1000));
    QVERIFY(patch(disk.path(CliDisk::songFile(1299)), 1192, QByteArray(4, '\0')));
    QVERIFY(patch(disk.path(CliDisk::songFile(1450)), 0, QByteArray("\x00\x00\x27\x0F", 4)));
    // 1550 is a video song with avi data (1550 % 100 = 50), so an mp4 row disagrees with it.
    QVERIFY(disk.exec(QStringLiteral("UPDATE ORV_Extension SET Extension = 'mp4' WHERE songNo = "
                                     "1550")));
    // 2047 bytes is one byte short of the 2048-byte header.
    QVERIFY(resize(disk.path(CliDisk::songFile(1598)), 2047));
    const CheckReport report = diskcheck_Run(disk.db(), disk.root(), {});
    QStringList found;
    for (const Finding &f : report.findings)
        found
            << QStringLiteral("%1 %2").arg(QLatin1String(diskcheck_KindName(f.kind))).arg(f.songNo);
    // The list is not sorted: header findings come in file order, and 1550's extension finding
    // comes after all of them, though 1550 is below 1598.
    QCOMPARE(found,
             (QStringList{"unreadable-header 1001", "damaged-header 1299", "number-mismatch 1450",
                          "unreadable-header 1598", "extension-mismatch 1550"}));
    QCOMPARE(report.findings.at(0).detail,
             QStringLiteral("header cannot be read: the file holds only 1000 bytes"));
    QCOMPARE(report.findings.at(2).detail, QStringLiteral("the header says song 9999"));
    QCOMPARE(report.findings.at(4).detail,
             QStringLiteral("the extension row says \"mp4\", the data is avi"));
    // The 600 new songs plus songs 5 and 7.
    QCOMPARE(report.songs, qint64(602));

    // A stop after 300 files: songs 5, 7 and 1000..1297 were looked at, no
    // data file, and no video song is said to miss its data.
    RunHooks stopping;
    int asked = 0;
    // The hook answers false for the first 300 asks and true from then on.
    stopping.stopRequested = [&asked] { return ++asked > 300; };
    const CheckReport stopped = diskcheck_Run(disk.db(), disk.root(), {}, stopping);
    QVERIFY(stopped.summary.stopped);
    QCOMPARE(stopped.songs, qint64(300));
    // Only 1001's finding lies within the files looked at; 1299 is past the stop.
    QCOMPARE(kindsOf(stopped), QStringList{"unreadable-header 1001"});
}

// Files and folders whose names share a beginning: a file "000000.txt"
// sorts before the folder "000000" ('.' before '/'), so does a file named
// like a folder with "-" after it, while one with "x" after it sorts after
// the folder's files. The findings follow the paths, whatever order the
// folders are listed in.
void TestDiskCheck::findingsComeInTheOrderOfPaths() {
    CliDisk disk;
    QVERIFY2(disk.make(), qPrintable(disk.error()));
    // Both containers are cut to 100 bytes, so each gives an unreadable-header finding at its own
    // path.
    QVERIFY(resize(disk.path(CliDisk::songFile(5)), 100));
    QVERIFY(resize(disk.path(CliDisk::songFile(7)), 100));
    // The folder part of song 5's path, which song 7's container shares.
    const QString folder = CliDisk::songFile(5).section(QLatin1Char('/'), 0, -2);
    QCOMPARE(CliDisk::songFile(7).section(QLatin1Char('/'), 0, -2), folder);
    QVERIFY(folder.startsWith("SONG/000000/"));
    // Files named like the folder with "-" or "x" after it sit beside the folder in its parent.
    const QString before = folder + "-", after = folder + "x";
    for (const QString &rel : {QStringLiteral("SONG/000000.txt"), before, after})
        QVERIFY(writeFile(disk.path(rel), "stray"));
    const CheckReport report = diskcheck_Run(disk.db(), disk.root(), {});
    QStringList paths;
    for (const Finding &f : report.findings)
        paths << f.path;
    // "SONG/000000.txt" and the "-" file come before the folder's containers, the "x" file comes
    // after them, and song 7's data under MTV0 comes last.
    QCOMPARE(paths, (QStringList{"SONG/000000.txt", before, CliDisk::songFile(5),
                                 CliDisk::songFile(7), after, CliDisk::dataFile(7)}));
}

// A book that fails the engine's check is said first, before the files'
// findings, though it is checked while the files are read; with a fix whose
// rebuild fails, nothing is compared with it, and a leftover found meanwhile
// is still the file moved aside (never the book).
void TestDiskCheck::damagedBookIsSaidFirstAndTheFixStillMovesLeftovers() {
    CliDisk disk;
    QVERIFY2(disk.make(), qPrintable(disk.error()));
    // Pages of another table after the song book's: the middle of the file
    // is one of them.
    QVERIFY(disk.exec("CREATE TABLE Filler (x)"));
    // 600 rows make the file larger than 16 KiB, so its middle falls in the filler table's pages.
    QVERIFY(disk.exec("WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < "
                      "600) INSERT INTO Filler SELECT printf('filler row %d of the book', x) "
                      "FROM n"));
    // The book is closed before its bytes change and reopened on the damaged file.
    disk.close();
    const QString book = disk.path(QStringLiteral("KARAOKE/ZephraDevice.db"));
    QByteArray bytes = readFile(book);
    QVERIFY(bytes.size() > 16 * 1024);
    // 700 pattern bytes go over the middle of the file.
    bytes.replace(bytes.size() / 2, 700, patternBytes(700, 11));
    QVERIFY(writeFile(book, bytes));
    QVERIFY(disk.reopen());
    const QString leftover = CliDisk::songFile(8) + ".tmp";
    QVERIFY(writeFile(disk.path(leftover), "partial"));

    const CheckReport seen = diskcheck_Run(disk.db(), disk.root(), {});
    QCOMPARE(seen.findings.size(), 2);
    // The book-damaged finding comes first, ahead of the leftover.
    QCOMPARE(seen.findings.at(0).kind, FindingKind::BookDamaged);
    QVERIFY2(seen.findings.at(0).detail.startsWith("the book is damaged (quick_check)"),
             qPrintable(seen.findings.at(0).detail));
    QCOMPARE(seen.findings.at(1).kind, FindingKind::LeftoverTemp);
    // A run without fix never writes to the book.
    QCOMPARE(readFile(book), bytes);

    CheckOptions options = fixing();
    int rebuilds = 0;
    // The rebuild hook counts its calls and fails with an error and a null database.
    options.rebuildBook = [&rebuilds](QString *, QString *error) -> sqlite3 * {
        ++rebuilds;
        *error = QStringLiteral("refused here");
        return nullptr;
    };
    const CheckReport fixed = diskcheck_Run(disk.db(), disk.root(), options);
    // One rebuild attempt, not one per finding.
    QCOMPARE(rebuilds, 1);
    QStringList found;
    for (const Finding &f : fixed.findings)
        found << QStringLiteral("%1 %2 %3")
                     .arg(QLatin1String(diskcheck_KindName(f.kind)), f.path)
                     .arg(f.fixed);
    // The failed rebuild leaves book-damaged open, the leftover is still moved aside, and a
    // book-unreadable finding follows.
    QCOMPARE(found, (QStringList{"book-damaged KARAOKE/ZephraDevice.db 0",
                                 "leftover-temp " + leftover + " 1",
                                 "book-unreadable KARAOKE/ZephraDevice.db 0"}));
    // The damaged finding's detail ends with the rebuild's error.
    QVERIFY(fixed.findings.at(0).detail.endsWith("; it could not be rebuilt: refused here"));
    // What moved is the leftover, to its mirrored quarantine path.
    QCOMPARE(fixed.findings.at(1).movedTo, "KARAOKE/Quarantine/" + leftover);
    // The book still holds the damaged bytes.
    QCOMPARE(readFile(book), bytes);
}

// A test main with no GUI application; the .moc include follows because Q_OBJECT is declared in
// this source file.
QTEST_GUILESS_MAIN(TestDiskCheck)
#include "test_diskcheck.moc"
