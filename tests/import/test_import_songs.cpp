// The import's pieces without a window: the name split, the import's own
// initials, the copy request's text fields, the song numbers and the row
// entered for a song, read back through the sqlcipher shell.
#include "db_store.h"
#include "importfixture.h"
#include "songchange.h"
#include "songimport.h"

#include "testfiles.h"

#include <QtTest>
#include <cstring>
#include <sqlite3.h>

namespace {

// Places a song file for each "N.EXT" (EXT in the letter case given: ORV or
// BMV in any case) where song N's file of that kind lies, without a row.
bool placeFiles(const QStringList &files) {
    // Each entry is read as "N.EXT": the text before the first dot is the song number and
    // everything after it is the extension, so "43.ORV" gives n = 43 and ext "ORV".
    for (const QString &file : files) {
        const int n = file.section(QLatin1Char('.'), 0, 0).toInt();
        const QString ext = file.section(QLatin1Char('.'), 1);
        // Any letter case of "orv" picks song N's ORV path, and every other extension picks its
        // BMV path.
        const QString path = ext.compare(QLatin1String("ORV"), Qt::CaseInsensitive) == 0
                                 ? ImportDisk::orvFile(n)
                                 : ImportDisk::bmvFile(n);
        // The path's last three characters are replaced with ext as written, so "3.orv" is placed
        // with a lowercase extension; the lookup tests rely on this to show that files are matched
        // under any letter case.
        if (!writeFile(path.left(path.size() - 3) + ext, "song"))
            return false;
    }
    return true;
}

} // namespace

// Each slot works on the disk fixture it inherits, through disk->db, disk->addSongs and
// disk->shellRows.
class TestImportSongs : public ImportDiskTest {
    Q_OBJECT

private slots:
    void init();
    void nameSplit_data();
    void nameSplit();
    void initials_data();
    void initials();
    void nationalCodes();
    void fieldsCutAtCharacterBoundary();
    void startNumber_data();
    void startNumber();
    void startNumberInput_data();
    void startNumberInput();
    void firstFreeNumber_data();
    void firstFreeNumber();
    void existingSong();
    void lookupsUnderWriteLockFail();
    void rowsReadBackThroughShell();
    void rowNotEnteredIsReported();
};

// QtTest runs init before every test function and before each of its data rows, so every row
// starts with no song rows and no song files.
void TestImportSongs::init() {
    QVERIFY(disk->clearSongsAndFiles());
}

// Title is the text before the last dash and singer the text after it, with spaces kept; with no
// dash the singer is "unknown"; the extension follows the last dot; only "cdg" or "CDG" gives type
// 12, and "Cdg" falls back to 2.
void TestImportSongs::nameSplit_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("hasExtension");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("singer");
    QTest::addColumn<QString>("extension");
    QTest::addColumn<int>("songType");
    QTest::newRow("spaces kept") << "Song - Singer.mp4" << true << "Song "
                                 << " Singer"
                                 << "mp4" << 2;
    QTest::newRow("no dash") << "Karaoke.mkv" << true << "Karaoke"
                             << "unknown"
                             << "mkv" << 2;
    QTest::newRow("leading dash") << "-Karaoke.mkv" << true << "-Karaoke"
                                  << "unknown"
                                  << "mkv" << 2;
    QTest::newRow("last dash decides") << "A-ha - Take On Me.mp4" << true << "A-ha "
                                       << " Take On Me"
                                       << "mp4" << 2;
    QTest::newRow("last dot decides") << "Mr. Big - X.y.cdg" << true << "Mr. Big "
                                      << " X.y"
                                      << "cdg" << 12;
    QTest::newRow("CDG upper") << "a-b.CDG" << true << "a"
                               << "b"
                               << "CDG" << 12;
    QTest::newRow("Cdg is video") << "a-b.Cdg" << true << "a"
                                  << "b"
                                  << "Cdg" << 2;
    QTest::newRow("only extension") << ".mp4" << false << ""
                                    << ""
                                    << "" << 2;
    QTest::newRow("no dot") << "noext" << false << ""
                            << ""
                            << "" << 2;
}

