// The song list file written from a real encrypted song book: exact bytes
// (UTF-8 without byte order mark, CR LF, "|" fields), the case-folded order,
// the MIDI range, code names and the failure cases.
#include "songdisk.h"
#include "songlistfile.h"

#include <QFileInfo>
#include <QtTest>

// Each test builds its own SongDisk, writes the list into a QTemporaryDir and compares the file's
// exact bytes, so no test depends on another's rows or files.
class TestSongListFile : public QObject {
    Q_OBJECT
private slots:
    void writesTheBook_data();
    void writesTheBook();
    void oneSongALine_data();
    void oneSongALine();
    void codeNames_data();
    void codeNames();
    void replacesAnExistingFile();
    void fileThatCannotBeCreated();
    void statementThatCannotBePrepared();
};

void TestSongListFile::writesTheBook_data() {
    QTest::addColumn<bool>("includeMidi");
    QTest::addColumn<QByteArray>("expected");
    // The header is the first line of every written file, even one with no songs, and it ends in
    // CR LF like each song line.
    const QByteArray header = "SongNo|Title|Singer|Country|SongType\r\n";
    const QByteArray apple = "12|apple|Zed|English|CDG\r\n";
    const QByteArray banana = "3|Banana|a|Vietnam|MTV\r\n";
    const QByteArray bananaB = "7|banana|B|Korea|Chorus\r\n";
    const QByteArray vietnamese =
        "5|B\xc3\xa0i h\xc3\xa1t Vi\xe1\xbb\x87t|Ca s\xc4\xa9|Vietnam|MTV\r\n";
    // The singer "x|y" comes out as "x y", and the codes "0099" have no country or type name, so
    // the line ends in two empty fields.
    const QByteArray cherry = "40|cherry|x y||\r\n"; // a "|" in a text is a space
    const QByteArray midi = "800001|Bolero|Orchestra|Spain|MIDI\r\n";
    const QByteArray pipe = "9|Pipe A|B|Thai|Training\r\n";
    // Row 800001, typed MIDI, is left out when includeMidi is false; writesTheBook counts 6 rows
    // here and 7 in the next case.
    QTest::newRow("without MIDI songs")
        << false << header + apple + banana + bananaB + vietnamese + cherry + pipe;
    // The order is by title with case folded: "apple" comes before "Banana", and "Bolero" falls
    // between "banana" and the accented "Bài hát Việt", so the accent is not folded away.
    QTest::newRow("with MIDI songs sorted in")
        << true << header + apple + banana + bananaB + midi + vietnamese + cherry + pipe;
}

void TestSongListFile::writesTheBook() {
    QFETCH(bool, includeMidi);
    QFETCH(QByteArray, expected);
    SongDisk disk;
    QVERIFY(disk.isValid());
    // The arguments read as number, type code, title, singer and country code, as the expected
    // lines show: "0012" as type gives CDG and "0001" as country gives Vietnam.
    QVERIFY(disk.addRow(40, "0007", "cherry", "x|y", "0099")); // unknown codes
    QVERIFY(disk.addRow(3, "0002", "Banana", "a", "0001"));
    // Country code 0 is a real name, Korea, not an empty field.
    QVERIFY(disk.addRow(7, "0003", "banana", "B", "0000")); // Korea is code 0
    QVERIFY(disk.addRow(12, "0012", "apple", "Zed", "0012"));
    QVERIFY(disk.addRow(5, "0002", QString::fromUtf8("Bài hát Việt"), QString::fromUtf8("Ca sĩ"),
                        "0001"));
    QVERIFY(disk.addRow(800001, "0001", "Bolero", "Orchestra", "0006"));
    // The "|" in the title "Pipe|A" becomes a space, giving "Pipe A".
    QVERIFY(disk.addRow(9, "0011", "Pipe|A", "B", "0009"));

    QTemporaryDir out;
    const QString path = out.filePath("songs.txt");
    const SongListResult r = songlistfile_Write(disk.db(), path, includeMidi);
    QCOMPARE(r.status, SongListResult::Written);
    // rows counts song lines only, never the header.
    QCOMPARE(r.rows, qint64(includeMidi ? 7 : 6));
    QCOMPARE(readFile(path), expected);
}

void TestSongListFile::oneSongALine_data() {
    QTest::addColumn<int>("songNo");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("singer");
    QTest::addColumn<QByteArray>("line");
    // "|", line feed, carriage return and tab each become one space; the CR LF in "Win\r\nDos"
    // gives two spaces, "Win  Dos", so each character is replaced on its own.
    QTest::newRow("pipe") << 1 << "A|B"
                          << "|C|" << QByteArray("1|A B| C |English|CDG");
    QTest::newRow("line feed") << 2 << "Two\nLines"
                               << "S\n"
                               << QByteArray("2|Two Lines|S |English|CDG");
    QTest::newRow("carriage return and CR LF")
        << 3 << "Old\rMac"
        << "Win\r\nDos" << QByteArray("3|Old Mac|Win  Dos|English|CDG");
    QTest::newRow("tab") << 4 << "\tTabbed\t"
                         << "a\tb" << QByteArray("4| Tabbed |a b|English|CDG");
    // Rows numbered outside 1..999999 (from older headers) are listed as they are.
    QTest::newRow("number above 999999") << 1234567 << "Big"
                                         << "S" << QByteArray("1234567|Big|S|English|CDG");
    QTest::newRow("number 0") << 0 << "Zero"
                              << "S" << QByteArray("0|Zero|S|English|CDG");
    QTest::newRow("negative number") << -5 << "Neg"
                                     << "S" << QByteArray("-5|Neg|S|English|CDG");
}