// For names without an extension, such as ".mp4" with nothing before the dot, only the flag is
// compared.
void TestImportSongs::nameSplit() {
    QFETCH(QString, name);
    QFETCH(bool, hasExtension);
    QFETCH(QString, title);
    QFETCH(QString, singer);
    QFETCH(QString, extension);
    QFETCH(int, songType);
    const SongName s = splitSongName(name);
    QCOMPARE(s.hasExtension, hasExtension);
    if (!hasExtension)
        return;
    QCOMPARE(s.title, title);
    QCOMPARE(s.singer, singer);
    QCOMPARE(s.extension, extension);
    // The type is taken from the split extension, so the letter-case rule for cdg is tested on the
    // name's own text.
    QCOMPARE(songTypeOf(s.extension), songType);
}

// Initials keep each upper-case character and drop lower case, digits and punctuation; "ABBA's 2nd
// Hit!" keeps A, B, B, A and H, and an all-lowercase title gives an empty string.
void TestImportSongs::initials_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("initials");
    QTest::newRow("latin") << "Take On Me"
                           << "TOM";
    QTest::newRow("all lower") << "yesterday once more"
                               << "";
    QTest::newRow("digits and punctuation") << "ABBA's 2nd Hit!"
                                            << "ABBAH";
    // Case is judged beyond Latin: Ä, Ü, Ω, Д and А count, ß does not, and Hangul has no case, so
    // only "L" remains.
    QTest::newRow("non-Latin capitals")
        << QString::fromUtf8("Ärger Über Ωmega ДА ß") << QString::fromUtf8("ÄÜΩДА");
    QTest::newRow("Hangul is not upper case") << QString::fromUtf8("사랑 Love") << "L";
}

void TestImportSongs::initials() {
    QFETCH(QString, text);
    QFETCH(QString, initials);
    QCOMPARE(importInitials(text), initials);
}

// Names are matched exactly: "korea" in lowercase does not match "Korea" and gets 12, the same as
// "All" and the empty name.
void TestImportSongs::nationalCodes() {
    const QList<QPair<QString, int>> table{
        {"English", 12}, {"Vietnam", 1},     {"China", 2}, {"Spain", 6},  {"Thai", 9}, {"Korea", 0},
        {"Japan", 11},   {"Philippine", 15}, {"Kids", 19}, {"korea", 12}, {"All", 12}, {"", 12}};
    for (const auto &entry : table)
        QCOMPARE(nationalCodeOf(entry.first), entry.second);
}

// A copy request field keeps at most 1023 UTF-8 bytes, and a character that would cross that limit
// is dropped whole, so the kept text stays valid UTF-8.
void TestImportSongs::fieldsCutAtCharacterBoundary() {
    SongCopyRequest r;
    // 1022 ASCII bytes and a two-byte character: the character does not fit.
    const QString title = QString(1022, QLatin1Char('t')) + QString::fromUtf8("é");
    // 1021 bytes and a three-byte character: it does not fit either.
    const QString singer = QString(1021, QLatin1Char('s')) + QString::fromUtf8("한");
    QVERIFY(fillCopyRequest(r, 7, 2, 12, title, singer, "/media/a.mp4"));
    // A length of 1022 shows the cut falls just before "é", not inside its two bytes.
    QCOMPARE(std::strlen(r.title), size_t(1022));
    QCOMPARE(std::strlen(r.singer), size_t(1021));
    QCOMPARE(QString::fromUtf8(r.path), QStringLiteral("/media/a.mp4"));
    QCOMPARE(r.songNo, 7);

    // Exactly 1023 bytes fit whole.
    const QString fits = QString(1020, QLatin1Char('t')) + QString::fromUtf8("한");
    QVERIFY(fillCopyRequest(r, 7, 2, 12, fits, "x", "/a.mp4"));
    QCOMPARE(QString::fromUtf8(r.title), fits);

    // A source path that does not fit is refused rather than cut.
    QVERIFY(!fillCopyRequest(r, 7, 2, 12, "t", "s", "/" + QString(1023, QLatin1Char('p'))));
    QVERIFY(fillCopyRequest(r, 7, 2, 12, "t", "s", "/" + QString(1022, QLatin1Char('p'))));
}

// The start is one above the largest song number below 800000, then moved past file-only numbers
// that follow it without a gap. Rows 3 and 41 with files 42, 43 and 45 give 44, because 44 has no
// file and 45 is never reached.
void TestImportSongs::startNumber_data() {
    QTest::addColumn<QList<int>>("songs");
    QTest::addColumn<QStringList>("files"); // song files without a row
    QTest::addColumn<int>("expected");
    QTest::newRow("empty book") << QList<int>{} << QStringList{} << 1;
    QTest::newRow("after the largest") << QList<int>{3, 41, 7} << QStringList{} << 42;
    QTest::newRow("MIDI range ignored") << QList<int>{10, 800000, 912345} << QStringList{} << 11;
    QTest::newRow("799999 present") << QList<int>{5, 799999} << QStringList{} << 800000;
    QTest::newRow("emptied book, songs on the disk")
        << QList<int>{} << QStringList{"1.ORV", "2.BMV", "3.orv"} << 4;
    QTest::newRow("files above the last row")
        << QList<int>{3, 41} << QStringList{"42.bmv", "43.ORV", "45.ORV"} << 44;
    QTest::newRow("files below the last row count not")
        << QList<int>{41} << QStringList{"40.ORV"} << 42;
}

void TestImportSongs::startNumber() {
    QFETCH(QList<int>, songs);
    QFETCH(QStringList, files);
    QFETCH(int, expected);
    QVERIFY(disk->addSongs(songs));
    QVERIFY(placeFiles(files));
    // The start is read from the fixture's open book, where song rows and placed files are both
    // visible.
    const StartNumber start = defaultStartNumber(disk->db);
    QVERIFY(start.ok);
    QCOMPARE(start.number, expected);

    // A new in-memory database has no ORV_SongData table, so the query fails; ok is then false and
    // statement carries the failing SQL.
    sqlite3 *bare = nullptr;
    QCOMPARE(sqlite3_open(":memory:", &bare), SQLITE_OK);
    const StartNumber failed = defaultStartNumber(bare);
    sqlite3_close(bare);
    QVERIFY(!failed.ok);
    QVERIFY(failed.statement.startsWith("select songNo from ORV_SongData where songNo < 800000"));
}

// Only text that is wholly an integer from 1 to 799999 is accepted; empty, non-numeric and "12x"
// all report TooSmall, and 800000 reports TooLarge.
void TestImportSongs::startNumberInput_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("check");
    QTest::newRow("1") << "1" << int(StartCheck::Accepted);
    QTest::newRow("799999") << "799999" << int(StartCheck::Accepted);
    QTest::newRow("0") << "0" << int(StartCheck::TooSmall);
    QTest::newRow("negative") << "-5" << int(StartCheck::TooSmall);
    QTest::newRow("not a number") << "abc" << int(StartCheck::TooSmall);
    QTest::newRow("trailing text") << "12x" << int(StartCheck::TooSmall);
    QTest::newRow("empty") << "" << int(StartCheck::TooSmall);
    QTest::newRow("800000") << "800000" << int(StartCheck::TooLarge);
}

void TestImportSongs::startNumberInput() {
    QFETCH(QString, text);
    QFETCH(int, check);
    int number = -1;
    QCOMPARE(int(checkStartNumber(text, &number)), check);
}

// The search walks up from the starting number while a number has a row or a file. With rows 5, 6
// and 8, starting at 5 it skips 5 and 6 and returns 7; a file 7.ORV makes 7 taken too, and 8 is a
// row, so the answer is 9.
void TestImportSongs::firstFreeNumber_data() {
    QTest::addColumn<QList<int>>("songs");
    QTest::addColumn<QStringList>("files"); // song files without a row
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("expected");
    QTest::newRow("5 6 8 from 5") << QList<int>{5, 6, 8} << QStringList{} << 5 << 7;
    QTest::newRow("5 6 8 from 8") << QList<int>{5, 6, 8} << QStringList{} << 8 << 9;
    QTest::newRow("free already") << QList<int>{5, 6, 8} << QStringList{} << 7 << 7;
    QTest::newRow("empty") << QList<int>{} << QStringList{} << 100 << 100;
    QTest::newRow("gap holds files") << QList<int>{5, 6, 8} << QStringList{"7.ORV"} << 5 << 9;
    QTest::newRow("files between and after rows")
        << QList<int>{5, 7} << QStringList{"6.bmv", "8.Orv", "9.BMV"} << 5 << 10;
    QTest::newRow("emptied book") << QList<int>{} << QStringList{"100.ORV", "101.BMV"} << 100
                                  << 102;
    QTest::newRow("files below the start") << QList<int>{} << QStringList{"99.ORV"} << 100 << 100;
}