// Whatever a text holds, each song is one line of five fields.
void TestSongListFile::oneSongALine() {
    QFETCH(int, songNo);
    QFETCH(QString, title);
    QFETCH(QString, singer);
    QFETCH(QByteArray, line);
    SongDisk disk;
    QVERIFY(disk.isValid());
    // With no singer's country code given, the expected line still reads English, so the helper's
    // default country code maps to English.
    QVERIFY(disk.addRow(songNo, "0012", title, singer));
    QTemporaryDir out;
    const QString path = out.filePath("songs.txt");
    const SongListResult r = songlistfile_Write(disk.db(), path, true);
    QCOMPARE(r.status, SongListResult::Written);
    QCOMPARE(r.rows, qint64(1));
    QCOMPARE(readFile(path), "SongNo|Title|Singer|Country|SongType\r\n" + line + "\r\n");
}

void TestSongListFile::codeNames_data() {
    QTest::addColumn<int>("value");
    QTest::addColumn<QString>("country");
    QTest::addColumn<QString>("type");
    // One value is looked up in two separate tables; a table with no entry gives an empty string,
    // so 3 names the type Chorus but no country.
    QTest::newRow("0") << 0 << "Korea"
                       << "";
    QTest::newRow("1") << 1 << "Vietnam"
                       << "MIDI";
    QTest::newRow("2") << 2 << "China"
                       << "MTV";
    QTest::newRow("3") << 3 << ""
                       << "Chorus";
    QTest::newRow("6") << 6 << "Spain"
                       << "";
    QTest::newRow("9") << 9 << "Thai"
                       << "";
    QTest::newRow("11") << 11 << "Japan"
                        << "Training";
    QTest::newRow("12") << 12 << "English"
                        << "CDG";
    QTest::newRow("15") << 15 << "Philippine"
                        << "";
    QTest::newRow("19") << 19 << "Kids"
                        << "";
    // Values with no entry in either table, here 99 and -1, give empty strings for both names.
    QTest::newRow("99") << 99 << ""
                        << "";
    QTest::newRow("-1") << -1 << ""
                        << "";
}

void TestSongListFile::codeNames() {
    QFETCH(int, value);
    QFETCH(QString, country);
    QFETCH(QString, type);
    QCOMPARE(songlistfile_CountryName(value), country);
    QCOMPARE(songlistfile_TypeName(value), type);
}

void TestSongListFile::replacesAnExistingFile() {
    SongDisk disk;
    QVERIFY(disk.isValid());
    QVERIFY(disk.addRow(1, "0012", "Only", "One"));
    QTemporaryDir out;
    const QString path = out.filePath("list.txt");
    // The old file holds 10000 bytes, more than the new list, so the exact comparison shows the
    // old contents are cut off, not just overwritten at the front.
    QVERIFY(writeFile(path, QByteArray(10000, 'x')));
    QCOMPARE(songlistfile_Write(disk.db(), path, false).status, SongListResult::Written);
    QCOMPARE(readFile(path), QByteArray("SongNo|Title|Singer|Country|SongType\r\n"
                                        "1|Only|One|English|CDG\r\n"));
}

void TestSongListFile::fileThatCannotBeCreated() {
    SongDisk disk;
    QVERIFY(disk.isValid());
    QTemporaryDir out;
    // The parent folders do not exist and the writer does not make them, so the open fails and no
    // file is left behind.
    const QString path = out.filePath("missing/folder/list.txt");
    QCOMPARE(songlistfile_Write(disk.db(), path, false).status, SongListResult::OpenFailed);
    QVERIFY(!QFileInfo::exists(path));
}

void TestSongListFile::statementThatCannotBePrepared() {
    sqlite3 *empty = nullptr;
    QCOMPARE(sqlite3_open(":memory:", &empty), SQLITE_OK);
    QTemporaryDir out;
    const QString path = out.filePath("list.txt");
    // A fresh in-memory database has no ORV_SongData table, so the select cannot be prepared.
    QCOMPARE(songlistfile_Write(empty, path, true).status, SongListResult::QueryFailed);
    // The file is created before the query is prepared, so an empty file stays after QueryFailed.
    QVERIFY(QFileInfo::exists(path));
    QCOMPARE(QFileInfo(path).size(), 0);
    sqlite3_close(empty);
}

QTEST_GUILESS_MAIN(TestSongListFile)
#include "test_songlistfile.moc"