void TestImportSongs::firstFreeNumber() {
    QFETCH(QList<int>, songs);
    QFETCH(QStringList, files);
    QFETCH(int, from);
    QFETCH(int, expected);
    QVERIFY(disk->addSongs(songs));
    QVERIFY(placeFiles(files));
    int looks = 0;
    // The callback is counted and must run at least once per search, even when the starting number
    // is already free.
    const FreeNumber free = ::firstFreeNumber(disk->db, from, [&looks]() { ++looks; });
    QCOMPARE(int(free.status), int(FreeNumber::Ok));
    QCOMPARE(free.number, expected);
    QVERIFY(looks >= 1);

    // A number stored as text cannot be counted.
    QVERIFY(disk->clearSongs());
    QVERIFY(disk->exec("insert into ORV_SongData (songNo) values ('x');"));
    QCOMPARE(int(::firstFreeNumber(disk->db, 1, {}).status), int(FreeNumber::NotInteger));
}

void TestImportSongs::existingSong() {
    // The fixture gives song 12 the title "Old12" and the singer "Singer12".
    QVERIFY(disk->addSongs({12}));
    const ExistingSong found = findSong(disk->db, 12);
    QCOMPARE(int(found.status), int(ExistingSong::Found));
    QCOMPARE(found.title, QStringLiteral("Old12"));
    QCOMPARE(found.singer, QStringLiteral("Singer12"));
    QCOMPARE(int(findSong(disk->db, 13).status), int(ExistingSong::NotFound));
    // Files without a row take the number, found under any letter case.
    QVERIFY(placeFiles({"13.bmv"}));
    // FilesOnly means the number is taken although there is no row to show, so title and singer
    // stay empty.
    const ExistingSong files = findSong(disk->db, 13);
    QCOMPARE(int(files.status), int(ExistingSong::FilesOnly));
    QVERIFY(files.title.isEmpty());
    sqlite3 *bare = nullptr;
    QCOMPARE(sqlite3_open(":memory:", &bare), SQLITE_OK);
    const ExistingSong failed = findSong(bare, 12);
    sqlite3_close(bare);
    // On failure the exact select is returned, with the number written into the text.
    QCOMPARE(int(failed.status), int(ExistingSong::QueryFailed));
    QCOMPARE(
        failed.statement,
        QStringLiteral("select Index_Title, Index_Singer from ORV_SongData where songNo = 12;"));
}

// Another program holds the book locked: every number lookup fails after the
// busy wait instead of reading as "no row" (which would make a taken number free).
void TestImportSongs::lookupsUnderWriteLockFail() {
    // A second connection opens the same book through db_Open and holds an exclusive transaction,
    // so reads on disk->db cannot get their lock.
    QVERIFY(disk->addSongs({5, 6}));
    sqlite3 *other = nullptr;
    QCOMPARE(db_Open((disk->root() + "/KARAOKE/ZephraDevice.db").toUtf8().constData(), &other), 0);
    QCOMPARE(sqlite3_exec(other, "BEGIN EXCLUSIVE;", nullptr, nullptr, nullptr), SQLITE_OK);
    const ExistingSong existing = findSong(disk->db, 5);
    const FreeNumber free = ::firstFreeNumber(disk->db, 5, {});
    const StartNumber start = defaultStartNumber(disk->db);
    // The lock is released before the checks, because a failing QCOMPARE returns early and would
    // otherwise leave the book locked for later tests.
    sqlite3_exec(other, "ROLLBACK;", nullptr, nullptr, nullptr);
    db_Close(other);
    QCOMPARE(int(existing.status), int(ExistingSong::QueryFailed));
    QCOMPARE(int(free.status), int(FreeNumber::QueryFailed));
    QVERIFY(!start.ok);
}

// The row an imported song gets is entered by the copy's end in the change
// owner; read back through the sqlcipher shell.
void TestImportSongs::rowsReadBackThroughShell() {
    const QString vol = QString::number(kVolumeCode);
    // The last two values are stored as National_Code and SongType, padded to four digits: 12
    // becomes "0012" and 2 becomes "0002".
    QVERIFY(songchange_FinishCopy(disk->db, {3, "Don't Stop ", " Guns N' Roses", 12, 2}).ok);
    // Quotes, "?1" and a statement fragment must be stored exactly as given. Title initials are
    // "Ü", and the singer "x'" has no capital, so its initials are empty.
    QVERIFY(songchange_FinishCopy(disk->db,
                                  {799999, QString::fromUtf8("Über ?1 '); drop"), "x'", 1, 12})
                .ok);
    // A second row under a number replaces the first.
    QVERIFY(songchange_FinishCopy(disk->db, {4, "Old", "Old", 2, 2}).ok);
    // Only the second entry for song 4 remains, with both initials recomputed as "NT" and "S".
    QVERIFY(songchange_FinishCopy(disk->db, {4, "New Title", "Someone", 0, 12}).ok);
    QString error;
    const QStringList rows = disk->shellRows(&error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    // Each row lists songNo, title, singer, national code, both initials, volume code, song type,
    // "Y" and "0001", in number order.
    QCOMPARE(rows,
             (QStringList{
                 "3|Don't Stop | Guns N' Roses|0012|DS|GNR|" + vol + "|0002|Y|0001",
                 "4|New Title|Someone|0000|NT|S|" + vol + "|0012|Y|0001",
                 QString::fromUtf8("799999|Über ?1 '); drop|x'|0001|Ü||") + vol + "|0012|Y|0001",
             }));
}

void TestImportSongs::rowNotEnteredIsReported() {
    // Another connection holds the write lock: the step cannot complete.
    sqlite3 *other = nullptr;
    // This connection is opened with sqlite3_open and keyed with db_MakeKey directly; the key
    // buffer is zeroed so strlen finds where the key ends.
    QCOMPARE(sqlite3_open((disk->root() + "/KARAOKE/ZephraDevice.db").toUtf8().constData(), &other),
             SQLITE_OK);
    char key[2048] = {0};
    db_MakeKey(key);
    QCOMPARE(sqlite3_key(other, key, int(std::strlen(key))), SQLITE_OK);
    QCOMPARE(sqlite3_exec(other, "BEGIN EXCLUSIVE;", nullptr, nullptr, nullptr), SQLITE_OK);
    // The failure report carries the full insert text, with the quote in "It's" doubled to
    // 'It''s'.
    const CopyFinish locked = songchange_FinishCopy(disk->db, {9, "It's", "Me", 12, 2});
    sqlite3_exec(other, "ROLLBACK;", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    QVERIFY(!locked.ok);
    QCOMPARE(locked.statement,
             "insert into ORV_SongData (songNo, Index_Title, Index_Singer, National_Code, "
             "Title_Inisial, Singer_Inisial, Volume_Code, SongType, Use_YN, Device) values (9, "
             "'It''s', 'Me', '0012', 'I', 'M', '" +
                 QString::number(kVolumeCode) + "', '0002', 'Y', '0001');");
    // The failed insert leaves the book without rows.
    QVERIFY(disk->shellRows().isEmpty());

    // No table to insert into: the statement cannot be prepared.
    sqlite3 *bare = nullptr;
    QCOMPARE(sqlite3_open(":memory:", &bare), SQLITE_OK);
    QVERIFY(!songchange_FinishCopy(bare, {9, "a", "b", 12, 2}).ok);
    sqlite3_close(bare);
    // A number no song file can carry enters nothing.
    for (int number : {0, 1000000})
        QVERIFY(!songchange_FinishCopy(disk->db, {number, "a", "b", 12, 2}).ok);
    QVERIFY(disk->shellRows().isEmpty());
}

// The tests run without a window, and the moc include is needed because the Q_OBJECT class is
// declared in this .cpp file.
QTEST_GUILESS_MAIN(TestImportSongs)
#include "test_import_songs.moc"
